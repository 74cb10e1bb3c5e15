#include "window/login_start_choice.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "platform/login_start.h"

#include <exception>

namespace ostrelle {

LoginStartChoice::LoginStartChoice(std::vector<std::string> command, QObject* parent)
    : QObject(parent), command_(std::move(command)) {}

bool LoginStartChoice::chosen() const {
    return starts_at_login();
}

void LoginStartChoice::choose(bool start) {
    try {
        if (start)
            start_at_login(command_);
        else
            stop_starting_at_login();
    } catch (const std::exception& error) {
        emit failed(QString::fromStdString(t(messages::LOGIN_START_NOT_CHANGED, {{"error", error}})));
    }
    emit changed(chosen()); // what the system holds now, changed or not
}

} // namespace ostrelle
