#include "window/main_window.h"

#include "localization/desktop_copy.h"
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/ipv4.h"
#include "receiver/pairing_uri.h"
#include "receiver/receiver.h"
#include "version.h"
#include "window/labelled_row.h"
#include "window/pairing_qr.h"
#include "window/platform_words.h"
#include "window/receive_button.h"
#include "window/recent_scans.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <iostream>
#include <optional>

namespace ostrelle {
namespace {

constexpr int BODY_MARGIN = 18;
constexpr int INTRO_WRAP = 500;
constexpr int TEXT_WRAP = 430;
constexpr int HOST_FIELD_CHARS = 25;
constexpr int ROW_GAP = 8;

constexpr std::array<Suffix, 3> SUFFIX_ENTRIES = {Suffix::none, Suffix::enter, Suffix::tab};

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// A failure inside an event handler ends that handler only; the window and its event loop go on.
template <typename Handler> void guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-receiver: " << error.what() << "\n";
    }
}

QFont bold_font(int points) {
    QFont font("Helvetica Neue", points, QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Labels show plain text only: status texts carry device names and error texts from outside.
QLabel* make_label(QWidget* parent, const std::string& object_name, int wrap = 0) {
    auto* label = new QLabel(parent);
    label->setObjectName(qt(object_name));
    label->setTextFormat(Qt::PlainText);
    if (wrap > 0) {
        label->setWordWrap(true);
        label->setMaximumWidth(wrap);
    }
    return label;
}

// Each offered address in the open drop-down: the interface's name and the address, as screen readers read it.
class AddressEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = index.data(Qt::AccessibleTextRole).toString();
    }
};

// One element of the body: its vertical padding above and below, and whether it sits at its natural width on the
// left (or is centred) instead of spanning the body.
struct Placement {
    QWidget* widget;
    int above;
    int below;
    Qt::Alignment alignment;
    int stretch = 0; // a share of the height the others leave
};

} // namespace

DesktopCopy installed_desktop_copy() {
    return [](std::string_view key) { return desktop(key); };
}

MainWindow::MainWindow(Receiver& receiver, const std::string& initial_host, DesktopCopy desktop_copy)
    : receiver_(receiver), desktop_copy_(std::move(desktop_copy)) {
    build(initial_host);
}

void MainWindow::report_activation_to(OwnWindow& own_window) {
    // Any window of this program counts, the help window included.
    own_window.set_active(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [&own_window](Qt::ApplicationState state) { own_window.set_active(state == Qt::ApplicationActive); });
}

