// Spreadsheets read without any spreadsheet application: one small interface over an .xlsx
// reader (libzip + QXmlStreamReader, streaming) and an .xls reader (libfreexl).
#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <stdexcept>

namespace tarvelo {

// What a cell holds: nothing, a number or a text.
// - A TRUE/FALSE cell is the Number 1 or 0 with `boolean` set.
// - A date is the serial number it is stored as, in the workbook's own date system (days since
//   1899-12-30 in the usual 1900 system, days since 1904-01-01 in a 1904 workbook: see
//   Workbook::date1904()); .xls dates, which libfreexl hands over as text, are turned back into
//   that same number.
// - A formula is its cached value (a formula saved without one reads as Empty); a cached error
//   is the Text of the error ("#DIV/0!", "#N/A") with `error` set.
// - A text cell holding "" is Text with an empty text, not Empty.
struct CellValue {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0;
    QString text;
    bool boolean = false;
    bool error = false;

    bool isEmpty() const { return kind == Kind::Empty; }
    bool isNumber() const { return kind == Kind::Number; }
    bool isText() const { return kind == Kind::Text; }
    static CellValue ofNumber(double n) {
        CellValue v;
        v.kind = Kind::Number;
        v.number = n;
        return v;
    }
    static CellValue ofText(QString t) {
        CellValue v;
        v.kind = Kind::Text;
        v.text = std::move(t);
        return v;
    }
    friend bool operator==(const CellValue&, const CellValue&) = default;
};

// what(): a Portuguese message that names the file, in UTF-8.
class WorkbookError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// The largest sheet a workbook can address: XFD1048576.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;
// The most worksheets a workbook may list.
inline constexpr int kMaxSheets = 4096;

// "B7", "$B$7" or "b7" → row 7, column 2 (1-based). False for anything else, or past XFD1048576.
bool parseCellAddress(QStringView a1, int& row, int& column);
// Row 7, column 2 → "B7".
QString cellAddress(int row, int column);
// Column 2 → "B"; "B" or "b" → 2 (0 for a bad or out-of-range letter group).
QString columnLetters(int column);
int columnNumber(QStringView letters);

class Sheet {
public:
    virtual ~Sheet() = default;
    virtual CellValue cell(const QString& a1) = 0;   // "B7"; a bad address throws WorkbookError
    virtual CellValue cell(int row, int column) = 0; // 1-based; outside the sheet throws
    // Rows the sheet holds as far as it can tell (for a progress bar): the last row of the
    // sheet's recorded dimension, or of its data when the file records none. Never throws: when
    // the data cannot be read to its end, the last row before the fault (the fault itself is
    // reported when cell() reaches it).
    virtual int rowCount() = 0;
    virtual QString name() = 0;
    // The workbook hides the sheet from its tabs.
    virtual bool hidden() { return false; }
};

// Reading a sheet top to bottom is the fast road: an .xlsx sheet is streamed and only the row
// being read is kept; asking for a row above the last one read streams the sheet again.
class Workbook {
public:
    virtual ~Workbook() = default;
    // .xlsx or .xls by content, not by name; throws WorkbookError.
    static std::unique_ptr<Workbook> open(const QString& path);
    virtual int sheetCount() = 0;
    // 1-based, in workbook order (the order of the tabs; worksheets only, hidden ones
    // included, chart sheets left out); past the last throws WorkbookError.
    virtual Sheet& sheet(int number) = 0;
    // True when the workbook counts dates from 1904-01-01.
    virtual bool date1904() = 0;
    virtual QString path() const = 0;
};

} // namespace tarvelo
