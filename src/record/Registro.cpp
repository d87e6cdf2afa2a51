#include "record/Registro.h"

#include "record/Numeric.h"

namespace tarvelo {

Registro::Registro(Dialogs& d, const Clock& c) : Form(d, c) {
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
    for (Edit* e : {&vIPI_Entrada, &vSubstituicao, &vPIS_Entrada, &vCofins_Entrada, &vFrete, &vICMS_Entrada,
                    &vIPI_Saida, &vICMS_Saida, &vPIS_Saida, &vCofins_Saida, &vDespesas, &vIRPJ, &vCSLL,
                    &vPrevidencia, &vFGTS})
        e->setTabStop(false);
    eDolarEntrada.setEnabled(false);
    eDolarEntradaCalculado.setEnabled(false);
    eSTPago.setEnabled(false);
    eICMSPago.setEnabled(false);
    eDolar.setVisible(false);
    Panel1.setVisible(false);
    eProgressBar.setVisible(false);
    Panel2.setVisible(false);
    panCompras.setVisible(false);
    panEmbalagem.setVisible(false);
    Label30.setVisible(false);

    eData.setDate(clock().today());
    eDataEntrada.setDate(clock().today());
    for (Edit* e : {&eDtDolarNegociado, &eDtDolarCalculado, &eDtDolarPago, &eDtDolarRecalculado})
        e->setDate(clock().today());
    for (Edit* e : calculados) e->setValue(0.01);

}

long long Registro::codigo() const { return toIntDef(eCodigo.text()); }

void Registro::MostraProduto(const Produto& p) {
    produto = p;
    eCodigo.setText(std::to_string(p.Codigo));
    lblProduto.setCaption(p.Nome + " " + p.Fabricante);
    tipo = tipoProduto(p.Classe_id, p.Nome, lblProduto.caption());
}

void Registro::BloqueiaCampo(Edit& e) {
    e.setReadOnly(true);
    e.setColor(color::LightGrey);
    e.setTabStop(false);
}

void Registro::LiberaCampo(Edit& e) {
    e.setReadOnly(false);
    e.setColor(color::White);
    e.setTabStop(true);
}

void Registro::ResetaRegistro() {
    eData.setDate(clock().today());
    for (Edit* e : {&eNF, &ePedido, &eIPI_Entrada, &eSubstituicao, &ePIS_Entrada, &eCofins_Entrada, &eFrete,
                    &eICMS_Entrada, &eValorFabrica, &eFilial, &eCAT, &eIPI_Saida, &eICMS_Saida, &ePIS_Saida,
                    &eCofins_Saida, &eDespesas, &eIRPJ, &eCSLL, &ePREVIDENCIA, &eFGTS, &eCusto, &eLucro,
                    &vIPI_Entrada, &vSubstituicao, &vPIS_Entrada, &vCofins_Entrada, &vFrete, &vICMS_Entrada,
                    &vIPI_Saida, &vICMS_Saida, &vPIS_Saida, &vCofins_Saida, &vDespesas, &vIRPJ, &vCSLL,
                    &vPrevidencia, &vFGTS, &ePromoNumerica})
        e->setValue(0);
    for (Edit* e : fora) {
        e->setValue(0);
        e->setReadOnly(true);
    }
    for (Edit* e : atuais) e->setValue(0);
    for (Edit* e : veldra) e->setValue(0);
    for (Edit* e : calculados) e->setValue(0.01);
    for (CheckBox* c : {&eSTPago, &eICMSPago}) {
        c->setChecked(false);
        c->setEnabled(false);
    }
    for (Edit* e : {&eICMS_Saida, &ePIS_Saida, &eCofins_Saida}) LiberaCampo(*e);
    eECommerce.setChecked(false);
}

} // namespace tarvelo
