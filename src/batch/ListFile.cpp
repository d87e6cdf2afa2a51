#include "batch/ListFile.h"

#include "record/Quote.h"
#include "record/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvelo {

QString listFolder(const QString& option) {
    if (!option.isEmpty()) return option;
    const QString env = qEnvironmentVariable("TARVELO_LISTS");
    if (!env.isEmpty()) return env;
    return QDir::homePath() + "/ListaCalculo";
}

namespace {

const char* typeName(FieldType t) {
    switch (t) {
    case FieldType::Integer: return "i4";
    case FieldType::Float: return "r8";
    case FieldType::Text: return "string";
    }
    return "string";
}

QString attrText(const FieldValue& v) {
    if (const auto* i = std::get_if<int32_t>(&v)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v)) return QString::fromStdString(shortestDouble(*d));
    return QString::fromStdString(std::get<std::string>(v));
}

// A refusal while reading: the file, what is wrong and the line of the file.
class Refusal {
public:
    Refusal(const QString& file, const QXmlStreamReader& r) : file_(file), r_(r) {}
    [[noreturn]] void operator()(const std::string& why) const {
        throw ListFileError("O arquivo \"" + file_.toStdString() + "\" não é um arquivo de lista: " + why + " (linha " +
                            std::to_string(r_.lineNumber()) + ")");
    }

private:
    const QString& file_;
    const QXmlStreamReader& r_;
};

