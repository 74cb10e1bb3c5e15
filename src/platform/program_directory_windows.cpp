#include "platform/program_directory.h"

#include "errors.h"

#include <string>

#include <windows.h>

namespace ostrelle {

std::filesystem::path program_path() {
    // The path can be longer than MAX_PATH; grow the buffer until the whole of it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw os_error("GetModuleFileNameW", static_cast<int>(GetLastError()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace ostrelle
