// The real program on its own Xvfb with the openbox window manager: a later start brings the running window to the
// front (seen with xdotool); its icon sits in a real system tray (trayer), its menu arms and disarms (a scan is then
// typed into xterm) and chooses the start at login, whose command starts the window minimised; a scan that finds
// input off is told on a private notification service.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with names inside its headers.
#include <gtest/gtest.h>

#include "platform/socket.h"
#include "posters/x11/text_clients.h"
#include "posters/x11/x11_desktop.h"
#include "support/identity_fixture.h"
#include "support/scanner_peer.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ChildProcess;
using testing::X11Desktop;
namespace fs = std::filesystem;

const std::string TITLE = "Ostrelle Receiver \u00B7 0.1.0";
const std::string ID_A = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
const std::string ID_B = "00000000-0000-0000-0000-000000000000";

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

int free_port() {
    const Socket probe = listen_tcp(0, 1);
    return bound_port(probe);
}

void skip_without(const std::vector<std::string>& programs) {
    for (const std::string& program : programs)
        if (!testing::on_path(program))
            GTEST_SKIP() << program << " is not installed (scripts/install-deps --tests)";
}

// One property of a window as 32-bit values; empty when it has none.
std::vector<long> property(Display* x, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 64, False, type, &actual, &format, &count, &remaining,
                       &data);
    XMemory<unsigned char> owned(data);
    if (!data || format != 32)
        return {};
    const long* values = reinterpret_cast<const long*>(data);
    return std::vector<long>(values, values + count);
}

std::string class_of(Display* x, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(x, window, &hint))
        return "";
    const std::string name = hint.res_name ? hint.res_name : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

std::string name_of(Display* x, Window window) {
    char* name = nullptr;
    if (!XFetchName(x, window, &name) || !name)
        return "";
    XMemory<char> owned(name);
    return name;
}

// Every window under `under`, mapped or not, depth first.
void all_windows(Display* x, Window under, std::vector<Window>& found) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, under, &root, &parent, &children, &count))
        return;
    XMemory<Window> owned(children);
    for (unsigned int i = 0; i < count; ++i) {
        found.push_back(children[i]);
        all_windows(x, children[i], found);
    }
}

// The program's window with that title, mapped or not (a minimised one is unmapped).
Window client_titled(X11Display& display, const std::string& title) {
    std::vector<Window> windows;
    all_windows(display.get(), DefaultRootWindow(display.get()), windows);
    for (const Window window : windows)
        if (name_of(display.get(), window) == title)
            return window;
    display.take_error();
    return None;
}

bool iconic(X11Display& display, Window window) {
    const std::vector<long> state = property(display.get(), window, "WM_STATE", AnyPropertyType);
    return !state.empty() && state[0] == IconicState;
}

