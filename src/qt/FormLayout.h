#pragma once
#include "qt/FormBinding.h"

#include <QLabel>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QGroupBox;
class QLayout;

namespace tarvelo::qt {

// Small building blocks for laying out a bound form. Every widget comes from the binding, so
// it mirrors its control; captions show and hide with the control they name.

// A caption and the control's widget on one row. A check box or button needs no caption.
QWidget* makeField(FormBinding& b, const std::string& name, const QString& caption, QWidget* parent = nullptr);

struct FieldSpec {
    std::string name;
    QString caption;
};

// Caption/field pairs, `columns` pairs to a row, filled row by row.
QGridLayout* makeFieldGrid(FormBinding& b, const std::vector<FieldSpec>& fields, int columns = 1);

// One row of a table: a caption and the controls of its cells (an empty name leaves a cell empty).
struct TableRow {
    QString caption;
    std::vector<std::string> cells;
};

// A grid with column headers over the cells and row captions to their left. Headers may be
// empty (no header row); a row caption shows and hides with the first control of its row.
QGridLayout* makeTable(FormBinding& b, const QStringList& headers, const std::vector<TableRow>& rows);

// A titled group box around a layout.
QGroupBox* makeGroup(const QString& title, QLayout* content, QWidget* parent = nullptr);
// The group box of a model panel (its caption is the title; it follows the panel's state).
QGroupBox* makeGroup(FormBinding& b, const std::string& panelName, QLayout* content);

// The named buttons side by side, pushed to the right.
QBoxLayout* makeButtonRow(FormBinding& b, const std::vector<std::string>& names);

// A one-line label that never widens its row: a text longer than its width ends in "…" and
// its tooltip holds the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QString shownText() const; // the text as it fits the label's width
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void updateTip();
};

// The named label control shown in an ElidedLabel.
ElidedLabel* makeElidedLabel(FormBinding& b, const std::string& name);

} // namespace tarvelo::qt
