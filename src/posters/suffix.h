#pragma once

#include <string_view>

namespace ostrelle {

// The key posted after each text.
enum class Suffix { none, enter, tab };

constexpr std::string_view suffix_text(Suffix suffix) {
    switch (suffix) {
    case Suffix::enter:
        return "enter";
    case Suffix::tab:
        return "tab";
    case Suffix::none:
        break;
    }
    return "none";
}

} // namespace ostrelle
