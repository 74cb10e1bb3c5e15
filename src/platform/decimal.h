#pragma once

#include <string_view>

namespace ostrelle {

enum class DecimalParse { ok, out_of_range, invalid };

// Reads the whole of `text`, a decimal number in JSON's form, as the nearest double, whatever the process locale.
// out_of_range for a number that would be infinite or a nonzero number that would round to zero (`value` is then
// unspecified); invalid when not all of the text is one number. Gives exactly what std::from_chars gives.
DecimalParse parse_decimal(std::string_view text, double& value);

} // namespace ostrelle
