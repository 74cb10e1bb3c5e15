#pragma once

#include "receiver/scan_report.h"

#include <QString>
#include <QWidget>

class QAction;
class QPushButton;
class QTreeWidget;

namespace ostrelle {

inline constexpr int RECENT_SCANS_KEPT = 50;

// What became of a scan, in the user's language: typed; not typed because input was off; refused or failed, with
// the reason; received before; a test event says so.
std::string scan_outcome(const ScanReport& scan);
// The scan's time as the list and the tray show it (hours, minutes, seconds, local time).
std::string scan_time(const ScanReport& scan);

// This run's scans, newest first, at most 50: time, phone, the text on one line and the outcome, a refused or failed
// one marked by an icon and a bold outcome besides its words. The texts live here only, in memory. Any row's text
// goes to the clipboard exactly as received (the copy button, the row's context menu, Ctrl+C). Its parts carry
// object names ("recent_scans", "copy_scan", "clear_scans") by which tests and tools find them.
class RecentScans : public QWidget {
    Q_OBJECT

public:
    explicit RecentScans(QWidget* parent = nullptr);

    void add(const ScanReport& scan);
    // Forgets every scan at once.
    void clear();
    // Puts the text of the selected row on the clipboard; nothing when none is selected.
    void copy_selected();

private:
    void follow_selection();

    QTreeWidget* list_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QAction* copy_ = nullptr;
};

} // namespace ostrelle
