#pragma once

#include "posters/keysyms.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace ostrelle {

// How a desktop's remote-desktop portal turns a keysym into key presses. Both look the keysym up in one layout of the
// compositor's keymap, key code by key code (the last one left out) and level by level, take the first key that has
// it, and hold a modifier for its level: Shift for the second, AltGr for the third, none beyond. A keysym found on no
// key is dropped without an error, which is why the poster must know before it sends one.
enum class PortalDesktop {
    gnome, // mutter: looks in the active layout, and finds the modifiers' keys by their keysyms there
    kde,   // KDE Plasma's portal: looks in the first layout whatever is active, and presses left Shift or right Alt
};

// The characters that the active layout of a keymap types through a desktop's portal, each with the keysym to send:
// the one on the layout (Cyrillic_zhe for "ж", not its Unicode keysym), and only where a client of that keymap reads
// that very character from the keys the portal presses for it.
class LayoutTyping {
public:
    // keymap_text: the compositor's keymap, as its clients receive it. active_layout: the layout (XKB group) the user
    // has switched to; where it cannot be known, a character counts only if it types the same way in every layout.
    // ValueError when the keymap does not compile or the layout is not one of it.
    LayoutTyping(const std::string& keymap_text, PortalDesktop desktop, std::optional<std::uint32_t> active_layout);

    // The keysym that types `character`, or none where the layout cannot type it.
    std::optional<Keysym> keysym_for(char32_t character) const;

    // How many layouts the keymap has: one needs no knowledge of which is active.
    std::uint32_t layout_count() const { return layout_count_; }

private:
    std::uint32_t layout_count_ = 0;
    std::unordered_map<char32_t, Keysym> keysyms_;
};

// How many layouts a keymap has; ValueError when it does not compile.
std::uint32_t keymap_layout_count(const std::string& keymap_text);

} // namespace ostrelle