// What xdotool says the window manager has made the active window.
std::string active_window_name(const X11Desktop& desktop) {
    const auto done = testing::run_to_end({"xdotool", "getactivewindow", "getwindowname"}, desktop.environment());
    std::string name = done.out;
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// The environment of the receiver on the desktop: English texts, no session bus of the machine it runs on.
std::map<std::string, std::string> receiver_environment(const X11Desktop& desktop,
                                                        const std::string& bus = "unix:path=/nonexistent") {
    auto environment = desktop.environment();
    environment["LANGUAGE"] = "en";
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
    return environment;
}

std::vector<std::string> receiver_command(const fs::path& state, int port, std::vector<std::string> more = {}) {
    std::vector<std::string> command{OSTRELLE_RECEIVER_BINARY, "--state-dir", state.string(), "--port",
                                     std::to_string(port),     "--host",      "10.0.0.7"};
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

TEST(Desk, ASecondStartBringsTheRunningWindowToTheFront) {
    skip_without({"openbox", "xdotool", "xterm"});
    for (const bool minimized : {false, true}) {
        SCOPED_TRACE(minimized ? "started minimised" : "behind another window");
        X11Desktop desktop(true, false);
        X11Display display(desktop.display());
        testing::TempDir state;
        testing::copy_prepared_identity(state.path());
        const int port = free_port();
        ChildProcess first(
            receiver_command(state.path(), port,
                             minimized ? std::vector<std::string>{"--minimized"} : std::vector<std::string>{}),
            receiver_environment(desktop));
        Window window = None;
        ASSERT_TRUE(wait_until([&] { return (window = client_titled(display, TITLE)) != None; }, 60s))
            << first.standard_error();
        std::unique_ptr<testing::TextClient> other; // in front, with the focus, until the end
        if (minimized) {
            EXPECT_TRUE(wait_until([&] { return iconic(display, window); }, 10s)) << "not started minimised";
        } else {
            desktop.wait_for_window(TITLE, 30s);
            other = std::make_unique<testing::TextClient>(testing::ClientKind::xterm, desktop);
            ASSERT_NE(active_window_name(desktop), TITLE);
        }

        const testing::Finished second =
            testing::run_to_end(receiver_command(state.path(), port), receiver_environment(desktop), 30s);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_TRUE(wait_until([&] { return active_window_name(desktop) == TITLE; }, 10s))
            << "active: " << active_window_name(desktop);
        EXPECT_FALSE(iconic(display, window));
        first.send(ChildSignal::terminate);
        EXPECT_EQ(first.wait(20s), 0) << first.standard_error();
    }
}

// The tray of the desktop: trayer, which embeds icons the X11 way (XEmbed).
class Tray {
public:
    explicit Tray(X11Desktop& desktop)
        : process_({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                    "--SetDockType", "true", "--transparent", "false", "--tint", "0xffffff"},
                   desktop.environment()),
          display_(desktop.display()) {
        Display* x = display_.get();
        const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
        if (!wait_until([&] { return XGetSelectionOwner(x, selection) != None; }, 30s))
            throw std::runtime_error("trayer did not start: " + process_.standard_error());
    }

    // The receiver's icon once the tray has embedded it: a small window of the program's class inside the tray.
    Window icon(std::chrono::milliseconds timeout) {
        Window found = None;
        wait_until(
            [&] {
                std::vector<Window> windows;
                all_windows(display_.get(), DefaultRootWindow(display_.get()), windows);
                for (const Window window : windows) {
                    XWindowAttributes attributes{};
                    if (class_of(display_.get(), window) == "ostrelle-receiver" &&
                        XGetWindowAttributes(display_.get(), window, &attributes) &&
                        attributes.map_state == IsViewable && attributes.width <= 64 && attributes.height <= 64) {
                        found = window;
                        return true;
                    }
                }
                display_.take_error();
                return false;
            },
            timeout);
        return found;
    }

    // How many of the icon's pixels are of each colour: the button's blue and red.
    std::pair<int, int> blue_and_red(Window icon) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_.get(), icon, &attributes);
        XImage* image = XGetImage(display_.get(), icon, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image)
            return {0, 0};
        int blue = 0, red = 0;
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                blue += pixel == 0x1758C8;
                red += pixel == 0xB42318;
            }
        XDestroyImage(image);
        return {blue, red};
    }

    bool shows(Window icon, bool armed) {
        return wait_until(
            [&] {
                const auto [blue, red] = blue_and_red(icon);
                return armed ? red > 20 && blue == 0 : blue > 20 && red == 0;
            },
            10s);
    }

private:
    ChildProcess process_;
    X11Display display_;
};

// Opens the icon's menu with a right click and picks the entry at `position` (1 for the first) with the keyboard.
void pick_from_menu(const X11Desktop& desktop, Window icon, int position) {
    const auto environment = desktop.environment();
    const auto click = testing::run_to_end(
        {"xdotool", "mousemove", "--window", std::to_string(icon), "4", "4", "click", "3"}, environment);
    ASSERT_EQ(click.status, 0) << click.err;
    std::this_thread::sleep_for(500ms); // the menu opens and takes the keyboard
    for (int i = 0; i < position; ++i)
        testing::run_to_end({"xdotool", "key", "Down"}, environment);
    testing::run_to_end({"xdotool", "key", "Return"}, environment);
}

// The tray menu's entries, in order (separators are skipped by the keyboard).
constexpr int RECEIVE = 1;
constexpr int START_AT_LOGIN = 3;
constexpr int QUIT = 4;

