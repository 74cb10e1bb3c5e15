#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ostrelle {

// One GNU gettext MO catalog, read by our own code: the format is small, a catalog must be checked strictly and a
// bad file reported clearly, and no library that reads it is at hand on all three platforms.
class MoCatalog {
public:
    // Reads a catalog from its bytes. Any malformed input is a ValueError; nothing is read outside the bytes.
    static MoCatalog parse(std::string_view bytes);
    // Reads a catalog file: OsError when it cannot be read, ValueError (naming the file) when it is malformed.
    static MoCatalog load(const std::filesystem::path& file);

    // The text of a message, or null when the catalog does not hold it.
    const std::string* find(std::string_view message_id) const;

    // Every message but the header entry, by ID.
    const std::map<std::string, std::string, std::less<>>& messages() const { return messages_; }

    // The header entry's text (empty when there is none) and the character set it declares, in lower case.
    const std::string& header() const { return header_; }
    const std::string& charset() const { return charset_; }

private:
    std::map<std::string, std::string, std::less<>> messages_;
    std::string header_;
    std::string charset_;
};

} // namespace ostrelle
