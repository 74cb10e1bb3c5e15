#pragma once

#include "app/window_part.h"

#include <memory>

class QApplication;
class QString;

namespace ostrelle {

// The window mode of the receiver's start, with Qt Widgets. The QApplication is made once, on first need, on the
// main thread.
class QtWindowMode : public WindowMode {
public:
    QtWindowMode();
    ~QtWindowMode() override;

    // An OsError suggesting --no-ui when no display is configured; a platform that Qt cannot start ends the process
    // with status 1 and the same advice, instead of Qt's abort.
    void check_display() override;
    void run(Receiver& receiver, const WindowStart& start, OwnWindow& own_window, const StopRequests& stops,
             ShowRequests& shows) override;
    // The text is read first; when that fails the error goes up and no box is shown.
    void show_startup_error() override;
    void show_message(const std::string& text) override;

private:
    QApplication& application();
    void show_box(const QString& text);

    std::unique_ptr<QApplication> application_;
};

// Why no display can be used, from the environment as it is: empty when one might be. Qt honours QT_QPA_PLATFORM
// first; without it a Linux desktop needs DISPLAY or WAYLAND_DISPLAY.
std::string missing_display_reason();

} // namespace ostrelle
