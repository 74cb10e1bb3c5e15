// The window's companions on the desk: the tray icon and its menu, the notice of scans that found input off, and the
// start at login. Notices go to a recording stand-in here; tests/e2e proves the real ones.
#include "window/desk.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "platform/login_start.h"
#include "support/english_catalogs.h"
#include "support/scanner_peer.h"
#include "window/help_window.h"
#include "window/tray_picture.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>

namespace ostrelle::testing {
namespace {

using namespace std::chrono_literals;
using Clock = UnarmedScanNotices::Clock;

const std::string ID_A = "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c";
const std::string ID_B = "00000000-0000-0000-0000-000000000000";

struct Notice {
    QString title;
    QString body;
};

class RecordingNotices : public Notices {
public:
    explicit RecordingNotices(std::vector<Notice>& shown) : shown_(shown) {}
    void show(const QString& title, const QString& body) override { shown_.push_back({title, body}); }

private:
    std::vector<Notice>& shown_;
};

class DeskTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const char* before = std::getenv("XDG_CONFIG_HOME");
        saved_config_home_ = before ? std::optional<std::string>(before) : std::nullopt;
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((config / "config").string()));
    }
    void TearDown() override {
        desk.reset();
        WindowTest::TearDown();
        if (saved_config_home_)
            qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(*saved_config_home_));
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    Desk& open_desk() {
        open();
        auto shown = std::make_unique<RecordingNotices>(notices);
        recording = shown.get();
        desk = std::make_unique<Desk>(*window, *receiver, LOGIN_COMMAND, std::move(shown));
        return *desk;
    }
    QAction& entry(const char* name) {
        auto* found = desk->tray().menu().findChild<QAction*>(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    QImage tray_image() { return desk->tray().icon().icon().pixmap(48, 48).toImage(); }
    std::filesystem::path autostart_entry() const { return config / "config/autostart/org.ostrelle.Receiver.desktop"; }

    // The phone's scan, answered.
    void scan(ScannerPeer& phone, const std::string& id, const std::string& expected_status) {
        phone.send(ScannerPeer::event(id, "4006381333931"));
        EXPECT_EQ(phone.read(), ScannerPeer::status(id, expected_status));
    }

    const std::vector<std::string> LOGIN_COMMAND = {"/opt/ostrelle/ostrelle-receiver", "--minimized"};
    TempDir config;
    std::vector<Notice> notices;
    RecordingNotices* recording = nullptr; // owned by the desk
    std::unique_ptr<Desk> desk;

private:
    std::optional<std::string> saved_config_home_;
};

TEST(TrayPicture, IsTheButtonsBlueWithTheScanIconOrItsRedWithTheStopSquare) {
    for (const int size : {16, 22, 32, 48}) {
        SCOPED_TRACE(size);
        const QImage off = tray_picture(false, size);
        const QImage on = tray_picture(true, size);
        ASSERT_EQ(off.size(), QSize(size, size));
        // Between the brackets' ends on the left edge, the body alone: the fill, unblended.
        const QPoint body(size * 2 / 48, size / 2);
        EXPECT_EQ(off.pixelColor(body), QColor("#1758C8"));
        EXPECT_EQ(on.pixelColor(body), QColor("#B42318"));
        // The centre: the stop square is white; the scan icon's code is there while off.
        EXPECT_EQ(on.pixelColor(size / 2, size / 2), QColor("#FFFFFF"));
        EXPECT_NE(off, on);
        // The rounded corners stay clear for the tray's own background.
        EXPECT_LT(off.pixelColor(0, 0).alpha(), 32);
    }
    // At full size the scan icon's code is drawn cell by cell: its top-left finder pattern is dark, then light.
    const QImage off = tray_picture(false, 48);
    EXPECT_EQ(off.pixelColor(14, 13), QColor("#1758C8"));
    EXPECT_EQ(off.pixelColor(15, 14), QColor("#FFFFFF"));
}

TEST_F(DeskTest, TheTrayMenuArmsAndDisarmsAsTheButtonDoesAndThePictureFollows) {
    open_desk();
    QAction& receive = entry("tray_receive");
    EXPECT_EQ(receive.text(), text_of(messages::RECEIVE_SCANS));
    EXPECT_EQ(tray_image(), tray_picture(false, 48));
    EXPECT_EQ(desk->tray().icon().toolTip(), text_of(messages::PROGRAM_NAME) + "\n" + text_of(messages::NOT_RECEIVING));

    receive.trigger();
    EXPECT_TRUE(receiver->armed());
    EXPECT_EQ(status(), text_of(messages::RECEIVING_STARTED));
    EXPECT_EQ(part<QLabel>("receive_state").text(), text_of(messages::RECEIVING));
    EXPECT_EQ(receive.text(), text_of(messages::STOP_RECEIVING));
    EXPECT_EQ(tray_image(), tray_picture(true, 48));
    EXPECT_EQ(desk->tray().icon().toolTip(), text_of(messages::PROGRAM_NAME) + "\n" + text_of(messages::RECEIVING));

    // The button disarms: the tray follows it too.
    QTest::mouseClick(&part<QWidget>("receive_button"), Qt::LeftButton);
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(receive.text(), text_of(messages::RECEIVE_SCANS));
    EXPECT_EQ(tray_image(), tray_picture(false, 48));
}

TEST_F(DeskTest, ARefusalFromTheTrayIsToldOnTheStatusLineAndByANoticeWhileTheWindowIsMinimised) {
    open_desk();
    log->trusted_answer = false;
    entry("tray_receive").trigger();
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(status(), text_of(messages::TYPING_NOT_ALLOWED));
    EXPECT_TRUE(notices.empty()) << "the window in view says it already";
    EXPECT_EQ(tray_image(), tray_picture(false, 48));

    window->showMinimized();
    entry("tray_receive").trigger();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, text_of(messages::TYPING_NOT_ALLOWED));
    EXPECT_EQ(log->trusted_calls, 2);
}

