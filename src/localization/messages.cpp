#include "localization/messages.h"

#include "errors.h"
#include "localization/languages.h"
#include "localization/mo_catalog.h"
#include "platform/program_directory.h"

#include <algorithm>
#include <vector>

namespace ostrelle {
namespace {

// Written once, before other threads start, and only read afterwards: lookups need no lock.
std::vector<MoCatalog>& chain() {
    static std::vector<MoCatalog> catalogs;
    return catalogs;
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

void check_placeholder(std::string_view name, std::string_view text) {
    const bool plain = !name.empty() && is_name_start(name.front()) && std::ranges::all_of(name, is_name_char);
    if (!plain)
        throw ValueError("Invalid placeholder {" + std::string(name) + "} in \"" + std::string(text) + "\"");
}

} // namespace

std::filesystem::path catalog_path(const std::filesystem::path& locales_directory, std::string_view language) {
    return locales_directory / std::string(language) / "LC_MESSAGES" / (std::string(MESSAGE_DOMAIN) + ".mo");
}

void load_catalogs(const std::filesystem::path& locales_directory, const std::string& chosen_language) {
    std::vector<std::string> languages{chosen_language};
    if (chosen_language != "en")
        languages.emplace_back("en");
    std::vector<MoCatalog> catalogs;
    for (const std::string& code : languages) {
        const std::filesystem::path file = catalog_path(locales_directory, code);
        std::error_code error;
        if (std::filesystem::status(file, error).type() == std::filesystem::file_type::not_found)
            continue; // a missing catalog is skipped; a broken one is an error
        catalogs.push_back(MoCatalog::load(file));
    }
    if (catalogs.empty())
        throw OsError("No translation file found for domain: '" + std::string(MESSAGE_DOMAIN) + "'");
    chain() = std::move(catalogs);
}

void load_catalogs() {
    load_catalogs(program_layout().data / "locales", language());
}

std::string t(std::string_view message_id, std::initializer_list<MessageArg> args) {
    std::string_view text = message_id;
    for (const MoCatalog& catalog : chain()) {
        if (const std::string* found = catalog.find(message_id)) {
            text = *found;
            break;
        }
    }
    return format_message(text, std::span(args.begin(), args.size()));
}

std::string format_message(std::string_view text, std::span<const MessageArg> args) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool doubled = i + 1 < text.size() && text[i + 1] == c;
        if (c == '}') {
            if (!doubled)
                throw ValueError("Single '}' in \"" + std::string(text) + "\"");
            result += '}';
            ++i;
        } else if (c == '{' && doubled) {
            result += '{';
            ++i;
        } else if (c == '{') {
            const std::size_t close = text.find_first_of("{}", i + 1);
            if (close == std::string_view::npos || text[close] != '}')
                throw ValueError("Single '{' in \"" + std::string(text) + "\"");
            const std::string_view name = text.substr(i + 1, close - i - 1);
            check_placeholder(name, text);
            const auto arg = std::ranges::find(args, name, &MessageArg::name);
            if (arg == args.end())
                throw KeyError("No value for placeholder {" + std::string(name) + "} in \"" + std::string(text) + "\"");
            result += arg->value;
            i = close;
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace ostrelle
