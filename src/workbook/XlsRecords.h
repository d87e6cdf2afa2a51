// Cached formula results, booleans and errors of an .xls, which libfreexl does not hand over.
#pragma once

#include "workbook/WorkbookInternal.h"

#include <QHash>

namespace tarvelo::workbook {

// Sheet name → (row index << 16 | column index, both 0-based) → value. Walking the file also
// checks its container before libfreexl reads it (libfreexl trusts the directory's name
// lengths): a container that does not hold together fails as corrupted, more than maxCells
// values fail as too large.
using XlsCachedValues = QHash<QString, QHash<quint32, CellValue>>;
XlsCachedValues readXlsCachedValues(const QString& path, qint64 maxCells);

} // namespace tarvelo::workbook
