/*
 * Runs the list calculation behind the main screen's Button5 from end to end, against databases
 * created for each test. The fixture plays the user through dialogs.onModal: the first modal call
 * fills the list screen and clicks a button, and a later one copies what the results view shows
 * and closes it. A test therefore sets its inputs and queues its answers before the click, then
 * checks the copies, the texts shown and the database rows. State that outlives a click, such as
 * the modal counter and the module() fields, has to be reset before the next one. The last tests
 * undo runs from their journals, through the screen or by calling the undo directly.
 */
#include "journal/Diario.h"
#include "journal/Tabelas.h"
#include "batch/Execucao.h"
#include "batch/ListFile.h"
#include "batch/TFrmLote.h"
#include "sim/Sim.h"
#include "UTarvelo/TFormPrincipal.h"
#include "support/TestDb.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "workbook/Workbook.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// What the main screen shows during an action: the progress texts, the bar and the footer switch.
struct Rastro : FormObserver {
    // Set in SetUp before the observer is installed; controlChanged dereferences it without a null
    // check, so the observer must not be attached while this is null.
    TFormPrincipal* s = nullptr;
    std::vector<std::string> label8;
    std::vector<int> posicoes;
    // Stays -1 until the bar is seen visible, so a run that never shows it cannot pass for one
    // with a maximum of 0.
    int maximo = -1;
    bool barraVista = false, rodapeDesligado = false;
    void controlChanged(Control& c) override {
        // Empty captions are skipped because a run ends by clearing the label; recorded, that
        // would add a trailing "" to the list of progress texts.
        if (c.name() == "Label8" && !c.caption().empty()) label8.push_back(c.caption());
        if (c.name() == "eProgressBar" && c.visible()) {
            barraVista = true;
            maximo = s->eProgressBar.maximum();
            // One step of the bar may notify more than once, so a position equal to the last one
            // recorded is dropped. A two-line run then reads {0, 1, 2}, however many notifications
            // came.
            if (posicoes.empty() || posicoes.back() != s->eProgressBar.position())
                posicoes.push_back(s->eProgressBar.position());
        }
        // A latch: the footer is switched on again by the end of the run, so its final state could
        // not show that it was off meanwhile.
        if (c.name() == "eRodape" && !s->eRodape.checked()) rodapeDesligado = true;
    }
};

using Campos = std::map<std::string, std::string>;

// The store KORVANE (and VELDRA, the head store) with 1000001, and 1000002 with 5000002; each
// normal product has a previous calculation.
class Automatico : public ::testing::Test {
protected:
    // GoogleTest calls this once, ahead of the first test of the suite, and not before each test
    // as SetUp.
    static void SetUpTestSuite() { instalaLote(); }
    void SetUp() override {
        veldra = dbs.create("veldra.fdb");
        loja = dbs.create("korvane.fdb");
        suporte = createSuporte(dbs);
        // Pairs of code and reference code. 5000002 refers to 1000002, which makes it a variant in
        // that family, while the other two refer to themselves. All start with prices 100 to 105
        // and a cost of 50, the figures later checks compare with.
        for (auto [c, r] : {std::pair{1000001, 1000001}, {1000002, 1000002}, {5000002, 1000002}})
            execSql(loja, {QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, "
                                   "Tabela, Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) "
                                   "values (%1, %2, 'PECA %1', 'FAB', 'ACESSORIOS', 'A', 'NR', 100, 101, 102, 103, "
                                   "104, 105, 50, 100)")
                               .arg(c)
                               .arg(r)});
        // Dated before the fixture clock's 2026-12-22, so that queries on that day find just the
        // rows a run added. The variant 5000002 gets no previous calculation.
        for (const char* c : {"1000001", "1000002"})
            execSql(loja, {QString("insert into Calculo (Codigo, Codigo_Referencia, Data, Nota_Fiscal, Pedido, IPI, "
                                   "ICM_Entrada, ICM_Saida, Custo_Saida, CAT) values (%1, %1, '2026-12-01', 60, 60, 5, "
                                   "12, 18, 50, 100)")
                               .arg(c)});
        writeDbConfig(home.path(), dbs, {{"VELDRA", veldra}, {"KORVANE", loja}}, suporte);
        listas = QDir(home.path()).filePath("listas");
        s = std::make_unique<TFormPrincipal>(dialogs, clock, Folders{home.path(), listas});
        ASSERT_TRUE(
            s->start("Tarvelo", 1, veldra.toStdString(), testUser().toStdString(), testPassword().toStdString()));
        s->activate();
        s->chooseStore("KORVANE");
        // With the standard prices off, a list price is stored as given, so 120 stays 120. The
        // test of the results view switches this on to see 118 become 119.9.
        s->chPrecoPadrao.setChecked(false);
        // Switched on beforehand, so that the run turning it off is a change the observer can see.
        s->eRodape.setChecked(true);
        rastro.s = s.get();
        // Installed last, so that the changes made by start-up, the store choice and the two boxes
        // above are not recorded as part of a run.
        s->setObserver(&rastro);
        // module() outlives the fixture. The path set here is expected again in the Arquivo column
        // of the calculations saved, and TearDown clears it for the next test.
        module().UltimaPlanilha = "/planilhas/precos.xlsx";
        dialogs.onModal = [this](Form& f) {
            auto& t = dynamic_cast<TFrmLote&>(f);
            // The counter tells the two screens apart: call 1 is the list screen, and a later call
            // is taken as the results view. A test that clicks Button5 again must first set modais
            // to 0, or the new list screen would be left unfilled and read as results.
            if (++modais == 1) {
                for (const Campos& campos : linhas) {
                    BatchLine l = t.csDados.newLine();
                    for (const auto& [k, v] : campos) l.set(k, v);
                    t.csDados.append(l);
                }
                // Price mode is a module-wide flag, so it is written on each pass, false included;
                // otherwise a value left by an earlier case would decide this one.
                module().CalculaPrecos = precos;
                if (naoCalcular) t.eNaoCalcular.setChecked(true);
                // The test's own hook comes after the lines and modes are in place but before the
                // buttons are enabled and clicked, so it can still change what the run is given.
                if (lista) lista(t);
                // The lines went straight into csDados, past the screen's own commands, so the
                // buttons are enabled by hand here. An empty list leaves both of them disabled.
                t.btCalcular.setEnabled(!t.csDados.empty());
                t.btSimular.setEnabled(t.btCalcular.enabled());
                // Closing wins over the other choices: with executar false the value of simular
                // does not matter.
                t.userClick(!executar ? t.btFechar : simular ? t.btSimular : t.btCalcular);
                return executar;
            }
            // Copied because the view is closed before the click on Button5 returns, and the test
            // makes its checks after that.
            resultados = t.csDados;
            tituloResultados = t.caption;
            resultadosExecutar = t.btCalcular.enabled();
            lucroVisivel = t.DBGrid1.column("Lucro")->visible;
            // Called after the copies are taken, so a filter, an export or an Esc tried by the
            // test does not alter what was captured.
            if (vista) vista(t);
            t.userClick(t.btFechar);
            return false;
        };
    }
    void TearDown() override {
        // rastro is declared after s and so destroyed before it; detaching keeps the screen's
        // destruction from notifying an observer that is gone. The replay test has already
        // released s, hence the check.
        if (s) s->setObserver(nullptr);
        module().UltimaPlanilha.clear();
        module().ArquivoLote.clear();
    }
    // Goes through the screen's own query object, so it needs a live s; the replay test, which
    // releases s, asks the simulator's screen instead.
    Rows q(const QString& sql) { return s->Qry_Geral.open(sql); }
    // Every dialog shown so far, in order, as "kind: text". Comparing the whole list also proves
    // that no other dialog appeared.
    std::vector<std::string> textos() {
        std::vector<std::string> t;
        for (const auto& d : dialogs.shown) t.push_back(std::string(dialogKindName(d.kind)) + ": " + d.text);
        return t;
    }
    // Counts promotion rows, of which SetUp inserts none, plus calculations dated on the clock's
    // day. It is 0 until a run writes: the calculations SetUp inserts carry an earlier date.
    int escritas() {
        return static_cast<int>(q("select count(*) n from N_Promocao").integer(0, "n") +
                                q("select count(*) n from Calculo where Data = '2026-12-22'").integer(0, "n"));
    }

    // The order of these members matters: the databases, the folder, the dialogs and the clock are
    // declared before the screen that uses them, so they are destroyed after it.
    DbFolder dbs;
    QString veldra, loja, suporte, listas;
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    // Stands still unless a test moves it. Its date is the one escritas() and the queries on
    // Calculo look for, so the two must change together.
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0))};
    std::unique_ptr<TFormPrincipal> s;
    Rastro rastro;

    // What the list screen is given, and what the results view showed.
    std::vector<Campos> linhas;
    // By default a list is executed for real and writes its own columns without prices; a test
    // sets precos to bring the price calculation in.
    bool precos = false, naoCalcular = false, executar = true, simular = false;
    std::function<void(TFrmLote&)> lista;
    std::function<void(TFrmLote&)> vista; // on the results view, before it closes
    int modais = 0;
    BatchList resultados;
    std::string tituloResultados;
    // Both start as the opposite of what the price-mode test expects, so that test fails if the
    // results view was never captured.
    bool resultadosExecutar = true, lucroVisivel = false;
};

