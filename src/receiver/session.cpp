#include "receiver/session.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "protocol/json_reader.h"
#include "protocol/validation.h"
#include "protocol/wire.h"
#include "storage/sqlite.h"
#include "text/text.h"
#include "text/utf8.h"

#include <chrono>
#include <openssl/crypto.h>

namespace ostrelle {
namespace {

constexpr auto SESSION_TIMEOUT = std::chrono::seconds(8);
constexpr std::size_t MAX_DEVICE_NAME = 80;

// Takes the same time wherever the first difference lies; only the length may show.
bool token_matches(const Message& hello, const std::string& token) {
    const auto type = hello.find("type");
    const auto offered = hello.find("token");
    if (type == hello.end() || *type != "hello" || offered == hello.end() || !offered->is_string())
        return false;
    const auto& text = offered->get_ref<const std::string&>();
    return is_ascii(text) && text.size() == token.size() && CRYPTO_memcmp(text.data(), token.data(), token.size()) == 0;
}

std::string device_name(const Message& hello) {
    const auto device = hello.find("device");
    if (device != hello.end() && device->is_string()) {
        const auto& name = device->get_ref<const std::string&>();
        if (count_code_points(name) <= MAX_DEVICE_NAME)
            return name;
    }
    return t(messages::UNNAMED_DEVICE);
}

// A read that fails after the greeting ends the session quietly, unless its text is the one the catalog names.
template <typename Failure> void end_quietly_unless_named(const Failure& failure) {
    if (failure.what() == t(messages::CONNECTION_LOST))
        throw;
}

// Reads the next message after the greeting; empty when the session should end quietly.
std::optional<Message> next_message(LineReader& reader) {
    try {
        return read_message(reader);
    } catch (const TimeoutError& failure) {
        end_quietly_unless_named(failure);
    } catch (const ValueError& failure) {
        end_quietly_unless_named(failure);
    } catch (const EndOfStream&) {
    } catch (const NestingTooDeep&) {
    }
    return std::nullopt;
}

void serve_session(const SessionServices& services, TlsConnection& stream, const SessionTable::Link& link) {
    stream.accept_handshake();
    LineReader reader(stream);
    const Message hello = read_message(reader);
    if (!token_matches(hello, services.token)) {
        send_message(stream, {{"type", "hello"}, {"status", "rejected"}});
        return;
    }
    link.greeted();
    const std::string device = device_name(hello);
    services.ui_events.put(t(messages::PHONE_CONNECTED, {{"name", device}}));
    send_message(stream, {{"type", "hello"}, {"status", "ok"}});

    while (const auto message = next_message(reader)) {
        const auto type = message->find("type");
        if (type != message->end() && *type == "ping") {
            send_message(stream, {{"type", "pong"}});
            continue;
        }
        if (services.delivery.deliver(validate_event(*message), stream, device) == AfterDelivery::end_session)
            return;
    }
}

// Puts the status text a failure of the session calls for, from inside a handler of it.
void report_failure(const SessionServices& services) {
    try {
        throw;
    } catch (const EndOfStream&) {
        // The peer left before its first line, or in a way the session ends quietly on.
    } catch (const NestingTooDeep&) {
    } catch (const DatabaseError& failure) {
        // No reply for the event, as before; but the user must learn why scans stopped.
        services.ui_events.put(t(messages::LEDGER_FAILED, {{"error", failure}}));
    } catch (const ValueError& failure) {
        services.ui_events.put(t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", failure}}));
    } catch (const OsError& failure) {
        services.ui_events.put(t(messages::CONNECTION_ENDED_WITH_ERROR, {{"error", failure}}));
    }
}

void run_guarded(const SessionServices& services, TlsContext context, Socket connection,
                 const SessionTable::Link& link) {
    try {
        connection.set_timeouts(SESSION_TIMEOUT);
        connection.set_no_delay();
        TlsConnection stream(std::move(context), std::move(connection));
        const SessionTable::Watch watch = link.watch(stream.socket());
        serve_session(services, stream, link);
    } catch (const std::exception&) {
        // A cut connection fails with whatever its shut-down socket gave; the cut, not that, is what happened.
        switch (link.cut()) {
        case SessionTable::Cut::for_room:
            return; // the accept loop says so
        case SessionTable::Cut::overdue:
            services.ui_events.put(
                t(messages::CONNECTION_ENDED_WITH_ERROR,
                  {{"error", "The phone did not greet within " + std::to_string(GREETING_DEADLINE.count()) +
                                 " seconds of connecting"}}));
            return;
        case SessionTable::Cut::none:
            report_failure(services);
        }
    }
}

} // namespace

void run_session(const SessionServices& services, TlsContext context, Socket connection, SessionTable::Link link) {
    try {
        run_guarded(services, std::move(context), std::move(connection), link);
    } catch (...) {
        // Any other failure ends the session without a word; the connection is closed by now.
    }
}

} // namespace ostrelle
