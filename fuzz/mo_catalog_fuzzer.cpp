// A message catalog file's bytes through the MO reader, and every text it yields through the placeholder filling that
// each lookup applies. Our own error kinds are expected outcomes; anything else is a finding.
#include "errors.h"
#include "localization/messages.h"
#include "localization/mo_catalog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {
namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "mo_catalog_fuzzer: %s\n", what);
        std::abort();
    }
}

void check(std::string_view bytes) {
    MoCatalog catalog;
    try {
        catalog = MoCatalog::parse(bytes);
    } catch (const Error&) {
        return;
    }
    // Every name a message of the program uses, so that filled placeholders are reached as well as missing ones.
    const std::vector<MessageArg> args{{"name", "Pixel"}, {"error", "Connection closed"},
                                       {"kind", "scan"},  {"status", "input_sent"},
                                       {"value", 2048},   {"computer", "Mac"}};
    for (const auto& [id, text] : catalog.messages()) {
        require(!id.empty(), "a message with an empty ID");
        require(catalog.find(id) == &text, "find does not give the message's own text");
        try {
            format_message(text, args);
        } catch (const Error&) {
        }
    }
    require(catalog.find("") == nullptr, "the header entry is found as a message");
}

} // namespace
} // namespace ostrelle

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrelle::check(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
