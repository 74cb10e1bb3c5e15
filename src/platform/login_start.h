#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

// Whether the user's login starts the program, kept where the system keeps such choices and nowhere else: an XDG
// autostart entry "org.ostrelle.Receiver.desktop" under $XDG_CONFIG_HOME/autostart or ~/.config/autostart (Linux),
// a LaunchAgent ~/Library/LaunchAgents/org.ostrelle.Receiver.plist (macOS), the value "Ostrelle Receiver" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run (Windows). An entry that the desktop's own settings
// switched off counts as off.
bool starts_at_login();
// Makes the login run `command` (the program first), replacing any entry there. OsError "Cannot <what>: <reason>".
void start_at_login(const std::vector<std::string>& command);
// Removes the entry; nothing to do when there is none. OsError as above.
void stop_starting_at_login();

inline constexpr const char* LOGIN_ENTRY_ID = "org.ostrelle.Receiver";
inline constexpr const char* LOGIN_ENTRY_NAME = "Ostrelle Receiver";

// The texts of the entries, here for every system so that each is tested everywhere.

// An autostart desktop entry that runs `command`.
std::string autostart_desktop_entry(const std::vector<std::string>& command);
// The value of its Exec key: each argument quoted where it must be, then escaped as a desktop-entry string.
std::string desktop_exec_value(const std::vector<std::string>& command);
// False when the entry says Hidden=true or X-GNOME-Autostart-enabled=false (how desktops switch one off).
bool desktop_entry_enabled(std::string_view entry);
// A launchd property list that runs `command` at login, in the graphical session only.
std::string launch_agent_plist(const std::vector<std::string>& command);

} // namespace ostrelle
