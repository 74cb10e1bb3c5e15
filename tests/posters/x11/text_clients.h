#pragma once

#include "posters/browser_page.h"
#include "posters/suffix.h"
#include "posters/typing_texts.h"
#include "posters/x11/x11_desktop.h"
#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle::testing {

// The third-party clients that prove typing: a Tk entry (wish), xterm in UTF-8 mode with cat writing a file, a GTK 3
// entry (zenity --entry), a Qt 6 line edit (a small program of ours built on QLineEdit), and a page of two text
// fields in Chromium and in Firefox.
enum class ClientKind { tk, xterm, gtk, qt, chromium, firefox };

std::string client_name(ClientKind kind);
// Why the client cannot run here (program not installed, Qt program not built), or nothing when it can.
std::optional<std::string> client_missing(ClientKind kind);

// One running client, focused on its text field.
class TextClient {
public:
    TextClient(ClientKind kind, X11Desktop& desktop);
    ~TextClient();
    TextClient(const TextClient&) = delete;
    TextClient& operator=(const TextClient&) = delete;

    // What the client shows after `posts`: Tk, Qt and the browsers' page print "<first field>|<second field>" and a
    // line feed on each Enter (Tab moves to the other field); zenity prints its entry and a line feed on Enter, and
    // quits; xterm's cat writes the raw bytes (Enter as "\r", Tab as "\t").
    static std::string expected(ClientKind kind, const std::vector<Post>& posts);
    // Whether the client keeps going after an Enter; zenity must be started afresh.
    static bool survives_enter(ClientKind kind) { return kind != ClientKind::gtk; }

    // What the client has shown since the last call, once that is `size` bytes or more, or `timeout` has passed.
    std::string shown(std::size_t size, std::chrono::milliseconds timeout);
    // The process that owns the client's window.
    long pid() const { return page_ ? page_->pid() : process_->pid(); }

private:
    ClientKind kind_;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<BrowserPage> page_;
    std::filesystem::path output_; // xterm's file
    std::size_t read_ = 0;         // bytes of it returned so far
};

} // namespace ostrelle::testing
