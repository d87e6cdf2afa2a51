// What libfreexl leaves out of an .xls: the cached results of formulas (FORMULA and STRING
// records) and booleans and errors as such (BOOLERR). The workbook stream is taken from the
// compound document and its records walked, every offset checked against what was read.
#include "workbook/XlsRecords.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <unordered_set>

namespace tarvelo::workbook {
namespace {

// Read little-endian 16-bit and 32-bit values at any alignment. The uchar casts keep bytes of 0x80
// and above from being sign-extended. Neither function checks bounds; the caller must have done
// so.
quint16 u16(const QByteArray& b, qint64 at) { return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8)); }
quint32 u32(const QByteArray& b, qint64 at) { return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16); }

// Carries a damage reason out of the helpers, which do not know the path. readXlsCachedValues
// catches it and adds the file name. Only literals are passed, so the pointer stays valid.
struct BadFile {
    const char* what;
};

// Conditions passed here rely on short-circuit order: the range test stands before the read or the
// insert that depends on it.
void need(bool ok, const char* what = "estrutura do documento inválida") {
    if (!ok) throw BadFile{what};
}

constexpr quint32 kEndOfChain = 0xFFFFFFFE;

// The BOF record number changed between BIFF generations, so four types open a substream.
bool isBof(quint16 type) { return type == 0x0809 || type == 0x0409 || type == 0x0209 || type == 0x0009; }

