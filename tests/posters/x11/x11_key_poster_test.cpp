// GoogleTest first: Xlib defines macros (None, Bool) that clash with names inside its headers.
#include <gtest/gtest.h>

#include "posters/x11/x11_key_poster.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "posters/keysyms.h"
#include "posters/typing_texts.h"
#include "posters/x11/request_log.h"
#include "posters/x11/x11_display.h"
#include "support/child_process.h"
#include "support/failure_of.h"
#include "support/xvfb.h"
#include "text/utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

using testing::ChildProcess;
using testing::Xvfb;

constexpr auto SINK_TIMEOUT = std::chrono::seconds(30);

// Sets DISPLAY for the life of the object, or removes it with nullopt, and puts the old value back.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("DISPLAY"))
            old_ = old;
        if (value)
            ::setenv("DISPLAY", value->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    ~DisplayVariable() {
        if (old_)
            ::setenv("DISPLAY", old_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
    std::optional<std::string> old_;
};

class X11KeyPosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<Xvfb>();
        own = std::make_unique<X11Display>(server->display());
        ASSERT_TRUE(own->is_open()) << "cannot connect to " << server->display();
    }

    Window root() const { return DefaultRootWindow(own->get()); }

    // A mapped window of this process; a top-level one carries this process's _NET_WM_PID, as toolkits set it.
    Window own_window(Window parent) {
        Display* x = own->get();
        const Window window = XCreateSimpleWindow(x, parent, 0, 0, 100, 50, 0, 0, 0);
        if (parent == root()) {
            const unsigned long pid = static_cast<unsigned long>(::getpid());
            XChangeProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        XSelectInput(x, window, KeyPressMask | StructureNotifyMask);
        XMapWindow(x, window);
        XEvent event;
        do
            XWindowEvent(x, window, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        return window;
    }

    void focus(Window window) {
        XSetInputFocus(own->get(), window, RevertToNone, CurrentTime);
        XSync(own->get(), False);
    }

    void set_active_window(Window window) {
        Display* x = own->get();
        XChangeProperty(x, root(), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&window), 1);
        XSync(x, False);
    }

    // The sink runs as a process of its own, so its window belongs to another process than the test.
    std::unique_ptr<ChildProcess> start_sink(bool pings = true, bool show_order = false) {
        std::vector<std::string> arguments{OSTRELLE_X_TEXT_SINK};
        if (!pings)
            arguments.push_back("--no-ping");
        if (show_order)
            arguments.push_back("--show-order");
        auto sink = std::make_unique<ChildProcess>(arguments,
                                                   std::map<std::string, std::string>{{"DISPLAY", server->display()}});
        const auto line = sink->read_line(SINK_TIMEOUT);
        if (line != "ready")
            throw std::runtime_error("the text sink did not start: " + sink->standard_error());
        return sink;
    }

    std::vector<KeySym> keyboard_mapping() {
        int first = 0, last = 0, width = 0;
        XDisplayKeycodes(own->get(), &first, &last);
        XMemory<KeySym> mapping(XGetKeyboardMapping(own->get(), static_cast<KeyCode>(first), last - first + 1, &width));
        return {mapping.get(), mapping.get() + static_cast<std::ptrdiff_t>(last - first + 1) * width};
    }

    void set_layout(const std::string& layout, int group) {
        if (!testing::on_path("setxkbmap"))
            throw std::runtime_error("setxkbmap is not installed (package x11-xkb-utils)");
        const auto done = testing::run_to_end({"setxkbmap", "-display", server->display(), "-layout", layout});
        if (done.status != 0)
            throw std::runtime_error("setxkbmap " + layout + " failed: " + done.err);
        XkbLockGroup(own->get(), XkbUseCoreKbd, static_cast<unsigned int>(group));
        XSync(own->get(), False);
    }

    // Gives a keysym to every key code without one except the first `left`, so that only those are spare.
    void fill_spare_keys(std::size_t left) {
        int first = 0, last = 0;
        XDisplayKeycodes(own->get(), &first, &last);
        const std::vector<KeySym> mapping = keyboard_mapping();
        const auto width = static_cast<std::ptrdiff_t>(mapping.size()) / (last - first + 1);
        for (int code = first; code <= last; ++code) {
            const auto row = mapping.begin() + (code - first) * width;
            if (!std::all_of(row, row + width, [](KeySym keysym) { return keysym == NoSymbol; }))
                continue;
            if (left > 0) {
                --left;
                continue;
            }
            KeySym filler = XK_F35;
            XChangeKeyboardMapping(own->get(), code, 1, &filler, 1);
        }
        XSync(own->get(), False);
    }

    bool mapped(KeySym keysym) {
        const std::vector<KeySym> mapping = keyboard_mapping();
        return std::find(mapping.begin(), mapping.end(), keysym) != mapping.end();
    }

    Atom borrowed_atom() { return XInternAtom(own->get(), "_OSTRELLE_BORROWED_KEYCODES", False); }

    std::vector<long> borrowed_list() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(own->get(), root(), borrowed_atom(), 0, 256, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data);
        XMemory<unsigned char> owned(data);
        const long* values = reinterpret_cast<const long*>(data);
        return data ? std::vector<long>(values, values + count) : std::vector<long>{};
    }
    bool borrowed_listed() { return !borrowed_list().empty(); }

    // Puts back the mapping and the list that a crashed receiver would have left.
    void restore_left_over() {
        int first = 0, last = 0;
        XDisplayKeycodes(own->get(), &first, &last);
        const int width = static_cast<int>(left_mapping.size()) / (last - first + 1);
        for (const long code : left_list)
            XChangeKeyboardMapping(own->get(), static_cast<int>(code), width,
                                   left_mapping.data() + static_cast<std::ptrdiff_t>(code - first) * width, 1);
        XChangeProperty(own->get(), root(), borrowed_atom(), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(left_list.data()), static_cast<int>(left_list.size()));
        XSync(own->get(), False);
    }

    std::unique_ptr<Xvfb> server;
    std::unique_ptr<X11Display> own;
    std::vector<KeySym> left_mapping;
    std::vector<long> left_list;
};

