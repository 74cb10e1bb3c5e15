#include "posters/x11/text_clients.h"

#include "posters/x11/x11_target.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace ostrelle::testing {
namespace {

constexpr auto START_TIMEOUT = std::chrono::seconds(60);
constexpr auto CLIENT_SETTLE = std::chrono::milliseconds(300);
constexpr auto POLL = std::chrono::milliseconds(2); // fine enough to time a barcode

int next_title = 0;

std::string program_of(ClientKind kind) {
    switch (kind) {
    case ClientKind::tk:
        return "wish";
    case ClientKind::xterm:
        return "xterm";
    case ClientKind::gtk:
        return "zenity";
    case ClientKind::chromium:
        return "chromium";
    case ClientKind::firefox:
        return "firefox-esr";
    case ClientKind::qt:
        break;
    }
#ifdef OSTRELLE_QT_LINE_EDIT
    return OSTRELLE_QT_LINE_EDIT;
#else
    return "";
#endif
}

std::string file_or_empty(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error) ? read_file(path) : std::string();
}

} // namespace

std::string client_name(ClientKind kind) {
    constexpr std::array names{"Tk", "Xterm", "Gtk", "Qt", "Chromium", "Firefox"};
    return names[static_cast<std::size_t>(kind)];
}

std::optional<std::string> client_missing(ClientKind kind) {
    const std::string program = program_of(kind);
    if (program.empty())
        return "the Qt line edit program was not built (Qt 6 Widgets missing)";
    if (program.front() != '/' && !on_path(program))
        return program + " is not installed";
    return std::nullopt;
}

TextClient::TextClient(ClientKind kind, X11Desktop& desktop) : kind_(kind) {
    const std::string title = "typing oracle " + std::to_string(++next_title);
    std::vector<std::string> arguments;
    switch (kind) {
    case ClientKind::tk:
        arguments = {"wish", OSTRELLE_TK_ENTRY_SCRIPT, title};
        break;
    case ClientKind::xterm: {
        output_ = desktop.files() / ("xterm-" + std::to_string(next_title));
        const std::filesystem::path ready = output_.string() + ".ready";
        // Raw mode: no line editing, no 4096-byte line limit, every byte reaches cat as typed.
        arguments = {
            "xterm", "-u8",
            "-T",    title,
            "-e",    "sh",
            "-c",    "stty raw -echo && : > '" + ready.string() + "' && exec cat > '" + output_.string() + "'"};
        process_ = std::make_unique<ChildProcess>(arguments, desktop.environment());
        const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while (!std::filesystem::exists(ready)) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("xterm did not start: " + process_->standard_error());
            std::this_thread::sleep_for(POLL);
        }
        break;
    }
    case ClientKind::gtk:
        arguments = {"zenity", "--entry", "--title", title, "--text", "Scan"};
        break;
    case ClientKind::qt:
        arguments = {program_of(kind), title};
        break;
    case ClientKind::chromium:
    case ClientKind::firefox:
        page_ = std::make_unique<BrowserPage>(
            kind == ClientKind::chromium ? Browser::chromium : Browser::firefox, Platform::x11, title,
            desktop.files() / ("profile-" + std::to_string(next_title)), desktop.environment());
        page_->wait_until_loaded(START_TIMEOUT);
        break;
    }
    if (!process_ && !page_)
        process_ = std::make_unique<ChildProcess>(arguments, desktop.environment());
    if (kind == ClientKind::tk || kind == ClientKind::qt) {
        const auto line = process_->read_line(START_TIMEOUT);
        if (line != "ready")
            throw std::runtime_error(client_name(kind) + " did not start: " + process_->standard_error());
    }
    const Window window = desktop.wait_for_window(title, START_TIMEOUT);
    desktop.focus(window, START_TIMEOUT);
    // GTK may put the focus into its entry only after it has the window's focus: let it handle what came so far.
    X11Display display(desktop.display());
    if (answers_ping(display, window))
        ping(display, window, START_TIMEOUT);
    std::this_thread::sleep_for(CLIENT_SETTLE);
}

TextClient::~TextClient() = default;

std::string TextClient::expected(ClientKind kind, const std::vector<Post>& posts) {
    std::string shown;
    switch (kind) {
    case ClientKind::xterm:
        for (const Post& post : posts)
            shown += post.text + (post.suffix == Suffix::enter ? "\r" : post.suffix == Suffix::tab ? "\t" : "");
        return shown;
    case ClientKind::gtk: {
        std::string entry;
        bool in_entry = true; // zenity: Tab leaves the entry for the dialog's buttons
        for (const Post& post : posts) {
            if (in_entry)
                entry += post.text;
            if (post.suffix == Suffix::tab)
                in_entry = false;
            // Enter in the entry, or on the button that Tab moved to (OK), ends the dialog with the entry's text.
            if (post.suffix == Suffix::enter)
                shown += entry + "\n";
        }
        return shown;
    }
    case ClientKind::tk:
    case ClientKind::qt:
    case ClientKind::chromium:
    case ClientKind::firefox:
        break;
    }
    return field_reports(posts);
}

std::string TextClient::shown(std::size_t size, std::chrono::milliseconds timeout) {
    if (page_)
        return page_->reports(size, timeout);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string result;
    if (kind_ == ClientKind::xterm) {
        for (;;) {
            result = file_or_empty(output_).substr(std::min(read_, file_or_empty(output_).size()));
            if (result.size() >= size || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(POLL);
        }
        read_ += result.size();
        return result;
    }
    while (result.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto line = process_->read_line(std::max(left, std::chrono::milliseconds(0)));
        if (!line)
            break;
        result += *line + "\n";
    }
    return result;
}

} // namespace ostrelle::testing
