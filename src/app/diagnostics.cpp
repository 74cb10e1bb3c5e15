#include "app/diagnostics.h"

#include "errors.h"
#include "localization/languages.h"
#include "localization/messages.h"
#include "localization/mo_catalog.h"
#include "platform/program_directory.h"
#include "platform/system_description.h"
#include "version.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>
#include <version>

// Where an installation puts the program and its data, relative to the prefix; given by the build.
#ifndef OSTRELLE_INSTALL_DIR
#define OSTRELLE_INSTALL_DIR "lib/ostrelle-receiver"
#endif

namespace ostrelle {
namespace {

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::pair<std::string, int> check_catalog(const std::filesystem::path& locales_directory, std::string_view code) {
    const std::string which = "the catalog of " + in_quotes(code);
    const std::filesystem::path file = catalog_path(locales_directory, code);
    std::error_code error;
    if (std::filesystem::status(file, error).type() == std::filesystem::file_type::not_found)
        throw OsError(which + " is missing: " + file.string());
    MoCatalog catalog;
    try {
        catalog = MoCatalog::load(file);
    } catch (const Error& failure) {
        throw OsError(which + " cannot be read: " + failure.what());
    }
    const auto& messages = catalog.messages();
    if (messages.size() != CATALOG_MESSAGES)
        throw ValueError(which + " holds " + std::to_string(messages.size()) + " messages instead of " +
                         std::to_string(CATALOG_MESSAGES) + ": " + file.string());
    for (const auto& [id, text] : messages) {
        if (text.empty())
            throw ValueError(which + " has an empty text for " + in_quotes(id) + ": " + file.string());
        // A text that begins like a message ID was left untranslated, such as "T1040" for itself.
        if (text.starts_with("T10"))
            throw ValueError(which + " has a text beginning with \"T10\" for " + in_quotes(id) + ": " + file.string());
    }
    return {std::string(code), static_cast<int>(messages.size())};
}

void write_report(const std::filesystem::path& output, const std::string& text) {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out)
        throw os_error("Cannot write the report to " + output.string(), errno);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        throw os_error("Cannot write the report to " + output.string(), errno);
}

// Closes the toolkit on every way out, so that a failed check leaves no window behind either.
class ToolkitCloser {
public:
    explicit ToolkitCloser(DiagnosticsToolkit& toolkit) : toolkit_(toolkit) {}
    ~ToolkitCloser() { toolkit_.close(); }
    ToolkitCloser(const ToolkitCloser&) = delete;
    ToolkitCloser& operator=(const ToolkitCloser&) = delete;

private:
    DiagnosticsToolkit& toolkit_;
};

} // namespace

std::string report_text(const DiagnosticsReport& report, LineEnd line_end) {
    nlohmann::ordered_json languages = nlohmann::ordered_json::object();
    for (const auto& [code, count] : report.languages)
        languages[code] = count;
    nlohmann::ordered_json json;
    json["version"] = report.version;
    json["compiler"] = report.compiler;
    json["architecture"] = report.architecture;
    json["os"] = report.os_description;
    json["openssl"] = report.openssl_version;
    json["sqlite"] = report.sqlite_version;
    json["tk"] = report.toolkit_version;
    json["languages"] = std::move(languages);
    json["effective_language"] = report.effective_language;
    json["input_permission"] = report.input_permission;
    json["frozen"] = report.frozen;
    json["system_input_performed"] = report.system_input_performed;
    // Bytes that are not UTF-8 (a system text in another encoding) become U+FFFD instead of failing the report.
    const std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (line_end == LineEnd::lf)
        return text;
    // Every line feed of the dump is a line end: those inside strings are escaped as \n.
    std::string converted;
    converted.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

std::vector<std::pair<std::string, int>> check_catalogs(const std::filesystem::path& locales_directory) {
    std::vector<std::pair<std::string, int>> counts;
    for (const std::string_view code : SUPPORTED)
        counts.push_back(check_catalog(locales_directory, code));
    return counts;
}

bool is_frozen(const std::filesystem::path& program_directory, const std::filesystem::path& install_directory) {
    std::error_code error;
    // An app bundle is the installed layout wherever it is copied, unless a build made it.
    if (const std::optional<std::filesystem::path> bundle = enclosing_bundle(program_directory))
        return !std::filesystem::exists(bundle->parent_path() / "CMakeCache.txt", error);
    // Compared component by component from the end: ".../lib/ostrelle-receiver" ends with "lib/ostrelle-receiver".
    // An absolute installation folder (a LIBDIR given as a full path) must match whole.
    // "." names the top of the installation, which any folder may be.
    const auto parts = [](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> names;
        for (const auto& part : path.lexically_normal())
            if (!part.empty() && part != ".") // a trailing separator, the folder itself
                names.push_back(part);
        return names;
    };
    const std::vector<std::filesystem::path> program = parts(program_directory);
    const std::vector<std::filesystem::path> install = parts(install_directory);
    const bool located =
        install_directory.is_absolute()
            ? program == install
            : program.size() > install.size() && std::equal(install.rbegin(), install.rend(), program.rbegin());
    if (!located)
        return false;
    return !std::filesystem::exists(program_directory / "CMakeCache.txt", error);
}

std::string compiler_text() {
#if defined(__clang__)
#if defined(__apple_build_version__)
    std::string compiler = "Apple Clang ";
#else
    std::string compiler = "Clang ";
#endif
    compiler += std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
                std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    std::string compiler = "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
                           std::to_string(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_FULL_VER)
    std::string compiler = "MSVC " + std::to_string(_MSC_FULL_VER / 10000000) + "." +
                           std::to_string(_MSC_FULL_VER / 100000 % 100) + "." + std::to_string(_MSC_FULL_VER % 100000);
#else
    std::string compiler = "unknown compiler";
#endif
#if defined(_LIBCPP_VERSION)
    return compiler + ", libc++ " + std::to_string(_LIBCPP_VERSION);
#elif defined(__GLIBCXX__)
    return compiler + ", libstdc++ " + std::to_string(__GLIBCXX__);
#elif defined(_MSVC_STL_UPDATE)
    return compiler + ", MSVC STL " + std::to_string(_MSVC_STL_UPDATE);
#else
    return compiler;
#endif
}

void diagnostics(const std::filesystem::path& output, DiagnosticsToolkit& toolkit,
                 const std::filesystem::path& program_directory) {
    DiagnosticsReport report;
    {
        ToolkitCloser closer(toolkit);
        toolkit.open();
        report.languages = check_catalogs(program_layout(program_directory).data / "locales");
        report.input_permission = input_permission();
        report.version = VERSION;
        report.compiler = compiler_text();
        report.architecture = machine_architecture();
        report.os_description = os_description();
        report.openssl_version = OpenSSL_version(OPENSSL_VERSION);
        report.sqlite_version = sqlite3_libversion();
        report.toolkit_version = toolkit.version();
        report.effective_language = language();
        report.frozen = is_frozen(program_directory, OSTRELLE_INSTALL_DIR);
        report.system_input_performed = false;
    }
    // Only now that the toolkit is gone, and in one write.
    write_report(output, report_text(report));
}

int run_diagnostics(const std::filesystem::path& output, DiagnosticsToolkit& toolkit) {
    try {
        diagnostics(output, toolkit, program_directory());
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: diagnostics: " << error.what() << "\n";
        return 1;
    }
}

} // namespace ostrelle
