#include "app/poster_module.h"

#include "platform/program_directory.h"
#include "platform/shared_library.h"

namespace ostrelle {
namespace {

struct LoadedPosterModule {
    std::filesystem::path file = program_layout().modules / poster_module_file();
    SharedLibrary library{file};
    const PosterModuleEntry* entry = reinterpret_cast<PosterModuleEntryFunction>(library.symbol(POSTER_MODULE_ENTRY))();
};

} // namespace

const char* poster_module_file() {
    return OSTRELLE_POSTER_MODULE_FILE;
}

const PosterModuleEntry& poster_module() {
    static const LoadedPosterModule loaded; // a failed load is tried again on the next call
    require_this_build(loaded.entry->build, "The typing part", loaded.file);
    return *loaded.entry;
}

} // namespace ostrelle
