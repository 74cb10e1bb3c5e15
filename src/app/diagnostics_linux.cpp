// Whether keys could be posted on Linux, asked of the poster this session would use; posts nothing and asks the user
// nothing. Not where the posters' module cannot be loaded.
#include "app/diagnostics.h"

#include "app/poster_module.h"
#include "errors.h"

namespace ostrelle {

bool input_permission() {
    try {
        return poster_module().input_permission();
    } catch (const Error&) {
        return false;
    }
}

} // namespace ostrelle
