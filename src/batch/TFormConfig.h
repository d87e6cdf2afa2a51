#pragma once
#include "batch/ConfigColunas.h"
#include "record/Controls.h"
#include "record/Form.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo {

// The column configuration screen: which spreadsheet column holds which item. "Ok" writes the
// whole of config_columns.ini in the host folder; Esc or "Cancelar" closes it without writing.
// The drop-down "Layout" offers the named layouts saved beside it: choosing one fills the screen,
// and "Ok" remembers the one chosen, so that the screen opens with it selected next time.
class TFormConfig : public Form {
public:
    TFormConfig(Dialogs& dialogs, const Clock& clock, QString hostFolder);
    const char* formClass() const override { return "TFormConfig"; }

    // Fills the screen from a configuration: numbers, letters, rules, and each table's price
    // fields and indicator by the rules of the screen; lists the saved layouts with the last one
    // "Ok" used selected. Puts the focus on the header line.
    void mostra(const ConfigColunas& c);
    // The configuration as the screen shows it, letters in upper case. Throws ConversionError
    // naming the field when the header line or the sheet number is not a whole number or is out
    // of its bounds (0–1 048 575; 1–4 096), or a letter field holds more than four characters, a
    // control character or anything but one to three letters naming a column up to XFD; `campo`
    // is then that field.
    ConfigColunas valores(Control** campo = nullptr) const;

    // The controls of one table's column, in the order normal, 50 000, 60 000, 70 000, 80 000,
    // 90 000.
    struct Coluna {
        ComboBox* regra = nullptr;
        std::array<Edit*, 6> precos{};
        Edit* quantidade = nullptr;    // none for the normal and the 90 000 tables
        CheckBox* indicador = nullptr; // none for the normal table
        Edit* tabela = nullptr;        // none for the normal table
        Button* limpar = nullptr;
    };
    std::array<Coluna, kTabelas> colunas{};

    void RegraChange(int tabela); // rule 1.1 for one table
    void eRegraNrChange();        // the normal rule, copied to the enabled promotion tables
    void LimparClick(int tabela);
    void btOkClick();
    // False for a run of the command line: "Ok" then writes neither config_columns.ini nor the
    // remembered layout, and the configuration it confirmed is only in `confirmada`.
    bool gravaAoConfirmar = true;
    std::optional<ConfigColunas> confirmada; // what "Ok" confirmed, as it would write it
    // The layout chosen in the drop-down since the screen was filled (empty: none was chosen, the
    // screen shows config_columns.ini, even with a remembered layout selected).
    const std::string& layoutEscolhido() const { return escolhido_; }
    void cbLayoutChange();       // fills the screen from the layout chosen
    void btSalvarLayoutClick();  // asks a name and saves the screen as that layout
    void btExcluirLayoutClick(); // removes the layout chosen

    Label lblTitulo{*this, "lblTitulo", "[  Informar as letras das colunas  ]"};
    Edit eCabecalho{*this, "eCabecalho"};
    Edit eAba{*this, "eAba"};
    Edit eCodigo{*this, "eCodigo"};
    Edit eEmpresa{*this, "eEmpresa"};
    Edit eOrigem{*this, "eOrigem"};
    Edit eFlag1{*this, "eFlag1"}, eFlag2{*this, "eFlag2"}, eFlag3{*this, "eFlag3"};
    Edit eFlag4{*this, "eFlag4"}, eFlag5{*this, "eFlag5"}, eFlag6{*this, "eFlag6"};
    Edit eFlagAbc{*this, "eFlagAbc"};
    Panel GroupBox1{*this, "GroupBox1", " Flags Compras "};
    Edit eCompras1{*this, "eCompras1"}, eCompras2{*this, "eCompras2"}, eCompras3{*this, "eCompras3"};
    Edit eObs{*this, "eObs"};