// The ordinary line: its store is the one SetUp chooses, and its price of 120 differs from the
// stored 100, so a write shows.
const Campos kLinha1 = {{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"Empresa", "KORVANE"},
                        {"NovoPreco1", "120"}, {"Flag1", "5"},        {"ABC", "-"},
                        {"Obs", "-"}};
// Names a store other than the chosen one on purpose. It is accepted behind kLinha1 because the
// run compares the first line's store; placed first, it would end the action.
const Campos kLinha2 = {{"Codigo", "1000002"}, {"CodRef", "1000002"}, {"Empresa", "OUTRA"}, {"NovoPreco1", "150"},
                        {"Flag1", "6"},        {"ABC", "-"},          {"Obs", "-"}};

} // namespace

// One pass through a successful run, checked in three stages: what the observer saw meanwhile, the
// state the screen returns to, and what the results view, the work file and the database hold.
TEST_F(Automatico, ARunInPriceModeGoesThroughEveryLineAndShowsItsResults) {
    linhas = {kLinha1, kLinha2}; // only the first line's store is compared
    precos = true;
    // Queued before the click because the whole run, its question included, takes place inside
    // userClick.
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    EXPECT_EQ(textos(), (std::vector<std::string>{"confirm: Deseja calcular todos os 2 itens?"}));
    EXPECT_EQ(dialogs.beeps, 1);
    EXPECT_EQ(rastro.label8, (std::vector<std::string>{"Calculando o código 1000001 registro 1/2",
                                                       "Calculando o código 1000002 registro 2/2"}));
    EXPECT_TRUE(rastro.barraVista);
    EXPECT_EQ(rastro.maximo, 2);
    // Position 0 is the bar as it appears, then one step follows per line, so the last position
    // equals the maximum.
    EXPECT_EQ(rastro.posicoes, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(rastro.rodapeDesligado);
    // The end: the bar hidden, the text cleared, the footer on, the flags down, the focus on the code.
    EXPECT_FALSE(s->eProgressBar.visible());
    EXPECT_EQ(s->Label8.caption(), "");
    EXPECT_TRUE(s->eRodape.checked());
    EXPECT_FALSE(s->btGravar.enabled());
    // Both flags live in module() and outlast the screen's action; left up, they would carry over
    // to whatever the user does next.
    EXPECT_FALSE(module().LoteEmExecucao);
    EXPECT_FALSE(module().GravacaoLote);
    EXPECT_EQ(s->focused(), &s->eCodigo);
    // The last line's product is gone from the screen, whose record is reset as at start-up.
    EXPECT_EQ(s->eCodigo.text(), "");
    EXPECT_EQ(s->lblProduto.caption(), "");
    EXPECT_EQ(s->lblCodigo.caption(), "");
    EXPECT_EQ(s->eCusto.text(), "0,00");
    EXPECT_EQ(s->vlAtual1.text(), "0,00");
    EXPECT_EQ(s->VlCalculado1.text(), "0,01");
    // Copied from UltimaPlanilha, which SetUp filled; the same path is checked below in the saved
    // calculation.
    EXPECT_EQ(module().ArquivoLote, "/planilhas/precos.xlsx");
    // The results view: the run's list from the work file, with price columns, Executar disabled.
    ASSERT_EQ(modais, 2);
    ASSERT_EQ(resultados.count(), 2);
    EXPECT_EQ(resultados.line(0).text("Calculado"), "SIM");
    EXPECT_EQ(resultados.line(1).text("Calculado"), "SIM");
    // SetUp stores a cost of 50 for the product, while the list line brings none, so a value here
    // was filled in by the run.
    EXPECT_GT(resultados.line(0).number("CustoSaida"), 0);
    EXPECT_FALSE(resultadosExecutar);
    EXPECT_TRUE(lucroVisivel);
    // Reads the work file from disk, which shows that both lines were saved and not just kept in
    // memory by the screen.
    EXPECT_EQ(readListFile(listas + "/CalcTemp.xml").lines.size(), 2u);
    Rows c = q("select Codigo, calculo_lote, arquivo from Calculo where Data = '2026-12-22' order by Codigo");
    ASSERT_EQ(c.size(), 3); // 1000001, 1000002 and its 50 000 variant
    EXPECT_EQ(c.text(0, "calculo_lote"), "S");
    EXPECT_EQ(c.text(0, "arquivo"), "/planilhas/precos.xlsx");
    // The flag of the second line is stored although that line names another store.
    EXPECT_EQ(q("select Flag1 from N_Promocao where Produto = 1000002").integer(0, "Flag1"), 6);
    EXPECT_TRUE(ultimoLote().executado);
    EXPECT_FALSE(ultimoLote().interrompido);
    EXPECT_EQ(ultimoLote().feitas, 2);
}

// Mixes one line that is saved, one refused by the save and one that never reaches it, so that the
// marks, the prices read back, the counts and the filter each have something to tell apart.
TEST_F(Automatico, TheResultsViewShowsThePricesStoredAfterEachLineItsCountsAndAFilterByMark) {
    // Snapped to the standard prices, a cash price of 118 is not what the list says; a line with
    // rule "Individual" and no price 2 is refused by the save; a line without a cash price is "NÃO".
    s->chPrecoPadrao.setChecked(true);
    // The list's 118 lies between the entries 114.9 and 119.9 and is stored as 119.9.
    s->precosPadrao = {9.9, 49.9, 99.9, 104.9, 109.9, 114.9, 119.9, 124.9, 129.9, 199.9};
    Campos snap = kLinha1, recusada = kLinha1, semPreco = kLinha1;
    snap["NovoPreco1"] = "118";
    // Moved to the other product so that its prices stay 100 to 105: the first line's save, which
    // changes 1000001, cannot hide that this one wrote nothing.
    recusada["Codigo"] = recusada["CodRef"] = "1000002";
    recusada["RegraPrecoCalculo"] = "1";
    // Keeps the code 1000001, so the prices read back for this line are those the first line
    // stored, although the line itself writes none.
    semPreco.erase("NovoPreco1");
    linhas = {snap, recusada, semPreco};
    precos = true;
    std::string contagem;
    bool contagemVisivel = false, escFecha = false;
    std::vector<std::vector<std::string>> filtrados; // the codes the grid shows per filter
    vista = [&](TFrmLote& t) {
        contagem = t.lblContagem.caption();
        contagemVisivel = t.lblContagem.visible() && t.eFiltroMarca.visible();
        // From the expected lists below, 1 shows the SIM lines, 2 the NÃO lines and 0 the whole
        // list. Ending on 0 leaves the view unfiltered.
        for (int filtro : {1, 2, 0}) {
            t.eFiltroMarca.setItemIndex(filtro);
            // Setting the index and then clicking stands for a user's choice in the box; the rows
            // are read after both.
            t.userClick(t.eFiltroMarca);
            std::vector<std::string> codigos;
            for (int r = 0; r < t.grade.rowCount(); ++r) codigos.push_back(t.grade.cellText(r, "Codigo"));
            filtrados.push_back(codigos);
        }
        t.userKey(Key::Esc); // closes a results view
        // Read here, while the form still exists; after the handler returns there is no form left
        // to ask.
        escFecha = t.closed();
    };
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    ASSERT_EQ(resultados.count(), 3);
    // Read back from the database after each line: the snapped family of 1000001, the unchanged
    // prices of the refused line, and the prices the first line left to the third.
    const std::vector<double> snapped = {119.9, 124.9, 129.9, 199.9, 205.9, 216.2};
    // One row per list line, one column per price level. The third row equals the first because
    // both lines are about 1000001.
    const std::vector<std::vector<double>> gravados = {snapped, {100, 101, 102, 103, 104, 105}, snapped};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(resultados.line(i).number("Gravado" + std::to_string(k + 1)), gravados[i][k], 1e-9)
                << "line " << i + 1 << " level " << k + 1;
    EXPECT_EQ(resultados.line(0).text("Calculado"), "SIM");
    EXPECT_EQ(resultados.line(1).text("Calculado"), "NÃO");
    EXPECT_NE(resultados.line(1).text("Mensagem"), "");
    EXPECT_EQ(resultados.line(2).text("Calculado"), "NÃO");
    EXPECT_TRUE(contagemVisivel);
    EXPECT_TRUE(escFecha);
    // The two NÃO lines differ: the second was turned down by the save and counts as refused,
    // while the third had no cash price to save, so the figure in brackets is 1.
    EXPECT_EQ(contagem, "SIM: 1   NÃO: 2 (recusadas pela gravação: 1)");
    // Under each filter the rows keep the order of the list, and a code that occurs in two lines
    // is listed twice.
    EXPECT_EQ(filtrados, (std::vector<std::vector<std::string>>{{"1000001"},
                                                                {"1000002", "1000001"},
                                                                {"1000001", "1000002", "1000001"}}));
}

// Clicks Exportar three times on the open results view, with one queued answer for the name box
// per click, then reads the written workbook back cell by cell.
TEST_F(Automatico, ExportarWritesTheResultsAsASpreadsheetInTheListFolderUnderTheNameTyped) {
    linhas = {kLinha1};
    precos = true;
    bool visivel = false;
    vista = [&](TFrmLote& t) {
        visivel = t.btExportar.visible();
        // A name that cannot be a file's is refused; a cancelled box writes nothing; then a name.
        for (const std::optional<std::string>& nome :
             {std::optional<std::string>("a/b"), std::optional<std::string>(), std::optional<std::string>("fim")}) {
            // An empty optional stands for a cancelled box. The queue is refilled just before each
            // click, so an answer cannot be used by the wrong one.
            dialogs.queueInput(nome);
            t.userClick(t.btExportar);
        }
    };
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    EXPECT_TRUE(visivel);
    // The listing proves two things at once: the extension is added to the typed name, and the
    // refused and the cancelled attempts left no spreadsheet in the folder.
    EXPECT_EQ(QDir(listas).entryList({"*.xlsx"}), QStringList{"fim.xlsx"});
    EXPECT_NE(textos().back().find("information: Planilha gravada: "), std::string::npos) << textos().back();
    const auto wb = Workbook::open(listas + "/fim.xlsx");
    ASSERT_EQ(wb->sheetCount(), 2);
    Sheet& folha = wb->sheet(1);
    EXPECT_EQ(folha.name(), "KORVANE");
    // The heading row plus the single list line.
    EXPECT_EQ(folha.rowCount(), 2);
    EXPECT_EQ(folha.cell("A1").text, "Código");
    // Read as a number: the code is stored as a numeric cell, not as text.
    EXPECT_EQ(folha.cell("A2").number, 1000001);
    EXPECT_EQ(folha.cell("D2").text, "SIM");
    // Column N holds the first stored price, the value the results view showed as Gravado1.
    EXPECT_EQ(folha.cell("N2").number, resultados.line(0).number("Gravado1"));
}

TEST_F(Automatico, WithoutCalculationTheQuestionIsTheOtherOneAndLinesDefinePrices) {
    linhas = {kLinha1};
    precos = true;
    naoCalcular = true;
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    EXPECT_EQ(textos(), (std::vector<std::string>{"confirm: Deseja apena atualizar os preços de todos os 1 itens?"}));
    EXPECT_EQ(rastro.label8, (std::vector<std::string>{"Definindo preços para o código 1000001 registro 1/1"}));
    // The line gives price 1 alone, 120, yet level 4 goes from 103 to 126: the further levels are
    // filled in even when nothing is calculated.
    EXPECT_DOUBLE_EQ(q("select Veldra4 from Produtos where Codigo = 1000001").number(0, "Veldra4"), 126);
    EXPECT_EQ(resultados.line(0).text("Calculado"), "SIM");
    EXPECT_EQ(resultados.line(0).text("Mensagem"), "");
    EXPECT_DOUBLE_EQ(resultados.line(0).number("Gravado4"), 126);
}

// Table-driven: each case sets the modes and the lines, runs the list and compares mark, reason
// and counts. The same low price is left out when calculating and written, but counted apart, when
// not.
TEST_F(Automatico, EveryNaoLineSaysWhyAndALineBelowTheMinimumWrittenWithoutCalculationIsCountedApart) {
    // 1000002 below its family's minimum as the import marks it, and its variant 5000002 marked
    // with it; a line without a cash price; one whose rule needs a price 2 it does not have.
    Campos abaixo = kLinha1, familia = kLinha1, semPreco = kLinha1, semNivel = kLinha1;
    // A price of 9,99 against a minimum of 10 falls short by a cent. The NÃO mark is set in
    // advance, as the import would leave it.
    abaixo["Codigo"] = abaixo["CodRef"] = "1000002";
    abaixo["NovoPreco1"] = "9,99";
    abaixo["PrecoMinimo"] = "10";
    abaixo["PrecoMinimo2"] = "12";
    abaixo["Calculado"] = "NÃO";
    // Copied after the mark and the minimum are set, so it carries both. Its own price of 50 is
    // well above 10, so the reason reported must be the family's and not its own.
    familia = abaixo;
    familia["Codigo"] = "5000002";
    familia["NovoPreco1"] = "50";
    semPreco.erase("NovoPreco1");
    semNivel["RegraPrecoCalculo"] = "1";
    semNivel["NovoPreco1"] = "130";
    struct Caso {
        const char* nome;
        bool precos, naoCalcular, lucroNegativo;
        std::vector<Campos> linhas;
        // The expected reason is compared as a beginning, except that an empty one demands an
        // empty message.
        std::vector<std::pair<std::string, std::string>> marcas; // mark and Mensagem per line
        std::string contagem;
    };
    // A price of 1 against the stored cost of 50 can leave no profit. soTabela loses its flag, so
    // in the mode that writes the list's own columns it has nothing to store.
    Campos baixoLucro = kLinha1, soTabela = kLinha1;
    baixoLucro["NovoPreco1"] = "1";
    soTabela.erase("Flag1");
    soTabela["Tabela"] = "N";
    // The cases run in this order on one database, so what an earlier one writes is there for the
    // next.
    const Caso casos[] = {
        {"calculated",
         true,
         false,
         true,
         {abaixo, familia, semPreco},
         {{"NÃO", "abaixo do preço mínimo (P1 9,99 < 10,00): não calculada"},
          {"NÃO", "abaixo do preço mínimo na família (o código 1000002 ficou abaixo): não calculada"},
          {"NÃO", "sem Novo Preço 1 (à vista): não calculada"}},
         "SIM: 0   NÃO: 3 (recusadas pela gravação: 0)"},
        {"a profit that may not be negative",
         true,
         false,
         false,
         {baixoLucro},
         {{"NÃO", "sem lucro ("}},
         "SIM: 0   NÃO: 1 (recusadas pela gravação: 0)"},
        {"without calculation",
         true,
         true,
         true,
         {abaixo, familia, semNivel},
         {{"SIM", "abaixo do preço mínimo (P1 9,99 < 10,00), gravada assim"},
          {"SIM", "abaixo do preço mínimo na família (o código 1000002 ficou abaixo), gravada assim"},
          {"NÃO", "sem preço 2 (nem novo nem atual): nada gravado"}},
         "SIM: 2   NÃO: 1 (recusadas pela gravação: 0)   2 abaixo do preço mínimo, gravadas assim"},
        {"direct writes alone",
         false,
         false,
         true,
         {kLinha1, soTabela},
         {{"SIM", ""}, {"NÃO", "sem flags de promoção nem de compras a gravar"}},
         "SIM: 1   NÃO: 1 (recusadas pela gravação: 0)"},
    };
    std::string contagem;
    vista = [&](TFrmLote& t) { contagem = t.lblContagem.caption(); };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        linhas = c.linhas;
        precos = c.precos;
        naoCalcular = c.naoCalcular;
        // A new hook per case. It holds a reference to the loop's current case, so it must not be
        // called once the loop has moved on.
        lista = [&](TFrmLote& t) { t.eLucroNegativo.setChecked(c.lucroNegativo); };
        // Without this the second case's list screen would be handled as a results view.
        modais = 0;
        dialogs.queueAnswer(true);
        s->userClick(s->Button5);
        // The texts shown are printed on failure because a run that stopped early says why in a
        // dialog.
        ASSERT_EQ(resultados.count(), static_cast<int>(c.marcas.size())) << ::testing::PrintToString(textos());
        for (int i = 0; i < resultados.count(); ++i) {
            EXPECT_EQ(resultados.line(i).text("Calculado"), c.marcas[i].first) << "line " << i + 1;
            // The message is cut to the length of the expected text: for "sem lucro (" the first
            // 11 characters count, and the figures after them are free. An expected empty text
            // takes the whole message, so any reason there fails.
            EXPECT_EQ(resultados.line(i).text("Mensagem").substr(0, c.marcas[i].second.empty() ? std::string::npos
                                                                                               : c.marcas[i].second.size()),
                      c.marcas[i].second)
                << "line " << i + 1;
        }
        EXPECT_EQ(contagem, c.contagem);
        // A line the run itself leaves out is not counted as refused by the save, unlike the
        // second line in the results view test.
        EXPECT_EQ(contaMarcas(resultados.lines()).recusadas, 0) << "the run's own reasons are no refusals";
    }
    // Written without calculation as the list had it, below the minimum.
    EXPECT_DOUBLE_EQ(productPrices(s->Qry_Geral, 1000002)[1], 9.99);
}

