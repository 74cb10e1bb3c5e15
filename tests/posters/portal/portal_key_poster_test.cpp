// The portal poster against a stand-in for xdg-desktop-portal on a private session bus that the test starts: the
// conversation of requests, responses and signals, consent refused, a session the desktop closes midway, a portal
// that is missing, a character the portal refuses, and the restore token kept for the next start. The desktop's
// keymap is one compiled from the system's keyboard data; what real desktops make of the keys is proved against them.
#include "posters/portal/portal_key_poster.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "posters/own_window.h"
#include "posters/wayland/wayland_keymap.h"
#include "support/child_process.h"
#include "support/failure_of.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace ostrelle {
namespace {

using testing::ChildProcess;
using testing::TempDir;

OwnWindow own_window; // the receiver's window, as the tests make it active or not

constexpr int KEYBOARD = 1;
constexpr int PERSIST_UNTIL_REVOKED = 2;

// A private session bus with the portal double on it.
class PortalBus {
public:
    explicit PortalBus(const std::vector<std::string>& double_options = {}, bool with_portal = true) {
        if (!with_portal)
            return;
        // Debian's own Python, which has python3-dbus and python3-gi, whatever else is first on the path.
        std::vector<std::string> arguments{"/usr/bin/python3", OSTRELLE_PORTAL_DOUBLE,
                                           (directory_ / "calls.jsonl").string()};
        arguments.insert(arguments.end(), double_options.begin(), double_options.end());
        portal_ = bus_.start_double(arguments);
    }

    const std::string& address() const { return bus_.address(); }

    // Every call the double received, in order.
    std::vector<nlohmann::json> calls() const {
        std::vector<nlohmann::json> calls;
        std::istringstream lines(testing::read_file(directory_ / "calls.jsonl"));
        for (std::string line; std::getline(lines, line);)
            calls.push_back(nlohmann::json::parse(line));
        return calls;
    }

    std::vector<std::string> call_names() const {
        std::vector<std::string> names;
        for (const nlohmann::json& call : calls())
            names.push_back(call["call"]);
        return names;
    }

    // The keysyms as (keysym, state) pairs.
    std::vector<std::pair<int, int>> keys() const {
        std::vector<std::pair<int, int>> keys;
        for (const nlohmann::json& call : calls())
            if (call["call"] == "NotifyKeyboardKeysym")
                keys.emplace_back(call["keysym"], call["state"]);
        return keys;
    }

private:
    TempDir directory_;
    testing::SessionBus bus_;
    std::unique_ptr<ChildProcess> portal_;
};

// The desktop's keymap, as its compositor would give it, for the layouts named.
PortalKeyPoster::KeymapSource keymap(const std::string& layouts) {
    return [text = keymap_text_for_layouts(layouts)] { return std::optional<std::string>(text); };
}

std::vector<std::pair<int, int>> pressed_and_released(const std::vector<int>& keysyms) {
    std::vector<std::pair<int, int>> keys;
    for (const int keysym : keysyms) {
        keys.emplace_back(keysym, 1);
        keys.emplace_back(keysym, 0);
    }
    return keys;
}

class PortalKeyPosterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { load_catalogs(OSTRELLE_BUILD_DIR "/locales", "en"); }
    std::filesystem::path token_file() const { return state_ / PORTAL_TOKEN_FILE; }

    TempDir state_;
};

