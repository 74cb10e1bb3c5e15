// Renders the window to PNG files under Qt's offscreen platform, in the language the environment chooses (LANGUAGE),
// with the catalogs and desktop copy beside this program.
//
//   render_window OUT_DIR [NAME...]
//
// NAME is one of window-disarmed, window-armed (armed, pointer over the button, focus ring), window-addresses,
// window-recent-scans (five scans of every outcome), window-refused-host, help-window; without names all are
// written. The README's screenshots come from
//   LANGUAGE=en render_window docs window-disarmed window-armed window-recent-scans
#include "localization/message_ids.h"
#include "localization/messages.h"
#include "receiver/receiver.h"
#include "tool_arguments.h"
#include "window/main_window.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>

#include <chrono>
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
        {"window-recent-scans",
         [](MainWindow& window, Receiver& receiver) -> QWidget& {
             QTest::mouseClick(&part(window, "receive_button"), Qt::LeftButton);
             const auto at = [](int minutes, int seconds) {
                 return std::chrono::system_clock::now() - std::chrono::minutes(minutes) -
                        std::chrono::seconds(seconds);
             };
             const ScanReport scans[] = {
                 {at(9, 12), "Pixel 8", "scan", "4006381333931", EventStatus::not_armed, false, ""},
                 {at(6, 40), "Pixel 8", "scan", "4006381333931", EventStatus::input_sent, false, ""},
                 {at(4, 5), "iPhone 15", "scan", "https://example.org/items/42?ref=front-desk", EventStatus::not_ready,
                  false, t(messages::NO_TARGET_WINDOW)},
                 {at(2, 51), "Pixel 8", "scan", "978-3-16-148410-0", EventStatus::input_failed, false,
                  t(messages::FOCUS_MOVED_WHILE_TYPING)},
                 {at(0, 30), "iPhone 15", "test", "Ostrelle test", EventStatus::input_sent, false, ""},
             };
             for (const ScanReport& scan : scans)
                 receiver.scans().put(scan);
             window.poll();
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

// The names of every picture, for the usage text.
std::string picture_names() {
    std::string names;
    for (const auto& [name, scene] : scenes())
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

} // namespace

int main(int argc, char** argv) {
    const std::string usage =
        "usage: render_window OUT_DIR [NAME...]\n  NAME: " + picture_names() + " (all when none is named)\n";
    if (argc > 1 && ostrelle::tools::is_help(argv[1])) {
        std::cout << usage;
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i == 1 ? argument.starts_with('-') : !scenes().contains(argument))
            return ostrelle::tools::refuse_argument("render_window", "unknown argument " + argument, usage.c_str());
    }
    if (argc < 2)
        return ostrelle::tools::refuse_argument("render_window", "the folder for the pictures is missing",
                                                usage.c_str());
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
