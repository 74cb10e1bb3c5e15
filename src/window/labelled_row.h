#pragma once

#include <QLayout>

#include <array>
#include <memory>

namespace ostrelle {

// A label and its fields: side by side where the width allows the label its whole text and the fields their
// minimum, else the label above the fields. Texts of some languages are twice as long as others, and the window
// can be narrowed: this keeps every one whole without a horizontal scroll bar.
class LabelledRow : public QLayout {
public:
    // Lays out `label` and `fields` (a widget holding the fields) of `parent`, `gap` pixels apart.
    LabelledRow(QWidget* parent, QWidget* label, QWidget* fields, int gap);
    ~LabelledRow() override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    // Whether the label stands beside the fields at this width.
    bool side_by_side(int width) const;

private:
    std::array<std::unique_ptr<QLayoutItem>, 2> items_; // label, fields
    int gap_;
};

} // namespace ostrelle
