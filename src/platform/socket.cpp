#include "platform/socket.h"

namespace ostrelle {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

Socket::operator bool() const {
    return handle_ != invalid();
}

NativeSocket Socket::release() noexcept {
    const NativeSocket released = handle_;
    handle_ = invalid();
    return released;
}

} // namespace ostrelle
