#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QSystemTrayIcon;

namespace ostrelle {

// A short word to the person at the computer, outside the window.
class Notices : public QObject {
    Q_OBJECT

public:
    virtual void show(const QString& title, const QString& body) = 0;

signals:
    // The person clicked the notice.
    void clicked();
};

// The desktop's notification service where the session bus offers one (org.freedesktop.Notifications: every Linux
// desktop has it, those without a tray too), else a message from the tray icon (the notification area on Windows,
// the Notification Center on macOS, the X11 trays). `show_label` names the notice's action of showing the window.
std::unique_ptr<Notices> desktop_notices(QSystemTrayIcon& tray, const QString& show_label);

} // namespace ostrelle
