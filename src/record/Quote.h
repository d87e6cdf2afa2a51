#pragma once
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace tarvelo {

// How a message quotes a value that came from a file or was typed: whole when it has at most 40
// characters, else its first 40, "…" and its length: 'AAAA…' (52 428 800 caracteres). A page
// pasted into a field or a huge attribute never fills a dialog or the log.
inline constexpr int kQuotedChars = 40;
std::string quoteValue(std::string_view utf8, char quote = '\'');
QString quoteValue(QStringView text, QChar quote = u'\'');

} // namespace tarvelo
