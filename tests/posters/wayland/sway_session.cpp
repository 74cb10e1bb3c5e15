#include "posters/wayland/sway_session.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace ostrelle::testing {
namespace {

constexpr const char* NOBODY = "65534";
// How long sway and foot may take to come up: a few seconds here, even with six starting at once on two busy cores.
constexpr auto START_TIMEOUT = std::chrono::seconds(120);
// How long swaymsg may take to answer.
constexpr auto IPC_TIMEOUT = std::chrono::seconds(10);

void give_to_nobody(const std::filesystem::path& path) {
    if (::chown(path.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to nobody");
}

// The focused window of the compositor, as swaymsg describes it, or null.
nlohmann::json focused_window(const std::filesystem::path& ipc_socket) {
    const Finished tree = run_to_end({"swaymsg", "-s", ipc_socket.string(), "-t", "get_tree", "-r"}, {}, IPC_TIMEOUT);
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

template <typename Condition> bool wait_until(Condition condition, std::chrono::steady_clock::time_point deadline) {
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

template <typename Condition> bool wait_for(Condition condition, std::chrono::milliseconds timeout) {
    return wait_until(condition, std::chrono::steady_clock::now() + timeout);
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
    foot_log_ = home / "foot.log";
    // Raw terminal input: every byte reaches cat at once, with no line length limit; Return still arrives as \n.
    const std::string shell = "stty -icanon -echo; exec cat > " + typed_.string();
    const std::filesystem::path config = directory_ / "sway.conf";
    // No Xwayland: it would take an X display number and its sockets in /tmp, which every sway and Xvfb of the tests
    // running beside this one compete for.
    write_file(config, "xwayland disable\ninput * xkb_layout de\n");
    ipc_socket_ = runtime / "sway-ipc.sock";
    const std::filesystem::path& ipc_socket = ipc_socket_;
    // Both run as nobody, in a clean environment, their output in a file (a pipe nobody reads could fill and stall).
    const auto as_nobody = [&](std::vector<std::string> environment, const std::string& command,
                               const std::filesystem::path& log) {
        std::vector<std::string> arguments{"setpriv",
                                           std::string("--reuid=") + NOBODY,
                                           std::string("--regid=") + NOBODY,
                                           "--clear-groups",
                                           "env",
                                           "-i",
                                           "PATH=/usr/bin:/bin",
                                           "HOME=" + home.string(),
                                           "XDG_CONFIG_HOME=" + home.string(),
                                           "XDG_RUNTIME_DIR=" + runtime.string()};
        arguments.insert(arguments.end(), environment.begin(), environment.end());
        arguments.insert(arguments.end(), {"sh", "-c", command + " > \"$0\" 2>&1", log.string()});
        return std::make_unique<ChildProcess>(arguments);
    };
    const auto start = std::chrono::steady_clock::now();
    sway_ = as_nobody({"SWAYSOCK=" + ipc_socket.string(), "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                       "WLR_LIBINPUT_NO_DEVICES=1"},
                      "exec sway -c " + config.string(), log_);
    // A sway or foot that ends fails at once; one that is slow on a machine busy with the rest of the suite gets until
    // the deadline. Either way the failure carries their logs.
    const auto running = [&] {
        for (const auto& [name, process] : {std::pair{"sway", sway_.get()}, std::pair{"foot", foot_.get()}})
            if (const auto status = process ? process->wait(std::chrono::milliseconds(0)) : std::nullopt)
                throw std::runtime_error(std::string(name) + " ended with status " + std::to_string(*status));
        return true;
    };
    // Sway names its socket wayland-N, N from 1 up, inside its own runtime folder.
    const auto listening = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
            if (entry.path().filename().string().starts_with("wayland-") && entry.is_socket()) {
                socket_ = entry.path();
                return true;
            }
        return false;
    };
    const auto deadline = start + START_TIMEOUT;
    std::string failure;
    try {
        if (!wait_until([&] { return running() && listening(); }, deadline)) {
            failure = "sway made no Wayland socket";
        } else if (terminal) {
            foot_ = as_nobody({"WAYLAND_DISPLAY=" + socket_.string()}, "exec foot sh -c '" + shell + "'", foot_log_);
            if (!wait_until([&] { return running() && std::filesystem::exists(typed_) && foot_has_focus(ipc_socket); },
                            deadline))
                failure = "foot did not get the focus";
        }
    } catch (const std::runtime_error& error) {
        failure = error.what(); // sway or foot ended, or swaymsg did not answer
    }
    if (!failure.empty()) {
        const auto taken = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        throw std::runtime_error(failure + " after " + std::to_string(taken.count()) + " s; " + log());
    }
}

std::string SwaySession::log() const {
    std::string text;
    for (const auto& [name, path] : {std::pair{"sway", log_}, std::pair{"foot", foot_log_}})
        if (std::filesystem::exists(path))
            text += std::string(name) + "'s log:\n" + read_file(path);
    return text;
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
