#include "receiver/session.h"

#include "localization/messages.h"
#include "protocol/json_reader.h"
#include "protocol/sqlite.h"
#include "protocol/utf8.h"
#include "protocol/validation.h"
#include "protocol/wire.h"

#include <chrono>
#include <openssl/crypto.h>

namespace ostrelle {
namespace {

constexpr auto SESSION_TIMEOUT = std::chrono::seconds(8);
constexpr std::size_t MAX_DEVICE_NAME = 80;

bool is_ascii(const std::string& text) {
    for (const char byte : text)
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    return true;
}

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
    return t("T1043");
}

// A read that fails after the greeting ends the session quietly, unless its text is the one the catalog names.
template <typename Failure> void end_quietly_unless_named(const Failure& failure) {
    if (failure.what() == t("T1045"))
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

void serve_session(const SessionServices& services, TlsConnection& stream) {
    stream.accept_handshake();
    LineReader reader(stream);
    const Message hello = read_message(reader);
    if (!token_matches(hello, services.token)) {
        send_message(stream, {{"type", "hello"}, {"status", "rejected"}});
        return;
    }
    services.status_texts.put(t("T1044", {{"name", device_name(hello)}}));
    send_message(stream, {{"type", "hello"}, {"status", "ok"}});

    while (const auto message = next_message(reader)) {
        const auto type = message->find("type");
        if (type != message->end() && *type == "ping") {
            send_message(stream, {{"type", "pong"}});
            continue;
        }
        if (services.delivery.deliver(validate_event(*message), stream) == AfterDelivery::end_session)
            return;
    }
}

void run_guarded(const SessionServices& services, TlsContext context, Socket connection,
                 const SessionTable::Link& link) {
    try {
        connection.set_timeouts(SESSION_TIMEOUT);
        connection.set_no_delay();
        TlsConnection stream(std::move(context), std::move(connection));
        const SessionTable::Watch watch = link.watch(stream.socket());
        serve_session(services, stream);
    } catch (const EndOfStream&) {
        // The peer left before its first line, or in a way the session ends quietly on.
    } catch (const NestingTooDeep&) {
    } catch (const DatabaseError&) {
        // The ledger failed: no reply for the event and no status text; the session ends.
    } catch (const ValueError& failure) {
        services.status_texts.put(t("T1048", {{"error", failure}}));
    } catch (const OsError& failure) {
        services.status_texts.put(t("T1048", {{"error", failure}}));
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
