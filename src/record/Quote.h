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
// `open` and `close` go around the value ('…' unless given; `close` is `open` when not given).
std::string quoteValue(std::string_view utf8, std::string_view open = "'", std::string_view close = {});
QString quoteValue(QStringView text, QStringView open = u"'", QStringView close = {});

} // namespace tarvelo
