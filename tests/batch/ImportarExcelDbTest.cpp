/*
 * Drives "Importar Excel" through real form objects: each test writes a column configuration,
 * queues the answers and the file, clicks Button1, and then reads the list, the boxes, the report
 * and the state of the controls. The fixture builds the databases once for the suite and gives
 * each test its own folder, scripted dialogs, main screen and list screen. The click goes through
 * the configuration file, the configuration screen, the question about prices and the file dialog
 * before it reads rows, so a stop at one step must show no trace of the later ones. Two tests run
 * the same path from a JSON script through the Simulator, on the same databases and with a
 * temporary home folder.
 */
#include "UTarvelo/Module.h"
#include "UTarvelo/TFormPrincipal.h"
#include "batch/ConfigColunas.h"
#include "batch/ImportFixture.h"
#include "batch/Importacao.h"
#include "batch/TFormConfig.h"
#include "batch/TFrmLote.h"
#include "sim/Sim.h"
#include "support/TestDb.h"
#include "support/XlsxSimples.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <sstream>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// "Importar Excel" on the list screen of KORVANE, the main screen on real databases; the
// configuration screen answers with the button the test chooses.
class ImportarExcel : public ::testing::Test {
protected:
    // Built once for the suite and used by every test and replay in it, so a test must not leave
    // changes in these databases that another would notice.
    static void SetUpTestSuite() { bases = new BasesImportacao; }
    static void TearDownTestSuite() {
        delete bases;
        bases = nullptr;
    }

    // The order matters. The database configuration has to be on disk before start() reads it, and
    // the store is chosen before the list screen is made over the main screen. The failures here
    // are EXPECTs because gtest's fatal assertions cannot be used in a constructor.
    ImportarExcel() {
        instalaImportacao();
        // module() outlives the fixture, so the last spreadsheet of an earlier test would
        // otherwise show up as preselected in this one.
        module().UltimaPlanilha.clear();
        writeDbConfig(tmp.path(), bases->dbs, {{"VELDRA", bases->veldra}, {"KORVANE", bases->korvane}}, bases->suporte);
        s = std::make_unique<TFormPrincipal>(dialogs, clock, Folders{tmp.path(), QDir(tmp.path()).filePath("listas")});
        EXPECT_TRUE(s->start("Tarvelo", 1, bases->veldra.toStdString(), testUser().toStdString(),
                             testPassword().toStdString()));
        s->activate();
        s->chooseStore("KORVANE");
        // Answers the configuration screen only: another form returns false, as if it had not been
        // accepted. The count lets a test prove that the screen was opened once or not at all.
        dialogs.onModal = [this](Form& f) {
            auto* cfg = dynamic_cast<TFormConfig*>(&f);
            if (!cfg) return false;
            ++configuracoes;
            // The cast gives both branches the type Control&, so that one expression can pick
            // either button.
            cfg->userClick(cancelaConfig ? static_cast<Control&>(cfg->btCancelar) : cfg->btOk);
            return cfg->modalResultOk();
        };
        // Drops what the start of the session showed, so that caixas() returns only the boxes of
        // the test itself.
        dialogs.shown.clear();
        lote = std::make_unique<TFrmLote>(*s);
        lote->EmpresaLote = "KORVANE";
        // A line already in the list, and "Executar" disabled as the opener leaves it.
        BatchLine l = lote->csDados.newLine();
        // 1000002 is the marker of an untouched list: a test that still finds it alone knows that
        // the import neither cleared nor added anything.
        l.set("Codigo", 1000002);
        lote->csDados.append(l);
        lote->btCalcular.setEnabled(false);
    }

