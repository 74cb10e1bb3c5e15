#include "protocol/validation.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "errors.h"
#include "protocol/wire.h"
#include "text/text.h"
#include "text/utf8.h"

namespace ostrelle {
namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != ascii_lower(prefix[i]))
            return false;
    }
    return true;
}

// Parses a UUID as lenient parsers do (optional URN prefix, optional braces, hyphens anywhere, digits in either
// case) and returns its canonical text, so that any other spelling of a UUID can be told apart from non-UUIDs.
std::optional<std::string> canonical_uuid(std::string_view text) {
    if (starts_with_ignoring_ascii_case(text, "urn:uuid:"))
        text.remove_prefix(9);
    if (!text.empty() && text.front() == '{')
        text.remove_prefix(1);
    if (!text.empty() && text.back() == '}')
        text.remove_suffix(1);
    std::string digits;
    for (const char c : text) {
        if (c == '-')
            continue;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::nullopt;
        digits += ascii_lower(c);
    }
    if (digits.size() != 32)
        return std::nullopt;
    for (const std::size_t at : {20, 16, 12, 8})
        digits.insert(at, 1, '-');
    return digits;
}

const std::string* string_member(const Message& message, const char* name) {
    const auto member = message.find(name);
    if (member == message.end() || !member->is_string())
        return nullptr;
    return member->get_ptr<const std::string*>();
}

} // namespace

Event validate_event(const Message& message) {
    const std::string* kind = string_member(message, "type");
    if (kind == nullptr || (*kind != "scan" && *kind != "test"))
        throw ValueError("Unsupported event");

    const std::string* id = string_member(message, "id");
    const std::optional<std::string> canonical = id == nullptr ? std::nullopt : canonical_uuid(*id);
    if (!canonical)
        throw ValueError("Invalid event ID");
    if (*canonical != *id)
        throw ValueError("Noncanonical event ID");

    const std::string* text = string_member(message, "text");
    if (text == nullptr || text->empty() || count_code_points(*text) > MAX_TEXT)
        throw ValueError("Text is empty or too long");
    if (starts_with_ignoring_ascii_case(*text, PAIRING_PREFIX))
        throw ValueError("Pairing QR cannot be typed as a scanned code");
    std::u32string characters = decode_code_points(*text);
    if (std::ranges::any_of(characters, is_control))
        throw ValueError("Control characters are not sent as text");
    if (characters.find(U'\uFFFD') != std::u32string::npos)
        throw ValueError("Invalid replacement character");
    return Event{*kind, *id, *text, std::move(characters)};
}

} // namespace ostrelle
