/*
 * Quotes a value for a message, cutting long ones between characters, never inside one. Both
 * quoteValue forms count characters in one pass and note where the first dropped one begins.
 */
#include "record/Quote.h"

namespace tarvelo {

namespace {
// 52428800 → "52 428 800"
std::string grouped(long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes in where a multiple of three digits is left: 52428800 gets one at i = 2 and
        // one at i = 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}
} // namespace

std::string quoteValue(std::string_view text, std::string_view open, std::string_view close) {
    if (close.empty()) close = open;
    size_t cut = 0;
    long long chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes are not counted, so cut falls on the first byte of character
        // 41.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == kQuotedChars) cut = i;
        ++chars;
    }
    std::string out(open);
    if (chars <= kQuotedChars) return out.append(text).append(close);
    return out.append(text.substr(0, cut)).append("…").append(close) + " (" + grouped(chars) + " caracteres)";
}

QString quoteValue(QStringView text, QStringView open, QStringView close) {
    if (close.isEmpty()) close = open;
    qsizetype cut = 0;
    long long chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts as one character and is never split.
        if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) continue;
        if (chars == kQuotedChars) cut = i;
        ++chars;
    }
    QString out = open.toString();
    if (chars <= kQuotedChars) return out.append(text).append(close);
    return out.append(text.first(cut)).append(u'…').append(close) + QStringLiteral(" (") +
           QString::fromStdString(grouped(chars)) + QStringLiteral(" caracteres)");
}

} // namespace tarvelo
