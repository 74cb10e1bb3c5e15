// The Wayland poster typing into a page of two text fields in Chromium (on its Wayland platform) and in Firefox (on
// its Wayland back end), under a headless sway with a German layout: every text and suffix must arrive exactly, and
// characters beyond U+FFFF whole. Chromium cuts the character of a key event to 16 bits, so those go through the
// compositor's input method.
#include "posters/browser_page.h"
#include "posters/typing_texts.h"
#include "posters/wayland/sway_session.h"
#include "posters/wayland/wayland_key_poster.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace ostrelle {
namespace {

using testing::Browser;
using testing::BrowserPage;
using testing::Post;
using testing::SwaySession;

constexpr auto START_TIMEOUT = std::chrono::seconds(90);
constexpr auto RECEIVE_TIMEOUT = std::chrono::seconds(60);
constexpr auto EXTRA_WAIT = std::chrono::milliseconds(300); // for reports beyond the expected ones

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class WaylandBrowserTyping : public ::testing::TestWithParam<Browser> {};

TEST_P(WaylandBrowserTyping, EveryTextArrivesExactly) {
    const Browser browser = GetParam();
    if (!SwaySession::available())
        GTEST_SKIP() << SwaySession::MISSING;
    if (const auto missing = testing::browser_missing(browser))
        GTEST_SKIP() << *missing;
    SwaySession sway(false);
    testing::TempDir profile;
    const std::string title = "typing oracle";
    BrowserPage page(browser, testing::Platform::wayland, title, profile.path(), sway.environment());
    page.wait_until_loaded(START_TIMEOUT);
    ASSERT_TRUE(wait_until([&] { return sway.focused_title().starts_with(title); }, START_TIMEOUT))
        << "the browser's window did not get the focus";
    const OwnWindow no_window;
    WaylandKeyPoster poster(no_window, sway.socket());
    // The poster's keyboard is the seat's first; the page's field takes text once it has heard of it.
    poster.post(U"w", Suffix::enter);
    ASSERT_EQ(page.reports(2, RECEIVE_TIMEOUT), "w|\n");
    for (const testing::TextCase& c : testing::text_cases()) {
        if (c.modifier != testing::UserModifier::none) // no keyboard of the user's own to hold one
            continue;
        const auto start = std::chrono::steady_clock::now();
        for (const Post& post : c.posts)
            EXPECT_NO_THROW(poster.post(decode_code_points(post.text), post.suffix)) << c.name;
        const std::string expected = testing::field_reports(c.posts);
        std::string shown = page.reports(expected.size(), RECEIVE_TIMEOUT);
        shown += page.reports(expected.size() + 1, EXTRA_WAIT);
        EXPECT_EQ(shown, expected) << c.name;
        if (::testing::Test::HasFailure())
            std::printf("focused now: \"%s\"; sway's log:\n%s\n", sway.focused_title().c_str(), sway.log().c_str());
        std::printf("%s: %.0f ms\n", c.name.c_str(),
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
}

INSTANTIATE_TEST_SUITE_P(Browsers, WaylandBrowserTyping, ::testing::Values(Browser::chromium, Browser::firefox),
                         [](const ::testing::TestParamInfo<Browser>& info) {
                             return testing::browser_name(info.param);
                         });

} // namespace
} // namespace ostrelle
