#pragma once

#include "window/login_start_choice.h"
#include "window/notices.h"
#include "window/tray_icon.h"
#include "window/unarmed_scan_notices.h"

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace ostrelle {

class MainWindow;
class Receiver;

inline constexpr int DESK_POLL_INTERVAL_MS = 100;

// What the receiver has on the desk beside its window: the tray icon, a notice when a scan arrives while input is
// off, and the start at login (in the tray menu and the help windows). Lives as long as the window.
class Desk : public QObject {
    Q_OBJECT

public:
    // `login_command` is what the start at login runs; `notices` default to the desktop's (notices.h).
    Desk(MainWindow& window, Receiver& receiver, std::vector<std::string> login_command,
         std::unique_ptr<Notices> notices = nullptr);

    TrayIcon& tray() { return tray_; }
    LoginStartChoice& login_start() { return login_start_; }
    // Shows the notice due for the scans that found input off since the last look; runs every 100 ms by itself.
    void poll();

private:
    // On the status line, and as a notice too when the window is out of sight (minimised, or behind the tray).
    void tell(const QString& text);

    MainWindow& window_;
    Receiver& receiver_;
    LoginStartChoice login_start_;
    TrayIcon tray_;
    std::unique_ptr<Notices> notices_;
    UnarmedScanNotices unarmed_;
    QTimer poll_timer_;
};

} // namespace ostrelle
