/*
 * Runs imports of one workbook over several stores against temporary databases and checks output
 * lines, exit status, prices, journals and report workbooks. A test makes a Rede, takes arguments
 * from it and passes them to rodaCadeia, rodaLote or rodaPasta in process, or drives the screens
 * through a Janela. The printed text is split by linhasDe and filtered per store by daLoja, while
 * Rede::precos reads back what reached a database. Failures are staged with a missing database, a
 * locked row, a stopped server and a killed process.
 */
#include "UTarvelo/TFormPrincipal.h"
#include "batch/ImportFixture.h"
#include "batch/Importacao.h"
#include "batch/TFormConfig.h"
#include "batch/TFrmCadeia.h"
#include "batch/TFrmLote.h"
#include "batchcli/Cadeia.h"
#include "batchcli/Lote.h"
#include "batchcli/Pasta.h"
#include "journal/Diario.h"
#include "support/TestDb.h"
#include "support/XlsxSimples.h"
#include "workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// The stores of one chain: the head store, KORVANE and PELÚVA with the import fixtures'
// catalogue, the support database; every other store's database does not exist.
struct Rede {
    // Declaration order matters here: dbs must come before the paths, because their initializers
    // call dbs.create, and members are initialized in the order they are declared. The constructor
    // body can then rely on the files being there.
    DbFolder dbs;
    QString veldra = dbs.create("veldra.fdb");
    QString korvane = dbs.create("korvane.fdb");
    QString peluva = dbs.create("peluva.fdb");
    QString suporte = createSuporte(dbs);
    QTemporaryDir home;
    Rede() {
        criaCatalogoImportacao(korvane);
        criaCatalogoImportacao(peluva);
        writeDbConfig(home.path(), dbs, {{"VELDRA", veldra}, {"KORVANE", korvane}, {"PELÚVA", peluva}}, suporte);
        // The column layout goes into the same home folder as the database configuration. Throwing
        // on a failed open stops the test at once instead of letting it run with no layout and
        // fail later for a confusing reason.
        QFile f(QDir(home.path()).filePath("config_columns.ini"));
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("config_columns.ini");
        f.write(QByteArray::fromStdString(configImportacao()));
    }
    // Leaves store, chain, stores, dryRun and report to the caller, since those choose the kind of
    // run. An empty workbook is passed by the undo and folder tests, which have no single workbook
    // to name.
    ArgumentosLote args(const QString& workbook) const {
        ArgumentosLote a;
        a.home = home.path();
        a.db = veldra;
        a.user = testUser();
        a.lists = QDir(home.path()).filePath("listas");
        a.workbook = workbook;
        a.json = true;
        return a;
    }
    // Reads with a fresh connection at each call, so that it sees what other connections and
    // processes have committed by then. The result holds six prices, the first of them the column
    // Veldra1.
    std::vector<double> precos(const QString& loja, long long codigo) const {
        Connection c("rede-precos");
        connectTest(c, loja);
        QueryPair q(c, "q");
        return productPrices(q, codigo);
    }
};

// getline drops the line ends, and a final newline does not produce an extra empty entry, so
// back() on the result is the last line really printed.
std::vector<std::string> linhasDe(const std::string& texto) {
    std::vector<std::string> v;
    std::istringstream in(texto);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The objects a store printed in the chain, without the store's tag, and its summary.
std::vector<std::string> daLoja(const std::vector<std::string>& linhas, const std::string& loja,
                                std::string* resumo = nullptr) {
    // The tag is matched at the end of a line, where the chain adds it. For KORVANE, {"Codigo": 1,
    // "store": "KORVANE"} becomes {"Codigo": 1}, which can be compared text for text with the
    // output of a single-store run.
    const std::string marca = ", \"store\": \"" + loja + "\"}";
    std::vector<std::string> v;
    for (const std::string& l : linhas) {
        // rfind with position 0 can match only at the start, so this is a prefix test. The summary
        // is taken out before the tag test and goes to resumo; if the store has no summary, resumo
        // keeps whatever the caller had in it.
        if (l.rfind("{\"done\": true, \"store\": \"" + loja + "\"", 0) == 0) {
            if (resumo) *resumo = l;
            continue;
        }
        if (l.rfind("{\"started\": true", 0) == 0) continue;
        // The size test comes first because both sizes are unsigned: a line shorter than the tag
        // would make the subtraction wrap around to a huge position.
        if (l.size() > marca.size() && l.compare(l.size() - marca.size(), marca.size(), marca) == 0)
            v.push_back(l.substr(0, l.size() - marca.size()) + "}");
    }
    return v;
}

// The window's main screen at KORVANE on a chain's databases, its "Todas as lojas" running the
// tarvelo-batch under test.
struct Janela {
    // rede is declared first because the initializer of principal reads the home folder through
    // it. It is a reference, so the Rede must outlive the window; the tests declare the Rede
    // before the Janela for that reason.
    const Rede& rede;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(14, 5, 6))};
    TFormPrincipal principal{dialogs, clock, Folders{rede.home.path(), QDir(rede.home.path()).filePath("listas")}};
    explicit Janela(const Rede& r) : rede(r) {
        // The list and import screens are installed before inicia starts the main screen.
        // programaCadeia is a static member, so the destructor clears it again and the next test
        // does not inherit this path.
        instalaLote();
        instalaImportacao();
        TFrmLote::programaCadeia = TARVELO_BATCH_PATH;
    }
    ~Janela() { TFrmLote::programaCadeia.clear(); }
    bool inicia() {
        // Returns false as soon as the start is refused, before any store is chosen. Callers
        // assert on the result, since the later clicks need a main screen that is active and
        // standing at KORVANE.
        if (!principal.start("Tarvelo", 1, rede.veldra.toStdString(), testUser().toStdString(),
                             testPassword().toStdString()))
            return false;
        principal.activate();
        principal.chooseStore("KORVANE");
        return true;
    }
};

class Cadeia : public ::testing::Test {
protected:
    // The base workbook is written again for each test, and a test that needs other rows writes
    // over the same path. It spells one store as "peluva", in lower case and without the accent,
    // so runs on it also cover the matching of store names.
    Cadeia() {
        qputenv("TARVELO_PASSWORD", testPassword().toUtf8());
        // KORVANE twice, PELUVA once, ZAMBRELO (no database), and a store no one has.
        escreveXlsxSimples(planilha, {{QString("Codigo"), QString("Loja"), QString("P1"), QString("P2")},
                                      {1000200.0, QString("KORVANE"), 35.0, 36.0},
                                      {1000300.0, QString("peluva"), 45.0, 46.0},
                                      {1000400.0, QString("ZAMBRELO"), 55.0, 56.0},
                                      {1000500.0, QString("KORVANE"), 65.0, 66.0},
                                      {1000600.0, QString("NENHUMA"), 1.0, 2.0}});
    }
    // Clears both streams so that a second chain in the same test is judged on its own output. The
    // chain logic runs in this process and receives the program path for the runs of its stores.
    int cadeia(const ArgumentosLote& a) {
        out.str("");
        err.str("");
        return rodaCadeia(a, TARVELO_BATCH_PATH, out, err);
    }
    // tmp must stay above planilha, whose initializer asks it for the folder. Both are ready
    // before the constructor body writes the workbook.
    QTemporaryDir tmp;
    const QString planilha = QDir(tmp.path()).filePath("rede.xlsx");
    std::ostringstream out, err;
};

} // namespace

