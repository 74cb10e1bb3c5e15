#include "posters/windows/windows_key_poster.h"

#include "errors.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "text/utf8.h"

#include <array>
#include <utility>

namespace ostrelle {
namespace {

// Virtual keys of the suffixes: VK_RETURN and VK_TAB.
constexpr std::array<std::pair<Suffix, std::uint16_t>, 2> SUFFIX_KEYS = {{{Suffix::enter, 13}, {Suffix::tab, 9}}};

// Windows lets no input through to a process with a higher integrity level; elevation counts too, so that an elevated
// token is never taken for one of ours.
bool outranks(const TokenRights& target, const TokenRights& ours) {
    return target.integrity_level > ours.integrity_level || (target.elevated && !ours.elevated);
}

} // namespace

WindowsKeyPoster::WindowsKeyPoster(std::unique_ptr<Win32Input> input) : input_(std::move(input)) {}

bool WindowsKeyPoster::trusted(bool) {
    return true;
}

void WindowsKeyPoster::ready() {
    void* window = input_->get_foreground_window();
    if (window == nullptr)
        throw RuntimeError(t(messages::NO_WINDOW_IN_FRONT));
    // A window whose owner cannot be told (it has just gone) leaves the ID at 0, which is never ours.
    std::uint32_t process_id = 0;
    input_->get_window_thread_process_id(window, &process_id);
    const std::uint32_t own_process_id = input_->get_current_process_id();
    if (process_id == own_process_id)
        throw RuntimeError(t(messages::NO_TARGET_WINDOW));
    if (process_id == 0)
        throw RuntimeError(t(messages::RIGHTS_OF_WINDOW_IN_FRONT_UNKNOWN));
    const TokenReading target = input_->read_process_token(process_id);
    // Only a process with more rights than ours (or another user's) keeps its token from us.
    if (target.error == ACCESS_DENIED_ERROR)
        throw RuntimeError(t(messages::WINDOW_IN_FRONT_HAS_HIGHER_RIGHTS));
    const TokenReading ours = input_->read_process_token(own_process_id);
    if (target.error != 0 || ours.error != 0)
        throw RuntimeError(t(messages::RIGHTS_OF_WINDOW_IN_FRONT_UNKNOWN));
    if (outranks(target.rights, ours.rights))
        throw RuntimeError(t(messages::WINDOW_IN_FRONT_HAS_HIGHER_RIGHTS));
}

void WindowsKeyPoster::key(std::uint16_t virtual_key, std::uint16_t scan, std::uint32_t flags) {
    const InputRecord record{KEYBOARD_RECORD, KeyboardInput{virtual_key, scan, flags, 0, 0}};
    if (input_->send_input(std::span(&record, 1)) != 1)
        throw OsError(t(messages::KEY_EVENT_REFUSED));
}

void WindowsKeyPoster::post(std::u32string_view text, Suffix suffix) {
    ready();
    // Each event goes alone, so a refusal stops the text exactly where it happened.
    for (const char16_t unit : to_utf16(text)) {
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
