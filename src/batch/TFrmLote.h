#pragma once
#include "batch/BatchList.h"
#include "batch/ConfigColunas.h"
#include "batch/Execucao.h"
#include "batch/RelatorioImportacao.h"
#include "batch/TirarTabela.h"
#include "record/Controls.h"
#include "data/Database.h"
#include "record/Form.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace tarvelo {

class TFormPrincipal;

// The results view's grid column of the variants each line changed (no field of the list).
inline constexpr const char* kColunaVariantes = "Variantes";

// The list grid's rows: the lines of a batch list, cells by field name.
class ListaGrid : public GridData {
public:
    explicit ListaGrid(BatchList& list) : list_(list) {}
    bool numericField(const std::string& field) const override;
    std::string cellText(int row, const std::string& field) const override;
    std::string editText(int row, const std::string& field) const override;
    int maxLength(const std::string& field) const override;
    void setCellText(int row, const std::string& field, const std::string& text) override;
    int rowCount() const override { return filtro_.empty() ? list_.count() : static_cast<int>(linhas_.size()); }
    int currentRow() const override;
    void setCurrentRow(int row) override { list_.setCurrent(linha(row)); }

    // A value typed into a cell: the line, the field, and the text before and after.
    std::function<void(int linha, const std::string& campo, const std::string& antes, const std::string& depois)>
        aoDigitar;

    // Only the lines of this mark ("SIM", "NÃO"); empty: every line.
    void filtra(const std::string& marca);
    const std::string& filtro() const { return filtro_; }
    // The lines the filter keeps, found again after the list changed.
    void refiltra();
    // The list's line (0-based) a grid row shows.
    int linha(int row) const { return filtro_.empty() || row < 0 ? row : linhas_.at(row); }
    // A results view's column "Variantes": how many variants each line of the list changed.
    std::vector<int> variantes;

private:
    const FieldDef* def(const std::string& field) const;
    BatchList& list_;
    std::string filtro_;
    std::vector<int> linhas_; // the list's line of each grid row, with a filter
};

// What the buyer changed on the list screen since the import, for "Todas as lojas": the edits
// that apply to every store's rows as they apply to this store's ("Todos", deleted lines), and
// those that belong to one line of this store (typed values, lines added by hand).
struct EdicoesLista {
    std::optional<int> todos; // the percentage of the last "Todos"
    // Deleted lines, in order: the code and which of that code's lines it was (1-based), in the
    // list as it was at that moment.
    std::vector<std::pair<long long, int>> apagadas;
    std::vector<std::string> soNestaLoja; // each one said for the buyer
};

// The batch list screen: the list of product lines that one batch run prices and writes, built
// by import, by typed codes, from a list file or by editing the grid. Opened modally by the main
// screen's "Automático"; every close writes the list to the work file in the list folder.
class TFrmLote : public Form {
public:
    // Works on the main screen's database and folders; its errors show as the main screen's.
    explicit TFrmLote(TFormPrincipal& principal);
    ~TFrmLote() override;
    const char* formClass() const override { return "TFrmLote"; }
    TFormPrincipal& principal() const { return principal_; }

    // --- the list and its settings -----------------------------------------------------------
    BatchList csDados;
    ListaGrid grade{csDados};
    std::string EmpresaLote;     // the store of the lines added by hand
    ConfigColunas configColunas; // config_columns.ini, read when the screen is created
    Dialogs::FileOptions OpenDialog1;
    QString pastaListas() const; // the list folder
    QString arquivoTemporario() const { return pastaListas() + "/" + kWorkList; }
    static constexpr const char* kWorkList = "CalcTemp.xml";

    // --- handlers ------------------------------------------------------------------------------
    void Button1Click(); // "Importar Excel": the spreadsheet import
    // What "Importar Excel" runs: registered by the import, which this screen does not know.
    static inline std::function<void(TFrmLote&)> importacao;
    void Button8Click(); // "Inserir Item"
    void Button9Click(); // "Fechar (esc)"
    void DBGrid1Enter();
    void eCodigoKeyPress(char& ch);
    void eCodigoKeyUp(Key k);
    void AdicionaCodigo();  // Enter in eCodigo
    void Button6Click();    // "Deletar Item"
    void Button2Click();    // "Limpar Lista"
    void Button1111Click(); // "Todos"
    void Button3Click();    // "Salvar"
    void Button4Click();    // "Abrir"
    void eNaoCalcularClick();
    void csDadosAfterPost();
    void btCalcularClick();                             // "Executar"
    void btSimularClick();                              // "Simular": the run, with nothing written
    void btDesfazerClick();                             // "Desfazer lote…": a journal's run put back
    void btFecharClick();                               // "Fechar"
    void btnPromoClick();                               // "Tirar Tabela": its pop-up menu below the button
    void TirarTabelaClick(const ItemTirarTabela& item); // an item of the pop-up menu
    void FormClose();                                   // every close: the work file
    void closeByUser() override;                        // the window's close box