TEST_F(Cadeia, EveryStoreOfTheWorkbookRunsAsItsSingleStoreRunAndOneUnreachableStoreIsReported) {
    // Two networks start from equal catalogues: one takes the chain, the other the single-store
    // runs. Sharing one would let the first run change the prices the second starts from, and the
    // comparison would prove nothing.
    Rede emCadeia, sozinhas;
    ArgumentosLote a = emCadeia.args(planilha);
    a.chain = true;
    a.report = QDir(tmp.path()).filePath("resultado.xlsx");
    // The status is 1 although two stores complete, because ZAMBRELO fails and a row belongs to no
    // store. NENHUMA is not counted among the 3 stores; it appears only under leftOut.
    ASSERT_EQ(cadeia(a), 1) << err.str();
    const auto linhas = linhasDe(out.str());
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(linhas.back(),
              R"({"chain": true, "stores": 3, "completed": ["KORVANE", "PELÚVA"], "failed": ["ZAMBRELO"], )"
              R"("leftOut": [{"store": "NENHUMA", "rows": 1, "reason": "não é uma loja da rede, nenhuma loja as importa"}], )"
              R"("belowMinimum": 0})");
    EXPECT_NE(err.str().find("tarvelo-batch: 1 linha de \"NENHUMA\": não é uma loja da rede"), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("tarvelo-batch: loja ZAMBRELO: "), std::string::npos) << err.str();

    // Each store as a single-store run at it prints it, on a copy of the same databases.
    for (const auto& [loja, nome, base] :
         {std::tuple{"KORVANE", "KORVANE", &Rede::korvane}, {"PELÚVA", "PELUVA", &Rede::peluva}}) {
        SCOPED_TRACE(loja);
        ArgumentosLote s = sozinhas.args(planilha);
        // The single run is given the name without its accent, while the chain's output is
        // searched with the accented one. base points to the Rede member holding the store's
        // database path, so one loop can read the same store in both networks.
        s.store = nome;
        std::ostringstream o, e;
        ASSERT_EQ(rodaLote(s, o, e), 0) << e.str();
        std::string resumo;
        const auto daCadeia = daLoja(linhas, loja, &resumo);
        auto sozinha = linhasDe(o.str());
        ASSERT_FALSE(sozinha.empty());
        const std::string resumoSozinha = sozinha.back();
        // The last line of a single run is its summary, which has another shape than the chain's
        // and is checked apart. What remains are the line objects, and these must match exactly
        // and in the same order.
        sozinha.pop_back();
        // The run names its journal as it makes it; the chain puts it in the store's summary.
        std::erase_if(sozinha, [](const std::string& l) { return l.rfind("{\"journal\": ", 0) == 0; });
        EXPECT_EQ(daCadeia, sozinha);
        EXPECT_EQ(resumo.rfind(std::string(R"({"done": true, "store": ")") + loja + R"(", "lines": )", 0), 0u)
            << resumo;
        EXPECT_NE(resumo.find(R"("exit": 0)"), std::string::npos) << resumo;
        // All three codes are read at both stores, including codes the workbook does not give that
        // store. An unwanted write by one of the two kinds of run would therefore show up as a
        // difference too.
        for (long long codigo : {1000200, 1000300, 1000500})
            EXPECT_EQ(emCadeia.precos(emCadeia.*base, codigo), sozinhas.precos(sozinhas.*base, codigo)) << codigo;
    }
    // The rows of one store reach only its database.
    EXPECT_EQ(emCadeia.precos(emCadeia.korvane, 1000200), (std::vector<double>{35, 36, 32, 33, 33, 34.65}));
    // PELÚVA still has its starting prices for 1000200. At KORVANE, prices 1 and 2 come from the
    // workbook (35 and 36), 3 and 4 stay at 32 and 33, the fifth equals the fourth, and the sixth
    // is 33 × 1.05 = 34.65.
    EXPECT_EQ(emCadeia.precos(emCadeia.peluva, 1000200), (std::vector<double>{30, 31, 32, 33, 34, 35}));
    EXPECT_EQ(emCadeia.precos(emCadeia.korvane, 1000300), (std::vector<double>{40, 41, 42, 43, 44, 45}));
    std::string resumo;
    daLoja(linhas, "ZAMBRELO", &resumo);
    // Only the beginning is compared, because the error text that follows depends on the machine
    // and its folders. Exit 2 with zero lines means that the store never got as far as its first
    // line.
    EXPECT_EQ(resumo.rfind(R"({"done": true, "store": "ZAMBRELO", "lines": 0, "sim": 0, "nao": 0, "refused": 0, )"
                           R"("exit": 2, "error": ")",
                           0),
              0u)
        << resumo;

    // The report: the totals first, then a sheet per store with its lines, then the variants.
    const auto wb = Workbook::open(a.report);
    // Five sheets: the totals, one for each of the three stores, and the variants. The unreachable
    // store gets a sheet as well, although it has no lines.
    ASSERT_EQ(wb->sheetCount(), 5);
    // valor holds either a number or a text, and the loop below picks the field of the read cell
    // to compare by that type. On sheet 1 the stores start at row 2, so ZAMBRELO, the third, is in
    // row 4, and H4 repeats its exit 2.
    struct Celula {
        int aba;
        const char* endereco;
        CelulaSimples valor;
    } celulas[] = {
        {1, "A2", QString("KORVANE")}, {1, "B2", 2.0},       {1, "A4", QString("ZAMBRELO")}, {1, "H4", 2.0},
        {2, "A1", QString("Código")},  {2, "A2", 1000200.0}, {2, "C2", QString("KORVANE")},  {2, "H2", 35.0},
        {2, "A3", 1000500.0},          {3, "A2", 1000300.0},
    };
    for (const Celula& c : celulas) {
        SCOPED_TRACE(std::to_string(c.aba) + " " + c.endereco);
        const CellValue v = wb->sheet(c.aba).cell(c.endereco);
        if (const double* d = std::get_if<double>(&c.valor)) EXPECT_EQ(v.number, *d);
        else EXPECT_EQ(v.text, std::get<QString>(c.valor));
    }
    EXPECT_EQ(wb->sheet(1).name(), "Totais");
    EXPECT_FALSE(wb->sheet(1).cell("I4").text.isEmpty()) << "the unreachable store's reason";
    // Below the stores, the rows no store imported.
    EXPECT_EQ(wb->sheet(1).cell("A6").text, "Linhas deixadas de fora");
    // The left-out block starts after one empty row: stores in rows 2 to 4, row 5 blank, the
    // heading in row 6 and the first entry in row 7. More stores move the whole block down.
    EXPECT_EQ(wb->sheet(1).cell("A7").text, "NENHUMA");
    EXPECT_EQ(wb->sheet(1).cell("B7").number, 1);
    EXPECT_EQ(wb->sheet(1).cell("I7").text, "não é uma loja da rede, nenhuma loja as importa");
    EXPECT_EQ(wb->sheet(2).name(), "KORVANE");
    EXPECT_EQ(wb->sheet(3).name(), "PELÚVA");
}

