// Helpers of the libFuzzer targets: the input as a file, and a bounded read of a workbook.
#pragma once

#include "workbook/Workbook.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace tarvelo::fuzz {

// A file of this process in shared memory holding the given bytes.
inline QString writeInput(const char* suffix, const uint8_t* data, size_t size) {
    const QString path = QStringLiteral("/dev/shm/tarvelo-fuzz-%1%2").arg(getpid()).arg(QLatin1String(suffix));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

// Opens and reads the way the import does (rows top to bottom, a dozen cells each), then goes
// back up. Refusals are WorkbookErrors; anything else escapes and is a finding.
inline void readWorkbook(const QString& path) {
    try {
        auto book = Workbook::open(path);
        book->date1904();
        const int sheets = book->sheetCount();
        for (int n = 1; n <= sheets && n <= 3; ++n) {
            Sheet& sheet = book->sheet(n);
            sheet.rowCount();
            sheet.name();
            size_t total = 0;
            for (int r = 1; r <= 40; ++r)
                for (int c = 1; c <= 12; ++c) total += size_t(sheet.cell(r, c).text.size());
            total += size_t(sheet.cell(QStringLiteral("B2")).text.size());
            total += size_t(sheet.cell(QStringLiteral("AA1000")).text.size());
            if (total == size_t(-1)) abort();
        }
        book->sheet(sheets + 1);
    } catch (const WorkbookError&) {}
}

} // namespace tarvelo::fuzz
