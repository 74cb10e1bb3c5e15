#include "localization/languages.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>

namespace ostrelle {
namespace {

std::string_view before(std::string_view text, char separator) {
    return text.substr(0, text.find(separator));
}

bool is_supported(std::string_view code) {
    return std::ranges::find(SUPPORTED, code) != SUPPORTED.end();
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

std::string supported_language(std::string_view value) {
    std::string code(before(value, '.'));
    std::ranges::replace(code, '_', '-');
    if (is_supported(code))
        return code;
    const std::string_view base = before(code, '-');
    // Brazilian Portuguese is the only Portuguese there is, so every "pt" gets it.
    if (base == "pt")
        return "pt-BR";
    if (is_supported(base))
        return std::string(base);
    return "";
}

std::string choose_language(const LanguageSources& sources) {
    std::vector<std::string_view> values;
    values.push_back(before(sources.language_variable, ':'));
    values.insert(values.end(), sources.system.begin(), sources.system.end());
    const std::string_view ctype = before(sources.ctype_locale, '.');
    values.push_back(ctype == "C" || ctype == "POSIX" ? std::string_view() : ctype);
    values.push_back(sources.lang_variable);
    for (const std::string_view value : values) {
        std::string code = supported_language(value);
        if (!code.empty())
            return code;
    }
    return "en";
}

LanguageSources current_language_sources() {
    LanguageSources sources;
    sources.language_variable = environment("LANGUAGE");
    sources.system = system_languages();
    // A query only: the program never changes a locale of the process.
    if (const char* name = std::setlocale(LC_CTYPE, nullptr); name != nullptr)
        sources.ctype_locale = name;
    sources.lang_variable = environment("LANG");
    return sources;
}

std::string language() {
    return choose_language(current_language_sources());
}

} // namespace ostrelle
