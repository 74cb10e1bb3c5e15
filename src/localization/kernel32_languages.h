#pragma once

#include <string>
#include <vector>

namespace ostrelle {

// The two kernel32 calls behind the Windows language list, with the system's own types (ULONG is unsigned long,
// WCHAR is wchar_t there), so that the algorithm over them is plain C++ and runs against a fake anywhere.
class Kernel32Languages {
public:
    virtual ~Kernel32Languages() = default;
    // GetUserPreferredUILanguages: buffer may be null; size is in wide characters, read and written.
    virtual bool get_user_preferred_ui_languages(unsigned long flags, unsigned long* count, wchar_t* buffer,
                                                 unsigned long* size) = 0;
    // GetUserDefaultLocaleName: the length written including the final NUL, or 0 on failure.
    virtual int get_user_default_locale_name(wchar_t* buffer, int size) = 0;
};

// MUI_LANGUAGE_NAME and LOCALE_NAME_MAX_LENGTH of <windows.h>, under names that do not clash with its macros.
inline constexpr unsigned long LANGUAGE_NAMES_FLAG = 8;
inline constexpr int LOCALE_NAME_CAPACITY = 85;

// The user's preferred UI languages, most preferred first; else the default locale's name; else nothing.
std::vector<std::wstring> preferred_language_names(Kernel32Languages& kernel32);

} // namespace ostrelle