TEST_F(X11KeyPosterTest, TrustedWhenTheDisplayOffersXTest) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        bool expected;
    };
    std::string missing;
    for (int number = 4000; missing.empty(); ++number)
        if (!X11Display(":" + std::to_string(number)).is_open())
            missing = ":" + std::to_string(number);
    const Case cases[] = {
        {"running server", server->display(), true},
        {"no server on the display", missing, false},
        {"no DISPLAY", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const DisplayVariable variable(c.display);
        const auto poster = std::make_unique<X11KeyPoster>(); // reads $DISPLAY
        for (const bool prompt : {false, true})
            EXPECT_EQ(poster->trusted(prompt), c.expected) << c.name << ", prompt " << prompt;
    }
}

TEST_F(X11KeyPosterTest, RefusesWithoutAForeignFocusedWindow) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    Window top = None;
    const auto own_top = [&] {
        if (top == None)
            top = own_window(root());
        return top;
    };
    const Case cases[] = {
        {"no window has the focus", [&] { focus(None); }},
        {"focus follows the pointer, no active window", [&] { focus(PointerRoot); }},
        {"own top-level window focused", [&] { focus(own_top()); }},
        {"child of own top-level window focused", [&] { focus(own_window(own_top())); }},
        {"own window active, focus on the root",
         [&] {
             set_active_window(own_top());
             focus(root());
         }},
    };
    const auto sink = start_sink(); // a foreign window exists, but does not have the focus in any case
    X11KeyPoster poster(server->display());
    for (const Case& c : cases) {
        XDeleteProperty(own->get(), root(), XInternAtom(own->get(), "_NET_ACTIVE_WINDOW", False));
        c.arrange();
        try {
            poster.ready();
            ADD_FAILURE() << c.name << ": ready passed";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.what(), t(messages::NO_TARGET_WINDOW)) << c.name;
        }
        try {
            poster.post(U"x", Suffix::enter);
            ADD_FAILURE() << c.name << ": post passed";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(error.what(), t(messages::NO_TARGET_WINDOW)) << c.name;
        }
        XSync(own->get(), False);
        XEvent event;
        EXPECT_FALSE(XCheckMaskEvent(own->get(), KeyPressMask, &event)) << c.name << ": a key reached our window";
    }
}

