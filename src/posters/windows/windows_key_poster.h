#pragma once

#include "posters/injector.h"
#include "posters/windows/win32_input.h"

#include <cstdint>
#include <memory>

namespace ostrelle {

// Types text as Unicode key events through SendInput, one record per call.
class WindowsKeyPoster : public Injector {
public:
    explicit WindowsKeyPoster(std::unique_ptr<Win32Input> input);

    // Windows asks for no permission to post input.
    bool trusted(bool prompt) override;
    // Fails with a RuntimeError when keys would not reach an application that should have them:
    // messages::NO_WINDOW_IN_FRONT when no window has the foreground (locked screen, secure desktop),
    // messages::NO_TARGET_WINDOW when the receiver's own process owns it, messages::WINDOW_IN_FRONT_HAS_HIGHER_RIGHTS
    // when its process runs with higher rights than ours (Windows would drop the keys without a word),
    // messages::RIGHTS_OF_WINDOW_IN_FRONT_UNKNOWN when those rights cannot be told.
    void ready() override;
    // Fails like ready before any key, or with OsError messages::KEY_EVENT_REFUSED when the system refuses an event.
    void post(std::u32string_view text, Suffix suffix) override;

private:
    void key(std::uint16_t virtual_key, std::uint16_t scan, std::uint32_t flags);

    std::unique_ptr<Win32Input> input_;
};

} // namespace ostrelle
