#include "platform/shared_library.h"

#include "errors.h"

#include <dlfcn.h>

namespace ostrelle {

struct SharedLibrary::Handle {
    void* library;
};

namespace {

std::string last_error() {
    const char* reason = ::dlerror();
    return reason ? reason : "unknown reason";
}

} // namespace

// RTLD_NODELETE keeps it mapped after dlclose; RTLD_LOCAL keeps its symbols from anything loaded later.
SharedLibrary::SharedLibrary(const std::filesystem::path& file) : file_(file) {
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library)
        throw OsError("Cannot load " + file.string() + ": " + last_error());
    handle_ = std::make_unique<Handle>(Handle{library});
}

SharedLibrary::~SharedLibrary() {
    if (handle_)
        ::dlclose(handle_->library);
}

void* SharedLibrary::symbol(const std::string& name) const {
    ::dlerror();
    void* address = ::dlsym(handle_->library, name.c_str());
    if (!address)
        throw OsError("No " + name + " in " + file_.string() + ": " + last_error());
    return address;
}

} // namespace ostrelle
