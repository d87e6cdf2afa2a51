/*
 * Sums up a sheet's cells row by row until the code cell is blank, through one cell lookup by
 * address per configured column.
 */
#include "ReadCells.h"

#include "workbook/Workbook.h"

namespace tarvelo {

ReadResult readImportCells(const QString& path, const ImportCells& cells) {
    auto book = Workbook::open(path);
    Sheet& sheet = book->sheet(cells.sheet);
    ReadResult out;
    auto take = [&out](const CellValue& v) {
        if (v.isNumber()) out.checksum += v.number;
        else if (v.isText()) out.checksum += double(v.text.size());
    };
    // The blank row is read in full and counted before the loop ends: codes in rows 2 to 11 give
    // 11 rows.
    for (int r = cells.headerRow + 1;; ++r) {
        ++out.rows;
        const QString row = QString::number(r);
        const CellValue code = sheet.cell(cells.code + row);
        take(code);
        for (const QString& column : cells.columns) take(sheet.cell(column + row));
        if (code.isEmpty() || (code.isText() && code.text.trimmed().isEmpty())) break;
    }
    return out;
}

ImportCells benchmarkImportCells() {
    ImportCells c;
    // Sixteen letters, which with the default code column A make 17 cells a row.
    for (char col = 'B'; col <= 'Q'; ++col) c.columns << QString(QChar(col));
    return c;
}

} // namespace tarvelo
