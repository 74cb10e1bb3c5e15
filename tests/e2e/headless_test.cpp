// The real program in headless mode, as a user starts it, with a TLS client in the phone's place.
#include "receiver/tls.h"
#include "storage/ledger.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/temp_dir.h"
#include "text/digest.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>

// On Windows only the test that needs neither a pseudo-terminal nor a stop request: under wine, where the tests run
// without a console, the stop request (a console control event) did not end the program; scripts/test-windows
// stops it from outside instead.
#ifndef _WIN32
#include "support/terminal_picture.h"

#include <csignal>
#include <fcntl.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> receiver_command(const std::filesystem::path& state, std::vector<std::string> extra = {}) {
    std::vector<std::string> command{OSTRELLE_RECEIVER_BINARY, "--no-ui", "--port", "0"};
    if (std::find(extra.begin(), extra.end(), "--state-dir") == extra.end())
        command.insert(command.end(), {"--state-dir", state.string()});
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

enum class StartIdentity { made_by_the_receiver, prepared };

// A headless receiver that a test starts on its own state folder, and the URI line the receiver printed.
class HeadlessStart : public ::testing::Test {
protected:
    // Starts the receiver with `extra` options (after ending one started before) and reads its URI line; a fatal
    // failure when none comes, so call it inside ASSERT_NO_FATAL_FAILURE.
    void start(std::vector<std::string> extra, StartIdentity identity = StartIdentity::prepared) {
        receiver.reset();
        if (identity == StartIdentity::prepared)
            testing::copy_prepared_identity(state.path());
        receiver.emplace(receiver_command(state.path(), std::move(extra)));
        const auto line = receiver->read_line(60s);
        ASSERT_TRUE(line) << receiver->standard_error();
        uri = *line;
    }

    testing::TempDir state;
    std::optional<testing::ChildProcess> receiver;
    std::string uri;
};

#ifndef _WIN32
std::map<std::string, std::string> query_of(const std::string& uri) {
    std::map<std::string, std::string> values;
    const std::regex pair("[?&]([a-z]+)=([^&]*)");
    for (auto it = std::sregex_iterator(uri.begin(), uri.end(), pair); it != std::sregex_iterator(); ++it)
        values[(*it)[1]] = (*it)[2];
    return values;
}

std::string certificate_fingerprint(const std::filesystem::path& file) {
    std::unique_ptr<FILE, decltype(&fclose)> in(fopen(file.c_str(), "r"), fclose);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_X509(in.get(), nullptr, nullptr, nullptr),
                                                            X509_free);
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    std::string fingerprint =
        sha256_hex(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return fingerprint;
}

TEST_F(HeadlessStart, PrintsTheUriServesAPinnedClientAndEndsCleanlyOnInterrupt) {
    for (const ChildSignal stop_signal : {ChildSignal::interrupt, ChildSignal::terminate}) {
        ASSERT_NO_FATAL_FAILURE(start({"--host", "10.0.0.7"}, StartIdentity::made_by_the_receiver));
        EXPECT_TRUE(std::regex_match(uri, std::regex("ostrelle://pair\\?v=1&host=10\\.0\\.0\\.7&port=[0-9]+"
                                                     "&fp=[0-9a-f]{64}&token=[A-Za-z0-9_-]{43}")))
            << uri;
        const auto query = query_of(uri);
        EXPECT_NE(query.at("port"), "0");
        EXPECT_EQ(query.at("fp"), certificate_fingerprint(state / "receiver.crt"));
        EXPECT_EQ(query.at("token"), testing::read_file(state / "pair-token"));

        TlsConnection client(make_client_context(), connect_tcp("127.0.0.1", std::stoi(query.at("port"))));
        client.connect_handshake();
        EXPECT_EQ(peer_fingerprint(client.native()), query.at("fp"));

        receiver->send(stop_signal);
        EXPECT_EQ(receiver->wait(5s), 0);
        EXPECT_EQ(receiver->remaining_output(), "");
    }
}

TEST_F(HeadlessStart, WithQrDrawsTheCodeOnStandardErrorAndKeepsStandardOutputToTheUriLine) {
    ASSERT_NO_FATAL_FAILURE(start({"--host", "10.0.0.7", "--qr"}));
    receiver->send(ChildSignal::interrupt); // collected only once the code is written
    ASSERT_EQ(receiver->wait(5s), 0);
    EXPECT_EQ(receiver->remaining_output(), "") << "standard output holds the URI line alone";
    EXPECT_EQ(testing::decode_with_zbar(testing::terminal_cells(receiver->standard_error())), uri);
}

