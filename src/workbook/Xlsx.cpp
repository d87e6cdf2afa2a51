// The .xlsx reader: the zip archive through libzip, the workbook, relationship and shared-string
// parts streamed through QXmlStreamReader in bounded chunks, the sheets through a byte-level
// scanner of their own (the hot path), never a DOM. A sheet keeps only the row being read.
#include "workbook/WorkbookInternal.h"

#include "record/Quote.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <cmath>
#include <limits>
#include <vector>

namespace tarvelo::workbook {
namespace {

// Bytes asked of the archive at a time. XmlPart hands the parser at most this much per feed, and
// SheetScanner reads at least this much each time it needs more.
constexpr qint64 kChunk = 64 * 1024;

// Strips a leading "/", resolves "." and ".." against the part's folder.
QString resolvePartName(const QString& baseDir, const QString& target) {
    // A target with a leading "/" counts from the archive's root, any other from the folder of the
    // part that names it: with base "xl", "worksheets/sheet1.xml" gives
    // "xl/worksheets/sheet1.xml", while "/xl/styles.xml" gives "xl/styles.xml".
    QString joined = target.startsWith(u'/') ? target.mid(1) : (baseDir.isEmpty() ? target : baseDir + u'/' + target);
    QStringList out;
    for (const QString& seg : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (seg == u".") continue;
        if (seg == u"..") {
            // A ".." with nothing left to remove is dropped, so the result stays inside the
            // archive: base "xl" with "../../a.xml" gives "a.xml".
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << seg;
    }
    return out.join(u'/');
}

// The folder without its trailing slash: "xl/workbook.xml" gives "xl". A part at the root, or the
// empty name that stands for the package itself, gives an empty string, which callers test before
// adding a slash.
QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// Relationship types are long URIs whose beginning differs between the transitional and strict
// forms of the format, so callers compare the last segment and pass it with its "/".
bool endsWithType(QStringView type, QStringView tail) { return type.endsWith(tail); }

// Owns the libzip handle for as long as the workbook lives. PartFile objects read through this
// handle and keep a reference to the object, so they must be destroyed first; copying is deleted
// because two owners would both release the handle.
class Archive {
public:
    explicit Archive(const QString& path) : path_(path) {
        int err = 0;
        archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
        if (!archive_) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, err);
            // The message text belongs to the zip_error_t, so it is copied into a QString before
            // zip_error_fini() releases it.
            const QString detail = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            // Failing to open, to read or to get memory says something about the machine or the
            // access, not about the content, so these three are reported as unreadable; the
            // remaining codes count as a damaged archive.
            if (err == ZIP_ER_OPEN || err == ZIP_ER_READ || err == ZIP_ER_MEMORY) {
                fail(QStringLiteral("Não foi possível ler a planilha \"%1\": %2.").arg(displayName(path), detail));
            }
            failCorrupt(path, QStringLiteral("arquivo zip inválido: %1").arg(detail));
        }
    }
    ~Archive() {
        // The archive is opened for reading, so it is let go without the write-back that
        // zip_close() would attempt.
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

// One part of the archive read in chunks, with a bound on the bytes it may stream.
class PartFile {
public:
    PartFile(const Archive& archive, const QString& name, qint64 maxBytes)
        : archive_(archive), name_(name), maxBytes_(maxBytes) {
        const zip_int64_t index = archive.locate(name);
        if (index < 0) failCorrupt(archive.path(), QStringLiteral("falta a parte %1").arg(name));
        zip_stat_t st;
        zip_stat_init(&st);
        // The size recorded in the archive lets an oversized part be refused before anything is
        // decompressed. It is only a first test: where no size is recorded, or the data turns out
        // longer, the count kept in read() decides.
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
    }
    ~PartFile() {
        if (file_) zip_fclose(file_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Reads up to `size` bytes into `into`; 0 at the end of the part. libzip checks the part's
    // checksum when it reaches the end: a wrong one is an error here.
    qint64 read(char* into, qint64 size) {
        const zip_int64_t n = zip_fread(file_, into, zip_uint64_t(size));
        if (n < 0) {
            if (zip_error_code_zip(zip_file_get_error(file_)) == ZIP_ER_CRC)
                corrupt(QStringLiteral("a soma de verificação (CRC) dos dados não confere"));
            corrupt(QStringLiteral("dados compactados inválidos: %1").arg(QString::fromUtf8(zip_file_strerror(file_))));
        }
        // Counts the decompressed bytes actually delivered, whatever the archive declares. The
        // test comes after the read, so a part of exactly maxBytes_ passes, and one that goes over
        // is refused before the caller sees the chunk that crossed the limit.
        streamed_ += n;
        if (streamed_ > maxBytes_) {
            failTooLarge(archive_.path(),
                         QStringLiteral("a parte %1 passa de %2 bytes descompactados").arg(name_).arg(maxBytes_));
        }
        return n;
    }
    // Reads what is left of the part, so that its checksum is checked.
    void readToEnd() {
        // The bytes are thrown away. Going through read() keeps the size limit and the checksum
        // error in force for this pass too.
        char buf[16 * 1024];
        while (read(buf, sizeof buf) > 0) {}
    }
    const QString& name() const { return name_; }
    const QString& path() const { return archive_.path(); }
    [[noreturn]] void corrupt(const QString& detail) const {
        failCorrupt(archive_.path(), QStringLiteral("%1: %2").arg(name_, detail));
    }

private:
    // Held by reference: the Archive must outlive this object, both for the messages and because
    // file_ was opened from its handle.
    const Archive& archive_;
    QString name_;
    qint64 maxBytes_;
    zip_file_t* file_ = nullptr;
    qint64 streamed_ = 0;
};

// One XML part streamed from the archive: readNext() that feeds the parser as it needs data,
// with bounds on buffered bytes, streamed bytes and nesting.
class XmlPart {
public:
    XmlPart(const Archive& archive, const QString& name, qint64 maxBytes) : file_(archive, name, maxBytes) {
        chunk_.resize(kChunk);
    }
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    // Returns the next token and hides the feeding. readNext() answers Invalid both for broken XML
    // and for a buffer that ran out; PrematureEndOfDocumentError tells the second case apart, and
    // only then is another chunk added and the call repeated. The reading helpers below come
    // through here, so depth and limits hold for skipped elements as well.
    QXmlStreamReader::TokenType next() {
        for (;;) {
            const QXmlStreamReader::TokenType t = xml_.readNext();
            if (t != QXmlStreamReader::Invalid) {
                // A finished token restarts the count of bytes fed, which turns the limit in
                // feed() into a limit per token and not per part.
                pending_ = 0;
                if (t == QXmlStreamReader::StartElement) {
                    if (++depth_ > kMaxXmlDepth) corrupt(QStringLiteral("elementos aninhados demais"));
                } else if (t == QXmlStreamReader::EndElement) {
                    --depth_;
                } else if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
                    // Without a document type no part can declare entities of its own, so there is
                    // no entity expansion to bound; a reference the parser could not resolve ends
                    // here too.
                    corrupt(QStringLiteral("declaração de documento não permitida"));
                } else if (t == QXmlStreamReader::EndDocument && !eof_) {
                    file_.readToEnd(); // the rest of the part, for its checksum
                    eof_ = true;
                }
                return t;
            }
            if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
                corrupt(QStringLiteral("XML inválido na linha %1: %2").arg(xml_.lineNumber()).arg(xml_.errorString()));
            }
            // The parser still wants data although the part has been read to its end, so the XML
            // is cut short. Without this test the loop would feed empty chunks for ever.
            if (eof_) corrupt(QStringLiteral("a parte termina antes do fim"));
            feed();
        }
    }

    // Text of the current element up to its end tag (the element's own text and that of its
    // children), bounded.
    QString text() {
        QString out;
        // Level 1 is the element whose start tag was the last token, so this must be called right
        // after a StartElement. On return its end tag is consumed, and a caller that counts levels
        // must not count that element.
        int level = 1;
        while (level > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement: ++level; break;
            case QXmlStreamReader::EndElement: --level; break;
            case QXmlStreamReader::Characters: appendBounded(out, xml_.text()); break;
            case QXmlStreamReader::EndDocument: corrupt(QStringLiteral("elemento sem fim"));
            default: break;
            }
        }
        return out;
    }

    void skipElement() {
        // Same contract as text(): called right after a start tag, it leaves the reader just
        // behind the matching end tag.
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
        // Tested before appending, so the string does not grow past kMaxCellChars UTF-16 units
        // even when a text arrives in many pieces.
        if (out.size() + piece.size() > kMaxCellChars) {
            failTooLarge(path(),
                         QStringLiteral("um texto da parte %1 passa de %2 caracteres").arg(name()).arg(kMaxCellChars));
        }
        out.append(piece);
    }

    QXmlStreamReader& xml() { return xml_; }
    const QString& name() const { return file_.name(); }
    const QString& path() const { return file_.path(); }
    [[noreturn]] void corrupt(const QString& detail) { file_.corrupt(detail); }

private:
    void feed() {
        const qint64 n = file_.read(chunk_.data(), chunk_.size());
        if (n == 0) {
            // Remembers the end of the part, so that the next request for more data is recognised
            // in next() as a truncated document.
            eof_ = true;
            xml_.addData(QByteArray());
            return;
        }
        // Bytes fed since the last token. An endless tag or comment that never completes a token
        // would otherwise make the parser buffer the entire part.
        pending_ += n;
        if (pending_ > kMaxTokenBytes) {
            failTooLarge(
                path(),
                QStringLiteral("um único elemento da parte %1 passa de %2 bytes").arg(name()).arg(kMaxTokenBytes));
        }
        xml_.addData(QByteArray(chunk_.constData(), qsizetype(n)));
    }

    PartFile file_;
    QXmlStreamReader xml_;
    QByteArray chunk_;
    qint64 pending_ = 0;
    int depth_ = 0;
    bool eof_ = false;
};

// The prefix of a namespace is free and its URI differs between the two forms of the format, so
// "r:id" is recognised by the end of the namespace URI and not by the letter "r".
bool isRelationshipsNs(QStringView ns) { return ns.endsWith(u"/relationships"); }

// One entry of a .rels part. For an internal target, target is already a part name counted from
// the root of the archive; for an external one it is the raw text of the file and must not be
// looked up as a part.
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
    // The relationships of "xl/workbook.xml" lie in "xl/_rels/workbook.xml.rels": dir is "xl", and
    // mid(3) cuts the folder and its slash. An empty part name gives "_rels/.rels", the
    // relationships of the package as a whole.
    const QString file = dir.isEmpty() ? part : part.mid(dir.size() + 1);
    const QString relsName = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/") + file +
                             QStringLiteral(".rels");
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
        // Only internal targets are resolved against the folder. An external one may be a web
        // address, whose double slash resolvePartName() would collapse.
        r.target = r.external ? a.value(QLatin1String("Target")).toString()
                              : resolvePartName(dir, a.value(QLatin1String("Target")).toString());
        // Bounds the hash by a count in proportion to the sheets a workbook may have, since each
        // entry costs memory beyond its bytes in the file.
        if (out.size() >= kMaxSheets * 4) xml.corrupt(QStringLiteral("relações demais"));
        out.insert(a.value(QLatin1String("Id")).toString(), r);
    }
    return out;
}