struct Post {
    std::string text;
    Suffix suffix;
};

struct TypingCase {
    std::string name;
    std::string layout; // empty: the server's default (US) layout
    int group;
    bool sink_pings; // whether the receiving client answers _NET_WM_PING
    std::vector<Post> posts;
    std::string expected; // what the sink shows, up to its line end
};

void PrintTo(const TypingCase& c, std::ostream* out) {
    *out << c.name;
}

class TypingTest : public X11KeyPosterTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, SinkReceivesExactlyTheTextAndMappingIsGivenBack) {
    const TypingCase& c = GetParam();
    if (!c.layout.empty())
        set_layout(c.layout, c.group);
    const auto sink = start_sink(c.sink_pings);
    const std::vector<KeySym> before = keyboard_mapping();
    X11KeyPoster poster(server->display());
    poster.ready();
    for (const Post& post : c.posts)
        poster.post(decode_code_points(post.text), post.suffix);
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), c.expected);
    poster.give_back();
    EXPECT_EQ(keyboard_mapping(), before) << "the keyboard mapping was not given back";
}

const TypingCase TYPING_CASES[] = {
    {"MixedScriptsThenEnter", "", 0, true, {{"héllo ✓ 😀 Ünïcödé", Suffix::enter}}, "héllo ✓ 😀 Ünïcödé[Return]"},
    {"TextThenTab", "", 0, true, {{"a\u00e9", Suffix::tab}}, "aé[Tab]"},
    {"NoSuffixAddsNoKey",
     "",
     0,
     true,
     {{"Ab", Suffix::none}, {"c", Suffix::none}, {"D!", Suffix::enter}},
     "AbcD![Return]"},
    {"GermanLayout", "de", 0, true, {{"yz YZ @ äöü ß € ^`~", Suffix::enter}}, "yz YZ @ äöü ß € ^`~[Return]"},
    {"SecondGroupActive", "us,ru", 1, true, {{"Hello, мир! Ёё", Suffix::enter}}, "Hello, мир! Ёё[Return]"},
    {"ClientWithoutPing", "", 0, false, {{"Ünïcödé ✓", Suffix::enter}}, "Ünïcödé ✓[Return]"},
    {"LongTextInOrder",
     "",
     0,
     true,
     {{testing::long_mixed_text(), Suffix::enter}},
     testing::long_mixed_text() + "[Return]"},
};

INSTANTIATE_TEST_SUITE_P(Posts, TypingTest, ::testing::ValuesIn(TYPING_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(X11KeyPosterTest, FailsWhenNoKeyCodeIsFreeForAMissingCharacter) {
    fill_spare_keys(0); // a character the layout lacks has nowhere to go
    const auto sink = start_sink();
    X11KeyPoster poster(server->display());
    try {
        poster.post(U"a✓", Suffix::enter);
        ADD_FAILURE() << "post passed";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.what(), t(messages::NO_FREE_KEY_CODE));
    }
    poster.post(U"ok", Suffix::enter); // nothing of the failed post was typed
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "ok[Return]");
}

// A client that has not read its key events yet (busy, or stopped here for longer than the poster stays idle) looks
// them up with the map it learns of as it reads them: a borrowed key may go back only once the client has read them.
TEST_F(X11KeyPosterTest, BorrowedKeysStayUntilTheClientHasReadThem) {
    const auto sink = start_sink(false);
    X11KeyPoster poster(server->display());
    poster.post(U"✓€", Suffix::enter);
    ASSERT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "✓€[Return]");
    const auto pid = static_cast<pid_t>(sink->pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    poster.post(U"€✓", Suffix::enter); // the same keys: nothing to wait for
    std::this_thread::sleep_for(X11KeyPoster::IDLE_GIVE_BACK + std::chrono::seconds(3));
    ::kill(pid, SIGCONT);
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "€✓[Return]");
}

