#include "UTarvelo/Module.h"
#include "UTarvelo/TFormPrincipal.h"
#include "batch/Importacao.h"
#include "batch/TFormConfig.h"
#include "batch/TFrmLote.h"
#include "workbook/Workbook.h"

#include <algorithm>

namespace tarvelo {

namespace {

// Rows read between two showings of the new lines (and chances to cancel).
constexpr int kLinhasPorTela = 64;
// The most lines of spreadsheet rows the screen's report shows; its summary lines always show.
constexpr int kLinhasRelatorioTela = 2000;

void mostraRelatorio(TFrmLote& lote) {
    QStringList linhas;
    int detalhes = 0;
    lote.relatorio.escreveTexto([&](const QString& l, bool detalhe) {
        if (detalhe && ++detalhes > kLinhasRelatorioTela) {
            if (detalhes == kLinhasRelatorioTela + 1) linhas << QString();
            return;
        }
        linhas << l;
    });
    // Where the rows left out would be, how many there are.
    if (detalhes > kLinhasRelatorioTela)
        for (QString& l : linhas)
            if (l.isNull()) l = QString("… (mais %1 linhas do relatório)").arg(detalhes - kLinhasRelatorioTela);
    lote.lblRelatorio.setCaption(linhas.join('\n').toStdString());
    lote.pnRelatorio.setVisible(lote.relatorio.fim != RelatorioImportacao::Fim::NaoComecou);
}

} // namespace

// "Importar Excel": the column configuration, the question about the previous prices, the
// spreadsheet, then its rows into the list. The report of what became of every row stays on
// the screen, also when an error stopped the import.
void ImportarExcel(TFrmLote& lote) {
    TFormPrincipal& principal = lote.principal();
    const QString pasta = principal.folders.host;
    leConfigColunas(pasta, lote.configColunas);
    QString layout; // the layout whose columns this import uses (none: config_columns.ini)
    {
        TFormConfig config(lote.dialogs(), lote.clock(), pasta);
        config.mostra(lote.configColunas);
        if (!lote.dialogs().runModal(config)) return;
        layout = QString::fromStdString(config.layoutEscolhido());
        // "Ok" wrote the file, which is read again as the import starts; a run of the command line
        // takes what "Ok" confirmed and leaves the file as it was.
        if (config.gravaAoConfirmar) leConfigColunas(pasta, lote.configColunas);
        else if (config.confirmada) lote.configColunas = *config.confirmada;
    }
    const ConfigColunas& cfg = lote.configColunas;
    const bool precos = cfg.algumaAtiva() || cfg.precoAnterior();
    module().CalculaPrecos = precos;

    lote.eSalvarPrecos.setChecked(false);
    lote.OcultarColunas(precos);
    if (precos && lote.dialogs().confirmDefaultNo("Gostaria de salvar os preços anteriores?"))
        lote.eSalvarPrecos.setChecked(true);
    lote.eNaoCalcular.setEnabled(precos);
    lote.DBGrid1.setColumnVisible("Perc", lote.valorAumentar() != 0);

    // The same dialog as "Abrir", offering spreadsheets, the last one preselected.
    Dialogs::FileOptions opcoes = lote.OpenDialog1;
    opcoes.caption = "Importar Excel";
    opcoes.filter = "Planilhas (*.xlsx *.xls)";
    opcoes.defaultExt = ".xlsx";
    opcoes.selectedFile = module().UltimaPlanilha.toStdString();
    const auto arquivo = lote.dialogs().openFile(opcoes);
    if (!arquivo) return;
    module().UltimaPlanilha = QString::fromStdString(*arquivo);

    RelatorioImportacao& rel = lote.relatorio;
    rel = {};
    rel.arquivo = module().UltimaPlanilha;
    rel.aba = cfg.Aba;
    rel.layout = layout;
    std::unique_ptr<Workbook> wb;
    Sheet* sheet = nullptr;
    try {
        wb = Workbook::open(rel.arquivo);
        sheet = &wb->sheet(cfg.Aba);
    } catch (const WorkbookError& e) {
        // Nothing of the list is touched: the workbook's own message is shown.
        rel.fim = RelatorioImportacao::Fim::Abertura;
        rel.erro = QString::fromUtf8(e.what());
        mostraRelatorio(lote);
        throw;
    }
    // An import replaces the whole list, with the standard fields whatever file was open.
    lote.csDados.replace(standardFields(), {});
    lote.edicoes = {};
    lote.btTodasLojas.setEnabled(false);
    lote.pnLojas.setVisible(false);

    QueryPair consulta(principal.AIBZEB, "Qry_Geral");
    lote.pbImportacao.setRange(0, std::max(0, sheet->rowCount() - cfg.Cabecalho));
    lote.pbImportacao.setPosition(0);
    lote.pbImportacao.setVisible(true);
    // The lines reach the grid a block at a time: the list tells the screen of them only when a
    // block is shown, not once a line.
    BatchList& lista = lote.csDados;
    auto aoMudar = std::move(lista.onChange);
    auto aoGravar = std::move(lista.onPost);
    lista.onChange = nullptr;
    lista.onPost = nullptr;
    auto mostraBloco = [&] {
        if (aoMudar) aoMudar();
        if (aoGravar && !lista.empty()) aoGravar(lista.count() - 1);
    };
    lote.importacaoEmCurso(true);
    int lidasAteAgora = 0;
    // The end, also after an error: the last lines shown, the screen's controls back as they were.
    const std::function<void()> termina = [&] {
        if (!lote.importando()) return;
        lista.onChange = std::move(aoMudar);
        lista.onPost = std::move(aoGravar);
        if (lista.onChange) lista.onChange();
        if (lista.onPost && !lista.empty()) lista.onPost(lista.count() - 1);
        lote.pbImportacao.setPosition(lidasAteAgora);
        lote.importacaoEmCurso(false);
    };
    struct Esconde {
        TFrmLote& l;
        const std::function<void()>& termina;
        ~Esconde() {
            termina();
            l.pbImportacao.setVisible(false);
            mostraRelatorio(l);
        }
    } esconde{lote, termina};
    Importacao imp({consulta, cfg, QString::fromStdString(lote.EmpresaLote), lote.valorAumentar(), localeDoUsuario(),
                    [&](const LinhaImportada& l) {
                        lista.append(linhaDaLista(l));
                        return lista.count();
                    },
                    [&](const std::string& m) {
                        mostraBloco(); // the lines before a box are shown with it
                        lote.dialogs().error(m);
                    },
                    [&](int lidas) {
                        lidasAteAgora = lidas;
                        if (lidas % kLinhasPorTela != 0) return;
                        mostraBloco();
                        lote.pbImportacao.setPosition(lidas);
                        // The user may scroll the lines shown so far and click "Cancelar" meanwhile.
                        lote.repaintWithInput();
                    },
                    false, [&] { return lote.cancelaImportacao; }});
    imp.importa(*sheet, rel);
    termina();
    lote.btCalcular.setEnabled(!lote.csDados.empty());
    // The whole workbook read: it may go to every store whose rows it holds.
    lote.btTodasLojas.setEnabled(rel.fim == RelatorioImportacao::Fim::Terminou);
    if (rel.incluidas == 0) lote.dialogs().message(rel.semLinhas().toStdString());
}

void instalaImportacao() { TFrmLote::importacao = ImportarExcel; }

} // namespace tarvelo
