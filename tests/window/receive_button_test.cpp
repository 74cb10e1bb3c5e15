#include "window/receive_button.h"

#include "localization/message_ids.h"
#include "posters/macos/fake_quartz_input.h"
#include "posters/macos/key_poster.h"
#include "window_fixture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>

namespace ostrelle::testing {
namespace {

void expect_corners(const QRectF& rect, QPointF first, QPointF second) {
    EXPECT_EQ(rect.topLeft(), first);
    EXPECT_EQ(rect.bottomRight(), second);
}

TEST(ReceiveButtonGeometry, PlacesIconAndLabelAsOneCentredGroup) {
    const ReceiveButtonGeometry g = receive_button_geometry(500, 120);
    EXPECT_EQ(g.icon_left, 164);
    EXPECT_EQ(g.icon_top, 13);
    EXPECT_EQ(g.label_centre, QPointF(276, 30));
    expect_corners(g.stop_square, {177, 23}, {191, 37});
    EXPECT_EQ(g.matrix_origin, QPointF(174, 19));
    expect_corners(g.backing, {173, 18}, {196, 41});
    expect_corners(g.body, {1, 1}, {499, 59});
    expect_corners(g.ring_outer, {4, 4}, {496, 56});
    expect_corners(g.ring_inner, {6, 6}, {494, 54});
    EXPECT_EQ(g.brackets[3][0], QPointF(164 + 32, 13 + 33));
    EXPECT_EQ(g.brackets[3][2], QPointF(164 + 39, 13 + 26));
}

TEST(ReceiveButtonGeometry, NarrowWidthsCountAsAHundredAndWideLabelsOverflowBothSidesEqually) {
    const struct {
        const char* name;
        double width;
        double text_width;
        double expected_width;
        double expected_icon_left;
    } cases[] = {
        {"before the first layout", 0, 20, 100, 14},
        {"narrow", 60, 20, 100, 14},
        {"label wider than the button", 200, 300, 200, -76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReceiveButtonGeometry g = receive_button_geometry(c.width, c.text_width);
        EXPECT_EQ(g.width, c.expected_width);
        EXPECT_EQ(g.icon_left, c.expected_icon_left);
        // The group (icon, gap, label) has as much room on its left as on its right.
        EXPECT_DOUBLE_EQ(g.icon_left, g.width - (g.label_centre.x() + c.text_width / 2));
    }
}

class ReceiveButtonTest : public WindowTest {
protected:
    QWidget& button() { return part<QWidget>("receive_button"); }
    QString receive_state() { return part<QLabel>("receive_state").text(); }
    QString receive_help() { return part<QLabel>("receive_help").text(); }

    void hover(bool over) {
        if (over) {
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QApplication::sendEvent(&button(), &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&button(), &leave);
        }
    }
};

TEST_F(ReceiveButtonTest, FillFollowsArmingAndThePointerAndTheIconCellsTakeIt) {
    open();
    const struct {
        bool armed;
        bool hovered;
        const char* fill;
    } looks[] = {
        {false, false, "#1758C8"}, {false, true, "#104AAD"}, {true, true, "#921C16"}, {true, false, "#B42318"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.fill);
        receiver->set_armed(look.armed);
        hover(look.hovered);
        const QImage image = button().grab().toImage();
        EXPECT_EQ(image.pixelColor(10, 30), QColor(look.fill));
        if (!look.armed) {
            // Every cell of the icon: dark cells in the fill, light ones white.
            const QString label = text_of(messages::RECEIVE_SCANS);
            const QPoint origin = icon_matrix_pixel(
                receive_button_geometry(button().width(), QFontMetricsF(button_font()).horizontalAdvance(label)));
            const QrMatrix modules = icon_modules();
            ASSERT_EQ(modules.size(), 21u);
            for (int row = 0; row < 21; ++row) {
                for (int column = 0; column < 21; ++column)
                    ASSERT_EQ(image.pixelColor(origin + QPoint(column, row)),
                              modules[row][column] ? QColor(look.fill) : QColor("#FFFFFF"))
                        << "cell " << row << ", " << column;
            }
        }
    }
}

TEST_F(ReceiveButtonTest, APressTakesTheFocusAndArmsAndASecondPressDisarms) {
    open();
    part<QLineEdit>("host").setFocus();
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_TRUE(receiver->armed());
    EXPECT_TRUE(button().hasFocus());
    EXPECT_EQ(receive_state(), text_of(messages::RECEIVING));
    EXPECT_EQ(receive_help(), text_of(messages::RECEIVING_HELP));
    EXPECT_EQ(status(), text_of(messages::RECEIVING_STARTED));
    // The focus ring (white, 3 pixels inside the edge) shows with the new state.
    EXPECT_EQ(button().grab().toImage().pixelColor(4, 30), QColor("#FFFFFF"));

    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(receive_state(), text_of(messages::NOT_RECEIVING));
    EXPECT_EQ(receive_help(), text_of(messages::NOT_RECEIVING_HELP));
    EXPECT_EQ(status(), text_of(messages::STOPPED_RECEIVING));
}

TEST_F(ReceiveButtonTest, RefusedArmingChangesOnlyTheStatusLine) {
    open();
    log->trusted_answer = false;
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(log->trusted_calls, 1);
    EXPECT_EQ(status(), text_of(messages::TYPING_NOT_ALLOWED));
    EXPECT_EQ(receive_state(), text_of(messages::NOT_RECEIVING));
    EXPECT_EQ(receive_help(), text_of(messages::NOT_RECEIVING_HELP));
}

TEST_F(ReceiveButtonTest, ARefusalThePosterExplainsShowsItsReason) {
    open();
    log->trusted_answer = false;
    {
        std::lock_guard guard(log->lock);
        log->refusal = "The desktop's dialog was refused.";
    }
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(status(), QString("The desktop's dialog was refused."));
    EXPECT_EQ(receive_state(), text_of(messages::NOT_RECEIVING));
}

TEST_F(ReceiveButtonTest, OnMacAPressWithoutThePermissionSaysWhereToAllowItAndThePressAfterAllowingArms) {
    // The macOS poster over a fake of its Quartz layer, in place of the recording poster.
    auto owned = std::make_unique<FakeQuartzInput>();
    FakeQuartzInput* input = owned.get();
    input->trusted_answer = false;
    input->prompted_answer = false;
    receiver->close();
    receiver = std::make_unique<Receiver>(
        state.path(), std::make_unique<KeyPoster>(std::move(owned), [] { return std::string("access text"); }), 0);
    receiver->start();
    open();

    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_FALSE(receiver->armed());
    EXPECT_EQ(input->prompted_calls, 1); // the system's own request is shown
    EXPECT_EQ(status(), QString("access text"));
    EXPECT_EQ(receive_state(), text_of(messages::NOT_RECEIVING));

    input->trusted_answer = true;
    input->prompted_answer = true;
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_TRUE(receiver->armed());
    EXPECT_EQ(status(), text_of(messages::RECEIVING_STARTED));
    EXPECT_EQ(receive_state(), text_of(messages::RECEIVING));
}

TEST_F(ReceiveButtonTest, TabReachesTheButtonFromTheHostField) {
    open();
    part<QLineEdit>("host").setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &button());
}

TEST_F(ReceiveButtonTest, ReturnAndSpaceToggleOnlyWhileTheButtonHasTheFocus) {
    open();
    const struct {
        Qt::Key key;
        const char* name;
    } keys[] = {{Qt::Key_Return, "Return"}, {Qt::Key_Space, "space"}};
    for (const auto& [key, name] : keys) {
        SCOPED_TRACE(name);
        part<QLineEdit>("host").setFocus();
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(receiver->armed());

        button().setFocus();
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(receiver->armed());
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_FALSE(receiver->armed());
    }
}

} // namespace
} // namespace ostrelle::testing
