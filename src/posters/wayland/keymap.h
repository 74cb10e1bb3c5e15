#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ostrelle {

// Keysyms as libxkbcommon and the Wayland keyboard protocols number them.
using Keysym = std::uint32_t;

// Key codes a keymap of ours uses: evdev codes 1 to 247, which are XKB key codes 9 to 255. Evdev code 0 stays out
// (clients drop it as KEY_RESERVED), and XKB codes above 255 would be lost on XWayland clients.
inline constexpr std::uint32_t FIRST_EVDEV_CODE = 1;
inline constexpr std::size_t MAX_KEYMAP_KEYS = 247;
inline constexpr std::uint32_t XKB_EVDEV_OFFSET = 8;

// The keysym that types one character: its named keysym where it has one, else its Unicode keysym.
Keysym xkb_keysym_for(char32_t code_point);

// The distinct keysyms of `keysyms` in order of first use, cut into runs that each fit one keymap.
struct KeymapRun {
    std::vector<Keysym> keys;    // key i has evdev code FIRST_EVDEV_CODE + i
    std::vector<std::size_t> at; // for each keysym of the run, its key
};
std::vector<KeymapRun> plan_keymaps(std::span<const Keysym> keysyms);

// A complete XKB keymap, checked by compiling it with libxkbcommon, in which the key of evdev code
// FIRST_EVDEV_CODE + i gives keys[i] on its only level, whatever modifiers are down. ValueError when libxkbcommon
// rejects it or there are more than MAX_KEYMAP_KEYS keys.
std::string keymap_text(std::span<const Keysym> keys);

} // namespace ostrelle
