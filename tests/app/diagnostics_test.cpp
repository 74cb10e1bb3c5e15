// The portable part of the diagnostics report: the exact bytes written, the installed-layout rule, and the order
// of checks, toolkit and write, with a toolkit that records what happens to it.
#include "app/diagnostics.h"

#include "errors.h"
#include "localization/languages.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrelle {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

DiagnosticsReport fixed_report() {
    DiagnosticsReport report;
    report.version = "0.1.0";
    report.compiler = "GCC 12.2.0, libstdc++ 20230120";
    report.architecture = "x86_64\xff"; // not UTF-8
    report.os_description = "Système-Ünïx/6.1 \"q\" \\ \t\n\x01\x1f";
    report.openssl_version = "OpenSSL 3.0.11 19 Sep 2023";
    report.sqlite_version = "3.40.1";
    report.toolkit_version = "6.4.2";
    for (const std::string_view code : SUPPORTED)
        report.languages.emplace_back(code, 36);
    report.effective_language = "pt-BR";
    report.input_permission = true;
    report.frozen = false;
    report.system_input_performed = false;
    return report;
}

// The expected report, line by line, joined here so that both line ends share one text.
const std::vector<std::string> EXPECTED_LINES = {
    "{",
    "  \"version\": \"0.1.0\",",
    "  \"compiler\": \"GCC 12.2.0, libstdc++ 20230120\",",
    "  \"architecture\": \"x86_64\xef\xbf\xbd\",",
    "  \"os\": \"Système-Ünïx/6.1 \\\"q\\\" \\\\ \\t\\n\\u0001\\u001f\",",
    "  \"openssl\": \"OpenSSL 3.0.11 19 Sep 2023\",",
    "  \"sqlite\": \"3.40.1\",",
    "  \"tk\": \"6.4.2\",",
    "  \"languages\": {",
    "    \"en\": 36,",
    "    \"ru\": 36,",
    "    \"es\": 36,",
    "    \"fr\": 36,",
    "    \"pt-BR\": 36,",
    "    \"it\": 36,",
    "    \"tr\": 36,",
    "    \"pl\": 36,",
    "    \"de\": 36,",
    "    \"nl\": 36",
    "  },",
    "  \"effective_language\": \"pt-BR\",",
    "  \"input_permission\": true,",
    "  \"frozen\": false,",
    "  \"system_input_performed\": false",
    "}",
};

std::string joined(const std::string& line_end) {
    std::string text;
    for (const std::string& line : EXPECTED_LINES)
        text += (text.empty() ? "" : line_end) + line;
    return text;
}

TEST(DiagnosticsReportText, HasTheExactBytesWithEitherLineEnd) {
    const struct {
        const char* name;
        LineEnd line_end;
        std::string expected;
    } cases[] = {{"LF", LineEnd::lf, joined("\n")}, {"CR LF", LineEnd::crlf, joined("\r\n")}};
    for (const auto& c : cases)
        EXPECT_EQ(report_text(fixed_report(), c.line_end), c.expected) << c.name;
}

