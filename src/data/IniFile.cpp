/*
 * Reads INI text into sections and key-value entries, kept in file order with lower-case indexes
 * beside them. load() reads the file within a size limit, parse() decodes it and splits it into
 * lines, and lookups go through the indexes, so letter case does not matter in names. A line that
 * fits no known form stops the whole parse with an IniError.
 */
#include "data/IniFile.h"

#include "record/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tarvelo {

IniError::IniError(const QString& file, int line, const QString& why)
    : std::runtime_error(
          (line > 0 ? QString("%1, linha %2: %3").arg(file).arg(line).arg(why) : QString("%1: %2").arg(file, why))
              .toStdString()),
      line_(line) {}

namespace {
// Far beyond any INI file a person writes; refused before it is read into memory.
constexpr qint64 kMaxIniBytes = 16ll << 20;

// UTF-8 is tried first because accented Windows-1252 text rarely happens to be valid UTF-8; a
// decoding error selects the older encoding. Latin-1 serves where Qt lacks that codec.
QString decode(const QByteArray& bytes) {
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(b);
    if (!utf8.hasError()) return s;
    QStringDecoder ansi("Windows-1252");
    return ansi.isValid() ? ansi(b) : QString::fromLatin1(b);
}

// Strips one matching pair only. The size test keeps a lone quote from counting as its own closing
// one.
QString unquote(const QString& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}
} // namespace

IniFile IniFile::parse(const QByteArray& bytes, const QString& fileName) {
    const QString text = decode(bytes);
    IniFile ini;
    Section* current = nullptr;
    int lineNo = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const QString line = text.mid(at, end - at).trimmed();
        ++lineNo;
        // "\r\n" ends one line, as a lone "\r" or "\n" does.
        at = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2
                                                                                                      : end + 1;
        // A semicolon starts a comment only at the start of a line: "a=1 ; x" keeps the value "1 ;
        // x".
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            // Text after the bracket is ignored, so "[Geral] x" names the section "Geral".
            const qsizetype close = line.indexOf(']');
            if (close < 0) throw IniError(fileName, lineNo, "seção sem \"]\"");
            // A section named twice: only its first occurrence is ever looked in.
            ini.sections_.push_back({line.mid(1, close - 1).trimmed(), {}, {}});
            // Taken again after each push_back, which may move the vector and leave the old
            // pointer dangling.
            current = &ini.sections_.back();
            const QString lower = current->name.toLower();
            if (!ini.sectionIndex_.contains(lower))
                ini.sectionIndex_.insert(lower, qsizetype(ini.sections_.size() - 1));
            continue;
        }
        // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c".
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) throw IniError(fileName, lineNo, "a linha não é seção, comentário nem chave=valor");
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) throw IniError(fileName, lineNo, "chave sem nome antes do \"=\"");
        if (!current) throw IniError(fileName, lineNo, "chave antes de qualquer seção");
        const QString lower = key.toLower();
        if (current->index.contains(lower)) continue; // the first of two equal keys wins
        current->index.insert(lower, qsizetype(current->entries.size()));
        // Trimming comes before unquoting, so spaces inside the quotes survive.
        current->entries.emplace_back(key, unquote(line.mid(eq + 1).trimmed()));
    }
    return ini;
}

// A missing file gives nullopt, while one that exists but cannot be read throws.
std::optional<IniFile> IniFile::load(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    QByteArray bytes;
    try {
        bytes = readRegularFile(path, kMaxIniBytes);
    } catch (const FileError& e) { throw IniError(name, 0, QString::fromUtf8(e.what())); }
    return parse(bytes, name);
}

// The pointer leads into sections_ and is good only while this object stays alive and unchanged.
const IniFile::Section* IniFile::find(const QString& section) const {
    const auto it = sectionIndex_.constFind(section.toLower());
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[size_t(*it)];
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    if (const Section* s = find(section)) {
        const auto it = s->index.constFind(key.toLower());
        if (it != s->index.constEnd()) return s->entries[size_t(*it)].second;
    }
    return std::nullopt;
}

// The fallback stands in for an absent key only; a key present with an empty value returns empty.
QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    return value(section, key).value_or(fallback);
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    if (const Section* s = find(section))
        for (const auto& e : s->entries) out << e.first;
    return out;
}

// A repeated section is listed once, in its first spelling: "[A]" followed by "[a]" gives just
// "A".
QStringList IniFile::sections() const {
    QStringList out;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (sectionIndex_.value(sections_[i].name.toLower()) == qsizetype(i)) out << sections_[i].name;
    return out;
}

} // namespace tarvelo
