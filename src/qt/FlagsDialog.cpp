/*
 * Lays out the flags model's six number fields, its letter box and its two buttons in a fixed-size
 * window, which run shows modally.
 */
#include "qt/FlagsDialog.h"

#include "qt/FormLayout.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarvelo::qt {

FlagsDialog::FlagsDialog(TFormFlags& model, QWidget* parent) : ModelDialog(model, parent) {
    setObjectName("FormFlags");
    std::vector<FieldSpec> campos;
    for (Edit* e : model.flags) {
        QLineEdit* le = binding_.lineEdit(e->name());
        // Four digits wide, one more than the model accepts, so a full value stays in sight.
        le->setFixedWidth(le->fontMetrics().horizontalAdvance("9999") + 12);
        le->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        campos.push_back({e->name(), QString::fromStdString(e->caption())});
    }
    campos.push_back({model.eFlagAbc.name(), QString::fromStdString(model.eFlagAbc.caption())});
    binding_.comboBox(model.eFlagAbc.name())->setMinimumContentsLength(2);

    auto* v = new QVBoxLayout(this);
    v->addLayout(makeFieldGrid(binding_, campos));
    v->addLayout(makeButtonRow(binding_, {model.btOk.name(), model.Button2.name()}));
    v->setSizeConstraint(QLayout::SetFixedSize);
    // The tab chain links existing widgets, so it follows the layouts; the refresh then brings in
    // the model's values.
    binding_.applyTabOrder();
    binding_.refreshAll();
}

bool FlagsDialog::run(TFormFlags& model, QWidget* parent) {
    FlagsDialog dlg(model, parent);
    return dlg.runModel();
}

} // namespace tarvelo::qt
