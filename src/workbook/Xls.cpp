// The .xls reader on libfreexl. libfreexl keeps one active worksheet per handle: the workbook
// switches it when another sheet is read.
#include "workbook/WorkbookInternal.h"
#include "workbook/XlsRecords.h"

#include <QFile>
#include <QFileInfo>

#include <freexl.h>

#include <vector>

namespace tarvelo::workbook {
namespace {

// Groups the libfreexl codes into a few reasons fit for a message. A code not listed keeps its
// number in the text, so it can still be identified.
QString freexlReason(int code) {
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("o arquivo não pode ser lido");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("memória insuficiente");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE: return QStringLiteral("cabeçalho de documento inválido");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return QStringLiteral("o arquivo termina antes do fim");
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY: return QStringLiteral("tabela de setores inválida");
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return QStringLiteral("não contém uma pasta de trabalho do Excel");
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return QStringLiteral("tabela de textos inválida");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("texto em codificação inválida ou não suportada");
    case FREEXL_ILLEGAL_RK_VALUE: return QStringLiteral("número inválido");
    case FREEXL_CRAFTED_FILE: return QStringLiteral("estrutura danificada");
    default: return QStringLiteral("erro %1 da leitura do .xls").arg(code);
    }
}

class XlsWorkbook;

// The libfreexl handle, closed also when opening fails half-way (a constructor that throws
// runs no destructor of its own, only those of its members).
struct Handle {
    // Filled by freexl_open through its address. Copying is deleted because two copies would close
    // the same handle twice.
    const void* h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) freexl_close(h);
    }
    operator const void*() const { return h; }
};

// A view of one worksheet that holds no cells: it passes its index and name to the workbook with
// each read. The workbook owns it, so the reference to a sheet is valid only as long as the
// workbook lives.
class XlsSheet final : public Sheet {
public:
    XlsSheet(XlsWorkbook& book, int index, QString name) : book_(book), index_(index), name_(std::move(name)) {}
    CellValue cell(const QString& a1) override;
    CellValue cell(int row, int column) override;
    int rowCount() override;
    QString name() override { return name_; }

private:
    XlsWorkbook& book_;
    int index_;
    QString name_;
};

