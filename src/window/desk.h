#pragma once

#include "receiver/scan_report.h"
#include "window/login_start_choice.h"
#include "window/notices.h"
#include "window/tray_icon.h"
#include "window/unarmed_scan_notices.h"

#include <memory>
#include <string>
#include <vector>

namespace ostrelle {

class MainWindow;
class Receiver;

// What the receiver has on the desk beside its window: the tray icon (its tooltip with the last scan's outcome), a
// notice when a scan arrives while input is off, and the start at login (in the tray menu and the help windows).
// Learns of scans from the window's polls. Lives as long as the window.
class Desk : public QObject {
    Q_OBJECT

public:
    // `login_command` is what the start at login runs; `notices` default to the desktop's (notices.h).
    Desk(MainWindow& window, Receiver& receiver, std::vector<std::string> login_command,
         std::unique_ptr<Notices> notices = nullptr);

    TrayIcon& tray() { return tray_; }
    LoginStartChoice& login_start() { return login_start_; }
    // Shows the notice due for the scans among these that found input off, and the last one's outcome on the tray.
    void take(const std::vector<ScanReport>& scans);

private:
    // On the status line, and as a notice too when the window is out of sight (minimised, or behind the tray).
    void tell(const QString& text);

    MainWindow& window_;
    Receiver& receiver_;
    LoginStartChoice login_start_;
    TrayIcon tray_;
    std::unique_ptr<Notices> notices_;
    UnarmedScanNotices unarmed_; // one for the desk's life: the 30 s count across polls
};

} // namespace ostrelle
