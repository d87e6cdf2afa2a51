// The .xlsx reader: the zip archive through libzip, every XML part streamed through
// QXmlStreamReader in bounded chunks, never a DOM. A sheet keeps only the row being read.
#include "workbook/WorkbookInternal.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include <zip.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tarvelo::workbook {
namespace {

constexpr qint64 kChunk = 64 * 1024;

// Strips a leading "/", resolves "." and ".." against the part's folder.
QString resolvePartName(const QString& baseDir, const QString& target) {
    QString joined = target.startsWith(u'/') ? target.mid(1) : (baseDir.isEmpty() ? target : baseDir + u'/' + target);
    QStringList out;
    for (const QString& seg : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (seg == u".") continue;
        if (seg == u"..") {
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << seg;
    }
    return out.join(u'/');
}

QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

bool endsWithType(QStringView type, QStringView tail) { return type.endsWith(tail); }

class Archive {
public:
    explicit Archive(const QString& path) : path_(path) {
        int err = 0;
        archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        if (!archive_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            const QString detail = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            if (err == ZIP_ER_OPEN || err == ZIP_ER_READ || err == ZIP_ER_MEMORY) {
                fail(QStringLiteral("Não foi possível ler a planilha \"%1\": %2.").arg(displayName(path), detail));
            }
            failCorrupt(path, QStringLiteral("arquivo zip inválido: %1").arg(detail));
        }
    }
    ~Archive() {
        if (archive_) zip_discard(archive_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Index of a part by name (names compare without case, as the package format says), or -1.
    zip_int64_t locate(const QString& name) const {
        return zip_name_locate(archive_, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    }
    zip_t* handle() const { return archive_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    zip_t* archive_ = nullptr;
};

// One XML part streamed from the archive: readNext() that feeds the parser as it needs data,
// with bounds on buffered bytes, streamed bytes and nesting.
class XmlPart {
public:
    XmlPart(const Archive& archive, const QString& name, qint64 maxBytes)
        : archive_(archive), name_(name), maxBytes_(maxBytes) {
        const zip_int64_t index = archive.locate(name);
        if (index < 0) failCorrupt(archive.path(), QStringLiteral("falta a parte %1").arg(name));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.handle(), zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
            st.size > zip_uint64_t(maxBytes)) {
            failTooLarge(archive.path(), QStringLiteral("a parte %1 tem %2 bytes descompactados (o limite é %3)")
                                             .arg(name)
                                             .arg(st.size)
                                             .arg(maxBytes));
        }
        file_ = zip_fopen_index(archive.handle(), zip_uint64_t(index), 0);
        if (!file_) {
            failCorrupt(archive.path(), QStringLiteral("a parte %1 não pode ser lida: %2")
                                            .arg(name, QString::fromUtf8(zip_strerror(archive.handle()))));
        }
        chunk_.resize(kChunk);
    }
    ~XmlPart() {
        if (file_) zip_fclose(file_);
    }
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    QXmlStreamReader::TokenType next() {
        for (;;) {
            const QXmlStreamReader::TokenType t = xml_.readNext();
            if (t != QXmlStreamReader::Invalid) {
                pending_ = 0;
                if (t == QXmlStreamReader::StartElement) {
                    if (++depth_ > kMaxXmlDepth) corrupt(QStringLiteral("elementos aninhados demais"));
                } else if (t == QXmlStreamReader::EndElement) {
                    --depth_;
                } else if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
                    corrupt(QStringLiteral("declaração de documento não permitida"));
                }
                return t;
            }
            if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                corrupt(QStringLiteral("XML inválido na linha %1: %2").arg(xml_.lineNumber()).arg(xml_.errorString()));
            }
            if (eof_) corrupt(QStringLiteral("a parte termina antes do fim"));
            feed();
        }
    }

    // Text of the current element up to its end tag (the element's own text and that of its
    // children), bounded.
    QString text() {
        QString out;
        int level = 1;
        while (level > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement: ++level; break;
            case QXmlStreamReader::EndElement: --level; break;
            case QXmlStreamReader::Characters:
                appendBounded(out, xml_.text());
                break;
            case QXmlStreamReader::EndDocument: corrupt(QStringLiteral("elemento sem fim"));
            default: break;
            }
        }
        return out;
    }

    void skipElement() {
        int level = 1;
        while (level > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement: ++level; break;
            case QXmlStreamReader::EndElement: --level; break;
            case QXmlStreamReader::EndDocument: corrupt(QStringLiteral("elemento sem fim"));
            default: break;
            }
        }
    }

    void appendBounded(QString& out, QStringView piece) {
        if (out.size() + piece.size() > kMaxCellChars) {
            failTooLarge(archive_.path(), QStringLiteral("um texto da parte %1 passa de %2 caracteres")
                                              .arg(name_)
                                              .arg(kMaxCellChars));
        }
        out.append(piece);
    }

    QXmlStreamReader& xml() { return xml_; }
    const QString& name() const { return name_; }
    const QString& path() const { return archive_.path(); }
    [[noreturn]] void corrupt(const QString& detail) {
        failCorrupt(archive_.path(), QStringLiteral("%1: %2").arg(name_, detail));
    }

private:
    void feed() {
        const zip_int64_t n = zip_fread(file_, chunk_.data(), zip_uint64_t(chunk_.size()));
        if (n < 0) {
            corrupt(QStringLiteral("dados compactados inválidos: %1").arg(QString::fromUtf8(zip_file_strerror(file_))));
        }
        if (n == 0) {
            eof_ = true;
            xml_.addData(QByteArray());
            return;
        }
        streamed_ += n;
        pending_ += n;
        if (streamed_ > maxBytes_) {
            failTooLarge(archive_.path(), QStringLiteral("a parte %1 passa de %2 bytes descompactados").arg(name_).arg(maxBytes_));
        }
        if (pending_ > kMaxTokenBytes) {
            failTooLarge(archive_.path(),
                         QStringLiteral("um único elemento da parte %1 passa de %2 bytes").arg(name_).arg(kMaxTokenBytes));
        }
        xml_.addData(QByteArray(chunk_.constData(), qsizetype(n)));
    }

    const Archive& archive_;
    QString name_;
    qint64 maxBytes_;
    zip_file_t* file_ = nullptr;
    QXmlStreamReader xml_;
    QByteArray chunk_;
    qint64 streamed_ = 0;
    qint64 pending_ = 0;
    int depth_ = 0;
    bool eof_ = false;
};

bool isRelationshipsNs(QStringView ns) { return ns.endsWith(u"/relationships"); }

struct Relationship {
    QString type;
    QString target;
    bool external = false;
};

// The relationships of a part: Id → type and resolved target. A part without relationships
// has none.
QHash<QString, Relationship> readRelationships(const Archive& archive, const QString& part) {
    QHash<QString, Relationship> out;
    const QString dir = folderOf(part);
    const QString file = dir.isEmpty() ? part : part.mid(dir.size() + 1);
    const QString relsName = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/") + file + QStringLiteral(".rels");
    if (archive.locate(relsName) < 0) return out;
    XmlPart xml(archive, relsName, kMaxMetadataBytes);
    for (;;) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::EndDocument) break;
        if (t != QXmlStreamReader::StartElement || xml.xml().name() != u"Relationship") continue;
        const QXmlStreamAttributes a = xml.xml().attributes();
        Relationship r;
        r.type = a.value(QLatin1String("Type")).toString();
        r.external = a.value(QLatin1String("TargetMode")).compare(u"External", Qt::CaseInsensitive) == 0;
        r.target = r.external ? a.value(QLatin1String("Target")).toString() : resolvePartName(dir, a.value(QLatin1String("Target")).toString());
        if (out.size() >= kMaxSheets * 4) xml.corrupt(QStringLiteral("relações demais"));
        out.insert(a.value(QLatin1String("Id")).toString(), r);
    }
    return out;
}

