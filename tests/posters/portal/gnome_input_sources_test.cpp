// Which layout of mutter's keymap is active, from GNOME's input-source settings as `gsettings get` prints them.
#include "posters/portal/gnome_input_sources.h"

#include <gtest/gtest.h>

#include <optional>

namespace ostrelle {
namespace {

struct SourcesCase {
    const char* name;
    const char* sources;
    const char* mru;
    std::uint32_t layout_count; // of the keymap the compositor gives
    std::optional<std::uint32_t> active;
};

std::ostream& operator<<(std::ostream& out, const SourcesCase& c) {
    return out << c.name;
}

const SourcesCase CASES[] = {
    // Two layouts and the UI language's after them.
    {"TheFirstUsedIsActive", "[('xkb', 'us'), ('xkb', 'ru')]", "[('xkb', 'ru'), ('xkb', 'us')]", 3, 1u},
    {"NothingUsedYetMeansTheFirst", "[('xkb', 'us'), ('xkb', 'ru')]", "@a(ss) []", 3, 0u},
    {"VariantsAreLayoutsOfTheirOwn", "[('xkb', 'de'), ('xkb', 'de+neo')]", "[('xkb', 'de+neo')]", 3, 1u},
    // Three layouts to a keymap: the fifth is the second of the second keymap, which holds two and the UI one.
    {"TheSecondKeymapOfFive", "[('xkb', 'us'), ('xkb', 'ru'), ('xkb', 'de'), ('xkb', 'fr'), ('xkb', 'ua')]",
     "[('xkb', 'ua')]", 3, 1u},
    {"ALayoutListedTwiceCountsOnce", "[('xkb', 'us'), ('xkb', 'us'), ('xkb', 'ru')]", "[('xkb', 'ru')]", 3, 1u},
    {"AnInputMethodLeavesItUnknown", "[('xkb', 'us'), ('ibus', 'anthy')]", "[('xkb', 'us')]", 3, std::nullopt},
    {"AKeymapTheSettingsDoNotMakeLeavesItUnknown", "[('xkb', 'us'), ('xkb', 'ru')]", "[('xkb', 'ru')]", 2,
     std::nullopt},
    {"AUsedSourceNoLongerConfiguredLeavesItUnknown", "[('xkb', 'us'), ('xkb', 'ru')]", "[('xkb', 'fr')]", 3,
     std::nullopt},
    {"NoSourcesLeavesItUnknown", "@a(ss) []", "@a(ss) []", 2, std::nullopt},
};

class GnomeInputSources : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(GnomeInputSources, GiveTheActiveLayoutOfTheKeymap) {
    const SourcesCase& c = GetParam();
    EXPECT_EQ(gnome_active_layout(c.sources, c.mru, c.layout_count), c.active);
}

INSTANTIATE_TEST_SUITE_P(Settings, GnomeInputSources, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ostrelle
