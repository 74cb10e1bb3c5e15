#include "platform/file_bytes.h"

#include "errors.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace ostrelle {
namespace {

// The C library's errno values, which are not the system's error codes on Windows.
OsError file_error(const std::filesystem::path& file, int error_number) {
    return OsError("Cannot read " + path_text(file) + ": " + std::generic_category().message(error_number));
}

} // namespace

std::string read_file_bytes(const std::filesystem::path& file) {
    // A folder opens like a file on some systems and then reads as empty; refuse it plainly.
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored))
        throw file_error(file, EISDIR);
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw file_error(file, errno != 0 ? errno : ENOENT);
    std::string bytes;
    char chunk[16384];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        throw file_error(file, errno != 0 ? errno : EIO);
    return bytes;
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace ostrelle