// "_x000D_" escapes of the package format for characters XML cannot carry.
QString decodeEscapes(QString s) {
    qsizetype at = s.indexOf(u"_x");
    if (at < 0) return s;
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    while (at >= 0) {
        bool ok = at + 7 <= s.size() && s[at + 6] == u'_';
        char16_t code = 0;
        if (ok) {
            for (int i = 2; i < 6 && ok; ++i) {
                const char16_t c = s[at + i].unicode();
                int d = (c >= u'0' && c <= u'9') ? c - u'0'
                        : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                        : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                                   : -1;
                ok = d >= 0;
                code = char16_t(code * 16 + (d < 0 ? 0 : d));
            }
        }
        if (ok) {
            out.append(QStringView(s).sliced(from, at - from));
            out.append(QChar(code));
            from = at + 7;
            at = s.indexOf(u"_x", from);
        } else {
            at = s.indexOf(u"_x", at + 1);
        }
    }
    out.append(QStringView(s).sliced(from));
    return out;
}

// The text of a string item (<si> or <is>): its <t>, or its rich-text runs' <t> joined;
// phonetic runs (<rPh>) are no part of the value.
QString readStringItem(XmlPart& xml) {
    QString out;
    int level = 1;
    while (level > 0) {
        const auto t = xml.next();
        if (t == QXmlStreamReader::StartElement) {
            const QStringView n = xml.xml().name();
            if (n == u"t") {
                xml.appendBounded(out, xml.text());
            } else if (n == u"rPh" || n == u"phoneticPr") {
                xml.skipElement();
            } else {
                ++level;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --level;
        } else if (t == QXmlStreamReader::EndDocument) {
            xml.corrupt(QStringLiteral("elemento sem fim"));
        }
    }
    return decodeEscapes(std::move(out));
}

bool parseDouble(QStringView s, double& out) {
    s = s.trimmed();
    if (s.isEmpty() || s.size() > 64) return false;
    char buf[65];
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c > 127) return false;
        buf[i] = char(c);
    }
    const char* end = buf + s.size();
    const char* begin = buf;
    if (*begin == '+') ++begin;
    const auto r = std::from_chars(begin, end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

class SharedStrings {
public:
    void load(const Archive& archive, const QString& part) {
        XmlPart xml(archive, part, kMaxSharedStringBytes);
        for (;;) {
            const auto t = xml.next();
            if (t == QXmlStreamReader::EndDocument) break;
            if (t != QXmlStreamReader::StartElement || xml.xml().name() != u"si") continue;
            const QString s = readStringItem(xml);
            if (qint64(offsets_.size()) >= kMaxSharedStrings) {
                failTooLarge(archive.path(), QStringLiteral("mais de %1 textos compartilhados").arg(kMaxSharedStrings));
            }
            if (text_.size() + s.size() > kMaxSharedStringChars) {
                failTooLarge(archive.path(),
                             QStringLiteral("os textos compartilhados passam de %1 caracteres").arg(kMaxSharedStringChars));
            }
            offsets_.push_back({quint32(text_.size()), quint32(s.size())});
            text_.append(s);
        }
        text_.squeeze();
    }
    qsizetype size() const { return qsizetype(offsets_.size()); }
    QString at(qsizetype i) const { return text_.mid(offsets_[size_t(i)].first, offsets_[size_t(i)].second); }
    qint64 length(qsizetype i) const { return offsets_[size_t(i)].second; }

private:
    QString text_;
    std::vector<std::pair<quint32, quint32>> offsets_;
};

struct Cell {
    int column;
    CellValue value;
};

struct Row {
    int number = 0;
    std::vector<Cell> cells;
};

class XlsxSheet final : public Sheet {
public:
    XlsxSheet(const Archive& archive, const SharedStrings& strings, QString name, QString part, bool system1904)
        : archive_(archive), strings_(strings), name_(std::move(name)), part_(std::move(part)),
          system1904_(system1904) {}

    CellValue cell(const QString& a1) override {
        int row, column;
        if (!parseCellAddress(a1, row, column)) failBadAddress(archive_.path(), a1);
        return cell(row, column);
    }

    CellValue cell(int row, int column) override {
        if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) failBadCell(archive_.path(), row, column);
        if (!xml_) restart();
        if (row < current_.number) {
            if (row > previous_) return {};
            restart();
        }
        while (current_.number < row) {
            previous_ = current_.number;
            if (!readRow()) {
                current_.number = std::numeric_limits<int>::max();
                current_.cells.clear();
            }
        }
        if (row != current_.number) return {};
        for (const Cell& c : current_.cells) {
            if (c.column == column) return c.value;
        }
        return {};
    }

    int rowCount() override {
        if (!xml_) restart();
        if (dimensionRows_ > 0) return dimensionRows_;
        if (scannedRows_ < 0) {
            // No recorded dimension: count on a stream of its own, keeping the reading position.
            XlsxSheet counter(archive_, strings_, name_, part_, system1904_);
            counter.restart();
            int last = 0;
            while (counter.readRow()) last = counter.current_.number;
            scannedRows_ = last;
        }
        return scannedRows_;
    }

    QString name() override { return name_; }

private:
    // Opens the sheet's stream and reads up to its cell data.
    void restart() {
        xml_.reset();
        xml_ = std::make_unique<XmlPart>(archive_, part_, kMaxSheetBytes);
        previous_ = 0;
        current_.number = 0;
        current_.cells.clear();
        inData_ = false;
        for (;;) {
            const auto t = xml_->next();
            if (t == QXmlStreamReader::EndDocument) {
                ended_ = true;
                return;
            }
            if (t != QXmlStreamReader::StartElement) continue;
            const QStringView n = xml_->xml().name();
            if (n == u"dimension") {
                const QStringView ref = xml_->xml().attributes().value(QLatin1String("ref"));
                const qsizetype colon = ref.indexOf(u':');
                int r, c;
                if (parseCellAddress(colon < 0 ? ref : ref.sliced(colon + 1), r, c)) dimensionRows_ = r;
            } else if (n == u"sheetData") {
                inData_ = true;
                ended_ = false;
                return;
            }
        }
    }

    // Reads the next <row> into current_; false at the end of the cell data.
    bool readRow() {
        if (ended_ || !inData_) return false;
        for (;;) {
            const auto t = xml_->next();
            if (t == QXmlStreamReader::EndElement && xml_->xml().name() == u"sheetData") {
                ended_ = true;
                return false;
            }
            if (t == QXmlStreamReader::EndDocument) xml_->corrupt(QStringLiteral("os dados da aba não terminam"));
            if (t != QXmlStreamReader::StartElement) continue;
            if (xml_->xml().name() != u"row") {
                xml_->skipElement();
                continue;
            }
            const int last = std::max(current_.number, previous_);
            const QStringView r = xml_->xml().attributes().value(QLatin1String("r"));
            int number = last + 1;
            if (!r.isEmpty()) {
                bool ok = false;
                number = r.toInt(&ok);
                if (!ok || number < 1 || number > kMaxRows) xml_->corrupt(QStringLiteral("número de linha inválido \"%1\"").arg(r));
            }
            if (number <= last) xml_->corrupt(QStringLiteral("a linha %1 vem depois da linha %2").arg(number).arg(last));
            if (number > kMaxRows) xml_->corrupt(QStringLiteral("linhas demais"));
            current_.number = number;
            current_.cells.clear();
            readCells();
            return true;
        }
    }

    void readCells() {
        int column = 0;
        qint64 rowChars = 0;
        for (;;) {
            const auto t = xml_->next();
            if (t == QXmlStreamReader::EndElement) return;  // </row>
            if (t == QXmlStreamReader::EndDocument) xml_->corrupt(QStringLiteral("linha sem fim"));
            if (t != QXmlStreamReader::StartElement) continue;
            if (xml_->xml().name() != u"c") {
                xml_->skipElement();
                continue;
            }
            const QXmlStreamAttributes a = xml_->xml().attributes();
            const QStringView ref = a.value(QLatin1String("r"));
            if (ref.isEmpty()) {
                ++column;
            } else {
                qsizetype i = 0;
                while (i < ref.size() && ref[i].isLetter()) ++i;
                column = columnNumber(ref.first(i));
                if (column == 0) xml_->corrupt(QStringLiteral("endereço de célula inválido \"%1\"").arg(ref));
            }
            if (column > kMaxColumns) xml_->corrupt(QStringLiteral("colunas demais"));
            CellValue v = readCellValue(cellType(a.value(QLatin1String("t"))));
            if (v.kind == CellValue::Kind::Text) {
                rowChars += v.text.size();
                if (rowChars > kMaxRowChars) {
                    failTooLarge(archive_.path(),
                                 QStringLiteral("a linha %1 da aba %2 passa de %3 caracteres").arg(current_.number).arg(name_).arg(kMaxRowChars));
                }
            }
            if (!v.isEmpty()) current_.cells.push_back({column, std::move(v)});
        }
    }

    // Reads the inside of a <c> element of the given type attribute up to its end tag.
    enum class Type { Number, Shared, Inline, Formula, Boolean, Error, Date, Unknown };
    static Type cellType(QStringView t) {
        if (t.isEmpty() || t == u"n") return Type::Number;
        if (t == u"s") return Type::Shared;
        if (t == u"str") return Type::Formula;
        if (t == u"inlineStr") return Type::Inline;
        if (t == u"b") return Type::Boolean;
        if (t == u"e") return Type::Error;
        if (t == u"d") return Type::Date;
        return Type::Unknown;
    }

    CellValue readCellValue(Type type) {
        QString value;
        bool hasValue = false;
        QString inlineText;
        bool hasInline = false;
        for (;;) {
            const auto t = xml_->next();
            if (t == QXmlStreamReader::EndElement) break;
            if (t == QXmlStreamReader::EndDocument) xml_->corrupt(QStringLiteral("célula sem fim"));
            if (t != QXmlStreamReader::StartElement) continue;
            const QStringView n = xml_->xml().name();
            if (n == u"v") {
                value = xml_->text();
                hasValue = true;
            } else if (n == u"is") {
                inlineText = readStringItem(*xml_);
                hasInline = true;
            } else {
                xml_->skipElement();
            }
        }
        if (type == Type::Inline) return hasInline ? CellValue::ofText(std::move(inlineText)) : CellValue{};
        if (!hasValue) return hasInline ? CellValue::ofText(std::move(inlineText)) : CellValue{};
        if (type == Type::Shared) {
            bool ok = false;
            const qlonglong i = QStringView(value).trimmed().toLongLong(&ok);
            if (!ok || i < 0 || i >= strings_.size()) {
                xml_->corrupt(QStringLiteral("índice de texto compartilhado inválido \"%1\"").arg(value));
            }
            return CellValue::ofText(strings_.at(qsizetype(i)));
        }
        if (type == Type::Formula) return CellValue::ofText(decodeEscapes(std::move(value)));
        if (type == Type::Boolean) {
            const QStringView b = QStringView(value).trimmed();
            CellValue v;
            if (b == u"1" || b == u"true") v = CellValue::ofNumber(1);
            else if (b == u"0" || b == u"false") v = CellValue::ofNumber(0);
            else xml_->corrupt(QStringLiteral("valor lógico inválido \"%1\"").arg(value));
            v.boolean = true;
            return v;
        }
        if (type == Type::Error) {
            CellValue v = CellValue::ofText(value.trimmed());
            v.error = true;
            return v;
        }
        if (type == Type::Date) {
            double serial;
            if (isoDateSerial(value, system1904_, serial)) return CellValue::ofNumber(serial);
            return CellValue::ofText(value);
        }
        if (type == Type::Unknown) xml_->corrupt(QStringLiteral("tipo de célula desconhecido"));
        double d;
        if (!parseDouble(value, d)) {
            if (QStringView(value).trimmed().isEmpty()) return {};
            xml_->corrupt(QStringLiteral("número inválido \"%1\"").arg(value.left(40)));
        }
        return CellValue::ofNumber(d);
    }

    const Archive& archive_;
    const SharedStrings& strings_;
    QString name_;
    QString part_;
    bool system1904_;
    std::unique_ptr<XmlPart> xml_;
    Row current_;
    int previous_ = 0;
    bool inData_ = false;
    bool ended_ = false;
    int dimensionRows_ = 0;
    int scannedRows_ = -1;
};

