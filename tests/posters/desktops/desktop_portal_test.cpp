// The portal poster against the real desktops, headless: GNOME (mutter and its portal) and KDE Plasma (KWin and its
// portal), each with one keyboard layout, typing into a GTK 4 text field. The desktops type only keysyms that are on
// the active layout and drop the rest while answering success, so each case checks what arrived: a text the layout
// has arrives exactly, and a text with a character it lacks is refused before any key, naming that character.
#include "posters/portal/portal_key_poster.h"

#include "errors.h"
#include "localization/messages.h"
#include "posters/desktops/desktop_session.h"
#include "posters/own_window.h"
#include "support/failure_of.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace ostrelle {
namespace {

using testing::Desktop;
using testing::DesktopSession;

OwnWindow own_window; // never active: the receiver has no window here

// One scan. `refused` empty: the text and its suffix arrive as `arrives`. Otherwise the scan is refused, naming
// `refused`, and nothing arrives: `arrives` is then a text the layout types, posted next, which alone must arrive.
struct Scan {
    std::u32string text;
    Suffix suffix;
    std::string arrives;
    std::string refused;
};

struct Layout {
    Desktop desktop;
    std::string name;
    std::vector<Scan> scans;
};

// The texts each layout types or refuses. "abc é Ж 扫" arrived as "abc" and spaces when each character went as its
// Unicode keysym. On KDE the first key of a session was once looked up in a US layout ("aab" arrived as "qab" on a
// French one): every scan here starts a session of its own.
std::vector<Scan> us_scans() {
    return {{U"Hello, World! 0123456789 `~!@#$%^&*()-_=+[]{}\\|;:'\",.<>/?", Suffix::enter,
             "Hello, World! 0123456789 `~!@#$%^&*()-_=+[]{}\\|;:'\",.<>/?\n", ""},
            {U"qwerty", Suffix::tab, "qwerty\t", ""},
            {U"abc é Ж 扫", Suffix::enter, "z", "é"},
            {U"扫", Suffix::none, "z", "扫"}};
}
std::vector<Scan> russian_scans() {
    return {{U"Жаба", Suffix::enter, "Жаба\n", ""},
            {U"Съешь же ещё этих мягких французских булок, да выпей чаю.", Suffix::none,
             "Съешь же ещё этих мягких французских булок, да выпей чаю.", ""},
            {U"Жаба a", Suffix::none, "ж", "a"}, // no Latin letters on this layout
            {U"Жаба 扫", Suffix::none, "ж", "扫"}};
}
std::vector<Scan> french_scans() {
    return {{U"aab", Suffix::none, "aab", ""},
            {U"azerty qwerty é è à ç ù", Suffix::enter, "azerty qwerty é è à ç ù\n", ""},
            {U"façade ñ", Suffix::none, "z", "ñ"}};
}

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    for (const Desktop desktop : {Desktop::gnome, Desktop::kde}) {
        all.push_back({desktop, "us", us_scans()});
        all.push_back({desktop, "ru", russian_scans()});
        all.push_back({desktop, "fr", french_scans()});
    }
    return all;
}

struct DesktopCase {
    Layout layout;
    bool unprivileged;
};

std::string name_of(const ::testing::TestParamInfo<DesktopCase>& info) {
    return std::string(info.param.layout.desktop == Desktop::gnome ? "Gnome" : "Kde") + "_" + info.param.layout.name +
           (info.param.unprivileged ? "_AsNobody" : "_AsItsUser");
}

std::vector<DesktopCase> setups() {
    std::vector<DesktopCase> all;
    for (const Layout& layout : layouts())
        for (const bool unprivileged : {false, true})
            all.push_back({layout, unprivileged});
    return all;
}

class RealDesktop : public ::testing::TestWithParam<DesktopCase> {
protected:
    static void SetUpTestSuite() { load_catalogs(OSTRELLE_BUILD_DIR "/locales", "en"); }

    void SetUp() override {
        const DesktopCase& setup = GetParam();
        const std::vector<std::string> missing = DesktopSession::missing(setup.layout.desktop);
        if (!missing.empty())
            GTEST_SKIP() << "needs " << ::testing::PrintToString(missing);
        if (setup.unprivileged && ::geteuid() != 0)
            GTEST_SKIP() << "only root can start a desktop as another user";
        desktop_ = std::make_unique<DesktopSession>(setup.layout.desktop, setup.layout.name, setup.unprivileged);
    }

    std::unique_ptr<PortalKeyPoster> poster() const {
        return std::make_unique<PortalKeyPoster>(state_.path(), own_window, desktop_->bus_address());
    }

    testing::TempDir state_;
    std::unique_ptr<DesktopSession> desktop_;
};

TEST_P(RealDesktop, TypesExactlyWhatTheLayoutHasAndRefusesTheRestBeforeAnyKey) {
    for (const Scan& scan : GetParam().layout.scans) {
        SCOPED_TRACE(scan.arrives + " / refused: " + scan.refused);
        const std::size_t offset = desktop_->text().size();
        const auto armed = std::chrono::steady_clock::now();
        const std::unique_ptr<PortalKeyPoster> typist = poster();
        ASSERT_TRUE(typist->trusted(true)) << typist->refusal() << "\n" << desktop_->log();
        const std::string failure = testing::failure_of([&] { typist->post(scan.text, scan.suffix); });
        if (scan.refused.empty()) {
            EXPECT_EQ(failure, "");
            // The time from arming to the first key, the portal's dialog answered at once.
            while (desktop_->text().size() == offset &&
                   std::chrono::steady_clock::now() - armed < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto first_key =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - armed);
            std::cout << "from arming to the first key: " << first_key.count() << " ms\n";
        } else {
            EXPECT_THAT(failure, ::testing::StartsWith("OSError: "));
            EXPECT_THAT(failure, ::testing::HasSubstr(scan.refused));
            // Only what comes after the refusal arrives: the refused scan sent no key.
            typist->post(decode_code_points(scan.arrives), Suffix::none);
        }
        EXPECT_EQ(desktop_->text_after(offset, scan.arrives.size()), scan.arrives) << desktop_->log();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RealDesktop, ::testing::ValuesIn(setups()), name_of);

} // namespace
} // namespace ostrelle
