#include "platform/login_start.h"

#include "errors.h"
#include "platform/file_descriptor_posix.h"
#include "platform/home_directory.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrelle {
namespace {

namespace fs = std::filesystem;

#if defined(__APPLE__)
// launchd loads the user's agents at login; nothing else needs telling.
fs::path entry_file() {
    return home_directory() / "Library/LaunchAgents" / (std::string(LOGIN_ENTRY_ID) + ".plist");
}
std::string entry_text(const std::vector<std::string>& command) {
    return launch_agent_plist(command);
}
bool entry_enabled(const std::string&) {
    return true;
}
#else
// The XDG autostart folder: under $XDG_CONFIG_HOME, which must be absolute, else ~/.config.
fs::path entry_file() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    const fs::path base =
        config_home && fs::path(config_home).is_absolute() ? fs::path(config_home) : home_directory() / ".config";
    return base / "autostart" / (std::string(LOGIN_ENTRY_ID) + ".desktop");
}
std::string entry_text(const std::vector<std::string>& command) {
    return autostart_desktop_entry(command);
}
bool entry_enabled(const std::string& text) {
    return desktop_entry_enabled(text);
}
#endif

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Folders that are missing are made for the user alone, as the XDG base directories are.
void make_folders(const fs::path& folder) {
    std::error_code ignored;
    if (folder.empty() || fs::is_directory(folder, ignored))
        return;
    make_folders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw os_error("Cannot create " + quoted(folder), errno);
}

// Written whole beside the entry and renamed over it: a crash leaves the old entry or the new one, never half.
void replace_file(const fs::path& file, const std::string& text) {
    const fs::path partial = file.string() + ".new";
    FileDescriptor out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out)
        throw os_error("Cannot create " + quoted(partial), errno);
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(out.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            const int error = errno;
            ::unlink(partial.c_str());
            throw os_error("Cannot write " + quoted(partial), error);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    int error = ::fsync(out.get()) != 0 ? errno : 0;
    if (const int closing = out.close(); error == 0)
        error = closing;
    if (error == 0 && ::rename(partial.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(partial.c_str());
        throw os_error("Cannot write " + quoted(file), error);
    }
}

} // namespace

bool starts_at_login() {
    std::ifstream in(entry_file(), std::ios::binary);
    if (!in)
        return false;
    return entry_enabled(std::string(std::istreambuf_iterator<char>(in), {}));
}

void start_at_login(const std::vector<std::string>& command) {
    const fs::path file = entry_file();
    make_folders(file.parent_path());
    replace_file(file, entry_text(command));
}

void stop_starting_at_login() {
    const fs::path file = entry_file();
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        throw os_error("Cannot remove " + quoted(file), errno);
}

} // namespace ostrelle
