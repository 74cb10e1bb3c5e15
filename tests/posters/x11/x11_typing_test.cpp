// GoogleTest first: Xlib defines macros (None, Bool) that clash with names inside its headers.
#include <gtest/gtest.h>

#include "posters/x11/text_clients.h"
#include "posters/x11/typing_texts.h"
#include "posters/x11/x11_desktop.h"
#include "posters/x11/x11_key_poster.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>

namespace ostrelle {
namespace {

using testing::ClientKind;
using testing::Post;
using testing::TextClient;
using testing::X11Desktop;

// Long enough for 2048 characters through a client that does not answer pings, on a loaded machine.
constexpr auto RECEIVE_TIMEOUT = std::chrono::seconds(120);
// How long to watch for bytes beyond the expected ones.
constexpr auto EXTRA_WAIT = std::chrono::milliseconds(300);

// A modifier the user holds or has locked while the scan is typed.
enum class UserModifier { none, caps_lock, shift_held };

struct TextCase {
    std::string name;
    std::vector<Post> posts;
    std::string layout; // empty: the server's US layout
    UserModifier modifier = UserModifier::none;
    bool emoji = false; // Tk 8.6 cannot hold characters beyond the Basic Multilingual Plane
};

std::vector<TextCase> text_cases() {
    using testing::long_mixed_text;
    std::vector<Post> consecutive;
    for (const std::string& scan : testing::consecutive_scans())
        consecutive.push_back(Post{scan, Suffix::enter});
    return {
        {"Latin1UpperAndLower", {{"Ünïcödé ÀÉÎÕÜ àéîõü ß ÿ Øø Ææ Ñ ñ", Suffix::enter}}, "", UserModifier::none, false},
        {"Symbols", {{"€ ✓ ₿ № ™ ° ± § ¶ ∞ ←", Suffix::enter}}, "", UserModifier::none, false},
        {"Cyrillic", {{"Привет, мир! Ёё Щщ Ъъ Жж", Suffix::enter}}, "", UserModifier::none, false},
        {"Greek", {{"Καλημέρα κόσμε ΑΒΓΔ αβγδ ς", Suffix::enter}}, "", UserModifier::none, false},
        {"Cjk", {{"漢字かなカナ한국어 中文测试", Suffix::enter}}, "", UserModifier::none, false},
        {"CombiningMarks",
         {{"e\u0301 a\u0308 n\u0303 A\u030a o\u0302\u0323", Suffix::enter}},
         "",
         UserModifier::none,
         false},
        {"MixedWithLayoutCharacters",
         {{"Order #12345: café, naïve, Straße - 10 € (OK) [x]", Suffix::enter}},
         "",
         UserModifier::none,
         false},
        {"Emoji", {{"scan 😀 ok 🎉", Suffix::enter}}, "", UserModifier::none, true},
        {"ConsecutiveScans", consecutive, "", UserModifier::none, false},
        {"NoSuffixAddsNoKey",
         {{"Ab", Suffix::none}, {"ç", Suffix::none}, {"D!", Suffix::enter}},
         "",
         UserModifier::none,
         false},
        {"TabSuffixMovesOn", {{"tab→", Suffix::tab}, {"x", Suffix::enter}}, "", UserModifier::none, false},
        {"CapsLockOn",
         {{"Caps: abc ABC äöü ÄÖÜ я Я", Suffix::none}, {".", Suffix::enter}},
         "",
         UserModifier::caps_lock,
         false},
        {"ShiftHeld",
         {{"Shift: abc ABC 123 !@# äÄ", Suffix::none}, {".", Suffix::enter}},
         "",
         UserModifier::shift_held,
         false},
        {"GermanLayout", {{"yz YZ @ äöü ÄÖÜ ß € ^`~ |<>", Suffix::enter}}, "de", UserModifier::none, false},
        {"LongMixedScripts", {{long_mixed_text(), Suffix::enter}}, "", UserModifier::none, false},
    };
}

// Holds or locks a modifier as the user would, and lets it go at the end.
class HeldModifier {
public:
    HeldModifier(const std::string& display, UserModifier modifier) : display_(display), modifier_(modifier) {
        apply(true);
    }
    ~HeldModifier() { apply(false); }
    HeldModifier(const HeldModifier&) = delete;
    HeldModifier& operator=(const HeldModifier&) = delete;

private:
    void apply(bool on) {
        Display* const x = display_.get();
        if (modifier_ == UserModifier::caps_lock)
            XkbLockModifiers(x, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
        else if (modifier_ == UserModifier::shift_held)
            XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Shift_L), on ? True : False, CurrentTime);
        display_.sync();
    }
    X11Display display_;
    UserModifier modifier_;
};

struct Setting {
    ClientKind client;
    bool window_manager;
    bool loaded;
};

class RealClientTyping : public ::testing::TestWithParam<Setting> {};

TEST_P(RealClientTyping, EveryTextArrivesExactly) {
    const Setting setting = GetParam();
    if (const auto missing = testing::client_missing(setting.client))
        GTEST_SKIP() << *missing;
    X11Desktop desktop(setting.window_manager, setting.loaded);
    X11KeyPoster poster(desktop.display());
    std::unique_ptr<TextClient> client;
    for (const TextCase& c : text_cases()) {
        if (c.emoji && setting.client == ClientKind::tk)
            continue;
        if (!c.layout.empty())
            desktop.set_layout(c.layout);
        if (!client)
            client = std::make_unique<TextClient>(setting.client, desktop);
        std::vector<Post> posts = c.posts;
        if (!TextClient::survives_enter(setting.client)) // one dialog takes every scan, the last one ends it
            for (std::size_t i = 0; i + 1 < posts.size(); ++i)
                if (posts[i].suffix == Suffix::enter)
                    posts[i].suffix = Suffix::none;
        const auto start = std::chrono::steady_clock::now();
        {
            // The last post goes after the modifier is let go: Shift+Enter is not Enter to every client.
            const HeldModifier modifier(desktop.display(), c.modifier);
            for (std::size_t i = 0; i + 1 < posts.size(); ++i)
                EXPECT_NO_THROW(poster.post(posts[i].text, posts[i].suffix)) << c.name;
        }
        EXPECT_NO_THROW(poster.post(posts.back().text, posts.back().suffix)) << c.name;
        const std::string expected = TextClient::expected(setting.client, posts);
        std::string shown = client->shown(expected.size(), RECEIVE_TIMEOUT);
        shown += client->shown(expected.size() + 1, EXTRA_WAIT);
        EXPECT_EQ(shown, expected) << c.name;
        std::printf("%s: %.0f ms\n", c.name.c_str(),
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!c.layout.empty())
            desktop.set_layout("us");
        if (!TextClient::survives_enter(setting.client))
            client.reset();
    }
}

std::string setting_name(const ::testing::TestParamInfo<Setting>& info) {
    const Setting& s = info.param;
    return testing::client_name(s.client) + (s.window_manager ? "WithOpenbox" : "WithoutWindowManager") +
           (s.loaded ? "UnderLoad" : "");
}

INSTANTIATE_TEST_SUITE_P(Clients, RealClientTyping,
                         ::testing::Values(Setting{ClientKind::tk, false, false}, Setting{ClientKind::tk, true, false},
                                           Setting{ClientKind::xterm, false, false},
                                           Setting{ClientKind::xterm, true, false},
                                           Setting{ClientKind::gtk, false, false},
                                           Setting{ClientKind::gtk, true, false}, Setting{ClientKind::qt, false, false},
                                           Setting{ClientKind::qt, true, false}),
                         setting_name);

INSTANTIATE_TEST_SUITE_P(Loaded, RealClientTyping,
                         ::testing::Values(Setting{ClientKind::tk, true, true}, Setting{ClientKind::xterm, true, true},
                                           Setting{ClientKind::gtk, true, true}, Setting{ClientKind::qt, true, true}),
                         setting_name);

} // namespace
} // namespace ostrelle
