/*
 * Joins screen and data in one object: the controls are members, and loja() and descricao() read
 * straight from them instead of from a second copy. Members are built in declaration order, and
 * each control receives *this when the Form base is complete but later members are not. A load
 * starts from ResetaRegistro, then MostraProduto puts the product on the record, with
 * registroResetado marking the gap between the two. The values behind the controls, such as the
 * memories and the standard prices, are plain public fields, so callers keep them in step
 * themselves.
 */
#pragma once
#include "record/Controls.h"
#include "record/Form.h"
#include "record/Produto.h"

#include <array>
#include <string>
#include <vector>

namespace tarvelo {

// The calculation record: the main screen's fields, the loaded product with its kind flags,
// and the state the calculation reads (store, standard prices, typed-value memory).
class Registro : public Form {
public:
    // Both collaborators come in by reference and the declaration takes no ownership, so the
    // caller keeps them alive as long as the record may use them.
    Registro(Dialogs& dialogs, const Clock& clock);

    void ResetaRegistro(); // the record's defaults before each load
    void BloqueiaCampo(Edit& e);
    void LiberaCampo(Edit& e);
    // Puts a product on the record: code, description and kind flags.
    void MostraProduto(const Produto& p);
    // Makes this record a scratch copy of `outro`: every control's text, state and caption of
    // the record's own controls, the product and what the calculation reads. No reaction runs.
    void copiaDe(const Registro& outro);

    // The selected store, as the calculation compares it.
    const std::string& loja() const { return eLojas.text(); }
    // The code in eCodigo, 0 when it is not a number.
    long long codigo() const;
    // Read from the label, not from `produto`: assigning `produto` alone leaves this text as it
    // was, and a new caption changes the result without touching the product.
    const std::string& descricao() const { return lblProduto.caption(); }

    // The loaded product and its kind flags.
    Produto produto;
    // A separate member, so assigning `produto` does not refresh it. Change the two together, or
    // the calculation can meet one product with the flags of another.
    TipoProduto tipo;

    // --- state read by the calculation ---
    bool LojaBalcaoPorFaixa = false;
    // The vector does not sort itself: whoever fills it must keep the order, and readers must
    // allow for it being empty, as it is on a new record.
    std::vector<double> precosPadrao; // ascending
    bool CalculoAlterado = false;
    // Set by the reset, cleared once a product is on the record again: the review band stays empty.
    bool registroResetado = false;
    // A whole number: a rate such as 3.5 assigned here would be cut to 3, so fractional rates need
    // a double elsewhere.
    int IcmsEntradaPadrao = 0;

    // Typed-value memory of the entry rates and the exit ICMS.
    struct Memoria {
        // Zero is the starting value, so a pair nobody has filled looks the same as one that
        // remembers a typed 0.
        double entrada = 0, saida = 0;
    };
    Memoria memIPI, memSubstituicao, memICMS;
    // Independent of memICMS.saida in spite of the likeness: writing one leaves the other
    // unchanged, so check which of the two a piece of code reads.
    double memICMSSaida = 0;

    // The marker that lets the save run its out-of-state second pass at DORVALEG once.
    bool segundaPassagemFora = false;
    // Each dollar quotation as it was when its field was entered.
    double cotacaoLembrada[4] = {0, 0, 0, 0};

    // --- controls ---------------------------------------------------------------------------
    Label FCaption{*this, "FCaption"};
    // loja() hands out this text, and findStore compares it byte by byte with the store table. The
    // entries therefore need the table's exact `name`: "PELÚVA" finds its store, "PELUVA" or
    // "Pelúva" does not. No entries are given here, unlike eAutomatico.
    ComboBox eLojas{*this, "eLojas"};
    // Declared as Text, so the content need not be a number. codigo() turns such content into 0,
    // which a caller has to treat as no code before using it in a search.
    Edit eCodigo{*this, "eCodigo", FieldKind::Text};
    Edit eData{*this, "eData", FieldKind::Date};
    Edit eDataEntrada{*this, "eDataEntrada", FieldKind::Date};

