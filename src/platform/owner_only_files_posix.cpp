#include "platform/owner_only_files.h"

#include "errors.h"
#include "platform/file_descriptor_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ostrelle {
namespace {

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// Removes a file this call created unless the whole step that made it succeeds.
class CreatedFile {
public:
    explicit CreatedFile(std::filesystem::path path) : path_(std::move(path)) {}
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    ~CreatedFile() {
        if (!kept_)
            ::unlink(path_.c_str());
    }

    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

} // namespace

void create_owner_only_file(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw os_error("Cannot create " + quoted(path), errno);
    CreatedFile created(path);
    // The umask may have taken bits away; the file is to be exactly owner read and write.
    if (::fchmod(file.get(), 0600) != 0)
        throw os_error("Cannot set the mode of " + quoted(path), errno);
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw os_error("Cannot write " + quoted(path), errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(file.get()) != 0)
        throw os_error("Cannot write " + quoted(path), errno);
    if (const int error = file.close())
        throw os_error("Cannot write " + quoted(path), error);
    created.keep();
}

void restrict_directory_to_owner(const std::filesystem::path& directory, const std::string& failure) {
    if (::chmod(directory.c_str(), 0700) != 0)
        throw os_error(failure, errno);
}

} // namespace ostrelle