    // The columns the import's configuration and the price mode call for.
    void OcultarColunas(bool precos);
    // The results view of a run: the count per mark, the filter by mark, the count of variants
    // per line and the stored prices as a preview or a run has them.
    void MostraResultados();
    bool resultados() const { return resultados_; }
    bool simulacaoResultados = false;       // a preview's results view
    std::vector<VarianteGravada> variantes; // the variants the run's lines changed
    // "Variantes…": the panel of the current line's variants shown or hidden; a line's count of
    // variants opened (a double click on it) shows it.
    void btVariantesClick();
    void AbreVariantes();
    void eFiltroMarcaClick(); // the filter chosen: the grid shows the lines of that mark
    // "Exportar…": the results as a spreadsheet (.xlsx) in the list folder, under a name the user types.
    void btExportarClick();
    std::string lojaResultados; // the store of a results view of "Todas as lojas" (empty: the main screen's)
    // "Todas as lojas": after an import, the rows the workbook holds for each store of the chain,
    // then, after a confirmation, the workbook imported and run at every one of them by
    // tarvelo-batch --chain (each store exactly as a run at that store), a progress row per
    // store, and one results view per store.
    void btTodasLojasClick();
    // The tarvelo-batch program "Todas as lojas" runs; empty: the one beside this program.
    static inline QString programaCadeia;
    // Steps the "Aumentar" spin field by delta.
    void IncrementaValor(int delta);
    int valorAumentar() const; // the "Aumentar" value; text that is no whole number reads 0

    // --- controls ------------------------------------------------------------------------------
    // Top bar.
    Button Button1{*this, "Button1", "Importar Excel"};
    Button btnPromo{*this, "btnPromo", "Tirar Tabela"};
    Button btTodasLojas{*this, "btTodasLojas", "Todas as lojas"};
    // Its pop-up menu: one item a promotion range ("TODAS", "50.000" ...), hidden until shown.
    Panel PopupMenu1{*this, "PopupMenu1"};
    std::vector<std::unique_ptr<Button>> itensMenu;
    static constexpr int kAlturaBotao = 25; // the menu opens this far below the button's top
    CheckBox eNaoCalcular{*this, "eNaoCalcular", "Não calcular"};
    CheckBox eLucroNegativo{*this, "eLucroNegativo", "Permitir Lucro Negavito"};
    CheckBox eSalvarPrecos{*this, "eSalvarPrecos", "Guardar Preço Anterior"};
    CheckBox eMaiorValor{*this, "eMaiorValor", "Considerar o maior valor (P3 / P4)"};

    DataGrid DBGrid1{*this, "DBGrid1"};

    // Bottom bar.
    Label Label1{*this, "Label1", "Aumentar"};
    Edit eValor{*this, "eValor", FieldKind::Integer};
    Label Label2{*this, "Label2", "%"};
    Button Button1111{*this, "Button1111", "Todos"};
    Label eQtd{*this, "eQtd", "Qtd.: "};
    Button Button8{*this, "Button8", "Inserir Item"};
    Button Button2{*this, "Button2", "Limpar Lista"};
    Button Button6{*this, "Button6", "Deletar Item"};
    Button Button3{*this, "Button3", "Salvar"};
    Button Button4{*this, "Button4", "Abrir"};
    Button btCalcular{*this, "btCalcular", "Executar"};
    Button btSimular{*this, "btSimular", "Simular"};
    Button btDesfazer{*this, "btDesfazer", "Desfazer lote…"};
    bool Simulacao = false; // the screen closed with "Simular"
    // False for a preview's results view: its close leaves the work file as the list left it.
    bool gravaTrabalho = true;
    Button btFechar{*this, "btFechar", "Fechar"};

