#include "app/login_command.h"

#include "platform/state_directory.h"
#include "protocol/wire.h"

namespace ostrelle {

std::vector<std::string> login_command(const Options& options, const std::filesystem::path& program) {
    // The windowed program, also when the window was started from a terminal through the console companion
    // (ostrelle-receiver.com beside ostrelle-receiver.exe on Windows), which would open a console at every login.
    std::filesystem::path windowed = program;
    if (windowed.extension() == ".com")
        windowed.replace_extension(".exe");
    std::vector<std::string> command{windowed.string(), "--minimized"};
    // The login may start it in another current directory.
    const std::filesystem::path state = std::filesystem::absolute(options.state_dir);
    if (state != std::filesystem::absolute(default_state_directory()))
        command.insert(command.end(), {"--state-dir", state.string()});
    if (options.port != PORT)
        command.insert(command.end(), {"--port", std::to_string(options.port)});
    if (!options.host.empty())
        command.insert(command.end(), {"--host", options.host});
    return command;
}

} // namespace ostrelle
