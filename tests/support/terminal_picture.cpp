#include "support/terminal_picture.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace ostrelle::testing {
namespace {

constexpr int PIXELS_PER_CELL = 4;

// (top dark, bottom dark) of each character the drawing may use.
const std::map<std::string, std::pair<bool, bool>> HALF_BLOCKS = {
    {" ", {false, false}}, {"\u2580", {true, false}}, {"\u2584", {false, true}}, {"\u2588", {true, true}}};

std::string without_escapes(const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r')
            continue;
        if (line[i] == '\x1b') {
            i = line.find('m', i); // every sequence the drawing uses is a colour setting
            if (i == std::string::npos)
                break;
            continue;
        }
        text += line[i];
    }
    return text;
}

// One UTF-8 character at `at`.
std::string character_at(const std::string& text, std::size_t at) {
    std::size_t length = 1;
    while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        ++length;
    return text.substr(at, length);
}

} // namespace

Cells terminal_cells(const std::string& drawing) {
    Cells cells;
    std::size_t start = 0;
    while (start < drawing.size()) {
        const std::size_t end = std::min(drawing.find('\n', start), drawing.size());
        const std::string raw = drawing.substr(start, end - start);
        start = end + 1;
        if (!raw.starts_with('\x1b'))
            continue;
        const std::string line = without_escapes(raw);
        std::vector<bool> top, bottom;
        for (std::size_t at = 0; at < line.size();) {
            const std::string character = character_at(line, at);
            at += character.size();
            const auto block = HALF_BLOCKS.find(character);
            if (block == HALF_BLOCKS.end()) {
                ADD_FAILURE() << "not a half block: '" << character << "'";
                return {};
            }
            top.push_back(block->second.first);
            bottom.push_back(block->second.second);
        }
        if (!cells.empty() && top.size() != cells.front().size()) {
            ADD_FAILURE() << "line " << cells.size() / 2 << " is " << top.size() << " wide, not "
                          << cells.front().size();
            return {};
        }
        cells.push_back(std::move(top));
        cells.push_back(std::move(bottom));
    }
    return cells;
}

std::string decode_with_zbar(const Cells& cells) {
    if (cells.empty())
        return "";
    TempDir folder;
    const auto picture = folder / "code.pgm";
    const std::size_t width = cells.front().size() * PIXELS_PER_CELL;
    const std::size_t height = cells.size() * PIXELS_PER_CELL;
    {
        std::ofstream out(picture, std::ios::binary);
        out << "P5\n" << width << " " << height << "\n255\n";
        for (const auto& row : cells)
            for (int repeat = 0; repeat < PIXELS_PER_CELL; ++repeat)
                for (const bool dark : row)
                    out << std::string(PIXELS_PER_CELL, dark ? '\0' : '\xff');
    }
    const Finished read = run_to_end({"zbarimg", "--quiet", "--raw", picture.string()});
    std::string text = read.out;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace ostrelle::testing
