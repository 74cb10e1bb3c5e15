#include "window_fixture.h"

#include "localization/messages.h"
#include "support/identity_fixture.h"

#include <QApplication>
#include <QTest>

namespace ostrelle::testing {

namespace {

// The QApplication lives from the first test to the end of the last one: destroyed among the static objects at exit,
// it would outlive parts of Qt it still uses.
class QtEnvironment : public ::testing::Environment {
public:
    void TearDown() override { application.reset(); }
    std::unique_ptr<QApplication> application;
};

// GoogleTest owns the environment.
QtEnvironment* const qt_environment =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

} // namespace

void ensure_application() {
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    if (!qt_environment->application)
        qt_environment->application = std::make_unique<QApplication>(argc, argv);
}

DesktopCopy test_desktop_copy() {
    return [](std::string_view key) { return std::string(key) + " text"; };
}

void WindowTest::SetUp() {
    ensure_application();
    copy_prepared_identity(state.path());
    receiver = std::make_unique<Receiver>(state.path(), std::make_unique<RecordingPoster>(log), 0);
    receiver->start();
}

void WindowTest::TearDown() {
    window.reset();
    receiver->close();
}

MainWindow& WindowTest::open(const std::string& initial_host) {
    window = std::make_unique<MainWindow>(*receiver, initial_host, test_desktop_copy());
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
}

QString text_of(const char* message_id) {
    return QString::fromStdString(t(message_id));
}

} // namespace ostrelle::testing
