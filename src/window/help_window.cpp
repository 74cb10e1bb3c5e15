#include "window/help_window.h"

#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ostrelle {

QWidget* show_help_window(QWidget& parent, const DesktopCopy& desktop_copy) {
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
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->document()->setDocumentMargin(HELP_MARGIN);
    layout->addWidget(text);

    text->setPlainText(QString::fromStdString(desktop_copy("help")));
    text->moveCursor(QTextCursor::Start);
    text->setReadOnly(true);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    return window;
}

} // namespace ostrelle
