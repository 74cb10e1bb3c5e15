#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

namespace ostrelle {

class LoginStartChoice;
class MainWindow;
class Receiver;

// The icon in the desktop's tray, where it has one: its picture says whether scans are received; its menu switches
// input on and off the way the receive button does (same refusals), shows the window, offers the start at login and
// quits as closing the window does. Its menu entries carry object names ("tray_receive", "tray_show",
// "tray_login_start", "tray_quit") by which tests find them.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    TrayIcon(MainWindow& window, Receiver& receiver, LoginStartChoice& login_start);

    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return menu_; }
    // Shows the state of input: the picture, the tooltip and the first entry of the menu.
    void refresh();
    // Adds the last scan's outcome to the tooltip, below the state of input.
    void show_last_scan(const QString& outcome);

private:
    MainWindow& window_;
    Receiver& receiver_;
    LoginStartChoice& login_start_;
    QMenu menu_;
    QSystemTrayIcon icon_;
    QAction* receive_ = nullptr;
    QAction* login_start_entry_ = nullptr;
    QString last_scan_;
};

} // namespace ostrelle
