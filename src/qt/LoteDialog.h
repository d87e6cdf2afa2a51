#pragma once
#include "qt/ModelDialog.h"
#include "batch/TFrmLote.h"

class QTableView;

namespace tarvelo::qt {

// The batch list screen over its model: the top bar with its red options, the grid of the
// list, the insert panel over the grid, the panels under it and the bottom bar; a results view
// adds a row with its counts, filter, variants and export, and the panel of a line's variants.
// Its close box closes the model as the screen's own close does (the work file is written); Esc
// closes a results view, not the list screen.
class LoteDialog : public ModelDialog {
    Q_OBJECT
public:
    LoteDialog(TFrmLote& model, QWidget* parent = nullptr);
    QTableView* grid() const { return grid_; }

    static bool run(TFrmLote& model, QWidget* parent);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

public slots:
    void reject() override;

private:
    void placePanel();
    TFrmLote& lote_;
    QTableView* grid_ = nullptr;
    QWidget* panel_ = nullptr;
};

} // namespace tarvelo::qt
