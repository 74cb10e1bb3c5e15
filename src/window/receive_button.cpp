#include "window/receive_button.h"

#include "localization/message_ids.h"
#include "localization/messages.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ostrelle {
namespace {

const QColor INK("#FFFFFF");

// What a screen reader learns of the drawn button: what it would of a checkable push button.
class ReceiveButtonAccessible : public QAccessibleWidget {
public:
    explicit ReceiveButtonAccessible(ReceiveButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? button().label() : QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button().armed();
        return state;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction())
            button().press();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() || action == toggleAction())
            return {QKeySequence(Qt::Key_Space).toString()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    ReceiveButton& button() const { return *static_cast<ReceiveButton*>(widget()); }
};

// Qt's accessibility cache owns what the factory makes.
QAccessibleInterface* receive_button_accessible(const QString&, QObject* object) {
    if (auto* button = dynamic_cast<ReceiveButton*>(object))
        return new ReceiveButtonAccessible(button);
    return nullptr;
}

constexpr double ICON_WIDTH = 40;
constexpr double ICON_HEIGHT = 34;
constexpr double ICON_GAP = 12;

// Corner brackets of the scan icon, relative to the icon's top-left corner.
constexpr double BRACKETS[4][3][2] = {
    {{1, 8}, {1, 1}, {8, 1}},
    {{32, 1}, {39, 1}, {39, 8}},
    {{1, 26}, {1, 33}, {8, 33}},
    {{32, 33}, {39, 33}, {39, 26}},
};

QRectF corners(double x1, double y1, double x2, double y2) {
    return QRectF(QPointF(x1, y1), QPointF(x2, y2));
}

// Four circles and two crossing rectangles, each filled and outlined in the colour.
void rounded(QPainter& painter, const QRectF& box, double radius, const QColor& colour) {
    painter.setPen(QPen(colour, 1));
    painter.setBrush(colour);
    const double d = 2 * radius;
    for (const QPointF corner : {box.topLeft(), QPointF(box.right() - d, box.top()),
                                 QPointF(box.left(), box.bottom() - d), QPointF(box.right() - d, box.bottom() - d)})
        painter.drawEllipse(QRectF(corner, QSizeF(d, d)));
    painter.drawRect(corners(box.left() + radius, box.top(), box.right() - radius, box.bottom()));
    painter.drawRect(corners(box.left(), box.top() + radius, box.right(), box.bottom() - radius));
}

} // namespace

ReceiveButtonGeometry receive_button_geometry(double width, double text_width) {
    ReceiveButtonGeometry g;
    g.width = std::max(width, double(BUTTON_MIN_WIDTH));
    const double w = g.width;
    const double h = BUTTON_HEIGHT;
    g.icon_left = (w - text_width - ICON_WIDTH - ICON_GAP) / 2;
    g.icon_top = (h - ICON_HEIGHT) / 2;
    g.body = corners(1, 1, w - 1, h - 1);
    g.ring_outer = corners(4, 4, w - 4, h - 4);
    g.ring_inner = corners(6, 6, w - 6, h - 6);
    g.stop_square = corners(g.icon_left + 13, g.icon_top + 10, g.icon_left + 27, g.icon_top + 24);
    g.matrix_origin = QPointF(g.icon_left + 10, g.icon_top + 6);
    g.backing =
        corners(g.matrix_origin.x() - 1, g.matrix_origin.y() - 1, g.matrix_origin.x() + 22, g.matrix_origin.y() + 22);
    for (std::size_t corner = 0; corner < g.brackets.size(); ++corner) {
        for (std::size_t point = 0; point < 3; ++point)
            g.brackets[corner][point] =
                QPointF(g.icon_left + BRACKETS[corner][point][0], g.icon_top + BRACKETS[corner][point][1]);
    }
    g.label_centre = QPointF(g.icon_left + ICON_WIDTH + ICON_GAP + text_width / 2, h / 2);
    return g;
}

