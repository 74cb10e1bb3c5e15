#pragma once

#include "supported_languages.h" // SUPPORTED, made by CMake from the one list of languages

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

// The operating system's preferred interface languages, most preferred first; empty where there are none.
std::vector<std::string> system_languages();

// The effective interface language, one of SUPPORTED, worked out afresh on every call.
std::string language();

// The raw values the language is chosen from, as the process holds them at one moment.
struct LanguageSources {
    std::string language_variable;   // LANGUAGE, whole ("de:fr"); empty when unset
    std::vector<std::string> system; // system_languages()
    std::string ctype_locale;        // name of the current LC_CTYPE locale ("de_DE.UTF-8", "C")
    std::string lang_variable;       // LANG, whole; empty when unset
};

// Reads the four sources from the environment, the system and the current LC_CTYPE locale (never set here).
LanguageSources current_language_sources();

// The supported code that one value names ("pt_BR.UTF-8" -> "pt-BR", "de_DE@euro" -> "de"), or "".
std::string supported_language(std::string_view value);

// The first source that names a supported language wins; "en" when none does.
std::string choose_language(const LanguageSources& sources);

} // namespace ostrelle