TEST(Desk, TheTrayIconArmsAndDisarmsAndItsPictureFollows) {
    skip_without({"openbox", "xdotool", "xterm", "trayer"});
    X11Desktop desktop(true, false);
    Tray tray(desktop);
    testing::TempDir state;
    testing::copy_prepared_identity(state.path());
    const int port = free_port();
    ChildProcess receiver(receiver_command(state.path(), port), receiver_environment(desktop));
    const Window icon = tray.icon(60s);
    ASSERT_NE(icon, None) << "no icon in the tray: " << receiver.standard_error();
    EXPECT_TRUE(tray.shows(icon, false)) << "not the blue of input off";

    testing::TextClient xterm(testing::ClientKind::xterm, desktop);
    pick_from_menu(desktop, icon, RECEIVE);
    EXPECT_TRUE(tray.shows(icon, true)) << "not the red of input on";

    testing::ScannerPeer phone(port);
    ASSERT_EQ(phone.greet(testing::read_file(state / "pair-token")).value("status", ""), "ok");
    phone.send(testing::ScannerPeer::event(ID_A, "4006381333931"));
    EXPECT_EQ(phone.read(), testing::ScannerPeer::status(ID_A, "received"));
    EXPECT_EQ(phone.read(), testing::ScannerPeer::status(ID_A, "input_sent"));
    EXPECT_EQ(xterm.shown(13, 10s), "4006381333931") << "typed into the window that had the focus";

    pick_from_menu(desktop, icon, RECEIVE);
    EXPECT_TRUE(tray.shows(icon, false)) << "still red after disarming";
    phone.send(testing::ScannerPeer::event(ID_B, "not typed"));
    EXPECT_EQ(phone.read(), testing::ScannerPeer::status(ID_B, "not_armed"));

    pick_from_menu(desktop, icon, QUIT);
    EXPECT_EQ(receiver.wait(20s), 0) << receiver.standard_error();
}

// Reads the Exec value of a desktop entry back into arguments, as a desktop does (quotes and their escapes).
std::vector<std::string> exec_arguments(const std::string& entry) {
    const auto at = entry.find("\nExec=");
    std::string value = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    std::string unescaped; // the string level first: \\ is one backslash
    for (std::size_t i = 0; i < value.size(); ++i)
        unescaped += value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\' ? value[++i] : value[i];
    std::vector<std::string> arguments;
    std::string argument;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size())
            argument += unescaped[++i];
        else if (c == '"')
            quoted = !quoted, any = true;
        else if (c == ' ' && !quoted) {
            if (any || !argument.empty())
                arguments.push_back(argument);
            argument.clear();
            any = false;
        } else
            argument += c;
    }
    if (any || !argument.empty())
        arguments.push_back(argument);
    return arguments;
}

TEST(Desk, TheStartAtLoginIsWrittenFromTheTrayAndItsCommandStartsTheWindowMinimised) {
    skip_without({"openbox", "xdotool", "trayer"});
    X11Desktop desktop(true, false);
    X11Display display(desktop.display());
    Tray tray(desktop);
    testing::TempDir parent;
    const fs::path state = parent / "state with a blank";
    fs::create_directory(state);
    testing::copy_prepared_identity(state);
    const int port = free_port();
    const fs::path entry = desktop.files() / "config/autostart/org.ostrelle.Receiver.desktop";
    {
        ChildProcess receiver(receiver_command(state, port), receiver_environment(desktop));
        const Window icon = tray.icon(60s);
        ASSERT_NE(icon, None) << receiver.standard_error();
        pick_from_menu(desktop, icon, START_AT_LOGIN);
        ASSERT_TRUE(wait_until([&] { return fs::exists(entry); }, 10s)) << receiver.standard_error();
        pick_from_menu(desktop, icon, QUIT);
        EXPECT_EQ(receiver.wait(20s), 0) << receiver.standard_error();
    }
    const std::string text = testing::read_file(entry);
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Ostrelle Receiver\n"), std::string::npos) << text;
    const std::vector<std::string> command = exec_arguments(text);
    EXPECT_EQ(command,
              (std::vector<std::string>{fs::canonical(OSTRELLE_RECEIVER_BINARY).string(), "--minimized", "--state-dir",
                                        state.string(), "--port", std::to_string(port), "--host", "10.0.0.7"}))
        << text;

    // The login's start: the window minimised, the icon in the tray; there the choice is unmade again.
    ChildProcess at_login(command, receiver_environment(desktop));
    Window window = None;
    ASSERT_TRUE(wait_until([&] { return (window = client_titled(display, TITLE)) != None; }, 60s))
        << at_login.standard_error();
    EXPECT_TRUE(wait_until([&] { return iconic(display, window); }, 10s)) << "not minimised";
    const Window icon = tray.icon(60s);
    ASSERT_NE(icon, None);
    pick_from_menu(desktop, icon, START_AT_LOGIN);
    EXPECT_TRUE(wait_until([&] { return !fs::exists(entry); }, 10s)) << "the entry is still there";
    pick_from_menu(desktop, icon, QUIT);
    EXPECT_EQ(at_login.wait(20s), 0) << at_login.standard_error();
}

