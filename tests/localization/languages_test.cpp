#include "localization/languages.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>

namespace ostrelle {
namespace {

struct ChoiceCase {
    const char* name;
    LanguageSources sources;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) {
    return out << c.name;
}

const ChoiceCase CHOICE_CASES[] = {
    {"NothingSetIsEnglish", {"", {}, "C", ""}, "en"},
    {"LanguageFirstEntryWins", {"de:fr", {}, "", ""}, "de"},
    {"OnlyFirstEntryOfLanguageCounts", {"xx:fr", {}, "", ""}, "en"},
    {"LanguageBeatsLaterExactMatch", {"de_AT", {"fr"}, "", "it"}, "de"},
    {"SystemListInOrder", {"", {"zh-Hans-CN", "fr-CA"}, "", ""}, "fr"},
    {"SystemPortugueseIsBrazilian", {"", {"pt-PT", "en-US"}, "", ""}, "pt-BR"},
    {"PlainPortugueseIsBrazilian", {"pt", {}, "", ""}, "pt-BR"},
    {"FirstSystemEntryWinsOverExactLater", {"", {"es-MX", "pt-BR"}, "", ""}, "es"},
    {"SystemBeatsLocaleAndLang", {"", {"nl-BE"}, "ru_RU.UTF-8", "pl_PL.UTF-8"}, "nl"},
    {"CtypeLocaleUpToDot", {"", {}, "tr_TR.UTF-8", "pl_PL"}, "tr"},
    {"CLocaleGivesNothing", {"", {}, "C", "it_IT.UTF-8"}, "it"},
    {"CUtf8LocaleGivesNothing", {"", {}, "C.UTF-8", "it_IT.UTF-8"}, "it"},
    {"PosixLocaleGivesNothing", {"", {}, "POSIX", "ru_RU.UTF-8"}, "ru"},
    {"LangExactAfterConversion", {"", {}, "", "pt_BR.UTF-8"}, "pt-BR"},
    {"LangThroughBase", {"", {}, "", "de_DE@euro"}, "de"},
    {"LangModifierWithoutTerritoryGivesNothing", {"", {}, "", "de@euro"}, "en"},
    {"UpperCaseMatchesNothing", {"EN-us", {"De"}, "", ""}, "en"},
    {"UnknownEverywhereIsEnglish", {"xx", {"zh-Hans-CN"}, "ja_JP.UTF-8", "ko_KR.UTF-8"}, "en"},
    {"EmptyLanguageFallsThroughToLang", {":de", {}, "", "fr_FR"}, "fr"},
    {"DotBeforeUnderscore", {"es.UTF-8_MX", {}, "", ""}, "es"},
};

class LanguageChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(LanguageChoice, PicksTheFirstSourceThatNamesASupportedLanguage) {
    EXPECT_EQ(choose_language(GetParam().sources), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LanguageChoice, ::testing::ValuesIn(CHOICE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SupportedLanguage, EveryCodeNamesItselfAndItsTerritoryForms) {
    for (const std::string_view code : SUPPORTED) {
        EXPECT_EQ(supported_language(code), code);
        if (code != "pt-BR") {
            EXPECT_EQ(supported_language(std::string(code) + "_XX.UTF-8"), code);
        }
    }
}

// On Windows and macOS the system's own list of languages comes between the two.
#if !defined(_WIN32) && !defined(__APPLE__)
TEST(LanguageFromEnvironment, ReadsLanguageThenLang) {
    // Nothing in this process sets LC_CTYPE, so the locale source is the C locale and gives nothing.
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    {
        const ScopedEnvironment environment({{"LANGUAGE", "de:fr"}, {"LANG", "es_ES.UTF-8"}});
        EXPECT_EQ(language(), "de");
    }
    {
        const ScopedEnvironment environment({{"LANGUAGE", std::nullopt}, {"LANG", "pt_BR.UTF-8"}});
        EXPECT_EQ(language(), "pt-BR");
    }
    {
        const ScopedEnvironment environment({{"LANGUAGE", std::nullopt}, {"LANG", std::nullopt}});
        EXPECT_EQ(language(), "en");
    }
}

#endif

TEST(LanguageFromEnvironment, IsWorkedOutAfreshOnEveryCall) {
    const ScopedEnvironment environment({{"LANGUAGE", "it"}, {"LANG", std::nullopt}});
    EXPECT_EQ(language(), "it");
    set_environment("LANGUAGE", "nl");
    EXPECT_EQ(language(), "nl");
}

#if !defined(_WIN32) && !defined(__APPLE__)
TEST(SystemLanguages, AreEmptyOnLinux) {
    EXPECT_TRUE(system_languages().empty());
}
#endif

} // namespace
} // namespace ostrelle
