#pragma once

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ostrelle::testing {

// The web browsers that prove typing, each showing a page of two text fields served on the loopback address
// (clients/text_page.py): Debian's Chromium and Firefox ESR, as real windows, not headless.
enum class Browser { chromium, firefox };

std::string browser_name(Browser browser);
// Why the browser cannot run here (not installed), or nothing when it can.
std::optional<std::string> browser_missing(Browser browser);

// Where the browser shows its window.
enum class Platform { x11, wayland };

// One browser showing the page, with a fresh profile of its own in `profile`, ended with the object. `environment`
// names the display (DISPLAY, or WAYLAND_DISPLAY and XDG_RUNTIME_DIR) and a home. The page's title is `title`, which
// Chromium shows as the window's title and Firefox puts first in it.
class BrowserPage {
public:
    BrowserPage(Browser browser, Platform platform, const std::string& title, const std::filesystem::path& profile,
                const std::map<std::string, std::string>& environment);
    ~BrowserPage();
    BrowserPage(const BrowserPage&) = delete;
    BrowserPage& operator=(const BrowserPage&) = delete;

    // Waits until the page has loaded with the focus in its first field; throws when it does not within `timeout`.
    void wait_until_loaded(std::chrono::milliseconds timeout);
    // What the page reported, each report followed by a line feed, once that is `size` bytes or more, or `timeout`
    // has passed.
    std::string reports(std::size_t size, std::chrono::milliseconds timeout);
    // The browser's main process, the one that owns its windows.
    long pid() const { return browser_->pid(); }

private:
    Browser browser_kind_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> browser_;
};

} // namespace ostrelle::testing
