// What assistive technology learns of the window through Qt's accessibility interfaces: the drawn receive button is a
// toggle button with its label as its name, its state and a press action; every control of the window, the help
// window and the tray menu has a name; the pairing code says what it is for and never holds the token.
// tests/window/atspi_test.py reads the same over AT-SPI from another process.
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "window/desk.h"
#include "window/help_window.h"
#include "window/platform_words.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <set>

namespace ostrelle::testing {
namespace {

QAccessibleInterface& accessible(QWidget& widget) {
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(&widget);
    EXPECT_NE(found, nullptr) << widget.objectName().toStdString();
    return *found;
}

std::string describe(const QWidget& widget) {
    return (widget.objectName().isEmpty() ? QString(widget.metaObject()->className()) : widget.objectName())
        .toStdString();
}

// Every widget a keyboard reaches, and every picture, has a name a screen reader can say.
void expect_named(QWidget& window) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        EXPECT_FALSE(accessible(*widget).text(QAccessible::Name).trimmed().isEmpty())
            << describe(*widget) << " has no accessible name";
    }
}

class Accessibility : public WindowTest {};

TEST_F(Accessibility, TheReceiveButtonIsAToggleButtonNamedByItsLabelWithAPressAction) {
    open();
    QAccessibleInterface& button = accessible(part<QWidget>("receive_button"));
    EXPECT_EQ(button.role(), QAccessible::Button);
    EXPECT_TRUE(button.state().checkable);
    EXPECT_FALSE(button.state().checked);
    EXPECT_TRUE(button.state().focusable);
    EXPECT_EQ(button.text(QAccessible::Name), text_of(messages::RECEIVE_SCANS));
    QAccessibleActionInterface* actions = button.actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(receiver->armed()) << "the press action presses";
    EXPECT_TRUE(button.state().checked);
    EXPECT_EQ(button.text(QAccessible::Name), text_of(messages::STOP_RECEIVING));
    EXPECT_EQ(status(), text_of(messages::RECEIVING_STARTED)) << "as a press of the button does";
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(receiver->armed());
    EXPECT_FALSE(button.state().checked);
}

TEST_F(Accessibility, TheKeyboardReachesTheRecentScansAndTheirButtons) {
    open();
    receiver->scans().put(
        {std::chrono::system_clock::now(), "Pixel 8", "scan", "4006381333931", EventStatus::not_armed, false, ""});
    window->poll();
    std::set<std::string> reached;
    part<QWidget>("receive_button").setFocus();
    for (int press = 0; press < 20; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget()->objectName().toStdString());
    }
    for (const char* name : {"recent_scans", "copy_scan", "clear_scans"})
        EXPECT_TRUE(reached.contains(name)) << name << " is not reached with Tab";
}

TEST_F(Accessibility, EveryControlOfTheWindowTheHelpAndTheTrayMenuHasAName) {
    open();
    Desk desk(*window, *receiver, {"/opt/ostrelle/ostrelle-receiver"});
    window->offer_hosts({{"eth0", "192.168.1.20"}});
    expect_named(*window);
    EXPECT_EQ(accessible(part<QLineEdit>("host")).text(QAccessible::Name),
              QString::fromStdString(t(messages::HOST_LABEL, {{"computer", COMPUTER}})));

    // The pairing code says what it is for, and never the secret it holds.
    const QString code = accessible(part<QLabel>("qr_label")).text(QAccessible::Name);
    EXPECT_EQ(code, text_of(messages::PAIRING_CODE_NAME));
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        EXPECT_FALSE(
            accessible(part<QLabel>("qr_label")).text(kind).contains(QString::fromStdString(receiver->token())));

    window->show_help();
    auto* help = window->findChild<QWidget*>("help_window");
    ASSERT_NE(help, nullptr);
    expect_named(*help);

    for (QAction* entry : desk.tray().menu().actions()) {
        if (!entry->isSeparator()) {
            EXPECT_FALSE(entry->text().isEmpty()) << entry->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace ostrelle::testing
