#pragma once

namespace ostrelle {

inline constexpr const char* VERSION = "0.1.0";

} // namespace ostrelle
