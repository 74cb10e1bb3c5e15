#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace ostrelle {

// A shared library loaded at run time (dlopen, LoadLibrary). It stays mapped until the process ends, even after
// this object is gone: toolkits such as Qt do not survive being unloaded.
class SharedLibrary {
public:
    // OsError with the system's reason when the file cannot be loaded.
    explicit SharedLibrary(const std::filesystem::path& file);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol; OsError when the library has none of that name.
    void* symbol(const std::string& name) const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::filesystem::path file_;
};

} // namespace ostrelle