    // Replaces the whole file, so a test may call it again with other settings. A failed ASSERT
    // leaves only this helper, not the test that called it. Another file name writes a saved
    // layout beside the main configuration.
    void escreveConfig(const std::string& texto, const QString& arquivo = kConfigColunasFile) {
        QFile f(QDir(tmp.path()).filePath(arquivo));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto.data(), static_cast<qint64>(texto.size()));
    }
    // Runs a replay script on the same databases: what it printed (its exit status must be 0).
    std::string replay(const std::string& script) {
        // A second session with its own dialogs, separate from s and lote. It shares the home
        // folder with the fixture, so it reads what escreveConfig() wrote, and the test can read
        // back what the script saved.
        Simulator::Options o;
        o.home = tmp.path();
        o.database = bases->veldra;
        o.user = testUser();
        o.password = testPassword();
        o.lists = QDir(tmp.path()).filePath("listas");
        std::ostringstream out, err;
        Simulator sim(o, out);
        EXPECT_TRUE(sim.start());
        std::istringstream in(script);
        // Errors go to a stream of their own and appear only when the run fails, so the returned
        // text holds just the script's output and can be compared from its first character.
        EXPECT_EQ(sim.runAll(in, err), 0) << err.str();
        return out.str();
    }
    // Imports a file with the answers given.
    void importa(const QString& arquivo, bool guardar = false) {
        // Both answers are queued before the click because the import has finished when
        // userClick() returns. The first goes to the question about keeping the old prices, and
        // stays unused when no price column is configured.
        dialogs.queueAnswer(guardar);
        dialogs.queueFile(arquivo.toStdString());
        lote->userClick(lote->Button1);
    }
    std::vector<int> codigos() const {
        std::vector<int> c;
        for (const BatchLine& l : lote->csDados.lines()) c.push_back(l.integer("Codigo"));
        return c;
    }
    // Gives the boxes as "kind: text" and empties the record, so each call covers only what
    // happened since the last one. File dialogs are left out here; they are counted in
    // dialogs.fileDialogs, which this does not clear.
    std::vector<std::string> caixas() {
        std::vector<std::string> t;
        for (const auto& d : dialogs.shown)
            if (d.kind != Dialogs::Kind::File) t.push_back(std::string(dialogKindName(d.kind)) + ": " + d.text);
        dialogs.shown.clear();
        return t;
    }
    // The column is dereferenced unchecked, so the name must be one the grid has.
    bool visivel(const char* campo) { return lote->DBGrid1.column(campo)->visible; }

    static inline BasesImportacao* bases = nullptr;
    // Members are destroyed from the last to the first: the list screen goes before the main
    // screen it was built over, and the folder goes after both.
    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    Clock clock;
    std::unique_ptr<TFormPrincipal> s;
    std::unique_ptr<TFrmLote> lote;
    // Read when the configuration screen opens, not when the handler is installed, so a test can
    // change it between two clicks.
    bool cancelaConfig = false;
    int configuracoes = 0;
};

// The ending that the box of an error in a row carries after its message.
const std::string kAviso = "\n\nPara mais informações fale com o Administrador do Sistema";

} // namespace

namespace {
// The list screen while an import runs: how often the grid was told of new lines, what could be
// clicked, and "Cancelar" clicked at the second chance to take the user's input.
struct DuranteImportacao : FormObserver {
    // Has to be set before the observer is installed, since every callback goes through it.
    TFrmLote* lote = nullptr;
    int avisosGrade = 0, entradas = 0;
    // outrosDesligados starts true and is joined with each look, so one enabled control at any
    // moment turns it false for good. The other two keep only what the latest look saw.
    bool outrosDesligados = true, cancelarVisivel = false, gradeSomenteLeitura = false;
    // The comparison adds 1 for the grid and 0 for other controls.
    void controlChanged(Control& c) override { avisosGrade += &c == &lote->DBGrid1; }
    void repaintWithInput() override {
        // The list type is spelled out because the controls are of different classes and the
        // braces alone would not settle on Control*.
        for (Control* c : std::initializer_list<Control*>{&lote->Button1, &lote->btFechar, &lote->btCalcular,
                                                          &lote->Button2, &lote->eNaoCalcular, &lote->eValor})
            outrosDesligados = outrosDesligados && !c->enabled();
        cancelarVisivel = lote->btCancelarImportacao.visible() && lote->btCancelarImportacao.enabled();
        gradeSomenteLeitura = lote->DBGrid1.readOnly() && !lote->DBGrid1.scrollToCurrent;
        // Comes after the checks above, so they describe the screen before the click. It fires on
        // exactly the second call: a later call would count in entradas but not click again, and
        // the test expects 2.
        if (++entradas == 2) lote->userClick(lote->btCancelarImportacao);
    }
};
} // namespace

