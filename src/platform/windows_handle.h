#pragma once

// A kernel handle closed when it goes out of scope; for the Windows implementations only, which include this.
#include <memory>

#include <windows.h>

namespace ostrelle {

struct WindowsHandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using WindowsHandle = std::unique_ptr<void, WindowsHandleCloser>;

} // namespace ostrelle
