#include "window/labelled_row.h"

#include <QWidgetItem>

#include <algorithm>

namespace ostrelle {

LabelledRow::LabelledRow(QWidget* parent, QWidget* label, QWidget* fields, int gap) : QLayout(parent), gap_(gap) {
    setContentsMargins(0, 0, 0, 0);
    addChildWidget(label);
    addChildWidget(fields);
    items_ = {std::make_unique<QWidgetItem>(label), std::make_unique<QWidgetItem>(fields)};
}

LabelledRow::~LabelledRow() = default;

bool LabelledRow::side_by_side(int width) const {
    return items_[0]->sizeHint().width() + gap_ + items_[1]->minimumSize().width() <= width;
}

QSize LabelledRow::sizeHint() const {
    const QSize label = items_[0]->sizeHint(), fields = items_[1]->sizeHint();
    return {label.width() + gap_ + fields.width(), std::max(label.height(), fields.height())};
}

QSize LabelledRow::minimumSize() const {
    const QSize label = items_[0]->sizeHint(), fields = items_[1]->minimumSize();
    return {std::max(label.width(), fields.width()), label.height() + gap_ / 2 + fields.height()};
}

int LabelledRow::heightForWidth(int width) const {
    const int label = items_[0]->sizeHint().height(), fields = items_[1]->sizeHint().height();
    return side_by_side(width) ? std::max(label, fields) : label + gap_ / 2 + fields;
}

void LabelledRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QSize label = items_[0]->sizeHint(), fields = items_[1]->sizeHint();
    if (side_by_side(rect.width())) {
        const int height = std::max(label.height(), fields.height());
        items_[0]->setGeometry(
            QRect(rect.left(), rect.top() + (height - label.height()) / 2, label.width(), label.height()));
        const int left = label.width() + gap_;
        items_[1]->setGeometry(QRect(rect.left() + left, rect.top(), rect.width() - left, height));
    } else {
        items_[0]->setGeometry(QRect(rect.topLeft(), QSize(std::min(label.width(), rect.width()), label.height())));
        items_[1]->setGeometry(
            QRect(rect.left(), rect.top() + label.height() + gap_ / 2, rect.width(), fields.height()));
    }
}

// The row holds its two items from its making; Qt's layout machinery may still hand it one, or take one away.
void LabelledRow::addItem(QLayoutItem* item) {
    const std::unique_ptr<QLayoutItem> refused(item);
}

int LabelledRow::count() const {
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const auto& item) { return !!item; }));
}

QLayoutItem* LabelledRow::itemAt(int index) const {
    for (const auto& item : items_)
        if (item && index-- == 0)
            return item.get();
    return nullptr;
}

QLayoutItem* LabelledRow::takeAt(int index) {
    for (auto& item : items_)
        if (item && index-- == 0)
            return item.release();
    return nullptr;
}

} // namespace ostrelle
