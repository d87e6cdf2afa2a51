/*
 * Saves calculation lists as DATAPACKET XML and reads them back, turning unusable input into a
 * ListFileError. Reading goes from the raw bytes through asUtf8 to one QXmlStreamReader, which
 * readMetadata, readFields and readRow move forward in turn; each must leave it on the end tag of
 * the element it was given. The field list built from METADATA is shared by the rows, so it has to
 * come before ROWDATA. Writing runs through writeListBytes, whether the bytes go to memory or to a
 * file. openListFile parses the whole file before it touches the list, so a refused file leaves
 * the list as it was.
 */
#include "batch/ListFile.h"

#include "record/Quote.h"
#include "record/SafeFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace tarvelo {

// The first non-empty choice wins: the option, then the environment variable, then a folder under
// the user's home. The folder is not created here; writeListFile makes it when it saves.
QString listFolder(const QString& option) {
    if (!option.isEmpty()) return option;
    const QString env = qEnvironmentVariable("TARVELO_LISTS");
    if (!env.isEmpty()) return env;
    return QDir::homePath() + "/ListaCalculo";
}

namespace {

// What a list file may hold, whatever it claims: the file is read whole (at most 1 GiB, the work
// file of a list of the most lines), at most 1 024 fields, and at most maxListLines() rows, each
// held packed: its values take no more bytes than the file gives them, and a row without values
// takes a few dozen.
constexpr qint64 kMaxListFileBytes = 1ll << 30;
constexpr int kMaxListFields = 1024;

// These names are the file format: readFields compares against the same three strings, so a change
// here must be made there too.
const char* typeName(FieldType t) {
    switch (t) {
    case FieldType::Integer: return "i4";
    case FieldType::Float: return "r8";
    case FieldType::Text: return "string";
    }
    return "string";
}

// A refusal while reading: the file, what is wrong and the line of the file.
class Refusal {
public:
    // Keeps references only, so the file name and the reader must outlive this object. The line
    // number is taken when the refusal is thrown and is where the reader stands at that moment.
    Refusal(const QString& file, const QXmlStreamReader& r) : file_(file), r_(r) {}
    // Callers rely on this not returning: switch cases have no break after it, and the code after
    // a failed check uses the value as valid.
    [[noreturn]] void operator()(const std::string& why) const {
        throw ListFileError("O arquivo \"" + file_.toStdString() + "\" não é um arquivo de lista: " + why + " (linha " +
                            std::to_string(r_.lineNumber()) + ")");
    }

private:
    const QString& file_;
    const QXmlStreamReader& r_;
};

// The whole text must be the number: "12a" and "12 " stop before the end and fail, and
// "2147483648" fails as out of range. On failure `out` may already have been changed, as "12a"
// leaves 12 in it.
bool parseInt32(const QString& s, int32_t& out) {
    const QByteArray b = s.toLatin1();
    if (b.isEmpty() || s.size() != b.size()) return false;
    const char* p = b.constData();
    const char* end = p + b.size();
    if (*p == '+') return false;
    auto r = std::from_chars(p, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// Independent of the user's locale: "1.5" and "1e3" are read, while "1,5" stops at the comma and
// fails. from_chars also accepts "inf" and "nan", which the isfinite test turns away.
bool parseDouble(const QString& s, double& out) {
    const QByteArray b = s.toLatin1();
    if (b.isEmpty() || s.size() != b.size()) return false;
    const char* p = b.constData();
    const char* end = p + b.size();
    auto r = std::from_chars(p, end, out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// A field name that a row can carry as an attribute of its own.
bool nomeDeAtributo(const QString& n) {
    // Letters are judged by Unicode, so accented names pass. A colon is not in the accepted set,
    // because XML would take what precedes it as a namespace prefix.
    if (n.isEmpty() || !(n[0].isLetter() || n[0] == '_')) return false;
    for (QChar c : n)
        if (!(c.isLetterOrNumber() || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// The current element's name as a message shows it: "<ROW>".
std::string element(const QXmlStreamReader& r) { return quoteValue(r.name().toString().toStdString(), "<", ">"); }

// Skips the rest of the current element, refusing any DTD or entity inside it.
void skipElement(QXmlStreamReader& r, const Refusal& refuse) {
    // The reader stands on the element's start tag, which counts as depth 1: "<FIELD/>" yields its
    // end tag next and the loop ends at 0. Nested elements and text are passed over, and the
    // reader is left on the matching end tag.
    int depth = 1;
    while (depth > 0 && !r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: ++depth; break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::DTD: refuse("declarações DTD não são aceitas");
        case QXmlStreamReader::EntityReference: refuse("entidades não são aceitas");
        default: break;
        }
    }
    if (r.hasError()) refuse("XML inválido: " + r.errorString().toStdString());
}

// The next child element of the current one, or false at its end. Text between elements
// must be blank.
bool nextChild(QXmlStreamReader& r, const Refusal& refuse) {
    // The reader must stand on the parent's start tag or on the end tag of the child before. A
    // caller that leaves a child half read would have that child's end tag taken for the end of
    // the parent.
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: return true;
        case QXmlStreamReader::EndElement: return false;
        case QXmlStreamReader::Characters:
            if (!r.isWhitespace()) refuse("texto fora de lugar");
            break;
        case QXmlStreamReader::DTD: refuse("declarações DTD não são aceitas");
        case QXmlStreamReader::EntityReference: refuse("entidades não são aceitas");
        default: break;
        }
    }
    // A parse error makes atEnd() true and ends the loop; without this test a truncated file would
    // look like an element that closed normally.
    if (r.hasError()) refuse("XML inválido: " + r.errorString().toStdString());
    return false;
}

std::shared_ptr<const FieldList> readFields(QXmlStreamReader& r, const Refusal& refuse) {
    std::vector<FieldDef> defs;
    std::unordered_set<std::string> names;
    while (nextChild(r, refuse)) {
        if (r.name() != u"FIELD") refuse("elemento inesperado " + element(r) + " em FIELDS");
        // Tested before the field is added, so 1024 fields are accepted and the next one is
        // refused.
        if (defs.size() >= size_t(kMaxListFields))
            refuse("a lista tem mais de " + std::to_string(kMaxListFields) + " campos");
        const auto a = r.attributes();
        const std::string name = a.value("attrname").toString().toStdString();
        const QString type = a.value("fieldtype").toString();
        if (name.empty()) refuse("um campo sem attrname");
        // RowState is reserved: readRow skips the attribute of that name, so the values of a field
        // called that would be lost without notice.
        if (!nomeDeAtributo(a.value("attrname").toString()) || name == "RowState")
            refuse("o nome de campo " + quoteValue(name, "\"") + " não pode ser usado");
        FieldDef f;
        f.name = name;
        if (type == "i4") f.type = FieldType::Integer;
        else if (type == "r8") f.type = FieldType::Float;
        else if (type == "string") f.type = FieldType::Text;
        else refuse("o campo " + name + " tem o tipo desconhecido " + quoteValue(type.toStdString(), "\""));
        if (f.type == FieldType::Text) {
            int32_t w = 0;
            // A missing WIDTH arrives as empty text, which parseInt32 rejects, so a text field
            // cannot go without a positive limit. readRow checks the values against it.
            if (!parseInt32(a.value("WIDTH").toString(), w) || w <= 0)
                refuse("o campo " + name + " não tem um WIDTH válido");
            f.width = w;
        }
        // Rows find their fields by name, so a repeated name would leave one of the two fields out
        // of reach.
        if (!names.insert(name).second) refuse("o campo " + quoteValue(name, "\"") + " aparece duas vezes");
        // A known field keeps how the screen shows it.
        if (const FieldDef* s = standardField(name); s && s->type == f.type) {
            f.label = s->label;
            f.twoDecimals = s->twoDecimals;
        }
        defs.push_back(std::move(f));
        // Moves to the end tag of FIELD, where nextChild needs the reader to be to find the next
        // sibling.
        skipElement(r, refuse);
    }
    if (defs.empty()) refuse("a lista não tem campos");
    return std::make_shared<const FieldList>(std::move(defs));
}

// `fields` is both the result and the mark that FIELDS was seen: it must come in null, and
// readFields returns a list or throws.
void readMetadata(QXmlStreamReader& r, const Refusal& refuse, std::shared_ptr<const FieldList>& fields) {
    while (nextChild(r, refuse)) {
        if (r.name() == u"FIELDS") {
            if (fields) refuse("FIELDS aparece duas vezes");
            fields = readFields(r, refuse);
        } else if (r.name() == u"PARAMS") {
            skipElement(r, refuse); // the list component's bookkeeping: not used
        } else {
            refuse("elemento inesperado " + element(r) + " em METADATA");
        }
    }
    if (!fields) refuse("METADATA sem FIELDS");
}

// Fields are matched by attribute name, so attribute order does not matter, and a field with no
// attribute stays empty. The first unknown name or unusable value refuses the whole file, not just
// the row.
BatchLine readRow(QXmlStreamReader& r, const Refusal& refuse, const std::shared_ptr<const FieldList>& fields) {
    BatchLine line(fields);
    for (const QXmlStreamAttribute& a : r.attributes()) {
        const QString qname = a.qualifiedName().toString();
        if (qname == "RowState") continue;
        const std::string name = qname.toStdString();
        const int i = fields->indexOf(name);
        if (i < 0) refuse("o atributo " + quoteValue(name, "\"") + " não é um campo da lista");
        const FieldDef& f = (*fields)[i];
        const QString v = a.value().toString();
        auto bad = [&](const std::string& why) {
            refuse("o valor " + quoteValue(v.toStdString(), "\"") + " do campo " + name + " " + why);
        };
        switch (f.type) {
        case FieldType::Integer: {
            int32_t n = 0;
            // bad() throws through refuse, so setValue is reached only with a parsed number.
            if (!parseInt32(v, n)) bad("não é um inteiro de 32 bits");
            line.setValue(i, n);
            break;
        }
        case FieldType::Float: {
            double d = 0;
            if (!parseDouble(v, d)) bad("não é um número");
            line.setValue(i, d);
            break;
        }
        case FieldType::Text: {
            std::string s = v.toStdString();
            if (characterCount(s) > f.width) bad("passa de " + std::to_string(f.width) + " caracteres");
            // Empty text leaves the field without a value, so an attribute written as "" reads the
            // same as one that is absent.
            if (!s.empty()) line.setValue(i, std::move(s));
            break;
        }
        }
    }
    skipElement(r, refuse);
    line.compact();
    return line;
}

} // namespace

namespace {

// An attribute value as QXmlStreamWriter escapes it: markup characters and the white space that
// an attribute would lose become references.
void appendEscaped(std::string& out, std::string_view s) {
    // Working byte by byte is sound for UTF-8, since the bytes of a multi-byte character are 0x80
    // or above and cannot match these ASCII cases. An apostrophe needs no escape because the
    // values are put between double quotes.
    for (const char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length: E2 starts three bytes, as in E2 82 AC. C0 and C1 could
        // only begin overlong forms, F5 and above would pass U+10FFFF, and 80 to BF are
        // continuation bytes, so these give 0 and fail.
        const int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        const auto d = static_cast<unsigned char>(s[i + 1]);
        // The limits that depend on the second byte: after E0 or F0 a low one would be overlong,
        // after ED a high one would be a surrogate, and after F4 anything from 90 up passes
        // U+10FFFF, which is F4 8F BF BF.
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
            return false;
        i += n;
    }
    return true;
}

} // namespace

// `write` may be called several times, in file order. Each view points into a buffer that is
// cleared right after the call, so the sink must use or copy the bytes before it returns.
void writeListBytes(const BatchList& list, const ByteSink& write) {
    // The bytes QXmlStreamWriter writes for the packet (no formatting), made here a row at a
    // time into a buffer that goes out whenever it fills.
    constexpr size_t kBuffer = 1 << 16;
    std::string out;
    // Fullness is tested only after a complete row, so the buffer runs past 64 KiB by part of a
    // row; the extra 4096 bytes absorb that without a new allocation for rows of ordinary size.
    out.reserve(kBuffer + 4096);
    auto flush = [&](bool always) {
        if (out.empty() || (!always && out.size() < kBuffer)) return;
        write(QByteArrayView(out.data(), static_cast<qsizetype>(out.size())));
        out.clear();
    };
    auto attribute = [&](std::string_view name, std::string_view value) {
        out += ' ';
        appendEscaped(out, name);
        out += "=\"";
        // Text that is not UTF-8 goes out as the writer would turn it out, through UTF-16.
        if (validUtf8(value)) appendEscaped(out, value);
        else appendEscaped(out, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).toStdString());
        out += '"';
    };
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (const FieldDef& f : list.fields().defs()) {
        out += "<FIELD";
        attribute("attrname", f.name);
        attribute("fieldtype", typeName(f.type));
        // readFields demands a WIDTH for text fields and ignores it on the others.
        if (f.type == FieldType::Text) attribute("WIDTH", std::to_string(f.width));
        out += "/>";
    }
    out += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    char number[64];
    for (const BatchLine& l : list.lines()) {
        out += "<ROW";
        for (int i = 0; i < l.fields().size(); ++i) {
            // Empty fields are left out, so a row with no values becomes "<ROW/>" and still counts
            // as a row when read back.
            if (l.isEmpty(i)) continue;
            const FieldValue v = l.value(i);
            const std::string& name = l.fields()[i].name;
            if (const auto* n = std::get_if<int32_t>(&v)) {
                const auto r = std::to_chars(number, number + sizeof number, *n);
                attribute(name, std::string_view(number, static_cast<size_t>(r.ptr - number)));
            } else if (const auto* d = std::get_if<double>(&v)) {
                // Without a format or precision, to_chars gives the shortest text that reads back
                // to the same double: 0.1 is written "0.1". The longest takes 24 characters, as in
                // -2.2250738585072014e-308, so the 64-byte array is enough.
                const auto r = std::to_chars(number, number + sizeof number, *d);
                attribute(name, std::string_view(number, static_cast<size_t>(r.ptr - number)));
            } else {
                attribute(name, std::get<std::string>(v));
            }
        }
        out += "/>";
        flush(false);
    }
    out += "</ROWDATA></DATAPACKET>\n";
    // Sends what is left below the buffer size, closing tags included; without it a small list
    // would write nothing at all.
    flush(true);
}

QByteArray listFileBytes(const BatchList& list) {
    QByteArray out;
    writeListBytes(list, [&](QByteArrayView b) { out.append(b); });
    return out;
}

void writeListFile(const QString& path, const BatchList& list) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw ListFileError("Não foi possível gravar o arquivo \"" + path.toStdString() + "\": a pasta " +
                            info.absolutePath().toStdString() + " não pôde ser criada");
    try {
        // The rows are produced while the file is being written, so the whole text is not held in
        // memory as it is in listFileBytes.
        replaceFileWith(path, [&](const ByteSink& write) { writeListBytes(list, write); });
    } catch (const FileError& e) { throw ListFileError(e.what()); }
}

namespace {
// Bytes that are not UTF-8 under a declaration that names no encoding: the older program's
// files, written in the Windows code page. Read as Latin-1 (the letters of Portuguese).
QByteArray asUtf8(const QByteArray& bytes) {
    // UTF-16 (a byte-order mark, or "<" next to a zero byte): decoded here, and its declaration
    // with it, so that the reader sees the same text as from a UTF-8 file.
    const bool le = bytes.startsWith("\xFF\xFE") || (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == 0);
    const bool be = bytes.startsWith("\xFE\xFF") || (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == '<');
    if (le || be) {
        QStringDecoder utf16(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        QString text = utf16.decode(bytes);
        if (utf16.hasError()) return bytes; // refused by the reader as XML that cannot be read
        // A byte-order mark left in the text would stand before "<?xml" and keep the declaration
        // from being recognised below.
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        if (text.startsWith(u"<?xml")) {
            const qsizetype end = text.indexOf(u"?>");
            if (end > 0) {
                static const QRegularExpression encoding(QStringLiteral("\\s+encoding\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
                // The result is UTF-8, so a declaration still naming UTF-16 would mislead the
                // reader. Only the part before "?>" is edited: <?xml version="1.0"
                // encoding="UTF-16" becomes <?xml version="1.0".
                text.replace(0, end, text.left(end).remove(encoding));
            }
        }
        return text.toUtf8();
    }
    // Valid UTF-8, plain ASCII included, goes on unchanged. This test comes after the UTF-16 one
    // because ASCII text in UTF-16 without a mark is also valid UTF-8, with zero bytes in it.
    if (validUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())))) return bytes;
    const qsizetype end = bytes.indexOf("?>");
    // A declaration that names an encoding is left for the reader to apply.
    if (bytes.startsWith("<?xml") && end > 0 && bytes.left(end).contains("encoding")) return bytes;
    // Latin-1 gives every byte a character, so this conversion cannot fail: E7 becomes "ç", which
    // is C3 A7 in UTF-8.
    return QString::fromLatin1(bytes).toUtf8();
}
} // namespace

// `fileName` serves only the messages; nothing is opened here. The result has a field list
// whenever this returns, and no lines if ROWDATA is empty or absent.
ListFileContent parseListFile(const QByteArray& raw, const QString& fileName, int maxLines) {
    const QByteArray bytes = asUtf8(raw);
    QXmlStreamReader r(bytes);
    const Refusal refuse(fileName, r);
    // Caught before parsing so that a blank file is reported as empty and not as an XML error.
    if (bytes.trimmed().isEmpty()) refuse("o arquivo está vazio");
    ListFileContent c;
    bool root = false, rows = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD: refuse("declarações DTD não são aceitas");
        case QXmlStreamReader::EntityReference: refuse("entidades não são aceitas");
        case QXmlStreamReader::Characters:
            if (!r.isWhitespace()) refuse("texto fora de lugar");
            break;
        case QXmlStreamReader::StartElement:
            if (root) refuse("mais de um elemento raiz");
            root = true;
            if (r.name() != u"DATAPACKET") refuse("o elemento raiz é " + element(r) + ", e não <DATAPACKET>");
            while (nextChild(r, refuse)) {
                if (r.name() == u"METADATA") {
                    if (c.fields) refuse("METADATA aparece duas vezes");
                    readMetadata(r, refuse, c.fields);
                } else if (r.name() == u"ROWDATA") {
                    // readRow needs the field list to resolve names and types, so the order of the
                    // two sections is fixed.
                    if (!c.fields) refuse("ROWDATA antes de METADATA");
                    if (rows) refuse("ROWDATA aparece duas vezes");
                    rows = true;
                    while (nextChild(r, refuse)) {
                        if (r.name() != u"ROW") refuse("elemento inesperado " + element(r) + " em ROWDATA");
                        // Tested before the row is read: exactly maxLines rows pass, and the next
                        // one stops the file without being built.
                        if (c.lines.size() >= static_cast<size_t>(maxLines)) refuse(listTooLargeMessage(maxLines));
                        c.lines.push_back(readRow(r, refuse, c.fields));
                    }
                } else {
                    refuse("elemento inesperado " + element(r) + " em DATAPACKET");
                }
            }
            break;
        default: break;
        }
    }
    // nextChild and skipElement report errors inside the root; this catches those before or after
    // it, such as stray markup following the closing tag.
    if (r.hasError()) refuse("XML inválido: " + r.errorString().toStdString());
    if (!root) refuse("o arquivo está vazio");
    if (!c.fields) refuse("falta METADATA");
    return c;
}