// The bytes of the stream named "Workbook" (BIFF8) or "Book" (BIFF5) of a compound document.
QByteArray workbookStream(const QByteArray& file) {
    need(file.size() >= 1024, "o arquivo termina antes do fim");
    const int shift = u16(file, 0x1E);
    const int miniShift = u16(file, 0x20);
    // Fixes the sizes used below: sectors of 512 or 4096 bytes and mini sectors of 64. Refusing
    // other shifts also keeps the shift that computes sectorSize in range.
    need((shift == 9 || shift == 12) && miniShift == 6, "cabeçalho de documento inválido");
    const qint64 sectorSize = qint64(1) << shift;
    // Sector s starts after the header, which takes one sector (padded with 4096-byte sectors).
    const qint64 sectors = file.size() / sectorSize - 1;
    // With 512-byte sectors, a file of 1536 bytes has 1536 / 512 - 1 = 2 sectors, and sector 1
    // starts at (1 + 1) * 512 = 1024. A partial sector at the end is not counted, so a readable
    // sector can be copied whole.
    auto offsetOf = [&](quint32 s) { return (qint64(s) + 1) * sectorSize; };
    auto readable = [&](quint32 s) { return qint64(s) < sectors; };

    // The sector table: the sectors it sits in come from the header and the DIFAT chain.
    std::vector<quint32> fatSectors;
    const quint32 fatCount = u32(file, 0x2C);
    // A table cannot take more sectors than the file has. This also bounds the lists built from
    // it.
    need(fatCount >= 1 && fatCount <= quint32(sectors), "tabela de setores inválida");
    // The header has room for 109 table sectors; larger files list the rest in the DIFAT chain.
    for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(u32(file, 0x4C + i * 4));
    quint32 difat = u32(file, 0x44);
    std::unordered_set<quint32> seen;
    while (fatSectors.size() < fatCount && difat != kEndOfChain) {
        // A sector met twice means the chain loops, which would otherwise never end.
        need(readable(difat) && seen.insert(difat).second);
        const qint64 at = offsetOf(difat);
        // The last four bytes of a DIFAT sector link to the next one, so a 512-byte sector holds
        // 127 entries and its link at byte 508.
        const int per = int(sectorSize / 4) - 1;
        for (int i = 0; i < per && fatSectors.size() < fatCount; ++i) fatSectors.push_back(u32(file, at + i * 4));
        difat = u32(file, at + per * 4);
    }
    // The table sectors are joined in order, so that fat[s] is the sector that follows s in its
    // chain.
    std::vector<quint32> fat;
    fat.reserve(fatSectors.size() * size_t(sectorSize / 4));
    for (quint32 s : fatSectors) {
        need(readable(s));
        const qint64 at = offsetOf(s);
        for (qint64 i = 0; i < sectorSize / 4; ++i) fat.push_back(u32(file, at + i * 4));
    }
    // Follows a chain from start and copies whole sectors. The result may run past limit (1000
    // gives 1024 with 512-byte sectors) or fall short when the chain ends early, so callers that
    // need an exact size check it and truncate.
    auto chain = [&](quint32 start, qint64 limit) {
        QByteArray out;
        std::unordered_set<quint32> visited;
        for (quint32 s = start; s != kEndOfChain && out.size() < limit;) {
            need(s < fat.size() && readable(s) && visited.insert(s).second);
            out.append(file.constData() + offsetOf(s), sectorSize);
            s = fat[s];
        }
        return out;
    };

    // The 64 MiB limit bounds the copy, since the header gives a start sector but this code takes
    // no directory size from it.
    const QByteArray dir = chain(u32(file, 0x30), qint64(1) << 26);
    need(!dir.isEmpty(), "diretório do documento inválido");
    // Every entry's name must fit its 64 bytes (libfreexl converts them as they stand).
    for (qint64 at = 0; at + 128 <= dir.size(); at += 128) {
        const int type = uchar(dir[at + 0x42]);
        const int nameBytes = u16(dir, at + 0x40);
        // A name length counts bytes of UTF-16 with its terminator, so it must be even, and at
        // least 2 unless the entry is unused (type 0).
        need(type <= 5 && nameBytes <= 64 && nameBytes % 2 == 0 && (type == 0 || nameBytes >= 2),
             "diretório do documento inválido");
    }
    quint32 miniStart = kEndOfChain;
    quint64 miniSize = 0;
    for (qint64 at = 0; at + 128 <= dir.size(); at += 128) {
        const int type = uchar(dir[at + 0x42]);
        const int nameBytes = u16(dir, at + 0x40);
        // The root entry tells where the mini stream lies. It is picked up in the same pass that
        // looks for the workbook, so it has to come before a workbook small enough to live there.
        if (type == 5) {
            miniStart = u32(dir, at + 0x74);
            miniSize = u32(dir, at + 0x78);
        }
        if (type != 2 || nameBytes < 2 || nameBytes > 64) continue;
        // The terminator is left out: "Workbook" takes 18 bytes, and 18 / 2 - 1 = 8 characters.
        // The first matching stream is used, whichever of the two names it has.
        const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(dir.constData() + at),
                                                nameBytes / 2 - 1);
        if (name.compare(u"Workbook", Qt::CaseInsensitive) != 0 && name.compare(u"Book", Qt::CaseInsensitive) != 0)
            continue;
        const quint32 start = u32(dir, at + 0x74);
        const quint64 size = u32(dir, at + 0x78);
        need(size <= quint64(file.size()));
        // The header's cutoff decides where a stream lives: at or above it in ordinary sectors,
        // below it in the mini stream.
        if (size >= u32(file, 0x38)) {
            QByteArray s = chain(start, qint64(size));
            need(quint64(s.size()) >= size);
            s.truncate(qint64(size));
            return s;
        }
        // A small stream lives in the mini stream, 64-byte sectors chained by the mini table.
        const QByteArray miniFatBytes = chain(u32(file, 0x3C), qint64(1) << 26);
        const QByteArray mini = chain(miniStart, qint64(miniSize));
        QByteArray s;
        std::unordered_set<quint32> visited;
        for (quint32 m = start; m != kEndOfChain && quint64(s.size()) < size;) {
            // Both the link in the mini table and the 64 bytes in the mini stream must exist
            // before either is read. A stream of 100 bytes takes two mini sectors, 128 bytes, and
            // is cut back to 100 below.
            need(qint64(m) * 4 + 4 <= miniFatBytes.size() && (qint64(m) + 1) * 64 <= mini.size() &&
                 visited.insert(m).second);
            s.append(mini.constData() + qint64(m) * 64, 64);
            m = u32(miniFatBytes, qint64(m) * 4);
        }
        need(quint64(s.size()) >= size);
        s.truncate(qint64(size));
        return s;
    }
    throw BadFile{"não contém uma pasta de trabalho do Excel"};
}

