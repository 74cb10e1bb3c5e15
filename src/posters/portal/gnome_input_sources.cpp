#include "posters/portal/gnome_input_sources.h"

#include "platform/child_process.h"

#include <algorithm>
#include <regex>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

constexpr const char* SCHEMA = "org.gnome.desktop.input-sources";
// GNOME Shell keeps a slot of every keymap for the layout of the UI language.
constexpr std::uint32_t USER_LAYOUTS_PER_KEYMAP = 3;
constexpr auto GSETTINGS_WAIT = std::chrono::seconds(2);

using Source = std::pair<std::string, std::string>; // type ("xkb", "ibus") and identifier ("us", "ru+phonetic")

// A list of (type, identifier) pairs as GVariant text prints it: [('xkb', 'us'), ('xkb', 'ru')].
std::vector<Source> parse_sources(const std::string& text) {
    static const std::regex pair(R"re(\(\s*'([^']*)'\s*,\s*'([^']*)'\s*\))re");
    std::vector<Source> sources;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it)
        sources.emplace_back((*it)[1].str(), (*it)[2].str());
    return sources;
}

std::optional<std::string> read_setting(const char* key) {
    try {
        ChildProcess gsettings({"gsettings", "get", SCHEMA, key});
        std::optional<std::string> line = gsettings.read_line(GSETTINGS_WAIT);
        if (gsettings.wait(GSETTINGS_WAIT) != 0)
            return std::nullopt;
        return line;
    } catch (const std::exception&) {
        return std::nullopt; // no gsettings: not a GNOME desktop
    }
}

} // namespace

std::optional<std::uint32_t> gnome_active_layout(const std::string& sources_text, const std::string& mru_text,
                                                 std::uint32_t layout_count) {
    std::vector<Source> sources = parse_sources(sources_text);
    if (sources.empty() ||
        std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.first != "xkb"; }))
        return std::nullopt; // an input method brings a layout of its own choosing
    // The shell counts each layout once.
    std::vector<Source> distinct;
    for (const Source& source : sources)
        if (std::find(distinct.begin(), distinct.end(), source) == distinct.end())
            distinct.push_back(source);
    const std::vector<Source> used = parse_sources(mru_text);
    const auto current = used.empty() ? distinct.begin() : std::find(distinct.begin(), distinct.end(), used.front());
    if (current == distinct.end())
        return std::nullopt;
    const auto index = static_cast<std::uint32_t>(current - distinct.begin());
    const std::uint32_t first_of_keymap = index - index % USER_LAYOUTS_PER_KEYMAP;
    const std::uint32_t in_keymap =
        std::min<std::uint32_t>(USER_LAYOUTS_PER_KEYMAP, static_cast<std::uint32_t>(distinct.size()) - first_of_keymap);
    if (layout_count != in_keymap + 1)
        return std::nullopt; // not the keymap the shell would have made of these settings
    return index % USER_LAYOUTS_PER_KEYMAP;
}

std::optional<std::uint32_t> gnome_active_layout(std::uint32_t layout_count) {
    const std::optional<std::string> sources = read_setting("sources");
    const std::optional<std::string> used = read_setting("mru-sources");
    if (!sources || !used)
        return std::nullopt;
    return gnome_active_layout(*sources, *used, layout_count);
}

} // namespace ostrelle