ListFileContent readListFile(const QString& path) {
    QByteArray bytes;
    try {
        bytes = readRegularFile(path, kMaxListFileBytes);
    } catch (const FileError& e) { throw ListFileError(e.what()); }
    return parseListFile(bytes, path);
}

void openListFile(const QString& path, BatchList& list) {
    ListFileContent c = readListFile(path);
    // Fields and lines are handed over together, because the lines were built on this very field
    // list and their values are placed by its indexes.
    list.replace(std::move(c.fields), std::move(c.lines));
}

// Returns the message to show, or an empty string when no rule is broken. Only the first problem
// found is reported.
std::string listNameProblem(const std::string& name) {
    auto refuse = [&](const std::string& why) { return "O nome \"" + name + "\" não pode ser usado: " + why; };
    // Read as unsigned so that the bytes of accented letters, 0x80 and above, are not negative and
    // mistaken for control characters below 0x20.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return refuse("não pode conter barras");
        if (c < 0x20 || c == 0x7f) return refuse("não pode conter caracteres de controle");
        if (std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return refuse(std::string("não pode conter o caractere ") + static_cast<char>(c));
    }
    if (name.find("..") != std::string::npos) return refuse("não pode conter \"..\"");
    // Counts bytes, not characters, and keeps four of the 255 free: 251 bytes pass and 252 are
    // refused, with "ç" in UTF-8 counting as two.
    if (name.size() + 4 > 255) return refuse("é longo demais");
    return {};
}

} // namespace tarvelo
