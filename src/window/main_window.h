#pragma once

#include "app/host.h"
#include "app/window_part.h"
#include "posters/own_window.h"
#include "receiver/scan_report.h"
#include "window/help_window.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace ostrelle {

class LoginStartChoice;
class Receiver;
class ReceiveButton;
class RecentScans;

inline constexpr int WINDOW_WIDTH = 560;
// The recent scans, three rows at least, below the rest without scrolling, with Linux and Windows fonts alike.
inline constexpr int WINDOW_HEIGHT = 900;
inline constexpr int WINDOW_MIN_WIDTH = 540;
inline constexpr int WINDOW_MIN_HEIGHT = 600;
inline constexpr int POLL_INTERVAL_MS = 100;

// The desktop-copy texts beside the program.
DesktopCopy installed_desktop_copy();

// The one window: pairing QR code for the host field, port, receive button, suffix choice, status line, recent
// scans, note and help. Its parts carry object names ("host", "host_choices", "qr_label", "receive_button",
// "receive_state", "receive_help", "choice", "status", "recent_scans", "help_button", "viewport", "body") by which
// tests and tools find them.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(Receiver& receiver, const std::string& initial_host,
               DesktopCopy desktop_copy = installed_desktop_copy());

    // Offers these addresses in the host field's drop-down; picking one puts it into the field, which stays
    // editable.
    void offer_hosts(const std::vector<InterfaceAddress>& choices);
    // Shows the pairing code for the trimmed host field, or no code and messages::HOST_UNUSABLE when it is not usable.
    void refresh_qr();
    // Takes every waiting status text (the last one stays) and every scan's report (into the recent scans, then
    // told by scans_reported), and runs again 100 ms after it ends.
    void poll();
    // The suffix of the first, second or third entry of the choice.
    void change_suffix(int index);
    // Arms when disarmed, disarms when armed, and tells the outcome.
    void toggle_receive();
    // Opens one more help window.
    void show_help();
    // Offers the start at login in every help window opened from now on.
    void offer_login_start(LoginStartChoice& choice) { login_start_ = &choice; }
    // Shows the window in front of the others and gives it the focus, from the taskbar or the tray as well.
    void bring_to_front();
    void show_status(const std::string& text) { set_status(text); }
    // From now on tells `own_window` whether this program is the active one, for posters that cannot see the focus
    // (Wayland); `own_window` must outlive the window.
    void report_activation_to(OwnWindow& own_window);

signals:
    // The close request has disarmed and closed the receiver: the window may go.
    void closed();
    // Input was switched on or off.
    void arming_changed();
    // Switching input on was refused; `reason` is on the status line now.
    void arming_refused(const QString& reason);
    // Reports of scans taken by one poll, oldest first; never empty.
    void scans_reported(const std::vector<ScanReport>& scans);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build(const std::string& initial_host);
    void set_status(const std::string& text);

    Receiver& receiver_;
    DesktopCopy desktop_copy_;
    QTimer poll_timer_;
    QScrollArea* viewport_ = nullptr;
    QLineEdit* host_ = nullptr;
    QComboBox* host_choices_ = nullptr;
    QLabel* qr_label_ = nullptr;
    ReceiveButton* receive_button_ = nullptr;
    QLabel* receive_state_ = nullptr;
    QLabel* receive_help_ = nullptr;
    QComboBox* choice_ = nullptr;
    QLabel* status_ = nullptr;
    RecentScans* recent_scans_ = nullptr;
    LoginStartChoice* login_start_ = nullptr;
};

} // namespace ostrelle
