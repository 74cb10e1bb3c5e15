#pragma once

#include "window/pairing_qr.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <string>

namespace ostrelle {

inline constexpr int BUTTON_HEIGHT = 60;
inline constexpr int BUTTON_MIN_WIDTH = 100;

// Where everything of the receive button lies for a width and a label width, in real pixels from the top-left
// corner. Rectangles go from their first corner to their second.
struct ReceiveButtonGeometry {
    double width = 0;
    double icon_left = 0;
    double icon_top = 0;
    QRectF body;
    QRectF ring_outer;
    QRectF ring_inner;
    QRectF stop_square;
    QPointF matrix_origin;
    QRectF backing;
    std::array<std::array<QPointF, 3>, 4> brackets;
    QPointF label_centre;
};

ReceiveButtonGeometry receive_button_geometry(double width, double text_width);

// The pixel where the icon's top-left cell is drawn: the matrix origin rounded down to whole pixels.
QPoint icon_matrix_pixel(const ReceiveButtonGeometry& geometry);

// The fill for arming and the pointer.
QColor receive_button_fill(bool armed, bool hovered);

// The label font: "Helvetica Neue" 15 bold, or the closest installed sans-serif at that size and weight.
QFont button_font();

// The receive button, drawn from four things: the receiver's arming, the pointer over it, the keyboard focus and its
// width. A left press (after taking the focus), Return or space while focused call `on_press`. To assistive
// technology it is a toggle button: its label as its name, checked while armed, with a press action.
class ReceiveButton : public QWidget {
public:
    ReceiveButton(std::function<bool()> armed, std::function<void()> on_press, QWidget* parent = nullptr);

    bool hovered() const { return button_hovered_; }
    bool armed() const { return armed_(); }
    // The label for the current arming.
    QString label() const;
    void press() { on_press_(); }
    // Redraws after arming changed, and tells assistive technology of the new state and name.
    void show_arming();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void hover(bool flag);
    void focus(bool flag);

    std::function<bool()> armed_;
    std::function<void()> on_press_;
    bool button_hovered_ = false;
    bool button_focused_ = false;
    const QrMatrix icon_modules_;
    const QFont button_font_;
};

} // namespace ostrelle
