#include "app/terminal_qr.h"

#include "receiver/pairing_code.h"

namespace ostrelle {
namespace {

// Indexed by (top dark) * 2 + (bottom dark); the foreground is the dark colour.
constexpr const char* HALF_BLOCKS[] = {" ", "\u2584", "\u2580", "\u2588"};

// Cells outside the code are the quiet zone, always light.
bool dark(const qrcodegen::QrCode& code, int x, int y) {
    return code.getModule(x - QR_QUIET_ZONE, y - QR_QUIET_ZONE);
}

} // namespace

std::string terminal_qr(const qrcodegen::QrCode& code) {
    const int cells = code.getSize() + 2 * QR_QUIET_ZONE;
    std::string text;
    for (int y = 0; y < cells; y += 2) {
        text += TERMINAL_QR_COLOURS;
        for (int x = 0; x < cells; ++x)
            text += HALF_BLOCKS[int(dark(code, x, y)) * 2 + int(dark(code, x, y + 1))];
        text += TERMINAL_RESET;
        text += '\n';
    }
    return text;
}

} // namespace ostrelle
