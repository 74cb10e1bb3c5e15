#include "posters/keysyms.h"

#include "posters/keysym_cases.h"
#include "support/failure_of.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrelle {
namespace {

using testing::KeysymCase;

class KeysymForCharacter : public ::testing::TestWithParam<KeysymCase> {};

TEST_P(KeysymForCharacter, IsLatin1ItselfOrTheUnicodeKeysym) {
    EXPECT_EQ(keysym_for(GetParam().character), GetParam().keysym);
}

INSTANTIATE_TEST_SUITE_P(Edges, KeysymForCharacter, ::testing::ValuesIn(testing::KEYSYM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeysymForCharacter, RefusesEveryControlByName) {
    for (const auto& [control, name] : testing::CONTROL_CASES)
        EXPECT_EQ(testing::failure_of([&] { keysym_for(control); }),
                  std::string("ValueError: control character ") + name + " is not typed as text");
}

TEST(KeysymForSuffix, IsReturnOrTabAndNoneWithoutSuffix) {
    EXPECT_EQ(keysym_for(Suffix::enter), Keysym{0xff0d});
    EXPECT_EQ(keysym_for(Suffix::tab), Keysym{0xff09});
    EXPECT_EQ(keysym_for(Suffix::none), std::nullopt);
}

} // namespace
} // namespace ostrelle