bool parseInt32(const QString& s, int32_t& out) {
    const QByteArray b = s.toLatin1();
    if (b.isEmpty() || s.size() != b.size()) return false;
    const char* p = b.constData();
    const char* end = p + b.size();
    if (*p == '+') return false;
    auto r = std::from_chars(p, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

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
    if (n.isEmpty() || !(n[0].isLetter() || n[0] == '_')) return false;
    for (QChar c : n)
        if (!(c.isLetterOrNumber() || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Skips the rest of the current element, refusing any DTD or entity inside it.
void skipElement(QXmlStreamReader& r, const Refusal& refuse) {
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
    if (r.hasError()) refuse("XML inválido: " + r.errorString().toStdString());
    return false;
}

std::shared_ptr<const FieldList> readFields(QXmlStreamReader& r, const Refusal& refuse) {
    std::vector<FieldDef> defs;
    std::vector<std::string> names;
    while (nextChild(r, refuse)) {
        if (r.name() != u"FIELD") refuse("elemento inesperado <" + r.name().toString().toStdString() + "> em FIELDS");
        const auto a = r.attributes();
        const std::string name = a.value("attrname").toString().toStdString();
        const QString type = a.value("fieldtype").toString();
        if (name.empty()) refuse("um campo sem attrname");
        if (!nomeDeAtributo(a.value("attrname").toString()) || name == "RowState")
            refuse("o nome de campo \"" + name + "\" não pode ser usado");
        FieldDef f;
        f.name = name;
        if (type == "i4") f.type = FieldType::Integer;
        else if (type == "r8") f.type = FieldType::Float;
        else if (type == "string") f.type = FieldType::Text;
        else refuse("o campo " + name + " tem o tipo desconhecido \"" + type.toStdString() + "\"");
        if (f.type == FieldType::Text) {
            int32_t w = 0;
            if (!parseInt32(a.value("WIDTH").toString(), w) || w <= 0)
                refuse("o campo " + name + " não tem um WIDTH válido");
            f.width = w;
        }
        for (const FieldDef& d : defs)
            if (d.name == name) refuse("o campo " + name + " aparece duas vezes");
        // A known field keeps how the screen shows it.
        if (const FieldDef* s = standardField(name); s && s->type == f.type) {
            f.label = s->label;
            f.twoDecimals = s->twoDecimals;
        }
        defs.push_back(std::move(f));
        skipElement(r, refuse);
    }
    if (defs.empty()) refuse("a lista não tem campos");
    return std::make_shared<const FieldList>(std::move(defs));
}

void readMetadata(QXmlStreamReader& r, const Refusal& refuse, std::shared_ptr<const FieldList>& fields) {
    while (nextChild(r, refuse)) {
        if (r.name() == u"FIELDS") {
            if (fields) refuse("FIELDS aparece duas vezes");
            fields = readFields(r, refuse);
        } else if (r.name() == u"PARAMS") {
            skipElement(r, refuse); // the list component's bookkeeping: not used
        } else {
            refuse("elemento inesperado <" + r.name().toString().toStdString() + "> em METADATA");
        }
    }
    if (!fields) refuse("METADATA sem FIELDS");
}

BatchLine readRow(QXmlStreamReader& r, const Refusal& refuse, const std::shared_ptr<const FieldList>& fields) {
    BatchLine line(fields);
    for (const QXmlStreamAttribute& a : r.attributes()) {
        const QString qname = a.qualifiedName().toString();
        if (qname == "RowState") continue;
        const std::string name = qname.toStdString();
        const int i = fields->indexOf(name);
        if (i < 0) refuse("o atributo " + name + " não é um campo da lista");
        const FieldDef& f = (*fields)[i];
        const QString v = a.value().toString();
        auto bad = [&](const std::string& why) {
            refuse("o valor \"" + v.toStdString() + "\" do campo " + name + " " + why);
        };
        switch (f.type) {
        case FieldType::Integer: {
            int32_t n = 0;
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
            if (!s.empty()) line.setValue(i, std::move(s));
            break;
        }
        }
    }
    skipElement(r, refuse);
    return line;
}

} // namespace

QByteArray listFileBytes(const BatchList& list) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(false);
    w.writeStartDocument("1.0", true);
    w.writeStartElement("DATAPACKET");
    w.writeAttribute("Version", "2.0");
    w.writeStartElement("METADATA");
    w.writeStartElement("FIELDS");
    for (const FieldDef& f : list.fields().defs()) {
        w.writeEmptyElement("FIELD");
        w.writeAttribute("attrname", QString::fromStdString(f.name));
        w.writeAttribute("fieldtype", typeName(f.type));
        if (f.type == FieldType::Text) w.writeAttribute("WIDTH", QString::number(f.width));
    }
    w.writeEndElement();
    w.writeEmptyElement("PARAMS");
    w.writeEndElement();
    w.writeStartElement("ROWDATA");
    for (const BatchLine& l : list.lines()) {
        w.writeEmptyElement("ROW");
        for (int i = 0; i < l.fields().size(); ++i) {
            const FieldValue& v = l.value(i);
            if (std::holds_alternative<std::monostate>(v)) continue;
            w.writeAttribute(QString::fromStdString(l.fields()[i].name), attrText(v));
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void writeListFile(const QString& path, const BatchList& list) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw ListFileError("Não foi possível gravar o arquivo \"" + path.toStdString() + "\": a pasta " +
                            info.absolutePath().toStdString() + " não pôde ser criada");
    try {
        replaceFile(path, listFileBytes(list));
    } catch (const FileError& e) { throw ListFileError(e.what()); }
}

namespace {
// Bytes that are not UTF-8 under a declaration that names no encoding: the older program's
// files, written in the Windows code page. Read as Latin-1 (the letters of Portuguese).
QByteArray asUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes); // the decoder runs when converted
    (void)decoded;
    if (!utf8.hasError()) return bytes;
    const qsizetype end = bytes.indexOf("?>");
    if (bytes.startsWith("<?xml") && end > 0 && bytes.left(end).contains("encoding")) return bytes;
    return QString::fromLatin1(bytes).toUtf8();
}
} // namespace

ListFileContent parseListFile(const QByteArray& raw, const QString& fileName) {
    const QByteArray bytes = asUtf8(raw);
    QXmlStreamReader r(bytes);
    const Refusal refuse(fileName, r);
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
            if (r.name() != u"DATAPACKET")
                refuse("o elemento raiz é <" + r.name().toString().toStdString() + ">, e não <DATAPACKET>");
            while (nextChild(r, refuse)) {
                if (r.name() == u"METADATA") {
                    if (c.fields) refuse("METADATA aparece duas vezes");
                    readMetadata(r, refuse, c.fields);
                } else if (r.name() == u"ROWDATA") {
                    if (!c.fields) refuse("ROWDATA antes de METADATA");
                    if (rows) refuse("ROWDATA aparece duas vezes");
                    rows = true;
                    while (nextChild(r, refuse)) {
                        if (r.name() != u"ROW")
                            refuse("elemento inesperado <" + r.name().toString().toStdString() + "> em ROWDATA");
                        c.lines.push_back(readRow(r, refuse, c.fields));
                    }
                } else {
                    refuse("elemento inesperado <" + r.name().toString().toStdString() + "> em DATAPACKET");
                }
            }
            break;
        default: break;
        }
    }
    if (r.hasError()) refuse("XML inválido: " + r.errorString().toStdString());
    if (!root) refuse("o arquivo está vazio");
    if (!c.fields) refuse("falta METADATA");
    return c;
}

ListFileContent readListFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ListFileError("Não foi possível abrir o arquivo \"" + path.toStdString() +
                            "\": " + f.errorString().toStdString());
    // Far beyond any list a clerk builds: refused before it is read into memory.
    if (f.size() > (qint64(256) << 20))
        throw ListFileError("O arquivo \"" + path.toStdString() + "\" não é um arquivo de lista: grande demais");
    return parseListFile(f.readAll(), path);
}

void openListFile(const QString& path, BatchList& list) {
    ListFileContent c = readListFile(path);
    list.replace(std::move(c.fields), std::move(c.lines));
}

std::string listNameProblem(const std::string& name) {
    auto refuse = [&](const std::string& why) { return "O nome \"" + name + "\" não pode ser usado: " + why; };
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return refuse("não pode conter barras");
        if (c < 0x20 || c == 0x7f) return refuse("não pode conter caracteres de controle");
        if (std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return refuse(std::string("não pode conter o caractere ") + static_cast<char>(c));
    }
    if (name.find("..") != std::string::npos) return refuse("não pode conter \"..\"");
    if (name.size() + 4 > 255) return refuse("é longo demais");
    return {};
}

} // namespace tarvelo