TEST_F(ImportarExcel, CancelarStopsTheImportBetweenRowsKeepingTheLinesShownInBlocks) {
    escreveConfig(configImportacao());
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("longa.xlsx");
    // The heading is row 1 of the sheet, so the data row made with j stands in sheet row j + 2.
    std::vector<LinhaSimples> linhas{{QString("Código"), QString("Loja"), QString("P1")}};
    // All rows have the same code; the price, 10 + j, is what tells one from another.
    for (int j = 0; j < 300; ++j) linhas.push_back({1000200.0, QString("KORVANE"), 10.0 + j});
    escreveXlsxSimples(arquivo, linhas);
    DuranteImportacao durante;
    durante.lote = lote.get();
    lote->setObserver(&durante);
    importa(arquivo);
    // durante is a local and lote outlives it, so the observer is taken off before the test ends.
    lote->setObserver(nullptr);
    // Cancelled after 128 rows, at the second showing of the lines: those lines stay.
    EXPECT_EQ(durante.entradas, 2);
    ASSERT_EQ(lote->csDados.count(), 128);
    // Index 127 is the 128th data row, j = 127, with the price 10 + 127 = 137. It shows that the
    // lines kept are the first ones, in order and without a gap.
    EXPECT_EQ(lote->csDados.line(127).number("NovoPreco1"), 137);
    // The column settings of the import and a few blocks; a notice a line would be 128 or more.
    EXPECT_LT(durante.avisosGrade, 20) << "the grid hears of the lines a block at a time, not once a line";
    EXPECT_TRUE(durante.outrosDesligados);
    EXPECT_TRUE(durante.cancelarVisivel);
    EXPECT_TRUE(durante.gradeSomenteLeitura);
    EXPECT_EQ(lote->relatorio.fim, RelatorioImportacao::Fim::Cancelada);
    // The 128 rows taken are sheet rows 2 to 129, so the import stopped before row 130. incluidas
    // counts lines, canceladaEm is a row of the sheet.
    EXPECT_EQ(lote->relatorio.canceladaEm, 130);
    EXPECT_EQ(lote->relatorio.incluidas, 128);
    EXPECT_TRUE(lote->relatorio.texto().contains(
        "Importação cancelada antes da linha 130: as linhas incluídas até ali ficaram na lista"))
        << lote->relatorio.texto().join('\n').toStdString();
    EXPECT_EQ(lote->relatorio.json()["end"].toString(), "cancelled");
    EXPECT_EQ(lote->relatorio.json()["cancelledAt"].toInt(), 130);
    // The question is the only box: cancelling is told in the report, without a message of its
    // own.
    EXPECT_EQ(caixas(), (std::vector<std::string>{"confirm: Gostaria de salvar os preços anteriores?"}));
    // Afterwards the screen is as an import leaves it: its controls back, "Executar" for the lines.
    EXPECT_FALSE(lote->btCancelarImportacao.visible());
    EXPECT_TRUE(lote->Button1.enabled());
    EXPECT_TRUE(lote->btFechar.enabled());
    EXPECT_TRUE(lote->btCalcular.enabled());
    EXPECT_FALSE(lote->DBGrid1.readOnly());
    EXPECT_TRUE(lote->DBGrid1.scrollToCurrent);
    EXPECT_EQ(lote->eQtd.caption(), "Qtd.: 128");
    EXPECT_EQ(lote->pbImportacao.position(), 128);
    EXPECT_FALSE(lote->closed());
}

