#pragma once

#include "posters/injector.h"

#include <memory>

namespace ostrelle {

// The poster for the session this program runs in, chosen where the program is assembled: one per system, and at
// run time where a system has several.
std::unique_ptr<Injector> make_platform_poster();

} // namespace ostrelle