QPoint icon_matrix_pixel(const ReceiveButtonGeometry& geometry) {
    return QPoint(int(std::floor(geometry.matrix_origin.x())), int(std::floor(geometry.matrix_origin.y())));
}

QColor receive_button_fill(bool armed, bool hovered) {
    static const QColor fills[2][2] = {{QColor("#1758C8"), QColor("#104AAD")}, {QColor("#B42318"), QColor("#921C16")}};
    return fills[armed][hovered];
}

QFont button_font() {
    QFont font("Helvetica Neue", 15, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

ReceiveButton::ReceiveButton(std::function<bool()> armed, std::function<void()> on_press, QWidget* parent)
    : QWidget(parent), armed_(std::move(armed)), on_press_(std::move(on_press)), icon_modules_(icon_modules()),
      button_font_(button_font()) {
    setFixedHeight(BUTTON_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    static std::once_flag factory;
    std::call_once(factory, [] { QAccessible::installFactory(receive_button_accessible); });
}

QString ReceiveButton::label() const {
    return QString::fromStdString(t(armed_() ? messages::STOP_RECEIVING : messages::RECEIVE_SCANS));
}

void ReceiveButton::show_arming() {
    update();
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent state(this, changed);
    QAccessible::updateAccessibility(&state);
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
}

void ReceiveButton::paintEvent(QPaintEvent*) {
    const bool armed = armed_();
    const QColor fill = receive_button_fill(armed, button_hovered_);
    const QString label = this->label();
    const ReceiveButtonGeometry g =
        receive_button_geometry(width(), QFontMetricsF(button_font_).horizontalAdvance(label));

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    rounded(painter, g.body, 10, fill);
    if (button_focused_) {
        rounded(painter, g.ring_outer, 8, INK);
        rounded(painter, g.ring_inner, 6, fill);
    }
    if (armed) {
        painter.setPen(QPen(INK, 1));
        painter.setBrush(INK);
        painter.drawRect(g.stop_square);
    } else {
        // One pixel per cell, on whole pixels (the geometry can fall on halves), so that the cells stay sharp.
        const QPoint origin = icon_matrix_pixel(g);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRect(origin - QPoint(1, 1), QSize(23, 23)), INK);
        for (std::size_t row = 0; row < icon_modules_.size(); ++row) {
            for (std::size_t column = 0; column < icon_modules_[row].size(); ++column) {
                if (icon_modules_[row][column])
                    painter.fillRect(QRect(origin + QPoint(int(column), int(row)), QSize(1, 1)), fill);
            }
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(INK, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        for (const auto& bracket : g.brackets)
            painter.drawPolyline(bracket.data(), static_cast<int>(bracket.size()));
    }
    painter.setPen(INK);
    painter.setFont(button_font_);
    // A box wider than any label, centred on the label's centre; the label overflows evenly when it is too wide.
    const double box_width = std::max(g.width, QFontMetricsF(button_font_).horizontalAdvance(label)) * 2;
    painter.drawText(QRectF(g.label_centre.x() - box_width / 2, 0, box_width, BUTTON_HEIGHT), Qt::AlignCenter, label);
}

void ReceiveButton::hover(bool flag) {
    button_hovered_ = flag;
    update();
}

void ReceiveButton::focus(bool flag) {
    button_focused_ = flag;
    update();
}

void ReceiveButton::enterEvent(QEnterEvent*) {
    hover(true);
}
void ReceiveButton::leaveEvent(QEvent*) {
    hover(false);
}
void ReceiveButton::focusInEvent(QFocusEvent*) {
    focus(true);
}
void ReceiveButton::focusOutEvent(QFocusEvent*) {
    focus(false);
}

void ReceiveButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The focus comes first, so that the ring shows together with the new state.
    setFocus(Qt::MouseFocusReason);
    on_press_();
}

void ReceiveButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Space)
        on_press_();
    else
        QWidget::keyPressEvent(event);
}

} // namespace ostrelle
