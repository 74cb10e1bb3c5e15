#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

// The interface languages, in the order the diagnostics report lists them.
inline constexpr std::array<std::string_view, 10> SUPPORTED = {"en", "ru", "es",  "fr", "pt-BR",
                                                               "it", "tr", "pl", "de", "nl"};

// The operating system's preferred interface languages, most preferred first; empty where there are none.
std::vector<std::string> system_languages();

// The effective interface language, one of SUPPORTED, worked out afresh on every call.
std::string language();

} // namespace ostrelle