// Results are checked against the database as it stands after the whole run, not against what each
// line stored at its own turn.
TEST_F(Automatico, ALineWhoseCodeALaterLineWroteAgainSaysSoAndShowsThePricesTheDatabaseKeeps) {
    // 1000001 twice; the variant 5000002, then its family's 1000002 whose save writes it again.
    Campos segunda = kLinha1, variante = kLinha1, normal = kLinha1;
    segunda["NovoPreco1"] = "125";
    variante["Codigo"] = "5000002";
    variante["CodRef"] = "1000002";
    variante["NovoPreco1"] = "90";
    normal["Codigo"] = normal["CodRef"] = "1000002";
    normal["NovoPreco1"] = "150";
    linhas = {kLinha1, variante, segunda, normal};
    precos = true;
    s->Pode50000 = s->PodeNegativo = true;
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    ASSERT_EQ(resultados.count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(resultados.line(i).text("Calculado"), "SIM") << i;
    EXPECT_EQ(resultados.line(0).text("Mensagem"), "substituída pela linha 3");
    EXPECT_EQ(resultados.line(1).text("Mensagem"), "substituída pela linha 4 (código 1000002)");
    EXPECT_EQ(resultados.line(2).text("Mensagem"), "");
    EXPECT_EQ(resultados.line(3).text("Mensagem"), "");
    // Every line's Gravado columns are what the database keeps now.
    for (int i = 0; i < 4; ++i) {
        const std::vector<double> agora = productPrices(s->Qry_Geral, resultados.line(i).integer("Codigo"));
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(resultados.line(i).number("Gravado" + std::to_string(k + 1)), agora[k])
                << "line " << i + 1 << " level " << k + 1;
    }
    EXPECT_DOUBLE_EQ(resultados.line(0).number("Gravado1"), 125);
    // What the variant was before the normal line's save, and what that save left in it.
    const auto& v = ultimoLote().variantes;
    ASSERT_EQ(v.size(), 1u) << "the 80 000 variant does not exist; 5000002 is written by line 4";
    // Counted from 1, as in the messages.
    EXPECT_EQ(v[0].linha, 4);
    EXPECT_EQ(v[0].codigo, 5000002);
    EXPECT_EQ(v[0].tabela, "50000");
    EXPECT_EQ(v[0].antes[0], std::optional<double>(90)) << "as line 2 left it";
    EXPECT_NE(v[0].antes, v[0].depois);
    EXPECT_EQ(v[0].depois[0], std::optional<double>(productPrices(s->Qry_Geral, 5000002)[0]));
}

// Covers the ways an action can end before its first write. The cases share one database, so a
// write by any of them would also show in those after it.
TEST_F(Automatico, NothingIsWrittenWhenTheActionEndsBeforeTheRun) {
    struct Caso {
        const char* nome;
        std::vector<Campos> linhas;
        bool executar;
        bool sim; // the answer to the question
        std::vector<std::string> textos;
        // The default lets the cases that do not care about the spreadsheet leave this field out.
        QString planilha = {}; // the spreadsheet the list came from
    };
    // Differs from the chosen KORVANE and is placed first in its case. The store is compared after
    // the question, hence the two dialogs expected there.
    Campos outraLoja = kLinha1;
    outraLoja["Empresa"] = "PELUVA";
    Campos flagRuim = kLinha2;
    flagRuim["Flag2"] = "X";
    // A code that SetUp does not insert, so it is reported as not registered in the store.
    Campos inexistente = kLinha1;
    inexistente["Codigo"] = "1000077";
    // Two of the three lines are bad in the case of unfit values, and both are listed by position
    // and code. The long path is a slash plus 500 letters, 501 characters; as the letter takes two
    // bytes in UTF-8, the expected 501 shows that characters are counted, not bytes.
    const Caso casos[] = {
        {"closed without Executar", {kLinha1}, false, true, {}},
        {"an empty list", {}, true, true, {}},
        {"No to the question", {kLinha1}, true, false, {"confirm: Deseja calcular todos os 1 itens?"}},
        {"the first line of another store",
         {outraLoja, kLinha1},
         true,
         true,
         {"confirm: Deseja calcular todos os 2 itens?", "message: Cálculo não realizado."}},
        {"values that do not fit",
         {kLinha1, flagRuim, inexistente},
         true,
         true,
         {"confirm: Deseja calcular todos os 3 itens?",
          "message: O cálculo em lote não foi iniciado e nada foi gravado: 2 linhas têm valores que não cabem nas "
          "colunas do banco de dados.\nLinha 2 (código 1000002): Flag 2 \"X\" não é um número inteiro\nLinha 3 "
          "(código 1000077): código não cadastrado na loja"}},
        {"a spreadsheet path longer than the saves keep",
         {kLinha1},
         true,
         true,
         {"confirm: Deseja calcular todos os 1 itens?",
          "message: O caminho da planilha tem 501 caracteres, mais do que os 500 que o registro do cálculo guarda "
          "(coluna Arquivo): copie a planilha para uma pasta de caminho mais curto.\nO cálculo em lote não foi "
          "iniciado e nada foi gravado."},
         "/" + QString(500, QChar(0xE3))},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        dialogs.shown.clear();
        modais = 0;
        linhas = c.linhas;
        executar = c.executar;
        precos = true;
        dialogs.queueAnswer(c.sim);
        module().UltimaPlanilha = c.planilha;
        s->userClick(s->Button5);
        module().UltimaPlanilha.clear();
        // Cases that end before the question leave their answer unused. The yes queued for the
        // empty list would otherwise answer the following case, which is meant to say no.
        dialogs.queued.answers.clear();
        EXPECT_EQ(textos(), c.textos);
        EXPECT_EQ(escritas(), 0);
        // Just the list screen was opened: an action that writes nothing shows no results view.
        EXPECT_EQ(modais, 1);
        EXPECT_FALSE(module().LoteEmExecucao);
        EXPECT_EQ(s->focused(), &s->eCodigo);
        EXPECT_TRUE(s->eRodape.checked());
        EXPECT_FALSE(ultimoLote().executado);
    }
}

// A failure in the middle of a run: what came before stays, the failing line and those after it
// are not written, and the screen must be fit for a manual save afterwards.
TEST_F(Automatico, AnErrorStopsTheRunKeepsWhatWasDoneAndLeavesTheScreenUsable) {
    // The trigger makes the database itself refuse the flag of 1000002, so the error comes from
    // inside a write that passed the checks made before the run.
    execSql(loja, {"create exception e_teste 'flag recusada'",
                   "create trigger t_teste for N_Promocao before insert as begin if (new.Produto = 1000002) then "
                   "exception e_teste; end"});
    Campos terceira = kLinha1;
    terceira["Flag1"] = "7";
    linhas = {kLinha1, kLinha2, terceira};
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    const auto t = textos();
    ASSERT_EQ(t.size(), 2u);
    // rfind with position 0 can match at the start alone, so this is a test of how the text
    // begins; the database's own message follows after the line break.
    EXPECT_EQ(t[1].rfind("information: O lote parou na linha 2 de 3 (código 1000002): 1 linha foi gravada antes dela e "
                         "fica gravada; a linha 2 e as seguintes não foram gravadas.\n",
                         0),
              0u)
        << t[1];
    EXPECT_NE(t[1].find("flag recusada"), std::string::npos) << t[1];
    EXPECT_NE(readErrorLog(home.path()).indexOf("flag recusada"), -1);
    // A run that completes beeps once, as the price-mode test shows; one that stopped does not.
    EXPECT_EQ(dialogs.beeps, 0);
    // The first line stays written and marked; the line that failed and those after it are not marked.
    EXPECT_EQ(q("select Flag1 from N_Promocao where Produto = 1000001").integer(0, "Flag1"), 5);
    ASSERT_EQ(modais, 2);
    ASSERT_EQ(resultados.count(), 3);
    EXPECT_EQ(resultados.line(0).text("Calculado"), "SIM");
    // Empty and not "NÃO": the line was neither done nor left out by a rule. Its message holds the
    // database's reason without the dialog's opening sentence.
    EXPECT_TRUE(resultados.line(1).isEmpty("Calculado"));
    EXPECT_NE(resultados.line(1).text("Mensagem").find("flag recusada"), std::string::npos);
    EXPECT_EQ(resultados.line(1).text("Mensagem").find("O lote parou"), std::string::npos);
    EXPECT_TRUE(resultados.line(2).isEmpty("Calculado"));
    EXPECT_TRUE(ultimoLote().interrompido);
    EXPECT_EQ(ultimoLote().feitas, 1);
    EXPECT_FALSE(module().LoteEmExecucao);
    EXPECT_FALSE(module().GravacaoLote);
    EXPECT_FALSE(s->eProgressBar.visible());
    EXPECT_TRUE(s->eRodape.checked());
    // A manual save afterwards is a manual one.
    dialogs.shown.clear();
    // The order follows a user at the keyboard: Enter loads the product before a price is typed,
    // and the focus moves on so that the price field is left before F5 saves.
    s->userFocus(s->eCodigo);
    s->eCodigo.setText("1000001");
    s->userKey(Key::Enter);
    s->userFocus(s->VlCalculado1);
    s->VlCalculado1.setText("130,00");
    s->userFocus(s->VlCalculado2);
    s->userKey(Key::F5);
    EXPECT_EQ(q("select calculo_lote from Calculo where Codigo = 1000001").text(0, "calculo_lote"), "");
    EXPECT_EQ(dialogs.beeps, 1);
}

TEST_F(Automatico, TheListScreensPopupMenuTakesTheFamiliesOutOfATable) {
    execSql(loja,
            {"insert into Tabela (Codigo, Promocao, Loja, CodRef) values (5000002, '50000', 'BRESSAL', 1000002)",
             "insert into Tabela (Codigo, Promocao, Loja, CodRef) values (1000002, 'INDICAR', 'BRESSAL', 1000002)"});
    // The menu is worked while the list screen is open, from the hook below; the screen is then
    // closed without a run.
    executar = false;
    linhas = {kLinha2};
    lista = [this](TFrmLote& t) {
        // Fixed by hand so that the menu's place can be worked out: the same left edge, and a top
        // of 8 plus the height of the button.
        t.btnPromo.setLeft(200);
        t.btnPromo.setTop(8);
        t.userClick(t.btnPromo);
        EXPECT_TRUE(t.PopupMenu1.visible());
        EXPECT_EQ(t.PopupMenu1.left(), 200);
        EXPECT_EQ(t.PopupMenu1.top(), 8 + TFrmLote::kAlturaBotao);
        std::vector<std::string> itens;
        for (const auto& b : t.itensMenu) itens.push_back(b->name() + " " + b->caption());
        EXPECT_EQ(itens, (std::vector<std::string>{"ODAS1 TODAS", "N500001 50.000", "N600001 60.000", "N700001 70.000",
                                                   "N801 80.000", "N900001 90.000"}));
        // Queued before the menu item is clicked, because that click asks the question.
        dialogs.queueAnswer(true);
        t.userClick(*t.find("ODAS1"));
        EXPECT_FALSE(t.PopupMenu1.visible());
    };
    s->userClick(s->Button5);
    std::vector<std::string> t = textos();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "confirm: Deseja remover estes produtos da tabela TODAS na empresa KORVANE?");
    // The removal's journal is in the list folder, as a run's.
    EXPECT_EQ(t[1].rfind("message: 1 produtos foram removidos da tabela TODAS (1 registro excluído)\nDiário: " +
                             listas.toStdString() + "/journal/",
                         0),
              0u)
        << t[1];
    // The row of the variant in table 50000 is gone, while the one in INDICAR stays although it
    // belongs to the same family: TODAS does not reach that table.
    Rows r = q("select Codigo from Tabela");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.integer(0, "Codigo"), 1000002);
}

