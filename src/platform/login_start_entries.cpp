#include "platform/login_start.h"

#include <sstream>

namespace ostrelle {
namespace {

// Characters that make an argument of Exec need quotes, and those that must be escaped inside them.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view ESCAPED_IN_QUOTES = "\"`$\\";

std::string quoted_argument(const std::string& argument) {
    std::string text;
    for (const char c : argument) {
        if (c == '%') {
            text += "%%"; // a lone % would start a field code
            continue;
        }
        if (ESCAPED_IN_QUOTES.find(c) != std::string_view::npos)
            text += '\\';
        text += c;
    }
    const bool needs_quotes = argument.empty() || argument.find_first_of(RESERVED) != std::string::npos;
    return needs_quotes ? "\"" + text + "\"" : text;
}

// The string type of desktop entries: a backslash, a line feed, a tab or a carriage return is written escaped.
std::string desktop_string(const std::string& value) {
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            text += c;
        }
    }
    return text;
}

std::string xml_text(const std::string& value) {
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        default:
            text += c;
        }
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

std::string desktop_exec_value(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& argument : command)
        line += (line.empty() ? "" : " ") + quoted_argument(argument);
    return desktop_string(line);
}

std::string autostart_desktop_entry(const std::vector<std::string>& command) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=") +
           LOGIN_ENTRY_NAME + "\nExec=" + desktop_exec_value(command) + "\nIcon=" + LOGIN_ENTRY_ID +
           "\nTerminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool desktop_entry_enabled(std::string_view entry) {
    std::istringstream lines{std::string(entry)};
    std::string line;
    bool in_main_group = false;
    while (std::getline(lines, line)) {
        const std::string_view text = trimmed(line);
        if (text.starts_with('[')) {
            in_main_group = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!in_main_group || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(text.substr(0, equals));
        const std::string_view value = trimmed(text.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

std::string launch_agent_plist(const std::vector<std::string>& command) {
    std::string arguments;
    for (const std::string& argument : command)
        arguments += "\t\t<string>" + xml_text(argument) + "</string>\n";
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "\t<key>Label</key>\n"
                       "\t<string>") +
           LOGIN_ENTRY_ID +
           "</string>\n"
           "\t<key>ProgramArguments</key>\n"
           "\t<array>\n" +
           arguments +
           "\t</array>\n"
           "\t<key>RunAtLoad</key>\n"
           "\t<true/>\n"
           "\t<key>LimitLoadToSessionType</key>\n"
           "\t<string>Aqua</string>\n"
           "\t<key>ProcessType</key>\n"
           "\t<string>Interactive</string>\n"
           "</dict>\n"
           "</plist>\n";
}

} // namespace ostrelle