// A blank code ends every store's import: the rows below it, and rows of no store, are named in
// the chain's summary and its totals, and the chain fails.
TEST_F(Cadeia, RowsBelowTheBlankCodeAndRowsOfNoStoreAreLeftOutAndTheChainSaysSo) {
    Rede rede;
    escreveXlsxSimples(planilha, {{QString("Codigo"), QString("Loja"), QString("P1"), QString("P2")},
                                  {1000200.0, QString("KORVANE"), 35.0, 36.0},
                                  {1000300.0, QString("PELUVAA"), 45.0, 46.0},
                                  {CelulaSimples(), QString("KORVANE"), 1.0, 2.0},
                                  {1000500.0, QString("KORVANE"), 65.0, 66.0},
                                  {1000300.0, QString("peluva"), 45.0, 46.0},
                                  {1000400.0, QString("PELUVA"), 55.0, 56.0}});
    // Both prices are read before the run, as they belong to rows below the blank code and must
    // come back unchanged.
    const auto peluva = rede.precos(rede.peluva, 1000300);
    const auto segunda = rede.precos(rede.korvane, 1000500);
    ArgumentosLote a = rede.args(planilha);
    a.chain = true;
    a.report = QDir(tmp.path()).filePath("resultado.xlsx");
    // The status is 1 even though no store failed; rows left out are enough for that.
    ASSERT_EQ(cadeia(a), 1) << err.str();
    const auto linhas = linhasDe(out.str());
    // The blank code is in sheet row 4, counting the header as row 1. PELUVAA in row 3 is above it
    // and gets the reason of an unknown store. Below it are one KORVANE row and two PELUVA rows,
    // the latter counted together although one is written "peluva". KORVANE thus appears both as
    // completed and as left out.
    EXPECT_EQ(linhas.back(),
              R"({"chain": true, "stores": 1, "completed": ["KORVANE"], "failed": [], "leftOut": [)"
              R"({"store": "PELUVAA", "rows": 1, "reason": "não é uma loja da rede, nenhuma loja as importa"}, )"
              R"({"store": "KORVANE", "rows": 1, "reason": "abaixo da linha 4, cujo código está em branco: a importação para nela"}, )"
              R"({"store": "PELUVA", "rows": 2, "reason": "abaixo da linha 4, cujo código está em branco: a importação para nela"}], )"
              R"("belowMinimum": 0})");
    EXPECT_NE(err.str().find("tarvelo-batch: 2 linhas de \"PELUVA\": abaixo da linha 4"), std::string::npos) << err.str();
    // Only what is above the blank code ran.
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), (std::vector<double>{35, 36, 32, 33, 33, 34.65}));
    EXPECT_EQ(rede.precos(rede.korvane, 1000500), segunda);
    EXPECT_EQ(rede.precos(rede.peluva, 1000300), peluva);
    // With one store in row 2 the heading of the left-out block is in row 4, and its three entries
    // follow in rows 5 to 7 in the order of the summary.
    const auto wb = Workbook::open(a.report);
    Sheet& totais = wb->sheet(1);
    EXPECT_EQ(totais.cell("A4").text, "Linhas deixadas de fora");
    EXPECT_EQ(totais.cell("A6").text, "KORVANE");
    EXPECT_EQ(totais.cell("A7").text, "PELUVA");
    EXPECT_EQ(totais.cell("B7").number, 2);
    EXPECT_EQ(totais.cell("I7").text, "abaixo da linha 4, cujo código está em branco: a importação para nela");

    // The text summary says it too.
    a.json = false;
    // An empty report path asks for no workbook, so this second run is judged by its text alone.
    // It is also a preview, which shows that left-out rows give status 1 there as well.
    a.report.clear();
    a.dryRun = true;
    ASSERT_EQ(cadeia(a), 1) << err.str();
    EXPECT_NE(out.str().find("1 loja: 1 até o fim (Simulação — nada foi gravado)\n"
                             "deixadas de fora: 1 linha de \"PELUVAA\": não é uma loja da rede"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\ndeixadas de fora: 2 linhas de \"PELUVA\": abaixo da linha 4"), std::string::npos)
        << out.str();

    // The stores read from a price column: no store at all, and the sheet and columns are named.
    QFile f(QDir(rede.home.path()).filePath("config_columns.ini"));
    // The layout file already exists from the Rede constructor, so it is truncated before the
    // changed text goes in.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    std::string cfg = configImportacao();
    // The 9 is the length of "Empresa=B". If that text were not found, replace would throw, so the
    // test cannot go on with an unchanged layout. Column C holds P1, so the store names read from
    // it would be prices such as 35.
    f.write(QByteArray::fromStdString(cfg.replace(cfg.find("Empresa=B"), 9, "Empresa=C")));
    // Closing writes out the buffered text; without it the chain could read an empty or partial
    // layout.
    f.close();
    ASSERT_EQ(cadeia(a), 1) << err.str();
    EXPECT_NE(err.str().find("tarvelo-batch: a planilha não tem linhas de nenhuma loja da rede: aba 1 (\"Lista\"), "
                             "lida com as colunas de config_columns.ini (código na coluna A, loja na coluna C)\n"),
              std::string::npos)
        << err.str();
}

TEST_F(Cadeia, StoresLimitsTheChainToTheStoresNamed) {
    Rede rede;
    ArgumentosLote a = rede.args(planilha);
    a.chain = true;
    // The name is in lower case with its accent, and the output still shows PELÚVA. Rows of stores
    // not named here are outside the request, so they are not reported as left out: the status is
    // 0 and the summary has no leftOut, although the workbook has a NENHUMA row.
    a.stores = {"pelúva"};
    ASSERT_EQ(cadeia(a), 0) << err.str();
    const auto linhas = linhasDe(out.str());
    EXPECT_EQ(linhas.back(), R"({"chain": true, "stores": 1, "completed": ["PELÚVA"], "failed": [], "belowMinimum": 0})");
    EXPECT_TRUE(daLoja(linhas, "KORVANE").empty());
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), (std::vector<double>{30, 31, 32, 33, 34, 35}));
    EXPECT_EQ(rede.precos(rede.peluva, 1000300), (std::vector<double>{45, 46, 42, 43, 43, 45.15})) << out.str();

    // Without --json: each store's table and count, then the chain's line.
    a.json = false;
    // This runs the same store again over the prices just written. It still counts 1 line with
    // SIM, so only the form of the output differs from the first run.
    ASSERT_EQ(cadeia(a), 0) << err.str();
    EXPECT_EQ(out.str().rfind("== PELÚVA ==\n", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("\n1 linha (SIM 1, NÃO 0)\n1 loja: 1 até o fim\n"), std::string::npos) << out.str();
    a.json = true;

    // One unknown name refuses the whole request before any store runs, even though PELUVA is
    // valid: status 2, the reason on err and nothing on out.
    a.stores = {"PELUVA", "LOJA NENHUMA"};
    EXPECT_EQ(cadeia(a), 2);
    EXPECT_NE(err.str().find("loja desconhecida: LOJA NENHUMA"), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty()) << out.str();
}

TEST_F(Cadeia, APreviewOfTheChainIsAPreviewAtEveryStoreAndWritesNothing) {
    Rede rede;
    ArgumentosLote a = rede.args(planilha);
    a.chain = true;
    a.dryRun = true;
    a.stores = {"korvane", "pelúva"};
    // Taken before the first preview and compared after it; KORVANE's price is compared again
    // after the second one.
    const auto antes = std::pair{rede.precos(rede.korvane, 1000200), rede.precos(rede.peluva, 1000300)};
    ASSERT_EQ(cadeia(a), 0) << err.str();
    const auto linhas = linhasDe(out.str());
    EXPECT_EQ(linhas.back(), R"({"chain": true, "stores": 2, "completed": ["KORVANE", "PELÚVA"], "failed": [], )"
                             R"("dryRun": true, "belowMinimum": 0})");
    // A preview marks each store's summary with dryRun and names no journal, as there is nothing
    // an undo could put back.
    for (const char* loja : {"KORVANE", "PELÚVA"}) {
        std::string resumo;
        daLoja(linhas, loja, &resumo);
        EXPECT_NE(resumo.find(R"("dryRun": true)"), std::string::npos) << resumo;
        EXPECT_EQ(resumo.find("journal"), std::string::npos) << resumo;
    }
    // The lines say what would be written; the databases hold what they held.
    EXPECT_NE(out.str().find(R"("Calculado": "SIM")"), std::string::npos) << out.str();
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), antes.first);
    EXPECT_EQ(rede.precos(rede.peluva, 1000300), antes.second);
    // Its text summary and its workbook say it too.
    a.json = false;
    a.report = QDir(tmp.path()).filePath("previa.xlsx");
    ASSERT_EQ(cadeia(a), 0) << err.str();
    EXPECT_NE(out.str().find("\n2 lojas: 2 até o fim (Simulação — nada foi gravado)\n"), std::string::npos) << out.str();
    const auto wb = Workbook::open(a.report);
    ASSERT_EQ(wb->sheetCount(), 4);
    // The notice takes row 1 on all four sheets (totals, two stores, variants), so the headings
    // move down to row 2. That is why the next check looks for a column title in N2 and not in N1.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(wb->sheet(n).cell("A1").text, "Simulação — nada foi gravado") << n;
    EXPECT_EQ(wb->sheet(2).cell("N2").text, "Seria gravado 1");
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), antes.first);
}