// Drives the same action from a script of JSON lines, with a screen of the simulator's own, and
// checks the dumps it prints.
TEST_F(Automatico, AReplayDrivesTheWholeActionThroughBothListScreens) {
    // Detached before the screen is destroyed, since controlChanged reads that screen's controls
    // through rastro.s. The simulator creates its own screen below.
    s->setObserver(nullptr);
    s.reset();
    // A list file to open; a key in the code field sets price mode and enables Executar.
    BatchList l;
    for (const Campos& c : {kLinha1, kLinha2}) {
        BatchLine x = l.newLine();
        for (const auto& [k, v] : c) x.set(k, v);
        l.append(x);
    }
    writeListFile(listas + "/lote.xml", l);
    Simulator::Options o;
    o.home = home.path();
    o.database = veldra;
    o.user = testUser();
    o.password = testPassword();
    o.lists = listas;
    // The fixture clock's moment, so that the replay does not depend on the real date.
    o.now = QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0));
    // The simulator keeps a reference to this stream, so it is declared first and outlives it.
    std::ostringstream out, err;
    Simulator sim(o, out);
    ASSERT_TRUE(sim.start());
    // Steps for a modal screen are queued before the click that opens it, since that click runs
    // the whole action. The two TFrmLote blocks serve the list screen and then the results view,
    // and the answer is for the question between them. The last dump runs once the click has
    // returned.
    std::istringstream in(
        R"({"store": "KORVANE"})"
        "\n"
        R"({"modal": {"form": "TFrmLote", "steps": [{"file": ")" +
        (listas + "/lote.xml").toStdString() +
        R"("},)"
        R"( {"click": "Button4"}, {"click": "Button8"}, {"key": "Esc"}, {"click": "btCalcular"}]}})"
        "\n"
        R"({"answer": "yes"})"
        "\n"
        R"({"modal": {"form": "TFrmLote", "steps": [{"dump": ["csDados", "btCalcular:enabled"]}, {"click": "btFechar"}]}})"
        "\n"
        R"({"click": "Button5"})"
        "\n"
        R"({"dump": ["eProgressBar:visible", "Label8", "eCodigo:focused", "btGravar:enabled"]})"
        "\n");
    // A script error gives 2 instead of 0 and its text goes to err, which is printed on failure.
    ASSERT_EQ(sim.runAll(in, err), 0) << err.str();
    const std::string o2 = out.str();
    EXPECT_NE(o2.find(
                  R"({"dialog": "confirm", "caption": "Confirmação", "text": "Deseja calcular todos os 2 itens?"})"),
              std::string::npos)
        << o2;
    EXPECT_NE(o2.find(R"("Calculado": "SIM")"), std::string::npos) << o2;
    EXPECT_NE(o2.find(R"("btCalcular:enabled": false})"), std::string::npos) << o2;
    EXPECT_NE(
        o2.find(R"({"eProgressBar:visible": false, "Label8": "", "eCodigo:focused": true, "btGravar:enabled": false})"),
        std::string::npos)
        << o2;
    Rows c = sim.screen().Qry_Geral.open("select count(*) n from Calculo where calculo_lote = 'S'");
    // The calculations of the two lines and of the variant 5000002, as in the run driven through
    // the fixture.
    EXPECT_EQ(c.integer(0, "n"), 3);
}

