#include "platform/owner_only_files.h"

#include "errors.h"

#include <system_error>

namespace ostrelle {

void replace_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temporary = path;
    temporary += ".new";
    // One an interrupted replacement left behind.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    create_owner_only_file(temporary, bytes);
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        throw OsError("Cannot replace '" + path.string() + "': " + error.message());
    }
}

} // namespace ostrelle
