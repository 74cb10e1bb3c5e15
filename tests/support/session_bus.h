#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace ostrelle::testing {

// A private D-Bus session bus for one test. It starts no service on demand: on a machine with the real desktop
// services installed (xdg-desktop-portal, a notification daemon), the bus would otherwise start the real one as soon
// as anything calls its name, before the test's own double could take it.
class SessionBus {
public:
    // Throws std::runtime_error when dbus-daemon does not start.
    SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // What DBUS_SESSION_BUS_ADDRESS takes.
    const std::string& address() const { return address_; }

    // Starts a stand-in service on this bus, a program that prints "ready" once it owns its name; throws
    // std::runtime_error with what it wrote to standard error when it does not.
    std::unique_ptr<ChildProcess> start_double(const std::vector<std::string>& arguments) const;

private:
    TempDir directory_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

} // namespace ostrelle::testing
