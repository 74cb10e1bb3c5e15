#include "receiver/pairing_code.h"

namespace ostrelle {

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

QrCode pairing_qr_code(const std::string& uri) {
    // encodeText would raise the level when it fits for free; the code is meant to stay at level M.
    return QrCode::encodeSegments(QrSegment::makeSegments(uri.c_str()), QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION,
                                  QrCode::MAX_VERSION, -1, false);
}

} // namespace ostrelle
