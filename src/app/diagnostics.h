#pragma once

#include "app/window_part.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrelle {

// The twelve members of the report, in the order they are written; report_text gives them their JSON keys ("os",
// "openssl", "sqlite", "tk", ...).
struct DiagnosticsReport {
    std::string version; // the program's
    std::string compiler;
    std::string architecture;
    std::string os_description;
    std::string openssl_version;
    std::string sqlite_version;
    std::string toolkit_version;
    std::vector<std::pair<std::string, int>> languages; // in the order of SUPPORTED
    std::string effective_language;
    bool input_permission = false;
    bool frozen = false;
    bool system_input_performed = false;
};

// The number of messages every catalog must hold besides its header.
inline constexpr int CATALOG_MESSAGES = 76;

enum class LineEnd { lf, crlf };
#if defined(_WIN32)
inline constexpr LineEnd PLATFORM_LINE_END = LineEnd::crlf;
#else
inline constexpr LineEnd PLATFORM_LINE_END = LineEnd::lf;
#endif

// The report as written: 2-space indentation, text outside ASCII unescaped, no line end after the final brace.
std::string report_text(const DiagnosticsReport& report, LineEnd line_end = PLATFORM_LINE_END);

// Loads each language's catalog alone, with no fallback, and checks it: present, readable, exactly CATALOG_MESSAGES
// messages, none empty and none beginning with "T10". Returns the counts in the order of SUPPORTED; the first failure
// is a ValueError or OsError naming the language.
std::vector<std::pair<std::string, int>> check_catalogs(const std::filesystem::path& locales_directory);

// Whether a program in this folder runs from its installed layout: the folder's path ends with the installation
// folder (such as "lib/ostrelle-receiver"; "." where the program sits at the top of an installation that may be
// anywhere, as on Windows) and holds no CMakeCache.txt, which only a build folder has; or it lies in an app bundle,
// and the folder that holds the bundle has no CMakeCache.txt.
bool is_frozen(const std::filesystem::path& program_directory, const std::filesystem::path& install_directory);

// The compiler and C++ library this build used, such as "GCC 12.2.0, libstdc++ 20230120".
std::string compiler_text();

// The platform's parts of the report, from the platform's own file.
bool input_permission(); // whether keys could be posted; nothing is posted or asked

// Checks the installation found in program_directory and writes the report to `output` in one write, after
// everything else and after the toolkit is closed. Fails with the first failed check; then nothing is written.
void diagnostics(const std::filesystem::path& output, DiagnosticsToolkit& toolkit,
                 const std::filesystem::path& program_directory);

// The diagnostics mode of the program: the report for the running program, or the failure on standard error.
// Returns the exit status.
int run_diagnostics(const std::filesystem::path& output, DiagnosticsToolkit& toolkit);

} // namespace ostrelle