void MainWindow::build(const std::string& initial_host) {
    setWindowTitle(qt(t(messages::PROGRAM_NAME) + " \u00B7 " + VERSION));
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setMinimumSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);

    // The viewport scrolls vertically only; the body always takes its width, so labels wrap within it.
    viewport_ = new QScrollArea(this);
    viewport_->setObjectName("viewport");
    viewport_->setFrameShape(QFrame::NoFrame);
    viewport_->setWidgetResizable(true);
    viewport_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(viewport_);
    auto* body = new QWidget;
    body->setObjectName("body");
    viewport_->setWidget(body);

    // The status line exists from the start: refresh_qr writes to it before it is placed.
    status_ = make_label(body, "status", TEXT_WRAP);
    status_->setText(qt(t(messages::READY)));
    receive_state_ = make_label(body, "receive_state");
    receive_state_->setFont(bold_font(12));
    receive_state_->setText(qt(t(messages::NOT_RECEIVING)));
    receive_help_ = make_label(body, "receive_help", TEXT_WRAP);
    receive_help_->setText(qt(t(messages::NOT_RECEIVING_HELP)));

    QLabel* heading = make_label(body, "heading");
    heading->setFont(bold_font(22));
    heading->setText(qt(t(messages::CONNECT_YOUR_PHONE)));
    viewport_->setAccessibleName(heading->text()); // the pane a screen reader enters first
    QLabel* intro = make_label(body, "intro", INTRO_WRAP);
    intro->setText(qt(t(messages::PAIRING_INTRO, {{"computer", COMPUTER}})));
    qr_label_ = make_label(body, "qr_label");
    // Says what the code is for, never what it holds: the token is a secret.
    qr_label_->setAccessibleName(qt(t(messages::PAIRING_CODE_NAME)));

    // The label beside the field where the row fits, above it where it does not (long labels, narrow windows).
    auto* address = new QWidget(body);
    address->setObjectName("address");
    QLabel* host_label = make_label(address, "host_label");
    host_label->setText(qt(t(messages::HOST_LABEL, {{"computer", COMPUTER}})));
    auto* fields = new QWidget(address);
    fields->setObjectName("host_fields");
    auto* row = new QHBoxLayout(fields);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The host field is the editable part of a drop-down that offers the computer's addresses: closed it shows the
    // field whole, open each address whole with its interface's name.
    host_choices_ = new QComboBox(fields);
    host_choices_->setObjectName("host_choices");
    host_choices_->setEditable(true);
    host_choices_->setInsertPolicy(QComboBox::NoInsert); // Return in the field adds no entry
    host_choices_->setCompleter(nullptr);                // nor does typing complete to an offered address
    host_choices_->setItemDelegate(new AddressEntryDelegate(host_choices_));
    host_ = host_choices_->lineEdit();
    host_->setObjectName("host");
    QStyleOptionComboBox field_option;
    field_option.initFrom(host_choices_);
    field_option.editable = true;
    const QSize field_text(host_->fontMetrics().horizontalAdvance(QString(HOST_FIELD_CHARS, u'0')) + 4 +
                               host_->textMargins().left() + host_->textMargins().right(),
                           host_->fontMetrics().height());
    host_choices_->setFixedWidth(host_choices_->style()
                                     ->sizeFromContents(QStyle::CT_ComboBox, &field_option, field_text, host_choices_)
                                     .width());
    host_->setText(qt(initial_host));
    host_choices_->setAccessibleName(host_label->text());
    host_->setAccessibleName(host_label->text());
    host_label->setBuddy(host_choices_);
    QLabel* port_label = make_label(fields, "port_label");
    port_label->setText(qt(t(messages::PORT_LABEL, {{"value", receiver_.port()}})));
    row->addWidget(host_choices_);
    row->addSpacing(ROW_GAP);
    row->addWidget(port_label);
    row->addStretch();
    new LabelledRow(address, host_label, fields, ROW_GAP);
    connect(host_, &QLineEdit::textChanged, this, [this] { guarded([this] { refresh_qr(); }); });
    refresh_qr();

    receive_button_ = new ReceiveButton([this] { return receiver_.armed(); }, [this] { toggle_receive(); }, body);
    receive_button_->setObjectName("receive_button");

    QLabel* suffix_label = make_label(body, "suffix_label");
    suffix_label->setText(qt(t(messages::SUFFIX_LABEL)));
    choice_ = new QComboBox(body);
    choice_->setObjectName("choice");
    choice_->setEditable(false);
    choice_->addItems({qt(t(messages::SUFFIX_NONE)), "Enter", "Tab"});
    suffix_label->setBuddy(choice_);
    auto* separator = new QFrame(body);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    QLabel* note = make_label(body, "note", TEXT_WRAP);
    note->setText(qt(t(messages::OWN_WINDOW_NOTE)));
    recent_scans_ = new RecentScans(body);
    auto* help_button = new QPushButton(qt(desktop_copy_("help_label")), body);
    help_button->setObjectName("help_button");

    // Paddings add up between neighbours, as they do when elements are packed one below the other.
    const Placement elements[] = {
        {heading, 0, 0, Qt::AlignLeft},
        {intro, 8, 8, {}},
        {qr_label_, 4, 4, Qt::AlignHCenter},
        {address, 4, 0, {}},
        {receive_button_, 12, 6, {}},
        {receive_state_, 0, 0, Qt::AlignLeft},
        {receive_help_, 4, 10, {}},
        {suffix_label, 0, 0, Qt::AlignLeft},
        {choice_, 4, 8, {}},
        {separator, 6, 6, {}},
        {status_, 6, 6, {}},
        {recent_scans_, 6, 4, {}, 1},
        {note, 6, 6, {}},
        {help_button, 4, 4, Qt::AlignLeft},
    };
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(BODY_MARGIN, BODY_MARGIN, BODY_MARGIN, BODY_MARGIN);
    column->setSpacing(0);
    for (const Placement& element : elements) {
        column->addSpacing(element.above);
        column->addWidget(element.widget, element.stretch, element.alignment);
        column->addSpacing(element.below);
    }

    connect(choice_, &QComboBox::activated, this, [this](int index) { guarded([&] { change_suffix(index); }); });
    connect(help_button, &QPushButton::clicked, this, [this] { show_help(); });

    poll_timer_.setSingleShot(true);
    poll_timer_.setInterval(POLL_INTERVAL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, &MainWindow::poll);
}

