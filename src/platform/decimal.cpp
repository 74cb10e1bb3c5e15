#include "platform/decimal.h"

#include <charconv>

// Apple's C++ library has long lacked std::from_chars for double; strtod_l with the C locale stands in there.
#if !defined(__cpp_lib_to_chars)
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

namespace ostrelle {

#if defined(__cpp_lib_to_chars)

DecimalParse parse_decimal(std::string_view text, double& value) {
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error == std::errc::result_out_of_range)
        return DecimalParse::out_of_range;
    return error == std::errc() && end == last ? DecimalParse::ok : DecimalParse::invalid;
}

#else

DecimalParse parse_decimal(std::string_view text, double& value) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string copy(text); // strtod needs a terminated string
    char* end = nullptr;
    errno = 0;
    value = strtod_l(copy.c_str(), &end, c_locale);
    if (end != copy.c_str() + copy.size())
        return DecimalParse::invalid;
    // Like from_chars: a subnormal result is a value, only infinity or a total underflow is out of range.
    if (errno == ERANGE && (std::isinf(value) || value == 0))
        return DecimalParse::out_of_range;
    return DecimalParse::ok;
}

#endif

} // namespace ostrelle
