#include "app/command_line.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "platform/state_directory.h"
#include "protocol/wire.h"
#include "text/utf8.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <vector>

namespace ostrelle {
namespace {

namespace po = boost::program_options;

constexpr const char* OPTIONS_CAPTION = "options";
constexpr const char* USAGE =
    "usage: ostrelle-receiver [-h] [--state-dir STATE_DIR] [--no-ui] [--qr] [--minimized] [--port PORT] "
    "[--host HOST]";

po::options_description option_descriptions() {
    po::options_description options(OPTIONS_CAPTION);
    options.add_options()                                                     //
        ("help,h", "show this help message and exit")                         //
        ("state-dir", po::value<std::string>()->value_name("STATE_DIR"))      //
        ("no-ui", po::bool_switch(), t(messages::HELP_NO_UI).c_str())         //
        ("qr", po::bool_switch(), t(messages::HELP_QR).c_str())               //
        ("minimized", po::bool_switch(), t(messages::HELP_MINIMIZED).c_str()) //
        ("port", po::value<int>()->value_name("PORT"))                        //
        ("host", po::value<std::string>()->value_name("HOST"), t(messages::HELP_HOST).c_str());
    return options;
}

// "--host=" (an empty joined value) is a valid way to ask for the default, but the parser refuses an empty value
// after "=": hand it over as a separate, empty argument instead.
std::vector<std::string> split_empty_joined_values(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.size() > 3 && argument.starts_with("--") && argument.back() == '=' &&
            argument.find('=') == argument.size() - 1) {
            argument.pop_back();
            arguments.push_back(argument);
            arguments.emplace_back();
            continue;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

constexpr std::size_t HELP_WIDTH = 80;

// Words of `text` in lines of at most `width` characters (not bytes: a translated text is mostly letters of two or
// three bytes each). A word longer than a line gets a line of its own.
std::vector<std::string> wrap_by_characters(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word, line;
    std::size_t line_width = 0;
    while (words >> word) {
        const std::size_t word_width = count_code_points(word);
        if (!line.empty() && line_width + 1 + word_width > width) {
            lines.push_back(std::move(line));
            line.clear();
            line_width = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++line_width;
        }
        line += word;
        line_width += word_width;
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

// The option list with each help text wrapped by characters beside its option, as the parser's own printer would
// if it counted characters instead of bytes.
void print_options(std::ostream& out, const po::options_description& options) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::size_t column = 0;
    for (const auto& option : options.options()) {
        std::string name = "  " + option->format_name();
        const std::string parameter = option->format_parameter();
        if (!parameter.empty())
            name += " " + parameter;
        column = std::max(column, count_code_points(name) + 2);
        rows.emplace_back(std::move(name), option->description());
    }
    out << OPTIONS_CAPTION << ":\n";
    for (const auto& [name, description] : rows) {
        out << name;
        std::size_t at = count_code_points(name);
        for (const std::string& line : wrap_by_characters(description, HELP_WIDTH - column)) {
            out << std::string(column - at, ' ') << line << "\n";
            at = 0;
        }
        if (at != 0)
            out << "\n";
    }
}

int usage_error(std::ostream& err, const std::string& reason) {
    err << USAGE << "\n"
        << "ostrelle-receiver: error: " << reason << "\n";
    return 2;
}

} // namespace

CommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const po::options_description options = option_descriptions();
    po::variables_map values;
    try {
        const po::parsed_options parsed =
            po::command_line_parser(split_empty_joined_values(argc, argv)).options(options).run();
        // The parser would otherwise drop stray words silently.
        for (const po::option& option : parsed.options)
            if (option.position_key >= 0)
                return usage_error(err, "unrecognized arguments: " + option.value.front());
        po::store(parsed, values);
        po::notify(values);
    } catch (const po::error& error) {
        return usage_error(err, error.what());
    }

    if (values.count("help")) {
        out << USAGE << "\n\n";
        print_options(out, options);
        return 0;
    }
    Options result;
    result.no_ui = values["no-ui"].as<bool>();
    result.qr = values["qr"].as<bool>();
    result.minimized = values["minimized"].as<bool>();
    if (result.minimized && result.no_ui)
        return usage_error(err, "argument --minimized: not allowed with argument --no-ui");
    result.port = values.count("port") ? values["port"].as<int>() : PORT;
    if (result.port < 0 || result.port > 65535)
        return usage_error(err, "argument --port: must be from 0 to 65535");
    result.state_dir = values.count("state-dir") ? std::filesystem::path(values["state-dir"].as<std::string>())
                                                 : default_state_directory();
    if (values.count("host"))
        result.host = values["host"].as<std::string>();
    return result;
}

} // namespace ostrelle
