#pragma once

#include <filesystem>
#include <string>

namespace ostrelle::testing {

// Read back from the system: what keeps the file or folder from being owner-only. Empty when its access list
// grants the current user alone (read and write at least), with no entry inherited and inheritance cut.
// Under wine, which keeps no access list but a Unix mode and reports one made from that mode, only the entries
// such a mode can show are judged: the system account it always adds and the missing cut are let pass.
// Windows only.
std::string owner_only_fault(const std::filesystem::path& path);

// Whether the program runs under wine rather than Windows.
bool under_wine();

} // namespace ostrelle::testing
