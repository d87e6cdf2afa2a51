/*
 * Finds cash prices for a wanted margin and previews the price levels that follow from the chosen
 * one. Each change of the margin text runs resolve, which refills solucao_ and ends in
 * mostraEscolha; a click on one of the lines runs only mostraEscolha, so the solution is kept. The
 * solving and simulating functions get the screen's record and a separate scratch record. Applying
 * closes the dialog with a true result, after which precoEscolhido still answers from solucao_.
 */
#include "UTarvelo/TFormMargem.h"

#include "record/Numeric.h"

namespace tarvelo {

namespace {

std::string dinheiro(double v) { return formatFixed(v, 2, true); }

// The colour comes from the margin at two decimals, the precision of the caption, so 0.004 is
// coloured as 0.00 and not as a small gain.
void mostraLucro(Label& l, double lucro) {
    l.setCaption(dinheiro(lucro));
    l.setFontColor(corDaMargem(roundField(lucro, 2)));
}

void limpa(Label& l) {
    l.setCaption("");
    l.setFontColor(color::Black);
}

} // namespace

// The screen's record is kept by reference and must outlive this dialog.
TFormMargem::TFormMargem(Dialogs& dialogs, const Clock& clock, const Registro& tela)
    : Form(dialogs, clock), tela_(tela), rascunho_(silencio_, clock) {
    caption = "Preço pela margem";
    // The position here is the index into the simulated prices: niveis[0] shows precos[0], and so
    // on to the sixth.
    niveis = {&lblPreco1, &lblPreco2, &lblPreco3, &lblPreco4, &lblPreco5, &lblPreco6};
    eMargem.setCaption("Margem desejada (%)");
    rbExato.setChecked(true);
    // The locked promotions of the permissions lock the screen's price fields.
    const Edit& vista = tela.VlCalculado1;
    // Read once at construction: a later change to the screen's first price field does not alter
    // the lock.
    travado_ = !vista.enabled() || vista.readOnly() || !vista.visible();

    eMargem.OnKeyPress = [](char& ch) {
        if (ch == '.') ch = ',';
    };
    // The conditional covers the whole chain of tests: a digit, comma or minus is returned as it
    // is and other characters become 0.
    eMargem.filter = [](char ch) { return (ch >= '0' && ch <= '9') || ch == ',' || ch == '-' ? ch : char(0); };
    eMargem.OnChange = [this] { resolve(); };
    for (RadioButton* rb : {&rbExato, &rbAbaixo, &rbAcima}) rb->OnClick = [this] { mostraEscolha(); };
    btAplicar.OnClick = [this] { aplica(); };
    btCancelar.OnClick = [this] { closeModal(false); };
    setTabOrder({&eMargem, &rbExato, &rbAbaixo, &rbAcima, &btAplicar, &btCancelar});
}

void TFormMargem::mostra() {
    lblLucroAtual.setCaption("Margem atual: " + tela_.eLucro.text());
    // Setting a text that is already there cannot be relied on to raise the change reaction, so
    // the equal case solves directly.
    if (eMargem.text() == tela_.eLucro.text()) resolve();
    else eMargem.setText(tela_.eLucro.text()); // solves through its change reaction
    focus(eMargem);
    eMargem.selectAll(); // typing replaces the shown margin
}

double TFormMargem::precoEscolhido() const {
    if (rbAbaixo.checked() && solucao_.temAbaixo) return solucao_.abaixo;
    if (rbAcima.checked() && solucao_.temAcima) return solucao_.acima;
    return solucao_.exato;
}

void TFormMargem::resolve() {
    // Starting from an empty solution keeps a failed conversion from leaving the previous price
    // available.
    solucao_ = SolucaoMargem{};
    // A blank margin is no margin: read as 0 % it would solve for a margin nobody asked for.
    const bool branco = eMargem.text().find_first_not_of(" \t") == std::string::npos;
    try {
        if (branco) solucao_.motivo = "Margem em branco: digite a margem desejada, como 30,00.";
        else solucao_ = resolvePrecoPelaMargem(tela_, rascunho_, eMargem.value());
    } catch (const ConversionError&) { solucao_.motivo = "Margem inválida: digite um número, como 30,00."; }
    const SolucaoMargem& s = solucao_;
    if (s.ok) {
        lblPrecoExato.setCaption(dinheiro(s.exato));
        mostraLucro(lblLucroExato, s.lucroExato);
    } else {
        limpa(lblPrecoExato);
        limpa(lblLucroExato);
    }
    struct Vizinho {
        RadioButton* rb;
        Label* preco;
        Label* lucro;
        bool tem;
        double valor, margem;
    };
    for (const Vizinho& v :
         {Vizinho{&rbAbaixo, &lblPrecoAbaixo, &lblLucroAbaixo, s.ok && s.temAbaixo, s.abaixo, s.lucroAbaixo},
          Vizinho{&rbAcima, &lblPrecoAcima, &lblLucroAcima, s.ok && s.temAcima, s.acima, s.lucroAcima}}) {
        v.rb->setEnabled(v.tem);
        if (v.tem) {
            v.preco->setCaption(dinheiro(v.valor));
            mostraLucro(*v.lucro, v.margem);
        } else {
            limpa(*v.preco);
            limpa(*v.lucro);
        }
    }
    // The neighbours need both a solved margin and a standard price on their side; the exact line
    // needs only the solution.
    rbExato.setEnabled(s.ok);
    // A line that has no price any more gives way to the exact one.
    if ((rbAbaixo.checked() && !rbAbaixo.enabled()) || (rbAcima.checked() && !rbAcima.enabled())) {
        rbAbaixo.setChecked(false);
        rbAcima.setChecked(false);
        rbExato.setChecked(true);
    }
    // Called directly because the selection may be unchanged while the prices behind it are new.
    mostraEscolha();
}

void TFormMargem::mostraEscolha() {
    PrecosDigitados d;
    // The solution is tested first, so precoEscolhido is not simulated when there is no price; d
    // is read only when ok is true.
    const bool ok = solucao_.ok && simulaPrecoDigitado(tela_, rascunho_, precoEscolhido(), d);
    for (size_t i = 0; i < niveis.size(); ++i) niveis[i]->setCaption(ok ? dinheiro(d.precos[i]) : "");
    if (ok) mostraLucro(lblLucroEscolhido, d.lucro);
    else limpa(lblLucroEscolhido);
    if (!solucao_.ok) lblMensagem.setCaption(solucao_.motivo);
    else if (travado_)
        lblMensagem.setCaption("Os preços deste produto estão bloqueados: nenhum preço pode ser aplicado.");
    else lblMensagem.setCaption("");
    btAplicar.setEnabled(ok && !travado_);
}

void TFormMargem::aplica() {
    // Checked again here because Enter reaches this method without going through the button.
    if (!solucao_.ok) {
        dialogs().message(solucao_.motivo.empty() ? "Digite a margem desejada." : solucao_.motivo);
        return;
    }
    if (travado_ || !btAplicar.enabled()) {
        dialogs().message(lblMensagem.caption());
        return;
    }
    closeModal(true);
}

bool TFormMargem::formKey(Key k) {
    if (modalDialogKey(k)) return true; // Esc cancels; Enter on a focused button presses it
    if (k != Key::Enter) return false;
    aplica(); // Enter anywhere else applies
    return true;
}

} // namespace tarvelo
