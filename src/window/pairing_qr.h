#pragma once

#include <QImage>

#include "receiver/pairing_code.h"

#include <string>
#include <vector>

namespace ostrelle {

inline constexpr int QR_IMAGE_SIZE = 250;

// The pairing code as shown: a quiet zone of four cells, dark on white, scaled to 250 x 250 pixels by nearest
// neighbour so that every module stays a sharp block.
QImage pairing_qr_image(const std::string& uri);

// The receive button's icon: "Ostrelle" in byte mode, version 1, level L, without quiet zone; [row][column], true
// for a dark cell.
using QrMatrix = std::vector<std::vector<bool>>;
QrMatrix icon_modules();

} // namespace ostrelle
