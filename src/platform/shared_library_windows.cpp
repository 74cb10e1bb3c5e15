#include "platform/shared_library.h"

#include "errors.h"
#include "platform/system_error_text.h"

#include <windows.h>

namespace ostrelle {

struct SharedLibrary::Handle {
    HMODULE library;
};

// Never freed: Windows has no RTLD_NODELETE, and a toolkit must not be unloaded before the process ends.
SharedLibrary::SharedLibrary(const std::filesystem::path& file) : file_(file) {
    HMODULE library = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        throw OsError("Cannot load " + file.string() + ": " + system_error_text(::GetLastError()));
    handle_ = std::make_unique<Handle>(Handle{library});
}

SharedLibrary::~SharedLibrary() = default;

void* SharedLibrary::symbol(const std::string& name) const {
    const FARPROC address = ::GetProcAddress(handle_->library, name.c_str());
    if (!address)
        throw OsError("No " + name + " in " + file_.string() + ": " + system_error_text(::GetLastError()));
    return reinterpret_cast<void*>(address);
}

} // namespace ostrelle
