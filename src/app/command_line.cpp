#include "app/command_line.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "platform/state_directory.h"
#include "protocol/wire.h"

#include <boost/program_options.hpp>

#include <ostream>
#include <vector>

namespace ostrelle {
namespace {

namespace po = boost::program_options;

constexpr const char* USAGE =
    "usage: ostrelle-receiver [-h] [--state-dir STATE_DIR] [--no-ui] [--qr] [--port PORT] [--host HOST]";

// Not among the translated texts: like the help option's own text, it stays English.
constexpr const char* QR_HELP = "with --no-ui, draw the pairing QR code on standard error even when that is not a "
                                "terminal (on a terminal it is always drawn)";

po::options_description option_descriptions() {
    po::options_description options("options");
    options.add_options()                                                //
        ("help,h", "show this help message and exit")                    //
        ("state-dir", po::value<std::string>()->value_name("STATE_DIR")) //
        ("no-ui", po::bool_switch(), t(messages::HELP_NO_UI).c_str())    //
        ("qr", po::bool_switch(), QR_HELP)                               //
        ("port", po::value<int>()->value_name("PORT"))                   //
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
        out << USAGE << "\n\n" << options;
        return 0;
    }
    Options result;
    result.no_ui = values["no-ui"].as<bool>();
    result.qr = values["qr"].as<bool>();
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
