// The Wayland poster typing into foot, a terminal by others, under sway on its headless back end with a German
// layout: the terminal must receive exactly the text and the suffix, the first character included.
#include "posters/wayland/wayland_key_poster.h"

#include "errors.h"
#include "localization/messages.h"
#include "posters/own_window.h"
#include "posters/wayland/sway_session.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

namespace ostrelle {
namespace {

using testing::SwaySession;

OwnWindow own_window; // the receiver's window, as the tests make it active or not

class WaylandKeyPosterTest : public testing::WithSwaySession<::testing::Test> {
protected:
    // Posts and returns what the terminal received for it.
    static std::string typed(const std::string& text, Suffix suffix, std::size_t expected_size) {
        const std::size_t before = session_->received().size();
        WaylandKeyPoster poster(own_window, session_->socket());
        poster.post(decode_code_points(text), suffix);
        return session_->received_after(before, expected_size);
    }
};

std::string long_text() {
    // 2048 characters of several scripts in a shifting order.
    const char* const pieces[] = {"a", "Z", "é", "ß", "Ж", "я", "扫", "描", "😀", "✓", "0", " ", "ü", "Ω", "€", "~"};
    std::string text;
    for (int i = 0; i < 2048; ++i)
        text += pieces[(i * 7 + i / 16) % 16];
    return text;
}

struct TypingCase {
    const char* name;
    std::string text;
    Suffix suffix;
    std::string expected; // what the terminal receives: Return arrives as a line feed
};

// Names the case instead of dumping its bytes.
void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.name;
}

class TypesExactly : public WaylandKeyPosterTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypesExactly, IntoFootUnderSway) {
    const TypingCase& c = GetParam();
    EXPECT_EQ(typed(c.text, c.suffix, c.expected.size()), c.expected);
}

std::string many_distinct_characters() {
    // 600 different CJK characters: many keymaps, and the first key after each new keymap must arrive.
    std::string text;
    for (char32_t code_point = 0x4e00; code_point < 0x4e00 + 600; ++code_point) {
        text += static_cast<char>(0xe0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (code_point & 0x3f));
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(Texts, TypesExactly,
                         ::testing::Values(TypingCase{"latin", "hello World 42", Suffix::none, "hello World 42"},
                                           TypingCase{"first_key_of_keymap", "héllo Ünï ✓ 扫描 😀 Привет", Suffix::none,
                                                      "héllo Ünï ✓ 扫描 😀 Привет"},
                                           TypingCase{"cyrillic_enter", "Привет, мир", Suffix::enter, "Привет, мир\n"},
                                           TypingCase{"cjk_tab", "条形码扫描", Suffix::tab, "条形码扫描\t"},
                                           TypingCase{"emoji", "😀🎉👍", Suffix::none, "😀🎉👍"},
                                           TypingCase{"german_layout_keys", "yzYZäöüß@€", Suffix::enter,
                                                      "yzYZäöüß@€\n"},
                                           TypingCase{"repeated_letter", "aaaa", Suffix::none, "aaaa"},
                                           TypingCase{"long_text", long_text(), Suffix::enter, long_text() + "\n"},
                                           TypingCase{"many_keymaps", many_distinct_characters(), Suffix::tab,
                                                      many_distinct_characters() + "\t"}),
                         [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

TEST_F(WaylandKeyPosterTest, RefusesWhileItsOwnWindowIsActive) {
    WaylandKeyPoster poster(own_window, session_->socket());
    EXPECT_TRUE(poster.trusted(false));
    own_window.set_active(true);
    EXPECT_THROW(poster.ready(), RuntimeError);
    const std::size_t before = session_->received().size();
    EXPECT_THROW(poster.post(U"x", Suffix::none), RuntimeError);
    own_window.set_active(false);
    EXPECT_NO_THROW(poster.ready());
    poster.post(U"y", Suffix::none);
    EXPECT_EQ(session_->received_after(before, 1), "y"); // the refused "x" never arrived
}

// Characters per second that foot receives, from the start of the post until the last character has arrived; the
// first post of a poster includes its wait for the seat's new keyboard, so a warm poster is measured.
TEST_F(WaylandKeyPosterTest, DISABLED_TypingSpeed) {
    std::string ascii, distinct;
    for (int i = 0; i < 2048; ++i) {
        ascii += static_cast<char>('a' + i % 26);
        append_utf8(distinct, static_cast<char32_t>(0x4e00 + (i * 7) % 600)); // 600 characters: many keymaps
    }
    const std::pair<const char*, std::string> texts[] = {{"2048 ASCII characters", ascii},
                                                         {"2048 characters from 600 distinct CJK", distinct}};
    WaylandKeyPoster poster(own_window, session_->socket());
    poster.post(U"w", Suffix::none);
    session_->received_after(session_->received().size(), 1);
    for (const auto& [name, text] : texts) {
        const std::u32string characters = decode_code_points(text);
        const std::size_t before = session_->received().size();
        const auto start = std::chrono::steady_clock::now();
        poster.post(characters, Suffix::none);
        while (session_->received().size() < before + text.size() &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(session_->received_after(before, text.size()), text) << name;
        std::cout << name << ": foot under sway received " << static_cast<int>(2048 / seconds)
                  << " characters per second\n";
    }
}

TEST(WaylandKeyPosterWithoutCompositor, IsNotTrustedNorReady) {
    WaylandKeyPoster poster(own_window, "/nonexistent/wayland-0");
    EXPECT_FALSE(poster.trusted(true));
    EXPECT_THROW(poster.ready(), RuntimeError);
    EXPECT_THROW(poster.post(U"x", Suffix::none), RuntimeError);
    EXPECT_FALSE(offers_virtual_keyboard("/nonexistent/wayland-0"));
}

} // namespace
} // namespace ostrelle
