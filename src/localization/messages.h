#pragma once

#include <concepts>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace ostrelle {

// One named value for a {name} placeholder: a text, an integer in decimal, or an error by its message.
struct MessageArg {
    MessageArg(std::string name, std::string_view value) : name(std::move(name)), value(value) {}
    MessageArg(std::string name, const char* value) : name(std::move(name)), value(value) {}
    MessageArg(std::string name, const std::string& value) : name(std::move(name)), value(value) {}
    MessageArg(std::string name, std::integral auto value) : name(std::move(name)), value(std::to_string(value)) {}
    MessageArg(std::string name, const std::exception& error) : name(std::move(name)), value(error.what()) {}

    std::string name;
    std::string value;
};

// The message domain: every catalog file is locales/<language>/LC_MESSAGES/receiver.mo.
inline constexpr std::string_view MESSAGE_DOMAIN = "receiver";

// Builds the catalog chain once: the chosen language's catalog, then English. Fails (OsError naming the
// domain "receiver") when neither exists. Must run before any other thread starts.
void load_catalogs();
void load_catalogs(const std::filesystem::path& locales_directory, const std::string& chosen_language);

// Where the catalog of one language lies under a locales directory.
std::filesystem::path catalog_path(const std::filesystem::path& locales_directory, std::string_view language);

// The text of a message in the language chosen at start, placeholders filled. An unknown ID stands for itself.
std::string t(std::string_view message_id, std::initializer_list<MessageArg> args = {});

// Fills every {name} of a text; {{ and }} stand for single braces. A placeholder without a value is a KeyError
// naming it; a lone brace or a placeholder that is empty, numeric or not a plain name is a ValueError.
std::string format_message(std::string_view text, std::span<const MessageArg> args);

} // namespace ostrelle