    Edit eNF{*this, "eNF", FieldKind::Money, 2};
    Edit ePedido{*this, "ePedido", FieldKind::Money, 2};
    // From here most rates come as two controls, one starting with e and one with v. They are
    // separate objects and nothing in these declarations links them, so code that sets one without
    // running reactions has to bring the other into line.
    Edit eIPI_Entrada{*this, "eIPI_Entrada", FieldKind::Money, 2};
    Edit vIPI_Entrada{*this, "vIPI_Entrada", FieldKind::Float, 4};
    Edit eSubstituicao{*this, "eSubstituicao", FieldKind::Money, 2};
    Edit vSubstituicao{*this, "vSubstituicao", FieldKind::Float, 4};
    Edit ePIS_Entrada{*this, "ePIS_Entrada", FieldKind::Money, 2};
    Edit vPIS_Entrada{*this, "vPIS_Entrada", FieldKind::Float, 4};
    Edit eCofins_Entrada{*this, "eCofins_Entrada", FieldKind::Money, 2};
    Edit vCofins_Entrada{*this, "vCofins_Entrada", FieldKind::Float, 4};
    Edit eFrete{*this, "eFrete", FieldKind::Money, 2};
    Edit vFrete{*this, "vFrete", FieldKind::Float, 4};
    Edit eICMS_Entrada{*this, "eICMS_Entrada", FieldKind::Money, 2};
    Edit vICMS_Entrada{*this, "vICMS_Entrada", FieldKind::Float, 4};
    Edit eValorFabrica{*this, "eValorFabrica", FieldKind::Float, 3};
    // No v control goes with this one. The store table supplies 100 unless a row says otherwise;
    // FARLO and PENTIRO have 50, and PENTIRO also carries the flag that brings back 100 for some
    // tyres and tubes.
    Edit eCAT{*this, "eCAT", FieldKind::Float, 2};

    Edit eIPI_Saida{*this, "eIPI_Saida", FieldKind::Money, 2};
    Edit vIPI_Saida{*this, "vIPI_Saida", FieldKind::Float, 4};
    Edit eICMS_Saida{*this, "eICMS_Saida", FieldKind::Money, 2};
    Edit vICMS_Saida{*this, "vICMS_Saida", FieldKind::Float, 4};
    Edit ePIS_Saida{*this, "ePIS_Saida", FieldKind::Money, 2};
    Edit vPIS_Saida{*this, "vPIS_Saida", FieldKind::Float, 4};
    Edit eCofins_Saida{*this, "eCofins_Saida", FieldKind::Money, 2};
    Edit vCofins_Saida{*this, "vCofins_Saida", FieldKind::Float, 4};
    Edit eDespesas{*this, "eDespesas", FieldKind::Money, 2};
    Edit vDespesas{*this, "vDespesas", FieldKind::Float, 4};
    // The four pairs from here to vFGTS follow the order of the Encargos fields. Those are
    // percentages of the cash price: with VELDRA's 1.9, 1.3, 2.2 and 0.65, a cash price of 1000
    // gives 19, 13, 22 and 6.50.
    Edit eIRPJ{*this, "eIRPJ", FieldKind::Money, 2};
    Edit vIRPJ{*this, "vIRPJ", FieldKind::Float, 4};
    Edit eCSLL{*this, "eCSLL", FieldKind::Money, 2};
    Edit vCSLL{*this, "vCSLL", FieldKind::Float, 4};
    // The spelling changes between ePREVIDENCIA and vPrevidencia, in the members and in their name
    // strings, so one name cannot be derived from the other by swapping the first letter.
    Edit ePREVIDENCIA{*this, "ePREVIDENCIA", FieldKind::Money, 2};
    Edit vPrevidencia{*this, "vPrevidencia", FieldKind::Float, 4};
    Edit eFGTS{*this, "eFGTS", FieldKind::Money, 2};
    Edit vFGTS{*this, "vFGTS", FieldKind::Float, 4};

    Edit eCusto{*this, "eCusto", FieldKind::Money, 2};
    Edit eFilial{*this, "eFilial", FieldKind::Money, 2};
    Edit eLucro{*this, "eLucro", FieldKind::Money, 2};
    Edit eDifBalcao1{*this, "eDifBalcao1", FieldKind::Money, 2};
    Edit eDifBalcao2{*this, "eDifBalcao2", FieldKind::Money, 2};