// "_x000D_" escapes of the package format for characters XML cannot carry.
QString decodeEscapes(QString s) {
    // Most texts hold no escape, so they are returned without building a second string.
    qsizetype at = s.indexOf(u"_x");
    if (at < 0) return s;
    QString out;
    out.reserve(s.size());
    // Start of the text not yet copied to out. It moves only when an escape is decoded, so a "_x"
    // that turns out to be ordinary text is copied later with what surrounds it.
    qsizetype from = 0;
    while (at >= 0) {
        // An escape is exactly seven characters: "_x", four hex digits and "_". In "a_x000D_b" the
        // match is at 1, the closing "_" is at 7, and the result is "a", a carriage return and
        // "b".
        bool ok = at + 7 <= s.size() && s[at + 6] == u'_';
        char16_t code = 0;
        if (ok) {
            for (int i = 2; i < 6 && ok; ++i) {
                const char16_t c = s[at + i].unicode();
                int d = (c >= u'0' && c <= u'9')   ? c - u'0'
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
            // The search goes on behind the closing "_", so that character cannot start another
            // escape. This keeps an escaped underscore literal: "_x005F_x000D_" becomes "_"
            // followed by the untouched "x000D_", and not a carriage return.
            from = at + 7;
            at = s.indexOf(u"_x", from);
        } else {
            // Not an escape: moves on by one character only, as a real one may begin within the
            // characters just examined.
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
    // Counts the open elements from the item itself, whose start tag the caller has just read.
    // text() and skipElement() consume their own end tags, so only containers such as a rich-text
    // run raise the level.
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
    // Decoding waits until the runs are joined, so the length limit is applied to the raw text;
    // decoding can only shorten it, seven characters into one.
    return decodeEscapes(std::move(out));
}

// The shared texts, kept end to end in one string with a start and length for each, which spares
// an allocation per text. "ab", an empty text and "cde" are stored as "abcde" with (0,2), (2,0)
// and (2,3), so at(2) gives "cde". Cells refer to a text by its position, which is why an empty
// item must take its place too.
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
            // Tested before the text is added. The offsets below are stored in 32 bits, so
            // kMaxSharedStringChars has to stay within that range if it is ever raised.
            if (text_.size() + s.size() > kMaxSharedStringChars) {
                failTooLarge(archive.path(), QStringLiteral("os textos compartilhados passam de %1 caracteres")
                                                 .arg(kMaxSharedStringChars));
            }
            offsets_.push_back({quint32(text_.size()), quint32(s.size())});
            text_.append(s);
        }
        // Nothing is added after loading and the texts stay in memory as long as the workbook, so
        // the spare capacity left by growing is given back.
        text_.squeeze();
    }
    qsizetype size() const { return qsizetype(offsets_.size()); }
    // The index is not tested here: the caller compares it with size() first, as readCellValue()
    // does with the number found in a cell.
    QString at(qsizetype i) const { return text_.mid(offsets_[size_t(i)].first, offsets_[size_t(i)].second); }
    qint64 length(qsizetype i) const { return offsets_[size_t(i)].second; }

private:
    QString text_;
    std::vector<std::pair<quint32, quint32>> offsets_;
};

