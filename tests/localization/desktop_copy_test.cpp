#include "localization/desktop_copy.h"

#include "errors.h"
#include "localization/languages.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrelle {
namespace {

class DesktopCopy : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.path() / "desktop-copy.json";
    ScopedEnvironment environment{{{"LANGUAGE", "de"}, {"LANG", std::nullopt}}};
};

const char* const COPY = R"({"en": {"help": "Help text", "access": "Allow it"}, "de": {"help": "Hilfetext"}})";

TEST_F(DesktopCopy, GivesTheTextOfTheCurrentLanguage) {
    write_file(file, COPY);
    EXPECT_EQ(desktop("help", file), "Hilfetext");
    set_environment("LANGUAGE", "en");
    EXPECT_EQ(desktop("help", file), "Help text");
}

TEST_F(DesktopCopy, HasNoFallback) {
    write_file(file, COPY);
    EXPECT_THROW(desktop("access", file), KeyError); // English has it, German not
    set_environment("LANGUAGE", "fr");
    EXPECT_THROW(desktop("help", file), KeyError);
}

TEST_F(DesktopCopy, ReadsTheFileAgainOnEveryCall) {
    write_file(file, COPY);
    EXPECT_EQ(desktop("help", file), "Hilfetext");
    write_file(file, R"({"de": {"help": "Neuer Hilfetext"}})");
    EXPECT_EQ(desktop("help", file), "Neuer Hilfetext");
}

TEST_F(DesktopCopy, MissingFileIsAnOsError) {
    EXPECT_THROW(desktop("help", file), OsError);
    EXPECT_THROW(desktop("help", dir.path()), OsError); // a folder cannot be read as the file
}

struct BadFile {
    const char* name;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const BadFile& c) {
    return out << c.name;
}

const BadFile BAD_FILES[] = {
    {"ByteOrderMark", std::string("\xEF\xBB\xBF") + R"({"de": {"help": "Hilfetext"}})"},
    {"NotUtf8", "{\"de\": {\"help\": \"Gr\xF6\xDF"
                "e\"}}"},
    {"NotJson", R"({"de": {"help": "Hilfetext"})"},
    {"Empty", ""},
    {"NotAnObject", R"(["de"])"},
    {"TextNotAString", R"({"de": {"help": 5}})"},
    {"NumberOutOfRange", R"({"de": {"help": "Hilfetext"}, "n": 1e400})"},
};

class DesktopCopyBadFile : public DesktopCopy, public ::testing::WithParamInterface<BadFile> {};

TEST_P(DesktopCopyBadFile, IsAValueError) {
    write_file(file, GetParam().bytes);
    EXPECT_THROW(desktop("help", file), ValueError);
}

INSTANTIATE_TEST_SUITE_P(Table, DesktopCopyBadFile, ::testing::ValuesIn(BAD_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShippedDesktopCopy, HasEveryTextInEveryLanguageInOrder) {
    const std::filesystem::path shipped = std::filesystem::path(OSTRELLE_BUILD_DIR) / "desktop-copy.json";
    const auto copy = nlohmann::ordered_json::parse(read_file(shipped));
    ASSERT_TRUE(copy.is_object());
    std::vector<std::string> codes;
    for (const auto& [code, texts] : copy.items())
        codes.push_back(code);
    EXPECT_EQ(codes, std::vector<std::string>(SUPPORTED.begin(), SUPPORTED.end()));

    for (const std::string_view code : SUPPORTED) {
        const ScopedEnvironment environment({{"LANGUAGE", std::string(code)}, {"LANG", std::nullopt}});
        for (const char* key : {"access", "help_label", "help", "startup_error"}) {
            EXPECT_FALSE(desktop(key, shipped).empty()) << code << " " << key;
        }
        EXPECT_EQ(copy[std::string(code)].size(), 4u) << code;
        // The help text is made of paragraphs, separated by blank lines.
        EXPECT_NE(desktop("help", shipped).find("\n\n"), std::string::npos) << code;
    }
}

} // namespace
} // namespace ostrelle
