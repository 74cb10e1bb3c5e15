// The bytes a scanner peer sends, through the line reader, the wire reader and event validation. Our own error kinds
// are expected outcomes; a crash, undefined behaviour, a leak, any other exception or a broken property is a finding.
#include "errors.h"
#include "protocol/stream.h"
#include "protocol/validation.h"
#include "protocol/wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {
namespace {

// The input as a connection: each receive hands out at most `chunk` bytes (0: as many as asked for).
class InputStream : public ByteStream {
public:
    InputStream(std::string_view input, std::size_t chunk) : input_(input), chunk_(chunk) {}

    std::size_t receive(char* buffer, std::size_t size) override {
        if (size == 0)
            fail("receive asked for no bytes, which cannot be told from the end of the stream");
        std::size_t count = std::min(size, input_.size());
        if (chunk_ != 0)
            count = std::min(count, chunk_);
        std::memcpy(buffer, input_.data(), count);
        input_.remove_prefix(count);
        return count;
    }

    void send_all(std::string_view bytes) override { sent += bytes; }

    std::string sent;

    [[noreturn]] static void fail(const std::string& what) {
        std::fprintf(stderr, "wire_fuzzer: %s\n", what.c_str());
        std::abort();
    }

private:
    std::string_view input_;
    std::size_t chunk_;
};

void require(bool holds, const std::string& what) {
    if (!holds)
        InputStream::fail(what);
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// What may ever be typed, checked on the bytes without the project's own UTF-8 helpers.
void require_typeable(const Event& event) {
    require(event.kind == "scan" || event.kind == "test", "accepted kind " + event.kind);
    const std::string& id = event.id;
    require(id.size() == 36, "accepted an ID of " + std::to_string(id.size()) + " bytes");
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        require(hyphen_place ? id[i] == '-' : is_lower_hex(id[i]), "accepted the noncanonical ID " + id);
    }
    const std::string& text = event.text;
    require(!text.empty(), "accepted an empty text");
    std::size_t code_points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80)
            ++code_points;
        require(byte >= 0x20 && byte != 0x7F, "accepted a C0 control character or DEL");
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        require(!(byte == 0xC2 && next >= 0x80 && next <= 0x9F), "accepted a C1 control character");
    }
    require(code_points <= MAX_TEXT, "accepted a text of " + std::to_string(code_points) + " code points");
    // The posters type the decoded characters: as many as the text holds, and none that is never typed.
    require(event.characters.size() == code_points,
            "decoded " + std::to_string(event.characters.size()) + " characters from " + std::to_string(code_points));
    for (const char32_t c : event.characters)
        require(c >= 0x20 && (c < 0x7F || c > 0x9F) && c != 0xFFFD && c <= 0x10FFFF, "decoded an untypeable character");
    require(text.find("\xEF\xBF\xBD") == std::string::npos, "accepted U+FFFD");
    std::string head = text.substr(0, 16);
    std::ranges::transform(head, head.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    require(head != "ostrelle://pair?", "accepted a pairing URI as text");
}

// Reads messages until the stream ends and returns one line of outcome per message.
std::vector<std::string> read_all(std::string_view input, std::size_t chunk) {
    InputStream stream(input, chunk);
    LineReader reader(stream);
    std::vector<std::string> outcomes;
    for (;;) {
        try {
            const Message message = read_message(reader);
            require(message.is_object() && message.contains("v") && message["v"] == 1, "read a message without v=1");
            outcomes.push_back(message.dump(-1, ' ', false, Message::error_handler_t::replace));
            const Event event = validate_event(message);
            require_typeable(event);
            stream.sent.clear();
            send_message(stream, {{"type", "status"}, {"id", event.id}, {"status", "received"}});
            require(stream.sent == R"({"v":1,"type":"status","id":")" + event.id +
                                       R"(","status":"received"})"
                                       "\n",
                    "wrote the status reply as " + stream.sent);
            outcomes.push_back("event " + event.kind + " " + event.id);
        } catch (const EndOfStream& error) {
            require(std::string_view(error.what()) == "Connection closed",
                    "end of stream as " + std::string(error.what()));
            return outcomes;
        } catch (const Error& error) {
            outcomes.push_back(std::string(error.kind()) + ": " + error.what());
        }
    }
}

} // namespace
} // namespace ostrelle

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // A connection may hand out one byte per receive or everything it has: the messages and failures are the same.
    const auto whole = ostrelle::read_all(input, 0);
    const auto bytewise = ostrelle::read_all(input, 1);
    ostrelle::require(whole == bytewise, "the outcome depends on how the bytes arrive");
    return 0;
}
