// What a keyboard layout types through a desktop's portal, on keymaps compiled from the system's keyboard data as the
// desktops compile theirs: the keysym sent for each character is the layout's own, and a character the portal would
// drop or turn into another one is refused.
#include "posters/wayland/layout_typing.h"
#include "posters/wayland/wayland_keymap.h"

#include "errors.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle {
namespace {

struct LayoutCase {
    const char* name;
    const char* layouts;
    PortalDesktop desktop;
    std::optional<std::uint32_t> active;
    // Each character and the keysym it must be sent as, or 0 where it must be refused.
    std::vector<std::pair<char32_t, Keysym>> characters;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
    return out << c.name;
}

constexpr Keysym REFUSED = 0;
constexpr auto GNOME = PortalDesktop::gnome;
constexpr auto KDE = PortalDesktop::kde;

const std::vector<LayoutCase> CASES = {
    {"UsTypesAsciiAndRefusesTheRest",
     "us",
     GNOME,
     std::nullopt,
     {{U'a', 0x61},
      {U'Z', 0x5a},
      {U' ', 0x20},
      {U'@', 0x40},
      {U'~', 0x7e},
      {U'é', REFUSED},
      {U'Ж', REFUSED},
      {U'扫', REFUSED},
      {U'😀', REFUSED}}},
    {"RussianTypesCyrillicAsItsLegacyKeysyms",
     "ru",
     GNOME,
     std::nullopt,
     {{U'Ж', 0x6f6}, {U'а', 0x6c1}, {U'б', 0x6c2}, {U'ё', 0x6a3}, {U'1', 0x31}, {U'a', REFUSED}}},
    {"FrenchReachesTheThirdLevelThroughAltGr",
     "fr",
     GNOME,
     std::nullopt,
     {{U'é', 0xe9}, {U'q', 0x71}, {U'@', 0x40}, {U'€', 0x20ac}, {U'Ж', REFUSED}}},
    {"GermanOnKdeWithItsFixedModifierKeys",
     "de",
     KDE,
     std::nullopt,
     {{U'ß', 0xdf}, {U'Ü', 0xdc}, {U'€', 0x20ac}, {U'@', 0x40}, {U'y', 0x79}, {U'é', REFUSED}}},
    // Shift with AltGr reaches the fourth level, which neither portal presses: the key would type its first level.
    {"NoPortalReachesTheFourthLevel", "de", KDE, std::nullopt, {{U'æ', 0xe6}, {U'Æ', REFUSED}}},
    {"NorDoesMutter", "de", GNOME, std::nullopt, {{U'æ', 0xe6}, {U'Æ', REFUSED}}},
    {"TheActiveOfTwoLayoutsOnGnome", "us,ru", GNOME, 1u, {{U'Ж', 0x6f6}, {U'a', REFUSED}, {U'1', 0x31}}},
    // KDE's portal finds keys in the first layout and the compositor reads them in the active one: "a" would become
    // "ф", and Cyrillic is found on no key.
    {"KdeLooksInTheFirstLayoutWhateverIsActive", "us,ru", KDE, 1u, {{U'a', REFUSED}, {U'Ж', REFUSED}, {U'1', 0x31}}},
    {"KdeWithTheFirstLayoutActive", "us,ru", KDE, 0u, {{U'a', 0x61}, {U'Ж', REFUSED}}},
    {"NotKnowingTheActiveLayoutKeepsWhatEveryLayoutTypes",
     "us,ru",
     GNOME,
     std::nullopt,
     {{U'1', 0x31}, {U' ', 0x20}, {U'a', REFUSED}, {U'Ж', REFUSED}}},
};

class LayoutTypingTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTypingTest, SendsTheLayoutsOwnKeysymOrRefuses) {
    const LayoutCase& c = GetParam();
    const LayoutTyping typing(keymap_text_for_layouts(c.layouts), c.desktop, c.active);
    for (const auto& [character, keysym] : c.characters) {
        const std::optional<Keysym> found = typing.keysym_for(character);
        if (keysym == REFUSED)
            EXPECT_FALSE(found) << "U+" << std::hex << static_cast<std::uint32_t>(character) << " as " << *found;
        else
            EXPECT_EQ(found, keysym) << "U+" << std::hex << static_cast<std::uint32_t>(character);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTypingTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutTyping, CountsTheLayoutsOfTheKeymap) {
    EXPECT_EQ(LayoutTyping(keymap_text_for_layouts("us"), GNOME, std::nullopt).layout_count(), 1u);
    EXPECT_EQ(LayoutTyping(keymap_text_for_layouts("us,ru,de"), GNOME, std::nullopt).layout_count(), 3u);
}

TEST(LayoutTyping, RefusesAKeymapItCannotReadAndALayoutItDoesNotHave) {
    EXPECT_THROW(LayoutTyping("xkb_keymap { nonsense", GNOME, std::nullopt), ValueError);
    EXPECT_THROW(LayoutTyping(keymap_text_for_layouts("us,ru"), GNOME, 2u), ValueError);
}

} // namespace
} // namespace ostrelle
