#include "window/recent_scans.h"

#include "localization/message_ids.h"
#include "localization/messages.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>

namespace ostrelle {
namespace {

enum Column { TIME, PHONE, TEXT, OUTCOME, COLUMNS };

constexpr int PHONE_WIDTH = 100;
constexpr int ROWS_AT_LEAST = 3;
constexpr int EXACT_TEXT = Qt::UserRole; // the scan's own text, for the clipboard

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

bool went_wrong(const ScanReport& scan) {
    return !scan.repeat && (scan.status == EventStatus::not_ready || scan.status == EventStatus::input_failed);
}

// Asks for no more height than its fewest rows: the window's layout gives it what the others leave.
class ScanList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    QSize sizeHint() const override { return {QTreeWidget::sizeHint().width(), minimumHeight()}; }
};

} // namespace

std::string scan_outcome(const ScanReport& scan) {
    std::string outcome;
    if (scan.repeat)
        outcome = t(messages::SCAN_REPEATED);
    else if (scan.status == EventStatus::not_armed)
        outcome = t(messages::SCAN_INPUT_OFF);
    else if (scan.status == EventStatus::not_ready)
        outcome = t(messages::SCAN_REFUSED, {{"error", scan.reason}});
    else if (scan.status == EventStatus::input_failed)
        outcome = t(messages::SCAN_FAILED, {{"error", scan.reason}});
    else
        outcome = t(messages::SCAN_TYPED);
    return scan.kind == "test" ? t(messages::TEST_EVENT, {{"status", outcome}}) : outcome;
}

std::string scan_time(const ScanReport& scan) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(scan.time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds).toString("HH:mm:ss").toStdString();
}

RecentScans::RecentScans(QWidget* parent) : QWidget(parent) {
    setObjectName("recent_scans_part");
    auto* heading = new QLabel(qt(t(messages::RECENT_SCANS)), this);
    heading->setObjectName("recent_scans_heading");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    copy_button_ = new QPushButton(qt(t(messages::COPY_SCAN)), this);
    copy_button_->setObjectName("copy_scan");
    clear_button_ = new QPushButton(qt(t(messages::CLEAR_SCANS)), this);
    clear_button_->setObjectName("clear_scans");

    list_ = new ScanList(this);
    list_->setObjectName("recent_scans");
    list_->setAccessibleName(heading->text());
    heading->setBuddy(list_);
    list_->setColumnCount(COLUMNS);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView& columns = *list_->header();
    columns.setStretchLastSection(false);
    columns.setSectionResizeMode(TIME, QHeaderView::ResizeToContents);
    columns.setSectionResizeMode(PHONE, QHeaderView::Fixed);
    columns.resizeSection(PHONE, PHONE_WIDTH);
    columns.setSectionResizeMode(TEXT, QHeaderView::Stretch);
    columns.setSectionResizeMode(OUTCOME, QHeaderView::Stretch);
    const int row_height = list_->fontMetrics().height() + 6;
    list_->setMinimumHeight(ROWS_AT_LEAST * row_height + 2 * list_->frameWidth());

    // One action for the context menu and Ctrl+C on the list.
    copy_ = new QAction(copy_button_->text(), list_);
    copy_->setObjectName("copy_scan_action");
    copy_->setShortcut(QKeySequence::Copy);
    copy_->setShortcutContext(Qt::WidgetShortcut);
    list_->addAction(copy_);
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(heading);
    top->addStretch();
    top->addWidget(copy_button_);
    top->addWidget(clear_button_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addLayout(top);
    column->addWidget(list_, 1);

    connect(copy_, &QAction::triggered, this, &RecentScans::copy_selected);
    connect(copy_button_, &QPushButton::clicked, this, &RecentScans::copy_selected);
    connect(clear_button_, &QPushButton::clicked, this, &RecentScans::clear);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &RecentScans::follow_selection);
    follow_selection();
}

void RecentScans::add(const ScanReport& scan) {
    const QString time = qt(scan_time(scan));
    const QString outcome = qt(scan_outcome(scan));
    const QString text = qt(scan.text);
    const QString name = qt(t(
        messages::SCAN_ROW_NAME,
        {{"status", outcome.toStdString()}, {"text", scan.text}, {"name", scan.phone}, {"time", time.toStdString()}}));
    auto* row = new QTreeWidgetItem;
    row->setText(TIME, time);
    row->setText(PHONE, qt(scan.phone));
    row->setText(TEXT, text); // control characters never arrive: the text is one line
    row->setText(OUTCOME, outcome);
    row->setData(TEXT, EXACT_TEXT, text);
    row->setToolTip(PHONE, qt(scan.phone));
    row->setToolTip(TEXT, text);
    row->setToolTip(OUTCOME, outcome);
    for (int column = 0; column < COLUMNS; ++column)
        row->setData(column, Qt::AccessibleTextRole, name);
    if (went_wrong(scan)) {
        row->setIcon(OUTCOME, style()->standardIcon(QStyle::SP_MessageBoxWarning));
        QFont bold = list_->font();
        bold.setBold(true);
        row->setFont(OUTCOME, bold);
    }
    // The newest is at hand, unless the person picked an older one.
    const bool follow = list_->selectedItems().isEmpty() || list_->currentItem() == list_->topLevelItem(0);
    list_->insertTopLevelItem(0, row);
    while (list_->topLevelItemCount() > RECENT_SCANS_KEPT)
        delete list_->takeTopLevelItem(list_->topLevelItemCount() - 1);
    if (follow)
        list_->setCurrentItem(row);
    follow_selection();
}

void RecentScans::clear() {
    list_->clear();
    follow_selection();
}

void RecentScans::copy_selected() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (!selected.isEmpty())
        QApplication::clipboard()->setText(selected.front()->data(TEXT, EXACT_TEXT).toString());
}

void RecentScans::follow_selection() {
    const bool any = !list_->selectedItems().isEmpty();
    copy_button_->setEnabled(any);
    copy_->setEnabled(any);
    clear_button_->setEnabled(list_->topLevelItemCount() > 0);
}

} // namespace ostrelle
