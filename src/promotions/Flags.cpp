#include "record/Numeric.h"
#include "promotions/TFormFlags.h"
#include "promotions/Promocoes.h"

namespace tarvelo {

namespace {
const char* const kConfirmaNumerica = "Confirma a altaração da promoção numérica?";
const char* const kConfirmaComissao = "Confirma a altaração da promoção de comissão?";
} // namespace

void Promocoes::ligaPromocoes() {
    tela.btFlags.OnClick = [this] { btFlagsClick(); };
    tela.ePromoNumerica.OnExit = [this] { ePromoNumericaExit(); };
    tela.ePromoComissao.OnExit = [this] { ePromoComissaoExit(); };
    // Enter moves on; Backspace goes back through the screen's own Backspace handling.
    tela.ePromoComissao.OnKeyPress = [this](char& ch) {
        if (ch == '\r') {
            ch = 0;
            tela.selectNext(true);
        }
    };
    tela.eAutomatico.OnClick = [this] { eAutomaticoClick(); };
    ligaPainelQuantidades();
}

void Promocoes::btFlagsClick() {
    const std::string produtoRef = tela.referenciaTexto();
    if (produtoRef.empty()) return; // no family on the screen: there is nothing to edit

    TFormFlags dlg(tela.dialogs(), tela.clock());
    TFormFlags::Valores atuais;
    for (int i = 0; i < 6; ++i) atuais.flag[i] = tela.flagsPromocao.flag[i];
    atuais.abc = tela.flagsPromocao.flagAbc.toStdString();
    dlg.mostra(atuais);
    if (!tela.dialogs().runModal(dlg)) return; // cancelled: nothing is written

    const TFormFlags::Valores v = dlg.valores();
    if (!tela.semBanco) {
        Params p{{":produto", QString::fromStdString(produtoRef)}};
        for (int i = 0; i < 6; ++i) p.emplace_back(QString(":flag%1").arg(i + 1), v.flag[i]);
        p.emplace_back(":flagAbc", QString::fromStdString(v.abc));
        tela.Qry_Geral.exec("Update or Insert into n_promocao (produto, flag1, flag2, flag3, flag4, flag5, flag6, "
                            "flag_Abc) Values (:produto, :flag1, :flag2, :flag3, :flag4, :flag5, :flag6, :flagAbc) "
                            "Matching (Produto)",
                            p);
    }
    for (int i = 0; i < 6; ++i) tela.flagsPromocao.flag[i] = v.flag[i];
    tela.flagsPromocao.flagAbc = QString::fromStdString(v.abc);
    // The two fields keep what they show; their next exit compares with the written values.
    tela.promoNumericaLembrada = v.flag[1];
    tela.promoComissaoLembrada = v.flag[0];
}

namespace {
// The exit of one flag field: asks, then writes that flag column alone. True when written.
bool gravaFlagDoCampo(TFormPrincipal& s, Edit& campo, long long& lembrada, const char* pergunta, const char* coluna) {
    const long long valor = campo.intValue(); // text that is not a number is reported, nothing written
    if (valor == lembrada) return false;
    const std::string produtoRef = s.referenciaTexto();
    if (produtoRef.empty()) return false; // no family on the screen: nothing to write to
    if (!s.dialogs().confirm(pergunta)) return false;
    if (!s.semBanco) {
        s.Qry_Geral.exec(QString("Update or Insert into n_promocao (produto, %1) Values (:produto, :promocao) "
                                 "Matching (Produto)")
                             .arg(coluna),
                         {{":produto", QString::fromStdString(produtoRef)}, {":promocao", valor}});
    }
    lembrada = valor;
    return true;
}
} // namespace

void Promocoes::ePromoNumericaExit() {
    if (gravaFlagDoCampo(tela, tela.ePromoNumerica, tela.promoNumericaLembrada, kConfirmaNumerica, "flag2"))
        tela.flagsPromocao.flag[1] = tela.promoNumericaLembrada; // the dialog opens with what was written
}

void Promocoes::ePromoComissaoExit() {
    if (gravaFlagDoCampo(tela, tela.ePromoComissao, tela.promoComissaoLembrada, kConfirmaComissao, "flag1"))
        tela.flagsPromocao.flag[0] = tela.promoComissaoLembrada;
}

void Promocoes::eAutomaticoClick() {
    const std::string escolha = tela.eAutomatico.text();
    if (escolha != "SIM" && escolha != "NAO") return; // only a picked item changes the setting
    tela.MostraProgresso("Gravando informação na loja " + tela.eLojas.text());
    if (!tela.semBanco) {
        tela.Qry_Geral.exec("Update Produtos Set Calc_Auto = :Calc_Auto Where Codigo_Referencia = :Codigo_Referencia",
                            {{":Calc_Auto", QString::fromStdString(escolha)},
                             {":Codigo_Referencia", tela.codigoReferencia()}});
    }
    if (escolha == "SIM") {
        LiberaPainelPromocoes();
    } else {
        // Armed, the panel's clearing takes every variant out of its promotion table.
        tela.painelArmado = true;
        LimpaPainelPromocoes();
    }
    tela.focus(tela.eDataEntrada);
    tela.Panel1.setVisible(false);
}

} // namespace tarvelo
