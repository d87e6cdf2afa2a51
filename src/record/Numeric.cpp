#include "record/Numeric.h"

#include "record/Quote.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <system_error>

namespace tarvelo {

namespace {

// Writes |v| rounded at `decimals` as plain digits into out: the integer part, then the
// fraction digits. Returns false when nothing non-zero is left (the value rounds to zero).
// The value is expanded to 18 significant digits first; the first dropped digit decides.
struct Digits {
    char buf[400];
    int len = 0; // digits in buf, the last `decimals` of them are the fraction
    bool zero = true;
};

void roundDigits(double v, int decimals, Digits& d) {
    char sci[40];
    // 18 significant digits: one before the point and 17 after.
    auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, 17);
    *res.ptr = '\0';
    char mant[18];
    int m = 0;
    const char* p = sci;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mant[m++] = *p;
    int exp10 = std::atoi(p + 1);
    if (v == 0.0) exp10 = 0;
    // Digit i of mant weighs 10^(exp10 - i); keep those down to 10^-decimals.
    const int keep = exp10 + decimals + 1;
    bool roundUp = false;
    int n = 0;
    char* out = d.buf + 1; // room for a carry into a new leading digit
    if (keep <= 0) {
        roundUp = keep == 0 && mant[0] >= '5';
    } else {
        for (int i = 0; i < keep; ++i) out[n++] = i < m ? mant[i] : '0';
        roundUp = keep < m && mant[keep] >= '5';
    }
    if (roundUp) {
        int i = n - 1;
        while (i >= 0 && out[i] == '9') out[i--] = '0';
        if (i >= 0) {
            ++out[i];
        } else {
            --out;
            out[0] = '1';
            ++n;
        }
    }
    // At least one integer digit.
    const int need = decimals + 1;
    if (n < need) {
        std::memmove(out + (need - n), out, n);
        std::memset(out, '0', need - n);
        n = need;
    }
    // Drop leading zeros of the integer part, keeping one.
    int lead = 0;
    while (lead < n - decimals - 1 && out[lead] == '0') ++lead;
    std::memmove(d.buf, out + lead, n - lead);
    d.len = n - lead;
    d.zero = true;
    for (int i = 0; i < d.len; ++i)
        if (d.buf[i] != '0') {
            d.zero = false;
            break;
        }
}

[[noreturn]] void notANumber(std::string_view text) {
    throw ConversionError(quoteValue(text) + " não é um valor numérico válido");
}

} // namespace

std::string formatFixed(double v, int decimals, bool thousands) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (decimals < 0) decimals = 0;
    if (decimals > 20) decimals = 20;
    Digits d;
    roundDigits(v, decimals, d);
    char out[560];
    int o = 0;
    if (std::signbit(v) && !d.zero) out[o++] = '-';
    const int intLen = d.len - decimals;
    for (int i = 0; i < intLen; ++i) {
        out[o++] = d.buf[i];
        const int rest = intLen - i - 1;
        if (thousands && rest > 0 && rest % 3 == 0) out[o++] = '.';
    }
    if (decimals > 0) {
        out[o++] = ',';
        std::memcpy(out + o, d.buf + intLen, decimals);
        o += decimals;
    }
    return std::string(out, o);
}

double roundField(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    return parseNumber(formatFixed(v, decimals, false), false);
}

double parseNumber(std::string_view text, bool thousands) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    if (b == e) return 0.0;
    // Long enough for every text formatFixed writes (a double has at most 309 integer digits,
    // 102 thousands dots and 20 decimals): what the program shows it can read back.
    if (e - b > 480) notANumber(text);
    char s[488];
    int n = 0;
    bool seenComma = false, seenDigit = false;
    for (size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            s[n++] = c;
            seenDigit = true;
        } else if (c == '.' && thousands && !seenComma) {
            continue;
        } else if (c == ',' && !seenComma) {
            seenComma = true;
            s[n++] = '.';
        } else if ((c == '-' || c == '+') && n == 0) {
            if (c == '-') s[n++] = c;
        } else {
            notANumber(text);
        }
    }
    if (!seenDigit) notANumber(text);
    double v = 0;
    auto res = std::from_chars(s, s + n, v);
    if (res.ec != std::errc() || res.ptr != s + n || !std::isfinite(v)) notANumber(text);
    return v;
}

long long parseInteger(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    if (b == e) return 0;
    std::string s(text.substr(b, e - b));
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // Every integer field and column holds a 32-bit integer: a larger value is not one.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < kIntMin || v > kIntMax)
        throw ConversionError(quoteValue(text) + " não é um valor inteiro válido");
    return v;
}

long long toIntDef(std::string_view text, long long fallback) {
    if (text.empty()) return fallback;
    try {
        size_t b = 0, e = text.size();
        while (b < e && text[b] == ' ') ++b;
        while (e > b && text[e - 1] == ' ') --e;
        if (b == e) return fallback;
        return parseInteger(text);
    } catch (const ConversionError&) { return fallback; }
}

std::string formatThousands(long long v) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out;
    if (v < 0) out.push_back('-');
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[i]);
        size_t rest = n - i - 1;
        if (rest > 0 && rest % 3 == 0) out.push_back('.');
    }
    return out;
}

} // namespace tarvelo

namespace tarvelo {

double roundToStep(double v, double d) {
    if (!std::isfinite(v) || d == 0) return v;
    // Binary128 keeps the quotient of two doubles exact enough to tell a tie from a near-tie.
    const __float128 q = static_cast<__float128>(v) / static_cast<__float128>(d);
    const __float128 mag = q < 0 ? -q : q;
    if (mag >= static_cast<__float128>(9e15)) return v; // already far beyond the step's resolution
    const long long whole = static_cast<long long>(mag);
    const __float128 frac = mag - static_cast<__float128>(whole);
    long long n = whole;
    const __float128 half = static_cast<__float128>(0.5);
    if (frac > half || (frac == half && (whole % 2) != 0)) ++n;
    const double nd = static_cast<double>(q < 0 ? -n : n);
    return nd * d;
}

} // namespace tarvelo
