/*
 * Prepares and moves the state of a product price record held in screen controls. The constructor
 * decides which fields are locked, hidden, signed and named. MostraProduto puts a product in the
 * header, copiaDe mirrors another record, and ResetaRegistro blanks the values between products.
 * The price fields are grouped in pointer arrays (calculados, atuais, veldra, fora), so that loops
 * can treat each group alike. The flag registroResetado links two of the calls: ResetaRegistro
 * raises it when a product was held, and MostraProduto lowers it again.
 */
#include "record/Registro.h"

#include "record/Numeric.h"

#include <utility>

namespace tarvelo {

Registro::Registro(Dialogs& d, const Clock& c) : Form(d, c) {
    // These arrays point at members of this same object, so copiaDe must copy field contents and
    // leave the pointers alone. Positions match between calculados and fora: index 0 is "A Vista"
    // in one and "A Vista fora do Estado" in the other. fora has four entries because the two
    // Balcão prices have no out-of-state counterpart.
    calculados = {&VlCalculado1, &VlCalculado2, &VlCalculado3, &VlCalculado4, &VlBalcao5, &VlBalcao6};
    atuais = {&vlAtual1, &vlAtual2, &vlAtual3, &vlAtual4, &VlAtual5, &VlAtual6};
    veldra = {&vlVeldra1, &vlVeldra2, &vlVeldra3, &vlVeldra4, &VlVeldra5, &VlVeldra6};
    fora = {&vlrFora1, &vlrFora2, &vlrFora3, &vlrFora4};
    eAutomatico.setItemIndex(-1);
    chCalculado.setChecked(true);
    chPrecoPadrao.setChecked(true);
    btCalcular.setVisible(false); // shown only while chCalculado is unticked

    // Read-only displays: light grey, out of the tab order.
    for (Edit* e : {&eValorFabrica, &eIRPJ, &eCSLL, &eFGTS, &eCusto, &eLucro, &eDifBalcao1, &eDifBalcao2})
        BloqueiaCampo(*e);
    for (Edit* e : atuais) BloqueiaCampo(*e);
    // Locked the same way as BloqueiaCampo does it, written out because the colour differs; fora
    // below gets a third colour.
    for (Edit* e : veldra) {
        e->setReadOnly(true);
        e->setTabStop(false);
        e->setColor(color::Silver);
    }
    for (Edit* e : fora) {
        e->setReadOnly(true);
        e->setTabStop(false);
        e->setColor(color::DarkGrey);
    }
    for (Edit* e : {&eVlr50, &eVlr60, &eVlr602, &eVlr70, &eVlr80, &eVlr90}) BloqueiaCampo(*e);
    // Unlike the fields above, these stay writable: only the Tab key passes them by, so tabbing
    // goes from one rate to the next without stopping at its computed value.
    for (Edit* e :
         {&vIPI_Entrada, &vSubstituicao, &vPIS_Entrada, &vCofins_Entrada, &vFrete, &vICMS_Entrada, &vIPI_Saida,
          &vICMS_Saida, &vPIS_Saida, &vCofins_Saida, &vDespesas, &vIRPJ, &vCSLL, &vPrevidencia, &vFGTS})
        e->setTabStop(false);
    // Disabled here rather than made read-only; ResetaRegistro disables the two check boxes
    // eSTPago and eICMSPago again for each new product.
    eDolarEntrada.setEnabled(false);
    eDolarEntradaCalculado.setEnabled(false);
    eSTPago.setEnabled(false);
    eICMSPago.setEnabled(false);
    // Hidden until MostraProduto meets a product whose Origem is 1.
    eDolar.setVisible(false);
    // The quotations live in their group: hidden with it, and out of the focus walk then.
    for (Edit* e : {&eDolarNegociado, &eDolarCalculado, &eDolarPago, &eDolarRecalculado, &eDtDolarNegociado,
                    &eDtDolarCalculado, &eDtDolarPago, &eDtDolarRecalculado})
        e->setParent(&eDolar);
    Panel1.setVisible(false);
    eProgressBar.setVisible(false);
    Panel2.setVisible(false);
    panCompras.setVisible(false);
    panEmbalagem.setVisible(false);
    Label30.setVisible(false);

    // The names the screen gives its numeric fields in what it says of them.
    struct Nome {
        // Points at a field of this record, so the table only lives for the loop below.
        Edit* campo;
        const char* nome;
    };
    // The list type is spelled out because a range-for cannot deduce Nome from nested braces. A
    // new numeric field needs an entry here to get its name, since copiaDe does not copy the
    // captions of Edit controls.
    for (Nome n : std::initializer_list<Nome>{
             {&eNF, "Nota Fiscal"},
             {&ePedido, "Pedido"},
             {&eIPI_Entrada, "IPI de entrada"},
             {&vIPI_Entrada, "Valor do IPI de entrada"},
             {&eSubstituicao, "Subst. Tributária"},
             {&vSubstituicao, "Valor da Subst. Tributária"},
             {&ePIS_Entrada, "PIS de entrada"},
             {&vPIS_Entrada, "Valor do PIS de entrada"},
             {&eCofins_Entrada, "Cofins de entrada"},
             {&vCofins_Entrada, "Valor da Cofins de entrada"},
             {&eFrete, "Frete"},
             {&vFrete, "Valor do Frete"},
             {&eICMS_Entrada, "ICMS de entrada"},
             {&vICMS_Entrada, "Valor do ICMS de entrada"},
             {&eValorFabrica, "Valor de Fábrica"},
             {&eCAT, "CAT"},
             {&eIPI_Saida, "IPI de saída"},
             {&vIPI_Saida, "Valor do IPI de saída"},
             {&eICMS_Saida, "ICMS de saída"},
             {&vICMS_Saida, "Valor do ICMS de saída"},
             {&ePIS_Saida, "PIS de saída"},
             {&vPIS_Saida, "Valor do PIS de saída"},
             {&eCofins_Saida, "Cofins de saída"},
             {&vCofins_Saida, "Valor da Cofins de saída"},
             {&eDespesas, "Despesas"},
             {&vDespesas, "Valor das Despesas"},
             {&eIRPJ, "IRPJ"},
             {&vIRPJ, "Valor do IRPJ"},
             {&eCSLL, "Cont. Social (CSLL)"},
             {&vCSLL, "Valor da Cont. Social (CSLL)"},
             {&ePREVIDENCIA, "Previdência"},
             {&vPrevidencia, "Valor da Previdência"},
             {&eFGTS, "FGTS"},
             {&vFGTS, "Valor do FGTS"},
             {&eCusto, "Custo de Saída"},
             {&eFilial, "Valor Filial"},
             {&eLucro, "Lucro"},
             {&eDifBalcao1, "% Lucro B1"},
             {&eDifBalcao2, "% Lucro B2"},
             {&VlCalculado1, "A Vista"},
             {&VlCalculado2, "30 dias"},
             {&VlCalculado3, "30 60 dias"},
             {&VlCalculado4, "30 60 90 dias"},
             {&VlBalcao5, "Balcão I"},
             {&VlBalcao6, "Balcão I I"},
             {&vlrFora1, "A Vista fora do Estado"},
             {&vlrFora2, "30 dias fora do Estado"},
             {&vlrFora3, "30 60 dias fora do Estado"},
             {&vlrFora4, "30 60 90 dias fora do Estado"},
             {&eDolarEntrada, "Dolar Entrada"},
             {&eDolarEntradaCalculado, "Dolar Entrada Calculado"},
             {&eDolarNegociado, "dólar Negociado"},
             {&eDolarCalculado, "dólar Calculado"},
             {&eDolarPago, "dólar Pago"},
             {&eDolarRecalculado, "dólar Recalculado"},
             {&ePromoNumerica, "Prom. Numér."},
             {&ePromoComissao, "Prom. Comiss."},
             {&eQuantMaxima, "Qde. Máxima de Venda"},
             {&eQde501, "Qde. 1 da tabela 50.000"},
             {&eQde502, "Qde. 2 da tabela 50.000"},
             {&eQde503, "Qde. 3 da tabela 50.000"},
             {&eQde60, "Qde. da tabela 60.000"},
             {&eQde701, "Qde. 1 da tabela 70.000"},
             {&eQde702, "Qde. 2 da tabela 70.000"},
             {&eQde703, "Qde. 3 da tabela 70.000"},
             {&eQde704, "Qde. 4 da tabela 70.000"},
             {&eQde80, "Qde. da tabela 80.000"},
         })
        n.campo->setCaption(n.nome);
    // A minus sign only where a value may be negative: the tax values and the branch value.
    for (Control* c : controls())
        if (c->type() == ControlType::Edit) static_cast<Edit*>(c)->negatives = false;
    // Must come after the loop that turns negatives off for every Edit registered so far; in the
    // other order these would lose their minus sign again. Profit and tax differences can fall
    // below zero, while rates and quantities keep refusing the sign.
    for (Edit* e : {&vIPI_Entrada, &vSubstituicao, &vPIS_Entrada, &vCofins_Entrada, &vFrete, &vICMS_Entrada,
                    &vIPI_Saida, &vICMS_Saida, &vPIS_Saida, &vCofins_Saida, &vDespesas, &vIRPJ, &vCSLL,
                    &vPrevidencia, &vFGTS, &eFilial, &eCusto, &eLucro, &eDifBalcao1, &eDifBalcao2})
        e->negatives = true;

    eData.setDate(clock().today());
    eDataEntrada.setDate(clock().today());
    for (Edit* e : {&eDtDolarNegociado, &eDtDolarCalculado, &eDtDolarPago, &eDtDolarRecalculado})
        e->setDate(clock().today());
    // Calculated prices start at one cent, not zero, and ResetaRegistro restores the same value.
    for (Edit* e : calculados) e->setValue(0.01);
}

// Never throws: a blank code, one with letters or one beyond 32 bits reads as 0, so "12" gives 12
// while "12a" and "3000000000" both give 0. Zero therefore stands for "no usable code".
long long Registro::codigo() const { return toIntDef(eCodigo.text()); }

// Fills only the header: the code, the caption, the kind flags and the visibility of the
// quotations. Prices and taxes keep what they held, so a caller wanting a blank record runs
// ResetaRegistro first.
void Registro::MostraProduto(const Produto& p) {
    produto = p;
    eCodigo.setText(std::to_string(p.Codigo));
    lblProduto.setCaption(p.Nome + " " + p.Fabricante);
    // Reads the caption back, so it has to follow the setCaption above; run earlier, it would
    // classify the product by the previous one's description.
    tipo = tipoProduto(p.Classe_id, p.Nome, lblProduto.caption());
    eDolar.setVisible(p.Origem == 1); // an imported product shows its quotations, as a load does
    registroResetado = false;
}

// Makes this record show what o shows, control by control, then takes over the plain members that
// no control holds.
void Registro::copiaDe(const Registro& o) {
    // Both records register the record's controls first and in the same order; a screen built
    // on a record adds its own controls after them.
    const auto& meus = controls();
    const auto& deles = o.controls();
    // Stops at the end of the shorter list, so a record can be copied to or from a screen that has
    // more controls.
    for (size_t i = 0; i < meus.size() && i < deles.size(); ++i) {
        Control& d = *meus[i];
        const Control& s = *deles[i];
        // The first pair that differs ends the whole copy of controls instead of being skipped,
        // because from there on the positions no longer correspond. The type test is also what
        // makes the static_casts below valid.
        if (d.name() != s.name() || d.type() != s.type()) break;
        switch (d.type()) {
        case ControlType::Edit: {
            auto& e = static_cast<Edit&>(d);
            const auto& de = static_cast<const Edit&>(s);
            // The handler is taken out and put back around setText, so this record keeps its own
            // reaction and does not receive the other's.
            auto reacao = std::exchange(e.OnChange, nullptr); // the copy runs no reaction
            e.setText(de.text());
            e.OnChange = std::move(reacao);
            break;
        }
        case ControlType::CheckBox:
            static_cast<CheckBox&>(d).setChecked(static_cast<const CheckBox&>(s).checked());
            break;
        case ControlType::RadioButton:
            static_cast<RadioButton&>(d).setChecked(static_cast<const RadioButton&>(s).checked());
            break;
        case ControlType::ComboBox: {
            auto& c = static_cast<ComboBox&>(d);
            const auto& sc = static_cast<const ComboBox&>(s);
            // The items go first, since an index only has meaning within its list. Equal lists are
            // left in place.
            if (c.items() != sc.items()) c.setItems(sc.items());
            // An index below 0 means the source has no item selected, so its text is carried over
            // instead.
            if (sc.itemIndex() >= 0) c.setItemIndex(sc.itemIndex());
            else c.setText(sc.text());
            break;
        }
        // Remaining control types, such as labels, hold their content in the caption.
        default: d.setCaption(s.caption()); break;
        }
        // Shared by all control types: the lock state is copied with the value, so a field that
        // was locked for the source's product is locked here too.
        d.setEnabled(s.enabled());
        d.setVisible(s.visible());
        d.setReadOnly(s.readOnly());
    }
    // The product and its kind flags travel together, because tipo was derived from this product
    // and would not fit another.
    produto = o.produto;
    tipo = o.tipo;
    LojaBalcaoPorFaixa = o.LojaBalcaoPorFaixa;
    if (precosPadrao != o.precosPadrao) precosPadrao = o.precosPadrao;
    CalculoAlterado = o.CalculoAlterado;
    IcmsEntradaPadrao = o.IcmsEntradaPadrao;
    memIPI = o.memIPI;
    memSubstituicao = o.memSubstituicao;
    memICMS = o.memICMS;
    memICMSSaida = o.memICMSSaida;
    segundaPassagemFora = o.segundaPassagemFora;
    for (int i = 0; i < 4; ++i) cotacaoLembrada[i] = o.cotacaoLembrada[i];
}

// Read-only rather than disabled: the user cannot type, but the program goes on writing with
// setValue, as ResetaRegistro does to atuais.
void Registro::BloqueiaCampo(Edit& e) {
    e.setReadOnly(true);
    e.setColor(color::LightGrey);
    e.setTabStop(false);
}

// Undoes all three settings of BloqueiaCampo; a property added to one has to be added to the
// other.
void Registro::LiberaCampo(Edit& e) {
    e.setReadOnly(false);
    e.setColor(color::White);
    e.setTabStop(true);
}

// Blanks the record for the next product. It leaves produto, the code and the caption as they are,
// so the last product can still be read afterwards.
void Registro::ResetaRegistro() {
    // Always today, whatever was typed; the dates below are replaced only when they are invalid.
    eData.setDate(clock().today());
    // The other dates carry over from product to product, but only a text that reads as a date.
    for (Edit* e : {&eDataEntrada, &eDtDolarNegociado, &eDtDolarCalculado, &eDtDolarPago, &eDtDolarRecalculado})
        if (!e->date().isValid()) e->setDate(clock().today());
    for (Edit* e : {&eNF,          &ePedido,         &eIPI_Entrada,  &eSubstituicao, &ePIS_Entrada, &eCofins_Entrada,
                    &eFrete,       &eICMS_Entrada,   &eValorFabrica, &eFilial,       &eCAT,         &eIPI_Saida,
                    &eICMS_Saida,  &ePIS_Saida,      &eCofins_Saida, &eDespesas,     &eIRPJ,        &eCSLL,
                    &ePREVIDENCIA, &eFGTS,           &eCusto,        &eLucro,        &vIPI_Entrada, &vSubstituicao,
                    &vPIS_Entrada, &vCofins_Entrada, &vFrete,        &vICMS_Entrada, &vIPI_Saida,   &vICMS_Saida,
                    &vPIS_Saida,   &vCofins_Saida,   &vDespesas,     &vIRPJ,         &vCSLL,        &vPrevidencia,
                    &vFGTS,        &ePromoNumerica})
        e->setValue(0);
    // Locked again as well as zeroed, so a field opened for the previous product does not stay
    // open for the next.
    for (Edit* e : fora) {
        e->setValue(0);
        e->setReadOnly(true);
    }
    for (Edit* e : atuais) e->setValue(0);
    for (Edit* e : veldra) e->setValue(0);
    for (Edit* e : calculados) e->setValue(0.01);
    // Unticked and disabled together, so that no tick is left behind which the user could not
    // remove.
    for (CheckBox* c : {&eSTPago, &eICMSPago}) {
        c->setChecked(false);
        c->setEnabled(false);
    }
    // Lifts any lock the previous product put on the outgoing tax rates.
    for (Edit* e : {&eICMS_Saida, &ePIS_Saida, &eCofins_Saida}) LiberaCampo(*e);
    eECommerce.setChecked(false);
    // produto survives the reset, so this flag is what tells that the fields no longer show its
    // values. On a record that never held a product, Codigo is 0 and the flag stays as it was.
    if (produto.Codigo != 0) registroResetado = true; // a record that held a product
}

} // namespace tarvelo