namespace {
// Keeps the text an input box starts with.
struct SugestaoDialogs : ScriptedDialogs {
    std::string sugerido;
    // Notes the suggested text and then lets the base class answer, so queued inputs work as
    // usual.
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override {
        sugerido = initial;
        return ScriptedDialogs::input(caption, prompt, initial);
    }
};
} // namespace

// The lines are run one after another as for real, so the second sees the first, and then prices,
// log, journal and work file are checked for traces.
TEST_F(Automatico, SimularRunsTheListAsExecutarWouldAndLeavesNothingWritten) {
    linhas = {kLinha1, kLinha1};
    linhas[1]["NovoPreco1"] = "125";
    precos = true;
    simular = true;
    // Its results exported: the offered name and the workbook say it is a preview.
    SugestaoDialogs exportacao;
    std::string titulo;
    vista = [&](TFrmLote& t) {
        titulo = t.DBGrid1.column("Gravado1")->title;
        // The export gets dialogs of its own, whose queue and record stay apart from the
        // fixture's. They are withdrawn again before the handler closes the view.
        t.setDialogsOverride(&exportacao);
        exportacao.queueInput(std::string("previa"));
        t.userClick(t.btExportar);
        t.setDialogsOverride(nullptr);
    };
    // Counted before the click, because the check is that the preview adds nothing and not that
    // the log is empty.
    const long long logAntes = q("select count(*) n from log_calculo").integer(0, "n");
    s->userClick(s->Button5);
    ASSERT_EQ(modais, 2) << ::testing::PrintToString(textos());
    EXPECT_EQ(tituloResultados, kTituloSimulacao);
    ASSERT_EQ(resultados.count(), 2);
    // The second line of the code saw the first line's save, and replaced it.
    EXPECT_EQ(resultados.line(0).text("Calculado"), "SIM");
    EXPECT_EQ(resultados.line(0).text("Mensagem"), "substituída pela linha 2");
    EXPECT_EQ(resultados.line(0).number("Gravado1"), 125);
    EXPECT_EQ(resultados.line(1).number("Gravado1"), 125);
    EXPECT_TRUE(ultimoLote().simulacao);
    // A preview names no journal, as it leaves nothing to undo.
    EXPECT_TRUE(ultimoLote().diario.empty());
    // No question: a preview writes nothing.
    for (const std::string& t : textos()) EXPECT_EQ(t.find("Deseja calcular"), std::string::npos) << t;
    EXPECT_EQ(escritas(), 0);
    EXPECT_EQ(q("select count(*) n from log_calculo").integer(0, "n"), logAntes);
    EXPECT_EQ(productPrices((*s).Qry_Geral, 1000001), (std::vector<double>{100, 101, 102, 103, 104, 105}));
    // Fails when the journal folder exists and has something in it; a missing or an empty folder
    // both pass.
    EXPECT_FALSE(QDir(listas + "/journal").exists() && !QDir(listas + "/journal").isEmpty());
    EXPECT_EQ(titulo, "Seria gravado 1");
    // Made of the chosen store and the clock's moment, with 10:00 written as 10-00.
    EXPECT_EQ(exportacao.sugerido.rfind("Simulação KORVANE 2026-12-22 10-00", 0), 0u) << exportacao.sugerido;
    const auto wb = Workbook::open(listas + "/previa.xlsx");
    ASSERT_EQ(wb->sheetCount(), 2);
    EXPECT_EQ(wb->sheet(1).cell("A1").text, kTituloSimulacao);
    // The preview's title takes row 1 and moves the headings down to row 2, so N2 is a heading
    // here, where an ordinary export has the first stored price.
    EXPECT_EQ(wb->sheet(1).cell("N2").text, "Seria gravado 1");
    EXPECT_EQ(wb->sheet(2).cell("A1").text, kTituloSimulacao);
    // The work file keeps the list without the preview's marks.
    const ListFileContent trabalho = readListFile(listas + "/" + TFrmLote::kWorkList);
    ASSERT_EQ(trabalho.lines.size(), 2u);
    EXPECT_NE(trabalho.lines[0].text("Calculado"), "SIM");
}

