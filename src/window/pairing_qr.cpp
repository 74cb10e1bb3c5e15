#include "window/pairing_qr.h"

#include <QColor>

namespace ostrelle {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

QImage pairing_qr_image(const std::string& uri) {
    const QrCode code = pairing_qr_code(uri);
    const int cells = code.getSize() + 2 * QR_QUIET_ZONE;
    QImage image(cells, cells, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code.getSize(); ++y) {
        for (int x = 0; x < code.getSize(); ++x) {
            if (code.getModule(x, y))
                image.setPixel(x + QR_QUIET_ZONE, y + QR_QUIET_ZONE, qRgb(0, 0, 0));
        }
    }
    return image.scaled(QR_IMAGE_SIZE, QR_IMAGE_SIZE, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QrMatrix icon_modules() {
    const std::string text = "Ostrelle";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const QrCode code = QrCode::encodeSegments({QrSegment::makeBytes(bytes)}, QrCode::Ecc::LOW, 1, 1, -1, false);
    QrMatrix modules(static_cast<std::size_t>(code.getSize()), std::vector<bool>(code.getSize()));
    for (int row = 0; row < code.getSize(); ++row) {
        for (int column = 0; column < code.getSize(); ++column)
            modules[row][column] = code.getModule(column, row);
    }
    return modules;
}

} // namespace ostrelle