// A store whose run another program's held row cuts in the middle: the other stores complete,
// the store's journal holds the line it wrote, and the undo of that journal puts it back.
TEST_F(Cadeia, AStoreCutInTheMiddleOfItsRunKeepsTheJournalOfWhatItWroteAndItsUndoPutsItBack) {
    if (testServer().isEmpty()) GTEST_SKIP() << "another program reaches a store's database only through a server";
    Rede rede;
    // Two products of one store are remembered: 1000200 is written before the stop and 1000500 is
    // the line held by the lock. The test needs the first to change and return, and the second to
    // stay as it is throughout.
    const std::vector<double> antes = rede.precos(rede.korvane, 1000200), segunda = rede.precos(rede.korvane, 1000500);
    ArgumentosLote a = rede.args(planilha);
    a.chain = true;
    a.stores = {"korvane", "pelúva"};
    // Declared outside the block so that it survives it. The block exists to end the lifetime of
    // the lock.
    int status;
    {
        // KORVANE's second line waits for this row, then its run stops; PELÚVA's runs through.
        Trava trava(rede.korvane, "update Produtos set Nome = Nome where Codigo = 1000500");
        // The lock is held for the whole chain and released at the closing brace. The undo further
        // down therefore meets no held row.
        status = cadeia(a);
    }
    EXPECT_EQ(status, 1) << err.str();
    const auto linhas = linhasDe(out.str());
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(linhas.back(), R"({"chain": true, "stores": 2, "completed": ["PELÚVA"], "failed": ["KORVANE"], )"
                             R"("belowMinimum": 0})");
    std::string resumo;
    daLoja(linhas, "KORVANE", &resumo);
    // This summary is parsed rather than compared as text, because it contains a journal path that
    // differs from run to run and an error message with a line break in it.
    const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(resumo)).object();
    EXPECT_EQ(r.value("exit").toInt(), 1) << resumo;
    // Where the run stopped, then the line's own message.
    EXPECT_EQ(r.value("error").toString().indexOf("O lote parou na linha 2 de 2 (código 1000500): 1 linha foi gravada "
                                                  "antes dela e fica gravada; a linha 2 não foi gravada.\nOutro "
                                                  "programa está alterando"),
              0)
        << resumo;
    const QString journal = r.value("journal").toString();
    ASSERT_FALSE(journal.isEmpty()) << resumo;
    EXPECT_NE(rede.precos(rede.korvane, 1000200), antes) << "the first line was written";
    EXPECT_EQ(rede.precos(rede.korvane, 1000500), segunda) << "the held line was not";

    // The undo is given the journal path, without a workbook or a store, and runs in this process
    // through rodaLote.
    ArgumentosLote u = rede.args(QString());
    u.undo = journal;
    std::ostringstream o, e;
    EXPECT_EQ(rodaLote(u, o, e), 0) << e.str() << o.str();
    EXPECT_NE(o.str().find(R"("kept": 0)"), std::string::npos) << o.str();
    // Both products are back at the prices read before the chain: 1000200 because its line was
    // undone, 1000500 because it had not been written.
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), antes);
    EXPECT_EQ(rede.precos(rede.korvane, 1000500), segunda);
}

TEST_F(Cadeia, TheReportOpensInOpenpyxlWithFrozenHeaderFiltersAndNumberFormats) {
    // Debian's python3 first: the one whose openpyxl the system installs.
    QString python;
    // The first candidate that exists and can import openpyxl wins, as python is tested for being
    // empty before the others are tried. findExecutable gives an empty string when it finds
    // nothing, and the exists test skips that.
    for (const QString& p : {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")})
        if (python.isEmpty() && QFile::exists(p) && QProcess::execute(p, {"-c", "import openpyxl"}) == 0) python = p;
    if (python.isEmpty()) GTEST_SKIP() << "python3 with openpyxl is not installed";
    Rede rede;
    ArgumentosLote a = rede.args(planilha);
    a.chain = true;
    a.stores = {"KORVANE"};
    a.report = QDir(tmp.path()).filePath("resultado.xlsx");
    ASSERT_EQ(cadeia(a), 0) << err.str();
    QProcess p;
    // With -c, the first argument after the script arrives as sys.argv[1], which is the report
    // path here. The raw string keeps the script's line breaks and quotes as Python needs them.
    p.start(python, {"-c", R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
ws = wb["KORVANE"]
print(ws.freeze_panes, ws.auto_filter.ref)
print([c.value for c in ws[1]][:8])
print(ws["A2"].value, ws["H2"].value, ws["H2"].number_format, ws.max_row)
t = wb["Totais"]
print(t.freeze_panes, [c.value for c in t[2]][:6])
)",
                     a.report});
    // Waits up to 60 seconds for the interpreter. Exit code and output are complete only once the
    // process has ended, so this has to come before the checks.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The filter range A1:S3 is the header and two lines over 19 columns, S being the 19th letter.
    // The pane frozen at A2 keeps row 1 in view. H is the eighth column, the last of the eight
    // titles printed.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).toStdString(),
              "['Totais', 'KORVANE', 'Variantes']\n"
              "A2 A1:S3\n"
              "['Código', 'Produto', 'Loja', 'Marca', 'Mensagem', 'Lucro', 'Custo de saída', 'Novo Preço 1']\n"
              "1000200 35 #,##0.00 3\n"
              "A2 ['KORVANE', 2, 2, 0, 0, 0]\n");
}

