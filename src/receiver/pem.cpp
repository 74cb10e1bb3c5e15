#include "receiver/pem.h"

#include "errors.h"

#include <algorithm>
#include <array>
#include <string>

namespace ostrelle {
namespace {

constexpr std::string_view HEADER = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view FOOTER = "-----END CERTIFICATE-----";
constexpr std::string_view WHITE_SPACE = " \t\n\v\f\r";
constexpr unsigned char NOT_BASE64 = 0xFF;

// The value of each base64 digit, NOT_BASE64 for every other byte.
constexpr std::array<unsigned char, 256> make_digit_values() {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<unsigned char, 256> values{};
    values.fill(NOT_BASE64);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    return values;
}

constexpr auto DIGIT_VALUES = make_digit_values();

// Lenient base64: bytes outside the alphabet are skipped, and a padding that completes a group of four ends the data.
std::vector<unsigned char> decode_base64(std::string_view text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    unsigned left = 0; // bits of the last digit not yet in a byte
    int digits = 0;    // digits so far of the current group of four
    int pads = 0;      // "=" since the last digit
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '=') {
            // The bytes of the group are already out, so the data simply ends here.
            if (digits >= 2 && digits + ++pads >= 4)
                return bytes;
            continue;
        }
        const unsigned value = DIGIT_VALUES[byte];
        if (value == NOT_BASE64)
            continue;
        pads = 0;
        switch (digits) {
        case 0:
            left = value;
            break;
        case 1:
            bytes.push_back(static_cast<unsigned char>((left << 2) | (value >> 4)));
            left = value & 0x0F;
            break;
        case 2:
            bytes.push_back(static_cast<unsigned char>((left << 4) | (value >> 2)));
            left = value & 0x03;
            break;
        default:
            bytes.push_back(static_cast<unsigned char>((left << 6) | value));
            break;
        }
        digits = (digits + 1) % 4;
    }
    if (digits == 1)
        throw ValueError("Invalid base64 in the certificate: one digit too many");
    if (digits != 0)
        throw ValueError("Invalid base64 in the certificate: incorrect padding");
    return bytes;
}

} // namespace

std::vector<unsigned char> certificate_der_from_pem(std::string_view file_text) {
    if (!file_text.starts_with(HEADER))
        throw ValueError("Invalid PEM encoding; must start with " + std::string(HEADER));
    const std::size_t end = file_text.find_last_not_of(WHITE_SPACE);
    const std::string_view text = file_text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    if (!text.ends_with(FOOTER))
        throw ValueError("Invalid PEM encoding; must end with " + std::string(FOOTER));
    // Header and footer may share their dashes in a degenerate file; then nothing lies between them.
    const std::size_t frame = HEADER.size() + FOOTER.size();
    const std::string_view body = text.size() > frame ? text.substr(HEADER.size(), text.size() - frame) : "";
    // The whole body must be text, also what follows the padding.
    if (std::ranges::any_of(body, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        throw ValueError("Invalid PEM encoding; the certificate body is not ASCII text");
    return decode_base64(body);
}

} // namespace ostrelle
