#include "platform/login_start.h"

#include "errors.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace ostrelle {
namespace {

// The Exec value of an autostart entry: desktops split it into arguments by the Desktop Entry rules.
struct ExecCase {
    const char* name;
    std::vector<std::string> command;
    std::string exec;
};

const ExecCase EXEC_CASES[] = {
    {"plain words stay bare", {"/usr/bin/ostrelle-receiver", "--minimized"}, "/usr/bin/ostrelle-receiver --minimized"},
    {"a blank needs quotes",
     {"/opt/My Apps/ostrelle-receiver", "--state-dir", "/home/ann/Ostrelle Receiver"},
     "\"/opt/My Apps/ostrelle-receiver\" --state-dir \"/home/ann/Ostrelle Receiver\""},
    // Inside quotes " ` $ \ are escaped with a backslash; the string level then doubles every backslash.
    {"quote, dollar, backtick and backslash",
     {"/x/a\"b", "$HOME", "`id`", "c:\\d"},
     "\"/x/a\\\\\"b\" \"\\\\$HOME\" \"\\\\`id\\\\`\" \"c:\\\\\\\\d\""},
    {"a percent sign is no field code", {"/x/100%", "--host=10.0.0.7"}, "/x/100%% --host=10.0.0.7"},
    {"an empty argument is kept", {"/x/prog", ""}, "/x/prog \"\""},
    {"shell characters are quoted", {"/x/a;b", "c|d", "e&f", "~g"}, "\"/x/a;b\" \"c|d\" \"e&f\" \"~g\""},
};

class DesktopExec : public ::testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExec, QuotesAndEscapesEachArgument) {
    EXPECT_EQ(desktop_exec_value(GetParam().command), GetParam().exec);
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopExec, ::testing::ValuesIn(EXEC_CASES), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

TEST(DesktopEntry, CountsAsOffWhereTheDesktopSwitchedItOff) {
    const std::string entry = autostart_desktop_entry({"/x/prog"});
    EXPECT_TRUE(desktop_entry_enabled(entry));
    EXPECT_FALSE(desktop_entry_enabled(entry + "Hidden=true\n"));
    EXPECT_FALSE(desktop_entry_enabled(entry + "Hidden = true\r\n"));
    EXPECT_TRUE(desktop_entry_enabled(entry + "Hidden=false\n"));
    std::string gnome_off = entry;
    gnome_off.replace(gnome_off.find("X-GNOME-Autostart-enabled=true"), 30, "X-GNOME-Autostart-enabled=false");
    EXPECT_FALSE(desktop_entry_enabled(gnome_off));
    EXPECT_TRUE(desktop_entry_enabled(entry + "[Desktop Action other]\nHidden=true\n")) << "another group";
}

TEST(LaunchAgent, RunsTheCommandAtLoginInTheGraphicalSessionWithItsArgumentsEscaped) {
    const std::string plist =
        launch_agent_plist({"/Applications/Ostrelle.app/ostrelle-receiver", "--state-dir", "/Users/ann/R&D <test>"});
    EXPECT_NE(plist.find("<key>Label</key>\n\t<string>org.ostrelle.Receiver</string>"), std::string::npos) << plist;
    EXPECT_NE(plist.find("<array>\n"
                         "\t\t<string>/Applications/Ostrelle.app/ostrelle-receiver</string>\n"
                         "\t\t<string>--state-dir</string>\n"
                         "\t\t<string>/Users/ann/R&amp;D &lt;test&gt;</string>\n"
                         "\t</array>"),
              std::string::npos)
        << plist;
    EXPECT_NE(plist.find("<key>RunAtLoad</key>\n\t<true/>"), std::string::npos) << plist;
    EXPECT_NE(plist.find("<key>LimitLoadToSessionType</key>\n\t<string>Aqua</string>"), std::string::npos) << plist;
}

#ifndef _WIN32
// The user's configuration folder, pointed at a scratch folder for the test.
class LoginStart : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = std::getenv("XDG_CONFIG_HOME");
        saved_ = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (config / "config").c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::path entry() const { return config / "config/autostart/org.ostrelle.Receiver.desktop"; }

    testing::TempDir config;

private:
    std::optional<std::string> saved_;
};

TEST_F(LoginStart, WritesTheAutostartEntryAndRemovesIt) {
    EXPECT_FALSE(starts_at_login());
    start_at_login({"/usr/lib/ostrelle-receiver/ostrelle-receiver", "--minimized", "--state-dir", "/home/ann/R R"});
    EXPECT_TRUE(starts_at_login());
    EXPECT_EQ(testing::read_file(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Ostrelle Receiver\n"
              "Exec=/usr/lib/ostrelle-receiver/ostrelle-receiver --minimized --state-dir \"/home/ann/R R\"\n"
              "Icon=org.ostrelle.Receiver\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    struct stat folder {};
    ASSERT_EQ(::stat(entry().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "new XDG folders are the user's alone";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry().parent_path()), {}), 1)
        << "nothing is left beside the entry";

    start_at_login({"/x/other", "--minimized"});
    EXPECT_NE(testing::read_file(entry()).find("Exec=/x/other --minimized\n"), std::string::npos);

    stop_starting_at_login();
    EXPECT_FALSE(starts_at_login());
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_NO_THROW(stop_starting_at_login()) << "none there is no failure";
}

TEST_F(LoginStart, AnEntryTheDesktopSwitchedOffCountsAsOffAndIsSwitchedOnAgain) {
    start_at_login({"/x/prog"});
    testing::write_file(entry(), testing::read_file(entry()) + "Hidden=true\n");
    EXPECT_FALSE(starts_at_login());
    start_at_login({"/x/prog"});
    EXPECT_TRUE(starts_at_login());
}

TEST_F(LoginStart, AFolderThatCannotBeMadeIsAnOsErrorAndChangesNothing) {
    testing::write_file(config / "config", "a file where the folder should be");
    EXPECT_THROW(start_at_login({"/x/prog"}), OsError);
    EXPECT_FALSE(starts_at_login());
    EXPECT_EQ(testing::read_file(config / "config"), "a file where the folder should be");
}
#else
std::optional<std::wstring> run_value() {
    wchar_t text[2048];
    DWORD size = sizeof text;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Ostrelle Receiver",
                       RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(text);
}

TEST(LoginStart, WritesTheRunValueAndRemovesIt) {
    stop_starting_at_login();
    EXPECT_FALSE(starts_at_login());
    EXPECT_EQ(run_value(), std::nullopt);
    start_at_login({"C:\\Program Files\\Ostrelle\\ostrelle-receiver.exe", "--minimized", "--state-dir", "D:\\R R\\"});
    EXPECT_TRUE(starts_at_login());
    EXPECT_EQ(run_value(),
              L"\"C:\\Program Files\\Ostrelle\\ostrelle-receiver.exe\" --minimized --state-dir \"D:\\R R\\\\\"");
    stop_starting_at_login();
    EXPECT_FALSE(starts_at_login());
    EXPECT_EQ(run_value(), std::nullopt);
}

TEST(LoginStart, AnEntrySwitchedOffInTaskManagerCountsAsOffAndIsSwitchedOnAgain) {
    start_at_login({"C:\\x\\prog.exe"});
    const BYTE off[12] = {3};
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER,
                                L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
                                L"Ostrelle Receiver", REG_BINARY, off, sizeof off),
              ERROR_SUCCESS);
    EXPECT_FALSE(starts_at_login());
    start_at_login({"C:\\x\\prog.exe"});
    EXPECT_TRUE(starts_at_login());
    stop_starting_at_login();
}
#endif

} // namespace
} // namespace ostrelle
