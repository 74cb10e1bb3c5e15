#pragma once

#include "receiver/receiver.h"
#include "support/recording_poster.h"
#include "support/temp_dir.h"
#include "window/main_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QString>

#include <memory>
#include <string>

namespace ostrelle::testing {

// The one QApplication of the test program (offscreen platform, set by CTest).
void ensure_application();

// The desktop copy the window tests see: each key stands for "<key> text".
DesktopCopy test_desktop_copy();

// A started receiver on a fresh state directory with a recording poster, and the window built on it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window for a host (the fixture builds none by itself).
    MainWindow& open(const std::string& initial_host = "192.168.1.20");
    template <typename Widget> Widget& part(const char* name) {
        auto* found = window->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    QString status() { return part<QLabel>("status").text(); }

    TempDir state;
    std::shared_ptr<PosterLog> log = std::make_shared<PosterLog>();
    std::unique_ptr<Receiver> receiver;
    std::unique_ptr<MainWindow> window;
};

// A message's text as the window shows it.
QString text_of(const char* message_id);

} // namespace ostrelle::testing