    // The price levels: calculated, current, head store, out of state.
    Edit VlCalculado1{*this, "VlCalculado1", FieldKind::Money, 2};
    Edit VlCalculado2{*this, "VlCalculado2", FieldKind::Money, 2};
    Edit VlCalculado3{*this, "VlCalculado3", FieldKind::Money, 2};
    Edit VlCalculado4{*this, "VlCalculado4", FieldKind::Money, 2};
    // The series changes its name after the fourth level, and the current and head store fields
    // change the case of their first letter at the fifth. Building a control name from a prefix
    // and a level number therefore fails at 5 and 6.
    Edit VlBalcao5{*this, "VlBalcao5", FieldKind::Money, 2};
    Edit VlBalcao6{*this, "VlBalcao6", FieldKind::Money, 2};
    Edit vlAtual1{*this, "vlAtual1", FieldKind::Money, 2};
    Edit vlAtual2{*this, "vlAtual2", FieldKind::Money, 2};
    Edit vlAtual3{*this, "vlAtual3", FieldKind::Money, 2};
    Edit vlAtual4{*this, "vlAtual4", FieldKind::Money, 2};
    Edit VlAtual5{*this, "VlAtual5", FieldKind::Money, 2};
    Edit VlAtual6{*this, "VlAtual6", FieldKind::Money, 2};
    Edit vlVeldra1{*this, "vlVeldra1", FieldKind::Money, 2};
    Edit vlVeldra2{*this, "vlVeldra2", FieldKind::Money, 2};
    Edit vlVeldra3{*this, "vlVeldra3", FieldKind::Money, 2};
    Edit vlVeldra4{*this, "vlVeldra4", FieldKind::Money, 2};
    Edit VlVeldra5{*this, "VlVeldra5", FieldKind::Money, 2};
    Edit VlVeldra6{*this, "VlVeldra6", FieldKind::Money, 2};
    // Only four levels exist here, against six in the three series above, so a loop shared by all
    // the series has to stop at the fourth for these.
    Edit vlrFora1{*this, "vlrFora1", FieldKind::Money, 2};
    Edit vlrFora2{*this, "vlrFora2", FieldKind::Money, 2};
    Edit vlrFora3{*this, "vlrFora3", FieldKind::Money, 2};
    Edit vlrFora4{*this, "vlrFora4", FieldKind::Money, 2};

    Edit eDolarEntrada{*this, "eDolarEntrada", FieldKind::Money, 2};
    Edit eDolarEntradaCalculado{*this, "eDolarEntradaCalculado", FieldKind::Money, 2};
    // A Panel in spite of the e prefix it shares with the edits. The blanks around the caption are
    // part of the text.
    Panel eDolar{*this, "eDolar", " Cotações ($) "};
    Edit eDolarNegociado{*this, "eDolarNegociado", FieldKind::Money, 2};
    Edit eDolarCalculado{*this, "eDolarCalculado", FieldKind::Money, 2};
    Edit eDolarPago{*this, "eDolarPago", FieldKind::Money, 2};
    Edit eDolarRecalculado{*this, "eDolarRecalculado", FieldKind::Money, 2};
    Edit eDtDolarNegociado{*this, "eDtDolarNegociado", FieldKind::Date};
    Edit eDtDolarCalculado{*this, "eDtDolarCalculado", FieldKind::Date};
    Edit eDtDolarPago{*this, "eDtDolarPago", FieldKind::Date};
    Edit eDtDolarRecalculado{*this, "eDtDolarRecalculado", FieldKind::Date};

    Edit ePromoNumerica{*this, "ePromoNumerica", FieldKind::Integer};
    Edit ePromoComissao{*this, "ePromoComissao", FieldKind::Integer};
    Edit eQuantMaxima{*this, "eQuantMaxima", FieldKind::Integer};

    CheckBox chCalculado{*this, "chCalculado", "Exibir calculado"};
    CheckBox chPrecoPadrao{*this, "chPrecoPadrao", "Preço Padrão"};
    CheckBox eECommerce{*this, "eECommerce", "e-Commerce"};
    CheckBox chFora{*this, "chFora", "Exibir valores para fora do Estado"};
    CheckBox eRodape{*this, "eRodape", "Exibir rodapé"};
    CheckBox eSTPago{*this, "eSTPago", "ST Pago"};
    CheckBox eICMSPago{*this, "eICMSPago", "ICMS Pago"};
    // The answers are plain words, "NAO" without its accent, so a comparison with "NÃO" would
    // never match.
    ComboBox eAutomatico{*this, "eAutomatico", {"SIM", "NAO"}};

