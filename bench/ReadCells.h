// The import's reading of a sheet, alone: row after row below the header, the configured cells
// of each row by their A1 address, up to the first row whose code cell is blank. Shared by the
// read benchmark and the whole-import benchmark.
#pragma once

#include <QString>
#include <QStringList>

namespace tarvelo {

struct ImportCells {
    int sheet = 1;
    int headerRow = 1;
    QString code = QStringLiteral("A"); // the code column's letters
    QStringList columns;                // the other columns read on each row
};

struct ReadResult {
    int rows = 0;        // rows read below the header, the blank one included
    double checksum = 0; // numbers added up and text lengths, so nothing is optimised away
};

// Opens the workbook and reads it as the import does; throws WorkbookError.
ReadResult readImportCells(const QString& path, const ImportCells& cells);

// The cells of the read benchmark's sheet: code A, store B, prices C–H, flags I–N, ABC O,
// observation P, origin Q.
ImportCells benchmarkImportCells();

} // namespace tarvelo
