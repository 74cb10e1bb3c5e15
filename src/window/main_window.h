#pragma once

#include "window/help_window.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace ostrelle {

class Receiver;
class ReceiveButton;

inline constexpr int WINDOW_WIDTH = 560;
inline constexpr int WINDOW_HEIGHT = 780;
inline constexpr int WINDOW_MIN_WIDTH = 540;
inline constexpr int WINDOW_MIN_HEIGHT = 600;
inline constexpr int POLL_INTERVAL_MS = 100;
inline constexpr int STOP_CHECK_INTERVAL_MS = 100;

// The desktop-copy texts beside the program.
DesktopCopy installed_desktop_copy();

// The one window: pairing QR code for the host field, port, receive button, suffix choice, status line, note and
// help. Its parts carry object names ("host", "qr_label", "receive_button", "receive_state", "receive_help", "choice",
// "status", "help_button", "viewport", "body") by which tests and tools find them.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(Receiver& receiver, const std::string& initial_host,
               DesktopCopy desktop_copy = installed_desktop_copy());

    // Shows the pairing code for the trimmed host field, or no code and "T1057" when it is not usable.
    void refresh_qr();
    // Takes every waiting status text (the last one stays) and runs again 100 ms after it ends.
    void poll();
    // The suffix of the first, second or third entry of the choice.
    void change_suffix(int index);
    // Arms when disarmed, disarms when armed, and tells the outcome.
    void toggle_receive();
    // Opens one more help window.
    void show_help();

signals:
    // The close request has disarmed and closed the receiver: the window may go.
    void closed();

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
    QLabel* qr_label_ = nullptr;
    ReceiveButton* receive_button_ = nullptr;
    QLabel* receive_state_ = nullptr;
    QLabel* receive_help_ = nullptr;
    QComboBox* choice_ = nullptr;
    QLabel* status_ = nullptr;
};

// Builds the window on this thread (a QApplication must exist), runs the event loop until the window is closed, and
// destroys the window and its help windows. Once `stop_requested` answers true, the window closes as if the user had
// closed it.
void run_gui(Receiver& receiver, const std::string& initial_host, std::function<bool()> stop_requested);

} // namespace ostrelle
