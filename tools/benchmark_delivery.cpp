// Measures the road of one scan over loopback TLS with the ledger on disk, against the durable floor: two bare
// SQLite commits with the same pragmas on the same disk. Also measures how fast the wire reader takes long lines.
//
// usage: benchmark_delivery [EVENTS] [FOLDER]   (500 events; FOLDER, removed before and after, under the temp folder)
#include "protocol/wire.h"
#include "receiver/receiver.h"
#include "storage/ledger.h"
#include "tool_arguments.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::duration<double, std::micro>;

class InstantPoster : public Injector {
public:
    bool trusted(bool) override { return true; }
    void post(std::u32string_view, Suffix) override {}
};

class BytesStream : public ByteStream {
public:
    explicit BytesStream(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t receive(char* buffer, std::size_t size) override {
        const std::size_t count = std::min(size, bytes_.size() - offset_);
        std::copy_n(bytes_.data() + offset_, count, buffer);
        offset_ += count;
        return count;
    }
    void send_all(std::string_view) override {}

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

std::string uuid_for(int number) {
    char id[37];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", static_cast<unsigned>(number));
    return id;
}

std::vector<double> event_latencies(const std::filesystem::path& state, int events) {
    auto receiver = std::make_unique<Receiver>(state, std::make_unique<InstantPoster>(), 0);
    receiver->start();
    receiver->set_armed(true);
    TlsConnection client(make_client_context(), connect_tcp("127.0.0.1", receiver->port()));
    client.connect_handshake();
    LineReader reader(client);
    send_message(client, {{"type", "hello"}, {"token", receiver->token()}});
    read_message(reader);
    std::vector<double> latencies;
    for (int i = 0; i < events; ++i) {
        const auto started = Clock::now();
        send_message(client, {{"type", "scan"}, {"id", uuid_for(i)}, {"text", "4006381333931"}});
        read_message(reader);                       // received
        const Message final = read_message(reader); // input_sent
        latencies.push_back(Microseconds(Clock::now() - started).count());
        if (final.value("status", "") != "input_sent")
            throw std::runtime_error("unexpected reply " + final.dump());
    }
    receiver->close();
    return latencies;
}

// Two committed transactions per event, as the ledger does: the reservation, then the outcome.
std::vector<double> durable_floor(const std::filesystem::path& file, int events) {
    Database database = open_event_database(file);
    std::vector<double> floors;
    for (int i = 0; i < events; ++i) {
        const std::string id = uuid_for(i);
        const auto started = Clock::now();
        {
            Transaction reservation(database);
            database.exec("INSERT INTO event(id,kind,status,payload_hash) VALUES(?,'scan','received',NULL)", {id});
            reservation.commit();
        }
        {
            Transaction outcome(database);
            database.exec("UPDATE event SET status='input_sent' WHERE id=?", {id});
            outcome.commit();
        }
        floors.push_back(Microseconds(Clock::now() - started).count());
    }
    return floors;
}

double reader_megabytes_per_second() {
    const std::string text(2000, 'x');
    std::string line = R"({"v":1,"type":"scan","id":"00000000-0000-4000-8000-000000000000","text":")";
    while (line.size() + text.size() + 3 < MAX_LINE)
        line += text.substr(0, std::min(text.size(), MAX_LINE - line.size() - 3));
    line += "\"}\n";
    std::string all;
    for (int i = 0; i < 2000; ++i)
        all += line;
    BytesStream stream(all);
    LineReader reader(stream);
    const auto started = Clock::now();
    for (int i = 0; i < 2000; ++i)
        read_message(reader);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return static_cast<double>(all.size()) / seconds / 1e6;
}

} // namespace
} // namespace ostrelle

int main(int argc, char** argv) {
    using namespace ostrelle;
    constexpr const char* USAGE = "usage: benchmark_delivery [EVENTS] [FOLDER]\n"
                                  "  EVENTS: how many scans to time (default 500); FOLDER: a scratch folder, emptied "
                                  "before and removed after (default ostrelle-bench in the temporary folder)\n";
    if (argc > 1 && tools::is_help(argv[1])) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc > 3)
        return tools::refuse_argument("benchmark_delivery", "too many arguments", USAGE);
    const std::optional<int> count = argc > 1 ? tools::count_argument(argv[1]) : std::optional<int>(500);
    if (!count)
        return tools::refuse_argument(
            "benchmark_delivery", std::string("EVENTS must be a whole number of at least 1, not ") + argv[1], USAGE);
    const int events = *count;
    const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "ostrelle-bench";
    try {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto latencies = event_latencies(folder / "state", events);
        const auto floors = durable_floor(folder / "floor.sqlite", events);
        const double latency_median = percentile(latencies, 0.5), floor_median = percentile(floors, 0.5);
        std::printf("events: %d on %s\n", events, folder.c_str());
        std::printf("scan to final status: median %.0f us, p99 %.0f us\n", latency_median, percentile(latencies, 0.99));
        std::printf("two bare commits:     median %.0f us, p99 %.0f us\n", floor_median, percentile(floors, 0.99));
        std::printf("ratio (median): %.2f\n", latency_median / floor_median);
        std::printf("wire reader on 16 KB lines: %.0f MB/s\n", reader_megabytes_per_second());
        std::filesystem::remove_all(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark_delivery: %s\n", error.what());
        return 1;
    }
    return 0;
}
