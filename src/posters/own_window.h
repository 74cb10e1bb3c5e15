#pragma once

#include <atomic>

namespace ostrelle {

// Whether one of the receiver's own windows is the active one. Where the system cannot tell a poster which window has
// the keyboard focus (Wayland), the window reports its own activation here, and posters refuse to type into it. Made
// where the program is assembled, handed to the window and to the posters that read it. Safe from any thread.
class OwnWindow {
public:
    void set_active(bool active) { active_.store(active); }
    bool active() const { return active_.load(); }

private:
    std::atomic<bool> active_{false};
};

} // namespace ostrelle
