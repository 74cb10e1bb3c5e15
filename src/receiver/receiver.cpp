#include "receiver/receiver.h"

#include "receiver/session.h"

#include <chrono>

namespace ostrelle {
namespace {

constexpr auto ACCEPT_WAIT = std::chrono::milliseconds(500);
constexpr int BACKLOG = SESSION_SLOTS;

} // namespace

// The identity comes first, so that a broken one fails before any database is opened.
Receiver::Receiver(const std::filesystem::path& state_dir, std::unique_ptr<Injector> injector, int port)
    : identity_(ensure_identity(state_dir)), delivery_(std::move(injector), state_dir / "events.sqlite", status_texts_),
      port_(port) {}

Receiver::~Receiver() {
    close();
}

void Receiver::start() {
    std::lock_guard guard(lifecycle_lock_);
    context_ = make_server_context(identity_.certificate, identity_.key);
    listener_ = listen_tcp(port_, BACKLOG);
    port_ = bound_port(listener_);
    accept_thread_ = std::thread([this] { accept_loop(); });
}

void Receiver::accept_loop() {
    const SessionServices services{identity_.token, status_texts_, delivery_};
    while (!stopping_) {
        std::optional<Socket> connection;
        try {
            connection = accept_within(listener_, ACCEPT_WAIT);
        } catch (const OsError&) {
            return; // the listener was shut down by close, or failed for good
        }
        // A full house refuses at once, before any handshake: the phone retries later.
        if (connection)
            sessions_.start(std::move(*connection), [this, services](Socket accepted, SessionTable::Link link) {
                run_session(services, context_, std::move(accepted), link);
            });
    }
}

void Receiver::close() {
    std::lock_guard guard(lifecycle_lock_);
    stopping_ = true;
    shut_down(listener_);
    delivery_.close();
    if (accept_thread_.joinable())
        accept_thread_.join();
    listener_.close();
    sessions_.close();
}

} // namespace ostrelle