TEST(DiagnosticsFrozen, OnlyTheInstalledFolderOutsideABuildCounts) {
    TempDir root;
    const struct {
        const char* name;
        std::string folder;
        std::filesystem::path install;
        const char* cmake_cache_in; // the folder under root that holds a CMakeCache.txt, if any
        bool frozen;
    } cases[] = {
        {"installed under lib", "usr/lib/ostrelle-receiver", "lib/ostrelle-receiver", nullptr, true},
        {"installed under a multiarch folder", "usr/lib/x86_64-linux-gnu/ostrelle-receiver",
         "lib/x86_64-linux-gnu/ostrelle-receiver", nullptr, true},
        {"given with a trailing separator", "usr/lib/ostrelle-receiver/", "lib/ostrelle-receiver", nullptr, true},
        {"a build folder", "build", "lib/ostrelle-receiver", "build", false},
        {"a build folder laid out like an installation", "work/lib/ostrelle-receiver", "lib/ostrelle-receiver",
         "work/lib/ostrelle-receiver", false},
        {"another library folder", "usr/lib64/ostrelle-receiver", "lib/ostrelle-receiver", nullptr, false},
        {"a folder of the same name elsewhere", "opt/ostrelle-receiver", "lib/ostrelle-receiver", nullptr, false},
        {"an absolute installation folder", "opt/receiver", root / "opt/receiver", nullptr, true},
        {"beside an absolute installation folder", "opt/other", root / "opt/receiver", nullptr, false},
        {"an app bundle", "Applications/Ostrelle Receiver.app/Contents/MacOS", "lib/ostrelle-receiver", nullptr, true},
        {"an app bundle made by a build", "mac-build/Ostrelle Receiver.app/Contents/MacOS", "lib/ostrelle-receiver",
         "mac-build", false},
        {"a build folder inside a bundle's program folder", "x.app/Contents/MacOS/build", "lib/ostrelle-receiver",
         "x.app/Contents/MacOS/build", false},
        // Windows: the program at the top of its own folder, wherever the user installed it.
        {"at the top of an installation", "AppData/Local/Programs/Ostrelle Receiver", ".", nullptr, true},
        {"at the top of a build folder", "build-mingw", ".", "build-mingw", false},
    };
    for (const auto& c : cases) {
        const std::filesystem::path folder = root / c.folder;
        std::filesystem::create_directories(folder);
        if (c.cmake_cache_in)
            write_file(root / c.cmake_cache_in / "CMakeCache.txt", "");
        EXPECT_EQ(is_frozen(folder, c.install), c.frozen) << c.name;
    }
}

// Records the toolkit's life and whether the report already existed when it was closed.
class RecordingToolkit : public DiagnosticsToolkit {
public:
    explicit RecordingToolkit(std::filesystem::path output, bool fails = false)
        : output_(std::move(output)), fails_(fails) {}
    void open() override {
        open_ = true;
        if (fails_)
            throw RuntimeError("no toolkit here");
    }
    std::string version() override {
        version_asked_while_open = open_;
        return "9.8.7";
    }
    void close() override {
        if (open_)
            report_existed_at_close = std::filesystem::exists(output_);
        open_ = false;
    }
    bool is_open() const { return open_; }

    bool version_asked_while_open = false;
    bool report_existed_at_close = false;

private:
    std::filesystem::path output_;
    bool fails_;
    bool open_ = false;
};

TEST(Diagnostics, WritesTheReportOnlyAfterTheToolkitIsClosed) {
    TempDir temp;
    const std::filesystem::path output = temp / "report.json";
    RecordingToolkit toolkit(output);
    diagnostics(output, toolkit, OSTRELLE_BUILD_DIR);

    EXPECT_FALSE(toolkit.is_open());
    EXPECT_FALSE(toolkit.report_existed_at_close);
    EXPECT_TRUE(toolkit.version_asked_while_open);
    const auto report = nlohmann::ordered_json::parse(read_file(output));
    EXPECT_EQ(report.at("tk"), "9.8.7");
    EXPECT_EQ(report.at("frozen"), false) << "the build folder is no installation";
    EXPECT_EQ(report.at("languages").size(), SUPPORTED.size());
}

TEST(Diagnostics, AFailedCheckClosesTheToolkitAndWritesNothing) {
    TempDir temp;
    const std::filesystem::path output = temp / "report.json";
    const struct {
        const char* name;
        bool toolkit_fails;
        std::filesystem::path program_directory;
    } cases[] = {
        {"toolkit that cannot open", true, OSTRELLE_BUILD_DIR},
        {"installation without catalogs", false, temp.path()},
    };
    for (const auto& c : cases) {
        RecordingToolkit toolkit(output, c.toolkit_fails);
        EXPECT_THROW(diagnostics(output, toolkit, c.program_directory), Error) << c.name;
        EXPECT_FALSE(toolkit.is_open()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.name;
    }
}

} // namespace
} // namespace ostrelle
