#pragma once
#include "record/Controls.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo::qt {

// A grid control's rows as a table model: every column of the grid (hidden ones too), cells
// as the grid's data shows them, the in-place editor starting from the cell's edit text.
// An edit goes to `edit`, which stores it in the model under the screen's guard.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Edit = std::function<void(int row, const std::string& field, const std::string& text)>;
    GridModel(DataGrid& grid, Edit edit, QObject* parent = nullptr);

    DataGrid& grid() const { return grid_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The most characters the in-place editor of a column takes (0: no limit).
    static constexpr int MaxLengthRole = Qt::UserRole + 1;

    // Shows the grid's rows again: a reset when the shape changed, otherwise changed cells.
    void refresh();

private:
    DataGrid& grid_;
    Edit edit_;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<std::pair<std::string, bool>> titles_; // each column's title as shown, and centred
    std::vector<std::pair<std::string, bool>> titles() const;
};

// The in-place editor of a grid cell: a line edit that takes no more characters than the
// column's field holds.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tarvelo::qt