// Numbers of a <v> as bytes: "1000100", "12.5", "1E-007".
bool parseDoubleBytes(QByteArrayView s, double& out) {
    s = s.trimmed();
    // No number needs more than 64 characters, so a longer value is refused before it is parsed.
    if (s.isEmpty() || s.size() > 64) return false;
    const char* begin = s.data();
    const char* end = begin + s.size();
    // std::from_chars does not accept a leading plus sign, which is therefore stepped over.
    if (*begin == '+') ++begin;
    const auto r = std::from_chars(begin, end, out);
    // The whole value has to be used up, so "12abc" fails instead of giving 12. The test for a
    // finite result is needed because from_chars also reads "inf" and "nan".
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// A value of the file as a message quotes it: "1000100", or its first 40 characters and length.
QString quoted(QByteArrayView v) { return quoteValue(QString::fromUtf8(v), u"\""); }

// Drops a namespace prefix: "x:row" gives "row". A sheet may put all its elements under a prefix,
// so they are compared by local name.
QByteArrayView localName(QByteArrayView qualified) {
    const qsizetype colon = qualified.indexOf(':');
    return colon < 0 ? qualified : qualified.sliced(colon + 1);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A pull scanner for sheet parts. The sheet is by far the largest part and the one the import
// reads row by row, so it gets a byte-level scanner of its own (UTF-8): tags must nest and
// close, the five entities and character references are decoded, comments and processing
// instructions are skipped, CDATA is text, a DTD is refused. Every other part goes through
// QXmlStreamReader. Token views stay valid until the next call of next().
class SheetScanner {
public:
    enum Token { Start, End, Text, EndOfPart };

    SheetScanner(const Archive& archive, const QString& part) : file_(archive, part, kMaxSheetBytes) {
        buf_.resize(kChunk * 2);
        // The scanner reads UTF-8 only: a sheet in UTF-16 (a byte-order mark, or "<" beside a zero
        // byte) is said to be so, not taken for a damaged file.
        if (fill(2)) {
            // fill() does not advance pos_, so these two bytes are only looked at and next() still
            // starts with them. A part shorter than two bytes skips the test and is left to
            // next().
            const char a = buf_[pos_], b = buf_[pos_ + 1];
            if ((a == '\xFF' && b == '\xFE') || (a == '\xFE' && b == '\xFF') || (a == '<' && b == 0) ||
                (a == 0 && b == '<')) {
                fail(QStringLiteral("A planilha \"%1\" tem a aba %2 gravada em UTF-16, uma codificação que não é lida "
                                    "(só UTF-8).")
                         .arg(displayName(file_.path()), file_.name()));
            }
        }
    }

    Token next() {
        // A self-closing tag is delivered as a Start and then an End, so callers that count levels
        // need no special case for it. The name stays on the stack until this second call.
        if (pendingEnd_) {
            pendingEnd_ = false;
            pop();
            return End;
        }
        for (;;) {
            if (pos_ == end_ && !fill(1)) {
                // Running out of data is a proper end only when no element is open.
                if (!stack_.empty()) corrupt(QStringLiteral("a parte termina antes do fim"));
                return EndOfPart;
            }
            const char* b = buf_.constData();
            if (b[pos_] != '<') {
                const qsizetype lt = find("<", 0);
                const qsizetype stop = lt < 0 ? end_ : lt;
                text_ = QByteArrayView(b + pos_, stop - pos_);
                cdata_ = false;
                pos_ = stop;
                // A UTF-8 byte-order mark in front of the root element arrives here as text as
                // well, and is dropped in the same way.
                if (stack_.empty()) continue; // whitespace around the root
                return Text;
            }
            if (!fill(2)) corrupt(QStringLiteral("a parte termina antes do fim"));
            b = buf_.constData();
            const char second = b[pos_ + 1];
            if (second == '?') {
                skipPast("?>");
                continue;
            }
            if (second == '!') {
                if (startsWith("<!--")) {
                    skipPast("-->");
                    continue;
                }
                if (startsWith("<![CDATA[")) {
                    const qsizetype close = find("]]>", 9);
                    if (close < 0) corrupt(QStringLiteral("a parte termina antes do fim"));
                    // The content starts behind the nine characters of "<![CDATA[". The cdata_
                    // flag set below makes appendText() copy it as it is, so an "&amp;" inside
                    // stays five characters long.
                    text_ = QByteArrayView(buf_.constData() + pos_ + 9, close - pos_ - 9);
                    cdata_ = true;
                    pos_ = close + 3;
                    if (stack_.empty()) corrupt(QStringLiteral("texto fora do documento"));
                    return Text;
                }
                // Comments and CDATA were handled above, so what is left after "<!" is a DTD or
                // something else that has no place in a sheet.
                corrupt(QStringLiteral("declaração de documento não permitida"));
            }
            const qsizetype gt = findTagEnd();
            // Looking for the end of the tag may have moved the buffer, so the pointer is taken
            // again before the view of the tag is built.
            b = buf_.constData();
            QByteArrayView tag(b + pos_ + 1, gt - pos_ - 1);
            pos_ = gt + 1;
            if (second == '/') {
                const QByteArrayView name = tag.sliced(1).trimmed();
                // Compares the full name with its prefix, as XML requires: "</x:row>" does not
                // close "<row>". Blanks before the ">" were trimmed off above.
                if (stack_.empty() || name != top()) {
                    corrupt(QStringLiteral("XML inválido: %1 não fecha o elemento aberto")
                                .arg(quoteValue(QString::fromUtf8(name), u"</", u">")));
                }
                name_ = localName(name);
                pop();
                return End;
            }
            const bool selfClosing = tag.endsWith('/');
            // With <c r="A1"/> the tag text is c r="A1"/ at first; the slash is cut here, the name
            // ends at the first blank, and the rest, r="A1", is kept for attribute().
            if (selfClosing) tag.chop(1);
            qsizetype n = 0;
            while (n < tag.size() && !isSpace(tag[n])) ++n;
            const QByteArrayView qualified = tag.first(n);
            if (qualified.isEmpty()) corrupt(QStringLiteral("XML inválido: elemento sem nome"));
            attributes_ = tag.sliced(n);
            push(qualified);
            name_ = localName(qualified);
            pendingEnd_ = selfClosing;
            return Start;
        }
    }

    QByteArrayView name() const { return name_; }
    QByteArrayView text() const { return text_; }

    // The raw value of the current start tag's attribute with this local name (empty if none).
    QByteArrayView attribute(QByteArrayView local) const {
        // Nothing is parsed in advance: the text behind the tag name is walked again for each
        // question, which suits tags of which one or two attributes are wanted. The first match
        // counts. Text that is not name="value" ends the search with the same empty result as a
        // missing attribute, and entities in the value are left undecoded.
        QByteArrayView a = attributes_;
        qsizetype i = 0;
        while (i < a.size()) {
            while (i < a.size() && isSpace(a[i])) ++i;
            const qsizetype nameStart = i;
            while (i < a.size() && a[i] != '=' && !isSpace(a[i])) ++i;
            const QByteArrayView name = a.sliced(nameStart, i - nameStart);
            while (i < a.size() && isSpace(a[i])) ++i;
            if (i >= a.size() || a[i] != '=') return {};
            ++i;
            while (i < a.size() && isSpace(a[i])) ++i;
            if (i >= a.size() || (a[i] != '"' && a[i] != '\'')) return {};
            const char quote = a[i++];
            const qsizetype valueStart = i;
            while (i < a.size() && a[i] != quote) ++i;
            if (i >= a.size()) return {};
            if (localName(name) == local) return a.sliced(valueStart, i - valueStart);
            ++i;
        }
        return {};
    }

    // Appends the current text token, entities decoded.
    void appendText(QString& out) {
        // CDATA is copied as it is, and text without an "&" needs no decoding; this is the path
        // nearly all texts take.
        if (cdata_ || !text_.contains('&')) {
            appendUtf8(out, text_);
            return;
        }
        qsizetype from = 0;
        for (;;) {
            const qsizetype amp = text_.indexOf('&', from);
            if (amp < 0) break;
            appendUtf8(out, text_.sliced(from, amp - from));
            const qsizetype semi = text_.indexOf(';', amp);
            // The longest useful reference, "&#x10FFFF;", has its semicolon 9 characters after the
            // "&", so one further away than 12 shows a bare "&" and not an entity.
            if (semi < 0 || semi - amp > 12) corrupt(QStringLiteral("entidade inválida"));
            const QByteArrayView e = text_.sliced(amp + 1, semi - amp - 1);
            if (e == "lt") out.append(u'<');
            else if (e == "gt") out.append(u'>');
            else if (e == "amp") out.append(u'&');
            else if (e == "quot") out.append(u'"');
            else if (e == "apos") out.append(u'\'');
            else if (e.startsWith('#')) {
                bool ok = false;
                // "&#65;" and "&#x41;" both give 65, the letter A. The digits are copied into a
                // QByteArray of their own, which ends where they end, before they are converted.
                const uint code = e.startsWith("#x") ? QByteArray(e.sliced(2).data(), e.size() - 2).toUInt(&ok, 16)
                                                     : QByteArray(e.sliced(1).data(), e.size() - 1).toUInt(&ok, 10);
                // Zero, values beyond U+10FFFF and the surrogate range D800 to DFFF are no
                // characters of XML.
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                    corrupt(QStringLiteral("referência de caractere inválida"));
                }
                const char32_t c = code;
                // A character above U+FFFF becomes two UTF-16 units here, which a single QChar
                // could not hold.
                out.append(QString::fromUcs4(&c, 1));
            } else {
                corrupt(QStringLiteral("entidade desconhecida"));
            }
            from = semi + 1;
        }
        appendUtf8(out, text_.sliced(from));
    }

    void appendUtf8(QString& out, QByteArrayView bytes) {
        // A UTF-8 sequence never gives more UTF-16 units than it has bytes, so the byte count can
        // stand in for the length before the conversion is paid for.
        if (out.size() + bytes.size() > kMaxCellChars) {
            failTooLarge(
                file_.path(),
                QStringLiteral("um texto da parte %1 passa de %2 caracteres").arg(file_.name()).arg(kMaxCellChars));
        }
        out += QString::fromUtf8(bytes.data(), bytes.size());
    }

    // The text of the current element and its children up to its end tag.
    QString readText() {
        QString out;
        // Starts at 1 for the element whose start tag has just been returned. A self-closing
        // element such as <t/> gives its End at once, and so an empty text.
        for (int level = 1; level > 0;) {
            switch (next()) {
            case Start: ++level; break;
            case End: --level; break;
            case Text: appendText(out); break;
            case EndOfPart: corrupt(QStringLiteral("elemento sem fim"));
            }
        }
        return out;
    }

    void skipElement() {
        for (int level = 1; level > 0;) {
            switch (next()) {
            case Start: ++level; break;
            case End: --level; break;
            case Text: break;
            case EndOfPart: corrupt(QStringLiteral("elemento sem fim"));
            }
        }
    }

    [[noreturn]] void corrupt(const QString& detail) const { file_.corrupt(detail); }
    const QString& path() const { return file_.path(); }

private:
    // Makes at least `n` unread bytes available; false at the end of the part. An unfinished
    // token at least doubles what is read, so finding its end stays linear.
    bool fill(qsizetype n) {
        while (end_ - pos_ < n) {
            if (eof_) return false;
            if (pos_ > 0) {
                // Moves the unread bytes to the front of the buffer. After any call of fill()
                // earlier absolute positions and views are therefore void; callers carry a
                // distance from pos_ across it and fetch the buffer's address again.
                std::memmove(buf_.data(), buf_.constData() + pos_, size_t(end_ - pos_));
                end_ -= pos_;
                pos_ = 0;
            }
            // After the move end_ is the number of unread bytes. With 64 KiB pending, another 64
            // KiB is requested, then 128 KiB, then 256 KiB, so the bytes moved in total stay in
            // proportion to the length of the token.
            const qsizetype want = std::max<qsizetype>(kChunk, end_);
            if (end_ > kMaxTokenBytes) {
                failTooLarge(file_.path(), QStringLiteral("um único elemento da parte %1 passa de %2 bytes")
                                               .arg(file_.name())
                                               .arg(kMaxTokenBytes));
            }
            if (buf_.size() < end_ + want) buf_.resize(end_ + want);
            const qint64 got = file_.read(buf_.data() + end_, want);
            // Zero bytes is how the part reports its end. The loop then runs once more and returns
            // false if there is still too little; a short read simply leads to another one.
            if (got == 0) eof_ = true;
            end_ += got;
        }
        return true;
    }

    // Offset of `what` at or after pos_ + from, reading on as needed; -1 at the end of the part.
    qsizetype find(const char* what, qsizetype from) {
        const qsizetype len = qsizetype(std::strlen(what));
        qsizetype scanned = from;
        for (;;) {
            const QByteArrayView have(buf_.constData() + pos_, end_ - pos_);
            const qsizetype at = have.indexOf(QByteArrayView(what, len), scanned);
            if (at >= 0) return pos_ + at;
            // Resumes just far enough back to catch a match split between two reads: after 100
            // bytes without "]]>", the search goes on at 98, because the last two bytes may be its
            // beginning.
            scanned = std::max<qsizetype>(from, have.size() - len + 1);
            // Asking for one byte more than is available forces a read. pos_ may change in it, and
            // so scanned is counted from pos_ and is not a position in the buffer.
            if (!fill(end_ - pos_ + 1)) return -1;
        }
    }

    bool startsWith(const char* what) {
        const qsizetype len = qsizetype(std::strlen(what));
        if (!fill(len)) return false;
        return QByteArrayView(buf_.constData() + pos_, len) == QByteArrayView(what, len);
    }

    void skipPast(const char* what) {
        const qsizetype at = find(what, 2);
        if (at < 0) corrupt(QStringLiteral("a parte termina antes do fim"));
        pos_ = at + qsizetype(std::strlen(what));
    }

    // Offset of the '>' that ends the tag at pos_, quoted attribute values skipped.
    qsizetype findTagEnd() {
        qsizetype i = pos_ + 1;
        // The quote character that is open, or 0 outside quotes. A ">" within a value, as in <c
        // t="a>b">, does not end the tag.
        char quote = 0;
        for (;;) {
            const char* b = buf_.constData();
            for (; i < end_; ++i) {
                const char c = b[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    return i;
                } else if (c == '<') {
                    corrupt(QStringLiteral("XML inválido: \"<\" dentro de um elemento"));
                }
            }
            // fill() moves pos_ back to the front of the buffer, so the place reached is kept as a
            // distance and restored afterwards. The state of quote carries over, which lets a
            // value span two reads.
            const qsizetype offset = i - pos_;
            if (!fill(end_ - pos_ + 1)) corrupt(QStringLiteral("a parte termina antes do fim"));
            i = pos_ + offset;
        }
    }

    // Copies the name, since the buffer it was read from will have moved on by the time the
    // closing tag is compared with it.
    void push(QByteArrayView name) {
        if (int(stack_.size()) >= kMaxXmlDepth) corrupt(QStringLiteral("elementos aninhados demais"));
        stack_.push_back(qsizetype(names_.size()));
        names_.append(name.data(), size_t(name.size()));
    }
    void pop() {
        names_.resize(size_t(stack_.back()));
        stack_.pop_back();
    }
    QByteArrayView top() const {
        return QByteArrayView(names_.data() + stack_.back(), qsizetype(names_.size()) - stack_.back());
    }

    PartFile file_;
    QByteArray buf_;
    // The unread bytes are those from pos_ up to, but not including, end_; the buffer may be
    // larger than that.
    qsizetype pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool pendingEnd_ = false;
    bool cdata_ = false;
    // Views into buf_, not copies. Anything needed after the next token has to be copied before
    // next() is called.
    QByteArrayView name_, text_, attributes_;
    // The names of the open elements end to end, with the start of each in stack_. Inside
    // worksheet, sheetData and row it holds "worksheetsheetDatarow" and stack_ holds 0, 9 and 18;
    // closing the row cuts it back to 18. Opening an element thus seldom needs an allocation.
    std::string names_;
    std::vector<qsizetype> stack_;
};

// The text of an inline string item (<is>): its <t>, or its runs' <t> joined; phonetic runs
// left out.
QString readStringItem(SheetScanner& xml) {
    QString out;
    // Works like the version for shared strings: readText() and skipElement() take their own end
    // tags, so only run containers change the level. Text directly between elements is layout and
    // is passed over.
    for (int level = 1; level > 0;) {
        switch (xml.next()) {
        case SheetScanner::Start:
            if (xml.name() == "t") {
                const QString t = xml.readText();
                if (out.size() + t.size() > kMaxCellChars) xml.corrupt(QStringLiteral("texto grande demais"));
                out += t;
            } else if (xml.name() == "rPh" || xml.name() == "phoneticPr") {
                xml.skipElement();
            } else {
                ++level;
            }
            break;
        case SheetScanner::End: --level; break;
        case SheetScanner::Text: break;
        case SheetScanner::EndOfPart: xml.corrupt(QStringLiteral("elemento sem fim"));
        }
    }
    return decodeEscapes(std::move(out));
}

// A cell that holds something; column counts from 1.
struct Cell {
    int column;
    CellValue value;
};

// The row last read. number counts from 1, is 0 before the first row and the largest int once the
// data has ended. cells holds the non-empty cells in ascending order of column.
struct Row {
    int number = 0;
    std::vector<Cell> cells;
};

// Accepts a whole decimal integer with blanks around it. An empty value, trailing characters
// ("12a") or an overflow leave ok false. A minus sign is accepted, so callers still have to test
// the range.
int parseIntBytes(QByteArrayView v, bool& ok) {
    v = v.trimmed();
    int n = 0;
    ok = false;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    ok = r.ec == std::errc() && r.ptr == v.data() + v.size() && !v.isEmpty();
    return n;
}

// One worksheet read forwards as a stream, with only the current row in memory. Asking for rows in
// ascending order costs a single pass; going back to an earlier row opens the part again from its
// beginning. restart() finds the cell data, readRow() moves on by one row, and cell() decides
// which of them is needed.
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
        // The stream is opened at the first question about a cell, so sheets that are never read
        // cost no buffer.
        if (!xml_) restart();
        if (row < current_.number) {
            // Rows the file leaves out lie between previous_ and current_. If the file has rows 2
            // and 7 and row 7 is loaded, row 5 is known to be empty without reading; row 2 has
            // been given up, so asking for it starts over.
            if (row > previous_) return {};
            restart();
        }
        while (current_.number < row) {
            // Set before each step, so that it ends up as the last row of the file before
            // current_.
            previous_ = current_.number;
            if (!readRow()) {
                // The end of the data acts as a row beyond every valid number: the loop stops, and
                // later questions about rows past the last one are answered as empty without
                // reading.
                current_.number = std::numeric_limits<int>::max();
                current_.cells.clear();
            }
        }
        if (row != current_.number) return {};
        // Blank cells were never stored, so a column that is not found and a cell without content
        // both come back as an empty value.
        for (const Cell& c : current_.cells) {
            if (c.column == column) return c.value;
        }
        return {};
    }

    // Never throws: a fault found while counting is reported when the reading reaches it, and
    // the count is then the last row before it.
    int rowCount() override {
        // The count is made once; -1 means that it has not been made yet.
        if (scannedRows_ >= 0) return scannedRows_;
        // Its own stream, keeping the reading position: the recorded dimension, or the rows counted.
        XlsxSheet counter(archive_, strings_, name_, part_, system1904_);
        int last = 0;
        try {
            counter.restart();
            // A usable dimension record is taken at its word and spares a pass over the whole
            // sheet. Without one the rows are read to the end, and the number of the last one is
            // the count, so gaps are included.
            if (counter.dimensionRows_ > 0) {
                last = counter.dimensionRows_;
            } else {
                while (counter.readRow()) last = counter.current_.number;
            }
        } catch (const WorkbookError&) {}
        scannedRows_ = last;
        return scannedRows_;
    }

    QString name() override { return name_; }
    bool hidden() override { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }

