#include "window/tray_icon.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/receiver.h"
#include "window/login_start_choice.h"
#include "window/main_window.h"
#include "window/tray_picture.h"

namespace ostrelle {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TrayIcon::TrayIcon(MainWindow& window, Receiver& receiver, LoginStartChoice& login_start)
    : window_(window), receiver_(receiver), login_start_(login_start) {
    receive_ = menu_.addAction(QString());
    receive_->setObjectName("tray_receive");
    QAction* show = menu_.addAction(qt(t(messages::SHOW_WINDOW)));
    show->setObjectName("tray_show");
    menu_.addSeparator();
    login_start_entry_ = menu_.addAction(qt(t(messages::START_AT_LOGIN)));
    login_start_entry_->setObjectName("tray_login_start");
    login_start_entry_->setCheckable(true);
    menu_.addSeparator();
    QAction* quit = menu_.addAction(qt(t(messages::QUIT)));
    quit->setObjectName("tray_quit");

    connect(receive_, &QAction::triggered, &window_, &MainWindow::toggle_receive);
    connect(show, &QAction::triggered, &window_, &MainWindow::bring_to_front);
    connect(quit, &QAction::triggered, &window_, &QWidget::close);
    // Read afresh each time the menu opens: the desktop's own settings may have changed it.
    connect(&menu_, &QMenu::aboutToShow, this, [this] { login_start_entry_->setChecked(login_start_.chosen()); });
    connect(login_start_entry_, &QAction::triggered, &login_start_, &LoginStartChoice::choose);
    connect(&login_start_, &LoginStartChoice::changed, login_start_entry_, &QAction::setChecked);
    connect(&window_, &MainWindow::arming_changed, this, &TrayIcon::refresh);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            window_.bring_to_front();
    });

    icon_.setContextMenu(&menu_);
    login_start_entry_->setChecked(login_start_.chosen());
    refresh();
    icon_.show(); // where there is no tray yet, Qt shows it once one appears
}

void TrayIcon::refresh() {
    const bool armed = receiver_.armed();
    icon_.setIcon(tray_icon(armed));
    QString tip = qt(t(messages::PROGRAM_NAME) + "\n" + t(armed ? messages::RECEIVING : messages::NOT_RECEIVING));
    if (!last_scan_.isEmpty())
        tip += "\n" + last_scan_;
    icon_.setToolTip(tip);
    receive_->setText(qt(t(armed ? messages::STOP_RECEIVING : messages::RECEIVE_SCANS)));
}

void TrayIcon::show_last_scan(const QString& outcome) {
    last_scan_ = outcome;
    refresh();
}

} // namespace ostrelle