TEST_F(ImportarExcel, TheRowsReplaceTheListAndTheScreenShowsWhatBecameOfThem) {
    escreveConfig(configImportacao());
    const QString arquivo = kFixtures + "importacao-openpyxl.xlsx";
    importa(arquivo, true);
    EXPECT_EQ(configuracoes, 1);
    EXPECT_EQ(caixas(), (std::vector<std::string>{"confirm: Gostaria de salvar os preços anteriores?",
                                                  "error: Código 1000999 não encontrado"}));
    // The marker 1000002 is gone, so the rows replaced the list. The code that was not found is
    // missing here, but the rows after it still came in: one unknown code does not stop the
    // import.
    EXPECT_EQ(codigos(), (std::vector<int>{1000100, 5000100, 7000100, 1000200, 1000300, 1000700, 5000700, 1000900,
                                           1001000, 5001000}));
    // The second line, 5000100, is another product of the family of 1000100, which is why its
    // CodRef differs from its own code.
    const BatchLine& v = lote->csDados.line(1);
    EXPECT_EQ(v.number("NovoPreco1"), 9.5);
    EXPECT_EQ(v.text("Tabela"), "S");
    EXPECT_EQ(v.text("Quantidade"), "10");
    EXPECT_EQ(v.text("Empresa"), "KORVANE");
    EXPECT_EQ(v.integer("CodRef"), 1000100);
    EXPECT_TRUE(v.isEmpty("Flag1")) << "the family items go on the normal product only";
    EXPECT_EQ(lote->csDados.line(0).text("Flag1"), "7");
    EXPECT_EQ(lote->csDados.line(5).text("Calculado"), "NÃO");

    EXPECT_TRUE(module().CalculaPrecos);
    EXPECT_TRUE(lote->eSalvarPrecos.checked());
    EXPECT_TRUE(lote->eNaoCalcular.enabled());
    EXPECT_TRUE(lote->btCalcular.enabled());
    EXPECT_EQ(module().UltimaPlanilha, arquivo);
    EXPECT_FALSE(visivel("Perc")) << "Aumentar is 0";
    EXPECT_TRUE(visivel("Flag1"));
    EXPECT_FALSE(visivel("Flag2"));
    EXPECT_TRUE(visivel("Tabela"));
    EXPECT_TRUE(visivel("Quantidade"));
    EXPECT_TRUE(visivel("NovoPreco1"));

    // Rows read of the rows in the sheet, and the report.
    EXPECT_FALSE(lote->pbImportacao.visible());
    // The two numbers differ although the import ran to its end: the position leaves out the
    // heading, as in the cancelled import, where 128 goes with row 130.
    EXPECT_EQ(lote->pbImportacao.maximum(), 13);
    EXPECT_EQ(lote->pbImportacao.position(), 12);
    EXPECT_TRUE(lote->pnRelatorio.visible());
    const std::string rel = lote->lblRelatorio.caption();
    // The report names the row of the sheet and the code, while the box shown during the import
    // gave only the code.
    EXPECT_NE(rel.find("Linha 6, código 1000999: não encontrado"), std::string::npos) << rel;
    EXPECT_NE(rel.find("10 linhas incluídas na lista"), std::string::npos) << rel;

    // The next import offers spreadsheets with the last one preselected; "Aumentar" goes into
    // every line and shows the Perc column.
    lote->eValor.setText("7");
    importa(kFixtures + "importacao-xlwt.xls");
    // Fatal, because the next lines index both entries. The first dialog had nothing preselected
    // since the constructor cleared the last spreadsheet.
    ASSERT_EQ(dialogs.fileDialogs.size(), 2u);
    EXPECT_EQ(dialogs.fileDialogs[0].filter, "Planilhas (*.xlsx *.xls)");
    EXPECT_EQ(dialogs.fileDialogs[0].selectedFile, "");
    EXPECT_EQ(dialogs.fileDialogs[1].selectedFile, arquivo.toStdString());
    EXPECT_FALSE(lote->eSalvarPrecos.checked()) << "answered No this time";
    // 7 is the text typed in eValor before the click. In the first import it was 0, and the Perc
    // column was hidden.
    EXPECT_EQ(lote->csDados.line(0).integer("Perc"), 7);
    EXPECT_TRUE(visivel("Perc"));
    EXPECT_EQ(module().UltimaPlanilha, kFixtures + "importacao-xlwt.xls");
}

