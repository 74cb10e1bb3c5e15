#pragma once

#include <string_view>
#include <vector>

namespace ostrelle {

// The DER bytes of a certificate file's text. The text must begin with "-----BEGIN CERTIFICATE-----" and, after
// trailing white space, end with "-----END CERTIFICATE-----"; the ASCII base64 between them is decoded with every
// character outside the base64 alphabet skipped and decoding ending at the padding. Anything else is a ValueError.
// Safe on any input.
std::vector<unsigned char> certificate_der_from_pem(std::string_view file_text);

} // namespace ostrelle