// Codes not listed, besides the one for #N/A itself, also read as "#N/A", so an error cell always
// gets a text.
QString errorText(int code) {
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    default: return QStringLiteral("#N/A");
    }
}

// The position is that of the data, after the 4-byte header, so the record itself starts at at -
// 4. Sheet offsets are compared with that start.
struct Record {
    quint16 type;
    quint16 size;
    quint32 at; // data offset (streams are far below 4 GiB)
};

// BIFF8 unicode text of a STRING record, its CONTINUE records joined.
QString biff8String(const QByteArray& s, const std::vector<Record>& parts, bool biff8) {
    const Record& first = parts.front();
    need(first.size >= 2);
    // The count is in characters, not bytes. In BIFF5 each is one byte, and the text must fit in
    // the first record.
    const int count = u16(s, first.at);
    if (!biff8) {
        need(first.size >= 2 + count);
        return QString::fromLatin1(s.constData() + first.at + 2, count);
    }
    need(first.size >= 3);
    QString out;
    size_t part = 0;
    // Byte 2 holds the flags, whose lowest bit tells 2-byte characters from 1-byte ones; the
    // characters follow.
    qint64 at = first.at + 2;
    qint64 end = first.at + first.size;
    bool wide = uchar(s[at]) & 1;
    ++at;
    while (out.size() < count) {
        if (at >= end) {
            // When a record runs out, the text goes on in the next CONTINUE, which begins with a
            // flags byte of its own and so may change the width. If no record is left, the text
            // read so far is returned, shorter than its count.
            if (++part >= parts.size()) break;
            at = parts[part].at;
            end = at + parts[part].size;
            need(at < end);
            wide = uchar(s[at]) & 1;
            ++at;
            continue;
        }
        if (wide) {
            // A 2-byte character must lie whole within one record.
            need(at + 2 <= end);
            out.append(QChar(u16(s, at)));
            at += 2;
        } else {
            out.append(QChar(uchar(s[at])));
            ++at;
        }
    }
    return out;
}

