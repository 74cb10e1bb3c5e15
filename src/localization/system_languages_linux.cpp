#include "localization/languages.h"

namespace ostrelle {

// Linux desktops state their preference through LANGUAGE, LANG and the locale alone.
std::vector<std::string> system_languages() {
    return {};
}

} // namespace ostrelle
