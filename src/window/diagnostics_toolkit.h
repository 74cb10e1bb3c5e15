#pragma once

#include "app/window_part.h"

#include <memory>

class QLabel;
class QWidget;

namespace ostrelle {

class QtWindowMode;

// The toolkit check of the diagnostics report with Qt Widgets: the application, a hidden top-level widget that is
// never shown, and the window's QR code of "Ostrelle diagnostics" as a pixmap on it.
class QtDiagnosticsToolkit : public DiagnosticsToolkit {
public:
    QtDiagnosticsToolkit();
    ~QtDiagnosticsToolkit() override;

    // OsError when no display can be used; a platform that Qt cannot start ends the process with status 1 and a
    // message instead of Qt's abort. RuntimeError when the pixmap has no width.
    void open() override;
    // qVersion(), the Qt library in use at run time.
    std::string version() override;
    void close() override;

private:
    std::unique_ptr<QtWindowMode> application_;
    std::unique_ptr<QWidget> window_;
};

} // namespace ostrelle
