#include "window/desk.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/receiver.h"
#include "window/main_window.h"
#include "window/recent_scans.h"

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
    connect(&window_, &MainWindow::scans_reported, this, &Desk::take);
}

void Desk::take(const std::vector<ScanReport>& scans) {
    std::vector<std::string> phones;
    for (const ScanReport& scan : scans) {
        if (scan.status == EventStatus::not_armed)
            phones.push_back(scan.phone);
    }
    if (const auto body = unarmed_.due(phones, UnarmedScanNotices::Clock::now()))
        notices_->show(qt(t(messages::UNARMED_SCAN_TITLE)), qt(*body));
    if (!scans.empty()) {
        const ScanReport& last = scans.back();
        tray_.show_last_scan(qt(t(messages::LAST_SCAN, {{"time", scan_time(last)}, {"status", scan_outcome(last)}})));
    }
}

void Desk::tell(const QString& text) {
    window_.show_status(text.toStdString());
    if (window_.isMinimized() || !window_.isVisible())
        notices_->show(qt(t(messages::PROGRAM_NAME)), text);
}

} // namespace ostrelle
