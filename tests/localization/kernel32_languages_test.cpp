#include "localization/kernel32_languages.h"

#include "fake_kernel32_languages.h"

#include <gtest/gtest.h>

namespace ostrelle {
namespace {

using namespace std::string_literals;

TEST(Kernel32Languages, ListsThePreferredLanguagesInOrder) {
    FakeKernel32Languages kernel32;
    kernel32.ui_languages = L"de-DE\0en-US\0\0"s;
    kernel32.locale_name = L"fr-FR";

    EXPECT_EQ(preferred_language_names(kernel32), (std::vector<std::wstring>{L"de-DE", L"en-US"}));

    // First the size with no buffer, then the list into a buffer of exactly that size; names by MUI_LANGUAGE_NAME.
    ASSERT_EQ(kernel32.ui_calls.size(), 2u);
    EXPECT_EQ(kernel32.ui_calls[0].flags, 8u);
    EXPECT_FALSE(kernel32.ui_calls[0].with_buffer);
    EXPECT_EQ(kernel32.ui_calls[0].size_given, 0u);
    EXPECT_EQ(kernel32.ui_calls[1].flags, 8u);
    EXPECT_TRUE(kernel32.ui_calls[1].with_buffer);
    EXPECT_EQ(kernel32.ui_calls[1].size_given, 13u);
    EXPECT_TRUE(kernel32.locale_calls.empty());
}

struct FallbackCase {
    const char* name;
    bool size_call_succeeds;
    bool list_call_succeeds;
    std::wstring ui_languages;
    std::wstring locale_name;
    std::vector<std::wstring> expected;
    std::size_t expected_ui_calls;
};

std::ostream& operator<<(std::ostream& out, const FallbackCase& c) {
    return out << c.name;
}

const FallbackCase FALLBACK_CASES[] = {
    {"SizeCallFails", false, true, L"de-DE\0\0"s, L"fr-FR", {L"fr-FR"}, 1},
    {"SizeIsZero", true, true, L"", L"fr-FR", {L"fr-FR"}, 1},
    {"ListCallFails", true, false, L"de-DE\0\0"s, L"fr-FR", {L"fr-FR"}, 2},
    {"BothFail", false, true, L"de-DE\0\0"s, L"", {}, 1},
};

class Kernel32Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Kernel32Fallback, FallsBackToTheDefaultLocaleNameThenToNothing) {
    const FallbackCase& c = GetParam();
    FakeKernel32Languages kernel32;
    kernel32.size_call_succeeds = c.size_call_succeeds;
    kernel32.list_call_succeeds = c.list_call_succeeds;
    kernel32.ui_languages = c.ui_languages;
    kernel32.locale_name = c.locale_name;

    EXPECT_EQ(preferred_language_names(kernel32), c.expected);
    EXPECT_EQ(kernel32.ui_calls.size(), c.expected_ui_calls);
    EXPECT_EQ(kernel32.locale_calls, std::vector<int>{85});
}

INSTANTIATE_TEST_SUITE_P(Table, Kernel32Fallback, ::testing::ValuesIn(FALLBACK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
