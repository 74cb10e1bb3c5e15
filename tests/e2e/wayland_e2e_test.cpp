// Scans sent through the TLS client reach a Wayland client: the real receiver, armed with the Wayland poster, types
// into foot under a headless sway with a German layout, and the client holds exactly each text and its suffix.
#include "posters/wayland/sway_session.h"
#include "support/child_process.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::SwaySession;

struct ScanCase {
    const char* name;
    const char* suffix; // as armed_receiver takes it
    std::vector<std::string> texts;
    std::string expected; // what foot receives: Return arrives as a line feed
};

void PrintTo(const ScanCase& c, std::ostream* out) {
    *out << c.name;
}

std::string long_text() {
    const char* const pieces[] = {"Ä", "q", "Й", "扫", "🎉", "z", "ñ", "7"};
    std::string text;
    for (int i = 0; i < 2048; ++i)
        text += pieces[(i * 5 + i / 8) % 8];
    return text;
}

class WaylandEndToEnd : public testing::WithSwaySession<::testing::TestWithParam<ScanCase>> {};

TEST_P(WaylandEndToEnd, ScansArriveExactlyInFoot) {
    const ScanCase& c = GetParam();
    testing::TempDir state;
    ChildProcess receiver(
        {OSTRELLE_ARMED_RECEIVER, state.path().string(), "wayland:" + session_->socket(), "0", c.suffix});
    ASSERT_TRUE(receiver.read_line(60s)) << receiver.standard_error();
    const auto uri = receiver.read_line(10s);
    ASSERT_TRUE(uri);
    const std::size_t before = session_->received().size();
    std::vector<std::string> command{OSTRELLE_SCAN_BINARY, "--connect", "127.0.0.1", *uri};
    command.insert(command.end(), c.texts.begin(), c.texts.end());
    const auto scan = testing::run_to_end(command, {}, 120s);
    EXPECT_EQ(scan.status, 0) << scan.out << scan.err;
    std::size_t sent = 0;
    for (std::size_t at = scan.out.find("input_sent"); at != std::string::npos;
         at = scan.out.find("input_sent", at + 1))
        ++sent;
    EXPECT_EQ(sent, c.texts.size()) << scan.out;
    EXPECT_EQ(session_->received_after(before, c.expected.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Scans, WaylandEndToEnd,
                         ::testing::Values(ScanCase{"latin_emoji_and_german_keys",
                                                    "none",
                                                    {"Scan 4006381333931", "😀👍", "äöüßÄÖÜ@€yz"},
                                                    "Scan 4006381333931😀👍äöüßÄÖÜ@€yz"},
                                           ScanCase{"cyrillic_with_enter", "enter", {"Привет", "мир"}, "Привет\nмир\n"},
                                           ScanCase{"cjk_with_tab", "tab", {"条形码", "扫描"}, "条形码\t扫描\t"},
                                           ScanCase{
                                               "text_of_2048_characters", "enter", {long_text()}, long_text() + "\n"}),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

#if defined(OSTRELLE_DIAGNOSTICS_WITH_WINDOW)
// The diagnostics report answers "input_permission" for the poster the session would use: the virtual keyboard
// where the compositor offers it, else the remote-desktop portal on the session bus.
TEST_F(WaylandEndToEnd, DiagnosticsAnswerForThePosterInUse) {
    const testing::SessionBus bus;
    const std::string& bus_address = bus.address();
    testing::TempDir work;
    const auto permission = [&](const std::string& wayland_display, const std::string& bus) {
        const auto finished =
            testing::run_to_end({OSTRELLE_RECEIVER_BINARY, "--diagnostics", (work / "report.json").string()},
                                {{"QT_QPA_PLATFORM", "offscreen"},
                                 {"LANGUAGE", "en"},
                                 {"XDG_SESSION_TYPE", "wayland"},
                                 {"WAYLAND_DISPLAY", wayland_display},
                                 {"DBUS_SESSION_BUS_ADDRESS", bus}});
        EXPECT_EQ(finished.status, 0) << finished.err;
        return testing::read_file(work / "report.json").find("\"input_permission\": true") != std::string::npos;
    };
    EXPECT_TRUE(permission(session_->socket(), bus_address)) << "sway offers the virtual keyboard";
    EXPECT_FALSE(permission("/nonexistent/wayland-0", bus_address)) << "no virtual keyboard and no portal";
    const auto portal = bus.start_double({"/usr/bin/python3", OSTRELLE_PORTAL_DOUBLE, (work / "calls.jsonl").string()});
    EXPECT_TRUE(permission("/nonexistent/wayland-0", bus_address)) << "the portal offers a keyboard";
    EXPECT_FALSE(std::filesystem::exists(work / "calls.jsonl") &&
                 testing::read_file(work / "calls.jsonl").find("CreateSession") != std::string::npos)
        << "the check asked the user something";
}
#endif

} // namespace
} // namespace ostrelle
