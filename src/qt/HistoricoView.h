#pragma once
#include "qt/FormBinding.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QWidget>

class QTableView;

namespace tarvelo::qt {

// The body of the history panel: the one-line message, the table of the loaded code's saved
// calculations (newest first) and under it a chart of the cash price and the exit cost over
// time with the margin on a second axis. The table is the model's gridHistorico, bound: its
// current row is the model's chosen one.
class HistoricoView : public QWidget {
    Q_OBJECT
public:
    HistoricoView(TFormPrincipal& model, FormBinding& binding, QWidget* parent = nullptr);
    ~HistoricoView() override;

    QTableView* table() const { return table_; }
    QWidget* chartView() const { return chartView_; }
    // Redraws the rows and the chart from the model.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void fillChart();
    void fitColumns(); // the columns in the table's width, the widest narrowed first

    TFormPrincipal& model_;
    QTableView* table_ = nullptr;
    QWidget* chartView_ = nullptr;
};

} // namespace tarvelo::qt
