/*
 * Runs the batch command on the import databases, mostly stopping after the import, and checks
 * what it prints, which status it returns and which files it leaves alone. A test writes the
 * column configuration into its temporary home, points `args` at a workbook or list, calls
 * `roda()` and reads `out` and `err`, often line by line through `linhas()`. The databases are
 * built once and shared by the suite, while the folder, the arguments and the streams are new for
 * each test. Within a test `args` persists from run to run, so fields set for one run must be
 * reset before the next.
 */
#include "batch/ConfigColunas.h"
#include "batch/ImportFixture.h"
#include "batch/ListFile.h"
#include "batchcli/Lote.h"
#include "support/TestDb.h"
#include "support/XlsxSimples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// tarvelo-batch with --import-only on real databases: KORVANE holds the catalogue of the
// import fixtures.
class BatchImport : public ::testing::Test {
protected:
    // Creates the databases once for the suite instead of once per test. A test that wrote to them
    // would change what the later ones find.
    static void SetUpTestSuite() { bases = new BasesImportacao; }
    static void TearDownTestSuite() {
        delete bases;
        bases = nullptr;
    }
    // Gives a test its defaults: a home folder holding the database configuration, the store
    // KORVANE, JSON output and import only. The password travels through the environment, which
    // belongs to the whole process, so it stays set after the test ends. No column configuration
    // is written here; tests that import a workbook call `escreveConfig` first.
    BatchImport() {
        writeDbConfig(tmp.path(), bases->dbs, {{"VELDRA", bases->veldra}, {"KORVANE", bases->korvane}}, bases->suporte);
        qputenv("TARVELO_PASSWORD", testPassword().toUtf8());
        args.home = tmp.path();
        args.db = bases->veldra;
        args.user = testUser();
        args.store = "KORVANE";
        args.lists = QDir(tmp.path()).filePath("listas");
        args.importOnly = true;
        args.json = true;
    }
    // Truncates the file, so loops can call it again for another configuration. The ASSERT inside
    // leaves just this helper when it fails; the calling test goes on.
    void escreveConfig(const std::string& texto) {
        QFile f(QDir(tmp.path()).filePath("config_columns.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto.data(), static_cast<qint64>(texto.size()));
    }
    // Empties both streams first, so that checks after a second run cannot be met by text from the
    // first. The arguments are not reset.
    int roda() {
        out.str("");
        err.str("");
        return rodaLote(args, out, err);
    }
    // Splits the output at line breaks. A final line break adds no empty entry, so the size equals
    // the number of printed lines and `back()` is the summary.
    std::vector<std::string> linhas() const {
        std::vector<std::string> v;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }

    static inline BasesImportacao* bases = nullptr;
    // A fresh folder per test, removed with its contents when the fixture is destroyed.
    QTemporaryDir tmp;
    ArgumentosLote args;
    std::ostringstream out, err;
};

} // namespace

TEST_F(BatchImport, PrintsTheBoxesTheLinesTheReportAndTheSummary) {
    escreveConfig(configImportacao());
    args.workbook = kFixtures + "importacao-openpyxl.xlsx";
    args.keepPrevious = true;
    args.percent = 3;
    ASSERT_EQ(roda(), 0) << err.str();
    const auto l = linhas();
    ASSERT_EQ(l.size(), 2u + 10u + 2u) << out.str();
    EXPECT_EQ(l[0],
              R"({"dialog": "confirm", "caption": "Confirmação", "text": "Gostaria de salvar os preços anteriores?"})");
    EXPECT_EQ(l[1], R"({"dialog": "error", "caption": "Erro", "text": "Código 1000999 não encontrado"})");
    EXPECT_EQ(
        l[2].rfind(
            R"({"line": 1, "Codigo": 1000100, "CodRef": 1000100, "Produto": "GUIDAO TIPO COR", "Perc": 3, "NovoPreco1": 12.5,)",
            0),
        0u)
        << l[2];
    EXPECT_NE(l[3].find(R"("Tabela": "S", "Quantidade": "10")"), std::string::npos) << l[3];
    EXPECT_EQ(l[11].rfind(R"({"line": 10, "Codigo": 5001000,)", 0), 0u) << l[11];
    EXPECT_EQ(l[12].rfind(R"({"report": {)", 0), 0u) << l[12];
    EXPECT_NE(l[12].find(R"("end":"done","file":")"), std::string::npos) << l[12];
    // The import ended at the blank code of row 13; row 14 below it still holds a code.
    EXPECT_NE(l[12].find(R"("stoppedAt":13,)"), std::string::npos) << l[12];
    EXPECT_NE(l[12].find(R"("codesBelow":1,)"), std::string::npos) << l[12];
    EXPECT_NE(l[12].find(R"("firstBelow":14,)"), std::string::npos) << l[12];
    EXPECT_NE(l[12].find(R"("sheetHidden":false,"sheetName":")"), std::string::npos) << l[12];
    EXPECT_EQ(l[13], R"({"done": true, "lines": 10, "sim": 0, "nao": 2, "prices": true, "refused": 0, "belowMinimum": 0})");
    EXPECT_EQ(err.str(), "");

    // Without --json: a table, the report and the count.
    args.json = false;
    ASSERT_EQ(roda(), 0) << err.str();
    const auto t = linhas();
    EXPECT_EQ(t[0].rfind("Codigo   CodRef   Produto", 0), 0u) << t[0];
    EXPECT_NE(out.str().find("Linha 6, código 1000999: não encontrado"), std::string::npos) << out.str();
    EXPECT_EQ(t.back(), "10 linhas (SIM 0, NÃO 2)");
}

// Status 2 goes with input that could not be taken up at all: a missing sheet or a path that is no
// readable workbook. Status 1 goes with an import that started and broke at a cell, after making a
// line.
TEST_F(BatchImport, TheExitStatusSaysHowFarItWent) {
    const QString naoPlanilha = QDir(tmp.path()).filePath("x.xlsx");
    const QString fifo = QDir(tmp.path()).filePath("fifo.xlsx");
    // Opening a FIFO for reading normally waits for a writer, and none exists here. The run has to
    // recognise the file type before opening it, or the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        // The inner scope closes the file, which flushes the text to disk before a run reads it.
        QFile f(naoPlanilha);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("texto");
    }
    // `aba` is the sheet number put into the configuration for the case, and `erro` is the start
    // of the expected message, since some of the texts end at an opening quote.
    struct Caso {
        int aba;
        QString arquivo;
        int status;
        std::string erro;
    } casos[] = {
        {3, kFixtures + "importacao-xlwt.xls", 1, "tarvelo-batch: Erro: 'abc' não é um valor numérico válido (célula C3)\n"},
        {9, kFixtures + "importacao-xlwt.xls", 2, "tarvelo-batch: A planilha \""},
        {1, naoPlanilha, 2, "tarvelo-batch: O arquivo \""},
        {1, QDir(tmp.path()).filePath("nada.xlsx"), 2,
         "tarvelo-batch: não é possível ler " + QDir(tmp.path()).filePath("nada.xlsx").toStdString() +
             ": o arquivo não existe\n"},
        {1, tmp.path(), 2, "tarvelo-batch: não é possível ler " + tmp.path().toStdString() + ": é uma pasta, não um arquivo\n"},
        {1, fifo, 2, "tarvelo-batch: não é possível ler " + fifo.toStdString() + ": não é um arquivo comum (FIFO ou dispositivo)\n"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.arquivo.toStdString() + " " + std::to_string(k.aba));
        escreveConfig(configImportacao(k.aba));
        args.workbook = k.arquivo;
        EXPECT_EQ(roda(), k.status);
        EXPECT_EQ(err.str().rfind(k.erro, 0), 0u) << err.str();
    }
    // The lines made before the error are printed.
    escreveConfig(configImportacao(3));
    args.workbook = kFixtures + "importacao-xlwt.xls";
    // The status is not checked again because the first case above already covers it. This run is
    // repeated for its standard output: one finished line and a summary that counts it.
    roda();
    EXPECT_NE(out.str().find(R"({"line": 1, "Codigo": 1000200,)"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(R"({"done": true, "lines": 1, "sim": 0, "nao": 0,)"), std::string::npos) << out.str();
}

// Builds a list with an old price 2 of 100 and no new price, saves it and opens it with 10
// percent. The run fills NovoPreco2 with 100 + 10% = 110 and leaves Preco2 at 100. No box is
// printed, so the output is one line and the summary, and opening a list leaves prices off.
TEST_F(BatchImport, AListIsOpenedAndRaisedByThePercentage) {
    BatchList lista;
    BatchLine l = lista.newLine();
    l.set("Codigo", 1000200);
    l.set("Preco2", 100.0);
    lista.append(l);
    const QString arquivo = QDir(tmp.path()).filePath("salva.xml");
    writeListFile(arquivo, lista);
    args.list = arquivo;
    args.percent = 10;
    ASSERT_EQ(roda(), 0) << err.str();
    const auto t = linhas();
    ASSERT_EQ(t.size(), 2u) << out.str();
    EXPECT_EQ(t[0], R"({"line": 1, "Codigo": 1000200, "Perc": 10, "NovoPreco2": 110, "Preco2": 100})");
    EXPECT_EQ(t[1], R"({"done": true, "lines": 1, "sim": 0, "nao": 0, "prices": false, "refused": 0, "belowMinimum": 0})");
}

TEST_F(BatchImport, NoCalcIsRefusedWhenTheImportLeavesPriceModeOff) {
    // No price column: the import leaves price mode off and "Não calcular" disabled.
    escreveConfig("[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\nFlag1=I\nABC=K\n");
    args.workbook = kFixtures + "importacao-openpyxl.xlsx";
    // The check concerns the calculation after the import, so import-only has to be off for the
    // run to get that far. The import itself still completes, which is why a summary is printed
    // although the status is 2.
    args.importOnly = false;
    args.noCalc = true;
    EXPECT_EQ(roda(), 2);
    EXPECT_EQ(err.str(), "tarvelo-batch: --no-calc não se aplica: a importação não ligou o modo de preços, e \"Não "
                         "calcular\" ficou desabilitado\n");
    EXPECT_EQ(out.str().find("Deseja"), std::string::npos) << "the run is never asked for: " << out.str();
    EXPECT_NE(out.str().find(R"("prices": false, "refused": 0, "belowMinimum": 0})"), std::string::npos) << out.str();
}

TEST_F(BatchImport, AMessageIsPrintedOnce) {
    escreveConfig(configImportacao(9));
    args.workbook = kFixtures + "importacao-xlwt.xls";
    // Both output modes are tried on the same failure. The two streams are joined before counting,
    // so a message sent once to each would be found as a repeat in the plain mode, where exactly
    // one is allowed.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json);
        args.json = json;
        EXPECT_EQ(roda(), 2);
        const std::string tudo = out.str() + err.str();
        const std::string mensagem = "não tem a aba 9: ela tem 5 abas.";
        const size_t primeira = tudo.find(mensagem);
        ASSERT_NE(primeira, std::string::npos) << tudo;
        // Standard error says it; the JSON report may name it once more as its field.
        EXPECT_NE(err.str().find(mensagem), std::string::npos);
        if (!json) EXPECT_EQ(tudo.find(mensagem, primeira + 1), std::string::npos) << tudo;
    }
}

// --layout: the layout chosen on the configuration screen instead of what config_columns.ini says
// (here a sheet the workbook does not have), for that run only.
TEST_F(BatchImport, TheNamedLayoutIsImportedForThatRunOnlyAndNoRunWritesTheColumnFiles) {
    // config_columns.ini as a buyer keeps it, with a comment no program would write.
    const std::string proprio = "; colunas do fornecedor A\n" + configImportacao(9);
    escreveConfig(proprio);
    const QString layout = QDir(tmp.path()).filePath("config_columns.PELÚVA.ini");
    {
        QFile f(layout);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(configImportacao()));
    }
    // Compares the whole text, comment line included, so a file that was parsed and saved again
    // with equal settings would still be noticed. It also checks that no file recording the last
    // layout has appeared.
    auto intactos = [&] {
        QFile f(QDir(tmp.path()).filePath("config_columns.ini"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), proprio);
        EXPECT_FALSE(QFile::exists(QDir(tmp.path()).filePath(kUltimoLayoutFile)));
    };
    args.workbook = kFixtures + "importacao-openpyxl.xlsx";
    args.layout = "PELÚVA";
    ASSERT_EQ(roda(), 0) << err.str();
    EXPECT_EQ(linhas().back(), R"({"done": true, "lines": 10, "sim": 0, "nao": 2, "prices": true, "refused": 0, "belowMinimum": 0})");
    EXPECT_NE(out.str().find(R"("layout":"PELÚVA")"), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");
    intactos();
    // A preview with the layout writes nothing at all, not even the work file.
    const QString planilha = QDir(tmp.path()).filePath("korvane.xlsx");
    // A heading row and one product of KORVANE, a small workbook for the preview, which goes past
    // the import because import-only is switched off below.
    escreveXlsxSimples(planilha, {{QString("Codigo"), QString("Loja"), QString("P1"), QString("P2")},
                                  {1000200.0, QString("KORVANE"), 35.0, 36.0}});
    args.workbook = planilha;
    args.importOnly = false;
    args.dryRun = true;
    ASSERT_TRUE(QFileInfo::exists(QDir(args.lists).filePath("CalcTemp.xml"))) << "the import-only run wrote it";
    // The earlier run created this folder. It has to go before the preview, otherwise its presence
    // afterwards would say nothing about what the preview wrote.
    ASSERT_TRUE(QDir(args.lists).removeRecursively());
    ASSERT_EQ(roda(), 0) << err.str();
    EXPECT_NE(out.str().find(R"("dryRun": true)"), std::string::npos) << out.str();
    intactos();
    EXPECT_FALSE(QFileInfo::exists(args.lists)) << "the list folder is not even made";
    args.workbook = kFixtures + "importacao-openpyxl.xlsx";

    // Without --layout: config_columns.ini is imported.
    args.layout.clear();
    args.dryRun = false;
    args.importOnly = true;
    EXPECT_EQ(roda(), 2);
    EXPECT_NE(err.str().find("não tem a aba 9"), std::string::npos) << err.str();
    intactos();
}

// --edits: a file that is not the list screen's edits stops before anything runs.
TEST_F(BatchImport, AnEditsFileThatCannotBeReadStopsBeforeAnythingRuns) {
    escreveConfig(configImportacao());
    args.workbook = kFixtures + "importacao-openpyxl.xlsx";
    const QString edicoes = QDir(tmp.path()).filePath("edicoes.json");
    // The cases go from the outside in: no file, JSON of the wrong kind, a missing "list", a
    // deleted entry with nth 0, and finally well-formed edits whose list does not exist.
    struct Caso {
        const char* texto; // nullptr: no file
        const char* erro;
    } casos[] = {
        {nullptr, "o arquivo não existe"},
        {"[1, 2]", "não é um objeto JSON"},
        {R"({"store": "KORVANE"})", "precisa de \"store\" e \"list\""},
        {R"({"store": "KORVANE", "list": "x.xml", "deleted": [{"code": 1000100, "nth": 0}]})",
         "tem uma linha apagada que não é"},
        {R"({"store": "KORVANE", "list": "/nada/x.xml"})", "não é possível ler /nada/x.xml: o arquivo não existe"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.texto ? k.texto : "(none)");
        // Removes the previous case's file, so that a case with a null text really meets a missing
        // one.
        QFile::remove(edicoes);
        if (k.texto) {
            QFile f(edicoes);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(k.texto);
        }
        args.edits = edicoes;
        EXPECT_EQ(roda(), 2);
        EXPECT_NE(err.str().find(k.erro), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty()) << out.str();
    }
}

// An import that adds no line names the sheet it read and whose columns it used.
TEST_F(BatchImport, AnImportWithoutLinesNamesTheSheetAndTheColumnsItUsed) {
    // The store read from a price column: no row is of KORVANE's.
    std::string trocadas = configImportacao();
    // The 9 is the length of "Empresa=B". The text must occur in the fixture's configuration: if
    // it did not, `find` would return npos and `replace` would throw.
    trocadas.replace(trocadas.find("Empresa=B"), 9, "Empresa=C");
    const QString layout = QDir(tmp.path()).filePath("config_columns.FORN_B.ini");
    {
        QFile f(layout);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(trocadas));
    }
    escreveConfig(trocadas);
    args.workbook = kFixtures + "importacao-openpyxl.xlsx";
    args.json = false;
    // Both passes use the same columns, once from config_columns.ini (empty layout name) and once
    // from the saved layout. The results differ just in how the message names the source, and the
    // wrong store column C must be shown in both.
    for (const auto& [nome, colunas] : {std::pair{"", "de config_columns.ini"},
                                        {"FORN_B", "do layout \"FORN_B\" (config_columns.FORN_B.ini)"}}) {
        SCOPED_TRACE(nome);
        args.layout = nome;
        EXPECT_EQ(roda(), 1);
        EXPECT_NE(err.str().find(std::string("tarvelo-batch: Nenhuma linha foi incluída na lista: aba 1 (\"") ),
                  std::string::npos)
            << err.str();
        EXPECT_NE(err.str().find(std::string("lida com as colunas ") + colunas + " (código na coluna A, loja na coluna C)"),
                  std::string::npos)
            << err.str();
    }
}

TEST_F(BatchImport, ALayoutThatIsNotSavedOrCannotBeReadStopsBeforeAnythingRuns) {
    escreveConfig(configImportacao());
    const QString peluva = QDir(tmp.path()).filePath("config_columns.PELUVA.ini");
    args.workbook = kFixtures + "importacao-openpyxl.xlsx";
    // Covers an unknown name with no layouts saved, an unknown name with PELUVA saved, a name with
    // slashes, a sheet number below the allowed 1, and a section heading that is not closed.
    // `arquivo` is written as PELUVA's file whichever layout the case asks for.
    struct Caso {
        const char* layout;
        const char* arquivo; // the layout's file, or none
        std::string erro;
    } casos[] = {
        {"KORVANE", nullptr,
         "tarvelo-batch: layout desconhecido: KORVANE; não há layouts salvos em " + tmp.path().toStdString() + "\n"},
        {"KORVANE", "[ABA]\nAba=2\n", "tarvelo-batch: layout desconhecido: KORVANE; os layouts são: PELUVA\n"},
        {"../config_columns", nullptr,
         "tarvelo-batch: O nome \"../config_columns\" não pode ser usado: não pode conter barras\n"},
        {"PELUVA", "[ABA]\nAba=0\n",
         "tarvelo-batch: " + peluva.toStdString() + ": [ABA] Aba 0 não é um número de aba de 1 a 4096\n"},
        {"PELUVA", "[COLUNA\n", "tarvelo-batch: " + peluva.toStdString() + ", linha 1: "},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.layout);
        // Starts the case without a saved layout. Left behind, PELUVA's file would change the
        // message from "no layouts saved" to a list of names.
        QFile::remove(peluva);
        if (k.arquivo) {
            QFile f(peluva);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(k.arquivo);
        }
        args.layout = k.layout;
        EXPECT_EQ(roda(), 2);
        EXPECT_EQ(err.str().rfind(k.erro, 0), 0u) << err.str();
        EXPECT_EQ(out.str(), "") << "nothing ran";
        // Reads the configuration again and compares the parsed settings, so this check covers
        // their values and not the exact text of the file.
        ConfigColunas lida;
        ASSERT_TRUE(leConfigColunas(tmp.path(), lida));
        EXPECT_EQ(lida, parseConfigColunas(configImportacao(), "c")) << "config_columns.ini untouched";
    }
}
