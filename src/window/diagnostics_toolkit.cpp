#include "window/diagnostics_toolkit.h"

#include "errors.h"
#include "window/pairing_qr.h"
#include "window/qt_window_mode.h"

#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <QtGlobal>

namespace ostrelle {

QtDiagnosticsToolkit::QtDiagnosticsToolkit() = default;

QtDiagnosticsToolkit::~QtDiagnosticsToolkit() {
    close();
}

void QtDiagnosticsToolkit::open() {
    if (const std::string reason = missing_display_reason(); !reason.empty())
        throw OsError("No display available (" + reason + "); QT_QPA_PLATFORM=offscreen checks without one");
    // The window mode makes the application under its guard against Qt's abort when the platform cannot start.
    application_ = std::make_unique<QtWindowMode>();
    application_->check_display();

    window_ = std::make_unique<QWidget>();
    window_->hide();
    window_->winId(); // the platform's own window, made but never mapped
    // The label belongs to the hidden window and goes with it.
    auto* label = new QLabel(window_.get());
    label->setPixmap(QPixmap::fromImage(pairing_qr_image("Ostrelle diagnostics")));
    if (label->pixmap().width() <= 0)
        throw RuntimeError("The QR code became an image without width");
}

std::string QtDiagnosticsToolkit::version() {
    return qVersion();
}

void QtDiagnosticsToolkit::close() {
    window_.reset();
    application_.reset();
}

} // namespace ostrelle