// Checks that every text libfreexl reads (the shared strings across their CONTINUE records,
// cell labels, number formats) lies inside its records, as libfreexl does not.
void checkStrings(const QByteArray& s, const std::vector<Record>& records, bool biff8) {
    // Stays 0 until the string table is met, so a cell that refers to the table before it, or
    // without one, is refused.
    qint64 sharedStrings = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        if (r.type == 0x00FD) { // LABELSST: an index into the string table
            need(r.size >= 10 && qint64(u32(s, r.at + 6)) < sharedStrings, "texto de célula inválido");
        } else if (r.type == 0x0204) { // LABEL
            need(r.size >= 8, "texto de célula inválido");
            const int count = u16(s, r.at + 6);
            if (biff8) {
                // The text starts after 9 bytes: row, column, format, count and flags. Ten
                // characters need 19 bytes when narrow and 29 when wide.
                need(r.size >= 9 && 9 + count * ((uchar(s[r.at + 8]) & 1) ? 2 : 1) <= r.size,
                     "texto de célula inválido");
            } else {
                need(8 + count <= r.size, "texto de célula inválido");
            }
        } else if (r.type == 0x041E && biff8) { // FORMAT
            need(r.size >= 5, "formato inválido");
            const int count = u16(s, r.at + 2);
            need(5 + count * ((uchar(s[r.at + 4]) & 1) ? 2 : 1) <= r.size, "formato inválido");
        } else if (r.type == 0x00FC && biff8) { // SST, continued by CONTINUE records
            // The table is read as one run of bytes over several pieces, each given by its start
            // and end offset. Only the CONTINUE records directly behind the table belong to it.
            std::vector<std::pair<qint64, qint64>> pieces{{r.at, r.at + r.size}};
            for (size_t k = i + 1; k < records.size() && records[k].type == 0x003C; ++k)
                pieces.push_back({records[k].at, records[k].at + records[k].size});
            size_t piece = 0;
            qint64 at = r.at;
            // Next byte of the string table; `start` tells whether a new record begins there.
            auto byte = [&](bool* start = nullptr) -> int {
                if (start) *start = false;
                // A loop rather than a single test, because a CONTINUE record may be empty.
                // Running out of pieces throws, and this is what ends the walk when a count in the
                // file is too large.
                while (at >= pieces[piece].second) {
                    need(++piece < pieces.size(), "tabela de textos inválida");
                    at = pieces[piece].first;
                    if (start) *start = true;
                }
                return uchar(s[at++]);
            };
            auto skip = [&](qint64 n) {
                for (qint64 k = 0; k < n; ++k) byte();
            };
            auto word = [&] {
                const int lo = byte();
                return lo | (byte() << 8);
            };
            // The first four bytes are the total number of uses; the number of distinct strings
            // follows, and it is the one that cell indexes are checked against.
            skip(4);
            const quint32 unique = quint32(word()) | (quint32(word()) << 16);
            need(sharedStrings == 0, "tabela de textos repetida");
            sharedStrings = unique;
            for (quint32 n = 0; n < unique; ++n) {
                const int count = word();
                const int flags = byte();
                bool wide = flags & 1;
                const int runs = (flags & 8) ? word() : 0;
                const quint32 ext = (flags & 4) ? quint32(word()) | (quint32(word()) << 16) : 0;
                for (int c = 0; c < count; ++c) {
                    bool start;
                    const int first = byte(&start);
                    // The flags byte is not a character: it sets the width for the rest of the
                    // string, and the character's first byte is read after it. The test is made
                    // for each character, so a string may cross several records.
                    if (start) { // a continued string starts its record with a new flags byte
                        wide = first & 1;
                        byte();
                    }
                    if (wide) byte();
                }
                // Formatting runs, 4 bytes each, and the extra data come after the characters in
                // that order. They are stepped over only to find the next string.
                skip(qint64(runs) * 4);
                // Refuses an absurd length before skip starts to count through it byte by byte.
                need(ext < (1u << 24), "tabela de textos inválida");
                skip(qint64(ext));
            }
        }
    }
}

} // namespace