TEST_F(Cadeia, TodasAsLojasOnTheListScreenRunsEveryStoreOfTheImportWithAProgressRowAndOneViewOfTheChain) {
    Rede rede;
    Janela janela(rede);
    ASSERT_TRUE(janela.inicia());
    ScriptedDialogs& dialogs = janela.dialogs;
    TFormPrincipal& s = janela.principal;
    std::string antes, depois;
    // Each flag starts with the opposite of the value expected at the end, so the test also fails
    // if the list screen is never opened and the flags are never set.
    bool habilitadoAntes = true, habilitadoDepois = false, executarDepois = true;
    std::vector<std::string> vistas;
    std::vector<std::vector<std::string>> codigos;
    std::vector<std::string> totais; // the chain view's rows
    std::string resumo;
    const QString exportada = QDir(rede.home.path()).filePath("listas/rede.xlsx");
    // Answers each form that opens, and is entered again while it is still running: opening a
    // store's row from the chain view shows another form, which comes back to this function before
    // the click returns.
    dialogs.onModal = [&](Form& f) -> bool {
        if (auto* cfg = dynamic_cast<TFormConfig*>(&f)) {
            cfg->userClick(cfg->btOk);
            return true;
        }
        if (auto* c = dynamic_cast<TFrmCadeia*>(&f)) {
            // One view: a row per store, each store's lines opened from its row, one workbook.
            resumo = c->lblResumo.caption();
            GridData& g = *c->gridLojas.data();
            for (int r = 0; r < g.rowCount(); ++r) {
                std::string linha;
                // The Erro column is skipped because its text varies with the machine. The other
                // fields are joined with a space after each, which explains the trailing space in
                // the expected rows.
                for (const GridColumn& col : c->gridLojas.columns())
                    if (col.field != "Erro") linha += g.cellText(r, col.field) + " ";
                totais.push_back(linha);
                c->userSelectRow(c->gridLojas, r);
                c->userClick(c->btAbrirLoja);
            }
            // The name has to be queued before the click, since the export asks for it while the
            // click is being handled. "rede" becomes listas/rede.xlsx, the path kept in exportada.
            dialogs.queueInput(std::string("rede"));
            c->userClick(c->btExportar);
            c->userKey(Key::Esc);
            EXPECT_TRUE(c->closed());
            return false;
        }
        // A cast to a reference throws if the form is of another type, so an unexpected window
        // does not pass unnoticed.
        auto& t = dynamic_cast<TFrmLote&>(f);
        // The result view and the list screen are the same class; a filled lojaResultados tells
        // them apart. This test has to come before the import steps, or a result view would be
        // driven as if it were the list screen.
        if (!t.lojaResultados.empty()) {
            vistas.push_back(t.caption);
            codigos.emplace_back();
            for (const BatchLine& l : t.csDados.lines()) codigos.back().push_back(l.text("Codigo"));
            EXPECT_TRUE(t.btExportar.visible());
            t.userClick(t.btFechar);
            return false;
        }
        // Read before a workbook is loaded and again after it. The button depends on an import
        // having been made.
        habilitadoAntes = t.btTodasLojas.enabled();
        dialogs.queueAnswer(false); // the previous prices
        dialogs.queueFile(planilha.toStdString());
        t.userClick(t.Button1);
        habilitadoDepois = t.btTodasLojas.enabled();
        // The first answer is no, so no store runs and the label can be read while the stores are
        // still waiting. The second click gets a yes and runs the chain before it returns, which
        // is why the final label can be read right after it.
        dialogs.queueAnswer(false); // not yet
        t.userClick(t.btTodasLojas);
        antes = t.lblLojas.caption();
        dialogs.queueAnswer(true);
        t.userClick(t.btTodasLojas);
        depois = t.lblLojas.caption();
        executarDepois = t.btCalcular.enabled() || t.btTodasLojas.enabled();
        t.userClick(t.btFechar);
        return false;
    };
    s.userClick(s.Button5);
    EXPECT_FALSE(habilitadoAntes);
    EXPECT_TRUE(habilitadoDepois);
    EXPECT_FALSE(executarDepois) << "the list is not run again at its store";
    EXPECT_EQ(antes, "KORVANE: 2 linhas da planilha — aguardando\n"
                     "PELÚVA: 1 linha da planilha — aguardando\n"
                     "ZAMBRELO: 1 linha da planilha — aguardando");
    // The comparison stops in front of ZAMBRELO, because its error text is not fixed; the next
    // check looks only for the start of that part.
    EXPECT_EQ(depois.substr(0, depois.find("ZAMBRELO")), "KORVANE: 2 linhas da planilha — terminou: SIM 2, NÃO 0\n"
                                                         "PELÚVA: 1 linha da planilha — terminou: SIM 1, NÃO 0\n");
    EXPECT_NE(depois.find("ZAMBRELO: 1 linha da planilha — erro: "), std::string::npos) << depois;
    EXPECT_EQ(totais, (std::vector<std::string>{"KORVANE 2 2 0 0 0 0 0 ", "PELÚVA 1 1 0 0 0 0 0 ",
                                                "ZAMBRELO 0 0 0 0 0 0 2 "}));
    // The three lines are the sum of 2 at KORVANE, 1 at PELÚVA and 0 at ZAMBRELO. The vectors
    // above and below show that the store without results can still be opened and gives an empty
    // list.
    EXPECT_EQ(resumo, "3 lojas: 2 até o fim, 1 com erro; 3 linhas");
    EXPECT_EQ(vistas, (std::vector<std::string>{"Resultado — KORVANE", "Resultado — PELÚVA", "Resultado — ZAMBRELO"}));
    EXPECT_EQ(codigos, (std::vector<std::vector<std::string>>{{"1000200", "1000500"}, {"1000300"}, {}}));
    // The view's workbook is the one the chain's --report writes for the same chain (the stores the
    // window named).
    Rede outra;
    // A new network is needed because the window's run has already changed the first one. Both
    // workbooks then describe runs that started from the same prices.
    ArgumentosLote a = outra.args(planilha);
    a.chain = true;
    // The stores are named as the window names them. Without this the report would also carry the
    // left-out row of NENHUMA below the totals and could not match.
    a.stores = {"KORVANE", "PELÚVA", "ZAMBRELO"};
    a.report = QDir(tmp.path()).filePath("cadeia.xlsx");
    ASSERT_EQ(cadeia(a), 1) << err.str();
    // Flattens a workbook into one list of texts: each sheet's name, then its cells row by row
    // over the 19 columns. A sheet with other rows or another name shifts or changes the list and
    // shows up in the comparison.
    auto celulas = [](const QString& arquivo) {
        std::vector<std::string> c;
        const auto wb = Workbook::open(arquivo);
        for (int n = 1; n <= wb->sheetCount(); ++n) {
            Sheet& s = wb->sheet(n);
            c.push_back(s.name().toStdString());
            for (int r = 1; r <= s.rowCount(); ++r)
                for (int k = 1; k <= 19; ++k) {
                    if (n == 1 && k == 9) continue; // the unreachable store's reason names its own folder
                    const CellValue v = s.cell(r, k);
                    c.push_back(v.kind == CellValue::Kind::Number ? std::to_string(v.number) : v.text.toStdString());
                }
        }
        return c;
    };
    const auto daJanela = celulas(exportada), daCadeia = celulas(a.report);
    EXPECT_EQ(daJanela.size(), daCadeia.size());
    // The size check above does not stop the test, so the loop is bounded by both lists. It ends
    // at the first difference, since one missing row would otherwise report a failure for nearly
    // each cell after it.
    for (size_t i = 0; i < daJanela.size() && i < daCadeia.size(); ++i)
        if (daJanela[i] != daCadeia[i]) {
            ADD_FAILURE() << "cell " << i << ": " << daJanela[i] << " != " << daCadeia[i];
            break;
        }
    // Each store's database as its own run leaves it.
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), (std::vector<double>{35, 36, 32, 33, 33, 34.65}));
    EXPECT_EQ(rede.precos(rede.peluva, 1000300), (std::vector<double>{45, 46, 42, 43, 43, 45.15}));
}

