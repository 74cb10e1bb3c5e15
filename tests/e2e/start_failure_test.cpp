// A start that cannot succeed loses nothing: the real program in headless mode, started with a host it cannot pair
// with, a broken identity, a ledger that is cut short, locked or read-only, a state directory it cannot write, or a
// port already taken, ends in an orderly way with one line that names the problem, and leaves every byte of the
// user's files as it found them.
#include "storage/ledger.h"
#include "storage/sqlite.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/temp_dir.h"
#include "text/digest.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int LEDGER_ROWS = 300;
constexpr auto ORDERLY_END = 10s; // the ledger's busy time-out of 5 s included

// A ledger of the real layout with rows in it, written in one transaction.
void write_ledger_with_rows(const fs::path& file) {
    Database database = open_event_database(file);
    Transaction rows(database);
    for (int i = 0; i < LEDGER_ROWS; ++i) {
        char id[37];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-000000000000", static_cast<unsigned>(i));
        database.exec("INSERT INTO event(id,kind,status,payload_hash) VALUES(?,'scan','input_sent',?)",
                      {id, sha256_hex(std::string_view(id))});
    }
    rows.commit();
}

// Every regular file of the directory with its bytes: a new, removed or changed file shows as a difference.
std::map<std::string, std::string> files_of(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file())
            files[entry.path().filename()] = testing::read_file(entry.path());
    return files;
}

std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files)
        names.push_back(name);
    return names;
}

// What a case leaves running while the program starts (a lock, a mount, a listener), the options it gives the
// program instead of the usual ones, or why it cannot run here.
struct Setting {
    std::shared_ptr<void> keeper;
    std::string skip;
    std::map<std::string, std::string> options;
};

Setting with_option(std::string option, std::string value) {
    return {nullptr, {}, {{std::move(option), std::move(value)}}};
}

// Another process that holds the ledger's write lock exclusively until the keeper goes. A connection of this
// process would not do: POSIX locks belong to the process, and reading the file for the comparison drops them.
Setting hold_ledger_locked(const fs::path& state) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        sqlite3* connection = nullptr;
        bool locked = sqlite3_open_v2((state / "events.sqlite").c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) ==
                      SQLITE_OK;
        for (const char* sql : {"PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE",
                                "INSERT INTO event(id,kind,status) VALUES('ffffffff-0000-4000-8000-000000000000',"
                                "'scan','received')"})
            locked = locked && sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        const char answer = locked ? 'y' : 'n';
        char byte = 0;
        if (::write(ready[1], &answer, 1) == 1)
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) { // ends when the keeper closes its end
            }
        ::_exit(0); // the transaction is never committed
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 'n';
    const bool answered = holder > 0 && ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    std::shared_ptr<void> keeper(nullptr, [holder, end = release[1]](void*) {
        ::close(end);
        if (holder > 0)
            ::waitpid(holder, nullptr, 0);
    });
    if (!answered || answer != 'y')
        throw std::runtime_error("the other process could not lock the ledger");
    return {keeper, {}, {}};
}

// A file or directory bind-mounted read-only onto itself (as root, permissions would not stop the program);
// unmounted when the keeper goes.
Setting mount_read_only(const fs::path& target) {
    const std::string path = target.string();
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return {nullptr, "cannot bind-mount " + path + " here: " + std::strerror(errno), {}};
    std::shared_ptr<void> mounted(nullptr, [path](void*) { ::umount2(path.c_str(), MNT_DETACH); });
    if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return {nullptr, "cannot remount " + path + " read-only: " + std::strerror(errno), {}};
    return {mounted, {}, {}};
}

