#pragma once

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace ostrelle {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets one environment variable (nullopt unsets it).
inline void set_environment(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value ? value->c_str() : ""); // an empty value unsets on Windows
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
}

// Sets environment variables for one test (nullopt unsets) and puts the old values back afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
            set_environment(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            set_environment(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

#if defined(MSGFMT)
// Compiles a catalog source with msgfmt, as the build does for the shipped catalogs.
inline std::filesystem::path compile_catalog(const std::filesystem::path& mo_file, const std::string& po_source) {
    const std::filesystem::path po_file = mo_file.parent_path() / (mo_file.stem().string() + ".po");
    write_file(po_file, po_source);
    const std::string command = std::string(MSGFMT) + " -o '" + mo_file.string() + "' '" + po_file.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("msgfmt failed: " + command);
    std::filesystem::remove(po_file);
    return mo_file;
}
#endif

inline std::string po_header(const std::string& charset) {
    return "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=" + charset + "\\n\"\n\n";
}

} // namespace ostrelle
