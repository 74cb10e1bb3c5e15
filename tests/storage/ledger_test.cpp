#include "storage/ledger.h"

#include "support/temp_dir.h"
#ifdef _WIN32
#include "support/owner_only_access.h"
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace ostrelle {
namespace {

const std::string ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string OTHER_ID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string TEXT = "abc";
// SHA-256 of "abc", from FIPS 180-2.
const std::string TEXT_HASH = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct Row {
    std::string kind;
    std::string status;
    std::optional<std::string> payload_hash;
    std::string created;
    bool operator==(const Row&) const = default;
};

class LedgerTest : public ::testing::Test {
protected:
    // What another connection (another process, the next run) finds committed in the file.
    std::optional<Row> stored_row(const std::string& id) {
        Database reader(file);
        Statement row =
            reader.prepare("SELECT kind,status,payload_hash,CAST(created AS TEXT) FROM event WHERE id=?", {id});
        if (!row.step())
            return std::nullopt;
        return Row{*row.column_text(0), *row.column_text(1), row.column_text(2), *row.column_text(3)};
    }

    std::string row_count() {
        Database reader(file);
        Statement count = reader.prepare("SELECT CAST(count(*) AS TEXT) FROM event");
        count.step();
        return *count.column_text(0);
    }

    template <class Action> static void expect_value_error(Action action, const std::string& message) {
        try {
            action();
            ADD_FAILURE() << "no error, expected: " << message;
        } catch (const ValueError& error) {
            EXPECT_EQ(error.what(), message);
        }
    }

    ostrelle::testing::TempDir directory;
    std::filesystem::path file = directory / "events.sqlite";
};

TEST_F(LedgerTest, ReservationIsCommittedBeforeReserveReturns) {
    Ledger ledger(file);
    const auto reservation = ledger.reserve(ID, "scan", TEXT);
    EXPECT_EQ(reservation.status, "received");
    EXPECT_TRUE(reservation.fresh);

    const std::optional<Row> row = stored_row(ID);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->kind, "scan");
    EXPECT_EQ(row->status, "received");
    EXPECT_EQ(row->payload_hash, TEXT_HASH);
    const long long now = std::time(nullptr);
    EXPECT_NEAR(std::stoll(row->created), now, 60);

    const auto again = ledger.reserve(ID, "scan", TEXT);
    EXPECT_EQ(again.status, "received");
    EXPECT_FALSE(again.fresh);

    ledger.finish(ID, "input_sent");
    const auto after_finish = ledger.reserve(ID, "scan", TEXT);
    EXPECT_EQ(after_finish.status, "input_sent");
    EXPECT_FALSE(after_finish.fresh);
    EXPECT_EQ(stored_row(ID)->status, "input_sent");
}

TEST_F(LedgerTest, StoresTheLowerCaseHexSha256OfTheTextsBytes) {
    Ledger ledger(file);
    int number = 0;
    struct Case {
        const char* name;
        std::string text;
        const char* hash;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(number++);
        ledger.reserve(id, "scan", c.text);
        EXPECT_EQ(stored_row(id)->payload_hash, c.hash);
    }
}

TEST_F(LedgerTest, ReusedIdWithAnotherPayloadIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        const char* kind;
        std::string text;
        const char* finished_as; // nullptr: the row is still "received"
    };
    const Case cases[] = {
        {"other text", "scan", "abd", nullptr},
        {"kind test", "test", TEXT, nullptr},
        {"other text after finish", "scan", "", "input_failed"},
        {"kind test after finish", "test", TEXT, "input_sent"},
    };
    Ledger ledger(file);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(round++);
        ASSERT_TRUE(ledger.reserve(id, "scan", TEXT).fresh);
        if (c.finished_as)
            ledger.finish(id, c.finished_as);
        const std::optional<Row> before = stored_row(id);

        expect_value_error([&] { ledger.reserve(id, c.kind, c.text); }, "Event ID reused for another payload");

        EXPECT_EQ(stored_row(id), before);
        const auto original = ledger.reserve(id, "scan", TEXT);
        EXPECT_EQ(original.status, c.finished_as ? c.finished_as : "received");
        EXPECT_FALSE(original.fresh);
    }
}

