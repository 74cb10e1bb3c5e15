// Bad files at start lose nothing: the real program in headless mode, started on a state directory whose ledger is
// cut short or locked, which cannot be written, or whose key belongs to another certificate, ends in an orderly way
// with one line that names the problem, and leaves every byte of the user's files as it found them.
#include "protocol/digest.h"
#include "receiver/identity.h"
#include "storage/ledger.h"
#include "storage/sqlite.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/temp_dir.h"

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
#include <sqlite3.h>
#include <sys/mount.h>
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

// What a case leaves running while the program starts (a lock, a mount), or why it cannot run here.
struct Setting {
    std::shared_ptr<void> keeper;
    std::string skip;
};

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
    return {keeper, {}};
}

// A file or directory bind-mounted read-only onto itself (as root, permissions would not stop the program);
// unmounted when the keeper goes.
Setting mount_read_only(const fs::path& target) {
    const std::string path = target.string();
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return {nullptr, "cannot bind-mount " + path + " here: " + std::strerror(errno)};
    std::shared_ptr<void> mounted(nullptr, [path](void*) { ::umount2(path.c_str(), MNT_DETACH); });
    if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return {nullptr, "cannot remount " + path + " read-only: " + std::strerror(errno)};
    return {mounted, {}};
}

struct BadFile {
    const char* name;
    std::function<Setting(const fs::path& state)> prepare;
    std::vector<std::string> error_names; // each must appear in the one line on standard error
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const BadFile& c, std::ostream* out) {
    *out << c.name;
}

const BadFile BAD_FILES[] = {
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
         testing::TempDir other;
         ensure_identity(other.path());
         fs::copy_file(other / "receiver.key", state / "receiver.key", fs::copy_options::overwrite_existing);
         return Setting{};
     },
     {"OSError", "key values mismatch"}},
};

class BadFilesAtStart : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFilesAtStart, EndInAnOrderlyWayAndLeaveEveryFileAsItWas) {
    testing::TempDir state;
    testing::copy_prepared_identity(state.path());
    write_ledger_with_rows(state / "events.sqlite");
    const Setting setting = GetParam().prepare(state.path());
    if (!setting.skip.empty())
        GTEST_SKIP() << setting.skip;
    const auto before = files_of(state.path());

    const auto started = std::chrono::steady_clock::now();
    testing::ChildProcess receiver({OSTRELLE_RECEIVER_BINARY, "--no-ui", "--port", "0", "--host", "10.0.0.7",
                                    "--state-dir", state.path().string()},
                                   {{"LANGUAGE", "en"}});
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

INSTANTIATE_TEST_SUITE_P(Headless, BadFilesAtStart, ::testing::ValuesIn(BAD_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
