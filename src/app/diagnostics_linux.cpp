// Whether keys could be posted on Linux: the X11 poster's own check, which opens a display with XTest and posts
// nothing.
#include "app/diagnostics.h"

#include "posters/x11/x11_key_poster.h"

namespace ostrelle {

bool input_permission() {
    return X11KeyPoster().trusted(false);
}

} // namespace ostrelle