// Clients look a key code up only when they handle its event, so a borrowed key stays mapped after the post and
// goes back once the poster has been idle for a while; the list on the root window goes with it.
TEST_F(X11KeyPosterTest, BorrowedKeysStayMappedUntilIdle) {
    const auto sink = start_sink(false);
    const std::vector<KeySym> before = keyboard_mapping();
    X11KeyPoster poster(server->display());
    poster.post(U"✓€", Suffix::enter);
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "✓€[Return]");
    EXPECT_NE(keyboard_mapping(), before) << "the borrowed keys were given back at once";
    EXPECT_TRUE(borrowed_listed());
    // The keys go back first and their list after, in two requests: wait for both.
    const auto deadline = std::chrono::steady_clock::now() + X11KeyPoster::IDLE_GIVE_BACK + std::chrono::seconds(10);
    while ((keyboard_mapping() != before || borrowed_listed()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(keyboard_mapping(), before) << "the borrowed keys were not given back when idle";
    EXPECT_FALSE(borrowed_listed());
}

// A receiver killed while it held borrowed keys leaves them listed on the root window; the next one takes them back.
TEST_F(X11KeyPosterTest, TakesBackKeysLeftByACrashedReceiver) {
    const std::vector<KeySym> before = keyboard_mapping();
    {
        X11KeyPoster crashed(server->display());
        const auto sink = start_sink();
        crashed.post(U"✓", Suffix::none);
        XSync(own->get(), False);
        ASSERT_TRUE(borrowed_listed());
        // What the crash leaves behind: the mapping and the list, taken before the destructor gives them back.
        left_mapping = keyboard_mapping();
        left_list = borrowed_list();
    }
    restore_left_over();
    ASSERT_NE(keyboard_mapping(), before);
    const auto sink = start_sink();
    X11KeyPoster poster(server->display());
    poster.post(U"ok ✓ é", Suffix::enter);
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "ok ✓ é[Return]");
    poster.give_back();
    EXPECT_EQ(keyboard_mapping(), before);
    EXPECT_FALSE(borrowed_listed());
}

// Xlib drops news of a keyboard change that reaches a client while it fetches an earlier change, and Tk then types
// the keys of the later change with their old keysyms. So a change goes out only once the focused client has
// answered a ping sent after the keys it got before, even when the change is to other keys than those.
TEST_F(X11KeyPosterTest, AChangeWaitsUntilTheClientHandledTheLastOne) {
    const auto sink = start_sink(true, true);
    X11KeyPoster poster(server->display());
    poster.post(U"✓", Suffix::none);
    poster.post(U"€", Suffix::enter); // a key of its own: it changes nothing the first post typed with
    const std::string shown = sink->read_line(SINK_TIMEOUT).value_or("<nothing>");
    const auto check = shown.find("✓"), euro = shown.find("€");
    ASSERT_NE(check, std::string::npos) << shown;
    ASSERT_NE(euro, std::string::npos) << shown;
    const std::string between = shown.substr(check, euro - check);
    const auto ping = between.find("[ping]"), map = between.find("[map]");
    ASSERT_NE(map, std::string::npos) << shown;
    EXPECT_LT(ping, map) << "the change reached the client before it answered for its last keys: " << shown;
}

// The same for a change that someone else made: after the user switched layouts, no key goes out before the focused
// client has fetched the keyboard as the switch left it, or it would look the keys up with the old layout.
TEST_F(X11KeyPosterTest, NoKeyBeforeTheClientHasTakenALayoutSwitch) {
    const auto sink = start_sink();
    X11KeyPoster poster(server->display());
    poster.post(U"✓", Suffix::none); // the client now keeps a keyboard map, which the switch makes stale
    testing::RequestLog log(server->display());
    set_layout("de", 0);
    poster.post(U"€ yz", Suffix::enter); // AltGr+E on the German layout: a spare key; Y and Z swap places
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "✓€ yz[Return]");
    EXPECT_EQ(testing::keys_before_a_fetch(log.entries()), 0u);
}

