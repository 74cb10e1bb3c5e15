#include "window/help_window.h"

#include "localization/message_ids.h"
#include "localization/messages.h"
#include "window/login_start_choice.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ostrelle {

namespace {

// A check box that shows the choice as the system holds it, and keeps showing it when it changes from anywhere.
void offer_login_start(QWidget& window, QVBoxLayout& layout, LoginStartChoice& choice) {
    auto* box = new QCheckBox(QString::fromStdString(t(messages::START_AT_LOGIN)), &window);
    box->setObjectName("login_start");
    box->setChecked(choice.chosen());
    layout.addWidget(box);
    QObject::connect(box, &QCheckBox::toggled, &choice, [&choice](bool start) { choice.choose(start); });
    QObject::connect(&choice, &LoginStartChoice::changed, box, [box](bool chosen) {
        const QSignalBlocker quiet(box);
        box->setChecked(chosen);
    });
}

} // namespace

QWidget* show_help_window(QWidget& parent, const DesktopCopy& desktop_copy, LoginStartChoice* login_start) {
    // A child window of the main window: transient for it, and destroyed with it.
    auto* window = new QWidget(&parent, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName("help_window");
    window->resize(HELP_WIDTH, HELP_HEIGHT);
    window->show();

    window->setWindowTitle(QString::fromStdString(desktop_copy("help_label")));

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(window);
    text->setObjectName("help_text");
    text->setAccessibleName(window->windowTitle());
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->document()->setDocumentMargin(HELP_MARGIN);
    layout->addWidget(text);
    if (login_start) {
        auto* below = new QVBoxLayout;
        below->setContentsMargins(HELP_MARGIN, HELP_MARGIN / 2, HELP_MARGIN, HELP_MARGIN / 2);
        layout->addLayout(below);
        offer_login_start(*window, *below, *login_start);
    }

    text->setPlainText(QString::fromStdString(desktop_copy("help")));
    text->moveCursor(QTextCursor::Start);
    text->setReadOnly(true);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    return window;
}

} // namespace ostrelle
