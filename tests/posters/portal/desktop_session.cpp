#include "posters/portal/desktop_session.h"

#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace ostrelle::testing {
namespace {

constexpr const char* NOBODY = "65534";
// Generous: the whole suite may run beside it, browsers and all.
constexpr auto START_TIMEOUT = std::chrono::seconds(60);

constexpr const char* PORTAL = "/usr/libexec/xdg-desktop-portal";
constexpr const char* GNOME_PORTAL = "/usr/libexec/xdg-desktop-portal-gnome";
constexpr const char* KDE_PORTAL = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
constexpr const char* ACCESSIBILITY_BUS = "/usr/libexec/at-spi-bus-launcher";
// Debian's own Python, which has python3-gi, whatever else is first on the path.
constexpr const char* PYTHON = "/usr/bin/python3";

// The program's full path, or nothing when it is not installed.
std::string installed(const std::string& program) {
    const Finished found = run_to_end({"sh", "-c", "command -v \"$0\"", program});
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : std::string();
}

void give_to_nobody(const std::filesystem::path& path) {
    if (::chown(path.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
}

// The bus of this desktop alone, run as the desktop's user (so not the tests' SessionBus): no service but the
// permission store, which the portal needs, is started on demand, so that each part is started once, here, in its
// turn. Any user may connect: the test, as root, watches a bus of nobody's.
std::string bus_configuration(const std::filesystem::path& socket, const std::filesystem::path& services) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" +
           services.string() +
           "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

std::vector<std::string> DesktopSession::missing(Desktop desktop) {
    std::vector<std::string> programs{"dbus-daemon", "setpriv", "gdbus", PYTHON, PORTAL};
    if (desktop == Desktop::gnome)
        programs.insert(programs.end(), {"mutter", GNOME_PORTAL, ACCESSIBILITY_BUS});
    else
        programs.insert(programs.end(), {"kwin_wayland", KDE_PORTAL});
    std::vector<std::string> missing;
    for (const std::string& program : programs)
        if (installed(program).empty())
            missing.push_back(program);
    // The test's own clients need GTK 4, and AT-SPI under GNOME, through GObject introspection.
    if (missing.empty() &&
        run_to_end({PYTHON, "-c", "import gi; gi.require_version('Gtk', '4.0'); gi.require_version('Atspi', '2.0')"})
                .status != 0)
        missing.push_back("GTK 4 and AT-SPI for Python (gir1.2-gtk-4.0, gir1.2-atspi-2.0)");
    return missing;
}

DesktopSession::DesktopSession(Desktop desktop, const std::string& layout, bool unprivileged)
    : desktop_(desktop), unprivileged_(unprivileged) {
    std::filesystem::permissions(directory_.path(), std::filesystem::perms::owner_all |
                                                        std::filesystem::perms::group_exec |
                                                        std::filesystem::perms::others_exec);
    runtime_ = directory_ / "runtime";
    home_ = directory_ / "home";
    logs_ = directory_ / "logs";
    const std::filesystem::path services = directory_ / "services";
    for (const auto& folder : {runtime_, home_, logs_, home_ / ".config", services}) {
        std::filesystem::create_directory(folder);
        if (unprivileged_)
            give_to_nobody(folder);
    }
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    write_file(services / "org.freedesktop.impl.portal.PermissionStore.service",
               "[D-BUS Service]\nName=org.freedesktop.impl.portal.PermissionStore\n"
               "Exec=/usr/libexec/xdg-permission-store\n");
    const std::filesystem::path bus_socket = runtime_ / "bus";
    write_file(directory_ / "bus.conf", bus_configuration(bus_socket, services));
    bus_address_ = "unix:path=" + bus_socket.string();
    environment_ = {{"PATH", "/usr/bin:/bin"},
                    {"HOME", home_.string()},
                    {"XDG_RUNTIME_DIR", runtime_.string()},
                    {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                    {"XDG_CURRENT_DESKTOP", desktop == Desktop::gnome ? "GNOME" : "KDE"},
                    {"XDG_SESSION_TYPE", "wayland"},
                    {"GSETTINGS_BACKEND", "memory"},
                    {"LANG", "C.UTF-8"}};
    start("dbus-daemon", {"dbus-daemon", "--nofork", "--config-file=" + (directory_ / "bus.conf").string()});
    wait_until("the session bus", [&] { return owns_name("org.freedesktop.DBus"); });

    const std::filesystem::path text_file = home_ / "text";
    const std::filesystem::path active_file = home_ / "active";
    const std::vector<std::string> text_field{PYTHON, OSTRELLE_DESKTOP_CLIENTS "/gtk_text_field.py", text_file.string(),
                                              active_file.string()};
    const auto field_is_active = [&] { return std::filesystem::exists(active_file) && read_file(active_file) == "1"; };
    const std::map<std::string, std::string> on_display{{"WAYLAND_DISPLAY", DISPLAY_NAME}};
    if (desktop == Desktop::gnome) {
        // Headless mutter reads no desktop settings for its keymap (gnome-shell sets it), but it looks for XKB files
        // in the user's ~/.config/xkb first: the layout it starts with, "us", is made the one asked for there.
        if (layout != "us") {
            std::filesystem::create_directories(home_ / ".config/xkb/symbols");
            write_file(home_ / ".config/xkb/symbols/us",
                       "default partial alphanumeric_keys modifier_keys\nxkb_symbols \"basic\" {\n    include \"" +
                           layout + "\"\n};\n");
            if (unprivileged_)
                for (const char* folder : {".config/xkb", ".config/xkb/symbols"})
                    give_to_nobody(home_ / folder);
        }
        start("at-spi-bus-launcher", {ACCESSIBILITY_BUS});
        wait_for_bus_name("org.a11y.Bus");
        start("mutter", {"mutter", "--headless", "--wayland", "--no-x11", "--wayland-display", DISPLAY_NAME,
                         "--virtual-monitor", "1280x800"});
        wait_for_bus_name("org.gnome.Mutter.RemoteDesktop");
        wait_until("mutter's display", [&] { return std::filesystem::exists(display()); });
        const std::filesystem::path user_ready = home_ / "user-ready";
        start("gnome-user", {PYTHON, OSTRELLE_DESKTOP_CLIENTS "/gnome_user.py", user_ready.string()}, on_display);
        wait_until("the seat's keyboard", [&] { return std::filesystem::exists(user_ready); });
        start("text-field", text_field, on_display);
        wait_until("the text field's focus", field_is_active);
        start("xdg-desktop-portal-gnome", {GNOME_PORTAL, "-r"}, on_display);
        wait_for_bus_name("org.freedesktop.impl.portal.desktop.gnome");
    } else {
        // KWin and its portal take the layout from the user's keyboard settings.
        write_file(home_ / ".config/kxkbrc", "[Layout]\nLayoutList=" + layout + "\nUse=true\n");
        // Debian's kwin_wayland carries the file capability cap_sys_resource, which a container may not grant: a copy
        // runs without it.
        const std::filesystem::path kwin = directory_ / "kwin_wayland";
        std::filesystem::copy_file(installed("kwin_wayland"), kwin);
        start("kwin_wayland", {kwin.string(), "--virtual", "--no-lockscreen", "--socket", DISPLAY_NAME});
        wait_for_bus_name("org.kde.KWin");
        wait_until("KWin's display", [&] { return std::filesystem::exists(display()); });
        std::map<std::string, std::string> field_environment = on_display;
        field_environment["NO_AT_BRIDGE"] = "1";
        field_environment["GTK_A11Y"] = "none";
        start("text-field", text_field, field_environment);
        wait_until("the text field's focus", field_is_active);
        start("xdg-desktop-portal-kde", {KDE_PORTAL},
              {{"WAYLAND_DISPLAY", DISPLAY_NAME}, {"QT_QPA_PLATFORM", "wayland"}});
        wait_for_bus_name("org.freedesktop.impl.portal.desktop.kde");
    }
    start("xdg-desktop-portal", {PORTAL, "-r"}, on_display);
    wait_for_bus_name("org.freedesktop.portal.Desktop");
}

DesktopSession::~DesktopSession() {
    for (auto program = programs_.rbegin(); program != programs_.rend(); ++program) {
        program->second->send(ChildSignal::terminate);
        program->second->wait(std::chrono::seconds(5));
    }
}

void DesktopSession::start(const std::string& name, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& extra) {
    // A test that dies leaves no desktop behind.
    std::vector<std::string> command{"setpriv", "--pdeathsig", "TERM"};
    if (unprivileged_)
        command.insert(command.end(),
                       {std::string("--reuid=") + NOBODY, std::string("--regid=") + NOBODY, "--clear-groups"});
    command.push_back("env");
    command.push_back("-i");
    std::map<std::string, std::string> environment = environment_;
    for (const auto& [variable, value] : extra)
        environment[variable] = value;
    for (const auto& [variable, value] : environment)
        command.push_back(variable + "=" + value);
    // The output goes to a file, which no one has to drain for the program to go on.
    command.insert(command.end(), {"sh", "-c", "exec \"$@\" > \"$0\" 2>&1", (logs_ / name).string()});
    command.insert(command.end(), arguments.begin(), arguments.end());
    programs_.emplace_back(name, std::make_unique<ChildProcess>(command));
}

template <typename Condition> void DesktopSession::wait_until(const std::string& what, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (!condition()) {
        const auto& [name, program] = programs_.back();
        if (program->wait(std::chrono::milliseconds(0)))
            throw std::runtime_error(name + " ended before " + what + " was there:\n" + log());
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(what + " did not come up in time:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool DesktopSession::owns_name(const std::string& name) const {
    const Finished answer =
        run_to_end({"gdbus", "call", "--address", bus_address_, "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name});
    return answer.status == 0 && answer.out.find("true") != std::string::npos;
}

void DesktopSession::wait_for_bus_name(const std::string& name) {
    wait_until(name + " on the session bus", [&] { return owns_name(name); });
}

std::map<std::string, std::string> DesktopSession::environment() const {
    std::map<std::string, std::string> environment = environment_;
    environment["WAYLAND_DISPLAY"] = DISPLAY_NAME;
    return environment;
}

void DesktopSession::wait_until_sessions_closed() {
    if (desktop_ != Desktop::gnome)
        return;
    // Mutter's remote desktop sessions, one of them the helper's that holds the keyboard.
    const auto sessions = [&] {
        const Finished tree =
            run_to_end({"gdbus", "introspect", "--address", bus_address_, "--dest", "org.gnome.Mutter.RemoteDesktop",
                        "--object-path", "/org/gnome/Mutter/RemoteDesktop/Session"});
        std::size_t count = 0;
        for (std::size_t at = tree.out.find("node u"); at != std::string::npos; at = tree.out.find("node u", at + 1))
            ++count;
        return count;
    };
    wait_until("the end of the last portal session", [&] { return sessions() == 1; });
}

std::string DesktopSession::text() const {
    return read_file(home_ / "text");
}

std::string DesktopSession::text_after(std::size_t offset, std::size_t size, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text().size() < offset + size && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string all = text();
    return all.size() > offset ? all.substr(offset) : std::string();
}

std::string DesktopSession::log() const {
    std::string all;
    for (const auto& [name, program] : programs_) {
        all += "--- " + name + ":\n";
        try {
            all += read_file(logs_ / name);
        } catch (const std::runtime_error&) {
        }
    }
    return all;
}

} // namespace ostrelle::testing
