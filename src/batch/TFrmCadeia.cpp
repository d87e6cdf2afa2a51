/*
 * Shows the outcome of a run over several stores: a summary text, a grid with one row per store,
 * and ways to open one store's lines or export them all. The caller fills lojas, deFora, precos
 * and simulacao and then calls Mostra, which builds the summary and refreshes the grid. The grid
 * reads its cells on demand through Linhas, which looks straight into lojas, so a row number is
 * also an index into that vector. Opening a store and exporting work from the same data.
 */
#include "batch/TFrmCadeia.h"

#include "batch/ListFile.h"
#include "batch/TFrmLote.h"
#include "UTarvelo/TFormPrincipal.h"


namespace tarvelo {

namespace {

// The columns of a store's row, as "Totais" has them.
std::vector<GridColumn> colunasLojas() {
    using A = GridColumn::Align;
    // The first text of each entry is the key that cellText compares, without accents, and the
    // second is the heading shown. A key changed here must change there too, or its cells come out
    // empty.
    return {{"Loja", "Loja", 110, true},
            {"Linhas", "Linhas", 60, true},
            {"SIM", "SIM", 60, true},
            {"NAO", "NÃO", 60, true},
            {"Recusadas", "Recusadas", 80, true},
            {"AbaixoMinimo", "Abaixo do mínimo", 130, true},
            {"Variantes", "Variantes", 75, true},
            {"Saida", "Saída", 50, true, A::Center},
            {"Erro", "Erro", 420, true}};
}

} // namespace

// The exit status is a number but is treated as a code, so it is left out here and centred in the
// grid.
bool TFrmCadeia::Linhas::numericField(const std::string& field) const {
    return field != "Loja" && field != "Erro" && field != "Saida";
}

// Gives an empty text for a row out of range or an unknown field. Store and error are answered
// first, so the totals are worked out only for the number columns.
std::string TFrmCadeia::Linhas::cellText(int row, const std::string& field) const {
    if (row < 0 || row >= rowCount()) return {};
    const FolhaResultados& f = t_.lojas[row];
    if (field == "Loja") return f.loja;
    if (field == "Erro") return f.erro;
    const TotaisLoja t = totaisDaLoja(f);
    const std::pair<const char*, int> numeros[] = {{"Linhas", t.linhas},         {"SIM", t.sim},
                                                   {"NAO", t.nao},               {"Recusadas", t.recusadas},
                                                   {"AbaixoMinimo", t.abaixoMinimo}, {"Variantes", t.variantes},
                                                   {"Saida", t.saida}};
    for (const auto& [nome, n] : numeros)
        if (field == nome) return std::to_string(n);
    return {};
}

TFrmCadeia::TFrmCadeia(TFormPrincipal& principal)
    : Form(principal.dialogs(), principal.clock()), principal_(principal) {
    caption = "Resultado — todas as lojas";
    gridLojas.setColumns(colunasLojas());
    // The grid gets a pointer to the member, so it shows whatever lojas holds later; no results
    // are needed at this point.
    gridLojas.setData(&linhas_);
    gridLojas.setReadOnly(true);
    btAbrirLoja.OnClick = [this] { btAbrirLojaClick(); };
    btExportar.OnClick = [this] { btExportarClick(); };
    btFechar.OnClick = [this] { btFecharClick(); };
    setTabOrder({&gridLojas, &btAbrirLoja, &btExportar, &btFechar});
    guarded([&] { focus(gridLojas); });
}

// Errors raised in this form are passed to the main form, which reports them.
void TFrmCadeia::handleError(std::exception_ptr e) { principal_.reportError(e); }

// Needs the results and the preview flag set beforehand. Three stores of which one has a nonzero
// exit status give "3 lojas: 2 até o fim, 1 com erro", followed by the line count and, if there
// are any, the lines below the minimum.
void TFrmCadeia::Mostra() {
    if (simulacao) caption = std::string("Resultado — todas as lojas — ") + kTituloSimulacao;
    int completas = 0, abaixo = 0;
    size_t linhas = 0;
    for (const FolhaResultados& f : lojas) {
        completas += f.saida == 0;
        linhas += f.linhas.size();
        abaixo += totaisDaLoja(f).abaixoMinimo;
    }
    std::string t = std::to_string(lojas.size()) + (lojas.size() == 1 ? " loja: " : " lojas: ") +
                    std::to_string(completas) + " até o fim";
    if (completas < static_cast<int>(lojas.size()))
        t += ", " + std::to_string(lojas.size() - completas) + " com erro";
    t += "; " + textoLinhas(linhas);
    if (abaixo) t += "; " + textoAbaixoMinimo(abaixo);
    // The rows no store imported, as the chain's summary names them.
    for (const LinhasDeFora& d : deFora)
        t += "\ndeixadas de fora: " + textoLinhas(d.linhas) + " de " +
             (d.loja.empty() ? std::string("uma loja em branco") : "\"" + d.loja + "\"") + ": " + d.motivo;
    if (simulacao) t += std::string(" (") + kTituloSimulacao + ")";
    lblResumo.setCaption(t);
    // The selection returns to the first row before the grid is told of the new data, so it does
    // not point past the end of a shorter list.
    linhas_.atual = 0;
    btAbrirLoja.setEnabled(!lojas.empty());
    gridLojas.dataChanged();
}

// Enter opens a store only while the grid has the focus; elsewhere the key is reported as not
// handled.
bool TFrmCadeia::formKey(Key k) {
    if (k == Key::Esc) {
        btFecharClick();
        return true;
    }
    if (k == Key::Enter && focused() == &gridLojas) {
        btAbrirLojaClick();
        return true;
    }
    return false;
}

// Shows the selected store's lines in a batch form that lives only for this call. Its data, hidden
// columns and preview flag are set before MostraResultados, which is called once they are all in
// place.
void TFrmCadeia::btAbrirLojaClick() {
    const int r = linhas_.currentRow();
    if (r < 0 || r >= static_cast<int>(lojas.size())) return;
    const FolhaResultados& f = lojas[r];
    TFrmLote resultados(principal_);
    resultados.caption = "Resultado — " + f.loja + (simulacao ? std::string(" — ") + kTituloSimulacao : std::string());
    resultados.lojaResultados = f.loja;
    resultados.OcultarColunas(precos);
    resultados.csDados.replace(standardFields(), f.linhas);
    // The form serves here only to view a finished run, so calculating, simulating and undoing are
    // turned off.
    for (Button* b : {&resultados.btCalcular, &resultados.btSimular, &resultados.btDesfazer}) b->setEnabled(false);
    resultados.simulacaoResultados = simulacao;
    resultados.variantes = f.variantes;
    resultados.MostraResultados();
    dialogs().runModal(resultados);
    // Runs after the modal loop has returned and while the local form still exists.
    resultados.guarded([&] { resultados.closeByUser(); });
}

void TFrmCadeia::btExportarClick() {
    // The configured folder for list files is used, with listFolder() as the fallback when none is
    // set.
    const QString pasta = principal_.folders.listFiles.isEmpty() ? listFolder() : principal_.folders.listFiles;
    // The time is written with a hyphen, as in 14-05, because Windows does not allow a colon in
    // file names.
    const std::string sugerido = std::string(simulacao ? "Simulação " : "Resultado ") + "todas as lojas " +
                                 clock().now().toString("yyyy-MM-dd HH-mm").toStdString();
    // The same workbook as the chain's --report: "Totais", a sheet per store, "Variantes".
    exportaPlanilha(dialogs(), pasta, sugerido,
                    [&](const QString& arquivo) { return escreveResultadosXlsx(arquivo, lojas, true, deFora, simulacao); });
}

void TFrmCadeia::btFecharClick() { closeModal(false); }

} // namespace tarvelo
