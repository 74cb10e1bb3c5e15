#include "posters/macos/quartz_input.h"

#include <vector>

#include <unistd.h>

#import <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

namespace ostrelle {
namespace {

// The handles cross the layer under our own opaque names and come back unchanged.
CGEventSourceRef native(QuartzEventSource* source) {
    return reinterpret_cast<CGEventSourceRef>(source);
}
CGEventRef native(QuartzEvent* event) {
    return reinterpret_cast<CGEventRef>(event);
}

struct CfRelease {
    void operator()(CFTypeRef object) const { CFRelease(object); }
};

class SystemQuartzInput final : public QuartzInput {
public:
    bool is_process_trusted() override { return AXIsProcessTrusted(); }

    bool is_process_trusted_with_prompt() override {
        const void* keys[] = {kAXTrustedCheckOptionPrompt};
        const void* values[] = {kCFBooleanTrue};
        const std::unique_ptr<const void, CfRelease> options(CFDictionaryCreate(
            kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        if (!options)
            return AXIsProcessTrusted();
        return AXIsProcessTrustedWithOptions(static_cast<CFDictionaryRef>(options.get()));
    }

    // Asked on the calling scanner-session thread, with the receiver's input lock held, while the main thread may
    // be waiting for that lock: never dispatch synchronously to the main thread here, that would deadlock.
    std::optional<std::int64_t> frontmost_process_id() override {
        @autoreleasepool {
            NSRunningApplication* front = [[NSWorkspace sharedWorkspace] frontmostApplication];
            if (front == nil)
                return std::nullopt;
            return static_cast<std::int64_t>([front processIdentifier]);
        }
    }

    std::int64_t current_process_id() override { return getpid(); }

    bool is_secure_event_input_enabled() override { return IsSecureEventInputEnabled(); }

    QuartzEventSource* create_event_source() override {
        return reinterpret_cast<QuartzEventSource*>(CGEventSourceCreate(kCGEventSourceStateHIDSystemState));
    }

    QuartzEvent* create_keyboard_event(QuartzEventSource* source, std::uint16_t key_code, bool key_down) override {
        return reinterpret_cast<QuartzEvent*>(
            CGEventCreateKeyboardEvent(native(source), static_cast<CGKeyCode>(key_code), key_down));
    }

    void set_flags(QuartzEvent* event, std::uint64_t flags) override {
        CGEventSetFlags(native(event), static_cast<CGEventFlags>(flags));
    }

    void set_unicode_string(QuartzEvent* event, std::span<const char16_t> units) override {
        // UniChar is a 16-bit integer type, not char16_t: copy rather than alias.
        const std::vector<UniChar> characters(units.begin(), units.end());
        CGEventKeyboardSetUnicodeString(native(event), characters.size(), characters.data());
    }

    void post_event(QuartzEvent* event) override { CGEventPost(kCGHIDEventTap, native(event)); }

    void release_event(QuartzEvent* event) override { CFRelease(native(event)); }
    void release_event_source(QuartzEventSource* source) override { CFRelease(native(source)); }
};

} // namespace

std::unique_ptr<QuartzInput> system_quartz_input() {
    return std::make_unique<SystemQuartzInput>();
}

} // namespace ostrelle