    Label lblProduto{*this, "lblProduto"};
    Label lblCodigo{*this, "lblCodigo"};
    Label lblItens{*this, "lblItens"};
    Label Label15{*this, "Label15"};
    Label Label57{*this, "Label57"};
    Label Label30{*this, "Label30"};
    // A Label, although its prefix is the one the edits use: it shows a caption and has no typed
    // value to read.
    Label eBikeUsada{*this, "eBikeUsada"};
    Label LabelLucroVeldra{*this, "LabelLucroVeldra"};
    Label Label1{*this, "Label1"};
    Label Label8{*this, "Label8"};
    Label Label61{*this, "Label61"};

    Button btGravar{*this, "btGravar", "Gravar (F5)"};
    Button btRepetir{*this, "btRepetir", "Repetir (F6)"};
    Button Button5{*this, "Button5", "Automático"};
    Button btCalcular{*this, "btCalcular", "Calcular"};
    Button btFlags{*this, "btFlags", "Flags"};
    Button Button7{*this, "Button7", "Rodapé Geral"};
    Button Button2{*this, "Button2", "Historico"};
    Button Button8{*this, "Button8", "&Fechar"};

    Panel Panel1{*this, "Panel1"};                   // progress text
    ProgressBar eProgressBar{*this, "eProgressBar"}; // the batch run's lines, hidden outside it
    Panel Panel2{*this, "Panel2", "Histórico"};      // history panel
    Panel panCompras{*this, "panCompras", "Compras"};
    Panel panEmbalagem{*this, "panEmbalagem"};
    Panel Grupo{*this, "Grupo", "Vendas"};

    // Promotion panel.
    CheckBox cb50000{*this, "cb50000", "50.000"};
    CheckBox cb60000{*this, "cb60000", "60.000"};
    CheckBox cb70000{*this, "cb70000", "70.000"};
    CheckBox cb80000{*this, "cb80000", "80.000"};
    CheckBox cb90000{*this, "cb90000", "90.000"};
    Label Label84{*this, "Label84"};
    Label Label90{*this, "Label90"};
    Label Label106{*this, "Label106"};
    Label Label118{*this, "Label118"};
    Label Label121{*this, "Label121"};
    // There are five checkboxes but six value fields, because both eVlr60 and eVlr602 exist. An
    // index over the checkboxes therefore does not line up with these fields.
    Edit eVlr50{*this, "eVlr50", FieldKind::Money, 2};
    Edit eVlr60{*this, "eVlr60", FieldKind::Money, 2};
    Edit eVlr602{*this, "eVlr602", FieldKind::Money, 2};
    Edit eVlr70{*this, "eVlr70", FieldKind::Money, 2};
    Edit eVlr80{*this, "eVlr80", FieldKind::Money, 2};
    Edit eVlr90{*this, "eVlr90", FieldKind::Money, 2};
    // The quantities are uneven too: three names begin with eQde50, one with eQde60, four with
    // eQde70, one with eQde80 and none with eQde90. Handle each group by name, not by a computed
    // position.
    Edit eQde501{*this, "eQde501", FieldKind::Integer};
    Edit eQde502{*this, "eQde502", FieldKind::Integer};
    Edit eQde503{*this, "eQde503", FieldKind::Integer};
    Edit eQde60{*this, "eQde60", FieldKind::Integer};
    Edit eQde701{*this, "eQde701", FieldKind::Integer};
    Edit eQde702{*this, "eQde702", FieldKind::Integer};
    Edit eQde703{*this, "eQde703", FieldKind::Integer};
    Edit eQde704{*this, "eQde704", FieldKind::Integer};
    Edit eQde80{*this, "eQde80", FieldKind::Integer};

    // Non-owning pointers, null after these initialisers, so they must be filled before a loop
    // uses them. They have to point at this record's own controls: pointers taken over from
    // another Registro would make this one read and write the other's fields.
    std::array<Edit*, 6> calculados{}, atuais{}, veldra{};
    // Index 0 to 3 only; an index of 4 or 5, valid in the three arrays above, runs past the end
    // here.
    std::array<Edit*, 4> fora{};
};

} // namespace tarvelo
