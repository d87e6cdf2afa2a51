#include "data/IniFile.h"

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
QString decode(const QByteArray& bytes) {
    QByteArray b = bytes;
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(b);
    if (!utf8.hasError()) return s;
    QStringDecoder ansi("Windows-1252");
    return ansi.isValid() ? ansi(b) : QString::fromLatin1(b);
}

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
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0) throw IniError(fileName, lineNo, "seção sem \"]\"");
            // A section named twice: only its first occurrence is ever looked in.
            ini.sections_.push_back({line.mid(1, close - 1).trimmed(), {}});
            current = &ini.sections_.back();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) throw IniError(fileName, lineNo, "a linha não é seção, comentário nem chave=valor");
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) throw IniError(fileName, lineNo, "chave sem nome antes do \"=\"");
        if (!current) throw IniError(fileName, lineNo, "chave antes de qualquer seção");
        bool seen = false;
        for (const auto& e : current->entries)
            if (e.first.compare(key, Qt::CaseInsensitive) == 0) seen = true;
        if (!seen) current->entries.emplace_back(key, unquote(line.mid(eq + 1).trimmed()));
    }
    return ini;
}

std::optional<IniFile> IniFile::load(const QString& path) {
    if (!QFileInfo::exists(path)) return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw IniError(name, 0, "o arquivo não pode ser lido");
    return parse(f.readAll(), name);
}

const IniFile::Section* IniFile::find(const QString& section) const {
    for (const Section& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    if (const Section* s = find(section))
        for (const auto& [k, v] : s->entries)
            if (k.compare(key, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const {
    return value(section, key).value_or(fallback);
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    if (const Section* s = find(section))
        for (const auto& e : s->entries) out << e.first;
    return out;
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Section& s : sections_)
        if (!out.contains(s.name, Qt::CaseInsensitive)) out << s.name;
    return out;
}

} // namespace tarvelo