// Another program's listener on every address, at a port chosen by the system, given to the program as its port.
Setting port_in_use(const fs::path&) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::shared_ptr<void> listener(nullptr, [descriptor](void*) { ::close(descriptor); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof address;
    if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(descriptor, 1) != 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error(std::string("cannot listen: ") + std::strerror(errno));
    return {listener, {}, {{"--port", std::to_string(ntohs(address.sin_port))}}};
}

struct StartFailure {
    const char* name;
    std::function<Setting(const fs::path& state)> prepare;
    std::vector<std::string> error_names; // each must appear in the one line on standard error
    bool with_ledger = true;              // without one, a ledger that appears was opened when it must not be
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const StartFailure& c, std::ostream* out) {
    *out << c.name;
}

const StartFailure START_FAILURES[] = {
    {"HostWithALeadingBlank", [](const fs::path&) { return with_option("--host", " 10.0.0.7"); }, {"ValueError"}},
    {"HostWithALeadingZero", [](const fs::path&) { return with_option("--host", "192.168.001.5"); }, {"ValueError"}},
    {"LoopbackHost",
     [](const fs::path&) { return with_option("--host", "127.0.0.1"); },
     {"ValueError: Phone pairing requires a reachable computer IPv4 address"}},
    {"CertificateWithoutKey",
     [](const fs::path& state) {
         fs::remove(state / "receiver.key");
         return Setting{};
     },
     {"RuntimeError", "holds only one of its two identity files"},
     false},
    {"CertificateThatIsNotPem",
     [](const fs::path& state) {
         testing::write_file(state / "receiver.crt", "not a certificate\n");
         return Setting{};
     },
     {"ValueError"},
     false},
    {"TokenThatCannotBeRead",
     [](const fs::path& state) {
         fs::remove(state / "pair-token");
         fs::create_directory(state / "pair-token");
         return Setting{};
     },
     {"OSError"},
     false},
    {"StateDirectoryUnderAFile",
     [](const fs::path& state) {
         testing::write_file(state / "file", "x");
         return with_option("--state-dir", (state / "file" / "state").string());
     },
     {"OSError", "Cannot create the state directory"}},
    {"LedgerCutToHalf",
     [](const fs::path& state) {
         fs::resize_file(state / "events.sqlite", fs::file_size(state / "events.sqlite") / 2);
         return Setting{};
     },
     {"DatabaseError", "database disk image is malformed"}},
    {"LedgerCutTo100Bytes",
     [](const fs::path& state) {
         fs::resize_file(state / "events.sqlite", 100);
         return Setting{};
     },
     {"DatabaseError", "malformed"}},
    {"LedgerLockedByAnotherProcess", hold_ledger_locked, {"DatabaseError", "database is locked"}},
    {"ReadOnlyStateDirectory", mount_read_only, {"OSError", "Read-only file system"}},
    // The directory stays writable: only the ledger cannot be written.
    {"ReadOnlyLedger",
     [](const fs::path& state) { return mount_read_only(state / "events.sqlite"); },
     {"DatabaseError", "readonly"}},
    {"KeyOfAnotherCertificate",
     [](const fs::path& state) {
         fs::copy_file(testing::other_prepared_identity() / "receiver.key", state / "receiver.key",
                       fs::copy_options::overwrite_existing);
         return Setting{};
     },
     {"OSError", "key values mismatch"}},
    {"PortInUse", port_in_use, {"OSError", "Cannot listen on port"}},
};

class StartFailures : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFailures, EndInAnOrderlyWayWithOneLineAndLeaveEveryFileAsItWas) {
    testing::TempDir state;
    testing::copy_prepared_identity(state.path());
    if (GetParam().with_ledger)
        write_ledger_with_rows(state / "events.sqlite");
    const Setting setting = GetParam().prepare(state.path());
    if (!setting.skip.empty())
        GTEST_SKIP() << setting.skip;
    const auto before = files_of(state.path());

    std::map<std::string, std::string> options = {
        {"--port", "0"}, {"--host", "10.0.0.7"}, {"--state-dir", state.path().string()}};
    for (const auto& [option, value] : setting.options)
        options[option] = value;
    std::vector<std::string> command = {OSTRELLE_RECEIVER_BINARY, "--no-ui"};
    for (const auto& [option, value] : options)
        command.insert(command.end(), {option, value});

    const auto started = std::chrono::steady_clock::now();
    testing::ChildProcess receiver(command, {{"LANGUAGE", "en"}});
    const auto status = receiver.wait(ORDERLY_END + 5s);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string out = receiver.remaining_output();
    const std::string err = receiver.standard_error();
    ASSERT_TRUE(status) << "still running: it started on it and printed " << out;
    EXPECT_NE(*status, 0) << "the program must not start on it";
    EXPECT_LT(*status, 128) << "ended by a signal (a crash): " << err;
    EXPECT_LT(took, ORDERLY_END);
    EXPECT_EQ(out, "") << "no pairing URI for a receiver that cannot serve";
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (const std::string& name : GetParam().error_names)
        EXPECT_NE(err.find(name), std::string::npos) << err;

    const auto after = files_of(state.path());
    EXPECT_EQ(names_of(after), names_of(before)) << "files were created or removed";
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE(after.contains(name) && after.at(name) == bytes) << name << " was changed";
}

INSTANTIATE_TEST_SUITE_P(Headless, StartFailures, ::testing::ValuesIn(START_FAILURES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
