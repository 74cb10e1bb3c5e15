#include "posters/windows/windows_key_poster.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "protocol/utf8.h"

#include <array>
#include <utility>

namespace ostrelle {
namespace {

// Virtual keys of the suffixes: VK_RETURN and VK_TAB.
constexpr std::array<std::pair<Suffix, std::uint16_t>, 2> SUFFIX_KEYS = {{{Suffix::enter, 13}, {Suffix::tab, 9}}};

} // namespace

WindowsKeyPoster::WindowsKeyPoster(std::unique_ptr<Win32Input> input) : input_(std::move(input)) {}

bool WindowsKeyPoster::trusted(bool) {
    return true;
}

void WindowsKeyPoster::ready() {
    void* window = input_->get_foreground_window();
    if (window == nullptr)
        throw RuntimeError(t(messages::NO_TARGET_WINDOW));
    // A window whose owner cannot be told leaves the ID at 0, which is never ours.
    std::uint32_t process_id = 0;
    input_->get_window_thread_process_id(window, &process_id);
    if (process_id == input_->get_current_process_id())
        throw RuntimeError(t(messages::NO_TARGET_WINDOW));
}

void WindowsKeyPoster::key(std::uint16_t virtual_key, std::uint16_t scan, std::uint32_t flags) {
    const InputRecord record{KEYBOARD_RECORD, KeyboardInput{virtual_key, scan, flags, 0, 0}};
    if (input_->send_input(std::span(&record, 1)) != 1)
        throw OsError(t(messages::KEY_EVENT_REFUSED));
}

void WindowsKeyPoster::post(const std::string& text, Suffix suffix) {
    ready();
    // Each event goes alone, so a refusal stops the text exactly where it happened.
    for (const char16_t unit : to_utf16(decode_code_points(text))) {
        key(0, unit, UNICODE_EVENT);
        key(0, unit, UNICODE_EVENT | KEY_UP_EVENT);
    }
    for (const auto& [name, virtual_key] : SUFFIX_KEYS) {
        if (name == suffix) {
            key(virtual_key, 0, 0);
            key(virtual_key, 0, KEY_UP_EVENT);
        }
    }
}

} // namespace ostrelle
