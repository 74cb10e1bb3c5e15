#include "window/qt_window_mode.h"

#include "app/single_receiver.h"
#include "errors.h"
#include "localization/desktop_copy.h"
#include "platform/stop_requests.h"
#include "window/desk.h"
#include "window/main_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace ostrelle {
namespace {

const char* const NO_DISPLAY_ADVICE = "start with --no-ui to serve without a window";
constexpr int REQUEST_CHECK_INTERVAL_MS = 100; // stop requests and later starts

// Test hook: when set to a number of milliseconds, the modal boxes close themselves after that time and say so on
// standard error, so that tests of the real program need no one to press its button.
const char* const AUTOCLOSE_VARIABLE = "OSTRELLE_AUTOCLOSE_DIALOGS_MS";

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

QtMessageHandler previous_handler = nullptr;

// Qt ends the process with abort (and a core dump) when its platform plugin cannot start. While the application is
// made, such a fatal message ends the process with one clear line and status 1 instead.
void fatal_platform_failure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (previous_handler)
            previous_handler(type, context, message);
        return;
    }
    std::cerr << "ostrelle-receiver: No display available (" << message.simplified().toStdString()
              << "): " << NO_DISPLAY_ADVICE << "\n";
    std::cerr.flush();
    std::_Exit(1);
}

// Builds the window on this thread with what it has on the desk beside it, runs the event loop until the window is
// closed, and destroys the window and its help windows. A stop request closes the window as the user would.
void run_gui(Receiver& receiver, const WindowStart& start, OwnWindow& own_window, ShowRequests& shows,
             const StopRequests& stops) {
    MainWindow window(receiver, start.initial_host);
    window.report_activation_to(own_window);
    window.offer_hosts(start.host_choices);
    Desk desk(window, receiver, start.login_command);
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::closed, &loop, &QEventLoop::quit);
    QTimer requests;
    requests.setInterval(REQUEST_CHECK_INTERVAL_MS);
    QObject::connect(&requests, &QTimer::timeout, &window, [&] {
        if (stops.requested())
            window.close();
        else if (shows.take())
            window.bring_to_front();
    });
    requests.start();
    if (start.minimized)
        window.showMinimized();
    else
        window.show();
    window.poll();
    loop.exec();
}

} // namespace

std::string missing_display_reason() {
    const std::string_view platform = environment("QT_QPA_PLATFORM");
    const std::string_view x11 = environment("DISPLAY");
    const std::string_view wayland = environment("WAYLAND_DISPLAY");
    if (platform.starts_with("xcb") && x11.empty())
        return "QT_QPA_PLATFORM asks for X11 but DISPLAY is not set";
    if (platform.starts_with("wayland") && wayland.empty())
        return "QT_QPA_PLATFORM asks for Wayland but WAYLAND_DISPLAY is not set";
#if defined(__linux__)
    if (platform.empty() && x11.empty() && wayland.empty())
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
#endif
    return "";
}

QtWindowMode::QtWindowMode() = default;
QtWindowMode::~QtWindowMode() = default;

QApplication& QtWindowMode::application() {
    if (!application_) {
        // QApplication keeps references to both for its whole life.
        static int argc = 1;
        static char name[] = "ostrelle-receiver";
        static char* argv[] = {name, nullptr};
        // Qt sets the process locale from the environment as it starts; the interface language is read from the
        // locale the process had before, so every text and the diagnostics report follow one choice.
        const char* current = std::setlocale(LC_ALL, nullptr);
        const std::string locale_before = current ? current : "C";
        previous_handler = qInstallMessageHandler(fatal_platform_failure);
        application_ = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(previous_handler);
        std::setlocale(LC_ALL, locale_before.c_str());
        application_->setApplicationName("Ostrelle");
        application_->setQuitOnLastWindowClosed(false);
    }
    return *application_;
}

void QtWindowMode::check_display() {
    if (const std::string reason = missing_display_reason(); !reason.empty())
        throw OsError("No display available (" + reason + "): " + NO_DISPLAY_ADVICE);
    application();
}

void QtWindowMode::run(Receiver& receiver, const WindowStart& start, OwnWindow& own_window, const StopRequests& stops,
                       ShowRequests& shows) {
    application();
    run_gui(receiver, start, own_window, shows, stops);
}

void QtWindowMode::show_startup_error() {
    show_box(QString::fromStdString(desktop("startup_error")));
}

void QtWindowMode::show_message(const std::string& text) {
    show_box(QString::fromStdString(text));
}

void QtWindowMode::show_box(const QString& text) {
    application();
    QMessageBox box(QMessageBox::Critical, "Ostrelle", text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    if (const int delay = std::atoi(std::string(environment(AUTOCLOSE_VARIABLE)).c_str()); delay > 0) {
        QTimer::singleShot(delay, &box, [&box] {
            std::cerr << "ostrelle-receiver: dialog closed by " << AUTOCLOSE_VARIABLE << ": "
                      << box.windowTitle().toStdString() << ": " << box.text().toStdString() << "\n";
            box.accept();
        });
    }
    box.exec();
}

} // namespace ostrelle
