#pragma once
#include "record/Controls.h"
#include "engine/Engine.h"
#include "record/Form.h"
#include "record/Registro.h"

#include <array>

namespace tarvelo {

// "Preço pela margem": the clerk types the margin wanted; the dialog shows the cash price that
// gives it through the selected store's own calculation, the standard prices just below and
// above with their margins, and the levels the derivation gives for the chosen one. It changes
// nothing itself: the main screen types the chosen price when it closes with Aplicar.
class TFormMargem : public Form {
public:
    TFormMargem(Dialogs& dialogs, const Clock& clock, const Registro& tela);
    const char* formClass() const override { return "TFormMargem"; }

    // Shows the screen's margin as the wanted one, solved, with the focus on it.
    void mostra();
    // The cash price of the chosen line; meaningful when the dialog closed with Aplicar.
    double precoEscolhido() const;
    const SolucaoMargem& solucao() const { return solucao_; }
    // The price fields of the screen are locked (a locked promotion): nothing is applied.
    bool travado() const { return travado_; }

    Label lblLucroAtual{*this, "lblLucroAtual"};
    Edit eMargem{*this, "eMargem", FieldKind::Money, 2};
    RadioButton rbExato{*this, "rbExato", "Preço exato"};
    Label lblPrecoExato{*this, "lblPrecoExato"};
    Label lblLucroExato{*this, "lblLucroExato"};
    RadioButton rbAbaixo{*this, "rbAbaixo", "Preço padrão abaixo"};
    Label lblPrecoAbaixo{*this, "lblPrecoAbaixo"};
    Label lblLucroAbaixo{*this, "lblLucroAbaixo"};
    RadioButton rbAcima{*this, "rbAcima", "Preço padrão acima"};
    Label lblPrecoAcima{*this, "lblPrecoAcima"};
    Label lblLucroAcima{*this, "lblLucroAcima"};
    // The six levels and the margin the screen shows once the chosen price is typed.
    Label lblPreco1{*this, "lblPreco1"};
    Label lblPreco2{*this, "lblPreco2"};
    Label lblPreco3{*this, "lblPreco3"};
    Label lblPreco4{*this, "lblPreco4"};
    Label lblPreco5{*this, "lblPreco5"};
    Label lblPreco6{*this, "lblPreco6"};
    Label lblLucroEscolhido{*this, "lblLucroEscolhido"};
    Label lblMensagem{*this, "lblMensagem"};
    Button btAplicar{*this, "btAplicar", "Aplicar"};
    Button btCancelar{*this, "btCancelar", "Cancelar"};

    std::array<Label*, 6> niveis{};

protected:
    bool formKey(Key k) override;

private:
    void resolve();
    void mostraEscolha();
    void aplica();

    const Registro& tela_;
    ScriptedDialogs silencio_; // the scratch record's boxes: none is shown
    Registro rascunho_;
    SolucaoMargem solucao_;
    bool travado_ = false;
};

} // namespace tarvelo