// The wait holds for a text of the switched layout's own keys too, which changes no borrowed key: Y and Z swap places
// on the German layout, so a client with the old map would show "zy". The client is stopped, so it cannot fetch: the
// post fails with no key sent, and once it runs again the next post arrives as typed.
TEST_F(X11KeyPosterTest, NoKeyOfASwitchedLayoutBeforeTheClientHasFetchedIt) {
    const auto sink = start_sink();
    X11KeyPoster poster(server->display());
    poster.post(U"a", Suffix::none);
    const auto pid = static_cast<pid_t>(sink->pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    testing::RequestLog log(server->display());
    set_layout("de", 0);
    EXPECT_EQ(testing::failure_of([&] { poster.post(U"yz", Suffix::enter); }),
              testing::failure("RuntimeError", t(messages::MAPPING_NOT_TAKEN)));
    EXPECT_EQ(testing::keys_before_a_fetch(log.entries()), 0u);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    poster.post(U"yz", Suffix::enter);
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "ayz[Return]");
}

// A new character takes the borrowed level used least recently: the other may belong to keys a client has yet to look
// up, and reusing it costs another change and another wait. One spare key holds two levels: "✓€" fills both, "✓"
// uses its level again, so "→" must take the level of "€".
TEST_F(X11KeyPosterTest, ReusesTheLeastRecentlyUsedLevel) {
    fill_spare_keys(1);
    const KeySym check = keysym_for(U'✓'), euro = keysym_for(U'€'), arrow = keysym_for(U'→');
    ASSERT_FALSE(mapped(check) || mapped(euro) || mapped(arrow)) << "the layout has them already";
    const auto sink = start_sink();
    X11KeyPoster poster(server->display());
    poster.post(U"✓€", Suffix::none);
    poster.post(U"✓", Suffix::none);
    poster.post(U"→", Suffix::enter);
    // Before the idle give-back can empty the key.
    EXPECT_TRUE(mapped(check)) << "the level used last was taken";
    EXPECT_FALSE(mapped(euro));
    EXPECT_TRUE(mapped(arrow));
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "✓€✓→[Return]");
}

// An application that does not fetch a changed mapping in time would look the keys up with their old characters: the
// post fails with its own text and sends none of the keys that needed the change, and the next post types normally.
TEST_F(X11KeyPosterTest, FailsWithoutTypingWhenTheClientDoesNotTakeAChange) {
    const auto sink = start_sink();
    X11KeyPoster poster(server->display());
    poster.post(U"✓", Suffix::none); // the client now keeps a keyboard map, so the next change waits for its fetch
    XSync(own->get(), False);
    const auto pid = static_cast<pid_t>(sink->pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    try {
        poster.post(U"€ and more", Suffix::enter);
        ADD_FAILURE() << "post passed";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.what(), t(messages::MAPPING_NOT_TAKEN));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, X11KeyPoster::PROOF_TIMEOUT) << "gave up before its time";
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    poster.post(U"ok", Suffix::enter);
    EXPECT_EQ(sink->read_line(SINK_TIMEOUT).value_or("<nothing>"), "✓ok[Return]");
}

// When the focus moves to another window while a text is typed, the rest must not be typed there unseen. The focus is
// checked again right before keys go out, also after waiting (here for a stopped client) until a change is taken.
TEST_F(X11KeyPosterTest, FailsWhenTheFocusMovesWhileATextIsTyped) {
    const auto sink = start_sink();
    X11KeyPoster poster(server->display());
    poster.post(U"✓", Suffix::none); // the client now keeps a keyboard map, so the next change waits for its fetch
    const auto pid = static_cast<pid_t>(sink->pid());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::thread mover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        X11Display display(server->display());
        XSetInputFocus(display.get(), PointerRoot, RevertToNone, CurrentTime);
        XSync(display.get(), False);
        ::kill(pid, SIGCONT);
    });
    try {
        poster.post(U"€ and more", Suffix::enter);
        ADD_FAILURE() << "post passed";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.what(), t(messages::FOCUS_MOVED_WHILE_TYPING));
    }
    mover.join();
}

} // namespace
} // namespace ostrelle
