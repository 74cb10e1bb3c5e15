#pragma once

#include <string>

namespace ostrelle {

// The text the phone scans to pair: "ostrelle://pair?v=1&host=..&port=..&fp=..&token=..". The host must be a dotted
// IPv4 address the phone can reach; otherwise a ValueError.
std::string pairing_uri(const std::string& host, int port, const std::string& fingerprint, const std::string& token);

} // namespace ostrelle
