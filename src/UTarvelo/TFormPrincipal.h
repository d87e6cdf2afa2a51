#pragma once
#include "Controls.h"
#include "Database.h"
#include "Form.h"
#include "Module.h"
#include "Permissions.h"
#include "Produto.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tarvelo {

// The main screen: every control under its own name, the connection and query pairs, and the
// reactions of start-up, activation, keys and the record's resets.
class TFormPrincipal : public Form {
public:
    TFormPrincipal(Dialogs& dialogs, const Clock& clock, Folders folders);
    ~TFormPrincipal() override;

    // The host's call: caption, plug-in id, database, user and password. Returns false when
    // start-up failed (the information dialog has been shown; the screen is not to be shown).
    bool start(const std::string& caption, int idPlugin, const std::string& database,
               const std::string& user, const std::string& password);
    // Start-up without any database: the product and the standard prices come from outside.
    void startWithoutDatabase(const std::string& caption, const std::string& user);

    void activate() override; // FormActivate
    const char* formClass() const override { return "TFormPrincipal"; }
    void close();             // FormClose

    // Store selection as the user makes it (a chosen item of eLojas).
    void chooseStore(const std::string& name);

    // --- the record's routines -------------------------------------------------------------
    void ResetaRegistro();      // the record's defaults before each load
    void EntradaCodigo();       // the entry reset when the focus enters eCodigo
    void LimpaRodape();         // empties the footer and the promotion panel
    void LimpaPainelPromocoes();
    void MostraProgresso(const std::string& text);
    void LeConfiguracaoBases();
    void CarregaPrecosPadrao();
    void AvaliaPermissoes();
    void TrocaLoja();
    void BloqueiaCampo(Edit& e);
    void LiberaCampo(Edit& e);
    virtual void GravarCalculo() {}

    // Runs work on `location` and returns the connection to BaseAtual, also on failure.
    template <class F>
    void TrocaTemporaria(const QString& location, F&& work) {
        AIBZEB.withDatabase(location, BaseAtual, std::forward<F>(work));
    }

    // The loaded product and its kind flags.
    Produto produto;
    TipoProduto tipo;
    // Puts a product on the screen without the database: code, description and kind flags.
    void MostraProduto(const Produto& p);

    // --- state -------------------------------------------------------------------------------
    Folders folders;
    bool semBanco = false; // started without any database
    QString BaseAtual;
    std::string UsuarioAtual;
    int IdPlugin = 0;
    std::string LojaAnterior;
    bool LojaBalcaoPorFaixa = false;
    PermissionFlags permissoes;
    bool& PodeCalcular = permissoes.podeCalcular;
    bool& Pode50000 = permissoes.pode50000;
    bool& PodePromocoes = permissoes.podePromocoes;
    bool& PodeNegativo = permissoes.podeNegativo;
    std::vector<double> precosPadrao; // ascending
    double precoPadraoMin = 0, precoPadraoMax = 0;
    bool CalculoAlterado = false;
    bool painelArmado = false; // the promotion boxes write only while this is set
    int IcmsEntradaPadrao = 0;
    int screenWidth = 1366;

    // Typed-value memory of the entry rates and the exit ICMS.
    struct Memoria { double entrada = 0, saida = 0; };
    Memoria memIPI, memSubstituicao, memICMS;
    double memICMSSaida = 0;

    Connection AIBZEB;
    QueryPair Qry_Geral;  // with Tra_Geral
    QueryPair qryGeral;   // with traGeral
    QueryPair qry_Geral2; // with tra_Geral2

    // --- controls ---------------------------------------------------------------------------
    Label FCaption{*this, "FCaption"};
    ComboBox eLojas{*this, "eLojas"};
    Edit eCodigo{*this, "eCodigo", FieldKind::Text};
    Edit eData{*this, "eData", FieldKind::Date};
    Edit eDataEntrada{*this, "eDataEntrada", FieldKind::Date};

