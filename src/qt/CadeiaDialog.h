#pragma once
#include "qt/ModelDialog.h"
#include "batch/TFrmCadeia.h"

class QTableView;

namespace tarvelo::qt {

// The results of "Todas as lojas" over their model: the line that sums the chain up, a row per
// store, and the buttons; a double click on a store's row opens its lines. Esc closes it.
class CadeiaDialog : public ModelDialog {
    Q_OBJECT
public:
    CadeiaDialog(TFrmCadeia& model, QWidget* parent = nullptr);
    QTableView* grid() const { return grid_; }

    static bool run(TFrmCadeia& model, QWidget* parent);

protected:
    void closeEvent(QCloseEvent* e) override;

public slots:
    void reject() override;

private:
    TFrmCadeia& cadeia_;
    QTableView* grid_ = nullptr;
};

} // namespace tarvelo::qt
