#include "errors.h"

#include <system_error>

namespace ostrelle {

OsError os_error(const std::string& what, int error_number) {
    return OsError(what + ": " + std::system_category().message(error_number));
}

} // namespace ostrelle
