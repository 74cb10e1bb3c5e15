#include "localization/kernel32_languages.h"

#include <algorithm>

namespace ostrelle {
namespace {

// The names in a list of NUL-terminated names; empty pieces (the final double NUL) are dropped.
std::vector<std::wstring> split_at_nul(std::wstring_view list) {
    std::vector<std::wstring> names;
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(L'\0'), list.size());
        if (end > 0)
            names.emplace_back(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return names;
}

} // namespace

std::vector<std::wstring> preferred_language_names(Kernel32Languages& kernel32) {
    unsigned long count = 0;
    unsigned long size = 0;
    if (kernel32.get_user_preferred_ui_languages(LANGUAGE_NAMES_FLAG, &count, nullptr, &size) && size > 0) {
        std::wstring buffer(size, L'\0');
        if (kernel32.get_user_preferred_ui_languages(LANGUAGE_NAMES_FLAG, &count, buffer.data(), &size))
            return split_at_nul(std::wstring_view(buffer).substr(0, size));
    }
    std::wstring name(LOCALE_NAME_CAPACITY, L'\0');
    const int length = kernel32.get_user_default_locale_name(name.data(), LOCALE_NAME_CAPACITY);
    if (length <= 0)
        return {};
    name.resize(std::min(name.find(L'\0'), name.size()));
    return {name};
}

} // namespace ostrelle
