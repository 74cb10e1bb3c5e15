#include "platform/program_directory.h"

namespace ostrelle {

std::optional<std::filesystem::path> enclosing_bundle(const std::filesystem::path& program_directory) {
    // "a/B.app/Contents/MacOS/" names the same folder as "a/B.app/Contents/MacOS".
    std::filesystem::path folder = program_directory.lexically_normal();
    if (folder.filename().empty())
        folder = folder.parent_path();
    const std::filesystem::path contents = folder.parent_path();
    const std::filesystem::path bundle = contents.parent_path();
    if (folder.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
        return std::nullopt;
    return bundle;
}

ProgramLayout program_layout(const std::filesystem::path& program_directory) {
    if (const auto bundle = enclosing_bundle(program_directory))
        return {*bundle / "Contents" / "Resources", *bundle / "Contents" / "PlugIns"};
    return {program_directory, program_directory};
}

ProgramLayout program_layout() {
    return program_layout(program_directory());
}

} // namespace ostrelle
