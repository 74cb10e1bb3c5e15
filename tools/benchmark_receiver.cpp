// Figures of the real receiver program on this machine: start-up time to the printed pairing URI (first start with
// key generation, and later starts), TLS handshake plus greeting on loopback against the receiver and handshake
// alone against `openssl s_server` with the same certificate, and resident memory idle and after many events.
//
// usage: benchmark_receiver [startup|handshake|memory|all] [--binary PATH] [--runs N] [--connections N]
//                           [--events N]
#include "platform/child_process.h"
#include "platform/socket.h"
#include "posters/injector.h"
#include "protocol/wire.h"
#include "receiver/receiver.h"
#include "receiver/tls.h"
#include "tool_arguments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double milliseconds_since(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Resident memory in KiB of a process ("self" or a process ID), from /proc/PROCESS/status (Linux).
long vm_rss_kib(const std::string& process) {
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

// A program started with its standard output on a pipe; killed and reaped with the object.
class Program {
public:
    explicit Program(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra = {})
        : child_(arguments, extra) {}

    // The first line of standard output, or empty when none comes in time.
    std::optional<std::string> first_line(std::chrono::milliseconds timeout) { return child_.read_line(timeout); }

    long resident_kib() const { return vm_rss_kib(std::to_string(child_.pid())); }

    void stop(ChildSignal signal) {
        child_.send(signal);
        child_.wait(60s);
    }

private:
    ChildProcess child_;
};

std::string uri_value(const std::string& uri, const std::string& name) {
    const auto start = uri.find(name + "=");
    if (start == std::string::npos)
        throw std::runtime_error("the pairing URI has no " + name + ": " + uri);
    const auto value = start + name.size() + 1;
    return uri.substr(value, uri.find('&', value) - value);
}

struct Settings {
    std::string part = "all";
    std::string binary = OSTRELLE_RECEIVER_BINARY;
    int runs = 5;
    int connections = 200;
    int events = 10000;
};

std::vector<std::string> headless(const Settings& settings, const fs::path& state, int port = 0) {
    return {settings.binary, "--no-ui",  "--port",      std::to_string(port),
            "--host",        "10.0.0.7", "--state-dir", state.string()};
}

// Starts the headless receiver and returns the program with its pairing URI.
std::pair<std::unique_ptr<Program>, std::string> start_headless(const Settings& settings, const fs::path& state) {
    auto program = std::make_unique<Program>(headless(settings, state));
    const auto uri = program->first_line(120s);
    if (!uri)
        throw std::runtime_error("the receiver printed no pairing URI (run it by hand to see why)");
    return {std::move(program), *uri};
}

void startup(const Settings& settings, const fs::path& folder) {
    std::vector<double> first, later;
    for (int run = 0; run < settings.runs; ++run) {
        const fs::path state = folder / ("start-" + std::to_string(run));
        const auto started = Clock::now();
        start_headless(settings, state).first->stop(ChildSignal::interrupt);
        first.push_back(milliseconds_since(started));
    }
    for (int run = 0; run < settings.runs; ++run) {
        const auto started = Clock::now();
        start_headless(settings, folder / "start-0").first->stop(ChildSignal::interrupt);
        later.push_back(milliseconds_since(started));
    }
    std::printf("start to printed URI, first start (3072-bit RSA key made): median %.0f ms of %d runs\n", median(first),
                settings.runs);
    std::printf("start to printed URI, later starts:                      median %.0f ms of %d runs\n", median(later),
                settings.runs);
}

// Connects and shakes hands; a connection refused for want of a free session slot is tried again, not counted.
std::unique_ptr<TlsConnection> handshake(int port) {
    for (int attempt = 0;; ++attempt) {
        try {
            auto connection = std::make_unique<TlsConnection>(make_client_context(), connect_tcp("127.0.0.1", port));
            connection->socket().set_timeouts(5s);
            connection->connect_handshake();
            return connection;
        } catch (const OsError&) {
            if (attempt == 20)
                throw;
            std::this_thread::sleep_for(20ms);
        }
    }
}

std::vector<double> handshake_times(int port, int connections, const std::function<void(TlsConnection&)>& then) {
    std::vector<double> times;
    for (int i = 0; i < connections; ++i) {
        const auto started = Clock::now();
        const auto connection = handshake(port);
        then(*connection);
        times.push_back(milliseconds_since(started));
    }
    return times;
}

int free_port() {
    const Socket probe = listen_tcp(0, 1);
    return bound_port(probe);
}

void handshakes(const Settings& settings, const fs::path& folder) {
    const fs::path state = folder / "handshake";
    const auto [receiver, uri] = start_headless(settings, state);
    const int port = std::stoi(uri_value(uri, "port"));
    const std::string token = uri_value(uri, "token");
    const auto greeted = handshake_times(port, settings.connections, [&](TlsConnection& connection) {
        LineReader reader(connection);
        send_message(connection, {{"type", "hello"}, {"token", token}});
        if (read_message(reader).value("status", "") != "ok")
            throw std::runtime_error("greeting refused");
    });
    const auto bare = handshake_times(port, settings.connections, [](TlsConnection&) {});

    const int server_port = free_port();
    Program server({"openssl", "s_server", "-quiet", "-cert", (state / "receiver.crt").string(), "-key",
                    (state / "receiver.key").string(), "-accept", std::to_string(server_port)});
    std::this_thread::sleep_for(500ms);
    const auto reference = handshake_times(server_port, settings.connections, [](TlsConnection&) {});

    std::printf("receiver, TLS handshake + greeting:  median %.2f ms of %d\n", median(greeted), settings.connections);
    std::printf("receiver, TLS handshake alone:       median %.2f ms of %d\n", median(bare), settings.connections);
    std::printf("openssl s_server, same certificate:  median %.2f ms of %d\n", median(reference), settings.connections);
}

// Sends events on one greeted session; every reply is read, so the receiver has handled each one.
void send_events(int port, const std::string& token, int events, int first_id = 0) {
    const auto connection = handshake(port);
    LineReader reader(*connection);
    send_message(*connection, {{"type", "hello"}, {"token", token}});
    read_message(reader);
    for (int i = 0; i < events; ++i) {
        char id[37];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", static_cast<unsigned>(first_id + i));
        send_message(*connection, {{"type", "scan"}, {"id", id}, {"text", "4006381333931"}});
        std::string status = read_message(reader).value("status", "");
        if (status == "received")
            status = read_message(reader).value("status", "");
        if (status != "not_armed" && status != "input_sent")
            throw std::runtime_error("unexpected reply " + status);
    }
}

class CountingPoster : public Injector {
public:
    bool trusted(bool) override { return true; }
    void post(std::u32string_view, Suffix) override { ++posted; }
    int posted = 0;
};

void memory(const Settings& settings, const fs::path& folder) {
    {
        const auto [receiver, uri] = start_headless(settings, folder / "memory");
        std::this_thread::sleep_for(2s);
        const long idle = receiver->resident_kib();
        send_events(std::stoi(uri_value(uri, "port")), uri_value(uri, "token"), settings.events);
        std::this_thread::sleep_for(1s);
        const long after = receiver->resident_kib();
        send_events(std::stoi(uri_value(uri, "port")), uri_value(uri, "token"), settings.events, settings.events);
        std::this_thread::sleep_for(1s);
        std::printf("headless receiver: idle %ld KiB; after %d events (not_armed) %ld KiB; after %d more %ld KiB\n",
                    idle, settings.events, after, settings.events, receiver->resident_kib());
    }
    {
        Program window({settings.binary, "--port", "0", "--state-dir", (folder / "memory").string()},
                       {{"QT_QPA_PLATFORM", "offscreen"}});
        std::this_thread::sleep_for(3s);
        const long idle = window.resident_kib();
        std::this_thread::sleep_for(5s);
        std::printf("window (offscreen): idle after 3 s %ld KiB, after 8 s %ld KiB\n", idle, window.resident_kib());
    }
    {
        auto receiver = std::make_unique<Receiver>(folder / "memory", std::make_unique<CountingPoster>(), 0);
        receiver->start();
        receiver->set_armed(true);
        // The window drains the status texts; here they are drained after each round.
        int sent = 0;
        const auto round = [&] {
            send_events(receiver->port(), receiver->token(), settings.events, sent);
            sent += settings.events;
            while (receiver->ui_events().take()) {
            }
            return vm_rss_kib("self");
        };
        const long before = vm_rss_kib("self");
        const long after = round();
        const long again = round();
        receiver->close();
        std::printf("in-process armed receiver (this tool, client included): before %ld KiB, after %d typed events "
                    "%ld KiB, after %d more %ld KiB\n",
                    before, settings.events, after, settings.events, again);
    }
}

} // namespace
} // namespace ostrelle

