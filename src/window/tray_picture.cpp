#include "window/tray_picture.h"

#include "window/pairing_qr.h"
#include "window/receive_button.h"

#include <QPainter>
#include <QPolygonF>

namespace ostrelle {
namespace {

constexpr double GRID = 48;
const QColor INK("#FFFFFF");

// The corner brackets of the program icon, on its grid.
constexpr double BRACKETS[4][3][2] = {
    {{5, 15}, {5, 8}, {12, 8}},
    {{36, 8}, {43, 8}, {43, 15}},
    {{5, 33}, {5, 40}, {12, 40}},
    {{36, 40}, {43, 40}, {43, 33}},
};

} // namespace

QImage tray_picture(bool armed, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / GRID, size / GRID);
    const QColor fill = receive_button_fill(armed, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, GRID, GRID), 9, 9);

    painter.setPen(QPen(INK, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const auto& bracket : BRACKETS) {
        const QPointF points[3] = {
            {bracket[0][0], bracket[0][1]}, {bracket[1][0], bracket[1][1]}, {bracket[2][0], bracket[2][1]}};
        painter.drawPolyline(points, 3);
    }
    painter.setPen(Qt::NoPen);
    if (armed) {
        painter.fillRect(QRectF(17, 17, 14, 14), INK);
    } else {
        painter.fillRect(QRectF(13, 12, 23, 23), INK);
        static const QrMatrix modules = icon_modules();
        for (std::size_t row = 0; row < modules.size(); ++row)
            for (std::size_t column = 0; column < modules[row].size(); ++column)
                if (modules[row][column])
                    painter.fillRect(QRectF(14.0 + double(column), 13.0 + double(row), 1, 1), fill);
    }
    return image;
}

QIcon tray_icon(bool armed) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(tray_picture(armed, size)));
    return icon;
}

} // namespace ostrelle