// "Todas as lojas" runs the list the buyer sees: KORVANE the screen's list as it is, every other
// store its own rows with the same raise and the same lines deleted; a price typed into one of
// KORVANE's lines is said to stay at KORVANE before the run.
TEST_F(Cadeia, TodasAsLojasRunsTheListOnTheScreenWithItsEditsAtEveryStore) {
    // The second network serves for a run at PELÚVA alone, whose prices are compared with what the
    // screen's chain wrote there.
    Rede rede, sozinha;
    escreveXlsxSimples(planilha, {{QString("Codigo"), QString("Loja"), QString("P1"), QString("P2")},
                                  {1000200.0, QString("KORVANE"), 35.0, 36.0},
                                  {1000500.0, QString("KORVANE"), 65.0, 66.0},
                                  {1000200.0, QString("PELUVA"), 37.0, 38.0},
                                  {1000300.0, QString("PELUVA"), 45.0, 46.0}});
    Janela janela(rede);
    ASSERT_TRUE(janela.inicia());
    ScriptedDialogs& dialogs = janela.dialogs;
    TFormPrincipal& s = janela.principal;
    const auto antes = std::pair{rede.precos(rede.korvane, 1000200), rede.precos(rede.peluva, 1000200)};
    std::vector<std::vector<std::string>> resultados;
    std::vector<std::string> percs;
    // Will hold the number of dialogs shown before the click on the chain button, which is also
    // the index of the first dialog that the click brings up.
    size_t caixas = 0;
    dialogs.onModal = [&](Form& f) -> bool {
        if (auto* cfg = dynamic_cast<TFormConfig*>(&f)) {
            cfg->userClick(cfg->btOk);
            return true;
        }
        if (auto* c = dynamic_cast<TFrmCadeia*>(&f)) {
            // Every store's lines, opened from its row of the chain's view.
            for (int r = 0; r < c->gridLojas.data()->rowCount(); ++r) {
                c->userSelectRow(c->gridLojas, r);
                c->userClick(c->btAbrirLoja);
            }
            c->userClick(c->btFechar);
            return false;
        }
        auto& t = dynamic_cast<TFrmLote&>(f);
        if (!t.lojaResultados.empty()) {
            resultados.emplace_back();
            for (const BatchLine& l : t.csDados.lines()) {
                resultados.back().push_back(l.text("Codigo"));
                percs.push_back(l.text("Perc"));
            }
            t.userClick(t.btFechar);
            return false;
        }
        dialogs.queueAnswer(false); // the previous prices
        dialogs.queueFile(planilha.toStdString());
        t.userClick(t.Button1);
        // The raise of every line, one line deleted, a price typed into the other.
        t.eValor.setText("10");
        t.userClick(t.Button1111);
        t.csDados.setCurrent(0);
        t.userClick(t.Button6);
        t.DBGrid1.editCell(0, "NovoPreco1", "70");
        caixas = dialogs.shown.size();
        dialogs.queueAnswer(true);
        t.userClick(t.btTodasLojas);
        t.userClick(t.btFechar);
        return false;
    };
    s.userClick(s.Button5);
    // Must stop the test when no dialog appeared, because the next line would read past the end of
    // the list.
    ASSERT_GT(dialogs.shown.size(), caixas);
    const std::string pergunta = dialogs.shown[caixas].text;
    // The question counts lines from 1, so index 0 on the screen is "linha 1". The text is
    // compared only as far as the old price.
    EXPECT_EQ(pergunta.rfind("Estas mudanças da lista valem só para as linhas da loja KORVANE; nas outras lojas "
                             "essas linhas ficam como a planilha as traz:\n- linha 1 (código 1000500): NovoPreco1 de ",
                             0),
              0u)
        << pergunta;
    EXPECT_NE(pergunta.find("\n\nDeseja calcular a planilha em todas as 2 lojas?"), std::string::npos) << pergunta;

    // The deleted line at neither store; the typed price at KORVANE; the raise everywhere.
    EXPECT_EQ(resultados, (std::vector<std::vector<std::string>>{{"1000500"}, {"1000300"}}));
    EXPECT_EQ(percs, (std::vector<std::string>{"10", "10"}));
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), antes.first);
    EXPECT_EQ(rede.precos(rede.peluva, 1000200), antes.second);
    const auto korvane = rede.precos(rede.korvane, 1000500);
    ASSERT_EQ(korvane.size(), 6u);
    EXPECT_EQ(korvane[0], 70);
    // PELÚVA's rows as a run at PELÚVA with --percent gives them: Todos raised price 2 of the list.
    ArgumentosLote a = sozinha.args(planilha);
    a.store = "PELUVA";
    // The raise is given as an argument here. PELÚVA's price 2 for 1000300 starts at 41, and 41 ×
    // 1.10 = 45.1 replaces the 46 of the workbook, while price 1 stays at the workbook's 45.
    a.percent = 10;
    std::ostringstream o, e;
    ASSERT_EQ(rodaLote(a, o, e), 0) << e.str();
    EXPECT_NE(o.str().find(R"("Perc": 10, "NovoPreco1": 45, "NovoPreco2": 45.1)"), std::string::npos) << o.str();
    // Only 1000300 is compared, as the single run also imports the 1000200 row that the screen had
    // deleted.
    EXPECT_EQ(rede.precos(rede.peluva, 1000300), sozinha.precos(sozinha.peluva, 1000300));
}

