#pragma once

#include "app/module_build.h"
#include "posters/injector.h"
#include "posters/own_window.h"

#include <filesystem>
#include <memory>

namespace ostrelle {

// On Linux the posters and their libraries (Xlib, XTest, libwayland, xkbcommon, sd-bus) live in a module beside the
// program, loaded when a poster is first used, so that a receiver that never types loads none of them.
struct PosterModuleEntry {
    ModuleBuild build;
    // The poster for the session this program runs in (arguments as for make_platform_poster).
    std::unique_ptr<Injector> (*make_poster)(const std::filesystem::path& state_directory, const OwnWindow& own_window);
    // Whether keys could be posted in this session; posts nothing and asks the user nothing.
    bool (*input_permission)();
};

inline constexpr const char* POSTER_MODULE_ENTRY = "ostrelle_poster_module";
using PosterModuleEntryFunction = const PosterModuleEntry* (*)();

// The file name of the poster module, which sits beside the program.
const char* poster_module_file();

// The poster module beside the program, loaded on the first call and kept until the process ends. An OsError when it
// cannot be loaded, a RuntimeError when it belongs to another build.
const PosterModuleEntry& poster_module();

} // namespace ostrelle