class XlsxWorkbook final : public Workbook {
public:
    explicit XlsxWorkbook(const QString& path) : archive_(path) {
        // The main part from the package relationships; the usual name when they name none.
        QString main = QStringLiteral("xl/workbook.xml");
        for (const Relationship& r : readRelationships(archive_, QString())) {
            if (!r.external && endsWithType(r.type, u"/officeDocument")) main = r.target;
        }
        const QHash<QString, Relationship> rels = readRelationships(archive_, main);
        struct Entry {
            QString name;
            QString id;
        };
        QList<Entry> entries;
        {
            XmlPart xml(archive_, main, kMaxMetadataBytes);
            bool sawWorkbook = false;
            for (;;) {
                const auto t = xml.next();
                if (t == QXmlStreamReader::EndDocument) break;
                if (t != QXmlStreamReader::StartElement) continue;
                const QStringView n = xml.xml().name();
                if (n == u"workbook") sawWorkbook = true;
                if (n == u"workbookPr") {
                    const QStringView d = xml.xml().attributes().value(QLatin1String("date1904"));
                    date1904_ = d == u"1" || d == u"true";
                } else if (n == u"sheet") {
                    Entry e;
                    for (const QXmlStreamAttribute& a : xml.xml().attributes()) {
                        if (a.name() == u"name" && a.namespaceUri().isEmpty()) e.name = a.value().toString();
                        if (a.name() == u"id" && isRelationshipsNs(a.namespaceUri())) e.id = a.value().toString();
                    }
                    if (entries.size() >= kMaxSheets) xml.corrupt(QStringLiteral("abas demais"));
                    entries << e;
                }
            }
            if (!sawWorkbook) failCorrupt(path, QStringLiteral("%1 não descreve uma pasta de trabalho").arg(main));
        }
        for (const Entry& e : entries) {
            const auto it = rels.constFind(e.id);
            if (it == rels.constEnd()) failCorrupt(path, QStringLiteral("a aba \"%1\" não aponta para nenhuma parte").arg(e.name));
            // Chart sheets, dialog and macro sheets are no worksheets.
            if (it->external || !endsWithType(it->type, u"/worksheet")) continue;
            sheetParts_ << std::make_pair(e.name, it->target);
        }
        for (const Relationship& r : rels) {
            if (!r.external && endsWithType(r.type, u"/sharedStrings")) {
                if (archive_.locate(r.target) >= 0) strings_.load(archive_, r.target);
                break;
            }
        }
        sheets_.resize(size_t(sheetParts_.size()));
    }

    int sheetCount() override { return int(sheetParts_.size()); }

    Sheet& sheet(int number) override {
        if (number < 1 || number > sheetCount()) failNoSheet(archive_.path(), number, sheetCount());
        auto& slot = sheets_[size_t(number - 1)];
        if (!slot) {
            const auto& [name, part] = sheetParts_[number - 1];
            if (archive_.locate(part) < 0) failCorrupt(archive_.path(), QStringLiteral("falta a parte %1 da aba \"%2\"").arg(part, name));
            slot = std::make_unique<XlsxSheet>(archive_, strings_, name, part, date1904_);
        }
        return *slot;
    }

    bool date1904() override { return date1904_; }
    QString path() const override { return archive_.path(); }

private:
    Archive archive_;
    SharedStrings strings_;
    bool date1904_ = false;
    QList<std::pair<QString, QString>> sheetParts_;
    std::vector<std::unique_ptr<XlsxSheet>> sheets_;
};

}  // namespace

std::unique_ptr<Workbook> openXlsx(const QString& path) { return std::make_unique<XlsxWorkbook>(path); }

}  // namespace tarvelo::workbook
