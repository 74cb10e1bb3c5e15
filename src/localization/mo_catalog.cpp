#include "localization/mo_catalog.h"

#include "errors.h"
#include "platform/file_bytes.h"
#include "text/text.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace ostrelle {
namespace {

constexpr std::uint32_t MAGIC = 0x950412de;
constexpr std::uint64_t HEADER_SIZE = 28; // magic, revision, count, two table offsets, hash size and offset
constexpr std::uint64_t ENTRY_SIZE = 8;   // length, offset

ValueError malformed(const std::string& reason) {
    return ValueError("Invalid MO catalog: " + reason);
}

// Words in the file's byte order, every access checked against the end of the bytes.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {
        if (bytes_.size() < HEADER_SIZE)
            throw malformed("the file is shorter than its header");
        if (word(0) != MAGIC) {
            big_endian_ = true;
            if (word(0) != MAGIC)
                throw malformed("the file does not begin with the MO magic number");
        }
    }

    std::uint32_t word(std::uint64_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 4)
            throw malformed("a number lies beyond the end of the file");
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(bytes_[offset + (big_endian_ ? k : 3 - k)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    // Entry index of a string table: its bytes, which must be followed by a NUL inside the file.
    std::string_view string(std::uint64_t table, std::uint64_t index) const {
        const std::uint64_t entry = table + index * ENTRY_SIZE;
        const std::uint64_t length = word(entry);
        const std::uint64_t offset = word(entry + 4);
        if (offset > bytes_.size() || bytes_.size() - offset <= length)
            throw malformed("a string lies beyond the end of the file");
        if (bytes_[offset + length] != '\0')
            throw malformed("a string is not terminated by NUL");
        return bytes_.substr(offset, length);
    }

    void check_table(std::uint64_t table, std::uint64_t count) const {
        if (table > bytes_.size() || (bytes_.size() - table) / ENTRY_SIZE < count)
            throw malformed("a string table lies beyond the end of the file");
    }

private:
    std::string_view bytes_;
    bool big_endian_ = false;
};

std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// The charset that "Content-Type: text/plain; charset=X" declares, in lower case; "ascii" when none is declared.
std::string declared_charset(std::string_view header) {
    while (!header.empty()) {
        const std::string_view line = header.substr(0, header.find('\n'));
        header.remove_prefix(std::min(line.size() + 1, header.size()));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || lower(trim(line.substr(0, colon), " \t\r")) != "content-type")
            continue;
        const std::string value = lower(line.substr(colon + 1));
        const auto start = value.find("charset=");
        if (start == std::string::npos)
            return "ascii";
        const std::string_view rest = std::string_view(value).substr(start + 8);
        return std::string(rest.substr(0, rest.find_first_of("; \t\r")));
    }
    return "ascii";
}

// The singular part of an entry: a plural entry holds its forms one after the other, separated by NUL.
std::string_view singular(std::string_view entry) {
    return entry.substr(0, entry.find('\0'));
}

} // namespace

MoCatalog MoCatalog::parse(std::string_view bytes) {
    const Reader reader(bytes);
    const std::uint32_t revision = reader.word(4);
    if ((revision >> 16) > 1)
        throw malformed("unsupported format revision " + std::to_string(revision >> 16));
    const std::uint64_t count = reader.word(8);
    const std::uint64_t originals = reader.word(12);
    const std::uint64_t translations = reader.word(16);
    reader.check_table(originals, count);
    reader.check_table(translations, count);

    std::vector<std::pair<std::string_view, std::string_view>> entries;
    entries.reserve(count);
    for (std::uint64_t index = 0; index < count; ++index)
        entries.emplace_back(reader.string(originals, index), reader.string(translations, index));

    MoCatalog catalog;
    const auto header = std::ranges::find_if(entries, [](const auto& entry) { return entry.first.empty(); });
    catalog.charset_ = declared_charset(header == entries.end() ? std::string_view() : header->second);
    bool (*valid)(std::string_view) = nullptr;
    if (catalog.charset_ == "utf-8" || catalog.charset_ == "utf8")
        valid = is_valid_utf8;
    else if (catalog.charset_ == "ascii" || catalog.charset_ == "us-ascii")
        valid = is_ascii;
    else
        throw malformed("unsupported character set \"" + catalog.charset_ + "\" (only UTF-8 and ASCII are read)");

    for (const auto& [original, translation] : entries) {
        if (!valid(original) || !valid(translation))
            throw malformed("a text is not valid " + catalog.charset_);
        if (original.empty()) {
            if (&original != &header->first)
                throw malformed("the header entry appears twice");
            catalog.header_ = translation;
            continue;
        }
        const std::string_view id = singular(original);
        if (id.empty())
            throw malformed("a message has an empty ID");
        if (!catalog.messages_.emplace(id, singular(translation)).second)
            throw malformed("the message ID \"" + std::string(id) + "\" appears twice");
    }
    return catalog;
}

MoCatalog MoCatalog::load(const std::filesystem::path& file) {
    const std::string bytes = read_file_bytes(file);
    try {
        return parse(bytes);
    } catch (const ValueError& error) {
        throw ValueError(path_text(file) + ": " + error.what());
    }
}

const std::string* MoCatalog::find(std::string_view message_id) const {
    const auto found = messages_.find(message_id);
    return found == messages_.end() ? nullptr : &found->second;
}

} // namespace ostrelle
