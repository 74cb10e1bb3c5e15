#include "receiver/pairing_uri.h"

#include "errors.h"
#include "protocol/wire.h"
#include "receiver/ipv4.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace ostrelle {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
}

void append_form_encoded(std::string& out, std::string_view text) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0x0F];
        }
    }
}

} // namespace

std::string pairing_uri(const std::string& host, int port, const std::string& fingerprint, const std::string& token) {
    if (phone_cannot_reach(require_dotted_ipv4(host)))
        throw ValueError("Phone pairing requires a reachable computer IPv4 address");

    const std::string port_text = std::to_string(port);
    const std::pair<std::string_view, std::string_view> query[] = {
        {"v", "1"}, {"host", host}, {"port", port_text}, {"fp", fingerprint}, {"token", token}};
    std::string uri(PAIRING_PREFIX);
    for (const auto& [key, value] : query) {
        if (key != "v")
            uri += '&';
        append_form_encoded(uri, key);
        uri += '=';
        append_form_encoded(uri, value);
    }
    return uri;
}

} // namespace ostrelle