private:
    bool hidden_ = false;
    // Opens the sheet's stream and reads up to its cell data.
    void restart() {
        // Closes the old stream before the new one is opened. If opening fails, xml_ stays null
        // and the next call of cell() tries again instead of using a half-read sheet.
        xml_.reset();
        xml_ = std::make_unique<SheetScanner>(archive_, part_);
        previous_ = 0;
        current_.number = 0;
        current_.cells.clear();
        inData_ = false;
        // The sheet counts as finished until its cell data is found, so one without a sheetData
        // element reads as empty.
        ended_ = true;
        for (;;) {
            const auto t = xml_->next();
            if (t == SheetScanner::EndOfPart) return;
            if (t != SheetScanner::Start) continue;
            if (xml_->name() == "dimension") {
                const QByteArrayView ref = xml_->attribute("ref");
                const qsizetype colon = ref.indexOf(':');
                int r, c;
                // The last row is that of the range's second corner: "A1:F120" gives "F120" and so
                // 120, and a single "B7" gives 7. A reference that cannot be read is ignored, and
                // rowCount() falls back to counting.
                if (parseCellAddress(QString::fromLatin1(colon < 0 ? ref : ref.sliced(colon + 1)), r, c))
                    dimensionRows_ = r;
            } else if (xml_->name() == "sheetData") {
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
            // Each element opened at this level is consumed with its end tag, by readCells() or
            // skipElement(), so an End seen here can only belong to sheetData.
            if (t == SheetScanner::End) { // </sheetData>
                ended_ = true;
                return false;
            }
            if (t == SheetScanner::EndOfPart) xml_->corrupt(QStringLiteral("os dados da aba não terminam"));
            if (t != SheetScanner::Start) continue;
            if (xml_->name() != "row") {
                xml_->skipElement();
                continue;
            }
            // The highest row number so far. cell() keeps previous_ up to date, while the counter
            // in rowCount() calls readRow() directly and leaves it at 0; the maximum suits both.
            const int last = std::max(current_.number, previous_);
            const QByteArrayView r = xml_->attribute("r");
            // The row number is optional: a row without one follows directly on the last, so after
            // row 4 it is row 5.
            int number = last + 1;
            if (!r.isEmpty()) {
                bool ok = false;
                number = parseIntBytes(r, ok);
                if (!ok || number < 1 || number > kMaxRows) {
                    xml_->corrupt(QStringLiteral("número de linha inválido %1").arg(quoted(r)));
                }
            }
            if (number <= last)
                xml_->corrupt(QStringLiteral("a linha %1 vem depois da linha %2").arg(number).arg(last));
            // Explicit numbers were tested above; this catches an implied number that runs past
            // the last row.
            if (number > kMaxRows) xml_->corrupt(QStringLiteral("linhas demais"));
            current_.number = number;
            current_.cells.clear();
            readCells();
            return true;
        }
    }

    void readCells() {
        int column = 0; // the last cell's column: a row's cells go left to right, each column once
        qint64 rowChars = 0;
        for (;;) {
            const auto t = xml_->next();
            if (t == SheetScanner::End) return; // </row>
            if (t == SheetScanner::EndOfPart) xml_->corrupt(QStringLiteral("linha sem fim"));
            if (t != SheetScanner::Start) continue;
            if (xml_->name() != "c") {
                xml_->skipElement();
                continue;
            }
            const QByteArrayView ref = xml_->attribute("r");
            if (ref.isEmpty()) {
                // A cell without an address takes the column after the previous cell, blank or
                // not. This is why column also moves on for cells that are not stored.
                ++column;
            } else {
                qsizetype i = 0;
                while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) ++i;
                // Only the letters count: "C5" gives "C" and so column 3. Four letters are already
                // more than any valid column has, so a long run of them is cut before the
                // conversion.
                const int named = columnNumber(QString::fromLatin1(ref.first(std::min<qsizetype>(i, 4))));
                // A repeated or earlier column would keep a second copy of a cell: refused.
                if (named != 0 && named <= column) {
                    xml_->corrupt(QStringLiteral("a célula %1 da linha %2 vem depois da coluna %3")
                                      .arg(quoted(ref))
                                      .arg(current_.number)
                                      .arg(columnLetters(column)));
                }
                column = named;
                if (column == 0) { xml_->corrupt(QStringLiteral("endereço de célula inválido %1").arg(quoted(ref))); }
            }
            if (column > kMaxColumns) xml_->corrupt(QStringLiteral("colunas demais"));
            // The type is worked out from the attribute before readCellValue() advances the
            // scanner, which ends the life of views such as ref.
            CellValue v = readCellValue(cellType(xml_->attribute("t")));
            if (v.kind == CellValue::Kind::Text) {
                // Counted with the text filled in: a cell of a few bytes can refer to a long
                // shared text, so the size of the part puts no bound on the memory a row takes.
                rowChars += v.text.size();
                if (rowChars > kMaxRowChars) {
                    failTooLarge(archive_.path(), QStringLiteral("a linha %1 da aba %2 passa de %3 caracteres")
                                                      .arg(current_.number)
                                                      .arg(name_)
                                                      .arg(kMaxRowChars));
                }
            }
            if (!v.isEmpty()) current_.cells.push_back({column, std::move(v)});
        }
    }

    // How the content of a cell is to be understood, after its t attribute. Unknown is not an
    // error in itself: it is refused only if the cell turns out to have a value.
    enum class Type { Number, Shared, Inline, Formula, Boolean, Error, Date, Unknown };
    static Type cellType(QByteArrayView t) {
        // A missing type means a number, which is the usual case and therefore tested first.
        if (t.isEmpty() || t == "n") return Type::Number;
        if (t == "s") return Type::Shared;
        if (t == "str") return Type::Formula;
        if (t == "inlineStr") return Type::Inline;
        if (t == "b") return Type::Boolean;
        if (t == "e") return Type::Error;
        if (t == "d") return Type::Date;
        return Type::Unknown;
    }

    // Reads the inside of a <c> element of the given type up to its end tag.
    CellValue readCellValue(Type type) {
        QString inlineText;
        bool hasValue = false, hasInline = false;
        // value_ is a member so that its memory is reused from cell to cell. It is cleared again
        // at each <v>, so if there are several the last one counts.
        value_.clear();
        for (;;) {
            const auto t = xml_->next();
            if (t == SheetScanner::End) break;
            if (t == SheetScanner::EndOfPart) xml_->corrupt(QStringLiteral("célula sem fim"));
            if (t != SheetScanner::Start) continue;
            if (xml_->name() == "v") {
                // The usual <v>digits</v> is read straight from the bytes.
                value_.clear();
                for (int level = 1; level > 0;) {
                    switch (xml_->next()) {
                    case SheetScanner::Start: ++level; break;
                    case SheetScanner::End: --level; break;
                    case SheetScanner::Text:
                        // Only text with an "&" takes the way through a QString and back. In CDATA
                        // the "&" is literal, and appendText() takes care of that.
                        if (xml_->text().contains('&')) {
                            QString decoded;
                            xml_->appendText(decoded);
                            value_ += decoded.toUtf8();
                        } else {
                            value_ += xml_->text();
                        }
                        // A UTF-16 unit takes at most three bytes in UTF-8, so this byte limit
                        // does not refuse a text that is within kMaxCellChars.
                        if (value_.size() > kMaxCellChars * 3) xml_->corrupt(QStringLiteral("valor grande demais"));
                        break;
                    case SheetScanner::EndOfPart: xml_->corrupt(QStringLiteral("elemento sem fim"));
                    }
                }
                hasValue = true;
            } else if (xml_->name() == "is") {
                inlineText = readStringItem(*xml_);
                hasInline = true;
            } else {
                // This is where the formula itself is passed over: the result stored beside it in
                // <v> is the value of the cell.
                xml_->skipElement();
            }
        }
        // An inline cell is read from <is> alone, even if it has a <v>. For the other types <v>
        // takes precedence, and an <is> is used when there is none.
        if (type == Type::Inline) return hasInline ? CellValue::ofText(std::move(inlineText)) : CellValue{};
        if (!hasValue) return hasInline ? CellValue::ofText(std::move(inlineText)) : CellValue{};
        const QByteArrayView value(value_);
        switch (type) {
        case Type::Shared: {
            bool ok = false;
            const int i = parseIntBytes(value, ok);
            // The index counts from 0 and must lie within the loaded texts. A workbook without a
            // shared-string part has a size of 0, so there any index is refused.
            if (!ok || i < 0 || i >= strings_.size()) {
                xml_->corrupt(QStringLiteral("índice de texto compartilhado inválido %1").arg(quoted(value)));
            }
            return CellValue::ofText(strings_.at(i));
        }
        // The escapes are decoded here because this text stands in the cell itself; shared and
        // inline texts were decoded when their items were read.
        case Type::Formula: return CellValue::ofText(decodeEscapes(QString::fromUtf8(value)));
        case Type::Boolean: {
            const QByteArrayView b = value.trimmed();
            CellValue v;
            // Kept as the number 1 or 0 with a flag, so it can be used as a number and still be
            // told apart from one.
            if (b == "1" || b == "true") v = CellValue::ofNumber(1);
            else if (b == "0" || b == "false") v = CellValue::ofNumber(0);
            else xml_->corrupt(QStringLiteral("valor lógico inválido %1").arg(quoted(value)));
            v.boolean = true;
            return v;
        }
        case Type::Error: {
            // The error code, such as "#N/A", is kept as text, and the flag set below tells it
            // from a cell in which somebody typed the same characters.
            CellValue v = CellValue::ofText(QString::fromUtf8(value).trimmed());
            v.error = true;
            return v;
        }
        case Type::Date: {
            double serial;
            const QString text = QString::fromUtf8(value);
            // An ISO date becomes the serial number that ordinary date cells hold, counted in the
            // workbook's own date system. A value that cannot be read as a date is kept as text
            // and does not fail the sheet.
            if (isoDateSerial(text, system1904_, serial)) return CellValue::ofNumber(serial);
            return CellValue::ofText(text);
        }
        case Type::Unknown: xml_->corrupt(QStringLiteral("tipo de célula desconhecido"));
        // Numbers are converted below the switch. Inline cells have already returned, and the
        // label is there so that all types are named.
        case Type::Number:
        case Type::Inline: break;
        }
        double d;
        if (!parseDoubleBytes(value, d)) {
            // A <v> with nothing but blanks is an empty cell; anything else that is not a number
            // means the file is damaged.
            if (value.trimmed().isEmpty()) return {};
            xml_->corrupt(QStringLiteral("número inválido %1").arg(quoted(value)));
        }
        return CellValue::ofNumber(d);
    }

    // The archive and the shared texts belong to the workbook and are only referred to here, so a
    // sheet must not outlive it.
    const Archive& archive_;
    const SharedStrings& strings_;
    QString name_;
    QString part_;
    bool system1904_;
    std::unique_ptr<SheetScanner> xml_;
    Row current_;
    QByteArray value_;
    int previous_ = 0;
    bool inData_ = false;
    bool ended_ = false;
    int dimensionRows_ = 0;
    int scannedRows_ = -1;
};

