// ostrelle-scan: a scanner client for trying the receiver without a phone, and for end-to-end tests. It pairs
// from a pairing URI, pins the receiver's certificate to the URI's fingerprint, greets with the token and sends
// one event per text, printing every reply line.
#include "errors.h"
#include "platform/socket.h"
#include "protocol/event_status.h"
#include "protocol/wire.h"
#include "receiver/tls.h"
#include "text/text.h"

#include <boost/program_options.hpp>
#include <openssl/rand.h>

#include <iostream>
#include <map>
#include <optional>

namespace ostrelle {
namespace {

namespace po = boost::program_options;
using namespace std::chrono_literals;

constexpr const char* USAGE = "usage: ostrelle-scan [options] PAIRING_URI [TEXT...]  (no TEXT: one per line from "
                              "standard input)";

struct Settings {
    std::string uri;
    std::vector<std::string> texts;
    bool from_stdin = false;
    std::string kind = "scan";
    std::optional<std::string> id;
    std::optional<std::string> device;
    std::optional<std::string> connect_host;
    std::chrono::seconds settle{10};
};

std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> pairing_values(const std::string& uri) {
    const std::string prefix(PAIRING_PREFIX);
    if (!uri.starts_with(prefix))
        throw std::runtime_error("not a pairing URI: " + uri);
    std::map<std::string, std::string> values;
    std::string_view query = std::string_view(uri).substr(prefix.size());
    while (!query.empty()) {
        const std::string_view pair = query.substr(0, query.find('&'));
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        const auto equals = pair.find('=');
        if (equals != std::string_view::npos)
            values[form_decode(pair.substr(0, equals))] = form_decode(pair.substr(equals + 1));
    }
    for (const char* key : {"host", "port", "fp", "token"})
        if (!values.count(key))
            throw std::runtime_error(std::string("the pairing URI has no ") + key);
    return values;
}

std::string random_uuid() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += HEX[bytes[i] >> 4];
        text += HEX[bytes[i] & 15];
    }
    return text;
}

class ScannerClient {
public:
    explicit ScannerClient(const Settings& settings)
        : settings_(settings), values_(pairing_values(settings.uri)),
          stream_(make_client_context(),
                  connect_tcp(settings.connect_host.value_or(values_.at("host")), std::stoi(values_.at("port")))),
          reader_(stream_) {
        stream_.socket().set_timeouts(PING_INTERVAL);
        stream_.connect_handshake();
        // The phone's side of pinning: talk to nothing but the certificate the pairing code named.
        if (peer_fingerprint(stream_.native()) != values_.at("fp"))
            throw std::runtime_error("the receiver's certificate does not match the pairing code's fingerprint");
    }

    bool greet() {
        std::vector<std::pair<std::string, Message>> hello = {{"type", "hello"}, {"token", values_.at("token")}};
        if (settings_.device)
            hello.emplace_back("device", *settings_.device);
        send_message(stream_, hello);
        const Message reply = read_reply(std::chrono::seconds(30));
        return reply.value("status", "") == "ok";
    }

    // Sends one event and waits for its last reply; true when it reached a final status.
    bool send_event(const std::string& text) {
        const std::string id = settings_.id.value_or(random_uuid());
        send_message(stream_, {{"type", settings_.kind}, {"id", id}, {"text", text}});
        std::string status;
        for (;;) {
            // A "received" that stays alone is a repeated ID whose outcome was never recorded; a final status ends
            // the event, a refusal too.
            const auto wait = status == wire_name(EventStatus::received) ? settings_.settle : std::chrono::seconds(60);
            const std::optional<Message> reply = try_read_reply(wait);
            if (!reply)
                return false;
            if (reply->value("type", "") != "status" || reply->value("id", "") != id)
                continue;
            status = reply->value("status", "");
            if (is_final_status(status))
                return true;
            if (status == wire_name(EventStatus::not_armed) || status == wire_name(EventStatus::not_ready))
                return false;
        }
    }

private:
    static constexpr auto PING_INTERVAL = std::chrono::seconds(3);

    Message read_reply(std::chrono::seconds within) {
        auto reply = try_read_reply(within);
        if (!reply)
            throw std::runtime_error("no reply from the receiver");
        return *reply;
    }

    // Reads one reply, pinging while idle so that the receiver keeps the session; empty after `within`.
    std::optional<Message> try_read_reply(std::chrono::seconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                Message reply = read_message(reader_);
                std::cout << reply.dump() << std::endl;
                if (reply.value("type", "") == "pong")
                    continue;
                return reply;
            } catch (const TimeoutError&) {
                send_message(stream_, {{"type", "ping"}});
            }
        }
        return std::nullopt;
    }

    const Settings& settings_;
    std::map<std::string, std::string> values_;
    TlsConnection stream_;
    LineReader reader_;
};

std::optional<Settings> parse_settings(int argc, char** argv) {
    po::options_description options("options");
    options.add_options()                                                                               //
        ("help,h", "show this help message and exit")                                                   //
        ("kind", po::value<std::string>()->default_value("scan"), "event kind: scan or test")           //
        ("id", po::value<std::string>(), "event ID to send (default: a fresh random UUID per event)")   //
        ("device", po::value<std::string>(), "device name sent in the greeting")                        //
        ("connect", po::value<std::string>(), "connect to this IPv4 address instead of the URI's host") //
        ("settle", po::value<int>()->default_value(10),
         "seconds to wait after a lone \"received\" before taking it as the last reply");
    po::options_description hidden;
    hidden.add_options()("uri", po::value<std::string>())("text", po::value<std::vector<std::string>>());
    po::options_description all;
    all.add(options).add(hidden);
    po::positional_options_description positional;
    positional.add("uri", 1).add("text", -1);
    po::variables_map values;
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), values);
    if (values.count("help")) {
        std::cout << USAGE << "\n\n" << options;
        std::exit(0);
    }
    if (!values.count("uri"))
        return std::nullopt;
    Settings settings;
    settings.uri = values["uri"].as<std::string>();
    if (values.count("text"))
        settings.texts = values["text"].as<std::vector<std::string>>();
    settings.from_stdin = settings.texts.empty();
    settings.kind = values["kind"].as<std::string>();
    if (values.count("id"))
        settings.id = values["id"].as<std::string>();
    if (values.count("device"))
        settings.device = values["device"].as<std::string>();
    if (values.count("connect"))
        settings.connect_host = values["connect"].as<std::string>();
    settings.settle = std::chrono::seconds(values["settle"].as<int>());
    return settings;
}

int run(int argc, char** argv) {
    std::optional<Settings> settings;
    try {
        settings = parse_settings(argc, argv);
    } catch (const po::error& error) {
        std::cerr << USAGE << "\nostrelle-scan: error: " << error.what() << "\n";
        return 2;
    }
    if (!settings) {
        std::cerr << USAGE << "\n";
        return 2;
    }
    try {
        ScannerClient client(*settings);
        if (!client.greet()) {
            std::cerr << "ostrelle-scan: the receiver refused the pairing token\n";
            return 3;
        }
        bool all_final = true;
        if (settings->from_stdin) {
            for (std::string line; std::getline(std::cin, line);)
                all_final = client.send_event(line) && all_final;
        } else {
            for (const std::string& text : settings->texts)
                all_final = client.send_event(text) && all_final;
        }
        return all_final ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-scan: " << error.what() << "\n";
        return 3;
    }
}

} // namespace
} // namespace ostrelle

int main(int argc, char** argv) {
    return ostrelle::run(argc, argv);
}
