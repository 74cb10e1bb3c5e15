#include "localization/desktop_copy.h"

#include "errors.h"
#include "localization/languages.h"
#include "platform/file_bytes.h"
#include "platform/program_directory.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

namespace ostrelle {

std::string desktop(std::string_view key) {
    return desktop(key, program_layout().data / "desktop-copy.json");
}

std::string desktop(std::string_view key, const std::filesystem::path& file) {
    // Read and parsed on every call, so that the texts are always those of the file as it is now.
    const std::string bytes = read_file_bytes(file);
    const std::string name = path_text(file.filename());
    // The JSON parser would skip a byte-order mark silently; the file must not have one.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        throw ValueError(name + " begins with a byte-order mark");
    if (!is_valid_utf8(bytes))
        throw ValueError(name + " is not valid UTF-8");
    nlohmann::ordered_json copy;
    try {
        copy = nlohmann::ordered_json::parse(bytes);
    } catch (const nlohmann::json::exception& error) {
        // A syntax error, or a number too large for a double: either way the file is not usable JSON.
        throw ValueError(name + " is not valid JSON: " + error.what());
    }
    if (!copy.is_object())
        throw ValueError(name + " does not hold a JSON object");

    const std::string code = language();
    const auto texts = copy.find(code);
    if (texts == copy.end())
        throw KeyError(name + " has no member for the language '" + code + "'");
    if (!texts->is_object())
        throw ValueError(name + ": the member '" + code + "' is not an object");
    const auto text = texts->find(key);
    if (text == texts->end())
        throw KeyError(name + " has no text '" + std::string(key) + "' for the language '" + code + "'");
    if (!text->is_string())
        throw ValueError(name + ": the text '" + std::string(key) + "' for '" + code + "' is not a string");
    return text->get<std::string>();
}

} // namespace ostrelle
