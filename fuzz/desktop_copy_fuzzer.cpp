// A desktop-copy file's bytes through the desktop-copy lookup, for a key and a language picked by the input's length.
// The lookup reads a file, so each input is written to one file in a directory made once per run. Our own error kinds
// are expected outcomes; anything else is a finding.
#include "errors.h"
#include "localization/desktop_copy.h"
#include "localization/languages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ostrelle {
namespace {

// A directory of our own under the temporary folder, made on first use and removed when the run ends.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrelle-desktop-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("desktop_copy_fuzzer: mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::filesystem::path path;
};

const std::filesystem::path& copy_file() {
    static const ScratchDirectory directory;
    static const std::filesystem::path file = directory.path / "desktop-copy.json";
    return file;
}

void check(std::string_view bytes) {
    const std::filesystem::path& file = copy_file();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "desktop_copy_fuzzer: cannot write %s\n", file.c_str());
            std::abort();
        }
    }
    // One language and one key per input, both picked by its length, so that each run reparses the file once.
    const std::string code(SUPPORTED[bytes.size() % SUPPORTED.size()]);
    setenv("LANGUAGE", code.c_str(), 1);
    constexpr std::array<const char*, 4> KEYS = {"access", "help_label", "help", "startup_error"};
    try {
        desktop(KEYS[bytes.size() / SUPPORTED.size() % KEYS.size()], file);
    } catch (const Error&) {
    }
}

} // namespace
} // namespace ostrelle

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ostrelle::check(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