TEST_F(LedgerTest, FinishStoresOnlyTheFirstFinalStatus) {
    const std::pair<const char*, const char*> cases[] = {{"input_sent", "input_failed"},
                                                         {"input_confirmed", "input_sent"},
                                                         {"input_unverified", "input_confirmed"},
                                                         {"input_failed", "input_unverified"}};
    Ledger ledger(file);
    int round = 0;
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(first);
        const std::string id = "00000000-0000-4000-8000-00000000001" + std::to_string(round++);
        ledger.reserve(id, "scan", TEXT);
        ledger.finish(id, first);
        EXPECT_EQ(ledger.status(id), first);
        ledger.finish(id, second);
        EXPECT_EQ(ledger.status(id), first);
        EXPECT_EQ(stored_row(id)->status, first);
    }
}

TEST_F(LedgerTest, FinishRefusesAnythingButTheFourFinalStatuses) {
    const char* refused[] = {"received", "", "not_armed", "not_ready", "INPUT_SENT", "input_sent ", "input_sen"};
    Ledger ledger(file);
    ledger.reserve(ID, "scan", TEXT);
    const std::optional<Row> before = stored_row(ID);
    for (const char* status : refused) {
        SCOPED_TRACE(status);
        expect_value_error([&] { ledger.finish(ID, status); }, "Invalid event status");
        EXPECT_EQ(stored_row(ID), before);
    }
}

TEST_F(LedgerTest, AbsentIdHasNoStatusAndFinishLeavesItAbsent) {
    Ledger ledger(file);
    EXPECT_EQ(ledger.status(ID), std::nullopt);
    EXPECT_NO_THROW(ledger.finish(ID, "input_sent"));
    EXPECT_EQ(ledger.status(ID), std::nullopt);
    EXPECT_EQ(row_count(), "0");
}

TEST_F(LedgerTest, TextWithoutUtf8FormIsRefusedBeforeAnythingIsWritten) {
    const std::pair<const char*, std::string> cases[] = {
        {"lone high surrogate", "\xED\xA0\x80"},
        {"lone low surrogate inside text", "ab\xED\xB0\x80"
                                           "cd"},
        {"byte that starts nothing", "\xFF"},
    };
    Ledger ledger(file);
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        expect_value_error([&] { ledger.reserve(ID, "scan", text); }, "Event text cannot be encoded as UTF-8");
        EXPECT_EQ(ledger.status(ID), std::nullopt);
    }
    EXPECT_EQ(row_count(), "0");
    // A text outside ASCII that is proper UTF-8 is accepted.
    EXPECT_TRUE(ledger.reserve(ID, "scan", "\xF0\x9F\x98\x80 caf\xC3\xA9").fresh);
}

TEST_F(LedgerTest, TableOfTheEarlierLayoutGetsPayloadHash) {
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.string().c_str(), &raw), SQLITE_OK);
        std::unique_ptr<sqlite3, decltype(&sqlite3_close)> old(raw, &sqlite3_close);
        const std::string script = "CREATE TABLE event(id TEXT PRIMARY KEY, kind TEXT NOT NULL, status TEXT NOT NULL, "
                                   "created INTEGER NOT NULL DEFAULT (unixepoch()));"
                                   "INSERT INTO event(id,kind,status) VALUES('" +
                                   ID + "','scan','input_sent');";
        ASSERT_EQ(sqlite3_exec(old.get(), script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    {
        Ledger ledger(file);
        std::vector<std::string> columns;
        Database reader(file);
        Statement info = reader.prepare("PRAGMA table_info(event)");
        while (info.step())
            columns.push_back(*info.column_text(1));
        EXPECT_THAT(columns, ::testing::ElementsAre("id", "kind", "status", "created", "payload_hash"));

        for (const char* text : {"first text", "", "another text"}) {
            SCOPED_TRACE(text);
            const auto reservation = ledger.reserve(ID, "scan", text);
            EXPECT_EQ(reservation.status, "input_sent");
            EXPECT_FALSE(reservation.fresh);
        }
        expect_value_error([&] { ledger.reserve(ID, "test", TEXT); }, "Event ID reused for another payload");
        EXPECT_EQ(stored_row(ID)->payload_hash, std::nullopt);

        ledger.reserve(OTHER_ID, "scan", TEXT);
        EXPECT_EQ(stored_row(OTHER_ID)->payload_hash, TEXT_HASH);
    }
    // Opening the migrated file again must not try to add the column a second time.
    Ledger reopened(file);
    EXPECT_EQ(reopened.status(ID), "input_sent");
}

TEST_F(LedgerTest, ConnectionUsesWalFullSyncAndFiveSecondTimeout) {
    Ledger ledger(file);
    {
        // The journal mode is kept in the file, so another connection sees what the ledger chose.
        Database other(file);
        Statement mode = other.prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.column_text(0), "wal");
    }
    // Synchronous and busy time-out belong to one connection: read them from the one the ledger opens.
    Database connection = open_event_database(file);
    const std::pair<const char*, const char*> settings[] = {
        {"PRAGMA journal_mode", "wal"}, {"PRAGMA synchronous", "2"}, {"PRAGMA busy_timeout", "5000"}};
    for (const auto& [pragma, expected] : settings) {
        SCOPED_TRACE(pragma);
        Statement value = connection.prepare(pragma);
        ASSERT_TRUE(value.step());
        EXPECT_EQ(value.column_text(0), expected);
    }
}

