#pragma once

#include <qrcodegen/qrcodegen.hpp>

#include <string>

namespace ostrelle {

// Sets black on white: a terminal's own colours may be light on dark, which readers cannot scan.
inline constexpr const char* TERMINAL_QR_COLOURS = "\x1b[30;47m";
inline constexpr const char* TERMINAL_RESET = "\x1b[0m";

// The code with its quiet zone for a terminal: one character per column and two rows of cells, drawn with the
// half-block characters ("▀", "▄", "█" and a space) in black on white. Every line starts with the colours and ends
// with a reset, so a line end never paints the rest of the terminal's row.
std::string terminal_qr(const qrcodegen::QrCode& code);

} // namespace ostrelle