    // The results view only: the lines per mark, and the mark whose lines the grid shows.
    Label lblContagem{*this, "lblContagem"};
    Label lblFiltroMarca{*this, "lblFiltroMarca", "Mostrar:"};
    ComboBox eFiltroMarca{*this, "eFiltroMarca", {"Todas", "SIM", "NÃO"}};
    Button btExportar{*this, "btExportar", "Exportar…"};
    Button btVariantes{*this, "btVariantes", "Variantes…"};
    // The current line's variants, under the grid: their codes, tables and prices before and after.
    Panel pnVariantes{*this, "pnVariantes", "Variantes gravadas pela família"};
    DataGrid gridVariantes{*this, "gridVariantes"};

    Panel Panel2{*this, "Panel2"}; // the insert panel
    Label Label3{*this, "Label3", "Digite o código e tecle ENTER   "};
    Label Label4{*this, "Label4", "Código "}; // eCodigo's label
    Edit eCodigo{*this, "eCodigo"};
    Button Button9{*this, "Button9", "Fechar (esc)"};

    // The import: rows read of the rows in the sheet while it runs, and its report afterwards.
    ProgressBar pbImportacao{*this, "pbImportacao"};
    // Shown while an import runs: stops it before the next row, keeping the lines made so far.
    Button btCancelarImportacao{*this, "btCancelarImportacao", "Cancelar"};
    bool cancelaImportacao = false; // "Cancelar" was clicked during this import
    // While an import runs, every other control is disabled and the grid read-only, so that the
    // user may scroll and cancel and nothing else; afterwards they are as they were.
    void importacaoEmCurso(bool emCurso);
    bool importando() const { return importando_; }
    // "Todas as lojas": a row per store (its rows in the workbook, then how its run goes).
    Panel pnLojas{*this, "pnLojas", "Todas as lojas"};
    Label lblLojas{*this, "lblLojas"};
    Panel pnRelatorio{*this, "pnRelatorio", "Relatório da importação"};
    Label lblRelatorio{*this, "lblRelatorio"};
    RelatorioImportacao relatorio;
    EdicoesLista edicoes; // since the last import

protected:
    void handleError(std::exception_ptr e) override;
    // "Simular" can run what "Executar" can; the variants' panel follows the current line.
    void settled() override;
    // Esc closes a results view.
    bool formKey(Key k) override;

private:
    void habilitaCalcular() { btCalcular.setEnabled(!csDados.empty()); }
    void focaCodigo();

    // The variants of the line the grid's current row shows.
    class VariantesGrid : public GridData {
    public:
        explicit VariantesGrid(const TFrmLote& t) : t_(t) {}
        int rowCount() const override { return static_cast<int>(indices.size()); }
        bool numericField(const std::string& field) const override { return field != "Tabela"; }
        std::string cellText(int row, const std::string& field) const override;
        std::string editText(int row, const std::string& field) const override { return cellText(row, field); }
        void setCellText(int, const std::string&, const std::string&) override {}
        int currentRow() const override { return indices.empty() ? -1 : atual; }
        void setCurrentRow(int row) override { atual = row; }
        std::vector<size_t> indices; // into the screen's variants
        int atual = 0;

    private:
        const TFrmLote& t_;
    };
    VariantesGrid variantesGrid_{*this};
    void mostraVariantes();
    bool resultados_ = false;

    TFormPrincipal& principal_;
    QueryPair qryLote;
    bool importando_ = false;
    bool gradeSomenteLeitura_ = false;
    std::vector<std::pair<Control*, bool>> habilitadosAntes_; // what the import disabled
};

// "Exportar…" of a results view: asks for the workbook's name, offering `sugerido`, and has
// `escreve` write it as that name in the list folder `pasta` (it returns how many texts it cut);
// says where it went, and of any text cut.
void exportaPlanilha(Dialogs& d, const QString& pasta, const std::string& sugerido,
                     const std::function<int(const QString&)>& escreve);
// The file "Todas as lojas" hands to tarvelo-batch --edits: the store whose list the screen holds
// and that list (a list file), run there as it is, and the lines deleted since the import, deleted
// from every other store's list too. JSON: {"store": S, "list": PATH, "deleted": [{"code": C,
// "nth": K}, ...]}.
struct ArquivoEdicoes {
    std::string loja;
    QString lista;
    std::vector<std::pair<long long, int>> apagadas;
};
void gravaEdicoes(const QString& arquivo, const ArquivoEdicoes& e);
// Throws std::runtime_error with the reason for a file that cannot be read or is not such a file.
ArquivoEdicoes leEdicoes(const QString& arquivo);

// "Automático": opens the list screen for the selected store.
void Automatico(TFormPrincipal& principal);
// Makes the main screens' "Automático" open the list screen.
void instalaLote();

} // namespace tarvelo