// Returns, for each sheet name, the cell values that libfreexl does not deliver. It extracts the
// workbook stream, lists its records, checks the texts, finds the sheets and their bounds, and
// only then collects values. Each stage relies on the one before: offsets inside a record may be
// read because the record list has shown that the record lies inside the stream. The whole file is
// read at once, so the caller limits its size first.
XlsCachedValues readXlsCachedValues(const QString& path, qint64 maxCells) {
    XlsCachedValues out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Não foi possível ler a planilha \"%1\".").arg(displayName(path)));
    const QByteArray file = f.readAll();
    try {
        const QByteArray s = workbookStream(file);
        std::vector<Record> records;
        // Fewer than four bytes left at the end cannot hold a record header and are ignored.
        for (qint64 at = 0; at + 4 <= s.size();) {
            const quint16 type = u16(s, at);
            const quint16 size = u16(s, at + 2);
            need(at + 4 + size <= s.size());
            // No writer makes a record longer than BIFF8's 8 224 bytes; libfreexl copies them.
            need(size <= 8224, "registro grande demais");
            if (qint64(records.size()) >= kMaxXlsRecords) {
                // Throws WorkbookError, which the BadFile handler below does not catch, so it
                // reaches the caller as it is.
                failTooLarge(path, QStringLiteral("mais de %1 registros").arg(kMaxXlsRecords));
            }
            records.push_back({type, size, quint32(at + 4)});
            at += 4 + size;
        }
        // The sheets of the globals, by the stream offset of their BOF.
        struct Sheet {
            quint32 offset;
            QString name;
        };
        std::vector<Sheet> sheets;
        need(!records.empty() && isBof(records[0].type), "não contém uma pasta de trabalho do Excel");
        // The BOF type is shared with BIFF5, so the version word decides. It sets the layout of
        // names, texts and dimensions from here on.
        const bool biff8 = records[0].type == 0x0809 && records[0].size >= 2 && u16(s, records[0].at) == 0x0600;
        checkStrings(s, records, biff8);
        for (const Record& r : records) {
            if (r.type == 0x000A) break; // EOF of the globals
            if (r.type != 0x0085) continue;
            // The name's length is at byte 6. In BIFF8 a flags byte follows and the characters
            // start at 8; before that they start at 7, one byte each.
            need(r.size >= 8, "lista de abas inválida");
            const quint32 offset = u32(s, r.at);
            const int count = uchar(s[r.at + 6]);
            QString name;
            if (biff8) {
                const bool wide = uchar(s[r.at + 7]) & 1;
                need(r.size >= 8 + count * (wide ? 2 : 1));
                for (int i = 0; i < count; ++i)
                    name.append(wide ? QChar(u16(s, r.at + 8 + i * 2)) : QChar(uchar(s[r.at + 8 + i])));
            } else {
                need(r.size >= 7 + count);
                name = QString::fromLatin1(s.constData() + r.at + 7, count);
            }
            sheets.push_back({offset, name});
        }
        // Each sheet's offset is the BOF of a substream that ends with its own EOF (embedded
        // charts nest substreams of their own), with exactly one DIMENSIONS record of its own, as
        // every writer makes it: libfreexl leaks memory otherwise.
        std::vector<std::pair<size_t, size_t>> bounds; // first and end record of each sheet
        qint64 gridCells = 0;
        for (const Sheet& sheet : sheets) {
            size_t i = 0;
            while (i < records.size() && records[i].at - 4 < qint64(sheet.offset)) ++i;
            // The offset must hit the start of a record exactly. The scan stops at the first
            // record at or past it, which is enough because the records are in stream order.
            need(i < records.size() && records[i].at - 4 == qint64(sheet.offset) && isBof(records[i].type),
                 "aba sem início");
            // Depth counts open substreams, beginning with the sheet's own. For BOF, DIMENSIONS,
            // BOF, EOF, EOF it runs 1, 1, 2, 1, 0, and j ends one past the closing EOF.
            int depth = 1, dimensions = 0;
            size_t j = i + 1;
            for (; j < records.size() && depth > 0; ++j) {
                const Record& r = records[j];
                if (isBof(r.type)) {
                    ++depth;
                } else if (r.type == 0x000A) {
                    --depth;
                } else if (r.type == 0x0200 && depth == 1) {
                    ++dimensions;
                    // libfreexl allocates a cell for every place of this range.
                    need(r.size >= (biff8 ? 12 : 8), "dimensões inválidas");
                    // These are the ends of the range, one past the last row and column, so the
                    // area is counted from the first cell of the sheet even if the data starts
                    // lower.
                    const qint64 rows = biff8 ? u32(s, r.at + 4) : u16(s, r.at + 2);
                    const qint64 columns = biff8 ? u16(s, r.at + 10) : u16(s, r.at + 6);
                    need(rows <= 65536 && columns <= 256, "dimensões inválidas");
                    gridCells += rows * columns;
                    // The sum runs over all sheets. One full sheet of 65536 * 256 = 16777216 cells
                    // reaches the limit exactly and passes; one more cell does not.
                    if (gridCells > kMaxXlsGridCells) {
                        failTooLarge(path, QStringLiteral("as abas ocupam mais de %1 células").arg(kMaxXlsGridCells));
                    }
                }
            }
            need(depth == 0, "aba sem fim");
            need(dimensions == 1, "aba sem dimensões");
            bounds.push_back({i, j});
        }
        // Counted across all sheets, since maxCells limits the whole workbook.
        qint64 cells = 0;
        for (size_t n = 0; n < sheets.size(); ++n) {
            // Creates the entry even when the sheet turns out to have no such cells.
            auto& values = out[sheets[n].name];
            for (size_t i = bounds[n].first; i < bounds[n].second; ++i) {
                const Record& r = records[i];
                // Takes FORMULA and BOOLERR records long enough for the fields read below; shorter
                // ones are passed over. Both start with row and column, which form the key that
                // XlsWorkbook::value looks up.
                if ((r.type == 0x0006 && r.size >= 20) || (r.type == 0x0205 && r.size >= 8)) {
                    const quint32 key = (quint32(u16(s, r.at)) << 16) | u16(s, r.at + 2);
                    // Starts as Empty and is stored even if nothing below fills it, so a formula
                    // without a usable result reads as Empty instead of being asked of libfreexl.
                    CellValue v;
                    if (r.type == 0x0205) {
                        const int value = uchar(s[r.at + 6]);
                        // Byte 7 tells what byte 6 is: 0 for a boolean, anything else for an error
                        // code.
                        if (uchar(s[r.at + 7]) == 0) {
                            v = CellValue::ofNumber(value ? 1 : 0);
                            v.boolean = true;
                        } else {
                            v = CellValue::ofText(errorText(value));
                            v.error = true;
                        }
                    } else if (u16(s, r.at + 12) != 0xFFFF) {
                        double d;
                        // The result is an 8-byte double at any alignment, hence the copy.
                        // Infinity and NaN are dropped, which leaves the cell Empty.
                        std::memcpy(&d, s.constData() + r.at + 6, 8);
                        if (std::isfinite(d)) v = CellValue::ofNumber(d);
                    } else {
                        // With 0xFFFF in the top two bytes, a pattern no finite double has, the
                        // field is not a number: its first byte gives the kind and its third the
                        // boolean or error code.
                        const int kind = uchar(s[r.at + 6]);
                        if (kind == 0) {
                            // The text follows in a STRING record (after any shared-formula or
                            // array records), continued by CONTINUE records.
                            size_t j = i + 1;
                            while (j < records.size() && (records[j].type == 0x04BC || records[j].type == 0x0221 ||
                                                          records[j].type == 0x0236))
                                ++j;
                            if (j < records.size() && records[j].type == 0x0207) {
                                // The STRING record comes first and its CONTINUE records follow in
                                // order, as biff8String expects. If no STRING record was found,
                                // the cell stays Empty.
                                std::vector<Record> parts{records[j]};
                                for (size_t k = j + 1; k < records.size() && records[k].type == 0x003C; ++k)
                                    parts.push_back(records[k]);
                                v = CellValue::ofText(biff8String(s, parts, biff8));
                            }
                        } else if (kind == 1) {
                            v = CellValue::ofNumber(uchar(s[r.at + 8]) ? 1 : 0);
                            v.boolean = true;
                        } else if (kind == 2) {
                            v = CellValue::ofText(errorText(uchar(s[r.at + 8])));
                            v.error = true;
                        } else if (kind == 3) {
                            // A formula that gave an empty text is a Text cell, not an Empty one.
                            v = CellValue::ofText(QString());
                        }
                    }
                    if (++cells > maxCells) {
                        failTooLarge(path, QStringLiteral("mais de %1 fórmulas e valores lógicos").arg(maxCells));
                    }
                    values.insert(key, v);
                }
            }
        }
    } catch (const BadFile& bad) { failCorrupt(path, QString::fromUtf8(bad.what)); }
    return out;
}

} // namespace tarvelo::workbook
