#pragma once

#include <filesystem>
#include <string>

namespace ostrelle {

// What the receiver proves itself with and what the phone learns when it pairs.
struct Identity {
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::string token;
    std::string fingerprint; // SHA-256 of the certificate's DER form, lower-case hexadecimal
};

// Makes the state directory when it is missing and restricts it to the user (an empty path, the current directory,
// is left as it is). OsError "Cannot create the state directory '<path>': ..." or "Cannot set the mode of ...".
void prepare_state_directory(const std::filesystem::path& directory);

// Makes the certificate, key and pairing token in the state directory when they are missing and loads them.
// Existing files are never rewritten. RuntimeError messages::HALF_IDENTITY when only one of certificate and key exists,
// TOKEN_TOO_SHORT for a token shorter than 32 characters; ValueError for a token that is not ASCII or a certificate
// that is not PEM; OsError when the file system fails.
Identity ensure_identity(const std::filesystem::path& state_directory);

} // namespace ostrelle