// Opening reads the structure and the shared texts; the sheets follow on demand. Sheet numbers
// count from 1, in the order of the workbook part, and cover worksheets only.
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
            bool hidden = false;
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
                        // The id is looked for by namespace, since a sheet element also has a
                        // plain sheetId and the prefix may vary. name and state must have no
                        // namespace, so that an extension's attribute of the same name does not
                        // replace them.
                        if (a.name() == u"id" && isRelationshipsNs(a.namespaceUri())) e.id = a.value().toString();
                        if (a.name() == u"state" && a.namespaceUri().isEmpty())
                            e.hidden = a.value() == u"hidden" || a.value() == u"veryHidden";
                    }
                    if (entries.size() >= kMaxSheets) xml.corrupt(QStringLiteral("abas demais"));
                    entries << e;
                }
            }
            if (!sawWorkbook) failCorrupt(path, QStringLiteral("%1 não descreve uma pasta de trabalho").arg(main));
        }
        for (const Entry& e : entries) {
            const auto it = rels.constFind(e.id);
            if (it == rels.constEnd())
                failCorrupt(path,
                            QStringLiteral("a aba %1 não aponta para nenhuma parte").arg(quoteValue(e.name, u"\"")));
            // Chart sheets, dialog and macro sheets are no worksheets.
            if (it->external || !endsWithType(it->type, u"/worksheet")) continue;
            sheetParts_ << std::make_pair(e.name, it->target);
            sheetHidden_ << e.hidden;
        }
        for (const Relationship& r : rels) {
            if (!r.external && endsWithType(r.type, u"/sharedStrings")) {
                // A relationship to an absent part is tolerated, because a workbook without texts
                // can be read all the same. A cell that does refer to a shared text is then
                // refused for its index.
                if (archive_.locate(r.target) >= 0) strings_.load(archive_, r.target);
                break;
            }
        }
        // One empty slot per worksheet, filled by sheet(). The vector does not change size
        // afterwards.
        sheets_.resize(size_t(sheetParts_.size()));
    }

    int sheetCount() override { return int(sheetParts_.size()); }

    Sheet& sheet(int number) override {
        if (number < 1 || number > sheetCount()) failNoSheet(archive_.path(), number, sheetCount());
        auto& slot = sheets_[size_t(number - 1)];
        if (!slot) {
            const auto& [name, part] = sheetParts_[number - 1];
            if (archive_.locate(part) < 0)
                failCorrupt(archive_.path(), QStringLiteral("falta a parte %1 da aba %2")
                                                 .arg(quoteValue(part, u"\""), quoteValue(name, u"\"")));
            // The whole part once, for its checksum, before any of its cells is used.
            PartFile(archive_, part, kMaxSheetBytes).readToEnd();
            // The slot is filled only after the tests have passed, so a failed sheet stays unset
            // and the next call tests it again. The object is on the heap and is not replaced, so
            // the reference returned holds until the workbook is destroyed.
            slot = std::make_unique<XlsxSheet>(archive_, strings_, name, part, date1904_);
            slot->setHidden(sheetHidden_[number - 1]);
        }
        return *slot;
    }

    bool date1904() override { return date1904_; }
    QString path() const override { return archive_.path(); }

private:
    // The order of these members matters. They are destroyed from the last to the first, so the
    // sheets close their streams before the shared texts and the archive handle they use are gone.
    Archive archive_;
    SharedStrings strings_;
    bool date1904_ = false;
    QList<std::pair<QString, QString>> sheetParts_;
    QList<bool> sheetHidden_;
    std::vector<std::unique_ptr<XlsxSheet>> sheets_;
};

} // namespace

// Faults in the container, the workbook part or the shared texts surface in this call; those in a
// sheet surface in sheet() or while its cells are read.
std::unique_ptr<Workbook> openXlsx(const QString& path) { return std::make_unique<XlsxWorkbook>(path); }

} // namespace tarvelo::workbook
