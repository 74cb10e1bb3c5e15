#include "window/desk.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/receiver.h"
#include "window/main_window.h"

namespace ostrelle {
namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

Desk::Desk(MainWindow& window, Receiver& receiver, std::vector<std::string> login_command,
           std::unique_ptr<Notices> notices)
    : window_(window), receiver_(receiver), login_start_(std::move(login_command)),
      tray_(window, receiver, login_start_),
      notices_(notices ? std::move(notices) : desktop_notices(tray_.icon(), qt(t(messages::SHOW_WINDOW)))) {
    window_.offer_login_start(login_start_);
    connect(&login_start_, &LoginStartChoice::failed, this, &Desk::tell);
    // A refusal of the tray's menu, with the window out of sight, must not pass unseen.
    connect(&window_, &MainWindow::arming_refused, this, [this](const QString& reason) {
        if (window_.isMinimized() || !window_.isVisible())
            notices_->show(qt(t(messages::PROGRAM_NAME)), reason);
    });
    connect(notices_.get(), &Notices::clicked, &window_, &MainWindow::bring_to_front);
    poll_timer_.setInterval(DESK_POLL_INTERVAL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, &Desk::poll);
    poll_timer_.start();
}

void Desk::poll() {
    std::vector<std::string> phones;
    while (std::optional<std::string> phone = receiver_.unarmed_scans().take())
        phones.push_back(std::move(*phone));
    if (const auto body = unarmed_.due(phones, UnarmedScanNotices::Clock::now()))
        notices_->show(qt(t(messages::UNARMED_SCAN_TITLE)), qt(*body));
}

void Desk::tell(const QString& text) {
    window_.show_status(text.toStdString());
    if (window_.isMinimized() || !window_.isVisible())
        notices_->show(qt(t(messages::PROGRAM_NAME)), text);
}

} // namespace ostrelle
