#include "receiver/receiver.h"

#include "receiver/session.h"

#include <chrono>
#include <csignal>
#include <system_error>

namespace ostrelle {
namespace {

constexpr auto ACCEPT_WAIT = std::chrono::milliseconds(500);
constexpr auto ACCEPT_JOIN = std::chrono::seconds(2);
constexpr int BACKLOG = SESSION_SLOTS;

} // namespace

std::shared_ptr<Receiver> Receiver::create(const std::filesystem::path& state_dir, std::unique_ptr<Injector> injector,
                                           int port) {
    // The identity comes first, so that a broken one fails before any database is opened.
    Identity identity = ensure_identity(state_dir);
    return std::make_shared<Receiver>(Private{}, std::move(identity), state_dir, std::move(injector), port);
}

Receiver::Receiver(Private, Identity identity, const std::filesystem::path& state_dir,
                   std::unique_ptr<Injector> injector_, int port_)
    : certificate(std::move(identity.certificate)), key(std::move(identity.key)), token(std::move(identity.token)),
      fingerprint(std::move(identity.fingerprint)), ledger(state_dir / "events.sqlite"),
      injector(std::move(injector_)), port(port_) {}

Receiver::~Receiver() {
    // Only reached once no background thread holds the receiver; a thread never joined here is one that ended.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

bool Receiver::set_armed(bool enabled, bool prompt) {
    if (enabled && !injector->trusted(prompt))
        return false;
    std::lock_guard guard(input_lock);
    armed = enabled && !closed;
    if (!enabled)
        injector->give_back();
    return true;
}

void Receiver::start() {
    // A peer that vanishes must fail one write of its own session, not end the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    context_ = make_server_context(certificate, key);
    listener_ = listen_tcp(port, BACKLOG);
    port = bound_port(listener_);
    // The promise holds no reference to the receiver, so the finished thread leaves no cycle behind.
    std::promise<void> done;
    accept_done_ = done.get_future();
    thread_ = std::thread([self = shared_from_this(), done = std::move(done)]() mutable {
        self->accept_loop();
        done.set_value();
    });
}

void Receiver::accept_loop() {
    while (!stop_event) {
        std::optional<Socket> connection;
        try {
            connection = accept_within(listener_, ACCEPT_WAIT);
        } catch (const OsError&) {
            return; // the listener was shut down by close, or failed for good
        }
        if (!connection)
            continue;
        // A full house refuses at once, before any handshake: the phone retries later.
        if (!clients.try_acquire())
            continue;
        serve(std::move(*connection));
    }
}

void Receiver::serve(Socket connection) {
    SessionSlot slot(shared_from_this());
    try {
        std::thread(run_session, std::move(slot), context_, std::move(connection)).detach();
    } catch (const std::system_error&) {
        // No thread for it: the connection and the slot were given back when the arguments were dropped.
    }
}

void Receiver::close() {
    std::lock_guard once(close_lock_);
    if (closed)
        return;
    closed = true;
    armed = false;
    stop_event = true;
    shut_down(listener_);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else if (accept_done_.wait_for(ACCEPT_JOIN) == std::future_status::ready) {
            thread_.join();
            listener_.close();
        } else {
            thread_.detach(); // it holds the receiver, so the listener stays valid until it ends
        }
    }
    std::lock_guard guard(input_lock);
    ledger.close();
    injector->give_back();
}

} // namespace ostrelle
