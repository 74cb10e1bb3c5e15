#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

namespace ostrelle {

struct Options {
    std::filesystem::path state_dir;
    bool no_ui = false;
    bool qr = false;        // headless: draw the pairing QR code on standard error even when it is no terminal
    bool minimized = false; // window: start with it minimised (as the start at login does)
    int port = 0;
    std::string host; // empty: detect
};

// Either the options to run with, or the exit status when the command line ends the program (help: 0, usage: 2).
using CommandLine = std::variant<Options, int>;

// Parses the arguments after the program name. Help goes to `out`, usage errors to `err`.
CommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace ostrelle