void MainWindow::offer_hosts(const std::vector<InterfaceAddress>& choices) {
    // Entries change; what the field holds does not.
    const QString field = host_->text();
    {
        const QSignalBlocker quiet_choices(host_choices_);
        const QSignalBlocker quiet_field(host_);
        host_choices_->clear();
        for (const InterfaceAddress& choice : choices) {
            host_choices_->addItem(qt(choice.address));
            host_choices_->setItemData(host_choices_->count() - 1, qt(choice.interface + "  " + choice.address),
                                       Qt::AccessibleTextRole);
        }
        host_choices_->setCurrentIndex(host_choices_->findText(field.trimmed()));
        host_->setText(field);
    }
    host_choices_->view()->setMinimumWidth(host_choices_->view()->sizeHintForColumn(0) + 2 * ROW_GAP);
}

void MainWindow::set_status(const std::string& text) {
    status_->setText(qt(text));
}

void MainWindow::refresh_qr() {
    const std::string host = host_->text().trimmed().toStdString();
    std::optional<QImage> image;
    if (parse_dotted_ipv4(host)) {
        try {
            image = pairing_qr_image(pairing_uri(host, receiver_.port(), receiver_.fingerprint(), receiver_.token()));
        } catch (const ValueError&) {
            // loopback, unspecified, multicast or broadcast: no code
        }
    }
    if (!image) {
        qr_label_->clear();
        qr_label_->hide();
        set_status(t(messages::HOST_UNUSABLE));
        return;
    }
    qr_label_->setPixmap(QPixmap::fromImage(*image));
    qr_label_->show();
    if (status_->text() == qt(t(messages::HOST_UNUSABLE)))
        set_status(t(messages::READY));
}

void MainWindow::poll() {
    guarded([this] {
        while (std::optional<std::string> text = receiver_.ui_events().take())
            set_status(*text);
        std::vector<ScanReport> scans;
        while (std::optional<ScanReport> scan = receiver_.scans().take()) {
            recent_scans_->add(*scan);
            scans.push_back(std::move(*scan));
        }
        if (!scans.empty())
            emit scans_reported(scans);
    });
    poll_timer_.start();
}

void MainWindow::change_suffix(int index) {
    if (index >= 0 && index < static_cast<int>(SUFFIX_ENTRIES.size()))
        receiver_.set_suffix(SUFFIX_ENTRIES[index]);
}

void MainWindow::toggle_receive() {
    guarded([this] {
        if (receiver_.armed()) {
            receiver_.set_armed(false);
            receive_state_->setText(qt(t(messages::NOT_RECEIVING)));
            receive_help_->setText(qt(t(messages::NOT_RECEIVING_HELP)));
            set_status(t(messages::STOPPED_RECEIVING));
            receive_button_->show_arming();
            emit arming_changed();
        } else if (!receiver_.set_armed(true, true)) {
            // Such as the portal's missing or refused, or where to allow the receiver on macOS.
            const std::string refusal = receiver_.poster_refusal();
            set_status(!refusal.empty() ? refusal : t(messages::TYPING_NOT_ALLOWED));
            emit arming_refused(status_->text());
        } else {
            receive_state_->setText(qt(t(messages::RECEIVING)));
            receive_help_->setText(qt(t(messages::RECEIVING_HELP)));
            set_status(t(messages::RECEIVING_STARTED));
            receive_button_->show_arming();
            emit arming_changed();
        }
    });
}

void MainWindow::show_help() {
    guarded([this] { show_help_window(*this, desktop_copy_, login_start_); });
}

void MainWindow::bring_to_front() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Disarm first: a text being typed ends before the receiver goes, and nothing is typed after.
    guarded([this] { receiver_.set_armed(false); });
    guarded([this] { receiver_.close(); });
    poll_timer_.stop();
    event->accept();
    emit arming_changed();
    emit closed();
}

} // namespace ostrelle
