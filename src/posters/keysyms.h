#pragma once

#include "posters/suffix.h"

#include <cstdint>
#include <optional>

namespace ostrelle {

// Keysyms as X11, libxkbcommon and the Wayland keyboard protocols number them.
using Keysym = std::uint32_t;

// The keysym that types one character: printable Latin-1 (U+0020..U+007E, U+00A0..U+00FF) is its own keysym, every
// other character its Unicode keysym, 0x01000000 + its code point, which X11 and xkbcommon clients map back to it.
// ValueError for a control character: none is ever typed as text, so none may quietly become a wrong key.
Keysym keysym_for(char32_t character);

// The key typed after a text: Return or Tab; none for Suffix::none.
std::optional<Keysym> keysym_for(Suffix suffix);

} // namespace ostrelle
