/*
 * Presents a DataGrid to Qt's views and passes edits back through a callback. Cell contents are
 * read from the grid on demand, while the row count, column count and titles are copies of what
 * the views were last told. refresh() compares those copies with the grid and announces the
 * difference, so it has to run after the grid changes. The delegate asks the model for a column's
 * length limit when an editor opens.
 */
#include "qt/GridModel.h"

#include <QColor>
#include <QLineEdit>

namespace tarvelo::qt {

namespace {
// Horizontal part only; data() adds the vertical centring.
Qt::Alignment toQt(GridColumn::Align a) {
    switch (a) {
    case GridColumn::Align::Center: return Qt::AlignHCenter;
    case GridColumn::Align::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}
} // namespace

// The grid is kept by reference and must outlive the model. The edit callback must not be empty,
// as setData() calls it without a check.
GridModel::GridModel(DataGrid& grid, Edit edit, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), edit_(std::move(edit)) {
    rows_ = grid_.data() ? grid_.data()->rowCount() : 0;
    columns_ = static_cast<int>(grid_.columns().size());
    titles_ = titles();
}

std::vector<std::pair<std::string, bool>> GridModel::titles() const {
    std::vector<std::pair<std::string, bool>> t;
    for (const GridColumn& c : grid_.columns()) t.emplace_back(c.title, c.titleCentered);
    return t;
}

// A valid parent is a cell, and the cells of a table have no children.
int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    GridData* d = grid_.data();
    // The row is checked against the live count because rows_ may lag until refresh(): if the grid
    // shrank from 10 rows to 6, a request for row 8 gets an empty value.
    if (!d || !index.isValid() || index.row() >= d->rowCount() || index.column() >= columns_) return {};
    const GridColumn& c = grid_.columns()[index.column()];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(d->cellText(index.row(), c.field));
    case Qt::EditRole: return QString::fromStdString(d->editText(index.row(), c.field));
    case Qt::TextAlignmentRole: return QVariant::fromValue(toQt(grid_.alignment(c)) | Qt::AlignVCenter);
    case MaxLengthRole: return d->maxLength(c.field);
    case Qt::ForegroundRole:
        // The colour is packed as 0xRRGGBB: 0xFF8000 gives 255, 128, 0. Without one, the empty
        // value leaves the view's own text colour.
        if (const auto color = d->cellColor(index.row(), c.field))
            return QColor((*color >> 16) & 0xFF, (*color >> 8) & 0xFF, *color & 0xFF);
        return {};
    case Qt::ToolTipRole: {
        const std::string hint = d->cellHint(index.row(), c.field);
        return hint.empty() ? QVariant() : QVariant(QString::fromStdString(hint));
    }
    default: return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
    // Vertical sections get nothing, so rows carry no numbers.
    if (o != Qt::Horizontal || section < 0 || section >= columns_) return {};
    const GridColumn& c = grid_.columns()[section];
    if (role == Qt::DisplayRole) return QString::fromStdString(c.title);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((c.titleCentered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.column() >= columns_) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Either the grid or the column can forbid editing, and setData() relies on this flag too.
    if (!grid_.readOnly() && !grid_.columns()[index.column()].readOnly) f |= Qt::ItemIsEditable;
    return f;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    edit_(index.row(), grid_.columns()[index.column()].field, value.toString().toStdString());
    // True means the text was handed over, not that it was stored. No dataChanged is sent here;
    // refresh() does that.
    return true;
}

void GridModel::refresh() {
    const int rows = grid_.data() ? grid_.data()->rowCount() : 0;
    const int cols = static_cast<int>(grid_.columns().size());
    // Growth counts as rows appended at the end: going from 100 to 150 announces rows 100 to 149.
    if (rows > rows_ && cols == columns_) {
        // Rows added at the end (an import's block): inserted, so the view keeps its place.
        beginInsertRows({}, rows_, rows - 1);
        // Must change between the begin and end calls, so that views see the new count once the
        // insertion ends.
        rows_ = rows;
        endInsertRows();
    } else if (rows != rows_ || cols != columns_) {
        // Fewer rows or another column count: views drop their selection and read everything
        // again, titles included, hence the early return.
        beginResetModel();
        rows_ = rows;
        columns_ = cols;
        titles_ = titles();
        endResetModel();
        return;
    }
    // Also runs after an insertion, since older rows may have changed as well. An empty table has
    // no valid corner indexes to report.
    if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
    // The titles only when they changed: told of them, the header measures every title again,
    // and an import refreshes the grid at every block of rows.
    if (auto t = titles(); t != titles_) {
        titles_ = std::move(t);
        if (columns_ > 0) emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    }
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    const int max = index.data(GridModel::MaxLengthRole).toInt();
    // A limit of 0 is skipped, because setMaxLength(0) would block all typing.
    if (auto* le = qobject_cast<QLineEdit*>(w); le && max > 0) le->setMaxLength(max);
    return w;
}

} // namespace tarvelo::qt
