#include "window_fixture.h"

#include "localization/message_ids.h"
#include "posters/own_window.h"
#include "receiver/pairing_uri.h"
#include "support/scanner_peer.h"
#include "window/help_window.h"
#include "window/pairing_qr.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>

#include <qrcodegen/qrcodegen.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace ostrelle::testing {
namespace {

using namespace std::chrono_literals;
using qrcodegen::QrCode;
using qrcodegen::QrSegment;

class MainWindowTest : public WindowTest {
protected:
    QLineEdit& host() { return part<QLineEdit>("host"); }
    QImage qr_image() { return part<QLabel>("qr_label").pixmap().toImage(); }
    bool shows_code() { return part<QLabel>("qr_label").isVisible() && !qr_image().isNull(); }
};

TEST_F(MainWindowTest, CodeHoldsThePairingUriOfTheTrimmedHostAtLevelMWithAQuietZone) {
    open("10.0.0.7");
    host().clear();
    QTest::keyClicks(&host(), "  192.168.1.20 ");
    EXPECT_EQ(host().text(), "  192.168.1.20 ");
    EXPECT_EQ(status(), text_of(messages::READY));

    const std::string uri = pairing_uri("192.168.1.20", receiver->port(), receiver->fingerprint(), receiver->token());
    const QrCode code =
        QrCode::encodeSegments(QrSegment::makeSegments(uri.c_str()), QrCode::Ecc::MEDIUM, 1, 40, -1, false);
    const QImage image = qr_image();
    ASSERT_EQ(image.size(), QSize(250, 250));
    const int cells = code.getSize() + 8;
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            const bool dark = code.getModule(column - 4, row - 4); // outside the symbol: light
            const QColor pixel = image.pixelColor(int((column + 0.5) * 250 / cells), int((row + 0.5) * 250 / cells));
            ASSERT_EQ(pixel, dark ? QColor(Qt::black) : QColor(Qt::white)) << "cell " << row << ", " << column;
        }
    }
}

TEST_F(MainWindowTest, UnusableHostsRemoveTheCodeAndSayWhy) {
    open();
    const char* const refused[] = {"127.0.0.1",       "0.0.0.0", "224.0.0.1", "255.255.255.255",
                                   "192.168.001.020", "10.0.0",  "",          " 10.0.0.256"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        host().setText("192.168.1.20");
        ASSERT_TRUE(shows_code());
        host().setText(text);
        EXPECT_FALSE(shows_code());
        EXPECT_EQ(status(), text_of(messages::HOST_UNUSABLE));
    }
}

TEST_F(MainWindowTest, TypingAnAddressBringsReadyBackOnlyOverTheUnusableHostText) {
    open();
    host().clear();
    for (const char c : std::string("192.168.1.")) {
        QTest::keyClick(&host(), c);
        ASSERT_EQ(status(), text_of(messages::HOST_UNUSABLE)) << host().text().toStdString();
        ASSERT_FALSE(shows_code());
    }
    QTest::keyClick(&host(), '2');
    EXPECT_EQ(status(), text_of(messages::READY));
    EXPECT_TRUE(shows_code());

    receiver->ui_events().put("Pixel 8 connected");
    window->poll();
    QTest::keyClick(&host(), '0');
    EXPECT_TRUE(shows_code());
    EXPECT_EQ(status(), "Pixel 8 connected");

    QTest::keyClick(&host(), Qt::Key_Backspace);
    QTest::keyClick(&host(), Qt::Key_Backspace);
    EXPECT_EQ(status(), text_of(messages::HOST_UNUSABLE));
}

TEST_F(MainWindowTest, PollShowsTheLastOfTheWaitingTextsAndRunsAgainByItself) {
    open();
    receiver->ui_events().put("first");
    receiver->ui_events().put("second");
    receiver->ui_events().put("<b>third</b>");
    window->poll();
    EXPECT_EQ(status(), "<b>third</b>");
    EXPECT_EQ(part<QLabel>("status").textFormat(), Qt::PlainText);
    EXPECT_TRUE(receiver->ui_events().empty());

    receiver->ui_events().put("later");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status() == "later"; }, 1000));
}

TEST_F(MainWindowTest, PickingAnOfferedAddressPutsItIntoTheFieldThatStaysEditable) {
    open("10.0.0.7");
    auto& choices = part<QComboBox>("host_choices");
    EXPECT_EQ(choices.count(), 0) << "nothing to offer yet";
    window->offer_hosts({{"eth0", "10.0.0.7"}, {"wlan0", "192.168.1.20"}, {"virbr0", "192.168.122.1"}});
    ASSERT_EQ(choices.count(), 3);
    EXPECT_EQ(host().text(), "10.0.0.7") << "offering changes no field";
    EXPECT_EQ(choices.itemData(1, Qt::AccessibleTextRole).toString(), "wlan0  192.168.1.20") << "open, with its name";
    // What the open drop-down paints: the interface's name and the whole address.
    QStyleOptionViewItem option;
    option.initFrom(choices.view());
    const QSize entry = choices.itemDelegate()->sizeHint(option, choices.model()->index(2, 0));
    EXPECT_GE(entry.width(), choices.fontMetrics().horizontalAdvance("virbr0  192.168.122.1"));

    choices.setFocus();
    QTest::keyClick(&choices, Qt::Key_Down);
    EXPECT_EQ(host().text(), "192.168.1.20");
    const std::string uri = pairing_uri("192.168.1.20", receiver->port(), receiver->fingerprint(), receiver->token());
    EXPECT_EQ(qr_image(), pairing_qr_image(uri)) << "the code follows the picked address";

    QTest::keyClicks(&host(), "1");
    EXPECT_EQ(host().text(), "192.168.1.201") << "typing completes to no offered address";
    const std::string typed =
        pairing_uri("192.168.1.201", receiver->port(), receiver->fingerprint(), receiver->token());
    EXPECT_EQ(qr_image(), pairing_qr_image(typed));
    QTest::keyClick(&host(), Qt::Key_Return);
    EXPECT_EQ(choices.count(), 3) << "Return in the field adds no entry";
    EXPECT_EQ(host().text(), "192.168.1.201");
}

