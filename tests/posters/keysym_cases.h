#pragma once

#include "posters/keysyms.h"

#include <array>
#include <ostream>

namespace ostrelle::testing {

// The edges of the character-to-keysym rule: where Latin-1 ends, the Unicode keysyms begin, the surrogates lie and the
// code points end.
struct KeysymCase {
    const char* name;
    char32_t character;
    Keysym keysym;
};

inline void PrintTo(const KeysymCase& c, std::ostream* out) {
    *out << c.name;
}

inline constexpr std::array<KeysymCase, 12> KEYSYM_CASES{{
    {"FirstPrintable", U' ', 0x20},
    {"SmallA", U'a', 0x61},
    {"Tilde", U'~', 0x7e},
    {"NoBreakSpace", U'\u00A0', 0xa0},
    {"SmallYWithDiaeresis", U'\u00FF', 0xff},
    {"FirstBeyondLatin1", U'\u0100', 0x1000100},
    {"Euro", U'\u20AC', 0x10020ac},
    {"FirstSurrogate", 0xD800, 0x100d800},
    {"LastSurrogate", 0xDFFF, 0x100dfff},
    {"LastOfBasicPlane", U'\uFFFF', 0x100ffff},
    {"Emoji", U'\U0001F600', 0x101f600},
    {"LastCodePoint", U'\U0010FFFF', 0x110ffff},
}};

// The edges of the controls, which no text ever types, and how a refusal names them.
struct ControlCase {
    char32_t character;
    const char* name;
};
inline constexpr std::array<ControlCase, 6> CONTROL_CASES{{
    {0x0, "U+0000"},
    {0x9, "U+0009"},
    {0x1f, "U+001F"},
    {0x7f, "U+007F"},
    {0x80, "U+0080"},
    {0x9f, "U+009F"},
}};

} // namespace ostrelle::testing
