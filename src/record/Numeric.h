#pragma once
#include <string>
#include <string_view>
#include <stdexcept>

namespace tarvelo {

// Raised when a field's text is not a number; the name mirrors the screen's conversion error.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Formats v with `decimals` fixed decimals, comma as decimal separator and, when asked,
// dots between thousands. v is first expanded to 18 significant digits and the first dropped
// digit decides: 5 or more rounds the magnitude up (halves away from zero).
std::string formatFixed(double v, int decimals, bool thousands);

// Rounds v to `decimals` the way formatFixed does, as a number.
double roundField(double v, int decimals);

// Parses the text a numeric field shows ("1.234,56", "-0,1250", "12,5"). When `thousands` is
// set, dots are thousands separators and dropped; otherwise a dot is not accepted.
// Blank text reads as 0. Anything else that is not a number throws ConversionError.
double parseNumber(std::string_view text, bool thousands);

// Prices and costs are refused from this magnitude on: the chain's money columns are
// NUMERIC(15,4), whose largest value is 99 999 999 999,9999.
constexpr double kMaiorValorGravavel = 1e11;

// The range of the integers that fields and INTEGER columns hold (32 bits).
constexpr long long kIntMin = -2147483648LL;
constexpr long long kIntMax = 2147483647LL;

// Parses an integer field's text; blank reads as 0. Throws ConversionError when it is not an
// integer or does not fit in 32 bits.
long long parseInteger(std::string_view text);

// Lenient integer read used for codes: text that is not an integer (or does not fit in 32 bits)
// gives `fallback`.
long long toIntDef(std::string_view text, long long fallback = 0);

// Formats an integer with a picture of the "#,###,##0" family: dots between thousands.
std::string formatThousands(long long v);

} // namespace tarvelo

namespace tarvelo {

// round(v / d) × d with the quotient formed more precisely than a double (so that 96,875 / 0,01
// is seen just below 9 687,5) and ties going to the even integer.
double roundToStep(double v, double d);

} // namespace tarvelo