// A private session bus with the notification stand-in on it.
class NotificationBus {
public:
    explicit NotificationBus(const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments{"/usr/bin/python3", OSTRELLE_NOTIFICATION_DOUBLE,
                                           (directory_ / "notices.jsonl").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        service_ = bus_.start_double(arguments);
    }

    const std::string& address() const { return bus_.address(); }

    std::vector<nlohmann::json> notices() const {
        std::vector<nlohmann::json> notices;
        std::error_code error;
        if (!fs::exists(directory_ / "notices.jsonl", error))
            return notices;
        std::istringstream lines(testing::read_file(directory_ / "notices.jsonl"));
        for (std::string line; std::getline(lines, line);)
            notices.push_back(nlohmann::json::parse(line));
        return notices;
    }

private:
    testing::TempDir directory_;
    testing::SessionBus bus_;
    std::unique_ptr<ChildProcess> service_;
};

TEST(Desk, AScanWhileInputIsOffIsToldOnceByTheDesktopsNotificationService) {
    skip_without({"dbus-daemon"});
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string body;
    } servers[] = {
        {"a service that reads markup", {}, "&lt;b&gt;Pixel&lt;/b&gt; &amp; co sent a scan while receiving was off."},
        {"a service of plain text", {"--no-markup"}, "<b>Pixel</b> & co sent a scan while receiving was off."},
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        NotificationBus bus(server.options);
        testing::TempDir state;
        testing::copy_prepared_identity(state.path());
        const int port = free_port();
        ChildProcess receiver(
            receiver_command(state.path(), port),
            {{"LANGUAGE", "en"}, {"QT_QPA_PLATFORM", "offscreen"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
        std::unique_ptr<testing::ScannerPeer> phone;
        ASSERT_TRUE(wait_until(
            [&] {
                try {
                    phone = std::make_unique<testing::ScannerPeer>(port);
                    return true;
                } catch (const OsError&) {
                    return false;
                }
            },
            60s))
            << receiver.standard_error();
        ASSERT_EQ(
            phone->greet(testing::read_file(state / "pair-token"), Message("<b>Pixel</b> & co")).value("status", ""),
            "ok");
        phone->send(testing::ScannerPeer::event(ID_A, "4006381333931"));
        EXPECT_EQ(phone->read(), testing::ScannerPeer::status(ID_A, "not_armed"));
        phone->send(testing::ScannerPeer::event(ID_B, "4006381333931"));
        EXPECT_EQ(phone->read(), testing::ScannerPeer::status(ID_B, "not_armed"));

        ASSERT_TRUE(wait_until([&] { return !bus.notices().empty(); }, 10s)) << receiver.standard_error();
        std::this_thread::sleep_for(1s); // time for a second notice, which must not come
        const auto notices = bus.notices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0]["app_name"], "Ostrelle Receiver");
        EXPECT_EQ(notices[0]["summary"], "Scan not typed");
        EXPECT_TRUE(notices[0]["body"].get<std::string>().starts_with(server.body)) << notices[0]["body"];
        EXPECT_EQ(notices[0]["actions"], nlohmann::json::array({"default", "Show window"}));
        EXPECT_EQ(notices[0]["hints"]["desktop-entry"], "org.ostrelle.Receiver");
        receiver.send(ChildSignal::terminate);
        EXPECT_EQ(receiver.wait(20s), 0) << receiver.standard_error();
    }
}

} // namespace
} // namespace ostrelle
