#include "window/notices.h"

#include "platform/login_start.h"

#include <QSystemTrayIcon>

#include <optional>

#if defined(OSTRELLE_FREEDESKTOP_NOTICES)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#endif

namespace ostrelle {
namespace {

constexpr int TRAY_MESSAGE_MS = 10000;

#if defined(OSTRELLE_FREEDESKTOP_NOTICES)
const QString SERVICE = "org.freedesktop.Notifications";
const QString PATH = "/org/freedesktop/Notifications";
const QString INTERFACE = "org.freedesktop.Notifications";
const QString SHOW_ACTION = "default"; // the action of clicking the notice itself
constexpr int CAPABILITIES_WAIT_MS = 1000;
#endif

class DesktopNotices : public Notices {
    Q_OBJECT

public:
    DesktopNotices(QSystemTrayIcon& tray, const QString& show_label) : tray_(tray), show_label_(show_label) {
        connect(&tray_, &QSystemTrayIcon::messageClicked, this, &Notices::clicked);
#if defined(OSTRELLE_FREEDESKTOP_NOTICES)
        QDBusConnection::sessionBus().connect(SERVICE, PATH, INTERFACE, "ActionInvoked", this,
                                              SLOT(action_invoked(uint, QString)));
#endif
    }

    void show(const QString& title, const QString& body) override {
#if defined(OSTRELLE_FREEDESKTOP_NOTICES)
        if (service_present()) {
            notify(title, body);
            return;
        }
#endif
        tray_.showMessage(title, body, QSystemTrayIcon::Information, TRAY_MESSAGE_MS);
    }

#if defined(OSTRELLE_FREEDESKTOP_NOTICES)
private slots:
    void action_invoked(uint id, const QString& action) {
        if (id == last_id_ && action == SHOW_ACTION)
            emit clicked();
    }

private:
    // Asked afresh each time: the service may start after the receiver (both at login), or on its first call.
    static bool service_present() {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface())
            return false;
        return bus.interface()->isServiceRegistered(SERVICE) ||
               bus.interface()->activatableServiceNames().value().contains(SERVICE);
    }

    // A server that reads markup in the body needs the phone's name escaped; one that does not would show the escapes.
    bool body_markup() {
        if (!markup_) {
            const QDBusMessage reply = QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "GetCapabilities"), QDBus::Block,
                CAPABILITIES_WAIT_MS);
            markup_ = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                      reply.arguments().front().toStringList().contains("body-markup");
        }
        return *markup_;
    }

    // Each notice replaces the one before, so that they never pile up.
    void notify(const QString& title, const QString& body) {
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, "Notify");
        const QVariantMap hints{{"desktop-entry", QString(LOGIN_ENTRY_ID)}, {"urgency", QVariant::fromValue<uchar>(1)}};
        call << QString(LOGIN_ENTRY_NAME) << last_id_ << QString(LOGIN_ENTRY_ID) << title
             << (body_markup() ? body.toHtmlEscaped() : body) << QStringList{SHOW_ACTION, show_label_} << hints << -1;
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body](QDBusPendingCallWatcher* done) {
            const QDBusPendingReply<uint> reply = *done;
            if (reply.isError())
                tray_.showMessage(title, body, QSystemTrayIcon::Information, TRAY_MESSAGE_MS);
            else
                last_id_ = reply.value();
            done->deleteLater();
        });
    }

    uint last_id_ = 0;
    std::optional<bool> markup_;
#endif

private:
    QSystemTrayIcon& tray_;
    [[maybe_unused]] QString show_label_; // the tray's messages have no actions
};

} // namespace

std::unique_ptr<Notices> desktop_notices(QSystemTrayIcon& tray, const QString& show_label) {
    return std::make_unique<DesktopNotices>(tray, show_label);
}

} // namespace ostrelle

#include "notices.moc"
