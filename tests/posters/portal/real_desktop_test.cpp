// The portal poster against the real desktops, headless: GNOME (mutter and its portal) and KDE Plasma (KWin and its
// portal), each with one keyboard layout, typing into a GTK 4 text field. The desktops type only keysyms that are on
// the active layout and drop the rest while answering success, so each case checks what arrived: a text the layout
// has arrives exactly, and a text with a character it lacks is refused before any key, naming that character.
#include "posters/portal/portal_key_poster.h"

#include "errors.h"
#include "localization/messages.h"
#include "posters/own_window.h"
#include "posters/portal/desktop_session.h"
#include "support/failure_of.h"
#include "support/temp_dir.h"
#include "text/utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <grp.h>
#include <iostream>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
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

std::string name_of(const DesktopCase& setup) {
    return std::string(setup.layout.desktop == Desktop::gnome ? "Gnome" : "Kde") + "_" + setup.layout.name +
           (setup.unprivileged ? "_AsNobody" : "_AsItsUser");
}
std::string test_name(const ::testing::TestParamInfo<DesktopCase>& info) {
    return name_of(info.param);
}
// ctest names each case after this, not after the bytes of the case.
[[maybe_unused]] void PrintTo(const DesktopCase& setup, std::ostream* out) {
    *out << name_of(setup);
}

std::vector<DesktopCase> setups() {
    std::vector<DesktopCase> all;
    for (const Layout& layout : layouts())
        for (const bool unprivileged : {false, true})
            all.push_back({layout, unprivileged});
    return all;
}

// A poster in a child process of the desktop's user, as a program of that user runs (a portal serves only programs
// of its own user), that arms and posts one scan while this process watches the text field.
class PosterProcess {
public:
    // The child's outcome: "not armed: " and the refusal, or the scan's failure (failure_of), then for a refused
    // scan a line feed and the failure of posting the scan's `arrives` after it.
    PosterProcess(const DesktopSession& desktop, const std::filesystem::path& state, bool unprivileged,
                  const Scan& scan) {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("cannot fork");
        if (pid_ == 0) {
            ::close(ends[0]);
            std::string outcome;
            try { // whatever happens, the child never returns into the test
                outcome = run(desktop, state, unprivileged, scan);
            } catch (const std::exception& error) {
                outcome = std::string("exception: ") + error.what();
            }
            const bool written = ::write(ends[1], outcome.data(), outcome.size()) == ssize_t(outcome.size());
            ::_exit(written ? 0 : 1); // nothing of the parent's (its desktop above all) is torn down here
        }
        ::close(ends[1]);
        output_ = ends[0];
    }
    ~PosterProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(output_);
    }
    PosterProcess(const PosterProcess&) = delete;
    PosterProcess& operator=(const PosterProcess&) = delete;

    // Waits for the child's end and returns its outcome.
    std::string outcome() {
        std::string all;
        char buffer[4096];
        for (ssize_t got; (got = ::read(output_, buffer, sizeof buffer)) > 0;)
            all.append(buffer, std::size_t(got));
        const int status = wait();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            all += "\n(the poster's process ended with status " + std::to_string(status) + ")";
        return all;
    }

private:
    static std::string run(const DesktopSession& desktop, const std::filesystem::path& state, bool unprivileged,
                           const Scan& scan) {
        if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0 ||
                             // A process that changed its user has /proc files of root's, which the portal reads to
                             // know its caller, unless it says it may be looked at.
                             ::prctl(PR_SET_DUMPABLE, 1) != 0))
            return "cannot become nobody";
        // As a program started on that desktop: the poster learns from its environment which desktop it types on.
        for (const auto& [variable, value] : desktop.environment())
            ::setenv(variable.c_str(), value.c_str(), 1);
        PortalKeyPoster poster(state, own_window, desktop.bus_address(), desktop.display());
        if (!poster.trusted(true))
            return "not armed: " + poster.refusal();
        std::string outcome = testing::failure_of([&] { poster.post(scan.text, scan.suffix); });
        if (!scan.refused.empty())
            outcome += "\n" + testing::failure_of([&] { poster.post(decode_code_points(scan.arrives), Suffix::none); });
        return outcome;
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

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
        if (setup.unprivileged && ::chown(state_.path().c_str(), 65534, 65534) != 0)
            FAIL() << "cannot hand the state folder to nobody";
        desktop_ = std::make_unique<DesktopSession>(setup.layout.desktop, setup.layout.name, setup.unprivileged);
    }

    testing::TempDir state_; // the poster's, where it keeps the portal's restore token
    std::unique_ptr<DesktopSession> desktop_;
};

TEST_P(RealDesktop, TypesExactlyWhatTheLayoutHasAndRefusesTheRestBeforeAnyKey) {
    for (const Scan& scan : GetParam().layout.scans) {
        SCOPED_TRACE(scan.arrives + " / refused: " + scan.refused);
        desktop_->wait_until_sessions_closed();
        const std::size_t offset = desktop_->text().size();
        const auto armed = std::chrono::steady_clock::now();
        PosterProcess typist(*desktop_, state_.path(), GetParam().unprivileged, scan);
        if (scan.refused.empty()) {
            // The time from arming to the first key, the portal's dialog answered at once.
            while (desktop_->text().size() == offset &&
                   std::chrono::steady_clock::now() - armed < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto first_key =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - armed);
            std::cout << "from arming to the first key: " << first_key.count() << " ms\n";
            EXPECT_EQ(typist.outcome(), "") << desktop_->log();
        } else {
            // Refused before any key: only what is posted after the refusal arrives.
            const std::string outcome = typist.outcome();
            EXPECT_THAT(outcome, ::testing::StartsWith("OSError: ")) << desktop_->log();
            EXPECT_THAT(outcome.substr(0, outcome.find('\n')), ::testing::HasSubstr("“" + scan.refused + "”"));
            EXPECT_THAT(outcome, ::testing::EndsWith("\n")) << "the text after the refusal failed";
        }
        EXPECT_EQ(desktop_->text_after(offset, scan.arrives.size()), scan.arrives) << desktop_->log();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RealDesktop, ::testing::ValuesIn(setups()), test_name);

} // namespace
} // namespace ostrelle
