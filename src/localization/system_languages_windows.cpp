#include "localization/kernel32_languages.h"
#include "localization/languages.h"

#include <windows.h>

namespace ostrelle {
namespace {

class SystemKernel32 final : public Kernel32Languages {
public:
    bool get_user_preferred_ui_languages(unsigned long flags, unsigned long* count, wchar_t* buffer,
                                         unsigned long* size) override {
        return GetUserPreferredUILanguages(flags, count, buffer, size) != FALSE;
    }
    int get_user_default_locale_name(wchar_t* buffer, int size) override {
        return GetUserDefaultLocaleName(buffer, size);
    }
};

std::string to_utf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int wide_length = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace

std::vector<std::string> system_languages() {
    SystemKernel32 kernel32;
    std::vector<std::string> languages;
    for (const std::wstring& name : preferred_language_names(kernel32))
        languages.push_back(to_utf8(name));
    return languages;
}

} // namespace ostrelle
