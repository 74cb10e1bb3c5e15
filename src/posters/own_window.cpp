#include "posters/own_window.h"

namespace ostrelle {

OwnWindow& own_window() {
    static OwnWindow window;
    return window;
}

} // namespace ostrelle