// The undo is tried first with No and then with Yes on the same journal, which shows that
// declining leaves both the prices and the file as they were.
TEST_F(Automatico, DesfazerLoteShowsTheJournalAsksAndOnYesPutsTheRunBack) {
    linhas = {kLinha1};
    precos = true;
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    // Copied, because ultimoLote() describes the latest run.
    const QString diario = QString::fromStdString(ultimoLote().diario);
    ASSERT_TRUE(diario.startsWith(listas + "/journal/")) << diario.toStdString();
    ASSERT_EQ(productPrices((*s).Qry_Geral, 1000001)[0], 120);

    // Built directly and not opened as a modal, so the fixture's onModal handler plays no part in
    // the undo.
    TFrmLote lote(*s.get());
    for (bool sim : {false, true}) {
        dialogs.shown.clear();
        dialogs.queueFile(diario.toStdString());
        dialogs.queueAnswer(sim);
        // The file swapped while the question is shown: what was read and shown is what goes back.
        dialogs.onShown = [&](const ScriptedDialogs::Shown& c) {
            if (c.kind != Dialogs::Kind::Confirm || !sim) return;
            QFile f(diario);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("00000000 {}\n");
        };
        lote.userClick(lote.btDesfazer);
        // Cleared because the hook refers to variables of this loop pass.
        dialogs.onShown = {};
        ASSERT_GE(dialogs.shown.size(), 2u) << ::testing::PrintToString(textos());
        // Entry 0 is the file box and entry 1 the question.
        EXPECT_EQ(dialogs.shown[1].kind, Dialogs::Kind::Confirm);
        EXPECT_NE(dialogs.shown[1].text.find("Loja: KORVANE"), std::string::npos) << dialogs.shown[1].text;
        EXPECT_NE(dialogs.shown[1].text.find("Linhas gravadas: 1"), std::string::npos) << dialogs.shown[1].text;
        EXPECT_EQ(productPrices((*s).Qry_Geral, 1000001)[0], sim ? 100 : 120);
    }
    EXPECT_NE(dialogs.shown.back().text.find("Registros restaurados: "), std::string::npos)
        << ::testing::PrintToString(textos());
    // The run inserted a promotion row where there was none, so undoing it means deleting the row
    // and not restoring an older one.
    EXPECT_EQ(q("select count(*) n from N_Promocao").integer(0, "n"), 0);
}

