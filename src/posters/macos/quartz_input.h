#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ostrelle {

// Opaque stand-ins for the system's event source and keyboard event handles; only the binding knows what they are.
struct QuartzEventSource;
struct QuartzEvent;

// The Accessibility, AppKit, Carbon (Secure Event Input) and Quartz Event Services calls the macOS poster makes,
// nothing more.
class QuartzInput {
public:
    virtual ~QuartzInput() = default;
    // AXIsProcessTrusted.
    virtual bool is_process_trusted() = 0;
    // AXIsProcessTrustedWithOptions with kAXTrustedCheckOptionPrompt true: the system may ask the user.
    virtual bool is_process_trusted_with_prompt() = 0;
    // The process ID of NSWorkspace's front-most application; none when there is no such application.
    virtual std::optional<std::int64_t> frontmost_process_id() = 0;
    // The ID of this process.
    virtual std::int64_t current_process_id() = 0;
    // IsSecureEventInputEnabled: whether any application has Secure Event Input on (a password field, a terminal's
    // Secure Keyboard Entry), while which the system drops posted key events without a word.
    virtual bool is_secure_event_input_enabled() = 0;
    // CGEventSourceCreate with kCGEventSourceStateHIDSystemState; null when the system gives none.
    virtual QuartzEventSource* create_event_source() = 0;
    // CGEventCreateKeyboardEvent; null when the system gives none.
    virtual QuartzEvent* create_keyboard_event(QuartzEventSource* source, std::uint16_t key_code, bool key_down) = 0;
    // CGEventSetFlags: the modifier flags the event carries.
    virtual void set_flags(QuartzEvent* event, std::uint64_t flags) = 0;
    // CGEventKeyboardSetUnicodeString.
    virtual void set_unicode_string(QuartzEvent* event, std::span<const char16_t> units) = 0;
    // CGEventPost at kCGHIDEventTap.
    virtual void post_event(QuartzEvent* event) = 0;
    // CFRelease of a handle made above.
    virtual void release_event(QuartzEvent* event) = 0;
    virtual void release_event_source(QuartzEventSource* source) = 0;
};

// The binding to the real system frameworks (built on macOS only).
std::unique_ptr<QuartzInput> system_quartz_input();

} // namespace ostrelle