TEST_F(HeadlessStart, DrawsNoCodeIntoAPipeUnlessAsked) {
    ASSERT_NO_FATAL_FAILURE(start({"--host", "10.0.0.7"}));
    receiver->send(ChildSignal::interrupt);
    ASSERT_EQ(receiver->wait(5s), 0);
    EXPECT_EQ(receiver->standard_error().find("\u2588"), std::string::npos) << receiver->standard_error();
}

// The program with standard error on a terminal of its own and standard output into a file: returns what reached
// the terminal once the URI line was written and the terminal had been quiet for a second.
struct TerminalRun {
    std::string uri_line;
    std::string terminal;
};

TerminalRun run_with_terminal_error(const std::vector<std::string>& command, const std::filesystem::path& out) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    const std::string terminal_name = ::ptsname(master);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int terminal = ::open(terminal_name.c_str(), O_RDWR);
        termios raw{};
        ::tcgetattr(terminal, &raw);
        ::cfmakeraw(&raw); // no line-end translation: the test sees the bytes written
        ::tcsetattr(terminal, TCSANOW, &raw);
        const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(terminal, STDERR_FILENO);
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    TerminalRun run;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        char buffer[4096];
        if (::poll(&ready, 1, 100) > 0) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            run.terminal.append(buffer, static_cast<std::size_t>(got));
            quiet_since = std::chrono::steady_clock::now();
        }
        run.uri_line = testing::read_file(out);
        if (run.uri_line.ends_with('\n') && std::chrono::steady_clock::now() - quiet_since > 1s)
            break;
    }
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.terminal;
    return run;
}

TEST(Headless, DrawsTheCodeOnATerminalWithoutBeingAsked) {
    testing::TempDir state;
    const TerminalRun run =
        run_with_terminal_error(receiver_command(state.path(), {"--host", "10.0.0.7"}), state / "out.txt");
    ASSERT_TRUE(run.uri_line.starts_with("ostrelle://pair?v=1&host=10.0.0.7&")) << run.uri_line;
    EXPECT_EQ(std::count(run.uri_line.begin(), run.uri_line.end(), '\n'), 1) << run.uri_line;
    const std::string uri = run.uri_line.substr(0, run.uri_line.size() - 1);
    EXPECT_EQ(testing::decode_with_zbar(testing::terminal_cells(run.terminal)), uri) << run.terminal;
}

TEST_F(HeadlessStart, AnswersEveryValidEventNotArmedAndRecordsNothing) {
    ASSERT_NO_FATAL_FAILURE(start({"--host", "10.0.0.7"}));
    const auto scan = testing::run_to_end({OSTRELLE_SCAN_BINARY, "--connect", "127.0.0.1", "--device", "Pixel", "--id",
                                           "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c", uri, "4006381333931"});
    EXPECT_EQ(scan.status, 1) << "a refused event is no final status";
    EXPECT_EQ(scan.out, "{\"v\":1,\"type\":\"hello\",\"status\":\"ok\"}\n"
                        "{\"v\":1,\"type\":\"status\",\"id\":\"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c\","
                        "\"status\":\"not_armed\"}\n");
    receiver->send(ChildSignal::interrupt);
    EXPECT_EQ(receiver->wait(5s), 0);
    Ledger ledger(state / "events.sqlite");
    EXPECT_EQ(ledger.status("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c"), std::nullopt);
}
#endif

TEST_F(HeadlessStart, TheScannerClientRefusesAReceiverWhoseCertificateIsNotTheOnePaired) {
    ASSERT_NO_FATAL_FAILURE(start({"--host", "10.0.0.7"}));
    std::string forged = uri;
    const auto fp = forged.find("&fp=") + 4;
    forged[fp] = forged[fp] == '0' ? '1' : '0';
    const auto scan = testing::run_to_end({OSTRELLE_SCAN_BINARY, "--connect", "127.0.0.1", forged, "x"});
    EXPECT_EQ(scan.status, 3);
    EXPECT_EQ(scan.out, "") << "nothing may be sent to an unpinned receiver";
    EXPECT_NE(scan.err.find("fingerprint"), std::string::npos) << scan.err;
}

} // namespace
} // namespace ostrelle
