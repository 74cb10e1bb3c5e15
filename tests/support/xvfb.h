#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

struct _XDisplay;

namespace ostrelle::testing {

// A private X server (Xvfb) on a display number it picks itself, reachable only through its local socket, and
// killed with the object. Throws std::runtime_error with the reason when Xvfb is not installed or does not start.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // The display name, ":N".
    const std::string& display() const { return display_; }

private:
    void stop() noexcept;

    struct Disconnect {
        void operator()(_XDisplay* display) const noexcept;
    };

    pid_t pid_ = -1;
    std::string log_path_;
    std::string display_;
    std::unique_ptr<_XDisplay, Disconnect> keeper_;
};

} // namespace ostrelle::testing