// Opening checks the size, walks the records, opens libfreexl and then asks for password, date
// system and sheets. A later read goes from XlsSheet::cell through select to value. The sheets
// keep a reference to this object, so it must stay at one address.
class XlsWorkbook final : public Workbook {
public:
    explicit XlsWorkbook(const QString& path) : path_(path) {
        const qint64 size = QFileInfo(path).size();
        // Must precede readXlsCachedValues, which loads the whole file into memory.
        if (size > kMaxXlsBytes) {
            failTooLarge(
                path, QStringLiteral("o arquivo tem %1 bytes (o limite de um .xls é %2)").arg(size).arg(kMaxXlsBytes));
        }
        // Walks the container first: libfreexl must only see one that holds together.
        cached_ = readXlsCachedValues(path, kMaxXlsCachedValues);
        const int rc = freexl_open(QFile::encodeName(path).constData(), &handle_.h);
        if (rc != FREEXL_OK) {
            // A file that cannot be found or read is kept apart from the other codes, which are
            // all reported as a damaged workbook.
            if (rc == FREEXL_FILE_NOT_FOUND) {
                fail(QStringLiteral("Não foi possível ler a planilha \"%1\".").arg(displayName(path)));
            }
            failCorrupt(path, freexlReason(rc));
        }
        unsigned int info = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
            fail(QStringLiteral("A planilha \"%1\" está protegida por senha e não pode ser lida.")
                     .arg(displayName(path)));
        }
        // If the query fails, the 1900 system is kept. The flag decides which number a date text
        // turns into: 1904-01-01 is 0 in one system and 1462 in the other.
        if (freexl_get_info(handle_, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK)
            date1904_ = info == FREEXL_BIFF_DATEMODE_1904;
        unsigned int count = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
            failCorrupt(path, QStringLiteral("a lista de abas não pode ser lida"));
        }
        // The index i is both the place in sheets_ and libfreexl's worksheet number, so no entry
        // may be skipped: a sheet without a readable name is added with an empty one. Sheets past
        // kMaxSheets are not listed.
        for (unsigned int i = 0; i < count && i < unsigned(kMaxSheets); ++i) {
            const char* name = nullptr;
            freexl_get_worksheet_name(handle_, (unsigned short)i, &name);
            sheets_.push_back(std::make_unique<XlsSheet>(*this, int(i), name ? QString::fromUtf8(name) : QString()));
        }
    }

    int sheetCount() override { return int(sheets_.size()); }
    Sheet& sheet(int number) override {
        if (number < 1 || number > sheetCount()) failNoSheet(path_, number, sheetCount());
        return *sheets_[size_t(number - 1)];
    }
    bool date1904() override { return date1904_; }
    QString path() const override { return path_; }

    // Makes the sheet active; its dimensions (rows, columns) come back.
    std::pair<unsigned, unsigned> select(int index) {
        // Selecting is done only when another sheet is asked for, so reading one sheet cell by
        // cell costs one selection. Index -1 means none is active yet, which forces the first call
        // through.
        if (active_ != index) {
            const int rc = freexl_select_active_worksheet(handle_, (unsigned short)index);
            if (rc != FREEXL_OK)
                failCorrupt(path_,
                            QStringLiteral("a aba %1 não pode ser lida: %2").arg(index + 1).arg(freexlReason(rc)));
            unsigned int rows = 0;
            unsigned short columns = 0;
            if (freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK) {
                failCorrupt(path_, QStringLiteral("a aba %1 não pode ser lida").arg(index + 1));
            }
            active_ = index;
            rows_ = rows;
            columns_ = columns;
        }
        return {rows_, columns_};
    }

    // Expects the right sheet to be active already, as XlsSheet::cell ensures, because libfreexl
    // is asked for a cell without naming the sheet. Row and column are 1-based.
    CellValue value(const QString& sheet, int row, int column) {
        // Formulas, booleans and errors from the records libfreexl leaves out.
        const auto cachedSheet = cached_.constFind(sheet);
        if (cachedSheet != cached_.constEnd()) {
            // The key packs the 0-based row above the 0-based column, as readXlsCachedValues
            // builds it: row 3, column 2 gives (2 << 16) | 1 = 131073. A value found here wins
            // over libfreexl's, even when it is Empty.
            const auto it = cachedSheet->constFind((quint32(row - 1) << 16) | quint32(column - 1));
            if (it != cachedSheet->constEnd()) return *it;
        }
        FreeXL_CellValue v;
        const int rc = freexl_get_cell_value(handle_, unsigned(row - 1), (unsigned short)(column - 1), &v);
        // A place outside libfreexl's grid reads as an empty cell; other failures mean damage and
        // throw.
        if (rc == FREEXL_ILLEGAL_CELL_ROW_COL) return {};
        if (rc != FREEXL_OK)
            failCorrupt(path_, QStringLiteral("célula %1: %2").arg(cellAddress(row, column), freexlReason(rc)));
        switch (v.type) {
        case FREEXL_CELL_INT: return CellValue::ofNumber(v.value.int_value);
        case FREEXL_CELL_DOUBLE: return CellValue::ofNumber(v.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            return CellValue::ofText(QString::fromUtf8(v.value.text_value ? v.value.text_value : ""));
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
            // libfreexl turns date cells into text: back to the number the cell holds.
            const QString text = QString::fromUtf8(v.value.text_value ? v.value.text_value : "");
            double serial;
            // The text is read in the workbook's own date system, so that the original serial
            // comes back. Text that is no valid date or time is kept as a text cell.
            if (isoDateSerial(text, date1904_, serial)) return CellValue::ofNumber(serial);
            return CellValue::ofText(text);
        }
        default: return {};
        }
    }

private:
    QString path_;
    Handle handle_;
    bool date1904_ = false;
    std::vector<std::unique_ptr<XlsSheet>> sheets_;
    int active_ = -1;
    unsigned rows_ = 0;
    unsigned columns_ = 0;
    XlsCachedValues cached_;
};

CellValue XlsSheet::cell(const QString& a1) {
    int row, column;
    if (!parseCellAddress(a1, row, column)) failBadAddress(book_.path(), a1);
    return cell(row, column);
}

CellValue XlsSheet::cell(int row, int column) {
    // Two limits apply: outside the largest addressable sheet is an error, while a cell past this
    // sheet's own dimensions is just Empty. The second test also covers cached values, because it
    // comes before value is called.
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) failBadCell(book_.path(), row, column);
    const auto [rows, columns] = book_.select(index_);
    if (unsigned(row) > rows || unsigned(column) > columns) return {};
    return book_.value(name_, row, column);
}

// Never throws, as the .xlsx count: a sheet that cannot be selected is reported when it is read.
int XlsSheet::rowCount() {
    // A sheet that fails counts as 0 rows, so a caller that loops up to rowCount never reaches the
    // cell read that would report the fault.
    try {
        return int(book_.select(index_).first);
    } catch (const WorkbookError&) { return 0; }
}

} // namespace

std::unique_ptr<Workbook> openXls(const QString& path) { return std::make_unique<XlsWorkbook>(path); }

} // namespace tarvelo::workbook