TEST_F(ImportarExcel, CancelLeavesTheListAndStopsWhereItWasCancelled) {
    escreveConfig(configImportacao());
    // Nothing is queued for this click: the import has to end at the configuration screen, before
    // the question and the file dialog.
    cancelaConfig = true;
    lote->userClick(lote->Button1);
    EXPECT_EQ(configuracoes, 1);
    EXPECT_EQ(caixas(), std::vector<std::string>{});
    EXPECT_TRUE(dialogs.fileDialogs.empty());
    EXPECT_FALSE(lote->eNaoCalcular.enabled());

    // Cancel of the file dialog: the settings of the configuration stay, the list too.
    cancelaConfig = false;
    dialogs.queueAnswer(true);
    // An empty optional stands for Cancel in the file dialog. The question comes before that
    // dialog, so its answer has already been applied when the import stops.
    dialogs.queueFile(std::nullopt);
    lote->userClick(lote->Button1);
    EXPECT_EQ(caixas(), std::vector<std::string>{"confirm: Gostaria de salvar os preços anteriores?"});
    EXPECT_TRUE(lote->eNaoCalcular.enabled());
    EXPECT_TRUE(lote->eSalvarPrecos.checked());
    EXPECT_EQ(codigos(), std::vector<int>{1000002});
    EXPECT_FALSE(lote->btCalcular.enabled());
    // A cancelled dialog leaves the last spreadsheet unset, so the next import would again
    // preselect nothing.
    EXPECT_TRUE(module().UltimaPlanilha.isEmpty());
    EXPECT_FALSE(lote->pnRelatorio.visible());
}

TEST_F(ImportarExcel, WithoutPriceLettersNothingIsAskedAndNaoCalcularStaysDisabled) {
    // Maps only the code, the store and one flag. Without a price letter there is nothing to ask
    // about old prices, so the answer queued by importa() must not be used or reach eSalvarPrecos.
    escreveConfig("[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\nFlag1=I\n");
    importa(kFixtures + "importacao-openpyxl.xlsx", true);
    EXPECT_EQ(caixas(), std::vector<std::string>{"error: Código 1000999 não encontrado"});
    EXPECT_FALSE(module().CalculaPrecos);
    EXPECT_FALSE(lote->eNaoCalcular.enabled());
    EXPECT_FALSE(lote->eSalvarPrecos.checked());
    EXPECT_FALSE(visivel("NovoPreco1"));
    // The workbook that gives ten lines with the price columns gives two here. The unknown code is
    // reported all the same.
    EXPECT_EQ(codigos(), (std::vector<int>{1000100, 1000900}));
}

TEST_F(ImportarExcel, AWorkbookThatCannotBeReadLeavesTheListAsItWas) {
    // The argument is the number of the sheet to read, and the fixture workbook has no sheet 9.
    // The setting is kept for both cases; the second fails earlier, on the file itself.
    escreveConfig(configImportacao(9));
    const QString naoPlanilha = QDir(tmp.path()).filePath("lista.xlsx");
    {
        // The block closes the file, and so writes it out, before the import opens it. Its name
        // ends in .xlsx, so the refusal must come from the content.
        QFile f(naoPlanilha);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("isto não é uma planilha");
    }
    struct Caso {
        QString arquivo;
        std::string mensagem;
    } casos[] = {
        {kFixtures + "importacao-openpyxl.xlsx",
         "A planilha \"" + (kFixtures + "importacao-openpyxl.xlsx").toStdString() + "\" não tem a aba 9"},
        {naoPlanilha, "O arquivo \"" + naoPlanilha.toStdString() + "\" não é uma planilha .xlsx nem .xls."},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.arquivo.toStdString());
        importa(k.arquivo);
        const auto t = caixas();
        ASSERT_EQ(t.size(), 2u);
        // rfind from position 0 compares only the start of the text, so more may follow the
        // message. t[0] is the question about prices, which is asked before the workbook is
        // opened.
        EXPECT_EQ(t[1].rfind("information: " + k.mensagem, 0), 0u) << t[1];
        EXPECT_EQ(codigos(), std::vector<int>{1000002});
        EXPECT_FALSE(lote->btCalcular.enabled());
        // Abertura means that no row was read. This is why the old line survives, while an error
        // in a row, which ends in Erro, comes after the list was replaced.
        EXPECT_EQ(lote->relatorio.fim, RelatorioImportacao::Fim::Abertura);
        EXPECT_TRUE(lote->pnRelatorio.visible());
    }
}

