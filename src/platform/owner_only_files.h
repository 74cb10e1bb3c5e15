#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ostrelle {

// Creates a new file that only the current user can read or write from its first moment (POSIX: mode 0600 whatever
// the umask; Windows: an access list granting the current user alone, set at creation), writes `bytes` and flushes
// them to disk. Refuses to replace anything already there and leaves nothing behind when it fails. OsError "Cannot
// create '<path>': ...", "Cannot set the mode of '<path>': ..." or "Cannot write '<path>': ...".
void create_owner_only_file(const std::filesystem::path& path, std::string_view bytes);

// Puts a file made as by create_owner_only_file in the place of `path`, whatever was there, in one step: a reader
// sees the old bytes or the new, never a part. The new file is written beside it first (`path` + ".new"); when that
// or the replacement fails, `path` is left as it was and nothing else remains. OsError as above, or "Cannot replace
// '<path>': ...".
void replace_owner_only_file(const std::filesystem::path& path, std::string_view bytes);

// Restricts an existing directory to the current user (POSIX: mode 0700; Windows: the owner-only access list).
// OsError "<failure>: <the system's reason>".
void restrict_directory_to_owner(const std::filesystem::path& directory, const std::string& failure);

} // namespace ostrelle
