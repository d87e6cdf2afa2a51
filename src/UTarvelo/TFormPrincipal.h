#pragma once
#include "record/Controls.h"
#include "data/Database.h"
#include "record/Form.h"
#include "UTarvelo/Module.h"
#include "data/Permissions.h"
#include "record/Registro.h"

#include <QDateTime>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tarvelo {

// The main screen: every control under its own name, the connection and query pairs, and the
// reactions of start-up, activation, keys and the record's resets.
class TFormPrincipal : public Registro {
public:
    TFormPrincipal(Dialogs& dialogs, const Clock& clock, Folders folders);
    ~TFormPrincipal() override;

    // The host's call: caption, plug-in id, database, user and password. Returns false when
    // start-up failed (the information dialog has been shown; the screen is not to be shown).
    bool start(const std::string& caption, int idPlugin, const std::string& database, const std::string& user,
               const std::string& password);
    // Start-up without any database: the product and the standard prices come from outside.
    void startWithoutDatabase(const std::string& caption, const std::string& user);

    void activate() override; // FormActivate
    const char* formClass() const override { return "TFormPrincipal"; }
    void close();        // FormClose
    void Button5Click(); // "Automático": the batch action registered in module().acaoLote

    // Store selection as the user makes it (a chosen item of eLojas).
    void chooseStore(const std::string& name);

    // --- the record's routines -------------------------------------------------------------
    void EntradaCodigo(); // the entry reset when the focus enters eCodigo
    // No product on the screen, as at start-up: the code and the product's labels emptied, the
    // record reset as on entering eCodigo, the focus on eCodigo.
    void SemProduto();
    void LimpaRodape(); // empties the footer and the promotion panel
    void LimpaPainelPromocoes();
    void MostraProgresso(const std::string& text);
    void LeConfiguracaoBases();
    void CarregaPrecosPadrao();
    void AvaliaPermissoes();
    void TrocaLoja();  // the store chosen in eLojas is switched to, and the focus goes to eCodigo
    void TrocaBanco(); // the switch alone
    virtual void GravarCalculo(); // the installed save's GravarCalculo

    // --- the save: a part installed by saving/ ---------------------------------------------
    // The rows the installed save would write for the screen as it stands.
    std::vector<LinhaGravacao> LinhasGravacao() const;
    ParteGravacao& gravacao() { return *gravacao_; }
    bool cargaFalhou = false; // the last product load was cut by an error
    // The refusal of a save after a load cut by an error; false when there was none.
    bool RecusaCargaIncompleta();

    // --- footer (Rodape.cpp) -----------------------------------------------------------------
    void ligaRodape();   // builds the purchase panel rows and wires the footer's controls
    void MostraRodape(); // the footer of the store whose radio button is ticked
    // Reads sales and arrivals of the loaded family, accumulating; with comPainel the promotion
    // panel is filled from the same database, otherwise only the family's stock is read.
    void LeRodape(bool comPainel);
    void LeRodapeMarcado(bool& painelLido); // MostraRodape's reads; painelLido: the panel came from BaseAtual
    // The reads LeRodape makes (with the panel's, or the family's stock), sent together first.
    std::vector<BoundSql> LeiturasRodape(bool comPainel) const;
    long long referenciaRodape() const; // the family the footer reads: the digits of lblCodigo
    void LeEstoqueDaFamilia();              // Label15: the stock of the family's normal product
    void RecarregaPainelDaLoja();           // the panel from the connected database, the footer's stock kept
    void RodapeGeral();                     // Button7: the footer of several stores and the purchase panel
    void CalculaMargensRodape();            // the three margins from the money labels
    void MarcaRodapeDaLoja();               // ticks the radio button of the selected store
    // The footer's figures show a footer that was read; otherwise they are blank, never zeros
    // that would read as "never sold", and lblRodape says why.
    bool rodapeLido = false;
    void RodapeNaoLido(); // the figures blank, the footer not read
    void ZeraRodape();    // the figures at zero, for the reads to add to
    bool figuraDoRodape(const Control& c) const;
    Label lblRodape{*this, "lblRodape"};
    // The arrivals' block, its caption naming the store whose arrivals it shows.
    Panel grpChegadas{*this, "grpChegadas", "Chegadas"};
    std::string lojaLida; // the store whose footer is being read
    std::vector<std::unique_ptr<Label>> comprasLabels; // the purchase panel's cells
    // While "TOTAL GERAL" sums the stores: the latest arrival shown and the stock summed so far.
    bool rodapeSomando = false;
    QDate chegadaSomada;
    long long estoqueSomado = 0;
    bool estoqueVisto = false;