TEST_F(ImportarExcel, AnErrorInARowKeepsTheLinesBeforeItAndDoesNotEnableExecutar) {
    escreveConfig(configImportacao(3));
    importa(kFixtures + "importacao-libreoffice.xlsx");
    EXPECT_EQ(caixas(), (std::vector<std::string>{"confirm: Gostaria de salvar os preços anteriores?",
                                                  "information: Erro: 'abc' não é um valor numérico válido (célula C3)" + kAviso}));
    // Row 2 gave 1000200 and stays; row 3 failed and adds nothing. The old marker is gone, because
    // the list had been replaced when the error came.
    EXPECT_EQ(codigos(), std::vector<int>{1000200});
    // Unlike a cancelled import, which enables the button for the lines it kept, an error leaves
    // it as it was.
    EXPECT_FALSE(lote->btCalcular.enabled());
    EXPECT_FALSE(lote->pbImportacao.visible());
    EXPECT_NE(lote->lblRelatorio.caption().find("Linha 3, código 1000300: erro na célula C3"), std::string::npos)
        << lote->lblRelatorio.caption();
    EXPECT_NE(lote->lblRelatorio.caption().find("Importação interrompida: Erro: 'abc'"), std::string::npos);
}

TEST_F(ImportarExcel, AConfigurationFileThatCannotBeReadStopsBeforeTheScreen) {
    // The third line is neither a section nor a key. The file is read before the configuration
    // screen opens, so the only box is the error with the file name and the line number.
    escreveConfig("[LINHA]\nCabecalho=1\nisto não é uma chave\n");
    importa(kFixtures + "importacao-openpyxl.xlsx");
    EXPECT_EQ(configuracoes, 0);
    const auto t = caixas();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NE(t[0].find("config_columns.ini, linha 3"), std::string::npos) << t[0];
    EXPECT_EQ(codigos(), std::vector<int>{1000002});
}

TEST_F(ImportarExcel, AWholeImportIsReplayedThroughTheReplayTool) {
    // The file says sheet 3 and the script types 1 in the screen, so both the rows imported and
    // the file read back at the end depend on "Ok" having saved the new number.
    escreveConfig(configImportacao(3));
    // Each line of the script is one JSON command. The steps for a modal form come before the
    // click that opens it: those of TFormConfig, the answer and the file before Button1, and the
    // whole TFrmLote block before Button5. This s is the output and hides the fixture's main
    // screen.
    const std::string s = replay(
        R"({"store": "KORVANE"}
{"modal": {"form": "TFrmLote", "steps": [{"modal": {"form": "TFormConfig", "steps": [{"set": {"eAba": "1"}}, {"click": "btOk"}]}}, {"answer": "no"}, {"file": ")" +
        (kFixtures + "importacao-xlwt.xls").toStdString() +
        R"("}, {"click": "Button1"}, {"dump": ["csDados", "btCalcular:enabled", "pbImportacao"]}, {"dump": ["relatorioImportacao"]}, {"click": "btFechar"}]}}
{"click": "Button5"}
)");
    // Comparing at position 0 proves that the question is the first thing printed, so the
    // configuration screen showed no box before it.
    EXPECT_EQ(
        s.rfind(
            R"({"dialog": "confirm", "caption": "Confirmação", "text": "Gostaria de salvar os preços anteriores?"})",
            0),
        0u)
        << s;
    EXPECT_NE(
        s.find(
            R"({"csDados": [{"Codigo": 1000100, "CodRef": 1000100, "Produto": "GUIDAO TIPO COR", "Perc": 0, "NovoPreco1": 12.5, "NovoPreco2": 11.9,)"),
        std::string::npos)
        << s;
    EXPECT_NE(s.find(R"("btCalcular:enabled": true, "pbImportacao": 12})"), std::string::npos) << s;
    EXPECT_NE(s.find(R"({"relatorioImportacao": {)"), std::string::npos) << s;
    // The report is printed as compact JSON with its keys in alphabetical order, while the dumps
    // have a space after each colon and comma. The texts searched for must keep that difference.
    EXPECT_NE(s.find(R"("end":"done",)"), std::string::npos) << s;
    EXPECT_NE(s.find(R"({"code":"1000999","result":"not found","row":6,"store":"KORVANE"})"), std::string::npos) << s;
    ConfigColunas lida;
    ASSERT_TRUE(leConfigColunas(tmp.path(), lida));
    EXPECT_EQ(lida.Aba, 1) << "Ok wrote the sheet typed in the configuration screen";
}

