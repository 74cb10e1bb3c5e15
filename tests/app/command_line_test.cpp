#include "app/command_line.h"

#include "localization/message_ids.h"
#include "support/child_process.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace ostrelle {
namespace {

CommandLine parse(std::vector<const char*> arguments, std::string* out = nullptr, std::string* err = nullptr) {
    std::ostringstream out_stream, err_stream;
    CommandLine result =
        parse_command_line(static_cast<int>(arguments.size()), arguments.data(), out_stream, err_stream);
    if (out)
        *out = out_stream.str();
    if (err)
        *err = err_stream.str();
    return result;
}

TEST(CommandLine, TakesUnambiguousPrefixesAndJoinedValues) {
    const CommandLine result = parse({"--po=5000", "--no", "--state", "here", "--ho", "10.0.0.7"});
    ASSERT_TRUE(std::holds_alternative<Options>(result));
    const Options& options = std::get<Options>(result);
    EXPECT_EQ(options.port, 5000);
    EXPECT_TRUE(options.no_ui);
    EXPECT_EQ(options.state_dir, "here");
    EXPECT_EQ(options.host, "10.0.0.7");
}

TEST(CommandLine, EmptyValuesMeanTheDefaultHostAndTheCurrentDirectory) {
    for (const auto& arguments : {std::vector<const char*>{"--host=", "--state-dir="},
                                  std::vector<const char*>{"--host", "", "--state-dir", ""}}) {
        const CommandLine result = parse(arguments);
        ASSERT_TRUE(std::holds_alternative<Options>(result));
        EXPECT_EQ(std::get<Options>(result).host, "");
        EXPECT_EQ(std::get<Options>(result).state_dir, "");
    }
}

TEST(CommandLine, DefaultsToThePortAndTheUsersStateDirectory) {
    const Options options = std::get<Options>(parse({}));
    EXPECT_EQ(options.port, 48241);
    EXPECT_FALSE(options.no_ui);
    EXPECT_EQ(options.state_dir.filename(), "Ostrelle Receiver");
}

TEST(CommandLine, MinimizedIsForTheWindowOnly) {
    const CommandLine window = parse({"--min"});
    ASSERT_TRUE(std::holds_alternative<Options>(window));
    EXPECT_TRUE(std::get<Options>(window).minimized);
    EXPECT_FALSE(std::get<Options>(parse({})).minimized);
    std::string err;
    const CommandLine headless = parse({"--no-ui", "--minimized"}, nullptr, &err);
    ASSERT_TRUE(std::holds_alternative<int>(headless));
    EXPECT_EQ(std::get<int>(headless), 2);
    EXPECT_NE(err.find("--minimized"), std::string::npos) << err;
}

TEST(CommandLine, RefusesBadArgumentsWithUsageAndStatusTwo) {
    const std::vector<std::vector<const char*>> cases = {
        {"stray"},
        {"--port", "70000"},
        {"--port=-1"},
        {"--port=abc"},
        {"--h"},
        {"--diagnostics", "x", "--no-ui"},
        {"--host"},
        {"--no-ui=yes"},
        {"--no-ui", "--minimized"},
    };
    for (const auto& arguments : cases) {
        std::string out, err;
        const CommandLine result = parse(arguments, &out, &err);
        ASSERT_TRUE(std::holds_alternative<int>(result)) << arguments.front();
        EXPECT_EQ(std::get<int>(result), 2) << arguments.front();
        EXPECT_TRUE(err.starts_with("usage: ostrelle-receiver")) << err;
        EXPECT_NE(err.find("error: "), std::string::npos) << err;
        EXPECT_EQ(out, "");
    }
}

// Through the real program: the help texts come from the shipped catalogs, before anything is built.
TEST(CommandLine, HelpListsTheOptionsOnStandardOutput) {
    for (const char* flag : {"-h", "--help", "--he"}) {
        const auto finished = testing::run_to_end({OSTRELLE_RECEIVER_BINARY, flag}, {{"LANGUAGE", "en"}});
        EXPECT_EQ(finished.status, 0) << flag;
        EXPECT_TRUE(finished.out.starts_with("usage: ostrelle-receiver")) << finished.out;
        for (const char* option : {"--state-dir", "--no-ui", "--qr", "--minimized", "--port", "--host"})
            EXPECT_NE(finished.out.find(option), std::string::npos) << option;
        for (const char* id : {messages::HELP_NO_UI, messages::HELP_HOST, messages::HELP_QR, messages::HELP_MINIMIZED})
            EXPECT_EQ(finished.out.find(id), std::string::npos) << id << ": help text not looked up";
        EXPECT_EQ(finished.err, "");
    }
}

// Russian letters take two bytes each: wrapping by bytes broke its help texts after about 30 characters.
TEST(CommandLine, HelpWrapsTranslatedTextsByCharacters) {
    const auto finished = testing::run_to_end({OSTRELLE_RECEIVER_BINARY, "--help"}, {{"LANGUAGE", "ru"}});
    ASSERT_EQ(finished.status, 0) << finished.err;
    std::size_t widest = 0;
    std::string words;
    // The option list, after the usage line.
    std::istringstream lines(finished.out.substr(finished.out.find("\n\n") + 2));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t width = count_code_points(line);
        EXPECT_LE(width, 80u) << line;
        widest = std::max(widest, width);
        std::istringstream in_line(line);
        for (std::string word; in_line >> word;)
            words += word + " ";
    }
    EXPECT_GT(widest, 70u) << finished.out;
    // The whole help text of --no-ui, only broken between words.
    EXPECT_NE(words.find("работать без окна: вывести ссылку для сопряжения и отвечать телефону, но никогда не "
                         "вводить сканы"),
              std::string::npos)
        << finished.out;
}

TEST(CommandLine, UsageErrorsOfTheProgramEndWithStatusTwo) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"stray"}, std::vector<std::string>{"--diagnostics", "x", "--no-ui"}}) {
        std::vector<std::string> command{OSTRELLE_RECEIVER_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto finished = testing::run_to_end(command);
        EXPECT_EQ(finished.status, 2) << arguments.front();
        EXPECT_TRUE(finished.err.starts_with("usage:")) << finished.err;
    }
}

} // namespace
} // namespace ostrelle