    // --- the promotion panel and flags: a part installed by promotions/ -------------------
    void LiberaPainelPromocoes();
    void CarregaPainelPromocoes();
    // The five promotion tables in panel order, with their controls.
    struct TabelaPromocao {
        const char* nome;      // "50000" ...
        const char* progresso; // the progress text after the store name
        CheckBox* caixa;
        Label* rotulo; // the variant's code
        std::vector<Edit*> precos;
        std::vector<Edit*> quantidades;
    };
    std::array<TabelaPromocao, 5> tabelas{};
    // The panel table of a variant code (50 000 … 90 000 and above), null for other codes.
    TabelaPromocao* tabelaDoCodigo(long long codigo);
    std::string referenciaTexto() const; // lblCodigo trimmed: the family's key in n_promocao

    // --- product loading (Carga.cpp) -----------------------------------------------------------
    void ligaCarga();
    void CarregaProduto(); // the enter of eData
    void MostraUltimoCalculo();
    void CarregaCalculoAnterior();
    BoundSql LeituraCalculoAnterior() const; // the read CarregaCalculoAnterior makes
    static BoundSql LeituraCalculoAnterior(long long referencia);
    // The same rows with the code bound: one text for every code, prepared once.
    static BoundSql LeituraCalculoAnteriorLigada(long long referencia);
    // The reads a load of `codigo` (of the family of `referencia`) makes in a batch run, so that
    // the run can make them for many lines at once: the product, its previous calculation and
    // the promotion panel; the previous calculation also as the same read with the code bound
    // (one text for every line).
    struct LeiturasCarga {
        BoundSql produto, calculoAnterior, painel;
        BoundSql calculoAnteriorLigado;
    };
    LeiturasCarga LeiturasDaCargaEmLote(long long codigo, long long referencia) const;
    void PrecosVeldra();                // the same code's prices at the head store
    void DicasOrigem();                 // the origin hints of the selected store
    void TravaPrecos();                 // the price-field lock of the locked numeric promotions
    void MostraPrecosFora();            // chFora: the variants' out-of-state or ordinary prices in the panel
    long long codigoReferencia() const; // the digits of lblCodigo
    QString connectedStore() const { return AIBZEB.connected() ? AIBZEB.databaseName() : QString(); }
    // The promotion flags loaded with the product and the two fields as they were loaded.
    struct FlagsPromocao {
        long long flag[6] = {0, 0, 0, 0, 0, 0};
        QString flagAbc;
        bool carregadas = false;
    } flagsPromocao;
    long long promoNumericaLembrada = 0, promoComissaoLembrada = 0;

    // Runs work on `location` and returns the connection to BaseAtual, also on failure.
    template <class F>
    void TrocaTemporaria(const QString& location, F&& work) {
        AIBZEB.withDatabase(location, BaseAtual, std::forward<F>(work));
    }

    // --- state -------------------------------------------------------------------------------
    Folders folders;
    bool semBanco = false; // started without any database
    QString BaseAtual;
    QString BaseInicial; // the database the host started the screen on
    std::string UsuarioAtual;
    int IdPlugin = 0;
    std::string LojaAnterior;
    PermissionFlags permissoes;
    bool& PodeCalcular = permissoes.podeCalcular;
    bool& Pode50000 = permissoes.pode50000;
    bool& PodePromocoes = permissoes.podePromocoes;
    bool& PodeNegativo = permissoes.podeNegativo;
    int screenWidth = 1366;
    bool painelArmado = false; // the promotion boxes write only while this is set

    Connection AIBZEB;
    QueryPair Qry_Geral;  // with Tra_Geral
    QueryPair qryGeral;   // with traGeral
    QueryPair qry_Geral2; // with tra_Geral2
    // Every statement text is prepared once per attachment, for the life of the screen.
    Connection::KeepPrepared preparadas{AIBZEB};

    // Footer: the quantity grid (rows 30, 90, 366 days and transfers; columns normal, 50 000,
    // 60 000, 70 000, 80 000, cash and total), the money block and the arrivals.
    std::vector<std::unique_ptr<Label>> footerLabels;
    std::array<std::array<Label*, 7>, 4> gradeQuantidades{};
    std::array<Label*, 3> vendas{}, lucros{}, margens{};
    Label* Label12 = nullptr;
    Label* Label13 = nullptr;
    Label* LblUltimaChegada = nullptr;
    Label* Label17 = nullptr;
    Label* Label44 = nullptr;
    Label* Label48 = nullptr;
    Label* Label56 = nullptr;
    Label* Label58 = nullptr;
    std::vector<std::unique_ptr<RadioButton>> footerStores; // cVeldra … cPentiro, cTotal

