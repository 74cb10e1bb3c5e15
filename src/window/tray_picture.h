#pragma once

#include <QIcon>
#include <QImage>

namespace ostrelle {

// The tray icon's picture, in the receive button's colours: blue with the scan icon while scans are not received,
// red with the stop square while they are. Drawn on the program icon's 48-unit grid, scaled to `size` pixels.
QImage tray_picture(bool armed, int size);

// The picture at the sizes that trays ask for.
QIcon tray_icon(bool armed);

} // namespace ostrelle
