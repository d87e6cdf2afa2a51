/*
 * Builds the widgets of the margin screen over its model and fills them once, all in the
 * constructor. Every widget comes from the inherited binding under the name of its control, and
 * the code asks for a label again by that name to style it after a table has placed it. The column
 * runs from the margin field through the choice of price and the resulting levels to the message
 * and the buttons.
 */
#include "qt/MargemDialog.h"

#include "qt/FormLayout.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarvelo::qt {

MargemDialog::MargemDialog(TFormMargem& model, QWidget* parent) : ModelDialog(model, parent) {
    setObjectName("FormMargem");
    auto& b = binding_;
    QLineEdit* margem = b.lineEdit(model.eMargem.name());
    // Room for a sign, three digits and two decimals, plus 16 pixels for the frame and inner
    // margins.
    margem->setFixedWidth(margem->fontMetrics().horizontalAdvance("-999,99") + 16);
    QFont grande = margem->font();
    grande.setBold(true);
    margem->setFont(grande);

    auto* v = new QVBoxLayout(this);
    v->addWidget(b.label(model.lblLucroAtual.name()));
    v->addLayout(makeFieldGrid(b, {{model.eMargem.name(), QString::fromStdString(model.eMargem.caption())}}));

    // The four headings stand over the row title, the radio button, the price and the margin. The
    // row titles are empty, so each line starts with its radio button.
    QGridLayout* opcoes = makeTable(
        b, {"", "", "Preço à vista", "Margem"},
        {{"", {model.rbExato.name(), model.lblPrecoExato.name(), model.lblLucroExato.name()}},
         {"", {model.rbAbaixo.name(), model.lblPrecoAbaixo.name(), model.lblLucroAbaixo.name()}},
         {"", {model.rbAcima.name(), model.lblPrecoAcima.name(), model.lblLucroAcima.name()}}});
    for (const Label* l : {&model.lblPrecoExato, &model.lblLucroExato, &model.lblPrecoAbaixo, &model.lblLucroAbaixo,
                           &model.lblPrecoAcima, &model.lblLucroAcima}) {
        QLabel* w = b.label(l->name());
        w->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The minimum keeps both columns steady while the numbers change; the dialog follows the
        // size of its layout, so without it a longer price could resize the whole box.
        w->setMinimumWidth(w->fontMetrics().horizontalAdvance("99.999.999,99"));
    }
    v->addWidget(makeGroup("Escolha", opcoes));

    QGridLayout* niveis = makeTable(b, {},
                                    {{"A Vista", {model.lblPreco1.name()}},
                                     {"30 dias", {model.lblPreco2.name()}},
                                     {"30 60 dias", {model.lblPreco3.name()}},
                                     {"30 60 90 dias", {model.lblPreco4.name()}},
                                     {"Balcão I", {model.lblPreco5.name()}},
                                     {"Balcão I I", {model.lblPreco6.name()}},
                                     {"Lucro", {model.lblLucroEscolhido.name()}}});
    for (Label* l : model.niveis) b.label(l->name())->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    b.label(model.lblLucroEscolhido.name())->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->addWidget(makeGroup("Na tela, com o preço escolhido", niveis));

    QLabel* mensagem = b.label(model.lblMensagem.name());
    mensagem->setWordWrap(true);
    // A label that wraps needs a width to wrap at; this one is half of sixty letters m in its own
    // font.
    mensagem->setMinimumWidth(mensagem->fontMetrics().horizontalAdvance(QString(60, QChar('m'))) / 2);
    mensagem->setStyleSheet("color: #a00000;");
    v->addWidget(mensagem);
    v->addLayout(makeButtonRow(b, {model.btAplicar.name(), model.btCancelar.name()}));
    // The dialog keeps the size its layout asks for: the user cannot resize it.
    v->setSizeConstraint(QLayout::SetFixedSize);
    // These two come last because they work on the widgets the binding has handed out by then.
    binding_.applyTabOrder();
    binding_.refreshAll();
}

} // namespace tarvelo::qt
