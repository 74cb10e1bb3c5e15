#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

namespace ostrelle {

// The choice to start at login, offered in the tray menu and in every help window. The system keeps it (see
// platform/login_start.h), not the program: each look reads it afresh, and a change elsewhere shows at the next.
class LoginStartChoice : public QObject {
    Q_OBJECT

public:
    // `command` is what the login runs when it is chosen.
    explicit LoginStartChoice(std::vector<std::string> command, QObject* parent = nullptr);

    bool chosen() const;
    // Makes or removes the entry, then tells `changed`; a failure is told by `failed` with the status text.
    void choose(bool start);

signals:
    void changed(bool chosen);
    void failed(const QString& text);

private:
    std::vector<std::string> command_;
};

} // namespace ostrelle
