// A Qt 6 window with two line edits, the oracle of the X11 typing tests: Return in either prints
// "<first>|<second>" on one line of standard output and empties both, with the focus back in the first; Tab moves
// the focus as Qt does. It prints "ready" once shown.
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("qt line edit"));
    auto* layout = new QVBoxLayout(&window); // owned by the window, as Qt's parent chain does
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    const auto report = [&] {
        const QByteArray line = (first->text() + QLatin1Char('|') + second->text()).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        first->clear();
        second->clear();
        first->setFocus();
    };
    QObject::connect(first, &QLineEdit::returnPressed, report);
    QObject::connect(second, &QLineEdit::returnPressed, report);
    window.show();
    window.activateWindow();
    first->setFocus();
    std::puts("ready");
    std::fflush(stdout);
    return application.exec();
}
