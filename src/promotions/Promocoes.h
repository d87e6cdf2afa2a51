#pragma once
#include "UTarvelo/TFormPrincipal.h"

namespace tarvelo {

// The main screen's promotion panel and flags: the five promotion tables' boxes with their rows
// in Tabela, the variants' quantity breaks, the flags dialog, the two flag fields and the
// family's automatic calculation setting.
class Promocoes : public PartePromocoes {
public:
    using TabelaPromocao = TFormPrincipal::TabelaPromocao;
    explicit Promocoes(TFormPrincipal& tela);

    void LimpaPainelPromocoes() override;
    void LiberaPainelPromocoes() override;
    void CarregaPainelPromocoes() override;
    BoundSql LeituraPainel(long long referencia) const override;
    void AlteraTabelaPromocao(TabelaPromocao& t); // the tick or untick of a box
    // Writes the quantity breaks of one variant (the procedure at the head store).
    void AtualizaQuantidades(long long codigo, long long q1, long long q2, long long q3, long long q4);
    void btFlagsClick();       // the flags dialog: all seven values written together
    void ePromoNumericaExit(); // flag 2, after a confirmation
    void ePromoComissaoExit(); // flag 1, after a confirmation
    void eAutomaticoClick();   // Calc_Auto of the family; the panel follows the setting

private:
    void ligaPainel();            // the boxes' clicks
    void ligaPromocoes();         // the flags button, the two flag fields and eAutomatico
    void ligaPainelQuantidades(); // label clicks, the Enter chain and the exits of the quantities
    void habilitaTabela(const TabelaPromocao& t, bool on);

    TFormPrincipal& tela;
};

// Makes every main screen built from now on carry the promotion panel and flags.
void instalaPromocoes();

} // namespace tarvelo
