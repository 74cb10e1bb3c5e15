#pragma once

#include "posters/x11/x11_display.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrelle::testing {

// Records, through the X RECORD extension, the requests of every client that show how a key poster and a client
// meet, in the order the server handles them: keyboard map changes (core ChangeKeyboardMapping, XKB SetMap and
// GetKbdByName, as setxkbmap loads a layout), key events (XTest FakeInput) and keyboard map fetches (core
// GetKeyboardMapping, XKB GetMap).
class RequestLog {
public:
    enum class Kind { change, key, fetch };
    struct Entry {
        XID client; // the client's resource base
        Kind kind;
    };

    // Starts recording on `display`; throws std::runtime_error when the server lacks RECORD.
    explicit RequestLog(const std::string& display);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    std::vector<Entry> entries();

private:
    void intercepted(void* data); // one XRecordInterceptData

    X11Display control_;
    X11Display data_;
    unsigned long context_ = 0;
    int xkb_opcode_ = -1;
    int xtest_opcode_ = -1;
    std::mutex lock_; // guards entries_
    std::vector<Entry> entries_;
    std::thread reader_; // runs the recording until the destructor disables it
};

// Key events of `log` sent after a change of the map but before a client that got keys (one that neither changes the
// map nor sends keys) fetched the map after that change: keys typed with a mapping the client had not taken yet.
std::size_t keys_before_a_fetch(const std::vector<RequestLog::Entry>& log);

} // namespace ostrelle::testing
