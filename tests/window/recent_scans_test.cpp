// The recent scans: each scan of this run with its phone, its text and what became of it, newest first; any text
// back on the clipboard exactly as scanned; nothing of the texts on disk. Runs on the offscreen platform and, under
// Xvfb, on X11 (recent_scans_x11), where another process reads the clipboard as a paste would.
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "support/scanner_peer.h"
#include "window/recent_scans.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <iterator>

namespace ostrelle::testing {
namespace {

enum Column { TIME, PHONE, TEXT, OUTCOME };

std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "6f1c2a3b-0d4e-4f5a-8b6c-%012d", n);
    return text;
}

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// What another program gets when it pastes: the X11 clipboard read by xclip, or Qt's own where there is no X11.
QString pasted() {
    if (QGuiApplication::platformName() != "xcb")
        return QApplication::clipboard()->text();
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    // The clipboard's owner is this process: it must go on answering while xclip asks.
    for (int waited = 0; xclip.state() != QProcess::NotRunning && waited < 5000; waited += 20)
        QTest::qWait(20);
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

class RecentScansTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        open();
        phone = std::make_unique<ScannerPeer>(receiver->port());
        ASSERT_EQ(phone->greet(receiver->token(), Message("Pixel 8")).value("status", ""), "ok");
    }

    // Sends a scan and reads its replies up to the final one.
    void scan(const std::string& id, const std::string& text, const std::vector<std::string>& replies,
              const std::string& kind = "scan") {
        phone->send(ScannerPeer::event(id, text, kind));
        for (const std::string& reply : replies)
            EXPECT_EQ(phone->read(), ScannerPeer::status(id, reply)) << text;
    }
    QTreeWidget& list() { return part<QTreeWidget>("recent_scans"); }
    QTreeWidgetItem& row(int index) { return *list().topLevelItem(index); }

    std::unique_ptr<ScannerPeer> phone;
};

TEST_F(RecentScansTest, EachScanShowsNewestFirstWithItsPhoneTextAndOutcome) {
    const std::string refusal = t(messages::NO_TARGET_WINDOW);
    const std::string failure = "The system did not accept a key event";
    scan(uuid(1), "input-off 4006381333931", {"not_armed"});
    window->toggle_receive();
    ASSERT_TRUE(receiver->armed());
    scan(uuid(2), "typed 978-3-16-148410-0", {"received", "input_sent"});
    log->ready_failure = refusal; // as a poster says it while the receiver's own window is in front
    scan(uuid(3), "refused text", {"not_ready"});
    log->ready_failure.reset();
    log->post_failure = failure;
    scan(uuid(4), "failed text", {"received", "input_failed"});
    log->post_failure.reset();
    scan(uuid(5), "a test from the app", {"received", "input_sent"}, "test");
    scan(uuid(2), "typed 978-3-16-148410-0", {"input_sent"}); // sent again: not typed twice
    window->poll();
    QApplication::processEvents(); // the list lays its rows out, which is what a screen reader asks about

    struct Expected {
        std::string text;
        std::string outcome;
        bool stands_out;
    };
    const Expected expected[] = {
        {"typed 978-3-16-148410-0", t(messages::SCAN_REPEATED), false},
        {"a test from the app", t(messages::TEST_EVENT, {{"status", t(messages::SCAN_TYPED)}}), false},
        {"failed text", t(messages::SCAN_FAILED, {{"error", failure}}), true},
        {"refused text", t(messages::SCAN_REFUSED, {{"error", refusal}}), true},
        {"typed 978-3-16-148410-0", t(messages::SCAN_TYPED), false},
        {"input-off 4006381333931", t(messages::SCAN_INPUT_OFF), false},
    };
    ASSERT_EQ(list().topLevelItemCount(), static_cast<int>(std::size(expected)));
    const QRegularExpression clock("^\\d\\d:\\d\\d:\\d\\d$");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&list());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    for (int index = 0; index < static_cast<int>(std::size(expected)); ++index) {
        const Expected& want = expected[index];
        QTreeWidgetItem& shown = row(index);
        const std::string where = "row " + std::to_string(index) + ", " + want.text;
        EXPECT_TRUE(clock.match(shown.text(TIME)).hasMatch()) << where << ": " << shown.text(TIME).toStdString();
        EXPECT_EQ(shown.text(PHONE), "Pixel 8") << where;
        EXPECT_EQ(shown.text(TEXT), qt(want.text)) << where;
        EXPECT_EQ(shown.text(OUTCOME), qt(want.outcome)) << where;
        // Not by colour alone: a mark and bold words beside the words themselves.
        EXPECT_EQ(!shown.icon(OUTCOME).isNull(), want.stands_out) << where;
        EXPECT_EQ(shown.font(OUTCOME).bold(), want.stands_out) << where;
        // A screen reader reads the outcome and the text of every cell of the row.
        for (int column = TIME; column <= OUTCOME; ++column) {
            QAccessibleInterface* cell = table->tableInterface()->cellAt(index, column);
            ASSERT_NE(cell, nullptr) << where;
            const QString name = cell->text(QAccessible::Name);
            EXPECT_TRUE(name.contains(qt(want.outcome)) && name.contains(qt(want.text)))
                << where << ": " << name.toStdString();
        }
    }
    EXPECT_EQ(status(), qt(t(messages::LAST_EVENT, {{"kind", "test"}, {"status", "input_sent"}, {"value", 19}})))
        << "the status line goes on as before";
}

