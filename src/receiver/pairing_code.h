#pragma once

#include <qrcodegen/qrcodegen.hpp>

#include <string>

namespace ostrelle {

// Cells of light margin around the code that readers need to find it.
inline constexpr int QR_QUIET_ZONE = 4;

// The pairing URI as a QR code: level M, the smallest version that holds the text, the encoder's mask, no level
// boost. The window and the terminal draw this same code.
qrcodegen::QrCode pairing_qr_code(const std::string& uri);

} // namespace ostrelle
