/*
 * Builds the configuration window from a TFormConfig model. The binding supplies a widget for each
 * model control by name, and the constructor sizes these and arranges them in a field column, a
 * price grid, a layout bar and a button row. Only then are the tab order and the model's values
 * applied, and run shows the result modally.
 */
#include "qt/ConfigDialog.h"

#include "qt/FormLayout.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarvelo::qt {

ConfigDialog::ConfigDialog(TFormConfig& model, QWidget* parent) : ModelDialog(model, parent) {
    setObjectName("FormConfig");
    for (Edit* e : model.letras) {
        QLineEdit* le = binding_.lineEdit(e->name());
        // Room for four wide letters in the field's own font, plus 12 pixels for frame and
        // margins.
        le->setFixedWidth(le->fontMetrics().horizontalAdvance("WWWW") + 12);
    }
    for (Edit* e : {&model.eCabecalho, &model.eAba}) {
        QLineEdit* le = binding_.lineEdit(e->name());
        le->setFixedWidth(le->fontMetrics().horizontalAdvance("99999") + 12);
    }
    QLabel* barra = binding_.label(model.lblTitulo.name());
    barra->setAlignment(Qt::AlignCenter);
    barra->setAutoFillBackground(true);

    std::vector<FieldSpec> esquerda;
    // The element type is spelled out because a braced list of pointers to different control
    // classes would not deduce to one type.
    for (Control* c : std::initializer_list<Control*>{&model.eCabecalho, &model.eAba, &model.eCodigo, &model.eEmpresa,
                                                      &model.eOrigem, &model.eFlag1, &model.eFlag2, &model.eFlag3,
                                                      &model.eFlag4, &model.eFlag5, &model.eFlag6, &model.eFlagAbc})
        esquerda.push_back({c->name(), QString::fromStdString(c->caption())});
    std::vector<FieldSpec> compras;
    for (Edit* e : {&model.eCompras1, &model.eCompras2, &model.eCompras3, &model.eObs})
        compras.push_back({e->name(), QString::fromStdString(e->caption())});
    auto* colunaEsquerda = new QVBoxLayout;
    colunaEsquerda->addLayout(makeFieldGrid(binding_, esquerda));
    colunaEsquerda->addWidget(makeGroup(binding_, model.GroupBox1.name(), makeFieldGrid(binding_, compras)));
    colunaEsquerda->addStretch();

    // The grid's columns, left to right, as the buyer reads them.
    const int ordem[] = {kNormal, k70000, k50000, k80000, k60000, k90000};
    std::vector<TableRow> linhas;
    // Adds one grid row by asking the selector for each column's control in the order of ordem. A
    // null control becomes an empty name that holds its place: without a 50.000 control the third
    // cell is empty and the 80.000 one stays fourth.
    auto linha = [&](const QString& caption, auto celula) {
        TableRow r{caption, {}};
        for (int t : ordem) {
            Control* c = celula(model.colunas[t]);
            r.cells.push_back(c ? c->name() : std::string());
        }
        linhas.push_back(std::move(r));
    };
    linha("Regra de Preços", [](const TFormConfig::Coluna& c) -> Control* { return c.regra; });
    // The captions count from 1 and the array from 0, so "Preço 1" shows precos[0] and "Preço 6"
    // shows precos[5].
    for (int i = 0; i < 6; ++i)
        linha(QString("Preço %1").arg(i + 1), [i](const TFormConfig::Coluna& c) -> Control* { return c.precos[i]; });
    linha("Quantidade", [](const TFormConfig::Coluna& c) -> Control* { return c.quantidade; });
    linha("Tabela S/N", [](const TFormConfig::Coluna& c) -> Control* { return c.indicador; });
    linha("", [](const TFormConfig::Coluna& c) -> Control* { return c.tabela; });
    linha("", [](const TFormConfig::Coluna& c) -> Control* { return c.limpar; });
    // Unlike the cells above, regra is used without a null check, so each column must have one.
    for (auto& c : model.colunas) binding_.comboBox(c.regra->name())->setMinimumContentsLength(12);
    // These headings must follow the order of ordem, or the columns would stand under the wrong
    // table.
    QGridLayout* tabelas = makeTable(binding_, {"", "Normal", "70.000", "50.000", "80.000", "60.000", "90.000"},
                                     linhas);

    // The named layouts, above the fields they fill.
    auto* layouts = new QHBoxLayout;
    layouts->addLayout(
        makeFieldGrid(binding_, {{model.cbLayout.name(), QString::fromStdString(model.cbLayout.caption())}}));
    binding_.comboBox(model.cbLayout.name())->setMinimumContentsLength(24);
    for (Button* b : {&model.btSalvarLayout, &model.btExcluirLayout}) layouts->addWidget(binding_.widget(b->name()));
    layouts->addStretch();

    auto* corpo = new QHBoxLayout;
    corpo->addLayout(colunaEsquerda);
    corpo->addLayout(tabelas);

    auto* v = new QVBoxLayout(this);
    v->addWidget(barra);
    v->addLayout(layouts);
    v->addLayout(corpo);
    v->addLayout(makeButtonRow(binding_, {model.btOk.name(), model.btCancelar.name()}));
    // Ties the window to its layout's size hint, so the user cannot resize it.
    v->setSizeConstraint(QLayout::SetFixedSize);
    // Runs after the layouts are in place, because controls without a widget are left out of the
    // tab chain and neighbours are linked only within the same window.
    binding_.applyTabOrder();
    binding_.refreshAll();
}

bool ConfigDialog::run(TFormConfig& model, QWidget* parent) {
    ConfigDialog dlg(model, parent);
    return dlg.runModel();
}

} // namespace tarvelo::qt
