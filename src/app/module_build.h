#pragma once

#include "version.h"

#include <filesystem>
#include <string_view>

namespace ostrelle {

// A part of the program built as a module of its own and loaded on demand shares the program's classes: both must
// come from the same version and compiler. Every module's entry begins with the build it came from.
struct ModuleBuild {
    const char* version;
    const char* compiler;
};

#if defined(__VERSION__)
#define OSTRELLE_COMPILER __VERSION__
#else
#define OSTRELLE_TEXT(x) #x
#define OSTRELLE_EXPANDED_TEXT(x) OSTRELLE_TEXT(x)
#define OSTRELLE_COMPILER "MSVC " OSTRELLE_EXPANDED_TEXT(_MSC_FULL_VER)
#endif

// The build of the code that includes this header, program or module. A constant, so that a module's entry holds its
// own build's values and not, through the program's symbols, the program's.
inline constexpr ModuleBuild THIS_BUILD{VERSION, OSTRELLE_COMPILER};

// RuntimeError naming `part` and `file` when `module` is not of this build.
void require_this_build(const ModuleBuild& module, std::string_view part, const std::filesystem::path& file);

} // namespace ostrelle

#if defined(_WIN32)
#define OSTRELLE_MODULE_EXPORT __declspec(dllexport)
#else
#define OSTRELLE_MODULE_EXPORT __attribute__((visibility("default")))
#endif
