#pragma once

#include "posters/x11/x11_display.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ostrelle::testing {

// The desktop a typing test runs on: its own Xvfb, with the openbox window manager or none, and optionally two busy
// processes that keep both cores of a small machine loaded.
class X11Desktop {
public:
    X11Desktop(bool window_manager, bool loaded);
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    const std::string& display() const { return server_->display(); }
    bool has_window_manager() const { return window_manager_ != nullptr; }
    // What a client process needs in its environment (display, locale, a private home).
    std::map<std::string, std::string> environment() const;
    const TempDir& files() const { return files_; }

    // Switches the keyboard layout (setxkbmap), for example "de" or "us".
    void set_layout(const std::string& layout);
    // The viewable window titled `title` (or `title` and more after a space), once it exists; throws after `timeout`.
    Window wait_for_window(const std::string& title, std::chrono::milliseconds timeout);
    // Gives `window` the keyboard focus (through the window manager when there is one) and waits until it has it.
    void focus(Window window, std::chrono::milliseconds timeout);

private:
    bool focus_within(Window window);

    TempDir files_;
    std::unique_ptr<Xvfb> server_;
    std::unique_ptr<X11Display> control_;
    std::unique_ptr<ChildProcess> window_manager_;
    std::vector<std::unique_ptr<ChildProcess>> busy_;
};

} // namespace ostrelle::testing
