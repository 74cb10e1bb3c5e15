#pragma once

#include "localization/kernel32_languages.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ostrelle {

// Answers the two kernel32 calls from canned values and records every call, as the system would see it.
class FakeKernel32Languages final : public Kernel32Languages {
public:
    struct UiCall {
        unsigned long flags;
        bool with_buffer;
        unsigned long size_given;
    };

    // GetUserPreferredUILanguages: whether each call succeeds, the size reported and the list written.
    bool size_call_succeeds = true;
    bool list_call_succeeds = true;
    std::wstring ui_languages; // with its NULs, the double NUL at the end included
    // GetUserDefaultLocaleName: an empty name means the call fails.
    std::wstring locale_name;

    std::vector<UiCall> ui_calls;
    std::vector<int> locale_calls; // buffer sizes given

    bool get_user_preferred_ui_languages(unsigned long flags, unsigned long* count, wchar_t* buffer,
                                         unsigned long* size) override {
        ui_calls.push_back({flags, buffer != nullptr, *size});
        *count = static_cast<unsigned long>(std::count(ui_languages.begin(), ui_languages.end(), L'\0'));
        if (buffer == nullptr) {
            *size = static_cast<unsigned long>(ui_languages.size());
            return size_call_succeeds;
        }
        if (!list_call_succeeds || *size < ui_languages.size())
            return false;
        std::copy(ui_languages.begin(), ui_languages.end(), buffer);
        *size = static_cast<unsigned long>(ui_languages.size());
        return true;
    }

    int get_user_default_locale_name(wchar_t* buffer, int size) override {
        locale_calls.push_back(size);
        if (locale_name.empty() || static_cast<int>(locale_name.size()) >= size)
            return 0;
        std::copy(locale_name.begin(), locale_name.end(), buffer);
        buffer[locale_name.size()] = L'\0';
        return static_cast<int>(locale_name.size()) + 1;
    }
};

} // namespace ostrelle
