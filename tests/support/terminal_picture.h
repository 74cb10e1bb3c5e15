#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ostrelle::testing {

// Cells [row][column], true for dark.
using Cells = std::vector<std::vector<bool>>;

// Turns a QR code drawn with half blocks back into its cells. The drawing's lines are those that begin with an escape
// sequence (it sets its colours); other lines are other output. Escape sequences and carriage returns are dropped,
// each character gives a column of two rows. Fails the test on any other character or on lines of different widths.
Cells terminal_cells(const std::string& drawing);

// Decodes the cells with zbarimg, a reader written by others, through a PGM picture of 4 pixels per cell. Returns
// what it read, without the line end; empty when it read nothing.
std::string decode_with_zbar(const Cells& cells);

} // namespace ostrelle::testing
