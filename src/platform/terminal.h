#pragma once

namespace ostrelle {

// Whether standard error goes to a terminal, where a person may look at it.
bool standard_error_is_terminal();

} // namespace ostrelle
