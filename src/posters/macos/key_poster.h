#pragma once

#include "posters/injector.h"
#include "posters/macos/quartz_input.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace ostrelle {

// Types text as Unicode keyboard events through Quartz Event Services, one key-down and key-up pair per code point.
class KeyPoster : public Injector {
public:
    // access_text gives the message of a missing permission; by default the desktop-copy text "access".
    explicit KeyPoster(std::unique_ptr<QuartzInput> input, std::function<std::string()> access_text = {});

    // The Accessibility permission as it stands; with prompt, the system may ask the user for it.
    bool trusted(bool prompt) override;
    // After a refused `trusted`: the "access" text, which says where to allow the receiver; else empty.
    std::string refusal() const override;
    // PermissionError (the "access" text) without the permission; RuntimeError messages::NO_TARGET_APPLICATION when no
    // application is front-most or the receiver itself is, messages::SECURE_INPUT_ON while an application has Secure
    // Event Input on.
    void ready() override;
    // Fails like ready before any event, or with OsError messages::KEY_EVENT_REFUSED when the system hands back no
    // source or event.
    void post(std::u32string_view text, Suffix suffix) override;

private:
    std::unique_ptr<QuartzInput> input_;
    std::function<std::string()> access_text_;
    std::atomic<bool> refused_{false}; // the last answer of `trusted` was no
};

} // namespace ostrelle
