#include "Numeric.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvelo {

namespace {

// Decimal digits of |v| rounded at `decimals`; returns the integer part digits and fraction
// digits separately (both without sign) and whether anything non-zero is left.
struct Digits {
    std::string intPart;
    std::string fracPart;
    bool negative = false;
    bool zero = true;
};

Digits roundDigits(double v, int decimals) {
    Digits d;
    d.negative = std::signbit(v);
    char buf[64];
    // 18 significant digits: one before the point and 17 after.
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(v));
    // buf = "D.DDDDDDDDDDDDDDDDDe[+-]XX"
    std::string mant;
    mant.reserve(18);
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mant.push_back(*p);
    int exp10 = std::atoi(p + 1);
    if (v == 0.0) exp10 = 0;
    // digit i of mant has weight 10^(exp10 - i). Keep digits with weight >= 10^-decimals.
    int keep = exp10 + decimals + 1; // number of mantissa digits kept
    std::string kept;
    bool roundUp = false;
    if (keep <= 0) {
        kept = "";
        roundUp = (keep == 0) && mant[0] >= '5';
    } else if (keep >= static_cast<int>(mant.size())) {
        kept = mant + std::string(keep - mant.size(), '0');
    } else {
        kept = mant.substr(0, keep);
        roundUp = mant[keep] >= '5';
    }
    // kept holds the digits from weight 10^exp10 down to 10^-decimals (may be empty).
    int totalDigits = std::max(keep, 0);
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[i] == '9') { kept[i] = '0'; --i; }
        if (i >= 0) ++kept[i];
        else { kept.insert(kept.begin(), '1'); ++totalDigits; }
        if (kept.empty()) { kept = "1"; totalDigits = 1; }
    }
    // Pad so that there is at least one integer digit.
    if (totalDigits < decimals + 1) {
        kept.insert(0, std::string(decimals + 1 - totalDigits, '0'));
    }
    d.intPart = kept.substr(0, kept.size() - decimals);
    d.fracPart = kept.substr(kept.size() - decimals);
    size_t nz = d.intPart.find_first_not_of('0');
    d.intPart = nz == std::string::npos ? "0" : d.intPart.substr(nz);
    d.zero = d.intPart == "0" && d.fracPart.find_first_not_of('0') == std::string::npos;
    return d;
}

} // namespace

std::string formatFixed(double v, int decimals, bool thousands) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
    if (decimals < 0) decimals = 0;
    Digits d = roundDigits(v, decimals);
    std::string out;
    out.reserve(d.intPart.size() + d.fracPart.size() + 8);
    if (d.negative && !d.zero) out.push_back('-');
    if (thousands) {
        const size_t n = d.intPart.size();
        for (size_t i = 0; i < n; ++i) {
            out.push_back(d.intPart[i]);
            size_t rest = n - i - 1;
            if (rest > 0 && rest % 3 == 0) out.push_back('.');
        }
    } else {
        out += d.intPart;
    }
    if (decimals > 0) {
        out.push_back(',');
        out += d.fracPart;
    }
    return out;
}

double roundField(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    return parseNumber(formatFixed(v, decimals, false), false);
}

double parseNumber(std::string_view text, bool thousands) {
    std::string s;
    s.reserve(text.size());
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    if (b == e) return 0.0;
    bool seenComma = false;
    for (size_t i = b; i < e; ++i) {
        char c = text[i];
        if (c == '.') {
            if (thousands && !seenComma) continue;
            throw ConversionError("'" + std::string(text) + "' não é um valor numérico válido");
        }
        if (c == ',') {
            if (seenComma) throw ConversionError("'" + std::string(text) + "' não é um valor numérico válido");
            seenComma = true;
            s.push_back('.');
            continue;
        }
        if ((c >= '0' && c <= '9') || ((c == '-' || c == '+') && s.empty()) || c == 'e' || c == 'E') {
            s.push_back(c);
            continue;
        }
        throw ConversionError("'" + std::string(text) + "' não é um valor numérico válido");
    }
    const char* start = s.c_str();
    char* end = nullptr;
    double v = std::strtod(start, &end);
    if (end == start || *end != '\0' || !std::isfinite(v))
        throw ConversionError("'" + std::string(text) + "' não é um valor numérico válido");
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
    if (end == s.c_str() || *end != '\0' || errno == ERANGE)
        throw ConversionError("'" + std::string(text) + "' não é um valor inteiro válido");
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
    } catch (const ConversionError&) {
        return fallback;
    }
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