TEST_F(PortalKeyPosterTest, ArmsWithConsentAndTypesEveryCharacterAsTheLayoutsKeysym) {
    PortalBus bus;
    auto poster = std::make_unique<PortalKeyPoster>(state_.path(), own_window, bus.address(), keymap("fr"));
    ASSERT_TRUE(poster->trusted(true)) << poster->refusal();
    EXPECT_EQ(poster->refusal(), "");
    poster->post(U"hé @", Suffix::enter);
    poster->post(U"a", Suffix::tab);

    const std::vector<std::string> names = bus.call_names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_THAT(std::vector(names.begin(), names.begin() + 3),
                ::testing::ElementsAre("CreateSession", "SelectDevices", "Start"));
    const std::vector<nlohmann::json> calls = bus.calls();
    const nlohmann::json& selected = calls[1]["options"];
    EXPECT_EQ(selected["types"], KEYBOARD); // the keyboard only, no pointer
    EXPECT_EQ(selected["persist_mode"], PERSIST_UNTIL_REVOKED);
    EXPECT_FALSE(selected.contains("restore_token"));
    EXPECT_EQ(calls[1]["session"], calls[2]["session"]);
    EXPECT_TRUE(calls[2]["dialog"]);
    // Each character as the French layout's keysym, then Return and Tab.
    EXPECT_EQ(bus.keys(), pressed_and_released({0x68, 0xe9, 0x20, 0x40, 0xff0d, 0x61, 0xff09}));

    EXPECT_EQ(testing::read_file(token_file()), "token-1\n");
    EXPECT_THAT(bus.call_names(), ::testing::Not(::testing::Contains("Close")));
    poster.reset();
    EXPECT_EQ(bus.call_names().back(), "Close"); // the desktop learns that keyboard control has ended
    struct stat status {};
    ASSERT_EQ(::stat(token_file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(PortalKeyPosterTest, ReusesTheRestoreTokenAtTheNextStartWithoutAsking) {
    PortalBus bus;
    {
        PortalKeyPoster first(state_.path(), own_window, bus.address(), keymap("us"));
        ASSERT_TRUE(first.trusted(true)) << first.refusal();
    }
    PortalKeyPoster next(state_.path(), own_window, bus.address(), keymap("us"));
    ASSERT_TRUE(next.trusted(false)) << next.refusal();
    next.post(U"x", Suffix::none);

    std::vector<nlohmann::json> starts, selections;
    for (const nlohmann::json& call : bus.calls()) {
        if (call["call"] == "Start")
            starts.push_back(call);
        if (call["call"] == "SelectDevices")
            selections.push_back(call);
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(starts[0]["dialog"]);
    EXPECT_FALSE(starts[1]["dialog"]); // the kept token spared the user a second dialog
    EXPECT_EQ(selections[1]["options"]["restore_token"], "token-1");
    EXPECT_EQ(testing::read_file(token_file()), "token-2\n"); // each token is good once; the new one is kept
    EXPECT_EQ(bus.keys(), pressed_and_released({'x'}));
}

TEST_F(PortalKeyPosterTest, WithoutPromptAndWithoutTokenAsksNothing) {
    PortalBus bus;
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap("us"));
    EXPECT_FALSE(poster.trusted(false));
    EXPECT_TRUE(bus.calls().empty());
}

TEST_F(PortalKeyPosterTest, RefusedConsentIsAClearRefusal) {
    PortalBus bus({"--refuse"});
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap("us"));
    EXPECT_FALSE(poster.trusted(true));
    EXPECT_EQ(poster.refusal(), t(messages::PORTAL_CONSENT_REFUSED));
    EXPECT_FALSE(std::filesystem::exists(token_file()));
    EXPECT_THROW(poster.ready(), RuntimeError);
    EXPECT_THROW(poster.post(U"x", Suffix::none), RuntimeError);
    EXPECT_TRUE(bus.keys().empty());
}

TEST_F(PortalKeyPosterTest, MissingPortalIsAClearRefusal) {
    PortalBus bus({}, false);
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap("us"));
    EXPECT_FALSE(poster.trusted(true));
    EXPECT_EQ(poster.refusal(), t(messages::PORTAL_MISSING));
    EXPECT_FALSE(offers_portal_keyboard(bus.address()));
}

TEST_F(PortalKeyPosterTest, NoSessionBusAtAllIsAClearRefusal) {
    PortalKeyPoster poster(state_.path(), own_window, "unix:path=/nonexistent/bus");
    EXPECT_FALSE(poster.trusted(true));
    EXPECT_EQ(poster.refusal(), t(messages::PORTAL_MISSING));
}

TEST_F(PortalKeyPosterTest, SessionClosedMidwayFailsThePostAndLaterReadiness) {
    PortalBus bus({"--close-after", "2"});
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap("us"));
    ASSERT_TRUE(poster.trusted(true)) << poster.refusal();
    EXPECT_EQ(testing::failure_of([&] { poster.post(U"abcdef", Suffix::none); }),
              "RuntimeError: " + t(messages::PORTAL_SESSION_CLOSED));
    EXPECT_EQ(bus.keys(), pressed_and_released({'a', 'b'}));
    EXPECT_THROW(poster.ready(), RuntimeError);
    EXPECT_TRUE(poster.trusted(true)) << "arming again starts a new session";
}