// Counts the syncs that SQLite asks of the files it opens while it is installed as the default file system layer.
// A commit with synchronous=FULL syncs the write-ahead log before it returns; NORMAL and OFF do not.
class SyncCounter {
public:
    SyncCounter() {
        base = sqlite3_vfs_find(nullptr);
        shim = *base;
        shim.zName = "sync-counter";
        shim.pAppData = this;
        shim.xOpen = &SyncCounter::open;
        EXPECT_EQ(sqlite3_vfs_register(&shim, 1), SQLITE_OK);
        current = this;
    }
    ~SyncCounter() {
        sqlite3_vfs_unregister(&shim);
        current = nullptr;
    }
    SyncCounter(const SyncCounter&) = delete;
    SyncCounter& operator=(const SyncCounter&) = delete;

    int syncs() const { return count.load(); }

private:
    // The file stays the base layer's own; only its table of methods is swapped for a copy whose sync counts.
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
        auto* self = static_cast<SyncCounter*>(vfs->pAppData);
        const int code = self->base->xOpen(self->base, name, file, flags, out_flags);
        if (code == SQLITE_OK && file->pMethods != nullptr) {
            std::lock_guard held(self->lock);
            auto& copy = self->methods[file->pMethods];
            if (!copy) {
                copy = std::make_unique<sqlite3_io_methods>(*file->pMethods);
                copy->xSync = &SyncCounter::sync;
            }
            file->pMethods = copy.get();
        }
        return code;
    }

    static int sync(sqlite3_file* file, int flags) {
        SyncCounter& self = *current;
        ++self.count;
        for (const auto& [original, copy] : self.methods)
            if (copy.get() == file->pMethods)
                return original->xSync(file, flags);
        return SQLITE_IOERR_FSYNC;
    }

    sqlite3_vfs* base;
    sqlite3_vfs shim{};
    std::mutex lock;
    std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> methods;
    std::atomic<int> count{0};
    // A sync is given only the file; this finds the counter it belongs to.
    static inline SyncCounter* current = nullptr;
};

TEST_F(LedgerTest, EveryCommitOfTheLedgersOwnConnectionReachesTheDisk) {
    SyncCounter counter;
    Ledger ledger(file);
    for (const auto& [step, action] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"reserve", [&] { ledger.reserve(ID, "scan", TEXT); }},
             {"finish", [&] { ledger.finish(ID, "input_sent"); }}}) {
        SCOPED_TRACE(step);
        const int before = counter.syncs();
        action();
        EXPECT_GT(counter.syncs(), before) << "the commit returned before it was synced";
    }
    ledger.close();
}