// The layout choice in the replay: the drop-down's items and selection, a layout chosen, one
// saved from the screen, and the import made with the chosen one.
TEST_F(ImportarExcel, TheLayoutChoiceIsReplayedThroughTheReplayTool) {
    // The main configuration points to sheet 9, which the workbook lacks, and the layout to sheet
    // 1. The import can succeed only if the chosen layout really replaced the main settings.
    escreveConfig(configImportacao(9));
    escreveConfig(configImportacao(), "config_columns.PELUVA.ini");
    // "set" selects the entry of the drop-down and the "click" after it makes the choice take
    // effect, so the two go together. The name for the new layout is queued as "input" before
    // btSalvarLayout asks for it.
    const std::string s = replay(
        R"({"store": "KORVANE"}
{"modal": {"form": "TFrmLote", "steps": [{"modal": {"form": "TFormConfig", "steps": [{"dump": ["cbLayout", "cbLayout:items", "btExcluirLayout:enabled", "eAba"]}, {"set": {"cbLayout": "PELUVA"}}, {"click": "cbLayout"}, {"dump": ["cbLayout", "eAba", "btExcluirLayout:enabled"]}, {"input": "KORVANE"}, {"click": "btSalvarLayout"}, {"dump": ["cbLayout", "cbLayout:items"]}, {"set": {"cbLayout": "PELUVA"}}, {"click": "cbLayout"}, {"click": "btOk"}]}}, {"answer": "no"}, {"file": ")" +
        (kFixtures + "importacao-openpyxl.xlsx").toStdString() +
        R"("}, {"click": "Button1"}, {"dump": ["btCalcular:enabled"]}, {"click": "btFechar"}]}}
{"click": "Button5"}
)");
    // The output is compared whole from the start, so an extra box or dump in between would fail.
    // eAba goes from 9 to 1 with the layout, deleting becomes possible once one is selected, and
    // the saved layout is listed and selected at once.
    EXPECT_EQ(s.rfind(R"({"cbLayout": "", "cbLayout:items": ["PELUVA"], "btExcluirLayout:enabled": false, "eAba": "9"})"
                      "\n"
                      R"({"cbLayout": "PELUVA", "eAba": "1", "btExcluirLayout:enabled": true})"
                      "\n"
                      R"({"dialog": "input", "caption": "Salvar layout como…", "text": "Nome do layout:"})"
                      "\n"
                      R"({"cbLayout": "KORVANE", "cbLayout:items": ["KORVANE", "PELUVA"]})"
                      "\n",
                      0),
              0u)
        << s;
    EXPECT_NE(s.find(R"({"btCalcular:enabled": true})"), std::string::npos) << s;
    // KORVANE was saved later, but PELUVA was chosen again before "Ok": the layout remembered is
    // the one in use, and the main file now holds its sheet, 1 instead of 9.
    EXPECT_EQ(ultimoLayout(tmp.path()), "PELUVA");
    ConfigColunas lida;
    ASSERT_TRUE(leConfigColunas(tmp.path(), lida));
    EXPECT_EQ(lida.Aba, 1);
}