    Edit eNF{*this, "eNF", FieldKind::Money, 2};
    Edit ePedido{*this, "ePedido", FieldKind::Money, 2};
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
    Edit eIRPJ{*this, "eIRPJ", FieldKind::Money, 2};
    Edit vIRPJ{*this, "vIRPJ", FieldKind::Float, 4};
    Edit eCSLL{*this, "eCSLL", FieldKind::Money, 2};
    Edit vCSLL{*this, "vCSLL", FieldKind::Float, 4};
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
    Edit vlrFora1{*this, "vlrFora1", FieldKind::Money, 2};
    Edit vlrFora2{*this, "vlrFora2", FieldKind::Money, 2};
    Edit vlrFora3{*this, "vlrFora3", FieldKind::Money, 2};
    Edit vlrFora4{*this, "vlrFora4", FieldKind::Money, 2};

    Edit eDolarEntrada{*this, "eDolarEntrada", FieldKind::Money, 2};
    Edit eDolarEntradaCalculado{*this, "eDolarEntradaCalculado", FieldKind::Money, 2};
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
    ComboBox eAutomatico{*this, "eAutomatico", {"SIM", "NAO"}};

    Label lblProduto{*this, "lblProduto"};
    Label lblCodigo{*this, "lblCodigo"};
    Label lblItens{*this, "lblItens"};
    Label Label15{*this, "Label15"};
    Label Label57{*this, "Label57"};
    Label Label30{*this, "Label30"};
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

    Panel Panel1{*this, "Panel1"};     // progress text
    Panel Panel2{*this, "Panel2", "Histórico"}; // history panel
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
    Edit eVlr50{*this, "eVlr50", FieldKind::Money, 2};
    Edit eVlr60{*this, "eVlr60", FieldKind::Money, 2};
    Edit eVlr602{*this, "eVlr602", FieldKind::Money, 2};
    Edit eVlr70{*this, "eVlr70", FieldKind::Money, 2};
    Edit eVlr80{*this, "eVlr80", FieldKind::Money, 2};
    Edit eVlr90{*this, "eVlr90", FieldKind::Money, 2};
    Edit eQde501{*this, "eQde501", FieldKind::Integer};
    Edit eQde502{*this, "eQde502", FieldKind::Integer};
    Edit eQde503{*this, "eQde503", FieldKind::Integer};
    Edit eQde60{*this, "eQde60", FieldKind::Integer};
    Edit eQde701{*this, "eQde701", FieldKind::Integer};
    Edit eQde702{*this, "eQde702", FieldKind::Integer};
    Edit eQde703{*this, "eQde703", FieldKind::Integer};
    Edit eQde704{*this, "eQde704", FieldKind::Integer};
    Edit eQde80{*this, "eQde80", FieldKind::Integer};

    // Footer: the quantity grid (rows 30, 90, 366 days and transfers; columns normal, 50 000,
    // 60 000, 70 000, 80 000, cash and total), the money block and the arrivals.
    std::vector<std::unique_ptr<Label>> footerLabels;
    std::array<std::array<Label*, 7>, 4> gradeQuantidades{};
    std::array<Label*, 3> vendas{}, lucros{}, margens{};
    Label* Label12 = nullptr; Label* Label13 = nullptr; Label* LblUltimaChegada = nullptr;
    Label* Label17 = nullptr; Label* Label44 = nullptr; Label* Label48 = nullptr;
    Label* Label56 = nullptr; Label* Label58 = nullptr;
    std::vector<std::unique_ptr<RadioButton>> footerStores; // cVeldra … cPentiro, cTotal

    // Every edit field that follows the shared key rule.
    std::vector<Edit*> campos;
    std::array<Edit*, 6> calculados{}, atuais{}, veldra{};
    std::array<Edit*, 4> fora{};

protected:
    bool formKey(Key k) override;
    void handleError(std::exception_ptr e) override;

private:
    void wire();
    void sharedKey(char& ch);
    void buildFooter();
    std::string scrub(std::string text) const;
    std::string password_;
};

} // namespace tarvelo
