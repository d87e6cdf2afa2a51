/*
 * Runs the batch command in-process on a test database and checks a run from several sides: the
 * exit status, the text in `out` and `err`, the rows left in the tables and, for some tests, the
 * files written. A test fills `args`, calls `roda()` and then reads the results. `args` and the
 * database keep their state between calls inside a test, so a second run starts from what the
 * first left and changes just the fields that differ. The order of runs and row counts therefore
 * matters when a test is extended.
 */
#include "batch/ListFile.h"
#include "batchcli/Lote.h"
#include "support/TestDb.h"
#include "workbook/Workbook.h"
#include "BatchRunFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

using BatchRun = BatchRunFixture;

// The base line that the tests copy and alter. It carries a first price of 130 and flag 3, so the
// two kinds of write can be told apart in the database: the flag lands in N_Promocao and the price
// in Calculo. It has no RegraPrecoCalculo key; tests that need the other pricing rule add it to a
// copy.
const std::map<std::string, std::string> kLinha = {{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"Empresa", "KORVANE"},
                                                   {"NovoPreco1", "130"}, {"Flag1", "3"},        {"ABC", "-"},
                                                   {"Obs", "-"}};

} // namespace

// The same list runs twice. With `args.prices` off, the flag row is written and Calculo has no row
// marked 'S'; with it on, one such row appears with 130. The zero count after the first run is
// what ties the later row to price mode and not to the opening of the list.
TEST_F(BatchRun, AnOpenedListRunsItsDirectWritesAndWithPricesItsPrices) {
    args.list = lista({kLinha});
    args.out = QDir(tmp.path()).filePath("resultado.xml");
    ASSERT_EQ(roda(), 0) << err.str();
    // Opening a file does not set price mode: the flags only.
    EXPECT_NE(out.str().find(
                  R"({"dialog": "confirm", "caption": "Confirmação", "text": "Deseja calcular todos os 1 itens?"})"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(R"("Calculado": "SIM")"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(
                  R"({"done": true, "lines": 1, "sim": 1, "nao": 0, "prices": false, "refused": 0, "journal": )"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(conta("select count(*) n from N_Promocao where Flag1 = 3"), 1);
    EXPECT_EQ(conta("select count(*) n from Calculo where calculo_lote = 'S'"), 0);
    // Reads the result file back through the list reader, so the SIM must be in the saved list as
    // well as in the printed output.
    const ListFileContent r = readListFile(args.out);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0].text("Calculado"), "SIM");

    args.prices = true;
    ASSERT_EQ(roda(), 0) << err.str();
    EXPECT_NE(out.str().find(
                  R"({"done": true, "lines": 1, "sim": 1, "nao": 0, "prices": true, "refused": 0, "journal": )"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(conta("select count(*) n from Calculo where calculo_lote = 'S' and Vlr_AVista = 130"), 1);
}

// The first run makes a workbook and the second gets a folder as its report path. List and prices
// stay set between the two, so the changed path alone accounts for the exit status going from 0 to
// 1.
TEST_F(BatchRun, ReportWritesTheRunsLinesAsTheStoresSheetAndAReportThatCannotBeWrittenIsNoSuccess) {
    args.list = lista({kLinha});
    args.prices = true;
    args.report = QDir(tmp.path()).filePath("resultado.xlsx");
    ASSERT_EQ(roda(), 0) << err.str();
    const auto wb = Workbook::open(args.report);
    // The sheet Variantes is expected even though this test adds no variant of its own. Sheets are
    // numbered from 1 here, with the store's sheet first.
    ASSERT_EQ(wb->sheetCount(), 2);
    EXPECT_EQ(wb->sheet(2).name(), "Variantes");
    Sheet& folha = wb->sheet(1);
    EXPECT_EQ(folha.name(), "KORVANE");
    // Two rows are the heading and the single line of the list, which is why the cells below are
    // read from row 2.
    EXPECT_EQ(folha.rowCount(), 2);
    EXPECT_EQ(folha.cell("A2").number, 1000001);
    EXPECT_EQ(folha.cell("D2").text, "SIM");
    EXPECT_EQ(folha.cell("H2").number, 130);
    EXPECT_EQ(folha.cell("N2").number, 130) << "the price stored";
    // A folder where the report should go: the rows are written, the run says it did not end well.
    args.report = tmp.path();
    EXPECT_EQ(roda(), 1);
    EXPECT_NE(err.str().find("não foi possível gravar"), std::string::npos) << err.str();
}

// Separates the two failing statuses. A store or list file that cannot be resolved gives 2; a run
// that is turned down, or that breaks off at a database error, gives 1. The cases that write
// nothing come first because they share one database and expect N_Promocao to be empty; the case
// that leaves a row must stay last.
TEST_F(BatchRun, TheExitStatusSaysWhetherTheRunWentToItsEnd) {
    struct Caso {
        const char* nome;
        std::vector<std::map<std::string, std::string>> linhas;
        QString loja;
        int status;
        const char* erro;
    };
    // Takes the map by value, so the change goes to a copy and kLinha stays as it is for the next
    // case.
    auto com = [](std::map<std::string, std::string> l, const std::string& k, const std::string& v) {
        l[k] = v;
        return l;
    };
    // `erro` is compared as a prefix. The first two texts run to their line break, while the third
    // stops in mid-sentence and leaves the rest of the message open.
    const Caso casos[] = {
        {"an unknown store",
         {kLinha},
         "LOJA NENHUMA",
         2,
         "tarvelo-batch: loja desconhecida: LOJA NENHUMA; as lojas são: VELDRA, KORVANE, PELÚVA (PELUVA), ZAMBRELO, "
         "DORVALEG (DORVALE), FARLO, GALDORIN, XR-DORVALE, XR-LUMBA, XRM-1, XRN-1, KORVALIN, PENTIRO\n"},
        {"another store's list",
         {com(kLinha, "Empresa", "PELUVA")},
         "KORVANE",
         1,
         "tarvelo-batch: Cálculo não realizado.\n"},
        {"a line that does not fit",
         {kLinha, com(kLinha, "Flag2", "X")},
         "KORVANE",
         1,
         "tarvelo-batch: O cálculo em lote não foi iniciado e nada foi gravado: uma linha tem valores"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        args.list = lista(c.linhas);
        args.store = c.loja;
        EXPECT_EQ(roda(), c.status);
        // `rfind` with position 0 can match just at the start, so a result of 0 means that the
        // error text begins with the expected message, with nothing printed before it.
        EXPECT_EQ(err.str().rfind(c.erro, 0), 0u) << err.str();
        EXPECT_EQ(conta("select count(*) n from N_Promocao"), 0);
    }
    // A file that cannot be read writes nothing either.
    args.store = "KORVANE";
    args.list = QDir(tmp.path()).filePath("nenhuma.xml");
    EXPECT_EQ(roda(), 2);
    EXPECT_EQ(err.str().rfind("tarvelo-batch: não é possível ler ", 0), 0u) << err.str();
    // An error in the run: the lines before it stay written, exit 1 with the message.
    execSql(loja, {"create exception e_teste 'flag recusada'",
                   "create trigger t_teste for N_Promocao before insert as begin if (new.Produto = 1000002) then "
                   "exception e_teste; end"});
    args.list = lista({kLinha, com(kLinha, "Codigo", "1000002")});
    EXPECT_EQ(roda(), 1);
    EXPECT_NE(err.str().find("flag recusada"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find(
                  R"({"done": true, "lines": 2, "sim": 1, "nao": 0, "prices": false, "refused": 0, "journal": )"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(conta("select count(*) n from N_Promocao"), 1);
}

TEST_F(BatchRun, TheStoreIsTakenByItsNameRegardlessOfCaseAndAccents) {
    args.list = lista({kLinha});
    // The loop variable hides the fixture's `loja`, which other tests pass to `execSql` as the
    // database. Inside this loop the name means the typed store name.
    for (const char* loja : {"korvane", " Korvane "}) {
        SCOPED_TRACE(loja);
        args.store = loja;
        ASSERT_EQ(roda(), 0) << err.str();
        EXPECT_NE(out.str().find(R"({"done": true, "lines": 1, "sim": 1,)"), std::string::npos) << out.str();
    }
    // Both runs store the same code, and still one row is found: the second run does not add
    // another.
    EXPECT_EQ(conta("select count(*) n from N_Promocao where Flag1 = 3"), 1);
}

// First two lines for which the option has no effect, then a list where one line gives it some.
// The refusal has to come before the confirmation question, so the test looks for the missing
// question as well as for the empty tables.
TEST_F(BatchRun, AnOptionThatTheListLeavesWithoutEffectIsRefusedBeforeAnythingIsWritten) {
    // Every line under the rule "Cálculo": levels 3 and 4 come from the calculation, so
    // --keep-higher would change nothing.
    args.list = lista({kLinha, kLinha});
    args.prices = true;
    args.keepHigher = true;
    EXPECT_EQ(roda(), 2);
    EXPECT_EQ(err.str(), "tarvelo-batch: --keep-higher não se aplica: todas as linhas têm a regra \"Cálculo\", que não "
                         "usa os preços 3 e 4 da lista\n");
    EXPECT_EQ(out.str().find("Deseja calcular"), std::string::npos) << out.str();
    EXPECT_EQ(conta("select count(*) n from N_Promocao"), 0);
    EXPECT_EQ(conta("select count(*) n from Calculo where calculo_lote = 'S'"), 0);
    // One line under "Individual" is enough for the option to apply.
    auto individual = kLinha;
    individual["RegraPrecoCalculo"] = "1";
    // Fills prices 2 to 6 with 132 to 136 (130 + k), so that a line under this rule has a price
    // above zero at each level.
    for (int k = 2; k <= 6; ++k) individual["NovoPreco" + std::to_string(k)] = std::to_string(130 + k);
    args.list = lista({kLinha, individual});
    EXPECT_EQ(roda(), 0) << err.str();
    EXPECT_NE(out.str().find(
                  R"({"done": true, "lines": 2, "sim": 2, "nao": 0, "prices": true, "refused": 0, "journal": )"),
              std::string::npos)
        << out.str();
    // Two lines count as SIM but one Calculo row exists, because both lines carry the code
    // 1000001.
    EXPECT_EQ(conta("select count(*) n from Calculo where calculo_lote = 'S'"), 1);
}

// The rows are written, but a work file that cannot be written is no run that went to its end.
TEST_F(BatchRun, AWorkFileThatCannotBeWrittenIsNoSuccess) {
    args.list = lista({kLinha});
    // A folder with the work file's name makes the write fail without touching permissions.
    // `mkpath` also creates the list folder above it.
    ASSERT_TRUE(QDir().mkpath(QDir(args.lists).filePath("CalcTemp.xml"))); // a folder where the file goes
    EXPECT_EQ(roda(), 1) << out.str();
    EXPECT_NE(err.str().find("CalcTemp.xml"), std::string::npos) << err.str();
    EXPECT_EQ(conta("select count(*) n from N_Promocao where Flag1 = 3"), 1);
}

TEST_F(BatchRun, ASaveRefusedByItsChecksIsNaoWithItsMessageAndCountedAsRefused) {
    // "Individual" without a second price: the save refuses the line's price 2 of zero.
    auto recusada = kLinha;
    recusada["RegraPrecoCalculo"] = "1";
    args.list = lista({recusada, kLinha});
    args.prices = true;
    // A line refused by the save's checks is a result of the run and not a failure of it, so the
    // status stays 0 and the refusal shows up in the counts: sim 1, nao 1, refused 1.
    EXPECT_EQ(roda(), 0) << err.str();
    // The refusal, and that the second line wrote the code; the prices stored are the second line's.
    EXPECT_NE(out.str().find(R"("Calculado": "NÃO", "Flag1": "3", "ABC": "-", "RegraPrecoCalculo": 1, "Obs": "-", )"
                             R"("Mensagem": "O preço 2 (30 dias) da tabela NORMAL deve ser maior que zero: 0,00; )"
                             R"(o código foi gravado depois pela linha 2", "Gravado1": 130, "Gravado2": 134.02, )"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(
                  R"({"done": true, "lines": 2, "sim": 1, "nao": 1, "prices": true, "refused": 1, "journal": )"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("1 linha não foi gravada: a gravação a recusou"), std::string::npos) << out.str();
    args.json = false;
    EXPECT_EQ(roda(), 0) << err.str();
    EXPECT_NE(out.str().find("2 linhas (SIM 1, NÃO 1, das quais 1 recusadas pela gravação)"), std::string::npos)
        << out.str();
}

TEST_F(BatchRun, ADbconfigThatCannotBeReadIsReportedByItsLineAndNothingRuns) {
    QFile ini(QDir(tmp.path()).filePath("dbconfig.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(QString("[DB]\nVELDRA=%1\nKORVANE %2\n").arg(veldra, loja).toUtf8());
    ini.close();
    args.list = lista({kLinha});
    args.json = false;
    EXPECT_EQ(roda(), 2);
    EXPECT_EQ(err.str(), "tarvelo-batch: dbconfig.ini, linha 3: a linha não é seção, comentário nem chave=valor\n"
                         "tarvelo-batch: Não há banco de dados definido para a conexão\n"
                         "tarvelo-batch: o banco de dados da loja KORVANE não está conectado\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(conta("select count(*) n from N_Promocao"), 0);
}

TEST_F(BatchRun, TheVariantsAFamilysSaveWroteArePrintedAndGoToTheReportsSheetVariantes) {
    // The new product points to 1000001 through Codigo_Referencia, which makes it a variant of the
    // listed code. Its six prices, 90 to 95, are the values expected later as "before" and in
    // column F of the sheet.
    execSql(loja, {"insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Tabela, Veldra1, "
                   "Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Cat) values (5000001, 1000001, "
                   "'PECA 5000001', 'FAB', 'ACESSORIOS', 'A', 'PR', 90, 91, 92, 93, 94, 95, 40, 100)"});
    args.list = lista({kLinha});
    args.prices = true;
    args.report = QDir(tmp.path()).filePath("resultado.xlsx");
    ASSERT_EQ(roda(), 0) << err.str();
    // One object per variant: its code, the list's line, its table, its prices before and after.
    const std::string saida = out.str();
    // These objects are written without spaces after the colons, unlike the line and summary
    // objects, so the search strings must keep that form.
    const size_t inicio = saida.find(R"("variant":5000001)");
    ASSERT_NE(inicio, std::string::npos) << saida;
    EXPECT_NE(saida.find(R"("before":[90,91,92,93,94,95])"), std::string::npos) << saida;
    EXPECT_NE(saida.find(R"("listLine":1)"), std::string::npos) << saida;
    EXPECT_NE(saida.find(R"("table":"50000")"), std::string::npos) << saida;
    const auto wb = Workbook::open(args.report);
    ASSERT_EQ(wb->sheetCount(), 2);
    Sheet& variantes = wb->sheet(2);
    ASSERT_EQ(variantes.rowCount(), 2);
    EXPECT_EQ(variantes.cell("A2").text, "KORVANE");
    EXPECT_EQ(variantes.cell("C2").number, 1000001);
    EXPECT_EQ(variantes.cell("D2").number, 5000001);
    EXPECT_EQ(variantes.cell("F2").number, 90);
    // What the save left in the variant is what the database holds.
    EXPECT_NEAR(variantes.cell("L2").number,
                conta("select cast(Veldra1 * 1000 as integer) from Produtos where Codigo = 5000001") / 1000.0, 0.001);
    // Guards the comparison above: had the save left the price at 90, the sheet and the database
    // would agree without any change having been reported.
    EXPECT_NE(variantes.cell("L2").number, 90);
    // The table says it too (the variant as it was, so that the save changes it again).
    execSql(loja, {"update Produtos set Veldra1 = 90 where Codigo = 5000001"});
    args.json = false;
    args.report.clear();
    ASSERT_EQ(roda(), 0) << err.str();
    EXPECT_NE(out.str().find("Variantes que a gravação das famílias mudou (1):\n  linha 1: 5000001 (50000) P1 "),
              std::string::npos)
        << out.str();
}
