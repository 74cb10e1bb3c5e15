#pragma once

#include "posters/keysyms.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ostrelle {

// The evdev codes of the keys a keymap of ours uses, in order: the keys that type characters on a PC keyboard, but
// "=". Clients take them as text keys whatever keysym they give; Chromium drops the character of a key it knows as
// something else (Backspace, Control, the arrows and many more), and of "=". All are XKB key codes below 256, which
// XWayland clients need.
inline constexpr std::array<std::uint32_t, 47> TYPING_KEYS{
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30,
    31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 86};
inline constexpr std::size_t MAX_KEYMAP_KEYS = TYPING_KEYS.size();
inline constexpr std::uint32_t XKB_EVDEV_OFFSET = 8;

// The distinct keysyms of `keysyms` in order of first use, cut into runs that each fit one keymap.
struct KeymapRun {
    std::vector<Keysym> keys;    // key i has evdev code TYPING_KEYS[i]
    std::vector<std::size_t> at; // for each keysym of the run, its key
};
std::vector<KeymapRun> plan_keymaps(std::span<const Keysym> keysyms);

// A complete XKB keymap, checked by compiling it with libxkbcommon, in which the key of evdev code
// TYPING_KEYS[i] gives keys[i] on its only level, whatever modifiers are down. ValueError when libxkbcommon
// rejects it or there are more than MAX_KEYMAP_KEYS keys.
std::string keymap_text(std::span<const Keysym> keys);

// A keymap text for XKB layout names ("us", "de", "us,ru"), compiled from the system's keyboard data as a desktop
// compiles its own; for tests and tools. ValueError when the names are unknown.
std::string keymap_text_for_layouts(const std::string& layouts);

} // namespace ostrelle
