#include "posters/keysyms.h"

#include "errors.h"
#include "text/text.h"

#include <cstdio>
#include <string>

namespace ostrelle {
namespace {

constexpr Keysym UNICODE_KEYSYMS = 0x01000000;
constexpr Keysym RETURN_KEYSYM = 0xff0d;
constexpr Keysym TAB_KEYSYM = 0xff09;

bool is_latin1_keysym(char32_t character) {
    return (character >= 0x20 && character <= 0x7e) || (character >= 0xa0 && character <= 0xff);
}

} // namespace

Keysym keysym_for(char32_t character) {
    if (is_control(character)) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
        throw ValueError(std::string("control character ") + name + " is not typed as text");
    }
    if (is_latin1_keysym(character))
        return character;
    return UNICODE_KEYSYMS + character;
}

std::optional<Keysym> keysym_for(Suffix suffix) {
    switch (suffix) {
    case Suffix::enter:
        return RETURN_KEYSYM;
    case Suffix::tab:
        return TAB_KEYSYM;
    case Suffix::none:
        break;
    }
    return std::nullopt;
}

} // namespace ostrelle