    ComboBox eRegraNr{*this, "eRegraNr"}, eRegra70{*this, "eRegra70"}, eRegra50{*this, "eRegra50"};
    ComboBox eRegra80{*this, "eRegra80"}, eRegra60{*this, "eRegra60"}, eRegra90{*this, "eRegra90"};
    Edit eNrPreco1{*this, "eNrPreco1"}, eNrPreco2{*this, "eNrPreco2"}, eNrPreco3{*this, "eNrPreco3"};
    Edit eNrPreco4{*this, "eNrPreco4"}, eNrPreco5{*this, "eNrPreco5"}, eNrPreco6{*this, "eNrPreco6"};
    Edit e70Preco1{*this, "e70Preco1"}, e70Preco2{*this, "e70Preco2"}, e70Preco3{*this, "e70Preco3"};
    Edit e70Preco4{*this, "e70Preco4"}, e70Preco5{*this, "e70Preco5"}, e70Preco6{*this, "e70Preco6"};
    Edit e50Preco1{*this, "e50Preco1"}, e50Preco2{*this, "e50Preco2"}, e50Preco3{*this, "e50Preco3"};
    Edit e50Preco4{*this, "e50Preco4"}, e50Preco5{*this, "e50Preco5"}, e50Preco6{*this, "e50Preco6"};
    Edit e80Preco1{*this, "e80Preco1"}, e80Preco2{*this, "e80Preco2"}, e80Preco3{*this, "e80Preco3"};
    Edit e80Preco4{*this, "e80Preco4"}, e80Preco5{*this, "e80Preco5"}, e80Preco6{*this, "e80Preco6"};
    Edit e60Preco1{*this, "e60Preco1"}, e60Preco2{*this, "e60Preco2"}, e60Preco3{*this, "e60Preco3"};
    Edit e60Preco4{*this, "e60Preco4"}, e60Preco5{*this, "e60Preco5"}, e60Preco6{*this, "e60Preco6"};
    Edit e90Preco1{*this, "e90Preco1"}, e90Preco2{*this, "e90Preco2"}, e90Preco3{*this, "e90Preco3"};
    Edit e90Preco4{*this, "e90Preco4"}, e90Preco5{*this, "e90Preco5"}, e90Preco6{*this, "e90Preco6"};
    Edit eQuantidade70{*this, "eQuantidade70"}, eQuantidade50{*this, "eQuantidade50"};
    Edit eQuantidade80{*this, "eQuantidade80"}, eQuantidade60{*this, "eQuantidade60"};
    CheckBox eEntraTabela70{*this, "eEntraTabela70"}, eEntraTabela50{*this, "eEntraTabela50"};
    CheckBox eEntraTabela80{*this, "eEntraTabela80"}, eEntraTabela60{*this, "eEntraTabela60"};
    CheckBox eEntraTabela90{*this, "eEntraTabela90"};
    Edit eEntraSaiTabela70{*this, "eEntraSaiTabela70"}, eEntraSaiTabela50{*this, "eEntraSaiTabela50"};
    Edit eEntraSaiTabela80{*this, "eEntraSaiTabela80"}, eEntraSaiTabela60{*this, "eEntraSaiTabela60"};
    Edit eEntraSaiTabela90{*this, "eEntraSaiTabela90"};
    Button btLimparNr{*this, "btLimparNr", "Limpar"}, btLimpar70{*this, "btLimpar70", "Limpar"};
    Button btLimpar50{*this, "btLimpar50", "Limpar"}, btLimpar80{*this, "btLimpar80", "Limpar"};
    Button btLimpar60{*this, "btLimpar60", "Limpar"}, btLimpar90{*this, "btLimpar90", "Limpar"};
    ComboBox cbLayout{*this, "cbLayout"};
    Button btSalvarLayout{*this, "btSalvarLayout", "Salvar layout como…"};
    Button btExcluirLayout{*this, "btExcluirLayout", "Excluir layout"};
    Button btOk{*this, "btOk", "Ok"};
    Button btCancelar{*this, "btCancelar", "Cancelar"};

    // Every field that takes column letters.
    std::vector<Edit*> letras;
    // The Enter chain of the fields and of the purchase group.
    std::vector<Control*> ordemEnter;
    static constexpr size_t kMaxLetras = 4;

protected:
    bool formKey(Key k) override;

private:
    void proximoEnter(Control& c);
    void preenche(const ConfigColunas& c);
    // The screen's values, or nothing after an error box that puts the focus on the bad field.
    std::optional<ConfigColunas> valoresOuErro();
    // Lists the saved layouts and selects `nome` among them (none when it is not one).
    void listaLayouts(const std::string& nome);
    QString hostFolder_;
    std::string layout_; // the layout chosen, empty when none
    std::string escolhido_;
};

} // namespace tarvelo
