#include "qt/CadeiaDialog.h"

#include "qt/FormLayout.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace tarvelo::qt {

CadeiaDialog::CadeiaDialog(TFrmCadeia& model, QWidget* parent) : ModelDialog(model, parent), cadeia_(model) {
    setUpListWindow("FrmCadeia");
    auto& b = binding_;
    QLabel* resumo = b.label("lblResumo");
    resumo->setTextFormat(Qt::PlainText);
    grid_ = qobject_cast<QTableView*>(b.widget("gridLojas"));
    grid_->setMinimumSize(640, 200);
    grid_->horizontalHeader()->setStretchLastSection(true);
    // A store's row opened by a double click, as by "Abrir loja".
    connect(grid_, &QTableView::doubleClicked, this, [this] {
        cadeia_.guarded([&] { cadeia_.btAbrirLojaClick(); });
        binding_.refreshAll();
    });
    auto* v = new QVBoxLayout(this);
    v->addWidget(resumo);
    v->addWidget(grid_, 1);
    v->addLayout(makeButtonRow(b, {"btAbrirLoja", "btExportar", "btFechar"}));
    b.bindAll();
    b.applyTabOrder();
    b.refreshAll();
    resize(1100, 460);
}

void CadeiaDialog::closeEvent(QCloseEvent* e) {
    if (!cadeia_.closed()) cadeia_.guarded([&] { cadeia_.closeByUser(); });
    e->accept();
    QDialog::reject();
}

void CadeiaDialog::reject() {
    // Esc goes to the model, which closes the view; only a closed model ends the dialog.
    if (cadeia_.closed()) QDialog::reject();
}

bool CadeiaDialog::run(TFrmCadeia& model, QWidget* parent) {
    CadeiaDialog dlg(model, parent);
    return dlg.runModel();
}

} // namespace tarvelo::qt
