#pragma once

#include "platform/socket.h"
#include "posters/injector.h"
#include "posters/suffix.h"
#include "protocol/wire.h"
#include "receiver/delivery.h"
#include "receiver/identity.h"
#include "receiver/scan_report.h"
#include "receiver/session_table.h"
#include "receiver/tls.h"
#include "receiver/ui_events.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ostrelle {

inline constexpr int SESSION_SLOTS = 4;

// Ties the receiver together: identity, delivery (poster, ledger, arming), status texts and the TLS listener with
// its sessions. start() runs an accept thread, which runs one thread per session; close() (and the destructor)
// ends and joins them all.
// Locks: the identity never changes; the two queues, `delivery_` and `sessions_` each keep their own lock;
// `lifecycle_lock_` guards the listener, the TLS context and the accept thread across start() and close(); the
// accept thread reads the listener and the context only between the two. `port_` and `stopping_` are atomic.
class Receiver {
public:
    // Makes or loads the identity, then opens the ledger. The poster is chosen by whoever assembles the program.
    Receiver(const std::filesystem::path& state_dir, std::unique_ptr<Injector> injector, int port = PORT);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Builds the TLS context, listens, and starts the accept thread. Called once.
    void start();
    // Stops listening, disarms, waits for the text being typed, closes the ledger, shuts down every session and
    // joins every thread. Safe to call more than once; never from a session.
    void close();
    bool closed() const { return delivery_.closed(); }

    // Arming asks the poster first (with `prompt`); a refusal returns false and changes nothing.
    bool set_armed(bool enabled, bool prompt = false) { return delivery_.set_armed(enabled, prompt); }
    bool armed() const { return delivery_.armed(); }
    void set_suffix(Suffix suffix) { delivery_.set_suffix(suffix); }
    Suffix suffix() const { return delivery_.suffix(); }
    // Why the poster refused the last arming, when it knows more than that typing is not allowed; else empty.
    std::string poster_refusal() const { return delivery_.poster_refusal(); }

    // What the phone learns when it pairs. The port is the bound one once started.
    int port() const { return port_; }
    const std::string& fingerprint() const { return identity_.fingerprint; }
    const std::string& token() const { return identity_.token; }
    const std::filesystem::path& certificate() const { return identity_.certificate; }

    // The texts for the status line, put by sessions and taken by the window.
    UiEvents& ui_events() { return ui_events_; }
    // What became of each event, with its text and phone, for the window.
    ScanReports& scans() { return scans_; }
    // Sessions that have not yet ended, greeted or not. Each has put its last status text already.
    int open_sessions() { return sessions_.open(); }

private:
    void accept_loop();

    const Identity identity_;
    UiEvents ui_events_;
    ScanReports scans_;
    Delivery delivery_;
    std::atomic<int> port_;
    std::atomic<bool> stopping_{false};
    std::mutex lifecycle_lock_;
    TlsContext context_;
    Socket listener_;
    std::thread accept_thread_;
    SessionTable sessions_{SESSION_SLOTS};
};

} // namespace ostrelle
