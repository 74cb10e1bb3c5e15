#include "posters/macos/key_poster.h"

#include "errors.h"
#include "localization/desktop_copy.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "text/utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ostrelle {
namespace {

// Key codes of the suffixes: kVK_Return and kVK_Tab.
constexpr std::array<std::pair<Suffix, std::uint16_t>, 2> SUFFIX_KEYS = {{{Suffix::enter, 36}, {Suffix::tab, 48}}};

// Every text event carries its character as a Unicode string; the key code itself says nothing.
constexpr std::uint16_t TEXT_KEY_CODE = 0;

struct SourceRelease {
    QuartzInput* input;
    void operator()(QuartzEventSource* source) const { input->release_event_source(source); }
};
struct EventRelease {
    QuartzInput* input;
    void operator()(QuartzEvent* event) const { input->release_event(event); }
};
using Source = std::unique_ptr<QuartzEventSource, SourceRelease>;
using Event = std::unique_ptr<QuartzEvent, EventRelease>;

// A missing source or event is a failed post, never a silent gap in the text.
Event create_event(QuartzInput& input, QuartzEventSource* source, std::uint16_t key_code, bool key_down) {
    Event event(input.create_keyboard_event(source, key_code, key_down), EventRelease{&input});
    if (!event)
        throw OsError(t(messages::KEY_EVENT_REFUSED));
    // An event from the HID system state carries the modifiers the user holds: a held Command would turn the text
    // into shortcuts, a held Shift would turn Tab into Shift-Tab.
    input.set_flags(event.get(), 0);
    return event;
}

// One key-down and key-up pair; the Unicode string is set on both unless units is empty.
void post_pair(QuartzInput& input, QuartzEventSource* source, std::uint16_t key_code, std::u16string_view units) {
    // Both events exist before the key-down goes out, so that a key is never left held down.
    const Event down = create_event(input, source, key_code, true);
    const Event up = create_event(input, source, key_code, false);
    if (!units.empty()) {
        input.set_unicode_string(down.get(), units);
        input.set_unicode_string(up.get(), units);
    }
    input.post_event(down.get());
    input.post_event(up.get());
}

} // namespace

KeyPoster::KeyPoster(std::unique_ptr<QuartzInput> input, std::function<std::string()> access_text)
    : input_(std::move(input)), access_text_(std::move(access_text)) {
    if (!access_text_)
        access_text_ = [] { return desktop("access"); };
}

bool KeyPoster::trusted(bool prompt) {
    // Asked anew every time: a permission granted meanwhile counts at once, without a restart.
    const bool answer = prompt ? input_->is_process_trusted_with_prompt() : input_->is_process_trusted();
    refused_ = !answer;
    return answer;
}

std::string KeyPoster::refusal() const {
    return refused_ ? access_text_() : std::string();
}

void KeyPoster::ready() {
    if (!input_->is_process_trusted())
        throw PermissionError(access_text_());
    const std::optional<std::int64_t> front = input_->frontmost_process_id();
    if (!front || *front == input_->current_process_id())
        throw RuntimeError(t(messages::NO_TARGET_APPLICATION));
    // The system would drop every event without a word, and the scan would count as typed.
    if (input_->is_secure_event_input_enabled())
        throw RuntimeError(t(messages::SECURE_INPUT_ON));
}

void KeyPoster::post(std::u32string_view text, Suffix suffix) {
    ready();
    const Source source(input_->create_event_source(), SourceRelease{input_.get()});
    if (!source)
        throw OsError(t(messages::KEY_EVENT_REFUSED));
    // One pair per code point: a character beyond U+FFFF goes as one pair carrying both of its surrogates.
    for (std::size_t i = 0; i < text.size(); ++i)
        post_pair(*input_, source.get(), TEXT_KEY_CODE, to_utf16(text.substr(i, 1)));
    for (const auto& [name, key_code] : SUFFIX_KEYS) {
        if (name == suffix)
            post_pair(*input_, source.get(), key_code, {});
    }
}

} // namespace ostrelle