// Two runs on one product, 100 to 120 and then 120 to 130, so undoing the first by itself would
// put back a price from under the second.
TEST_F(Automatico, DesfazerLoteOfARunWithALaterOneOnTheSameRowsAsksToUndoTheLaterFirst) {
    linhas = {kLinha1};
    precos = true;
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    const std::string primeiro = ultimoLote().diario;
    // The fixture clock does not move by itself; a minute on, the second run is plainly the later
    // one and the two journals are expected to have different names.
    clock.set(clock.now().addSecs(60));
    linhas = {Campos(kLinha1)};
    linhas[0]["NovoPreco1"] = "130";
    // Lets the handler take the next modal as a list screen again.
    modais = 0;
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    const std::string segundo = ultimoLote().diario;
    ASSERT_NE(primeiro, segundo);
    ASSERT_EQ(productPrices((*s).Qry_Geral, 1000001)[0], 130) << ::testing::PrintToString(textos());

    TFrmLote lote(*s.get());
    for (bool sim : {false, true}) {
        dialogs.shown.clear();
        dialogs.queueFile(primeiro);
        // The first answer accepts the usual question; the second goes to the one about the later
        // run and is what the loop varies.
        dialogs.queueAnswer(true);
        dialogs.queueAnswer(sim);
        lote.userClick(lote.btDesfazer);
        ASSERT_GE(dialogs.shown.size(), 3u) << ::testing::PrintToString(textos());
        EXPECT_EQ(dialogs.shown[2].kind, Dialogs::Kind::Confirm);
        EXPECT_NE(dialogs.shown[2].text.find("desfaça antes o lote de "), std::string::npos) << dialogs.shown[2].text;
        EXPECT_NE(dialogs.shown[2].text.find(segundo), std::string::npos) << dialogs.shown[2].text;
        // No: nothing goes back; Yes: the later run, then the earlier one.
        EXPECT_EQ(productPrices((*s).Qry_Geral, 1000001)[0], sim ? 100 : 130);
    }
    EXPECT_NE(dialogs.shown.back().text.find("Registros restaurados: "), std::string::npos)
        << ::testing::PrintToString(textos());
}

