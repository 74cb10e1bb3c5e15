// GoogleTest first: Xlib defines macros (None, Bool) that clash with names inside its headers.
#include <gtest/gtest.h>

#include "posters/typing_texts.h"
#include "posters/x11/request_log.h"
#include "posters/x11/text_clients.h"
#include "posters/x11/x11_desktop.h"
#include "posters/x11/x11_key_poster.h"
#include "text/utf8.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

namespace ostrelle {
namespace {

using testing::ClientKind;
using testing::Post;
using testing::TextCase;
using testing::TextClient;
using testing::UserModifier;
using testing::X11Desktop;

// Long enough for 2048 characters through a client that does not answer pings, on a loaded machine.
constexpr auto RECEIVE_TIMEOUT = std::chrono::seconds(120);
// How long to watch for bytes beyond the expected ones.
constexpr auto EXTRA_WAIT = std::chrono::milliseconds(300);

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

void PrintTo(const Setting& setting, std::ostream* out) {
    *out << testing::client_name(setting.client) << (setting.window_manager ? " with openbox" : "")
         << (setting.loaded ? " under load" : "");
}

class RealClientTyping : public ::testing::TestWithParam<Setting> {};

TEST_P(RealClientTyping, EveryTextArrivesExactly) {
    const Setting setting = GetParam();
    if (const auto missing = testing::client_missing(setting.client))
        GTEST_SKIP() << *missing;
    X11Desktop desktop(setting.window_manager, setting.loaded);
    X11KeyPoster poster(desktop.display());
    std::unique_ptr<TextClient> client;
    for (const TextCase& c : testing::text_cases()) {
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
                EXPECT_NO_THROW(poster.post(decode_code_points(posts[i].text), posts[i].suffix)) << c.name;
        }
        EXPECT_NO_THROW(poster.post(decode_code_points(posts.back().text), posts.back().suffix)) << c.name;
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

constexpr ClientKind CLIENTS[] = {ClientKind::tk, ClientKind::xterm,    ClientKind::gtk,
                                  ClientKind::qt, ClientKind::chromium, ClientKind::firefox};

std::vector<Setting> settings(bool loaded) {
    std::vector<Setting> all;
    for (const ClientKind client : CLIENTS)
        for (const bool window_manager : {false, true})
            if (!loaded || window_manager)
                all.push_back(Setting{client, window_manager, loaded});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Clients, RealClientTyping, ::testing::ValuesIn(settings(false)), setting_name);
INSTANTIATE_TEST_SUITE_P(Loaded, RealClientTyping, ::testing::ValuesIn(settings(true)), setting_name);

// The keys typed with a changed mapping go out only once the client has fetched it. Chromium reads its keyboard on
// a connection of its own, so it may handle a key before it has taken the mapping the key was typed with, and then
// types the character the key had before. Stopped while the post changes keys, it cannot fetch the mapping for a
// while: keys sent in that time come before any fetch, which the server's own order of requests shows.
TEST(MappingProof, KeysWaitUntilTheBrowserHasTakenTheChangedMapping) {
    if (const auto missing = testing::client_missing(ClientKind::chromium))
        GTEST_SKIP() << *missing;
    X11Desktop desktop(false, false);
    TextClient client(ClientKind::chromium, desktop);
    X11KeyPoster poster(desktop.display());
    const std::vector<Post> posts{{"héllo Ünïcödé ✓ € ß", Suffix::enter},
                                  {"ĀāĂăĄą ŒœŠšŽž ₿ №", Suffix::enter}};
    testing::RequestLog log(desktop.display());
    for (const Post& post : posts) {
        ASSERT_EQ(::kill(static_cast<pid_t>(client.pid()), SIGSTOP), 0);
        std::thread resume([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ::kill(static_cast<pid_t>(client.pid()), SIGCONT);
        });
        EXPECT_NO_THROW(poster.post(decode_code_points(post.text), post.suffix));
        resume.join();
    }
    const std::string expected = TextClient::expected(ClientKind::chromium, posts);
    EXPECT_EQ(client.shown(expected.size(), RECEIVE_TIMEOUT), expected);
    const auto entries = log.entries();
    const auto changes = std::count_if(entries.begin(), entries.end(), [](const testing::RequestLog::Entry& entry) {
        return entry.kind == testing::RequestLog::Kind::change;
    });
    EXPECT_GE(changes, 2) << "the posts changed no key";
    EXPECT_EQ(testing::keys_before_a_fetch(entries), 0u) << "keys went out before Chromium had the changed mapping";
}

// A client looks a key up with the keyboard map it knows of once it has read the key's event, and xterm answers no
// ping: only its process, asleep after reading, proves that it has. Until then a borrowed key keeps its character,
// however long the client takes (stopped here for longer than the poster stays idle before it gives keys back).
TEST(LookUpProof, BorrowedKeysStayUntilAClientThatAnswersNoPingHasReadThem) {
    if (const auto missing = testing::client_missing(ClientKind::xterm))
        GTEST_SKIP() << *missing;
    X11Desktop desktop(false, false);
    TextClient client(ClientKind::xterm, desktop);
    X11KeyPoster poster(desktop.display());
    const Post borrowed{"ÄËÒ ÙàçŁ", Suffix::enter}; // none of them on the US layout
    EXPECT_NO_THROW(poster.post(decode_code_points(borrowed.text), borrowed.suffix));
    const std::string first = TextClient::expected(ClientKind::xterm, {borrowed});
    ASSERT_EQ(client.shown(first.size(), RECEIVE_TIMEOUT), first);

    const auto pid = static_cast<pid_t>(client.pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // The same keys: nothing to wait for.
    EXPECT_NO_THROW(poster.post(decode_code_points(borrowed.text), borrowed.suffix));
    std::this_thread::sleep_for(X11KeyPoster::IDLE_GIVE_BACK + std::chrono::seconds(3));
    ::kill(pid, SIGCONT);
    EXPECT_EQ(client.shown(first.size(), RECEIVE_TIMEOUT), first);
}

} // namespace
} // namespace ostrelle