namespace {

// The LibreOffice fixture with sheet 3's price cell C3 made a number that does not read, with
// or without the sheet's recorded dimension.
QString comCelulaRuim(const QString& pasta, bool dimensao) {
    const QString path = QDir(pasta).filePath(dimensao ? "com-dimensao.xlsx" : "sem-dimensao.xlsx");
    // QFile::copy does not overwrite, so a copy left from before has to go first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(kFixtures + "importacao-libreoffice.xlsx", path));
    // The copy takes over the fixture's permissions, and libzip has to be able to write to it if
    // the fixture is read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    zip_t* z = zip_open(QFile::encodeName(path).constData(), 0, nullptr);
    EXPECT_NE(z, nullptr);
    const zip_int64_t i = zip_name_locate(z, "xl/worksheets/sheet3.xml", 0);
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
    QByteArray sheet;
    char buf[4096];
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) sheet.append(buf, qsizetype(n));
    zip_fclose(f);
    const QByteArray celula = "<c r=\"C3\" s=\"0\" t=\"s\"><v>24</v></c>";
    // The replacement works on the exact text of the cell. If the fixture is saved again with
    // another style or string number, replace() would change nothing, and this says so.
    EXPECT_TRUE(sheet.contains(celula));
    // Changes the type from shared string to number as well as the value, so that the reader
    // itself refuses the cell. The untouched fixture fails later, when its text is converted to a
    // price.
    sheet.replace(celula, "<c r=\"C3\" s=\"0\" t=\"n\"><v>zz</v></c>");
    if (!dimensao) sheet.replace("<dimension ref=\"A1:N4\"/>", "");
    static QByteArray guardada; // libzip reads the buffer when the archive is closed
    guardada = sheet;
    // The last 0 tells libzip not to free the buffer. It may be overwritten by the next call
    // because zip_close() below has finished with it by then.
    zip_source_t* src = zip_source_buffer(z, guardada.constData(), zip_uint64_t(guardada.size()), 0);
    EXPECT_EQ(zip_file_replace(z, zip_uint64_t(i), src, 0), 0);
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

} // namespace

// A cell that the reader refuses stops the import where it is, whether the sheet records its
// dimension or its rows have to be counted first: the lines before it stay, the report ends in
// an error and names the row.
TEST_F(ImportarExcel, ABadCellGivesTheSameResultWithOrWithoutTheSheetsDimension) {
    for (bool dimensao : {true, false}) {
        SCOPED_TRACE(dimensao ? "with a dimension" : "without one");
        escreveConfig(configImportacao(3));
        importa(comCelulaRuim(tmp.path(), dimensao));
        const std::vector<std::string> vistas = caixas();
        ASSERT_EQ(vistas.size(), 2u);
        EXPECT_NE(vistas[1].find("número inválido \"zz\""), std::string::npos) << vistas[1];
        EXPECT_EQ(codigos(), std::vector<int>{1000200});
        EXPECT_EQ(lote->relatorio.fim, RelatorioImportacao::Fim::Erro);
        // The recorded dimension A1:N4 gives 4 rows without reading them. Without it the rows are
        // counted by reading, which gets through rows 1 and 2 and ends at the bad cell in row 3.
        EXPECT_EQ(lote->relatorio.linhasPlanilha, dimensao ? 4 : 2);
        // The row is read whole when its first cell is asked for: the error is the row's.
        EXPECT_NE(lote->lblRelatorio.caption().find("Linha 3: erro na célula A3"), std::string::npos)
            << lote->lblRelatorio.caption();
        EXPECT_TRUE(lote->pnRelatorio.visible());
    }
}