// --folder, the nightly job: every workbook of the folder once, moved with its result, a cut list
// failed before anything of it is written, a workbook's name naming its layout; the next night
// finds nothing to run, and a clerk's save in between stays.
TEST_F(Cadeia, TheNightlyFolderRunsEachWorkbookOnceAndMovesItWithItsResult) {
    Rede rede;
    const QDir noite(QDir(tmp.path()).filePath("noite"));
    // mkpath creates the folder and its subfolder in one call. The workbook copied into velhas
    // later shows that subfolders are not searched.
    ASSERT_TRUE(QDir().mkpath(noite.filePath("velhas")));
    const LinhaSimples titulos{QString("Codigo"), QString("Loja"), QString("P1"), QString("P2")};
    escreveXlsxSimples(noite.filePath("a.xlsx"), {titulos,
                                                  {1000200.0, QString("KORVANE"), 35.0, 36.0},
                                                  {1000300.0, QString("PELUVA"), 45.0, 46.0}});
    // The empty code is in sheet row 3 with a PELUVA row below it. The KORVANE row above it would
    // be valid by itself, so its price 65 would show if the file were run in part.
    escreveXlsxSimples(noite.filePath("b-corte.xlsx"), {titulos,
                                                        {1000500.0, QString("KORVANE"), 65.0, 66.0},
                                                        {QString(), QString(), 0.0, 0.0},
                                                        {1000300.0, QString("PELUVA"), 47.0, 48.0}});
    // Supplier B's sheet: the store first, then the code.
    escreveXlsxSimples(noite.filePath("c.FORN_B.xlsx"),
                       {{QString("Loja"), QString("Codigo"), QString("P1"), QString("P2")},
                        {QString("KORVANE"), 1000500.0, 75.0, 76.0}});
    {
        std::string b = configImportacao();
        // The 18 covers both settings and the line break between them: 8 + 1 + 9 characters. The
        // block around it closes the file, so that the layout is on disk before the folder is run.
        b.replace(b.find("Codigo=A\nEmpresa=B"), 18, "Codigo=B\nEmpresa=A");
        QFile f(QDir(rede.home.path()).filePath("config_columns.FORN_B.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(b));
    }
    // Three copies that must not be imported: one whose name asks for a layout that does not
    // exist, one with a name starting with ~$, and one in a subfolder. Only the first gets a
    // result line; the others are passed over and stay where they are.
    QFile::copy(noite.filePath("a.xlsx"), noite.filePath("d.NADA.xlsx"));
    QFile::copy(noite.filePath("a.xlsx"), noite.filePath("~$a.xlsx"));
    QFile::copy(noite.filePath("a.xlsx"), noite.filePath("velhas/e.xlsx"));
    const auto korvane500 = rede.precos(rede.korvane, 1000500);
    const auto peluva300 = rede.precos(rede.peluva, 1000300);

    ArgumentosLote a = rede.args(QString());
    a.folder = noite.path();
    // Runs the folder once with clean streams. The arguments are captured by reference, so the
    // change of a.json near the end applies to the last call.
    auto noturno = [&] {
        out.str("");
        err.str("");
        return rodaPasta(a, TARVELO_BATCH_PATH, out, err);
    };
    // Two of the four workbooks fail, which makes the status 1 although the other two are
    // imported. The output has one line per workbook, in the order of their names.
    ASSERT_EQ(noturno(), 1) << err.str();
    auto linhas = linhasDe(out.str());
    ASSERT_EQ(linhas.size(), 4u) << out.str();
    std::vector<QJsonObject> resumos;
    for (const std::string& l : linhas) resumos.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(l)).object());
    EXPECT_EQ(linhas[0].rfind(R"({"workbook": "a.xlsx", "moved": "processados", "stores": 2, "failed": [], "journals": [")", 0),
              0u)
        << linhas[0];
    // One journal for each of the two stores, so either store's part could be undone by itself.
    EXPECT_EQ(resumos[0].value("journals").toArray().size(), 2);
    EXPECT_EQ(resumos[1].value("workbook").toString(), "b-corte.xlsx");
    EXPECT_EQ(resumos[1].value("moved").toString(), "com-erro");
    // Zero stores: the cut list is refused as a whole before any of them starts.
    EXPECT_EQ(resumos[1].value("stores").toInt(), 0);
    EXPECT_TRUE(resumos[1].value("error").toString().contains("abaixo da linha 3")) << linhas[1];
    EXPECT_EQ(resumos[2].value("workbook").toString(), "c.FORN_B.xlsx");
    EXPECT_EQ(resumos[2].value("moved").toString(), "processados") << linhas[2];
    EXPECT_EQ(resumos[3].value("moved").toString(), "com-erro");
    EXPECT_TRUE(resumos[3].value("error").toString().startsWith("layout desconhecido: NADA")) << linhas[3];

    // Each where its run sent it, with its result; what is not a workbook of the folder stays.
    auto texto = [](const QString& arquivo) {
        QFile f(arquivo);
        // A file that cannot be opened gives "(none)", so a missing result file fails the content
        // check instead of stopping the test.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("(none)");
    };
    const QStringList processados = QDir(noite.filePath("processados")).entryList(QDir::Files, QDir::Name);
    // Each workbook moves together with a file of its result: a .resultado.jsonl holding the
    // chain's output when it succeeded, an .erro.txt with the reason when it did not.
    EXPECT_EQ(processados, (QStringList{"a.resultado.jsonl", "a.xlsx", "c.FORN_B.resultado.jsonl", "c.FORN_B.xlsx"}));
    const QStringList comErro = QDir(noite.filePath("com-erro")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(comErro, (QStringList{"b-corte.erro.txt", "b-corte.xlsx", "d.NADA.erro.txt", "d.NADA.xlsx"}));
    EXPECT_TRUE(texto(noite.filePath("processados/a.resultado.jsonl"))
                    .contains(R"({"chain": true, "stores": 2, "completed": ["KORVANE", "PELÚVA"], "failed": [])"));
    EXPECT_TRUE(texto(noite.filePath("com-erro/b-corte.erro.txt")).startsWith("nada foi gravado: "));
    EXPECT_EQ(noite.entryList(QDir::Files, QDir::Name), QStringList{"~$a.xlsx"});
    EXPECT_TRUE(QFileInfo::exists(noite.filePath("velhas/e.xlsx")));
    // What ran wrote; the cut list wrote nothing.
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), (std::vector<double>{35, 36, 32, 33, 33, 34.65}));
    EXPECT_EQ(rede.precos(rede.peluva, 1000300), (std::vector<double>{45, 46, 42, 43, 43, 45.15}));
    // 75 comes from the file with its own layout. The cut list asked for 65 for the same product,
    // and its 47 for PELÚVA's 1000300 is likewise absent above, where price 1 is 45.
    EXPECT_EQ(rede.precos(rede.korvane, 1000500)[0], 75) << "supplier B's layout";
    EXPECT_NE(korvane500, rede.precos(rede.korvane, 1000500));
    EXPECT_NE(peluva300, rede.precos(rede.peluva, 1000300));

    // A clerk's save between two nights; the same workbook dropped in again is not run again.
    execSql(rede.korvane, {"update Produtos set Veldra1 = 79.9 where Codigo = 1000200"});
    // The workbook comes back under the same name and with the same content. Running it again
    // would put 35 over the 79.9 saved in between, so it goes to com-erro with a message instead.
    QFile::copy(noite.filePath("processados/a.xlsx"), noite.filePath("a.xlsx"));
    ASSERT_EQ(noturno(), 1) << err.str();
    linhas = linhasDe(out.str());
    ASSERT_EQ(linhas.size(), 1u) << out.str();
    EXPECT_NE(linhas[0].find(R"("moved": "com-erro")"), std::string::npos) << linhas[0];
    EXPECT_NE(linhas[0].find("já foi processada"), std::string::npos) << linhas[0];
    EXPECT_EQ(rede.precos(rede.korvane, 1000200)[0], 79.9);
    EXPECT_TRUE(QFileInfo::exists(noite.filePath("com-erro/a.xlsx")));

    // A workbook whose run was cut off in the middle (its mark left behind) is not run again.
    escreveXlsxSimples(noite.filePath("f.xlsx"), {titulos, {1000200.0, QString("KORVANE"), 55.0, 56.0}});
    {
        // The mark is a hidden file named after the workbook, and its text is the start time that
        // the message repeats. Prices from an interrupted run may already be written, so the
        // workbook is set aside, and the mark is removed with it.
        QFile f(noite.filePath(".f.xlsx.em-curso"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("2026-12-22T02:00:00\n");
    }
    ASSERT_EQ(noturno(), 1) << err.str();
    EXPECT_NE(out.str().find("a execução anterior terminou no meio desta planilha (começou 2026-12-22T02:00:00)"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(rede.precos(rede.korvane, 1000200)[0], 79.9);
    EXPECT_FALSE(QFileInfo::exists(noite.filePath(".f.xlsx.em-curso")));

    // A night with nothing to run.
    a.json = false;
    // Status 0, although the ~$ file and the subfolder are still there: neither counts as a
    // workbook to run.
    ASSERT_EQ(noturno(), 0) << err.str();
    EXPECT_EQ(out.str(), "nenhuma planilha em " + noite.path().toStdString() + "\n");
}

namespace {

// An output whose every line is handed to `linha` as it is printed.
class LinhaPorLinha : public std::streambuf {
public:
    explicit LinhaPorLinha(std::function<void(const std::string&)> f) : linha_(std::move(f)) {}
    // Keeps the full output, newlines included, so that a test can examine it after the run as it
    // would a string stream.
    std::string todas;

protected:
    int overflow(int c) override {
        // A call with EOF carries no character; any return value other than EOF reports success.
        if (c == EOF) return 0;
        todas += static_cast<char>(c);
        if (c == '\n') {
            // The callback gets the line without its newline, and the buffer is emptied afterwards
            // for the next one. Text after the last newline reaches todas but not the callback.
            linha_(atual_);
            atual_.clear();
        } else {
            atual_ += static_cast<char>(c);
        }
        return c;
    }

private:
    std::function<void(const std::string&)> linha_;
    std::string atual_;
};

} // namespace

TEST_F(Cadeia, AServerDownForOneStoreFailsThatStoreAndTheNextStoreCompletesOnceItIsBack) {
    const QString script = qEnvironmentVariable("TARVELO_FBSERVER_SCRIPT");
    if (testServer().isEmpty() || script.isEmpty()) GTEST_SKIP() << "needs the test server and its control script";
    Rede rede;
    const QString zambrelo = rede.dbs.create("zambrelo.fdb");
    criaCatalogoImportacao(zambrelo);
    // Writes the configuration again with a fourth entry, as the one from the Rede constructor has
    // no database for ZAMBRELO. Here that store has to be able to complete.
    writeDbConfig(rede.home.path(), rede.dbs,
                  {{"VELDRA", rede.veldra}, {"KORVANE", rede.korvane}, {"PELÚVA", rede.peluva}, {"ZAMBRELO", zambrelo}},
                  rede.suporte);
    ArgumentosLote a = rede.args(planilha);
    a.chain = true;
    a.jobs = 1; // one store after another, so that the server goes down between two of them
    auto servidor = [&](const char* comando) {
        return std::system(("bash '" + script + "' " + comando + " >/dev/null 2>&1").toUtf8().constData());
    };
    bool parou = false, voltou = false;
    // Down once KORVANE has ended and before PELÚVA starts; back once PELÚVA has failed.
    LinhaPorLinha saida([&](const std::string& l) {
        // Each step is recorded only when its command succeeds, and the restart depends on the
        // stop having worked. The flags also keep a step from being repeated.
        if (!parou && l.rfind(R"({"done": true, "store": "KORVANE")", 0) == 0) parou = servidor("stop") == 0;
        if (parou && !voltou && l.rfind(R"({"done": true, "store": "PELÚVA")", 0) == 0) voltou = servidor("start") == 0;
    });
    std::ostream o(&saida);
    std::ostringstream e;
    const int status = rodaCadeia(a, TARVELO_BATCH_PATH, o, e);
    // If PELÚVA's summary did not come or the restart failed, the server is started here, before
    // the assertion can leave the test, so that later tests find it running.
    if (!voltou) servidor("start");
    ASSERT_TRUE(parou && voltou) << saida.todas;
    EXPECT_EQ(status, 1) << e.str();
    const auto linhas = linhasDe(saida.todas);
    // Cut before leftOut, which would list the NENHUMA row of the base workbook. ZAMBRELO is
    // completed although it comes after the failure, so a store that fails does not end the chain.
    EXPECT_EQ(linhas.back().substr(0, linhas.back().find(", \"leftOut\"")),
              R"({"chain": true, "stores": 3, "completed": ["KORVANE", "ZAMBRELO"], "failed": ["PELÚVA"])");
    std::string resumo;
    daLoja(linhas, "PELÚVA", &resumo);
    EXPECT_NE(resumo.find(R"("exit": 2, "error": ")"), std::string::npos) << resumo;
    EXPECT_NE(e.str().find("tarvelo-batch: loja PELÚVA: "), std::string::npos) << e.str();
    EXPECT_EQ(rede.precos(rede.korvane, 1000200), (std::vector<double>{35, 36, 32, 33, 33, 34.65}));
    // PELÚVA keeps its starting prices. At ZAMBRELO the workbook's 55 and 56 arrived, and the
    // sixth price is 53 × 1.05 = 55.65.
    EXPECT_EQ(rede.precos(rede.peluva, 1000300), (std::vector<double>{40, 41, 42, 43, 44, 45}));
    EXPECT_EQ(rede.precos(zambrelo, 1000400), (std::vector<double>{55, 56, 52, 53, 53, 55.65}));
}

// A store's process killed (SIGKILL) in the middle of its run: the chain names the journal the
// store made before its first line, and counts the lines it committed from that journal.
TEST_F(Cadeia, AStoreKilledInItsRunIsReportedWithItsJournalAndTheLinesItsJournalHolds) {
    Rede rede;
    // 600 lines of KORVANE over its normal families, long enough to be killed part-way.
    const long long familias[] = {1000200, 1000300, 1000400, 1000500, 1000600, 1000800, 1000900, 1001100};
    std::vector<LinhaSimples> linhas{{QString("Codigo"), QString("Loja"), QString("P1"), QString("P2")}};
    // The eight codes repeat, 75 lines for each, with first prices running from 35 to 84.
    for (int i = 0; i < 600; ++i)
        linhas.push_back({double(familias[i % 8]), QString("KORVANE"), 35.0 + i % 50, 36.0 + i % 50});
    const QString longa = QDir(tmp.path()).filePath("longa.xlsx");
    escreveXlsxSimples(longa, linhas);
    ArgumentosLote a = rede.args(longa);
    a.chain = true;
    a.stores = {"KORVANE"};
    // Once the store's journal holds a few committed lines, its process is killed.
    std::atomic<bool> morta{false}, fim{false};
    std::thread vigia([&] {
        const QDir pasta(a.lists + "/journal");
        // At 10 ms a round this gives up after about a minute, so the thread ends even if no
        // journal ever appears. The journal folder may not exist at first; listing it then simply
        // yields nothing.
        for (int i = 0; i < 6000 && !fim && !morta; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const QString& n : pasta.entryList({"*.jsonl"}, QDir::Files)) {
                QFile f(pasta.filePath(n));
                // Waits until five line entries can be read, so that the kill falls after some
                // work was committed and well before the 600 lines are done.
                if (!f.open(QIODevice::ReadOnly) || f.readAll().count("\"type\":\"line\"") < 5) continue;
                // The store's process: a child of this one running at KORVANE.
                for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
                    QFile stat("/proc/" + pid + "/stat"), cmd("/proc/" + pid + "/cmdline");
                    // Folders of /proc that belong to no process have no such files, and a process
                    // may end between the listing and the open. Both cases are skipped.
                    if (!stat.open(QIODevice::ReadOnly) || !cmd.open(QIODevice::ReadOnly)) continue;
                    // In /proc the program name stands in parentheses and may contain spaces, so
                    // the fields are split after the closing one. From "42 (x) S 7" this gives S
                    // and 7, and field 1 is the parent's process id.
                    const QList<QByteArray> campos = stat.readAll().split(')').value(1).trimmed().split(' ');
                    // Being a child of this process is not enough; the command line must also name
                    // the store. Other programs on the machine that mention KORVANE are ruled out
                    // by the parent id.
                    if (campos.value(1).toInt() != getpid() || !cmd.readAll().contains("KORVANE")) continue;
                    ::kill(pid.toInt(), SIGKILL);
                    morta = true;
                }
            }
        }
    });
    const int status = cadeia(a);
    fim = true;
    // The thread is joined before the first assertion, as a failing ASSERT returns from the test
    // and destroying a thread that is still joinable ends the whole program.
    vigia.join();
    ASSERT_TRUE(morta) << "the store was not killed in its run:\n" << out.str();
    EXPECT_EQ(status, 1) << err.str();
    std::string resumo;
    daLoja(linhasDe(out.str()), "KORVANE", &resumo);
    const QJsonObject r = QJsonDocument::fromJson(QByteArray::fromStdString(resumo)).object();
    const QString journal = r.value("journal").toString();
    ASSERT_TRUE(journal.startsWith(a.lists + "/journal/")) << resumo;
    // The number comes from the journal file itself, not from the chain's output, so the checks
    // below compare two separate sources. A count under 600 confirms that the run was really cut
    // short.
    const int gravadas = LeituraDiario(journal).linhas();
    EXPECT_GE(gravadas, 5);
    EXPECT_LT(gravadas, 600);
    EXPECT_EQ(r.value("lines").toInt(), gravadas) << resumo;
    // The killed store is reported with exit 1, because it had already written lines; a store that
    // could not be reached is reported with 2 in the tests above.
    EXPECT_EQ(r.value("exit").toInt(), 1) << resumo;
    EXPECT_EQ(r.value("error").toString().toStdString(),
              "a execução da loja terminou de forma anormal depois de gravar " + std::to_string(gravadas) +
                  " linhas; diário " + journal.toStdString())
        << resumo;
    // The journal's own line is not passed on as one of the store's objects.
    EXPECT_EQ(out.str().find("{\"journal\": "), std::string::npos) << out.str();
}