TEST_F(PortalKeyPosterTest, ACharacterThePortalRefusesFailsThePostWithoutAHeldKey) {
    PortalBus bus({"--reject-keysym", "0x62"});
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap("us"));
    ASSERT_TRUE(poster.trusted(true)) << poster.refusal();
    EXPECT_EQ(testing::failure_of([&] { poster.post(U"abc", Suffix::none); }),
              "OSError: " + t(messages::PORTAL_CANNOT_TYPE_CHARACTER, {{"character", "b"}}));
    EXPECT_EQ(bus.keys(), pressed_and_released({'a'})); // nothing after the refused key, nothing left down
}

// The portals drop a keysym that is on no key of the active layout and answer success: only a check before the
// first key keeps such a scan from being reported as typed with characters missing.
TEST_F(PortalKeyPosterTest, ATextWithACharacterTheLayoutLacksIsRefusedBeforeAnyKey) {
    struct Case {
        const char* layouts;
        std::u32string text;
        const char* character;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"us", U"abc é", "é", "U+00E9"},
        {"ru", U"Жаба 扫", "扫", "U+626B"},
        {"ru", U"Жaба", "a", "U+0061"}, // a Latin "a" among Cyrillic letters
        {"us", U"a😀", "😀", "U+1F600"},
    };
    for (const Case& c : cases) {
        PortalBus bus;
        PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap(c.layouts));
        ASSERT_TRUE(poster.trusted(true)) << poster.refusal();
        EXPECT_EQ(testing::failure_of([&] { poster.post(c.text, Suffix::enter); }),
                  "OSError: " + t(messages::CHARACTER_NOT_ON_LAYOUT, {{"character", c.character}, {"code", c.code}}))
            << c.layouts << " " << c.character;
        EXPECT_TRUE(bus.keys().empty()) << c.layouts << " " << c.character;
    }
}

TEST_F(PortalKeyPosterTest, ALayoutThatCannotBeReadTypesNothing) {
    PortalBus bus;
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), [] { return std::optional<std::string>(); });
    ASSERT_TRUE(poster.trusted(true)) << poster.refusal();
    EXPECT_EQ(testing::failure_of([&] { poster.post(U"abc", Suffix::none); }),
              "OSError: " + t(messages::LAYOUT_UNKNOWN));
    EXPECT_TRUE(bus.keys().empty());
}

// KDE's portal looks up its first key in a default layout of its own: a Shift press, which types nothing, takes that.
TEST_F(PortalKeyPosterTest, OnKdeAShiftPressGoesBeforeTheFirstText) {
    const char* before = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string kept = before ? before : "";
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    PortalBus bus;
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap("fr"));
    const bool trusted = poster.trusted(true);
    before ? ::setenv("XDG_CURRENT_DESKTOP", kept.c_str(), 1) : ::unsetenv("XDG_CURRENT_DESKTOP");
    ASSERT_TRUE(trusted) << poster.refusal();
    poster.post(U"aq", Suffix::none);
    EXPECT_EQ(bus.keys(), pressed_and_released({0xffe1, 'a', 'q'}));
}

TEST_F(PortalKeyPosterTest, RefusesWhileItsOwnWindowIsActive) {
    PortalBus bus;
    PortalKeyPoster poster(state_.path(), own_window, bus.address(), keymap("us"));
    ASSERT_TRUE(poster.trusted(true)) << poster.refusal();
    own_window.set_active(true);
    EXPECT_THROW(poster.ready(), RuntimeError);
    EXPECT_THROW(poster.post(U"x", Suffix::none), RuntimeError);
    own_window.set_active(false);
    EXPECT_TRUE(bus.keys().empty());
}

} // namespace
} // namespace ostrelle