int main(int argc, char** argv) {
    using namespace ostrelle;
    constexpr const char* USAGE = "usage: benchmark_receiver [startup|handshake|memory|all] [--binary PATH] [--runs N] "
                                  "[--connections N] [--events N]\n";
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (tools::is_help(argument)) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (argument == "startup" || argument == "handshake" || argument == "memory" || argument == "all") {
            settings.part = argument;
            continue;
        }
        if (argument == "--binary") {
            if (i + 1 == argc)
                return tools::refuse_argument("benchmark_receiver", "--binary needs the program's path", USAGE);
            settings.binary = argv[++i];
            continue;
        }
        int* const count = argument == "--runs"          ? &settings.runs
                           : argument == "--connections" ? &settings.connections
                           : argument == "--events"      ? &settings.events
                                                         : nullptr;
        if (count == nullptr)
            return tools::refuse_argument("benchmark_receiver", "unknown argument " + argument, USAGE);
        const std::optional<int> value = i + 1 < argc ? tools::count_argument(argv[i + 1]) : std::nullopt;
        if (!value)
            return tools::refuse_argument("benchmark_receiver", argument + " needs a whole number of at least 1",
                                          USAGE);
        *count = *value;
        ++i;
    }
    const fs::path folder = fs::temp_directory_path() / ("ostrelle-figures-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    int status = 0;
    try {
        if (settings.part == "startup" || settings.part == "all")
            startup(settings, folder);
        if (settings.part == "handshake" || settings.part == "all")
            handshakes(settings, folder);
        if (settings.part == "memory" || settings.part == "all")
            memory(settings, folder);
    } catch (const std::exception& error) {
        std::cerr << "benchmark_receiver: " << error.what() << "\n";
        status = 1;
    }
    fs::remove_all(folder);
    return status;
}
