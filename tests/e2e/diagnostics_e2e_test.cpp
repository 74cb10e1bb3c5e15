// The real program in diagnostics mode, on the build folder and on copies of the program and its data that are
// complete, installed, or broken on purpose.
#include "app/diagnostics.h"
#include "app/poster_module.h"
#include "app/window_module.h"
#include "localization/languages.h"
#include "localization/messages.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

using Environment = std::map<std::string, std::string>;

// The environment of a run that should succeed: a platform that needs no display, and English.
Environment usable(Environment extra = {}) {
    extra.insert({{"QT_QPA_PLATFORM", "offscreen"}, {"LANGUAGE", "en"}});
    return extra;
}

testing::Finished diagnose(const fs::path& binary, const std::string& output, const Environment& environment) {
    return testing::run_to_end({binary.string(), "--diagnostics", output}, environment);
}

// The modules that lie beside the program: the window's and, on Linux, the posters'.
std::vector<const char*> module_files() {
#if defined(_WIN32) || defined(__APPLE__)
    return {window_module_file()};
#else
    return {window_module_file(), poster_module_file()};
#endif
}

// A copy of the program with its data, in `folder` under a temporary root, to be broken at will.
class Installation {
public:
    explicit Installation(const fs::path& folder = ".") : directory_((root_.path() / folder).lexically_normal()) {
        fs::create_directories(directory_);
        fs::copy_file(OSTRELLE_RECEIVER_BINARY, binary());
        for (const char* module : module_files())
            fs::copy_file(fs::path(OSTRELLE_BUILD_DIR) / module, directory_ / module);
        fs::copy_file(fs::path(OSTRELLE_BUILD_DIR) / "desktop-copy.json", directory_ / "desktop-copy.json");
        fs::copy(fs::path(OSTRELLE_BUILD_DIR) / "locales", directory_ / "locales", fs::copy_options::recursive);
    }
    const fs::path& root() const { return root_.path(); }
    const fs::path& directory() const { return directory_; }
    fs::path binary() const { return directory_ / "ostrelle-receiver"; }
    fs::path catalog(std::string_view code) const { return catalog_path(directory_ / "locales", code); }

