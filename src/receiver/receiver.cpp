#include "receiver/receiver.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/session.h"

#include <chrono>
#include <string_view>

namespace ostrelle {
namespace {

constexpr auto ACCEPT_WAIT = std::chrono::milliseconds(500);
constexpr int BACKLOG = SESSION_SLOTS;
// After a failed accept (no descriptor or memory left, a network error handed on): wait a little, then go on.
constexpr auto ACCEPT_BACK_OFF = std::chrono::milliseconds(100);
// A connection that has not greeted is cut for a newcomer only after this long: a reconnecting peer must not cut a
// phone that is still in its handshake.
constexpr auto CUT_GRACE = std::chrono::seconds(1);

// Puts a text at most once every two seconds: peers that keep reconnecting must not flood the status line.
class Notice {
public:
    Notice(UiEvents& texts, std::string_view message_id) : texts_(texts), message_id_(message_id) {}
    void put() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::seconds(2))
            return;
        last_ = now;
        texts_.put(t(message_id_));
    }

private:
    UiEvents& texts_;
    std::string_view message_id_;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace

// The identity comes first, so that a broken one fails before any database is opened.
Receiver::Receiver(const std::filesystem::path& state_dir, std::unique_ptr<Injector> injector, int port)
    : identity_(ensure_identity(state_dir)),
      delivery_(std::move(injector), state_dir / "events.sqlite", ui_events_, scans_), port_(port) {}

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
    const SessionServices services{identity_.token, ui_events_, delivery_};
    Notice cut_for_room(ui_events_, messages::CUT_FOR_ROOM);
    Notice refused(ui_events_, messages::REFUSED_FOR_WANT_OF_A_SLOT);
    bool failing = false;
    while (!stopping_) {
        sessions_.cut_overdue(GREETING_DEADLINE);
        std::optional<Socket> connection;
        try {
            connection = accept_within(listener_, ACCEPT_WAIT);
        } catch (const OsError& failure) {
            if (stopping_)
                return; // the listener was shut down by close
            // Anything else passes: descriptors, buffers or memory run out for a while, or a network error of one
            // pending connection is handed on. The loop goes on, and the status line says so meanwhile.
            if (!failing)
                ui_events_.put(t(messages::CANNOT_ACCEPT, {{"error", failure}}));
            failing = true;
            std::this_thread::sleep_for(ACCEPT_BACK_OFF);
            continue;
        }
        if (!connection)
            continue;
        if (failing)
            ui_events_.put(t(messages::ACCEPTING_AGAIN));
        failing = false;
        const auto serve = [this, services](Socket accepted, SessionTable::Link link) {
            run_session(services, context_, std::move(accepted), link);
        };
        switch (sessions_.start(std::move(*connection), serve, CUT_GRACE)) {
        case SessionTable::Started::after_cutting_one:
            cut_for_room.put();
            break;
        case SessionTable::Started::no_slot:
            refused.put(); // every slot holds a greeted phone, or one too young to cut: closed at once
            break;
        case SessionTable::Started::yes:
        case SessionTable::Started::no:
            break;
        }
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
