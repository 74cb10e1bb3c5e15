#include "support/session_bus.h"

#include <chrono>
#include <map>
#include <stdexcept>

namespace ostrelle::testing {
namespace {

constexpr auto START_TIMEOUT = std::chrono::seconds(30);

// The session bus of dbus-daemon's own configuration, without its service folders (<standard_session_servicedirs/>)
// and so without activation: a name is owned only by a program the test started.
std::string configuration(const std::filesystem::path& folder) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=)" +
           folder.string() +
           R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

} // namespace

SessionBus::SessionBus() {
    const std::filesystem::path config = directory_ / "session.conf";
    write_file(config, configuration(directory_.path()));
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address"});
    const auto address = daemon_->read_line(START_TIMEOUT);
    if (!address)
        throw std::runtime_error("dbus-daemon did not start: " + daemon_->standard_error());
    address_ = *address;
}

std::unique_ptr<ChildProcess> SessionBus::start_double(const std::vector<std::string>& arguments) const {
    auto service = std::make_unique<ChildProcess>(
        arguments, std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", address_}});
    if (service->read_line(START_TIMEOUT) != "ready") {
        std::string command;
        for (const std::string& argument : arguments)
            command += (command.empty() ? "" : " ") + argument;
        throw std::runtime_error(command + " did not start: " + service->standard_error());
    }
    return service;
}

} // namespace ostrelle::testing
