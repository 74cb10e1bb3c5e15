#include "localization/messages.h"

#include "errors.h"
#include "localization/languages.h"
#include "localization/mo_catalog.h"
#include "support/failure_of.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace ostrelle {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

enum class Outcome { Text, KeyMissing, Malformed };

struct FormatCase {
    const char* name;
    const char* text;
    std::vector<MessageArg> args;
    Outcome outcome;
    const char* expected; // the text, or a part of the error's message
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << c.name;
}

const std::vector<FormatCase>& format_cases() {
    static const std::vector<FormatCase> cases = {
        {"NoPlaceholder", "Ready.", {}, Outcome::Text, "Ready."},
        {"OnePlaceholder", "Phone connected: {name}", {{"name", "Pixel"}}, Outcome::Text, "Phone connected: Pixel"},
        {"IntegerInDecimal", "Port {value}", {{"value", 48241}}, Outcome::Text, "Port 48241"},
        {"ErrorByItsMessage",
         "Failed: {error}",
         {{"error", std::runtime_error("timed out")}},
         Outcome::Text,
         "Failed: timed out"},
        {"SeveralInAnyOrder",
         "{kind}: {status} ({value})",
         {{"value", 3}, {"status", "input_sent"}, {"kind", "scan"}},
         Outcome::Text,
         "scan: input_sent (3)"},
        {"RepeatedPlaceholder", "{computer} and {computer}", {{"computer", "Mac"}}, Outcome::Text, "Mac and Mac"},
        {"ExtraArgumentsIgnored", "Hello {name}", {{"name", "A"}, {"other", "B"}}, Outcome::Text, "Hello A"},
        {"DoubledBraces", "{{x}} and {{{name}}}", {{"name", "n"}}, Outcome::Text, "{x} and {n}"},
        {"ValueIsNotFormattedAgain", "{name}", {{"name", "{other} }"}}, Outcome::Text, "{other} }"},
        {"IdStandsForItself", "T9999", {}, Outcome::Text, "T9999"},
        {"MissingArgument", "Phone connected: {name}", {{"device", "x"}}, Outcome::KeyMissing, "name"},
        {"MissingSecondArgument", "{kind} {status}", {{"kind", "scan"}}, Outcome::KeyMissing, "status"},
        {"LoneOpeningBrace", "a { b", {}, Outcome::Malformed, "{"},
        {"UnclosedPlaceholder", "a {name", {{"name", "x"}}, Outcome::Malformed, "{"},
        {"LoneClosingBrace", "a } b", {}, Outcome::Malformed, "}"},
        {"EmptyPlaceholder", "a {} b", {}, Outcome::Malformed, "{}"},
        {"NumericPlaceholder", "a {0} b", {{"0", "x"}}, Outcome::Malformed, "{0}"},
        {"BraceInsidePlaceholder", "a {na{me} b", {{"me", "x"}}, Outcome::Malformed, "{"},
    };
    return cases;
}

class MessageFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MessageFormat, FillsPlaceholdersOrFailsWithTheRightKind) {
    const FormatCase& c = GetParam();
    switch (c.outcome) {
    case Outcome::Text:
        EXPECT_EQ(format_message(c.text, c.args), c.expected);
        break;
    case Outcome::KeyMissing:
        EXPECT_THAT(testing::failure_of([&] { format_message(c.text, c.args); }),
                    AllOf(StartsWith("KeyError: "), HasSubstr(c.expected)));
        break;
    case Outcome::Malformed:
        EXPECT_THAT(testing::failure_of([&] { format_message(c.text, c.args); }),
                    AllOf(StartsWith("ValueError: "), HasSubstr(c.expected)));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MessageFormat, ::testing::ValuesIn(format_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageLookup, BeforeAnyLoadAnIdStandsForItself) {
    // A fresh process, so that no test before this one has loaded catalogs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool ok = t("T1049") == "T1049" && t("T{{x}}") == "T{x}";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A locales folder with catalogs compiled from small sources.
class CatalogChain : public ::testing::Test {
protected:
    void add(const std::string& code, const std::map<std::string, std::string>& texts) {
        std::string source = po_header("UTF-8");
        for (const auto& [id, text] : texts)
            source += "msgid \"" + id + "\"\nmsgstr \"" + text + "\"\n\n";
        const std::filesystem::path file = catalog_path(dir.path(), code);
        std::filesystem::create_directories(file.parent_path());
        compile_catalog(file, source);
    }
    TempDir dir;
};

TEST_F(CatalogChain, ChosenLanguageFirstThenEnglishThenTheId) {
    add("en", {{"T1", "One"}, {"T2", "Two {name}"}});
    add("de", {{"T1", "Eins"}});
    load_catalogs(dir.path(), "de");
    EXPECT_EQ(t("T1"), "Eins");
    EXPECT_EQ(t("T2", {{"name", "x"}}), "Two x");
    EXPECT_EQ(t("T3"), "T3");
}

TEST_F(CatalogChain, MissingChosenCatalogFallsBackToEnglish) {
    add("en", {{"T1", "One"}});
    load_catalogs(dir.path(), "nl");
    EXPECT_EQ(t("T1"), "One");
}

TEST_F(CatalogChain, EnglishAloneConsultsOnlyEnglish) {
    add("en", {{"T1", "One"}});
    add("ru", {{"T1", "Один"}, {"T2", "Два"}});
    load_catalogs(dir.path(), "en");
    EXPECT_EQ(t("T1"), "One");
    EXPECT_EQ(t("T2"), "T2");
}

TEST_F(CatalogChain, NoCatalogAtAllIsAnErrorNamingTheDomain) {
    add("fr", {{"T1", "Un"}});
    EXPECT_THAT(testing::failure_of([&] { load_catalogs(dir.path(), "de"); }),
                AllOf(StartsWith("OSError: "), HasSubstr("'receiver'")));
}

TEST_F(CatalogChain, BrokenCatalogIsAnError) {
    add("en", {{"T1", "One"}});
    const std::filesystem::path broken = catalog_path(dir.path(), "de");
    std::filesystem::create_directories(broken.parent_path());
    write_file(broken, std::string(40, 'x'));
    EXPECT_THROW(load_catalogs(dir.path(), "de"), ValueError);
}

TEST(CatalogPath, FollowsTheGettextLayout) {
    EXPECT_EQ(catalog_path("/x/locales", "pt-BR"), std::filesystem::path("/x/locales/pt-BR/LC_MESSAGES/receiver.mo"));
}

// Every shipped catalog: which messages it holds, and which placeholders each text uses.
const std::map<std::string, std::vector<std::string>> SHIPPED_MESSAGES = {
    {"T0002", {}},
    {"T1037", {}},
    {"T1038", {}},
    {"T1039", {}},
    {"T1040", {}},
    {"T1041", {}},
    {"T1042", {}},
    {"T1043", {}},
    {"T1044", {"name"}},
    {"T1045", {}},
    {"T1046", {"error"}},
    {"T1047", {"kind", "status", "value"}},
    {"T1048", {"error"}},
    {"T1049", {}},
    {"T1050", {}},
    {"T1051", {}},
    {"T1052", {}},
    {"T1053", {}},
    {"T1054", {"computer"}},
    {"T1055", {"computer"}},
    {"T1056", {"value"}},
    {"T1057", {}},
    {"T1058", {}},
    {"T1059", {}},
    {"T1060", {}},
    {"T1061", {}},
    {"T1062", {}},
    {"T1063", {}},
    {"T1064", {}},
    {"T1065", {}},
    {"T1066", {}},
    {"T1067", {}},
    {"T1068", {}},
    {"T1069", {}},
    {"T1070", {}},
    {"T1071", {}},
    {"T1072", {}},
    {"T1073", {}},
    {"T1074", {"error"}},
    {"T1075", {}},
    {"T1076", {"error"}},
    {"T1077", {}},
    {"T1078", {}},
    {"T1079", {}},
    {"T1080", {}},
    {"T1081", {}},
    {"T1082", {"character"}},
    {"T1083", {}},
    {"T1087", {}},
    {"T1088", {}},
    {"T1089", {}},
    {"T1090", {}},
    {"T1091", {}},
    {"T1095", {}},
    {"T1100", {"directory"}},
    {"T1101", {}},
    {"T1102", {}},
    {"T1103", {}},
    {"T1104", {}},
    {"T1105", {"name"}},
    {"T1106", {"error"}},
    {"T1107", {}},
    {"T1150", {"character", "code"}},
    {"T1151", {}},
    {"T1130", {}},
    {"T1131", {}},
    {"T1132", {}},
    {"T1133", {}},
    {"T1134", {}},
    {"T1135", {"error"}},
    {"T1136", {"error"}},
    {"T1137", {}},
    {"T1138", {"status"}},
    {"T1139", {"status", "time"}},
    {"T1140", {"name", "status", "text", "time"}},
    {"T1141", {}},
};

class ShippedCatalog : public ::testing::TestWithParam<std::string_view> {
protected:
    MoCatalog catalog =
        MoCatalog::load(catalog_path(std::filesystem::path(OSTRELLE_BUILD_DIR) / "locales", GetParam()));
};

TEST_P(ShippedCatalog, HoldsExactlyTheMessagesOfTheProgram) {
    ASSERT_EQ(SHIPPED_MESSAGES.size(), 76u);
    EXPECT_EQ(catalog.charset(), "utf-8");
    std::set<std::string> ids;
    for (const auto& [id, text] : catalog.messages()) {
        ids.insert(id);
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_FALSE(text.starts_with("T10")) << id;
    }
    std::set<std::string> expected;
    for (const auto& [id, names] : SHIPPED_MESSAGES)
        expected.insert(id);
    EXPECT_EQ(ids, expected);
}

TEST_P(ShippedCatalog, UsesExactlyTheListedPlaceholders) {
    for (const auto& [id, names] : SHIPPED_MESSAGES) {
        const std::string* text = catalog.find(id);
        ASSERT_NE(text, nullptr) << id;
        std::vector<MessageArg> args;
        for (const std::string& name : names)
            args.emplace_back(name, "<" + name + ">");
        // Every placeholder it names is listed (else a KeyError), and every listed one shows up.
        const std::string filled = format_message(*text, args);
        for (const std::string& name : names)
            EXPECT_THAT(filled, HasSubstr("<" + name + ">")) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedCatalog, ::testing::ValuesIn(SUPPORTED), [](const auto& info) {
    std::string name(info.param);
    std::erase(name, '-');
    return name;
});

} // namespace
} // namespace ostrelle