    // Compiles a catalog source in place of the shipped catalog; without --check, which would refuse some breakages.
    void replace_catalog(std::string_view code, const std::string& source) const {
        const fs::path po = root() / "replacement.po";
        write_file(po, source);
        const std::string command = std::string(MSGFMT) + " -o '" + catalog(code).string() + "' '" + po.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

private:
    TempDir root_;
    fs::path directory_;
};

std::string shipped_source(std::string_view code) {
    return read_file(fs::path(OSTRELLE_SOURCE_DIR) / "locales" / (std::string(code) + ".po"));
}

// The span of one message's "msgid" and "msgstr" lines; every text of the shipped sources is one line.
std::pair<std::size_t, std::size_t> entry_span(const std::string& source, const std::string& id) {
    const std::size_t start = source.find("msgid \"" + id + "\"\n");
    const std::size_t text = source.find("msgstr \"", start);
    const std::size_t end = source.find('\n', text) + 1;
    EXPECT_NE(start, std::string::npos) << id;
    return {start, end};
}

std::string without_message(std::string source, const std::string& id) {
    const auto [start, end] = entry_span(source, id);
    return source.erase(start, end - start);
}

std::string with_text(std::string source, const std::string& id, const std::string& text) {
    const auto [start, end] = entry_span(source, id);
    return source.replace(start, end - start, "msgid \"" + id + "\"\nmsgstr \"" + text + "\"\n");
}

std::uint32_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void put_word(std::string& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// msgfmt leaves out every empty text, so the compiled catalog is changed instead: the text of `id` becomes the
// empty string at the NUL that ended it.
void empty_text_in_catalog(const fs::path& catalog, const std::string& id) {
    std::string bytes = read_file(catalog);
    const std::uint32_t count = word_at(bytes, 8), ids = word_at(bytes, 12), texts = word_at(bytes, 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 8 * i;
        if (bytes.compare(word_at(bytes, ids + entry + 4), word_at(bytes, ids + entry), id) != 0 ||
            word_at(bytes, ids + entry) != id.size())
            continue;
        put_word(bytes, texts + entry + 4, word_at(bytes, texts + entry + 4) + word_at(bytes, texts + entry));
        put_word(bytes, texts + entry, 0);
        write_file(catalog, bytes);
        return;
    }
    FAIL() << id << " is not in " << catalog;
}

void expect_complete_report(const std::string& text, bool frozen, const std::string& name) {
    const auto report = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "compiler", "architecture", "os", "openssl", "sqlite", "tk",
                                              "languages", "effective_language", "input_permission", "frozen",
                                              "system_input_performed"}))
        << name;
    // The layout: two spaces, the languages at four, raw UTF-8, no line end after the last brace.
    EXPECT_EQ(text, report.dump(2, ' ', false)) << name;
    EXPECT_EQ(report.at("version"), "0.1.0") << name;
    EXPECT_NE(report.at("compiler"), "") << name;
    EXPECT_EQ(report.at("openssl"), OpenSSL_version(OPENSSL_VERSION)) << name;
    EXPECT_EQ(report.at("sqlite"), sqlite3_libversion()) << name;
    EXPECT_TRUE(std::regex_match(report.at("tk").get<std::string>(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << name;
    nlohmann::ordered_json languages = nlohmann::ordered_json::object();
    for (const std::string_view code : SUPPORTED)
        languages[std::string(code)] = CATALOG_MESSAGES;
    EXPECT_EQ(report.at("languages").dump(), languages.dump()) << name; // the order of SUPPORTED included
    EXPECT_EQ(report.at("effective_language"), "en") << name;
    EXPECT_TRUE(report.at("input_permission").is_boolean()) << name;
    EXPECT_EQ(report.at("frozen"), frozen) << name;
    EXPECT_EQ(report.at("system_input_performed"), false) << name;
}

TEST(Diagnostics, ReportsACompleteInstallationAndCreatesNoStateDirectory) {
    Installation without_desktop_copy;
    fs::remove(without_desktop_copy.directory() / "desktop-copy.json");
    // Installed, the program and its data sit in one folder and bin/ holds a link to the program.
    Installation installed(fs::path("prefix") / OSTRELLE_INSTALL_DIR);
    fs::create_directories(installed.root() / "prefix/bin");
    fs::create_symlink(installed.binary(), installed.root() / "prefix/bin/ostrelle-receiver");

    const struct {
        const char* name;
        fs::path binary;
        bool frozen;
    } cases[] = {
        {"the build folder", OSTRELLE_RECEIVER_BINARY, false},
        {"a copy without desktop-copy.json", without_desktop_copy.binary(), false},
        {"the installed layout, started through bin/", installed.root() / "prefix/bin/ostrelle-receiver", true},
    };
    for (const auto& c : cases) {
        TempDir home, work;
        const auto finished = diagnose(c.binary, (work / "report.json").string(),
                                       usable({{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"LOCALAPPDATA", (home / "local").string()}}));
        ASSERT_EQ(finished.status, 0) << c.name << ": " << finished.err;
        EXPECT_EQ(finished.out, "") << c.name;
        expect_complete_report(read_file(work / "report.json"), c.frozen, c.name);
        EXPECT_TRUE(fs::is_empty(home.path())) << c.name << ": the home folder was written to";
    }
}

// Qt sets the process locale from the environment when it starts. With a German LC_ALL beside an English LANG the
// report followed Qt's German while the window's catalog texts were English; all must follow the one choice.
TEST(Diagnostics, LanguageIsTheOneChosenBeforeTheToolkitSetTheLocale) {
    TempDir locales, work;
    // A German locale compiled for this test, so that the toolkit's setlocale really succeeds. localedef needs a
    // standard input of its own to unpack the character map.
    testing::ChildProcess localedef({"localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()}, {},
                                    true);
    localedef.close_stdin();
    const auto compiled = localedef.wait(60s);
    ASSERT_TRUE(fs::exists(locales / "de_DE.UTF-8" / "LC_CTYPE"))
        << "localedef ended with " << compiled.value_or(-1) << ": " << localedef.standard_error();

    const auto finished = diagnose(OSTRELLE_RECEIVER_BINARY, (work / "report.json").string(),
                                   {{"QT_QPA_PLATFORM", "offscreen"},
                                    {"LANGUAGE", ""},
                                    {"LANG", "en_US.UTF-8"},
                                    {"LC_ALL", "de_DE.UTF-8"},
                                    {"LOCPATH", locales.path().string()}});
    ASSERT_EQ(finished.status, 0) << finished.err;
    EXPECT_EQ(nlohmann::json::parse(read_file(work / "report.json")).at("effective_language"), "en");
}

TEST(Diagnostics, ABrokenInstallationEndsWithoutAReport) {
    const struct {
        const char* name;
        const char* code;
        std::function<void(const Installation&)> breakage;
    } cases[] = {
        {"a missing catalog", "nl", [](const Installation& copy) { fs::remove(copy.catalog("nl")); }},
        {"35 messages", "de",
         [](const Installation& copy) { copy.replace_catalog("de", without_message(shipped_source("de"), "T1043")); }},
        {"37 messages", "ru",
         [](const Installation& copy) {
             copy.replace_catalog("ru", shipped_source("ru") + "\nmsgid \"T1999\"\nmsgstr \"Extra\"\n");
         }},
        {"an empty text", "pt-BR",
         [](const Installation& copy) { empty_text_in_catalog(copy.catalog("pt-BR"), "T1043"); }},
        {"a text left as its ID", "it",
         [](const Installation& copy) {
             copy.replace_catalog("it", with_text(shipped_source("it"), "T1040", "T1040"));
         }},
        {"a text beginning with T10", "en",
         [](const Installation& copy) {
             copy.replace_catalog("en", with_text(shipped_source("en"), "T0002", "T10 is no text"));
         }},
        {"a catalog that is no catalog", "fr",
         [](const Installation& copy) { write_file(copy.catalog("fr"), "not a catalog"); }},
    };
    for (const auto& c : cases) {
        Installation copy;
        c.breakage(copy);
        const fs::path output = copy.root() / "report.json";
        const auto finished = diagnose(copy.binary(), output.string(), usable());
        EXPECT_NE(finished.status, 0) << c.name;
        EXPECT_FALSE(fs::exists(output)) << c.name;
        EXPECT_NE(finished.err.find("ostrelle-receiver: diagnostics: "), std::string::npos)
            << c.name << ": " << finished.err;
        EXPECT_NE(finished.err.find(std::string("\"") + c.code + "\""), std::string::npos)
            << c.name << ": the message must name the language: " << finished.err;
    }
}

TEST(Diagnostics, WithoutAUsableDisplayEndsWithoutAReport) {
    const struct {
        const char* name;
        Environment environment;
    } cases[] = {
        {"no display at all", {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
        {"an X display that does not answer", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":9999"}}},
    };
    for (const auto& c : cases) {
        TempDir work;
        const auto finished = diagnose(OSTRELLE_RECEIVER_BINARY, (work / "report.json").string(), c.environment);
        EXPECT_EQ(finished.status, 1) << c.name << ": " << finished.err;
        EXPECT_NE(finished.err.find("No display available"), std::string::npos) << c.name << ": " << finished.err;
        EXPECT_TRUE(fs::is_empty(work.path())) << c.name;
    }
}

// Runs the program in another working directory and comes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& directory) : previous_(fs::current_path()) {
        fs::current_path(directory);
    }
    ~WorkingDirectory() { fs::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

TEST(Diagnostics, TakesTheSecondArgumentAsThePathAsItStands) {
    const struct {
        const char* name;
        std::function<void(const fs::path& work)> prepare;
        std::string output; // under the working directory
        bool succeeds;
        std::function<void(const fs::path& work, const std::string& name)> check;
    } cases[] = {
        {"a folder", [](const fs::path& work) { fs::create_directory(work / "folder"); }, "folder", false,
         [](const fs::path& work, const std::string& name) { EXPECT_TRUE(fs::is_empty(work / "folder")) << name; }},
        {"a missing parent", [](const fs::path&) {}, "missing/report.json", false,
         [](const fs::path& work, const std::string& name) {
             EXPECT_FALSE(fs::exists(work / "missing")) << name << ": the parent must not be created";
         }},
        {"a longer file in the way",
         [](const fs::path& work) { write_file(work / "report.json", std::string(20000, 'x')); }, "report.json", true,
         [](const fs::path& work, const std::string& name) {
             expect_complete_report(read_file(work / "report.json"), false, name);
         }},
        {"a name like an option", [](const fs::path&) {}, "--no-ui", true,
         [](const fs::path& work, const std::string& name) {
             expect_complete_report(read_file(work / "--no-ui"), false, name);
         }},
    };
    for (const auto& c : cases) {
        TempDir work;
        c.prepare(work.path());
        testing::Finished finished{};
        {
            WorkingDirectory inside(work.path());
            finished = diagnose(OSTRELLE_RECEIVER_BINARY, c.output, usable());
        }
        EXPECT_EQ(finished.status == 0, c.succeeds) << c.name << ": " << finished.err;
        if (!c.succeeds) {
            EXPECT_NE(finished.err.find("Cannot write the report"), std::string::npos)
                << c.name << ": " << finished.err;
        }
        c.check(work.path(), c.name);
    }
}

bool default_port_is_free() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(48241);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return free;
}

TEST(Diagnostics, RunsBesideALiveReceiverOnTheDefaultPort) {
    if (!default_port_is_free())
        GTEST_SKIP() << "port 48241 is in use on this machine; the receiver beside the report needs it";
    TempDir state, work;
    testing::ChildProcess receiver(
        {OSTRELLE_RECEIVER_BINARY, "--no-ui", "--state-dir", state.path().string(), "--host", "10.0.0.7"});
    const auto uri = receiver.read_line(60s);
    ASSERT_TRUE(uri) << receiver.standard_error();
    ASSERT_NE(uri->find("&port=48241&"), std::string::npos) << *uri;

    const auto finished = diagnose(OSTRELLE_RECEIVER_BINARY, (work / "report.json").string(), usable());
    ASSERT_EQ(finished.status, 0) << finished.err;
    expect_complete_report(read_file(work / "report.json"), false, "beside a receiver");
    EXPECT_EQ(receiver.wait(0ms), std::nullopt) << "the receiver must keep running";

    receiver.send(ChildSignal::interrupt);
    EXPECT_EQ(receiver.wait(5s), 0);
}

TEST(Diagnostics, InputPermissionIsWhetherAnXDisplayWithXTestOpens) {
    testing::Xvfb server;
    const struct {
        const char* name;
        Environment environment;
        bool permission;
    } cases[] = {
        // The toolkit on the real X server too, through its own platform.
        {"an X server with XTest", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.display()}}, true},
        {"no X server", usable({{"DISPLAY", ""}}), false},
    };
    for (const auto& c : cases) {
        TempDir work;
        const auto finished = diagnose(OSTRELLE_RECEIVER_BINARY, (work / "report.json").string(), c.environment);
        ASSERT_EQ(finished.status, 0) << c.name << ": " << finished.err;
        const auto report = nlohmann::ordered_json::parse(read_file(work / "report.json"));
        EXPECT_EQ(report.at("input_permission"), c.permission) << c.name;
    }
}

} // namespace
} // namespace ostrelle
