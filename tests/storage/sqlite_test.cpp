#include "storage/sqlite.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ostrelle {
namespace {

class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        Database setup(file);
        setup.exec("CREATE TABLE item(name TEXT PRIMARY KEY, note TEXT)");
    }

    // Read through a separate connection, so only committed data is seen.
    std::optional<std::string> committed_note(const std::string& name) {
        Database reader(file);
        Statement row = reader.prepare("SELECT coalesce(note,'<null>') FROM item WHERE name=?", {name});
        return row.step() ? row.column_text(0) : std::nullopt;
    }

    ostrelle::testing::TempDir directory;
    std::filesystem::path file = directory / "test.sqlite";
};

TEST_F(SqliteTest, BoundTextComesBackByteForByte) {
    Database database(file);
    using namespace std::string_literals;
    const std::string tricky = "it's; DROP TABLE item; --\0tail \xC3\xA9\xF0\x9F\x98\x80"s;
    database.exec("INSERT INTO item VALUES(?,?)", {"key", tricky});
    database.exec("INSERT INTO item(name) VALUES(?)", {"empty"});
    Statement row = database.prepare("SELECT note FROM item WHERE name=?", {"key"});
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), tricky);
    EXPECT_FALSE(row.step());
    Statement null_row = database.prepare("SELECT note FROM item WHERE name=?", {"empty"});
    ASSERT_TRUE(null_row.step());
    EXPECT_EQ(null_row.column_text(0), std::nullopt);
}

TEST_F(SqliteTest, TransactionCommitsOrRollsBackEverything) {
    struct Case {
        const char* name;
        bool throw_before_commit;
        std::optional<std::string> expected;
    };
    const Case cases[] = {{"committed", false, "written"}, {"exception before commit", true, std::nullopt}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "row" + std::to_string(round++);
        Database database(file);
        try {
            Transaction transaction(database);
            database.exec("INSERT INTO item VALUES(?,?)", {name, "written"});
            if (c.throw_before_commit)
                throw std::runtime_error("interrupted");
            transaction.commit();
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(committed_note(name), c.expected);
        // The connection is usable again: no transaction was left open.
        Transaction next(database);
        next.commit();
    }
}

TEST_F(SqliteTest, EngineFailuresCarryMessageAndPrimaryCode) {
    struct Case {
        const char* name;
        std::function<void(Database&)> action;
        int code;
        const char* message_part;
    };
    const Case cases[] = {
        {"syntax", [](Database& d) { d.exec("SELEKT 1"); }, SQLITE_ERROR, "syntax error"},
        {"unique constraint", [](Database& d) { d.exec("INSERT INTO item VALUES('a','1'),('a','2')"); },
         SQLITE_CONSTRAINT, "UNIQUE constraint failed"},
        {"missing parameter", [](Database& d) { d.exec("SELECT ?, ?", {"only one"}); }, SQLITE_RANGE, "parameter"},
        {"two statements", [](Database& d) { d.exec("SELECT 1; SELECT 2"); }, SQLITE_MISUSE, "one SQL statement"},
        {"used after close",
         [](Database& d) {
             d.close();
             d.close();
             d.exec("SELECT 1");
         },
         SQLITE_MISUSE, "closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database database(file);
        try {
            c.action(database);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
            EXPECT_STREQ(error.kind(), "DatabaseError");
        }
    }
    EXPECT_EQ(committed_note("a"), std::nullopt);
}

TEST_F(SqliteTest, OpeningAnUnreachableFileFails) {
    try {
        Database database(directory.path() / "missing" / "test.sqlite");
        FAIL() << "opened";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
    }
}

} // namespace
} // namespace ostrelle