// Rewrites a real journal into the unsigned form, so its contents match the database and the
// missing signature is what the undo has to ask about.
TEST_F(Automatico, DesfazerLoteUndoesAJournalWithoutSignaturesOnlyWhenTheUserSaysSoAfterTheWarning) {
    linhas = {kLinha1};
    precos = true;
    dialogs.queueAnswer(true);
    s->userClick(s->Button5);
    ASSERT_EQ(productPrices((*s).Qry_Geral, 1000001)[0], 120);
    // The run's journal written as one from before signing: version 1, "CRC32 JSON" lines.
    const QString diario = QString::fromStdString(ultimoLote().diario);
    QFile f(diario);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray antigo;
    for (const QByteArray& l : f.readAll().split('\n')) {
        // The line break at the end of the file gives split one last, empty piece.
        if (l.isEmpty()) continue;
        // Drops whatever stands before the JSON object, the line's checksum included, and keeps
        // the object itself.
        QJsonObject o = QJsonDocument::fromJson(l.mid(l.indexOf('{'))).object();
        if (o["type"] == "header") o["version"] = 1;
        const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
        // Computed over the compact JSON after the version was changed, since the sum must match
        // the bytes written. It is padded to 8 hex digits: a sum of 1a2b is written 00001a2b.
        antigo += QByteArray::number(diario::crc32(json.constData(), static_cast<size_t>(json.size())), 16)
                      .rightJustified(8, '0') +
                  " " + json + "\n";
    }
    // QFile does not open a file that is already open, so it is closed between reading and
    // writing; the later close puts the new contents on disk before the undo reads them.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(antigo);
    f.close();

    TFrmLote lote(*s.get());
    for (bool sim : {false, true}) {
        dialogs.shown.clear();
        dialogs.queueFile(diario.toStdString());
        dialogs.queueAnswer(true);
        // The varied answer goes to the third dialog, the warning about the signature; the usual
        // question before it gets a yes in both passes.
        dialogs.queueAnswer(sim);
        lote.userClick(lote.btDesfazer);
        ASSERT_GE(dialogs.shown.size(), 3u) << ::testing::PrintToString(textos());
        EXPECT_EQ(dialogs.shown[2].kind, Dialogs::Kind::Confirm);
        EXPECT_NE(dialogs.shown[2].text.find("Este diário não tem assinatura"), std::string::npos)
            << dialogs.shown[2].text;
        EXPECT_EQ(productPrices((*s).Qry_Geral, 1000001)[0], sim ? 100 : 120);
    }
}

TEST_F(Automatico, AnUndoPutsBackWhatARunWithoutCalculationWroteInEveryTable) {
    // Each mode's journal reads only the tables the mode may write; what the run wrote still goes back.
    auto tabelas = [this] {
        // Flattens six tables into one list of rows, each as the table name and its values joined
        // by "|", so that a single comparison covers them.
        std::vector<std::string> t;
        for (const char* tabela : {"produtos", "calculo", "tabela", "n_promocao", "n_compras", "preco_anterior"}) {
            // Sorted by the first two columns, so that rows deleted and put back compare equal
            // whatever order the database stores them in.
            const Rows r = q(QString("select * from %1 order by 1, 2").arg(tabela));
            for (int i = 0; i < r.size(); ++i) {
                std::string s = tabela;
                for (size_t k = 0; k < r.names.size(); ++k)
                    s += "|" + r.value(i, static_cast<int>(k)).toString().toStdString();
                t.push_back(s);
            }
        }
        return t;
    };
    const std::vector<std::string> antes = tabelas();
    // Sets flags, a quantity and a table mark besides the price, so that more than the product's
    // own prices is written and has to be put back.
    linhas = {{{"Codigo", "1000002"},
               {"CodRef", "1000002"},
               {"Empresa", "KORVANE"},
               {"NovoPreco1", "150"},
               {"Flag1", "6"},
               {"Compras1", "X"},
               {"Quantidade", "3"},
               {"Tabela", "S"},
               {"ABC", "-"},
               {"Obs", "-"}}};
    // Ticked where the mode enables it and left clear where it does not, as a user could.
    lista = [](TFrmLote& t) { t.eSalvarPrecos.setChecked(t.eSalvarPrecos.enabled()); };
    for (const bool comPrecos : {true, false}) {
        SCOPED_TRACE(comPrecos ? "\"Não calcular\" keeping the previous prices" : "the list's own columns alone");
        modais = 0;
        // One value drives both switches: true writes prices without calculating, false writes the
        // list's own columns alone. The second pass starts from what the first undo restored.
        precos = naoCalcular = comPrecos;
        dialogs.queueAnswer(true);
        s->userClick(s->Button5);
        ASSERT_FALSE(ultimoLote().diario.empty()) << ::testing::PrintToString(textos());
        // Shows that the run did change something; otherwise the comparison after the undo would
        // pass without proving anything.
        ASSERT_NE(tabelas(), antes);
        if (comPrecos) EXPECT_GT(q("select count(*) n from preco_anterior").integer(0, "n"), 0);
        const LeituraDiario diario(QString::fromStdString(ultimoLote().diario));
        // Called directly and not through the screen, so no questions are asked and the outcome
        // can be read from the returned result.
        const ResultadoDesfazer r = desfazLote(s->Qry_Geral, 5, diario, identidadeBanco(s->Qry_Geral), "TESTE",
                                               clock.now(), {});
        EXPECT_EQ(r.erro, "");
        // No row was kept back from the undo, so the comparison that follows covers everything the
        // run wrote.
        EXPECT_EQ(r.mantidas, 0);
        EXPECT_EQ(tabelas(), antes);
    }
}
