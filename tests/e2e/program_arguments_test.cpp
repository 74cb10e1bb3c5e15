// Every program the build makes answers --help with its usage on standard output and status 0, and a bad argument
// with a message on standard error and a usage error status: never an abort from an uncaught exception.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace ostrelle {
namespace {

// The arguments each program must refuse, beside an unknown option: a number that is none.
const std::map<std::string, std::vector<std::vector<std::string>>> BAD_ARGUMENTS = {
    {"ostrelle-receiver", {{"--no-such-option"}, {"--no-ui", "--port", "lots"}}},
    {"ostrelle-scan", {{"--no-such-option"}, {"--settle", "lots", "ostrelle://pair"}}},
    {"render_window", {{"--no-such-option"}, {"/tmp", "no-such-picture"}}},
    {"benchmark_delivery", {{"--no-such-option"}, {"lots"}, {"-3"}, {"5x"}}},
    {"benchmark_receiver", {{"--no-such-option"}, {"--runs", "lots"}, {"--runs"}, {"--binary"}}},
    {"benchmark_typing", {{"--no-such-option"}, {"--runs", "lots"}, {"--runs", "0"}}},
};

// Every program of the build: the receiver, and the tools the tools' build file lists.
std::vector<std::string> programs() {
    std::vector<std::string> all = {OSTRELLE_RECEIVER_BINARY};
    std::istringstream tools(OSTRELLE_TOOLS);
    for (std::string path; std::getline(tools, path, '|');)
        all.push_back(path);
    return all;
}

std::string name_of(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += " " + argument;
    return text;
}

TEST(ProgramArguments, HelpShowsTheUsageAndEndsWell) {
    for (const std::string& program : programs()) {
        for (const char* flag : {"--help", "-h"}) {
            const auto finished = testing::run_to_end({program, flag}, {{"LANGUAGE", "en"}});
            const std::string what = name_of(program) + " " + flag;
            EXPECT_EQ(finished.status, 0) << what << "\n" << finished.err;
            EXPECT_NE(finished.out.find("usage"), std::string::npos) << what << ":\n" << finished.out;
        }
    }
}

TEST(ProgramArguments, BadArgumentsAreRefusedWithAMessageNeverAnAbort) {
    for (const std::string& program : programs()) {
        const auto cases = BAD_ARGUMENTS.find(name_of(program));
        ASSERT_NE(cases, BAD_ARGUMENTS.end()) << name_of(program) << " is built but has no bad arguments listed here";
        for (const std::vector<std::string>& arguments : cases->second) {
            std::vector<std::string> command = {program};
            command.insert(command.end(), arguments.begin(), arguments.end());
            const auto finished = testing::run_to_end(command, {{"LANGUAGE", "en"}});
            const std::string what = name_of(program) + joined(arguments);
            // 128 and above: ended by a signal, as std::terminate's abort ends it.
            EXPECT_GT(finished.status, 0) << what;
            EXPECT_LT(finished.status, 128) << what << "\n" << finished.err;
            EXPECT_NE(finished.err.find_first_not_of(" \n"), std::string::npos) << what << ": no message";
            EXPECT_EQ(finished.err.find("terminate called"), std::string::npos) << what << "\n" << finished.err;
        }
    }
}

} // namespace
} // namespace ostrelle
