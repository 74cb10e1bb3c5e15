// The TLS face of the real receiver as sslscan sees it, and a deliberately weak server that shows the audit notices
// what it should.
#include "platform/socket.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path == nullptr ? "/usr/bin:/bin" : path;
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// What sslscan's XML report says about one server.
struct ScanReport {
    std::map<std::string, bool> protocols; // "SSLv3", "TLSv1.0", ...: accepted
    std::optional<bool> renegotiation;
    std::optional<bool> compression; // sslscan reports it only when its TLS library can offer compression
    std::vector<std::pair<std::string, std::string>> suites; // protocol ("TLSv1.2"), suite name
    std::string key_type;
    std::string key_bits;
};

std::string attribute(const std::string& element, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(element, match, std::regex("\\s" + name + "=\"([^\"]*)\"")))
        return {};
    return match[1];
}

std::vector<std::string> elements(const std::string& xml, const std::string& tag) {
    std::vector<std::string> found;
    const std::regex element("<" + tag + "\\s[^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

ScanReport parse_report(const std::string& xml) {
    ScanReport report;
    for (const auto& protocol : elements(xml, "protocol")) {
        const std::string name =
            (attribute(protocol, "type") == "ssl" ? "SSLv" : "TLSv") + attribute(protocol, "version");
        report.protocols[name] = attribute(protocol, "enabled") == "1";
    }
    for (const auto& renegotiation : elements(xml, "renegotiation"))
        report.renegotiation = attribute(renegotiation, "supported") == "1";
    for (const auto& compression : elements(xml, "compression"))
        report.compression = attribute(compression, "supported") == "1";
    for (const auto& suite : elements(xml, "cipher"))
        report.suites.emplace_back(attribute(suite, "sslversion"), attribute(suite, "cipher"));
    for (const auto& key : elements(xml, "pk")) {
        report.key_type = attribute(key, "type");
        report.key_bits = attribute(key, "bits");
    }
    return report;
}

// TLS 1.2: ephemeral (EC)DH, RSA or ECDSA signatures, and AES-GCM, ChaCha20-Poly1305 or AES-CBC with SHA-256/384.
// Everything else (a SHA-1 MAC, CCM, anonymous, DSS, static RSA, other ciphers) is out.
bool allowed_tls12_suite(const std::string& name) {
    static const std::regex allowed("(ECDHE|DHE)-(RSA|ECDSA)-"
                                    "(AES(128|256)-GCM-SHA(256|384)|CHACHA20-POLY1305|AES(128|256)-SHA(256|384))");
    return std::regex_match(name, allowed);
}

// Everything the report shows that the receiver must not offer, one line each; empty when all is as promised.
std::vector<std::string> audit(const ScanReport& report) {
    std::vector<std::string> findings;
    for (const char* old : {"SSLv2", "SSLv3", "TLSv1.0", "TLSv1.1"}) {
        const auto found = report.protocols.find(old);
        if (found == report.protocols.end())
            findings.push_back(std::string(old) + " not tested");
        else if (found->second)
            findings.push_back(std::string(old) + " accepted");
    }
    for (const char* current : {"TLSv1.2", "TLSv1.3"}) {
        if (!report.protocols.contains(current) || !report.protocols.at(current))
            findings.push_back(std::string(current) + " not offered");
    }
    bool tls13_suite = false;
    for (const auto& [protocol, name] : report.suites) {
        tls13_suite = tls13_suite || protocol == "TLSv1.3";
        if (protocol == "TLSv1.2" && !allowed_tls12_suite(name))
            findings.push_back("TLSv1.2 suite " + name + " offered");
        if (protocol != "TLSv1.2" && protocol != "TLSv1.3")
            findings.push_back(protocol + " suite " + name + " offered");
    }
    if (!tls13_suite)
        findings.push_back("no TLSv1.3 suite offered");
    if (!report.renegotiation)
        findings.push_back("renegotiation not tested");
    else if (*report.renegotiation)
        findings.push_back("renegotiation offered");
    if (report.compression.value_or(false))
        findings.push_back("compression offered");
    if (report.key_type != "RSA" || report.key_bits != "3072")
        findings.push_back("certificate key is " + report.key_type + " " + report.key_bits + " bits");
    return findings;
}

ScanReport scan(int port) {
    const auto sslscan = find_program("sslscan");
    if (!sslscan) {
        ADD_FAILURE() << "sslscan is not installed; install it with: apt-get install sslscan "
                         "(scripts/install-deps --tests)";
        return {};
    }
    // With standard input closed, sslscan's first socket becomes descriptor 0, which it takes for a failure: it then
    // reports nothing and still exits 0. So the child gets an open standard input.
    testing::ChildProcess scanner({sslscan->string(), "--no-colour", "--xml=-", "127.0.0.1:" + std::to_string(port)},
                                  {}, true);
    std::string report;
    while (const auto line = scanner.read_line(180s))
        report += *line + "\n";
    EXPECT_EQ(scanner.wait(10s), 0) << scanner.standard_error();
    EXPECT_NE(report.find("</document>"), std::string::npos) << "no complete report:\n" << report;
    return parse_report(report);
}

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values)
        out += static_cast<char>(value);
    return out;
}

