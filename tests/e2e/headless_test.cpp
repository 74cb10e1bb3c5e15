// The real program in headless mode, as a user starts it, with a TLS client in the phone's place.
#include "protocol/digest.h"
#include "receiver/tls.h"
#include "storage/ledger.h"
#include "support/child_process.h"
#include "support/identity_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <openssl/pem.h>
#include <regex>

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

TEST(Headless, PrintsTheUriServesAPinnedClientAndEndsCleanlyOnInterrupt) {
    for (const ChildSignal stop_signal : {ChildSignal::interrupt, ChildSignal::terminate}) {
        testing::TempDir state;
        testing::ChildProcess receiver(receiver_command(state.path(), {"--host", "10.0.0.7"}));
        const auto uri = receiver.read_line(60s);
        ASSERT_TRUE(uri) << receiver.standard_error();
        EXPECT_TRUE(std::regex_match(*uri, std::regex("ostrelle://pair\\?v=1&host=10\\.0\\.0\\.7&port=[0-9]+"
                                                      "&fp=[0-9a-f]{64}&token=[A-Za-z0-9_-]{43}")))
            << *uri;
        const auto query = query_of(*uri);
        EXPECT_NE(query.at("port"), "0");
        EXPECT_EQ(query.at("fp"), certificate_fingerprint(state / "receiver.crt"));
        EXPECT_EQ(query.at("token"), testing::read_file(state / "pair-token"));

        TlsConnection client(make_client_context(), connect_tcp("127.0.0.1", std::stoi(query.at("port"))));
        client.connect_handshake();
        EXPECT_EQ(peer_fingerprint(client.native()), query.at("fp"));

        receiver.send(stop_signal);
        EXPECT_EQ(receiver.wait(5s), 0);
        EXPECT_EQ(receiver.remaining_output(), "");
    }
}

struct StartFailure {
    const char* name;
    std::function<void(const std::filesystem::path& state)> prepare;
    std::vector<std::string> extra;
    std::string expected_error;
};

TEST(Headless, StartFailuresSayWhyExitNonZeroAndKeepTheUsersFiles) {
    const std::vector<StartFailure> cases = {
        {"host with a leading blank", [](const auto&) {}, {"--host", " 10.0.0.7"}, "ValueError"},
        {"host with a leading zero", [](const auto&) {}, {"--host", "192.168.001.5"}, "ValueError"},
        {"loopback host",
         [](const auto&) {},
         {"--host", "127.0.0.1"},
         "ValueError: Phone pairing requires a reachable computer IPv4 address"},
        {"certificate without key",
         [](const auto& state) { std::filesystem::remove(state / "receiver.key"); },
         {},
         "RuntimeError"},
        {"certificate that is not PEM",
         [](const auto& state) { testing::write_file(state / "receiver.crt", "not a certificate\n"); },
         {},
         "ValueError"},
        {"token that cannot be read",
         [](const auto& state) {
             std::filesystem::remove(state / "pair-token");
             std::filesystem::create_directory(state / "pair-token");
         },
         {},
         "OSError"},
        {"state directory under a file",
         [](const auto& state) { testing::write_file(state / "file", "x"); },
         {"--state-dir", "FILE/state"},
         "OSError"},
    };
    for (const StartFailure& failure : cases) {
        testing::TempDir state;
        testing::copy_prepared_identity(state.path());
        failure.prepare(state.path());
        std::map<std::string, std::string> before;
        for (const auto& entry : std::filesystem::directory_iterator(state.path()))
            if (entry.is_regular_file())
                before[entry.path().filename()] = testing::read_file(entry.path());

        std::vector<std::string> extra = failure.extra;
        for (std::string& argument : extra)
            if (argument == "FILE/state")
                argument = (state / "file" / "state").string();
        const auto finished = testing::run_to_end(receiver_command(state.path(), extra), {{"LANGUAGE", "en"}});

        EXPECT_NE(finished.status, 0) << failure.name;
        EXPECT_EQ(finished.out, "") << failure.name;
        EXPECT_NE(finished.err.find(failure.expected_error), std::string::npos) << failure.name << ": " << finished.err;
        EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 1)
            << failure.name << ": " << finished.err;
        for (const auto& [name, content] : before)
            EXPECT_EQ(testing::read_file(state / name), content) << failure.name << ": " << name;
        EXPECT_FALSE(std::filesystem::exists(state / "events.sqlite") && failure.expected_error == "RuntimeError")
            << "the ledger must not be opened after a broken identity";
    }
}

TEST(Headless, APortInUseEndsTheSecondReceiver) {
    testing::TempDir state;
    testing::ChildProcess first(receiver_command(state.path(), {"--host", "10.0.0.7"}));
    const auto uri = first.read_line(60s);
    ASSERT_TRUE(uri);
    const std::string port = query_of(*uri).at("port");
    testing::TempDir other;
    testing::copy_prepared_identity(other.path());
    const auto finished = testing::run_to_end({OSTRELLE_RECEIVER_BINARY, "--no-ui", "--port", port, "--state-dir",
                                               other.path().string(), "--host", "10.0.0.7"});
    EXPECT_EQ(finished.status, 1);
    EXPECT_NE(finished.err.find("OSError: Cannot listen on port " + port), std::string::npos) << finished.err;
}

TEST(Headless, AnswersEveryValidEventNotArmedAndRecordsNothing) {
    testing::TempDir state;
    testing::ChildProcess receiver(receiver_command(state.path(), {"--host", "10.0.0.7"}));
    const auto uri = receiver.read_line(60s);
    ASSERT_TRUE(uri);
    const auto scan = testing::run_to_end({OSTRELLE_SCAN_BINARY, "--connect", "127.0.0.1", "--device", "Pixel", "--id",
                                           "6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c", *uri, "4006381333931"});
    EXPECT_EQ(scan.status, 1) << "a refused event is no final status";
    EXPECT_EQ(scan.out, "{\"v\":1,\"type\":\"hello\",\"status\":\"ok\"}\n"
                        "{\"v\":1,\"type\":\"status\",\"id\":\"6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c\","
                        "\"status\":\"not_armed\"}\n");
    receiver.send(ChildSignal::interrupt);
    EXPECT_EQ(receiver.wait(5s), 0);
    Ledger ledger(state / "events.sqlite");
    EXPECT_EQ(ledger.status("6f1c2a3b-0d4e-4f5a-8b6c-7d8e9f0a1b2c"), std::nullopt);
}

TEST(ScannerClient, RefusesAReceiverWhoseCertificateIsNotTheOnePaired) {
    testing::TempDir state;
    testing::ChildProcess receiver(receiver_command(state.path(), {"--host", "10.0.0.7"}));
    const auto uri = receiver.read_line(60s);
    ASSERT_TRUE(uri);
    std::string forged = *uri;
    const auto fp = forged.find("&fp=") + 4;
    forged[fp] = forged[fp] == '0' ? '1' : '0';
    const auto scan = testing::run_to_end({OSTRELLE_SCAN_BINARY, "--connect", "127.0.0.1", forged, "x"});
    EXPECT_EQ(scan.status, 3);
    EXPECT_EQ(scan.out, "") << "nothing may be sent to an unpinned receiver";
    EXPECT_NE(scan.err.find("fingerprint"), std::string::npos) << scan.err;
}

} // namespace
} // namespace ostrelle
