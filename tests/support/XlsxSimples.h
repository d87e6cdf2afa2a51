/*
 * Builds a workbook with a single sheet named Lista from rows held in memory. The sheet's XML is
 * put together cell by cell, then zipped with a workbook part and the relationships part that ties
 * its r1 entry to the sheet. Nothing reaches the file before the archive is closed, and a failure
 * to open, add or close throws std::runtime_error.
 */
#pragma once
// Writes a one-sheet .xlsx of plain cells for tests: a cell is a number when it is given as one,
// else an inline text; an empty text leaves the cell out.
#include <QFile>
#include <QString>

#include <zip.h>

#include <stdexcept>
#include <variant>
#include <vector>

namespace tarvelo::test {

using CelulaSimples = std::variant<QString, double>;
using LinhaSimples = std::vector<CelulaSimples>;

inline QByteArray xmlEscapado(const QString& s) { return s.toHtmlEscaped().toUtf8(); }

// `oculta`: the workbook hides the sheet from its tabs.
inline void escreveXlsxSimples(const QString& path, const std::vector<LinhaSimples>& linhas, bool oculta = false) {
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (size_t r = 0; r < linhas.size(); ++r) {
        const QByteArray n = QByteArray::number(static_cast<qulonglong>(r + 1));
        sheet += "<row r=\"" + n + "\">";
        for (size_t c = 0; c < linhas[r].size(); ++c) {
            // The column is one letter, so a row may hold 26 cells at most. With r = 1 and c = 2
            // the address is C2. A skipped empty text leaves a gap, and the cells after it keep
            // their own addresses.
            const QByteArray ref = QByteArray(1, static_cast<char>('A' + c)) + n;
            if (const double* v = std::get_if<double>(&linhas[r][c])) {
                // Seventeen significant digits bring the same double back when the text is read.
                sheet += "<c r=\"" + ref + "\"><v>" + QByteArray::number(*v, 'g', 17) + "</v></c>";
            } else if (const QString& t = std::get<QString>(linhas[r][c]); !t.isEmpty()) {
                sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlEscapado(t) +
                         "</t></is></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::vector<std::pair<const char*, QByteArray>> partes{
        {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
                                rel + "\"><sheets><sheet name=\"Lista\" sheetId=\"1\" r:id=\"r1\"" +
                                QByteArray(oculta ? " state=\"hidden\"" : "") + "/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"r1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open");
    for (const auto& [parte, dados] : partes) {
        // libzip does not copy the buffer and reads it in zip_close, so partes must live until
        // then.
        zip_source_t* src = zip_source_buffer(z, dados.constData(), static_cast<zip_uint64_t>(dados.size()), 0);
        if (zip_file_add(z, parte, src, ZIP_FL_OVERWRITE) < 0) throw std::runtime_error("zip_file_add");
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

} // namespace tarvelo::test
