#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace ostrelle {

class LoginStartChoice;

// Reads a desktop-copy text by key; the window gets it passed in so that tests can give their own texts.
using DesktopCopy = std::function<std::string(std::string_view)>;

inline constexpr int HELP_WIDTH = 640;
inline constexpr int HELP_HEIGHT = 620;
inline constexpr int HELP_MARGIN = 18;

// Opens a new, non-modal help window, transient for `parent` and destroyed with it; with `login_start`, a check box
// under the text offers the start at login. A desktop-copy failure leaves the window as far as it was made (no title
// and no text, or an empty, editable text area without Escape) and is thrown.
QWidget* show_help_window(QWidget& parent, const DesktopCopy& desktop_copy, LoginStartChoice* login_start = nullptr);

} // namespace ostrelle