TEST_F(DeskTest, ShowWindowAndTheNoticesClickBringAMinimisedWindowBack) {
    open_desk();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    entry("tray_show").trigger();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    emit desk->tray().icon().activated(QSystemTrayIcon::Trigger); // a click on the tray icon
    EXPECT_FALSE(window->isMinimized());

    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    emit recording->clicked();
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(DeskTest, QuitEndsAsClosingTheWindowDoes) {
    open_desk();
    entry("tray_receive").trigger();
    ASSERT_TRUE(receiver->armed());
    bool closed = false;
    QObject::connect(window.get(), &MainWindow::closed, [&] { closed = true; });
    entry("tray_quit").trigger();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(receiver->armed());
    EXPECT_TRUE(receiver->closed());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(DeskTest, AScanWhileInputIsOffGivesOneNoticeNamingThePhoneAndTypedScansNone) {
    open_desk();
    ScannerPeer phone(receiver->port());
    ASSERT_EQ(phone.greet(receiver->token(), Message("Pixel 8")).value("status", ""), "ok");
    scan(phone, ID_A, "not_armed");
    scan(phone, ID_B, "not_armed");
    window->poll();
    ASSERT_EQ(notices.size(), 1u) << "two scans within 30 seconds, one notice";
    EXPECT_EQ(notices[0].title, text_of(messages::UNARMED_SCAN_TITLE));
    EXPECT_EQ(notices[0].body, QString::fromStdString(t(messages::UNARMED_SCAN, {{"name", "Pixel 8"}})));
    EXPECT_TRUE(notices[0].body.startsWith("Pixel 8 sent a scan")) << notices[0].body.toStdString();

    notices.clear();
    entry("tray_receive").trigger();
    ASSERT_TRUE(receiver->armed());
    phone.send(ScannerPeer::event(ID_A, "typed"));
    EXPECT_EQ(phone.read(), ScannerPeer::status(ID_A, "received"));
    EXPECT_EQ(phone.read(), ScannerPeer::status(ID_A, "input_sent"));
    QTest::qWait(3 * POLL_INTERVAL_MS); // the window's own polls
    EXPECT_TRUE(notices.empty());
}

// The 30 seconds count across polls: a desk that judged each poll afresh would give a notice per scan.
TEST_F(DeskTest, ScansInputOffInSeparatePollsWithin30SecondsGiveOneNotice) {
    open_desk();
    ScannerPeer phone(receiver->port());
    ASSERT_EQ(phone.greet(receiver->token(), Message("Pixel 8")).value("status", ""), "ok");
    scan(phone, ID_A, "not_armed");
    window->poll();
    ASSERT_EQ(notices.size(), 1u);
    scan(phone, ID_B, "not_armed");
    window->poll();
    EXPECT_EQ(notices.size(), 1u) << "a second scan 30 seconds after the first at most: no second notice";
}

TEST_F(DeskTest, TheTrayTooltipGivesTheLastScansOutcome) {
    open_desk();
    ScannerPeer phone(receiver->port());
    ASSERT_EQ(phone.greet(receiver->token(), Message("Pixel 8")).value("status", ""), "ok");
    EXPECT_FALSE(desk->tray().icon().toolTip().contains(text_of(messages::SCAN_TYPED)));
    entry("tray_receive").trigger();
    ASSERT_TRUE(receiver->armed());
    scan(phone, ID_A, "received");
    EXPECT_EQ(phone.read(), ScannerPeer::status(ID_A, "input_sent"));
    window->poll();
    const QString typed = desk->tray().icon().toolTip();
    EXPECT_TRUE(typed.contains(text_of(messages::RECEIVING))) << typed.toStdString();
    const QRegularExpression last_typed(
        QRegularExpression::escape(
            QString::fromStdString(t(messages::LAST_SCAN, {{"time", "TIME"}, {"status", t(messages::SCAN_TYPED)}})))
            .replace("TIME", "\\d\\d:\\d\\d:\\d\\d") +
        "$");
    EXPECT_TRUE(last_typed.match(typed).hasMatch()) << typed.toStdString();

    log->ready_failure = "No window in front";
    scan(phone, ID_B, "not_ready");
    window->poll();
    const QString refused = desk->tray().icon().toolTip();
    EXPECT_TRUE(refused.endsWith(QString::fromStdString(t(messages::SCAN_REFUSED, {{"error", "No window in front"}}))))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains(text_of(messages::SCAN_TYPED))) << "the last scan only";
}

TEST(UnarmedScanNotices, AtMostOneEvery30SecondsNamingTheLatestPhone) {
    const Clock::time_point start{};
    UnarmedScanNotices rule;
    EXPECT_EQ(rule.due({}, start), std::nullopt) << "no scan, no notice";
    EXPECT_EQ(rule.due({"Pixel", "iPhone"}, start), t(messages::UNARMED_SCAN, {{"name", "iPhone"}}));
    EXPECT_EQ(rule.due({"Pixel"}, start + 29s), std::nullopt);
    EXPECT_EQ(rule.due({}, start + 31s), std::nullopt);
    EXPECT_EQ(rule.due({"Pixel"}, start + 31s), t(messages::UNARMED_SCAN, {{"name", "Pixel"}}));
    EXPECT_EQ(rule.due({"Pixel"}, start + 60s), std::nullopt);
    EXPECT_EQ(rule.due({"Galaxy"}, start + 61s), t(messages::UNARMED_SCAN, {{"name", "Galaxy"}}));
}

// The start at login as the XDG autostart entry these tests read; on Windows it is the Run value, which the platform
// tests read back from the registry.
#if !defined(_WIN32)
TEST_F(DeskTest, TheStartAtLoginIsChosenInTheTrayOrAHelpWindowAndBothShowIt) {
    open_desk();
    QAction& login_start = entry("tray_login_start");
    EXPECT_TRUE(login_start.isCheckable());
    EXPECT_EQ(login_start.text(), text_of(messages::START_AT_LOGIN));
    EXPECT_FALSE(login_start.isChecked());

    login_start.trigger();
    EXPECT_TRUE(login_start.isChecked());
    ASSERT_TRUE(std::filesystem::exists(autostart_entry()));
    EXPECT_NE(read_file(autostart_entry()).find("Exec=/opt/ostrelle/ostrelle-receiver --minimized\n"),
              std::string::npos);

    window->show_help();
    auto* box = window->findChild<QWidget*>("help_window")->findChild<QCheckBox*>("login_start");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), text_of(messages::START_AT_LOGIN));
    EXPECT_TRUE(box->isChecked());
    box->click();
    EXPECT_FALSE(std::filesystem::exists(autostart_entry()));
    EXPECT_FALSE(login_start.isChecked()) << "the tray shows the change made in the help window";

    // Switched on elsewhere (the desktop's settings): the menu reads it afresh when it opens.
    start_at_login({"/x"});
    emit desk->tray().menu().aboutToShow();
    EXPECT_TRUE(login_start.isChecked());
}

TEST_F(DeskTest, AStartAtLoginThatCannotBeWrittenIsToldAndShownUnchosen) {
    write_file(config / "config", "a file where the folder should be");
    open_desk();
    QAction& login_start = entry("tray_login_start");
    login_start.trigger();
    EXPECT_FALSE(login_start.isChecked());
    EXPECT_TRUE(status().startsWith(QString::fromStdString(t(messages::LOGIN_START_NOT_CHANGED, {{"error", ""}}))))
        << status().toStdString();
    EXPECT_NE(status().indexOf("autostart"), -1) << status().toStdString();
}

#endif

TEST_F(DeskTest, WithoutADeskTheHelpWindowOffersNoStartAtLogin) {
    open();
    window->show_help();
    EXPECT_EQ(window->findChild<QWidget*>("help_window")->findChild<QCheckBox*>("login_start"), nullptr);
}

} // namespace
} // namespace ostrelle::testing
