// Renders the window to PNG files under Qt's offscreen platform, in the language the environment chooses (LANGUAGE),
// with the catalogs and desktop copy beside this program.
//
//   render_window OUT_DIR [NAME...]
//
// NAME is one of window-disarmed, window-armed (armed, pointer over the button, focus ring), window-refused-host,
// help-window; without names all four are written. The README's screenshots come from
//   LANGUAGE=en render_window docs window-disarmed window-armed
#include "localization/messages.h"
#include "receiver/receiver.h"
#include "window/main_window.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>

namespace {

using namespace ostrelle;

// Arms without asking anyone and types nothing: the pictures need the armed look only.
class SilentPoster : public Injector {
public:
    bool trusted(bool) override { return true; }
    void ready() override {}
    void post(std::u32string_view, Suffix) override {}
};

// A state directory of its own, removed at the end.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrelle-render-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary directory");
        path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

void settle() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

QWidget& part(QWidget& window, const char* name) {
    return *window.findChild<QWidget*>(name);
}

// Each scene sets a fresh window up and gives the widget to photograph.
using Scene = std::function<QWidget&(MainWindow&, Receiver&)>;

const std::map<std::string, Scene>& scenes() {
    static const std::map<std::string, Scene> all = {
        {"window-disarmed", [](MainWindow& window, Receiver&) -> QWidget& { return window; }},
        {"window-armed",
         [](MainWindow& window, Receiver&) -> QWidget& {
             QWidget& button = part(window, "receive_button");
             QTest::mouseClick(&button, Qt::LeftButton);
             QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
             QApplication::sendEvent(&button, &enter);
             return window;
         }},
        {"window-addresses",
         [](MainWindow& window, Receiver&) -> QWidget& {
             window.offer_hosts({{"wlan0", "192.168.1.20"}, {"eth0", "10.0.0.7"}, {"docker0", "172.17.0.1"}});
             return window;
         }},
        {"window-refused-host",
         [](MainWindow& window, Receiver&) -> QWidget& {
             static_cast<QLineEdit&>(part(window, "host")).setText("127.0.0.1");
             return window;
         }},
        {"help-window",
         [](MainWindow& window, Receiver&) -> QWidget& {
             window.show_help();
             settle();
             return part(window, "help_window");
         }},
    };
    return all;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: render_window OUT_DIR [NAME...]\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        load_catalogs();
        const std::filesystem::path out = argv[1];
        std::vector<std::string> names(argv + 2, argv + argc);
        if (names.empty()) {
            for (const auto& [name, scene] : scenes())
                names.push_back(name);
        }
        int qt_argc = 1;
        QApplication application(qt_argc, argv);
        ScratchDirectory state;
        const auto receiver = std::make_unique<Receiver>(state.path, std::make_unique<SilentPoster>());
        for (const std::string& name : names) {
            const auto scene = scenes().find(name);
            if (scene == scenes().end()) {
                std::cerr << "render_window: no picture called " << name << "\n";
                return 2;
            }
            receiver->set_armed(false);
            MainWindow window(*receiver, "192.168.1.20");
            window.show();
            window.activateWindow();
            settle();
            QWidget& subject = scene->second(window, *receiver);
            settle();
            const std::filesystem::path file = out / (name + ".png");
            if (!subject.grab().save(QString::fromStdString(file.string())))
                throw std::runtime_error("cannot write " + file.string());
            std::cout << file.string() << "\n";
        }
        receiver->close();
    } catch (const std::exception& error) {
        std::cerr << "render_window: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