TEST_F(MainWindowTest, PickingASuffixSetsTheReceiversSuffix) {
    open();
    auto& choice = part<QComboBox>("choice");
    EXPECT_EQ(choice.currentText(), text_of(messages::SUFFIX_NONE));
    choice.setFocus();
    const struct {
        Qt::Key key;
        Suffix expected;
    } picks[] = {{Qt::Key_End, Suffix::tab}, {Qt::Key_Home, Suffix::none}, {Qt::Key_Down, Suffix::enter}};
    for (const auto& pick : picks) {
        QTest::keyClick(&choice, pick.key);
        EXPECT_EQ(receiver->suffix(), pick.expected) << choice.currentText().toStdString();
    }
}

TEST_F(MainWindowTest, EachHelpPressOpensAWindowAndEscapeClosesTheFocusedOne) {
    open();
    auto& help = part<QPushButton>("help_button");
    QTest::mouseClick(&help, Qt::LeftButton);
    QTest::mouseClick(&help, Qt::LeftButton);
    const QList<QWidget*> helps = window->findChildren<QWidget*>("help_window");
    ASSERT_EQ(helps.size(), 2);
    for (QWidget* one : helps) {
        EXPECT_TRUE(one->isVisible());
        EXPECT_TRUE(one->isWindow());
        EXPECT_EQ(one->windowTitle(), "help_label text");
        auto* text = one->findChild<QPlainTextEdit*>("help_text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText(), "help text");
        EXPECT_TRUE(text->isReadOnly());
    }

    QPointer<QWidget> first = helps[0];
    QPointer<QWidget> second = helps[1];
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == second; }, 1000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, 1000));
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, HelpWindowStaysAsFarAsItWasMadeWhenItsTextCannotBeRead) {
    window = std::make_unique<MainWindow>(*receiver, "192.168.1.20", [](std::string_view key) -> std::string {
        if (key == "help")
            throw KeyError("no help");
        return std::string(key) + " text";
    });
    window->show_help();
    auto* help = window->findChild<QWidget*>("help_window");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), "help_label text");
    auto* text = help->findChild<QPlainTextEdit*>("help_text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().isEmpty());
    EXPECT_FALSE(text->isReadOnly());
}

TEST_F(MainWindowTest, ClosingWhileArmedDisarmsBeforeTheReceiverCloses) {
    open();
    QTest::mouseClick(&part<QWidget>("receive_button"), Qt::LeftButton);
    ASSERT_TRUE(receiver->armed());
    bool closed_signal = false;
    QObject::connect(window.get(), &MainWindow::closed, [&] { closed_signal = true; });

    // A phone's text is being typed: the close request must wait for it in set_armed, before the receiver begins to
    // close (which would drop arming and stop at once).
    std::promise<void> typing;
    bool closed_meanwhile = true;
    bool armed_meanwhile = false;
    log->on_post = [&] {
        typing.set_value();
        std::this_thread::sleep_for(300ms);
        closed_meanwhile = receiver->closed();
        armed_meanwhile = receiver->armed();
    };
    ScannerPeer phone(receiver->port());
    ASSERT_EQ(phone.greet(receiver->token()).value("status", ""), "ok");
    const std::string id = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
    phone.send(ScannerPeer::event(id, "typed while closing"));
    typing.get_future().wait();
    window->close();

    EXPECT_EQ(phone.read(), ScannerPeer::status(id, "received"));
    EXPECT_EQ(phone.read(), ScannerPeer::status(id, "input_sent"));
    EXPECT_FALSE(closed_meanwhile);
    EXPECT_TRUE(armed_meanwhile);
    EXPECT_FALSE(receiver->armed());
    EXPECT_TRUE(receiver->closed());
    EXPECT_TRUE(closed_signal);
    EXPECT_FALSE(window->isVisible());
}

// Posters that cannot see the focused window (Wayland) learn from the window whether it is itself in front.
TEST_F(MainWindowTest, TellsThePostersWhetherItIsTheActiveWindow) {
    static OwnWindow own_window; // outlives the fixture's window, which reports to it
    const auto settled = [](bool active) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (own_window.active() != active && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(20);
        return own_window.active() == active;
    };
    MainWindow& shown = open();
    shown.report_activation_to(own_window);
    shown.show();
    shown.activateWindow();
    EXPECT_TRUE(settled(true));
    // The platform says another program came to the front (the offscreen platform never does by itself).
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(settled(false));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(settled(true));
    shown.hide();
}

} // namespace
} // namespace ostrelle::testing