std::string with_length16(const std::string& body) {
    return bytes({static_cast<int>(body.size() >> 8), static_cast<int>(body.size() & 0xFF)}) + body;
}

std::string extension(int type, const std::string& data) {
    return bytes({type >> 8, type & 0xFF}) + with_length16(data);
}

std::string receive_exactly(const Socket& socket, std::size_t count) {
    std::string data(count, '\0');
    for (std::size_t got = 0; got < count;) {
        const ssize_t received = ::recv(socket.fd(), data.data() + got, count - got, 0);
        if (received <= 0)
            return data.substr(0, got);
        got += static_cast<std::size_t>(received);
    }
    return data;
}

// The compression method a server picks from a TLS 1.2 hello that offers DEFLATE before none. The TLS library here
// is built without compression, so neither sslscan nor our own client can ask for it; a hello made by hand can.
std::optional<int> chosen_compression(int port) {
    std::string body = bytes({3, 3}) + std::string(32, '\x5a') + bytes({0}); // version, random, no session ID
    body += with_length16(bytes({0xC0, 0x2F, 0xC0, 0x30, 0xCC, 0xA8, 0x00, 0x9E, 0x00, 0x9F}));
    body += bytes({2, 1, 0});                                                                 // DEFLATE, then none
    body += with_length16(extension(0x000A, with_length16(bytes({0x00, 0x1D, 0x00, 0x17}))) + // x25519, P-256
                          extension(0x000B, bytes({1, 0})) +                                  // uncompressed points
                          extension(0x000D, with_length16(bytes({8, 4, 4, 1, 8, 5, 5, 1}))) + // RSA signatures
                          extension(0xFF01, bytes({0})));                                     // renegotiation info
    const std::string handshake =
        bytes({1, static_cast<int>(body.size() >> 16), static_cast<int>((body.size() >> 8) & 0xFF),
               static_cast<int>(body.size() & 0xFF)}) +
        body;
    const std::string record = bytes({0x16, 3, 1}) + with_length16(handshake);

    Socket socket = connect_tcp("127.0.0.1", port);
    socket.set_timeouts(10s);
    if (::send(socket.fd(), record.data(), record.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(record.size()))
        return std::nullopt;
    const std::string header = receive_exactly(socket, 5);
    if (header.size() != 5 || header[0] != 0x16)
        return std::nullopt; // an alert or nothing: the hello was refused
    const std::size_t length = (static_cast<unsigned char>(header[3]) << 8) | static_cast<unsigned char>(header[4]);
    const std::string hello = receive_exactly(socket, length);
    constexpr std::size_t SESSION_ID_LENGTH = 4 + 2 + 32; // handshake header, version, random
    if (hello.size() <= SESSION_ID_LENGTH || hello[0] != 2)
        return std::nullopt;
    const std::size_t method = SESSION_ID_LENGTH + 1 + static_cast<unsigned char>(hello[SESSION_ID_LENGTH]) + 2;
    if (hello.size() <= method)
        return std::nullopt;
    return static_cast<unsigned char>(hello[method]);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += "\n  " + line;
    return text;
}

TEST(TlsAudit, ReceiverOffersOnlyModernSuitesWithAFreshRsa3072Key) {
    testing::TempDir state;
    testing::ChildProcess receiver({OSTRELLE_RECEIVER_BINARY, "--no-ui", "--port", "0", "--state-dir",
                                    state.path().string(), "--host", "10.0.0.7"});
    const auto uri = receiver.read_line(60s);
    ASSERT_TRUE(uri) << receiver.standard_error();
    std::smatch port_match;
    ASSERT_TRUE(std::regex_search(*uri, port_match, std::regex("&port=([0-9]+)&"))) << *uri;
    const int port = std::stoi(port_match[1]);

    const std::vector<std::string> findings = audit(scan(port));
    EXPECT_TRUE(findings.empty()) << "the receiver offers what it must not:" << joined(findings);
    EXPECT_EQ(chosen_compression(port), 0) << "a hello offering DEFLATE and none must be answered with none";
}

// Without this the audit above could pass by reading nothing: the same checks must fail a server that is weak in
// each way the scanner can see.
TEST(TlsAudit, FindsEveryWeaknessOfAWeakServer) {
    testing::TempDir files;
    const auto key = files / "weak.key";
    const auto certificate = files / "weak.crt";
    const auto made =
        testing::run_to_end({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(),
                             "-out", certificate.string(), "-subj", "/CN=weak", "-days", "1"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Its output goes to a file: sslscan's hundreds of probes would fill a pipe that nobody reads and stall it. Its
    // standard input stays open, as s_server ends when it reaches the end of it.
    const auto log = files / "s_server.log";
    testing::ChildProcess server({"sh", "-c",
                                  "exec openssl s_server -accept 127.0.0.1:0 -cert \"$1\" -key \"$2\" "
                                  "-cipher ALL:@SECLEVEL=0 -min_protocol TLSv1 -legacy_renegotiation >\"$3\" 2>&1",
                                  "sh", certificate.string(), key.string(), log.string()},
                                 {}, true);
    std::optional<int> port;
    const std::regex accept_line("ACCEPT [^\n]*:([0-9]+)\n");
    for (auto waited = 0ms; !port && waited < 20s; waited += 50ms) {
        std::this_thread::sleep_for(50ms);
        std::smatch match;
        const std::string output = std::filesystem::exists(log) ? testing::read_file(log) : "";
        if (std::regex_search(output, match, accept_line))
            port = std::stoi(match[1]);
    }
    ASSERT_TRUE(port) << "openssl s_server did not start: " << testing::read_file(log);

    const std::vector<std::string> findings = audit(scan(*port));
    for (const char* expected :
         {"TLSv1.0 accepted", "TLSv1.1 accepted", "TLSv1.2 suite ECDHE-RSA-AES128-SHA offered",
          "TLSv1.2 suite DHE-RSA-AES128-CCM offered", "TLSv1.2 suite ADH-AES128-GCM-SHA256 offered",
          "TLSv1.2 suite AES128-GCM-SHA256 offered", "TLSv1.2 suite ECDHE-RSA-CAMELLIA128-SHA256 offered",
          "renegotiation offered", "certificate key is RSA 2048 bits"}) {
        EXPECT_NE(std::find(findings.begin(), findings.end(), expected), findings.end())
            << "missed: " << expected << "\nfound:" << joined(findings);
    }
}

} // namespace
} // namespace ostrelle