#ifdef _WIN32
TEST_F(LedgerTest, DatabaseAndItsLogFilesGrantTheCurrentUserAlone) {
    Ledger ledger(file);
    ledger.reserve(ID, "scan", TEXT);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(testing::owner_only_fault(file.string() + suffix), "");
    }
    // The check itself: a file made the ordinary way takes what the folder grants.
    const auto plain = directory / "plain";
    testing::write_file(plain, "x");
    EXPECT_NE(testing::owner_only_fault(plain), "");
}
#else
TEST_F(LedgerTest, DatabaseAndItsLogFilesAreOwnerOnlyWhateverTheUmask) {
    const mode_t previous = ::umask(0);
    Ledger ledger(file);
    ledger.reserve(ID, "scan", TEXT);
    ::umask(previous);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        struct stat status {};
        ASSERT_EQ(::stat((file.string() + suffix).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}
#endif

TEST_F(LedgerTest, ReserveGivesUpWithBusyAfterFiveSecondsAndWritesNothing) {
    Ledger ledger(file);
    Database holder(file);
    holder.exec("BEGIN IMMEDIATE");

    const auto start = std::chrono::steady_clock::now();
    try {
        ledger.reserve(ID, "scan", TEXT);
        ADD_FAILURE() << "reserve succeeded while another connection held the write lock";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_BUSY) << error.what();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed.count(), 4.5);
    EXPECT_LE(elapsed.count(), 8.0);

    holder.exec("ROLLBACK");
    EXPECT_EQ(ledger.status(ID), std::nullopt);
    EXPECT_EQ(row_count(), "0");
    // The failed transaction was rolled back: the ledger goes on working.
    EXPECT_TRUE(ledger.reserve(ID, "scan", TEXT).fresh);
}

TEST_F(LedgerTest, RowLeftReceivedByAnEndWithoutFinishStaysReceived) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> reserve_and_end;
    };
    const Case cases[] = {
        {"closed",
         [](const std::filesystem::path& f) {
             Ledger ledger(f);
             ledger.reserve(ID, "scan", TEXT);
             ledger.close();
         }},
        {"destroyed", [](const std::filesystem::path& f) { Ledger(f).reserve(ID, "scan", TEXT); }},
#ifndef _WIN32
        // On Windows a death test starts the test program afresh, with a temporary folder of its own.
        {"process killed",
         [](const std::filesystem::path& f) {
             // The child ends without closing anything, the write-ahead log left as a crash leaves it.
             EXPECT_EXIT(
                 {
                     Ledger ledger(f);
                     ledger.reserve(ID, "scan", TEXT);
                     std::_Exit(7);
                 },
                 ::testing::ExitedWithCode(7), "");
         }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path case_file = directory / (std::string(c.name) + ".sqlite");
        c.reserve_and_end(case_file);

        Ledger reopened(case_file);
        EXPECT_EQ(reopened.status(ID), "received");
        const auto reservation = reopened.reserve(ID, "scan", TEXT);
        EXPECT_EQ(reservation.status, "received");
        EXPECT_FALSE(reservation.fresh);
        EXPECT_EQ(reopened.status(ID), "received");
    }
}

TEST_F(LedgerTest, FileThatIsNotADatabaseIsLeftUntouched) {
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    ostrelle::testing::write_file(file, garbage);

    try {
        Ledger ledger(file);
        ADD_FAILURE() << "opened a file that is not a database";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_NOTADB);
        EXPECT_EQ(error.what(), "file is not a database: " + file.string());
    }
    EXPECT_EQ(ostrelle::testing::read_file(file), garbage);
}

TEST_F(LedgerTest, ConcurrentReservesGiveOneFreshPerId) {
    // Two ledgers on one file (two connections), each used by two threads.
    Ledger first(file);
    Ledger second(file);
    Ledger* ledgers[] = {&first, &first, &second, &second};
    const std::vector<std::string> shared = {ID, OTHER_ID, "5f3c1b2a-0000-4000-8000-000000000001"};
    constexpr int DISTINCT = 5;

    std::mutex results_lock;
    std::map<std::string, int> fresh_count;
    std::map<std::string, int> calls;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::string> ids = shared;
            for (int i = 0; i < DISTINCT; ++i)
                ids.push_back("00000000-0000-4000-800" + std::to_string(t) + "-00000000000" + std::to_string(i));
            for (int round = 0; round < 3; ++round) {
                for (const std::string& id : ids) {
                    const auto reservation = ledgers[t]->reserve(id, "scan", TEXT);
                    std::lock_guard held(results_lock);
                    fresh_count[id] += reservation.fresh ? 1 : 0;
                    ++calls[id];
                    EXPECT_EQ(reservation.status, "received");
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_EQ(fresh_count.size(), shared.size() + 4 * DISTINCT);
    for (const auto& [id, count] : fresh_count) {
        SCOPED_TRACE(id);
        EXPECT_EQ(count, 1);
    }
    for (const std::string& id : shared)
        EXPECT_EQ(calls[id], 12);
    EXPECT_EQ(row_count(), std::to_string(shared.size() + 4 * DISTINCT));
}

TEST_F(LedgerTest, EveryCallAfterCloseFailsWithMisuse) {
    const std::pair<const char*, std::function<void(Ledger&)>> calls[] = {
        {"reserve", [](Ledger& l) { l.reserve(OTHER_ID, "scan", TEXT); }},
        {"finish", [](Ledger& l) { l.finish(ID, "input_sent"); }},
        {"status", [](Ledger& l) { l.status(ID); }},
    };
    Ledger ledger(file);
    ledger.reserve(ID, "scan", TEXT);
    ledger.close();
    EXPECT_NO_THROW(ledger.close());
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        try {
            call(ledger);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), SQLITE_MISUSE);
            EXPECT_STREQ(error.what(), "The ledger is closed");
        }
    }
    EXPECT_EQ(stored_row(ID)->status, "received");
    EXPECT_EQ(row_count(), "1");
}

} // namespace
} // namespace ostrelle
