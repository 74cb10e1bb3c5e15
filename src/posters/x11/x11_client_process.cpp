#include "posters/x11/x11_client_process.h"

#include <X11/extensions/XRes.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace ostrelle {
namespace {

using Clock = std::chrono::steady_clock;

// Looks at the threads, and how many in a row must find them asleep: together long enough for the server to send
// what it still held for a client that has just emptied its socket, short beside a person's patience.
constexpr std::chrono::milliseconds LOOK_GAP{25};
constexpr int ASLEEP_LOOKS = 3;

struct ThreadsState {
    bool all_asleep = true;
    unsigned long long cpu_ticks = 0;
};

// The scheduler state and CPU time of every thread of `pid`; nothing when the process is gone.
std::optional<ThreadsState> threads_state(unsigned long pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return std::nullopt;
    ThreadsState state;
    for (const auto& task : tasks) {
        std::ifstream file(task.path() / "stat");
        std::string line;
        if (!std::getline(file, line))
            continue; // the thread ended meanwhile
        // The command name may hold spaces and parentheses: fields are counted after its closing one.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char status = 0;
        std::string skip;
        unsigned long long user = 0, system = 0;
        fields >> status;
        for (int field = 4; field < 14; ++field)
            fields >> skip;
        fields >> user >> system;
        state.all_asleep = state.all_asleep && status == 'S'; // a stopped process has read nothing either
        state.cpu_ticks += user + system;
    }
    return state;
}

} // namespace

std::optional<ClientOf> client_of(X11Display& display, XID resource) {
    XResClientIdSpec spec{resource, XRES_CLIENT_ID_XID_MASK | XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    const Status status = XResQueryClientIds(display.get(), 1, &spec, &count, &values);
    if (display.take_error() || status != Success)
        return std::nullopt;
    std::optional<ClientOf> found;
    for (long i = 0; i < count; ++i) {
        if (!found)
            found = ClientOf{values[i].spec.client, std::nullopt};
        if (const pid_t pid = XResGetClientPid(&values[i]); pid > 0)
            found->pid = static_cast<unsigned long>(pid);
    }
    XResClientIdsDestroy(count, values);
    return found;
}

std::set<XID> clients_of_process(X11Display& display, unsigned long pid) {
    XResClientIdSpec spec{None, XRES_CLIENT_ID_PID_MASK}; // None: every client
    long count = 0;
    XResClientIdValue* values = nullptr;
    std::set<XID> bases;
    if (XResQueryClientIds(display.get(), 1, &spec, &count, &values) != Success || display.take_error())
        return bases;
    for (long i = 0; i < count; ++i)
        if (XResGetClientPid(&values[i]) == static_cast<pid_t>(pid))
            bases.insert(values[i].spec.client);
    XResClientIdsDestroy(count, values);
    return bases;
}

bool wait_until_asleep(unsigned long pid, Clock::time_point deadline) {
    auto before = threads_state(pid);
    if (!before)
        return std::filesystem::exists("/proc/self/task"); // with /proc, the process is gone and reads nothing more
    for (int asleep = before->all_asleep ? 1 : 0; asleep < ASLEEP_LOOKS;) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(LOOK_GAP);
        const auto after = threads_state(pid);
        if (!after)
            return true;
        asleep = after->all_asleep && after->cpu_ticks == before->cpu_ticks ? asleep + 1 : (after->all_asleep ? 1 : 0);
        before = after;
    }
    return true;
}

} // namespace ostrelle
