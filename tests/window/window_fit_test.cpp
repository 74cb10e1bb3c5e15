// The window fits in every language at its default and its minimum size: no widget is cut or squeezed, nothing
// needs a horizontal scroll bar, every drop-down shows its entry whole, and at the default size the recent scans,
// five of them, fit without scrolling the window. The longest texts of each language are the real ones, from the
// built catalogs and the desktop copy.
#include "window_fixture.h"

#include "localization/desktop_copy.h"
#include "localization/languages.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "support/identity_fixture.h"
#include "window/receive_button.h"
#include "window/recent_scans.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

namespace ostrelle::testing {
namespace {

const std::filesystem::path BUILD = OSTRELLE_BUILD_DIR;

// The interface language for the catalogs and the desktop copy, and back to English afterwards.
class Language {
public:
    explicit Language(std::string_view code) {
        load_catalogs(BUILD / "locales", std::string(code));
        qputenv("LANGUAGE", QByteArray(code.data(), static_cast<qsizetype>(code.size())));
    }
    ~Language() {
        load_catalogs(BUILD / "locales", "en");
        qunsetenv("LANGUAGE");
    }
};

std::string describe(const QWidget& widget) {
    const QString name = widget.objectName().isEmpty() ? widget.metaObject()->className() : widget.objectName();
    return name.toStdString();
}

// Every way a widget can be cut: past the right or left edge of what the viewport shows, narrower than it needs,
// or (wrapped text) lower than its lines need.
void expect_whole(QScrollArea& viewport, const std::string& where) {
    QWidget& shown = *viewport.viewport();
    QWidget& body = *viewport.widget();
    EXPECT_FALSE(viewport.horizontalScrollBar()->isVisible()) << where;
    EXPECT_LE(body.minimumSizeHint().width(), shown.width()) << where << ": the content is wider than the window";
    for (QWidget* widget : body.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&body) || widget->isWindow())
            continue;
        const std::string what = where + ", " + describe(*widget);
        const QRect box(widget->mapTo(&shown, QPoint(0, 0)), widget->size());
        EXPECT_GE(box.left(), 0) << what;
        EXPECT_LE(box.right(), shown.width() - 1) << what << " reaches past the right edge";
        const QSize needed = widget->minimumSizeHint();
        if (needed.isValid()) {
            EXPECT_GE(widget->width(), needed.width()) << what << " is narrower than its text";
        }
        if (widget->hasHeightForWidth()) {
            EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << what << " cuts lines";
        }
        // A closed drop-down shows its current entry in its edit field, where Qt elides what does not fit.
        if (auto* choice = qobject_cast<QComboBox*>(widget); choice && choice->currentIndex() >= 0) {
            QStyleOptionComboBox option;
            option.initFrom(choice);
            option.editable = choice->isEditable();
            const QRect field =
                choice->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, choice);
            EXPECT_LE(choice->fontMetrics().horizontalAdvance(choice->currentText()), field.width())
                << what << " cuts \"" << choice->currentText().toStdString() << "\"";
        }
    }
}

// Five scans of every outcome, with long texts and a long refusal.
void add_five_scans(MainWindow& window) {
    auto& scans = *window.findChild<RecentScans*>();
    const auto now = std::chrono::system_clock::now();
    scans.add({now, "Pixel 8", "scan", "4006381333931", EventStatus::not_armed, false, ""});
    scans.add({now, "Pixel 8", "scan", "https://example.org/a/very/long/address/that/is/elided",
               EventStatus::input_sent, false, ""});
    scans.add({now, "Galaxy S23 Ultra of the front desk", "scan", "978-3-16-148410-0", EventStatus::not_ready, false,
               t(messages::NO_TARGET_WINDOW)});
    scans.add(
        {now, "iPhone", "scan", "ABC-123", EventStatus::input_failed, false, t(messages::FOCUS_MOVED_WHILE_TYPING)});
    scans.add({now, "Pixel 8", "test", "test", EventStatus::input_sent, false, ""});
}

class WindowFit : public ::testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override {
        ensure_application();
        copy_prepared_identity(state.path());
    }

    TempDir state;
    std::shared_ptr<PosterLog> log = std::make_shared<PosterLog>();
};

TEST_P(WindowFit, EveryWidgetShowsWholeAtTheDefaultAndTheMinimumSize) {
    const Language language(GetParam());
    // Not started: the port shown is the default, as long as any the window shows.
    Receiver receiver(state.path(), std::make_unique<RecordingPoster>(log));
    const std::filesystem::path copy = BUILD / "desktop-copy.json";
    MainWindow window(receiver, "192.168.178.120", [copy](std::string_view key) { return desktop(key, copy); });
    window.offer_hosts({{"wlp0s20f3", "192.168.178.120"}, {"enp0s31f6", "10.0.0.7"}, {"docker0", "172.17.0.1"}});
    add_five_scans(window);
    window.show();
    auto& viewport = *window.findChild<QScrollArea*>("viewport");
    auto& button = *window.findChild<QWidget*>("receive_button");
    for (const bool armed : {false, true}) {
        if (armed)
            window.toggle_receive();
        ASSERT_EQ(receiver.armed(), armed);
        for (const QSize size : {QSize(WINDOW_WIDTH, WINDOW_HEIGHT), QSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT)}) {
            window.resize(size);
            QApplication::processEvents();
            QApplication::processEvents();
            const std::string where = std::string(GetParam()) + (armed ? ", armed, " : ", disarmed, ") +
                                      std::to_string(size.width()) + " x " + std::to_string(size.height());
            ASSERT_EQ(window.size(), size) << where;
            expect_whole(viewport, where);
            if (size == QSize(WINDOW_WIDTH, WINDOW_HEIGHT)) {
                EXPECT_EQ(viewport.verticalScrollBar()->maximum(), 0) << where << ": the window scrolls";
                const auto& list = *window.findChild<QTreeWidget*>("recent_scans");
                EXPECT_GE(list.viewport()->height(), 3 * list.visualItemRect(list.topLevelItem(0)).height())
                    << where << ": fewer than three recent scans in sight";
            }
            // The receive button draws its own label: icon, gap and label within the button.
            const QString label = text_of(armed ? messages::STOP_RECEIVING : messages::RECEIVE_SCANS);
            EXPECT_LE(QFontMetricsF(button_font()).horizontalAdvance(label) + 52, button.width()) << where;
        }
    }
    receiver.close();
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowFit, ::testing::ValuesIn(SUPPORTED), [](const auto& info) {
    std::string name(info.param);
    std::erase(name, '-');
    return name;
});

} // namespace
} // namespace ostrelle::testing