TEST_F(RecentScansTest, AnyRowsTextGoesToTheClipboardExactlyAsScanned) {
    // CJK, an emoji beyond U+FFFF, typographic quotes; the suffix chosen is not part of the text.
    const std::string texts[] = {"价格 ¥12 😀 ok", "“Zürich” — 𝄞 " + std::string(300, 'x'), "ASCII-0042"};
    window->change_suffix(1);
    window->toggle_receive();
    for (int index = 0; index < static_cast<int>(std::size(texts)); ++index)
        scan(uuid(10 + index), texts[index], {"received", "input_sent"});
    window->poll();
    ASSERT_EQ(list().topLevelItemCount(), 3);
    EXPECT_EQ(list().currentItem(), &row(0)) << "the newest is at hand";
    EXPECT_EQ(row(1).toolTip(TEXT), qt(texts[1])) << "the whole text in its tooltip";

    // Ctrl+C on the selected row.
    list().setFocus();
    list().setCurrentItem(&row(2));
    QTest::keyClick(&list(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(pasted().toStdString(), texts[0]);
    scan(uuid(20), "one more", {"received", "input_sent"});
    window->poll();
    EXPECT_EQ(list().currentItem(), &row(3)) << "a picked row stays picked when scans arrive";
    // The copy button, and the row's context menu, which holds the same action.
    list().setCurrentItem(&row(2));
    QTest::mouseClick(&part<QPushButton>("copy_scan"), Qt::LeftButton);
    EXPECT_EQ(pasted().toStdString(), texts[1]);
    list().setCurrentItem(&row(1));
    ASSERT_EQ(list().contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_EQ(list().actions().size(), 1);
    list().actions().front()->trigger();
    EXPECT_EQ(pasted().toStdString(), texts[2]);
}

TEST_F(RecentScansTest, ClearEmptiesTheListAndAtMost50AreKept) {
    window->toggle_receive();
    for (int index = 0; index < RECENT_SCANS_KEPT + 2; ++index)
        scan(uuid(100 + index), "scan " + std::to_string(index), {"received", "input_sent"});
    window->poll();
    ASSERT_EQ(list().topLevelItemCount(), RECENT_SCANS_KEPT);
    EXPECT_EQ(row(0).text(TEXT), "scan 51");
    EXPECT_EQ(row(RECENT_SCANS_KEPT - 1).text(TEXT), "scan 2") << "the oldest go first";

    auto& clear = part<QPushButton>("clear_scans");
    ASSERT_TRUE(clear.isEnabled());
    QTest::mouseClick(&clear, Qt::LeftButton);
    EXPECT_EQ(list().topLevelItemCount(), 0);
    EXPECT_FALSE(part<QPushButton>("copy_scan").isEnabled()) << "nothing left to copy";
}

// The texts live in memory only: no file of the state directory holds any part of one, in plain or in UTF-16.
TEST_F(RecentScansTest, TheStateDirectoryHoldsNoScanText) {
    const std::string marker = "marker-7c1e0b9a-unique";
    scan(uuid(200), marker, {"not_armed"});
    window->toggle_receive();
    scan(uuid(201), marker + " typed", {"received", "input_sent"});
    window->poll();
    ASSERT_EQ(list().topLevelItemCount(), 2);
    window->close();
    receiver->close();
    const QString wide = qt(marker);
    const std::string utf16(reinterpret_cast<const char*>(wide.utf16()), wide.size() * sizeof(char16_t));
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(state.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(marker), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(utf16), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0) << "the ledger and the identity are there";
}

} // namespace
} // namespace ostrelle::testing
