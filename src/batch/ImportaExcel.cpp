#include "UTarvelo/Module.h"
#include "UTarvelo/TFormPrincipal.h"
#include "batch/Importacao.h"
#include "batch/TFormConfig.h"
#include "batch/TFrmLote.h"
#include "workbook/Workbook.h"

#include <algorithm>

namespace tarvelo {

namespace {

void mostraRelatorio(TFrmLote& lote) {
    lote.lblRelatorio.setCaption(lote.relatorio.texto().join('\n').toStdString());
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
    {
        TFormConfig config(lote.dialogs(), lote.clock(), pasta);
        config.mostra(lote.configColunas);
        if (!lote.dialogs().runModal(config)) return;
    }
    leConfigColunas(pasta, lote.configColunas);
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

    QueryPair consulta(principal.AIBZEB, "Qry_Geral");
    lote.pbImportacao.setRange(0, std::max(0, sheet->rowCount() - cfg.Cabecalho));
    lote.pbImportacao.setPosition(0);
    lote.pbImportacao.setVisible(true);
    struct Esconde {
        TFrmLote& l;
        ~Esconde() {
            l.pbImportacao.setVisible(false);
            mostraRelatorio(l);
        }
    } esconde{lote};
    Importacao imp({consulta, cfg, QString::fromStdString(lote.EmpresaLote), lote.valorAumentar(), localeDoUsuario(),
                    [&](const LinhaImportada& l) {
                        lote.csDados.append(linhaDaLista(l));
                        return lote.csDados.count();
                    },
                    [&](const std::string& m) { lote.dialogs().error(m); },
                    [&](int lidas) {
                        lote.pbImportacao.setPosition(lidas);
                        lote.repaint();
                    }});
    imp.importa(*sheet, rel);
    lote.btCalcular.setEnabled(!lote.csDados.empty());
    if (rel.incluidas == 0) lote.dialogs().message(rel.semLinhas().toStdString());
}

void instalaImportacao() { TFrmLote::importacao = ImportarExcel; }

} // namespace tarvelo
