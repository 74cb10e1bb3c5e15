#pragma once

#include <filesystem>
#include <optional>

namespace ostrelle {

// The running executable, through any link it was started by (from bin/, to where it is installed).
std::filesystem::path program_path();

// The folder that holds the running executable.
inline std::filesystem::path program_directory() {
    return program_path().parent_path();
}

// Where the program's parts lie, given the folder of its executable: its data (locales/, desktop-copy.json) and its
// window module sit beside it, except in a macOS app bundle (NAME.app/Contents/MacOS/), where macOS expects the
// data in Contents/Resources and loadable modules in Contents/PlugIns.
struct ProgramLayout {
    std::filesystem::path data;
    std::filesystem::path modules;
};
ProgramLayout program_layout(const std::filesystem::path& program_directory);

// The app bundle (the NAME.app folder) that holds this program folder, if any.
std::optional<std::filesystem::path> enclosing_bundle(const std::filesystem::path& program_directory);

// The running program's layout.
ProgramLayout program_layout();

} // namespace ostrelle
