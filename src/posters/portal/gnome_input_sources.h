#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrelle {

// Which layout of the compositor's keymap is active on GNOME, worked out from the desktop's input-source settings as
// GNOME Shell applies them: it records the sources in the order last used ("mru-sources", the one in use first),
// and gives mutter a keymap of the configured keyboard layouts ("sources") three at a time with the layout of the
// UI language after them. sources_text and mru_text are the settings as `gsettings get` prints them. None where the
// settings do not account for a keymap of `layout_count` layouts (an input method among the sources, other settings
// than the shell's), so that the caller does not guess.
std::optional<std::uint32_t> gnome_active_layout(const std::string& sources_text, const std::string& mru_text,
                                                 std::uint32_t layout_count);

// The same, reading the settings with `gsettings`; none where they cannot be read.
std::optional<std::uint32_t> gnome_active_layout(std::uint32_t layout_count);

} // namespace ostrelle