    // Every edit field that follows the shared key rule.
    std::vector<Edit*> campos;

    // --- what the clerk checks before saving (Conferencia.cpp) -------------------------------
    Label lblLoja{*this, "lblLoja"}; // the selected store, large in the header
    Button btOutrasLojas{*this, "btOutrasLojas", "&Outras lojas"};
    // The prices the save would write for each existing variant, with exit cost and margin.
    Grid gridFamilia{*this,
                     "gridFamilia",
                     {"Tabela", "Código", "A Vista", "30 dias", "30 60 dias", "30 60 90 dias", "Balcão I", "Balcão I I",
                      "Custo de Saída", "Lucro"}};
    // The loaded code in every store: cash price, last calculation's margin and date, stock.
    Grid gridLojas{*this, "gridLojas", {"Loja", "A Vista", "Lucro", "Último cálculo", "Estoque"}};
    void ligaConferencia();
    void AtualizaConferencia(); // the store label, the family's prices and the price marks
    void ConsultaOutrasLojas(); // btOutrasLojas: one temporary switch per store
    long long codigoLojas = 0;  // the code gridLojas was read for

    // --- the price history in Panel2 (Historico.cpp) -----------------------------------------
    void ligaHistorico();
    Label lblHistorico{*this, "lblHistorico"}; // one line: what the panel shows, or why nothing
    // The panel's table: one row per saved calculation, its current row the chosen one.
    DataGrid gridHistorico{*this, "gridHistorico"};
    Button btUsarCalculo{*this, "btUsarCalculo", "Usar este cálculo"};
    struct ColunaHistorico {
        const char* chave;  // the replay's key
        const char* titulo; // the panel's heading
    };
    // The panel's columns, in order: date and time, user, manual or batch, the spreadsheet, the
    // six prices, the exit cost, the margin, then the invoice value and the entry ICMS and IPI.
    static const std::vector<ColunaHistorico>& colunasHistorico();
    static constexpr size_t kColunasReplay = 12; // the first columns are what the replay dumps
    struct LinhaHistorico {
        QDateTime dataHora;
        std::string usuario;
        bool lote = false;
        std::string arquivo; // as stored: the spreadsheet's path of a batch save
        double vista = 0, custo = 0, lucro = 0;
        std::vector<std::string> textos; // one per column, as the panel shows them
    };
    std::vector<LinhaHistorico> historico; // newest first, at most kMaxHistorico
    Rows historicoLido;                    // the same rows as read, for "Usar este cálculo"
    int historicoLinha = -1;               // the selected row, -1 for none
    static constexpr int kMaxHistorico = 500;
    std::function<void()> OnHistorico; // the view redraws the rows
    bool produtoCarregado() const;     // the code in eCodigo is the loaded product's
    void MostraHistorico();            // Button2
    void FechaHistorico();             // Button8, and Esc while the panel shows
    void SelecionaHistorico(int linha);
    void UsaCalculoHistorico(); // btUsarCalculo, and Enter on a row of the table
    // While the panel shows, the focus goes round its table and buttons only.
    std::vector<Control*> focusRing() const override;
    // Puts a stored calculation's purchase and tax inputs back on the screen (row `linha` of
    // rows read from Calculo or log_calculo).
    void RepoeCalculo(const Rows& r, int linha);

    // --- the cash price for a wanted margin ------------------------------------------------
    Button btPrecoMargem{*this, "btPrecoMargem", "F8"}; // next to eLucro, outside the tab order
    void AbrePrecoPelaMargem();                         // F8 and btPrecoMargem

protected:
    bool formKey(Key k) override;
    void settled() override {
        AtualizaConferencia();
        lblRodape.setCaption(rodapeLido            ? ""
                             : eRodape.checked() ? "Rodapé não lido: carregue um produto"
                                                 : "Rodapé não lido: marque Exibir rodapé");
    }
    void handleError(std::exception_ptr e) override;

private:
    void wire();
    void montaTabelas();
    void abreNaLojaSede();
    void sharedKey(char& ch);
    void buildFooter();
    // Built by the installed factories; declared last, so they go before the controls they use.
    std::unique_ptr<GridData> historicoDados_; // gridHistorico's rows: the history's texts
    std::unique_ptr<PartePromocoes> promocoes_;
    std::unique_ptr<ParteGravacao> gravacao_;
};

} // namespace tarvelo
