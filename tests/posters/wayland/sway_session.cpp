#include "posters/wayland/sway_session.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace ostrelle::testing {
namespace {

constexpr const char* NOBODY = "65534";

bool on_path(const std::string& program) {
    return run_to_end({"sh", "-c", "command -v " + program}).status == 0;
}

void give_to_nobody(const std::filesystem::path& path) {
    if (::chown(path.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
}

// The focused window of the compositor, as swaymsg describes it, or null.
nlohmann::json focused_window(const std::filesystem::path& ipc_socket) {
    const Finished tree = run_to_end({"swaymsg", "-s", ipc_socket.string(), "-t", "get_tree", "-r"});
    if (tree.status != 0)
        return nullptr;
    const auto focused = [](const nlohmann::json& node, const auto& self) -> nlohmann::json {
        if (node.value("focused", false) && node.value("type", "") == "con")
            return node;
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children))
                for (const nlohmann::json& child : node[children])
                    if (auto found = self(child, self); !found.is_null())
                        return found;
        return nullptr;
    };
    return focused(nlohmann::json::parse(tree.out, nullptr, false), focused);
}

// Whether the focused window of the compositor is the foot terminal.
bool foot_has_focus(const std::filesystem::path& ipc_socket) {
    const nlohmann::json window = focused_window(ipc_socket);
    return window.is_object() && window.value("app_id", nlohmann::json()) == "foot";
}

template <typename Condition> bool wait_for(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

bool SwaySession::available() {
    return ::geteuid() == 0 && on_path("sway") && on_path("foot") && on_path("swaymsg") && on_path("setpriv");
}

SwaySession::SwaySession(bool terminal) {
    std::filesystem::permissions(directory_.path(), std::filesystem::perms::owner_all |
                                                        std::filesystem::perms::group_exec |
                                                        std::filesystem::perms::others_exec);
    runtime_ = directory_ / "runtime";
    const std::filesystem::path& runtime = runtime_;
    const std::filesystem::path home = directory_ / "home";
    // Clients started here run as root, with a runtime folder of their own: Firefox refuses one owned by another user.
    std::filesystem::create_directories(directory_ / "client-home");
    std::filesystem::create_directories(directory_ / "client-runtime");
    std::filesystem::permissions(directory_ / "client-runtime", std::filesystem::perms::owner_all);
    for (const auto& folder : {runtime, home}) {
        std::filesystem::create_directory(folder);
        give_to_nobody(folder);
    }
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    typed_ = home / "typed";
    log_ = home / "sway.log";
    // Raw terminal input: every byte reaches cat at once, with no line length limit; Return still arrives as \n.
    const std::string shell = "stty -icanon -echo; exec cat > " + typed_.string();
    const std::filesystem::path config = directory_ / "sway.conf";
    write_file(config, "input * xkb_layout de\n" + (terminal ? "exec foot sh -c '" + shell + "'\n" : std::string()));
    ipc_socket_ = runtime / "sway-ipc.sock";
    const std::filesystem::path& ipc_socket = ipc_socket_;
    sway_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "setpriv", std::string("--reuid=") + NOBODY, std::string("--regid=") + NOBODY, "--clear-groups", "env", "-i",
        "PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string(),
        "XDG_RUNTIME_DIR=" + runtime.string(), "SWAYSOCK=" + ipc_socket.string(), "WLR_BACKENDS=headless",
        "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "sh", "-c", "exec sway -c \"$0\" > \"$1\" 2>&1",
        config.string(), log_.string()});
    // Sway names its socket wayland-N, N from 1 up, inside its own runtime folder.
    const bool started = wait_for(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(runtime))
                if (entry.path().filename().string().starts_with("wayland-") && entry.is_socket()) {
                    socket_ = entry.path();
                    return true;
                }
            return false;
        },
        std::chrono::seconds(30));
    if (!started ||
        (terminal && !wait_for([&] { return std::filesystem::exists(typed_) && foot_has_focus(ipc_socket); },
                               std::chrono::seconds(60))))
        throw std::runtime_error("sway or foot did not start: " + read_file(log_));
}

std::string SwaySession::log() const {
    return read_file(log_);
}

std::map<std::string, std::string> SwaySession::environment() const {
    return {{"WAYLAND_DISPLAY", socket_.string()},
            {"XDG_RUNTIME_DIR", (directory_ / "client-runtime").string()},
            {"HOME", (directory_ / "client-home").string()},
            {"XDG_CONFIG_HOME", (directory_ / "client-home" / "config").string()},
            {"LANG", "C.UTF-8"},
            {"LC_ALL", "C.UTF-8"},
            {"NO_AT_BRIDGE", "1"}};
}

std::string SwaySession::focused_title() const {
    const nlohmann::json window = focused_window(ipc_socket_);
    return window.is_object() && window.value("name", nlohmann::json()).is_string() ? window["name"].get<std::string>()
                                                                                    : std::string();
}

SwaySession::~SwaySession() {
    sway_->send(ChildSignal::terminate);
    sway_->wait(std::chrono::seconds(10));
}

std::string SwaySession::received() const {
    return read_file(typed_);
}

std::string SwaySession::received_after(std::size_t offset, std::size_t size, std::chrono::milliseconds timeout) const {
    wait_for([&] { return std::filesystem::file_size(typed_) >= offset + size; }, timeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string all = received();
    return all.size() > offset ? all.substr(offset) : std::string();
}

} // namespace ostrelle::testing
