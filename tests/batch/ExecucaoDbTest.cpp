#include "batch/Execucao.h"
#include "batch/TFrmLote.h"
#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"
#include "saving/Gravacao.h"
#include "support/TestDb.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// Each arg() call replaces all occurrences of its marker, so the code also ends up in Nome and
// Fabricante. The price fills six levels in steps of 1: 80 gives 80, 81, 82, 83, 84, 85. Rows with
// the same Codigo_Referencia form one family. The fixed costs 50, 45 and 40 and the stock of 7 are
// what the previous-price test expects to find copied.
QString produto(long long codigo, long long ref, double preco, const char* tabela) {
    return QString("insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Classe, Filo, Tabela, Veldra1, "
                   "Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Custo_Filial, Preco_Fabrica, "
                   "Estoque_Atual, Origem_Produto, Cat) values (%1, %2, 'PECA %1', 'FAB', 'ACESSORIOS', 'A', '%4', %3, "
                   "%3 + 1, %3 + 2, %3 + 3, %3 + 4, %3 + 5, 50, 45, 40, 7, 0, 100)")
        .arg(codigo)
        .arg(ref)
        .arg(preco)
        .arg(tabela);
}

// A store (KORVANE, and GALDORIN on the same database for the band rule) with:
//   1000001 alone, prices 100 … 105, flags 1-6 = 1 … 6 and "B", purchase flags and a note,
//           previous prices of an older keep;
//   1000002 with 5000002 and 7000002 (7000002 in its promotion table);
//   6000005, a 60 000 code on its own.
class Loja {
public:
    // The order matters: the databases exist before the configuration names them, and the
    // configuration is written before activate(), which reads the database locations from it.
    // chooseStore comes last. A failed start is recorded in started instead of asserted, because a
    // fatal gtest assertion cannot be used in a constructor.
    Loja() {
        veldra = dbs.create("veldra.fdb");
        loja = dbs.create("korvane.fdb");
        const QString u = testUser();
        suporte = createSuporte(dbs, u);
        execSql(suporte, {permissao(2, "PERMISSAO_CALCULO_50000", u)});
        // Only 1000001 gets rows in N_Promocao, n_compras and preco_anterior. The family of
        // 1000002 starts without them, so tests can tell an update of an existing row from the
        // creation of a new one. The kept prices 90 to 95 and their January date differ from
        // anything a run on the fixed clock would write.
        execSql(loja,
                {produto(1000001, 1000001, 100, "NR"), produto(1000002, 1000002, 80, "NR"),
                 produto(5000002, 1000002, 70, "50"), produto(7000002, 1000002, 75, "70"),
                 produto(6000005, 6000005, 30, "60"),
                 "insert into N_Promocao (Produto, Flag1, Flag2, Flag3, Flag4, Flag5, Flag6, Flag_Abc) values "
                 "(1000001, 1, 2, 3, 4, 5, 6, 'B')",
                 "insert into n_compras (Produto, Flag1, Flag2, Flag3, Observacao) values (1000001, 'A', 'B', 'C', "
                 "'NOTA')",
                 "insert into preco_anterior (Codigo_Promocional, Produto, Data, Tabela, Promocao_N, Preco1, Preco2, "
                 "Preco3, Preco4, Preco5, Preco6, Custo_Saida, Custo_Filial, Preco_Fabrica, Estoque) values (1000001, "
                 "1000001, '2026-01-02', 'NR', 0, 90, 91, 92, 93, 94, 95, 1, 2, 3, 4)",
                 "insert into Tabela (Codigo, Promocao, Loja, CodRef) values (7000002, '70000', 'BRESSAL', 1000002)"});
        // KORVANE and GALDORIN point to the same file, so a different result between them can come
        // only from the store's name and not from its data.
        writeDbConfig(home.path(), dbs, {{"VELDRA", veldra}, {"KORVANE", loja}, {"GALDORIN", loja}}, suporte);
        started = s.start("Tarvelo", 1, veldra.toStdString(), u.toStdString(), testPassword().toStdString());
        s.activate();
        s.chooseStore("KORVANE");
    }
    // module() outlives the store object. Without this reset the next test in the process would
    // start with the batch flags and file name of this one.
    ~Loja() {
        module().LoteEmExecucao = false;
        module().GravacaoLote = false;
        module().ArquivoLote.clear();
    }
    Rows q(const QString& sql) { return s.Qry_Geral.open(sql); }
    std::vector<double> precos(long long codigo) { return productPrices(s.Qry_Geral, codigo); }
    // Runs the lines as the batch does, with the batch flags of a run.
    BatchList executa(std::vector<std::map<std::string, std::string>> linhas, OpcoesLote o, bool calculaPrecos) {
        // Fields are set in the alphabetical order of the map's keys, not in the order the test
        // writes them. A field left out of the map is not set at all, which is different from
        // giving "-": see the tests on ABC and Obs.
        BatchList lista;
        for (const auto& campos : linhas) {
            BatchLine l = lista.newLine();
            for (const auto& [campo, valor] : campos) l.set(campo, valor);
            lista.append(l);
        }
        // These flags stay set when executa returns. The destructor clears them, and a test that
        // goes on to save by hand has to clear them first.
        module().LoteEmExecucao = true;
        module().GravacaoLote = true;
        module().ArquivoLote = "/planilhas/lista.xlsx";
        ExecucaoLote run(s, lista, o, calculaPrecos);
        // A run that stops shows up as a box in dialogs.shown rather than as an exception in the
        // test, so callers check that list. The marks are written into lista itself, which is then
        // returned.
        s.guarded([&] { run.executa(); });
        return lista;
    }

    // Declaration order is part of the setup: s takes dialogs, clock and home in its initializer,
    // so they must come before it. Members are destroyed in reverse, so the screen goes before the
    // folders that hold its configuration and databases.
    DbFolder dbs;
    QString veldra, loja, suporte;
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    // The run's date is fixed at 2026-12-22. Rows of that date were written by the test, while
    // seeded rows carry 2026-01-02 or 2026-12-01.
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(9, 30, 0))};
    TFormPrincipal s{dialogs, clock, {home.path(), home.path() + "/listas"}};
    bool started = false;
};

// Gives the Calculado mark of each line in list order, so that one comparison checks both the
// marks and the number of lines.
std::vector<std::string> marcas(const BatchList& l) {
    std::vector<std::string> m;
    for (const BatchLine& x : l.lines()) m.push_back(x.text("Calculado"));
    return m;
}

class ExecucaoDb : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
    // screen that did not start. gtest builds a new fixture for each test, which means fresh
    // databases as well.
    void SetUp() override { ASSERT_TRUE(a.started); }
    Loja a;
};

} // namespace

// Runs without prices, so what changes comes from the direct writes alone. A "-" in ABC or Obs
// leaves the stored value as it is, and a flag the line does not carry keeps its old value.
TEST_F(ExecucaoDb, DirectWritesTouchOnlyWhatTheLineCarries) {
    const BatchList r = a.executa(
        {
            {{"Codigo", "1000001"},
             {"CodRef", "1000001"},
             {"Flag2", "9"},
             {"ABC", "-"},
             {"Compras1", "X"},
             {"Obs", "-"},
             {"Origem", "2"},
             {"Quantidade", "5"}},
            {{"Codigo", "7000002"}, {"CodRef", "1000002"}, {"ABC", "-"}, {"Obs", "-"}, {"Tabela", "N"}},
            // A variant: no origin for it; no quantity update for 0; enters its table without prices.
            {{"Codigo", "5000002"},
             {"CodRef", "1000002"},
             {"ABC", "-"},
             {"Obs", "-"},
             {"Tabela", "S"},
             {"Origem", "1"},
             {"Quantidade", "0"}},
            // An origin that is none of 0, 1 and 2 is not written; an entry with prices waits for them.
            {{"Codigo", "1000002"},
             {"CodRef", "1000002"},
             {"ABC", "-"},
             {"Obs", "-"},
             {"Origem", "7"},
             {"Tabela", "S"},
             {"NovoPreco3", "10"}},
        },
        {}, false);
    // The text after << is evaluated only when the assertion fails, which is when shown[0] exists.
    ASSERT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown[0].text;
    // The mark does not tell whether anything was written: the third line ends as "NÃO" although
    // its row in Tabela is expected below.
    EXPECT_EQ(marcas(r), (std::vector<std::string>{"SIM", "NÃO", "NÃO", "NÃO"}));
    // Flag2 goes from 2 to 9, while Flag1 and Flag6 keep the seeded 1 and 6. Flag_Abc is still "B"
    // because the line gave "-".
    Rows n = a.q("select * from N_Promocao where Produto = 1000001");
    EXPECT_EQ(n.integer(0, "Flag1"), 1);
    EXPECT_EQ(n.integer(0, "Flag2"), 9);
    EXPECT_EQ(n.integer(0, "Flag6"), 6);
    EXPECT_EQ(n.text(0, "Flag_Abc"), "B");
    Rows c = a.q("select * from n_compras where Produto = 1000001");
    EXPECT_EQ(c.text(0, "Flag1"), "X");
    EXPECT_EQ(c.text(0, "Flag2"), "B");
    EXPECT_EQ(c.text(0, "Observacao"), "NOTA");
    Rows p = a.q("select Codigo, Origem_Produto, Quant1, Quant2, Quant3, Quant4 from Produtos order by Codigo");
    std::map<long long, std::vector<long long>> got;
    for (int i = 0; i < p.size(); ++i)
        got[p.integer(i, "Codigo")] = {p.integer(i, "Origem_Produto"), p.integer(i, "Quant1"), p.integer(i, "Quant4")};
    // The line's quantity 5 is expected in Quant1 as well as Quant4, and its origin 2 in
    // Origem_Produto. The other two codes stay at zero: one line has a quantity of 0 and an origin
    // on a variant, the other an origin of 7.
    EXPECT_EQ(got[1000001], (std::vector<long long>{2, 5, 5}));
    EXPECT_EQ(got[1000002], (std::vector<long long>{0, 0, 0}));
    EXPECT_EQ(got[5000002], (std::vector<long long>{0, 0, 0}));
    Rows t = a.q("select Codigo, Promocao, Loja, CodRef, Titulo from Tabela order by Codigo");
    // One row is left out of three candidates. "N" removed the seeded row of 7000002, "S" added
    // 5000002, and 1000002 did not enter because its line carries a new price that this run does
    // not write.
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t.integer(0, "Codigo"), 5000002);
    EXPECT_EQ(t.text(0, "Promocao"), "50000");
    EXPECT_EQ(t.text(0, "Loja"), "BRESSAL");
    EXPECT_EQ(t.integer(0, "CodRef"), 1000002);
    EXPECT_EQ(t.text(0, "Titulo"), "CALCULO EM LOTE");
}

using ComandosLote = ExecucaoDb;

// ComandosLote is another name for the same fixture, so these tests get the same seeded store
// under their own suite name. The commands are executed directly, without a run around them.
TEST_F(ComandosLote, ThePromotionTableRowTakesItsTableFromTheCodesRange) {
    struct Caso {
        long long codigo, codref;
    };
    // Each run twice: the second finds its row by the code and leaves one. 7000002 has its row
    // already, without a title.
    for (int vez = 0; vez < 2; ++vez)
        for (const Caso& c : {Caso{1000001, 1000001}, Caso{5000001, 1000001}, Caso{6000001, 1000001},
                              Caso{7000001, 7000001}, Caso{7000002, 1000002}, Caso{8000001, 1000001},
                              Caso{9999999, 1000001}, Caso{1000005, 1000001}, Caso{10000001, 1000001}}) {
            // The statement has to work both as insert and as update, keyed by the code. The
            // second round would otherwise add duplicates, and the seeded 7000002 would stay
            // without its title.
            const Comando t = comandoTabela(c.codigo, c.codref);
            a.s.Qry_Geral.exec(t.sql, t.params);
        }
    Rows t = a.q("select Codigo, Promocao, Loja, CodRef, Titulo from Tabela order by Codigo");
    std::vector<std::string> linhas;
    for (int i = 0; i < t.size(); ++i)
        linhas.push_back(t.text(i, "Codigo").toStdString() + " " + t.text(i, "Promocao").toStdString() + " " +
                         t.text(i, "Loja").toStdString() + " " + t.text(i, "CodRef").toStdString() + " " +
                         t.text(i, "Titulo").toStdString());
    // The range decides first: 7000001 is its own reference and still gets 70000. Outside the
    // ranges, a code equal to its reference gives INDICAR (1000001), and any other gives an empty
    // Promocao, seen as two spaces after 1000005 and 10000001. 9999999 is still in the 90000
    // range, while one digit more falls outside.
    EXPECT_EQ(linhas, (std::vector<std::string>{
                          "1000001 INDICAR BRESSAL 1000001 CALCULO EM LOTE",
                          "1000005  BRESSAL 1000001 CALCULO EM LOTE",
                          "5000001 50000 BRESSAL 1000001 CALCULO EM LOTE",
                          "6000001 60000 BRESSAL 1000001 CALCULO EM LOTE",
                          "7000001 70000 BRESSAL 7000001 CALCULO EM LOTE",
                          "7000002 70000 BRESSAL 1000002 CALCULO EM LOTE",
                          "8000001 80000 BRESSAL 1000001 CALCULO EM LOTE",
                          "9999999 90000 BRESSAL 1000001 CALCULO EM LOTE",
                          "10000001  BRESSAL 1000001 CALCULO EM LOTE",
                      }));
}

TEST_F(ExecucaoDb, AnOriginOfZeroOneOrTwoIsWrittenToTheWholeFamilyAndAnyOtherIsNot) {
    // Where a write is expected, antes differs from depois, so an update that did nothing would
    // fail. For the refused "7" and "-1" the start is not zero, so a fallback to 0 would be
    // noticed too.
    struct Caso {
        int antes;
        const char* origem;
        long long depois;
    } casos[] = {{2, "0", 0}, {0, "1", 1}, {1, "2", 2}, {1, "7", 1}, {2, "-1", 2}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.origem);
        // The cases share one database, so the whole family is put back to a known origin before
        // each run.
        execSql(a.loja,
                {QString("update Produtos set Origem_Produto = %1 where Codigo_Referencia = 1000002").arg(c.antes)});
        a.executa({{{"Codigo", "1000002"}, {"CodRef", "1000002"}, {"ABC", "-"}, {"Obs", "-"}, {"Origem", c.origem}}},
                  {}, false);
        ASSERT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown[0].text;
        Rows p = a.q("select Codigo, Origem_Produto from Produtos order by Codigo");
        std::map<long long, long long> origens;
        for (int i = 0; i < p.size(); ++i) origens[p.integer(i, "Codigo")] = p.integer(i, "Origem_Produto");
        // Comparing the whole map also checks that the update stays within the family: 1000001 and
        // 6000005 have other references and must remain 0.
        EXPECT_EQ(origens,
                  (std::map<long long, long long>{
                      {1000001, 0}, {1000002, c.depois}, {5000002, c.depois}, {6000005, 0}, {7000002, c.depois}}));
    }
}

// The counterpart of "-": here ABC and Obs are not given, and the run overwrites "B" and "NOTA"
// with empty text. The second line belongs to a family without rows in either table, so both rows
// have to be inserted.
TEST_F(ExecucaoDb, EmptyAbcAndNoteWriteEmptyValuesAndANewFamilyGetsItsRows) {
    a.executa({{{"Codigo", "1000001"}}, {{"Codigo", "1000002"}, {"Flag1", "4"}, {"Compras3", "S"}}}, {}, false);
    Rows n = a.q("select * from N_Promocao order by Produto");
    ASSERT_EQ(n.size(), 2);
    EXPECT_EQ(n.text(0, "Flag_Abc"), "");
    // text() alone would not settle this, so the value is also checked not to be null: an empty
    // string was written.
    EXPECT_FALSE(n.value(0, "Flag_Abc").isNull());
    EXPECT_EQ(n.integer(0, "Flag3"), 3);
    EXPECT_EQ(n.integer(1, "Flag1"), 4);
    // In a newly inserted row the flags the line does not carry stay null, whereas in an existing
    // row they keep their value, as Flag3 does above.
    EXPECT_TRUE(n.value(1, "Flag2").isNull());
    Rows c = a.q("select * from n_compras order by Produto");
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c.text(0, "Observacao"), "");
    EXPECT_EQ(c.text(1, "Flag3"), "S");
}

TEST_F(ExecucaoDb, PreviousPricesKeepTheWholeFamilyOfANormalCodeOneRowPerCode) {
    // Keeping 1000002 also keeps its variants 5000002 and 7000002, which makes three rows. 1000001
    // already has a row from January, and that row must be replaced, so the total is four and not
    // five.
    a.s.guarded([&] { SalvaPrecoAnterior(a.s, 1000002); });
    a.s.guarded([&] { SalvaPrecoAnterior(a.s, 1000001); });
    Rows r = a.q("select * from preco_anterior order by Codigo_Promocional");
    ASSERT_EQ(r.size(), 4);
    // These three arrays run parallel to the rows sorted by Codigo_Promocional. Produto holds the
    // family's reference, which is why it is 1000002 for the last three rows.
    const long long codigos[] = {1000001, 1000002, 5000002, 7000002};
    const double base[] = {100, 80, 70, 75};
    const char* tabelas[] = {"NR", "NR", "50", "70"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.integer(i, "Codigo_Promocional"), codigos[i]);
        EXPECT_EQ(r.integer(i, "Produto"), i == 0 ? 1000001 : 1000002);
        EXPECT_EQ(r.value(i, "Data").toDate(), QDate(2026, 12, 22));
        EXPECT_EQ(r.text(i, "Tabela"), tabelas[i]);
        EXPECT_EQ(r.integer(i, "Promocao_N"), 0);
        // The product seed adds 1 per level, so level k + 1 is base + k: for 7000002 the levels
        // run from 75 to 80.
        for (int k = 0; k < 6; ++k)
            EXPECT_DOUBLE_EQ(r.number(i, QString("Preco%1").arg(k + 1)), base[i] + k) << codigos[i];
        EXPECT_DOUBLE_EQ(r.number(i, "Custo_Saida"), 50);
        EXPECT_DOUBLE_EQ(r.number(i, "Custo_Filial"), 45);
        EXPECT_DOUBLE_EQ(r.number(i, "Preco_Fabrica"), 40);
        EXPECT_EQ(r.integer(i, "Estoque"), 7);
    }
    // A variant's code keeps only its own row.
    execSql(a.loja, {"update Produtos set Veldra1 = 1 where Codigo in (5000002, 7000002)"});
    // Both variants were just set to 1, but only 5000002 is kept again. Its row must show 1 while
    // the one of 7000002 still shows 75; if the whole family were kept, both would be 1.
    a.s.guarded([&] { SalvaPrecoAnterior(a.s, 5000002); });
    r = a.q("select Codigo_Promocional, Preco1 from preco_anterior where Produto = 1000002 order by 1");
    EXPECT_DOUBLE_EQ(r.number(1, "Preco1"), 1);
    EXPECT_DOUBLE_EQ(r.number(2, "Preco1"), 75);
    EXPECT_TRUE(a.dialogs.shown.empty());
}

// With naoCalcular set, prices go straight into the product without a calculation. A single price
// of 100 lands unchanged on level 2 and the other levels are derived from it. The two stores
// differ in the last two levels: 105 and 110.25 for KORVANE, 100 and 110 for GALDORIN.
TEST(ExecucaoSemCalculo, OnePriceOrTheListsPricesAreWrittenAndPreviousPricesKeptOnlyWhenWritten) {
    struct Caso {
        const char* loja;
        std::map<std::string, std::string> linha;
        const char* marca;
        long long codigo;
        std::vector<double> precos; // after the run
        bool anterior;              // previous prices kept for the code
    };
    // In the first "Individual" case the price -5 does not count as a price, so level 3 takes the
    // current 30. 12,345 becomes 12.35, while the exact tie 60,125 goes to the even 60.12. That
    // line also arrives marked "NÃO" and is still written and marked "SIM"; in a run that
    // calculates, such a mark holds the line back.
    const Caso casos[] = {
        {"KORVANE",
         {{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"NovoPreco1", "100"}, {"Tabela", "S"}},
         "SIM",
         1000001,
         {95.5, 100, 102.5, 105, 105, 110.25},
         true},
        {"GALDORIN",
         {{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"NovoPreco1", "100"}},
         "SIM",
         1000001,
         {95.5, 100, 102.5, 105, 100, 110},
         true},
        // No levels are defined for a 60 000 code: nothing is written, and nothing kept.
        {"KORVANE",
         {{"Codigo", "6000005"}, {"CodRef", "6000005"}, {"NovoPreco1", "30"}, {"Tabela", "S"}},
         "NÃO",
         6000005,
         {30, 31, 32, 33, 34, 35},
         false},
        // "Individual": the list's prices, the current ones where it has none, rounded.
        {"KORVANE",
         {{"Codigo", "1000002"},
          {"CodRef", "1000002"},
          {"RegraPrecoCalculo", "1"},
          {"NovoPreco1", "12,345"},
          {"NovoPreco3", "-5"},
          {"Preco2", "20"},
          {"Preco3", "30"},
          {"Preco4", "40"},
          {"Preco5", "50"},
          {"Preco6", "60,125"},
          {"Calculado", "NÃO"}},
         "SIM",
         1000002,
         {12.35, 20, 30, 40, 50, 60.12},
         true},
        // One level with neither a new nor a current price: nothing written, nothing kept.
        {"KORVANE",
         {{"Codigo", "1000002"},
          {"CodRef", "1000002"},
          {"RegraPrecoCalculo", "1"},
          {"NovoPreco1", "12"},
          {"Preco2", "20"},
          {"Preco3", "30"},
          {"Preco5", "50"},
          {"Preco6", "60"},
          {"Flag1", "3"}},
         "NÃO",
         1000002,
         {80, 81, 82, 83, 84, 85},
         false},
        // Half a cent is an exact tie: it goes to the even 0,00, so that level has no price (the
        // current one is not taken either) and nothing is written.
        {"KORVANE",
         {{"Codigo", "1000002"},
          {"CodRef", "1000002"},
          {"RegraPrecoCalculo", "1"},
          {"NovoPreco1", "12"},
          {"NovoPreco2", "0,005"},
          {"Preco2", "20"},
          {"Preco3", "30"},
          {"Preco4", "40"},
          {"Preco5", "50"},
          {"Preco6", "60"}},
         "NÃO",
         1000002,
         {80, 81, 82, 83, 84, 85},
         false},
        // A variant line writes its prices without keeping any.
        {"KORVANE",
         {{"Codigo", "5000002"}, {"CodRef", "1000002"}, {"NovoPreco1", "100"}},
         "SIM",
         5000002,
         {97, 100, 101.52, 103.07, 103.07, 108.22},
         false},
    };
    for (const Caso& c : casos) {
        // Each case gets its own store, because a run changes prices, previous prices and table
        // rows that the next case expects in their seeded state.
        Loja b;
        ASSERT_TRUE(b.started);
        // Replaces the KORVANE chosen by the constructor. The data stays the same, so only the
        // store's rule changes.
        b.s.chooseStore(c.loja);
        OpcoesLote o;
        o.naoCalcular = true;
        o.guardarAnterior = true;
        // Prices are requested here although naoCalcular is on: calculaPrecos says that the run
        // handles prices, naoCalcular that it takes them without calculating.
        const BatchList r = b.executa({c.linha}, o, true);
        ASSERT_TRUE(b.dialogs.shown.empty()) << b.dialogs.shown[0].text;
        EXPECT_EQ(r.line(0).text("Calculado"), c.marca) << c.codigo;
        const std::vector<double> p = b.precos(c.codigo);
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(p[k], c.precos[k]) << c.codigo << " level " << k + 1;
        Rows ant = b.q(QString("select Data, Preco1 from preco_anterior where Codigo_Promocional = %1").arg(c.codigo));
        // Counting rows would not be enough, since 1000001 has a January row from the start; the
        // date shows that the row comes from this run. The size test comes first so that value(0,
        // ...) is not asked of an empty result.
        const bool mantido = ant.size() == 1 && ant.value(0, "Data").toDate() == QDate(2026, 12, 22);
        EXPECT_EQ(mantido, c.anterior) << c.codigo;
        // 100 is the seeded price. A row kept after the write would show 95.5, and one left from
        // January would show 90.
        if (c.codigo == 1000001) { EXPECT_DOUBLE_EQ(ant.number(0, "Preco1"), 100) << "the prices before the write"; }
        const bool entrou = b.q(QString("select count(*) n from Tabela where Codigo = %1").arg(c.codigo))
                                .integer(0, "n") > 0;
        // A line enters the table only when it asks for it and its prices were written. The 60 000
        // code asks with "S" but ends as "NÃO", so it must not be in the table.
        EXPECT_EQ(entrou, c.linha.count("Tabela") > 0 && std::string(c.marca) == "SIM") << c.codigo;
        // Writing prices this way leaves no row in Calculo.
        EXPECT_EQ(b.q("select count(*) n from Calculo").integer(0, "n"), 0);
    }
}

namespace {

// A previous calculation for each normal product, so that a load reads its entry values.
void calculosAnteriores(Loja& l) {
    // Dated before the fixed clock, so a filter on 2026-12-22 counts only what a run saved. The
    // exit cost is 50, which is why a price of 1 in later tests gives no positive margin.
    for (const char* c : {"1000001", "1000002"})
        execSql(l.loja, {QString("insert into Calculo (Codigo, Codigo_Referencia, Data, Nota_Fiscal, Pedido, IPI, "
                                 "ICM_Entrada, ICM_Saida, Pis_Saida, Cofins_Saida, Custo_Saida, CAT) values (%1, %1, "
                                 "'2026-12-01', 60, 60, 5, 12, 18, 1.65, 7.6, 50, 100)")
                             .arg(c)});
}

// Prices a line as a clerk does: the code and Enter, the road through the document fields,
// the quantities and the prices typed into their fields as the list gives them, then F5.
// Returns the margin and the exit cost shown before the save.
std::pair<double, double> precificaAMao(Loja& l, const std::string& codigo, const std::vector<std::string>& precos,
                                        const std::vector<Edit*>& quantidades = {}, const std::string& qtd = {}) {
    // The steps follow the screen's order: the code must be loaded before anything is typed, and
    // quantities come before prices. Prices are texts with a decimal comma, as typed.
    TFormPrincipal& s = l.s;
    s.userFocus(s.eCodigo);
    s.eCodigo.setText(codigo);
    s.userKey(Key::Enter);
    for (Control* c : std::initializer_list<Control*>{&s.eDataEntrada, &s.eNF, &s.ePedido}) s.userFocus(*c);
    for (Edit* e : quantidades) e->setText(qtd);
    // Each price field gets the focus, even if nothing is typed into it. A list shorter than the
    // fields, or an empty entry, leaves the screen's own value there: {"120,00"} types the cash
    // price and nothing more.
    for (size_t k = 0; k < s.calculados.size(); ++k) {
        s.userFocus(*s.calculados[k]);
        if (k < precos.size() && !precos[k].empty()) s.calculados[k]->setText(precos[k]);
    }
    const std::pair<double, double> mostrados{s.eLucro.value(), s.eCusto.value()};
    s.userKey(Key::F5);
    return mostrados;
}

// Turns the product and calculation rows into one text, so two stores can be compared in one step
// and a failure shows the differing rows. It leaves out calculo_lote and arquivo, which a batch
// fills with its own mark and file name.
std::string linhasGravadas(Loja& l) {
    std::string out;
    Rows p = l.q("select Codigo, Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6, Custo_Saida, Quant1, Quant3 "
                 "from Produtos order by Codigo");
    for (int i = 0; i < p.size(); ++i) {
        for (int c = 0; c < static_cast<int>(p.names.size()); ++c) out += p.value(i, c).toString().toStdString() + " ";
        out += "\n";
    }
    Rows c = l.q("select Codigo, Codigo_Referencia, Usuario, Nota_Fiscal, Pedido, IPI, Vlr_IPI, ICM_Entrada, Vlr_ICME, "
                 "Valor_Fabrica, Vlr_Filial, ICM_Saida, Vlr_ICMS, Pis_Saida, Cofins_Saida, Despesa, Vlr_Despesa, "
                 "Custo_Saida, Lucro, Vlr_AVista, Vlr_30dd, Vlr_3060dd, Vlr_306090dd, Vlr_Balcao1, Vlr_Balcao2 "
                 "from Calculo order by Codigo");
    for (int i = 0; i < c.size(); ++i) {
        for (int k = 0; k < static_cast<int>(c.names.size()); ++k) out += c.value(i, k).toString().toStdString() + " ";
        out += "\n";
    }
    return out;
}

} // namespace

TEST(ExecucaoComCalculo, EachLineIsPricedAndSavedAsAClerkPricesItByHand) {
    // Two stores with identical seeds, each with its own database: one is priced by the batch, the
    // other through the screen's fields.
    Loja lote, mao;
    ASSERT_TRUE(lote.started && mao.started);
    calculosAnteriores(lote);
    calculosAnteriores(mao);
    OpcoesLote o;
    o.guardarAnterior = true;
    // With this option an "Individual" level takes the higher of the new and the current price.
    // For the second line that gives 160 over 90 at level 3 and 170 over 165 at level 4.
    o.maiorValor = true;
    const BatchList r = lote.executa(
        {
            // "Cálculo": only the cash price comes from the list.
            {{"Codigo", "1000002"},
             {"CodRef", "1000002"},
             {"NovoPreco1", "120"},
             {"NovoPreco2", "999"},
             {"ABC", "-"},
             {"Obs", "-"}},
            // "Individual" with keep-higher: level 2 from the current price, level 3 stays at the higher current
            // price, level 4 takes the higher new one, the counters follow level 4.
            {{"Codigo", "1000001"},
             {"CodRef", "1000001"},
             {"RegraPrecoCalculo", "1"},
             {"NovoPreco1", "150"},
             {"NovoPreco3", "90"},
             {"NovoPreco4", "170"},
             {"Preco2", "155"},
             {"Preco3", "160"},
             {"Preco4", "165"},
             {"ABC", "-"},
             {"Obs", "-"}},
            // A variant with its quantity: copied into its range's fields before the save.
            {{"Codigo", "5000002"},
             {"CodRef", "1000002"},
             {"NovoPreco1", "95"},
             {"Quantidade", "4"},
             {"ABC", "-"},
             {"Obs", "-"}},
        },
        o, true);
    ASSERT_TRUE(lote.dialogs.shown.empty()) << lote.dialogs.shown[0].text;
    EXPECT_EQ(marcas(r), (std::vector<std::string>{"SIM", "SIM", "SIM"}));
    EXPECT_EQ(lote.precos(1000001), (std::vector<double>{150, 155, 160, 170, 170, 170 * 1.05}));
    // Previous prices of the families of the reference lines, as they were before the run.
    Rows ant = lote.q("select Codigo_Promocional, Preco1 from preco_anterior order by 1");
    // Two reference lines cover four codes: 1000001 alone, and 1000002 with its two variants. The
    // value 70 for 5000002 is its price before the third line changed it to the one derived from
    // 95.
    ASSERT_EQ(ant.size(), 4);
    EXPECT_DOUBLE_EQ(ant.number(0, "Preco1"), 100);
    EXPECT_DOUBLE_EQ(ant.number(1, "Preco1"), 80);
    EXPECT_DOUBLE_EQ(ant.number(2, "Preco1"), 70);
    // With distinct, a single row proves that all calculations of the run carry the same batch
    // mark and the same file name.
    Rows log = lote.q("select distinct calculo_lote, arquivo from Calculo where Data = '2026-12-22'");
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.text(0, "calculo_lote"), "S");
    EXPECT_EQ(log.text(0, "arquivo"), "/planilhas/lista.xlsx");

    // Both stores share module(), and the batch left its flags set. They are cleared here so that
    // the saves below count as ordinary ones.
    module().LoteEmExecucao = module().GravacaoLote = false;
    const auto [lucro, custo] = precificaAMao(mao, "1000002", {"120,00"});
    // The keep-higher choice belongs to the batch, so its result is typed in directly: 155 and 160
    // from the current prices, 170 for the fifth level and 178,50 for the sixth.
    precificaAMao(mao, "1000001", {"150,00", "155,00", "160,00", "170,00", "170,00", "178,50"});
    // For a variant of the 50 000 range, the single Quantidade 4 of the list corresponds to typing
    // 4 into each of these three fields.
    precificaAMao(mao, "5000002", {"95,00"}, {&mao.s.eQde501, &mao.s.eQde502, &mao.s.eQde503}, "4");
    ASSERT_TRUE(mao.dialogs.shown.empty()) << mao.dialogs.shown[0].text;
    EXPECT_EQ(linhasGravadas(lote), linhasGravadas(mao));
    // The batch also reports margin and exit cost on the line. They must equal what the screen
    // showed the clerk before saving.
    EXPECT_DOUBLE_EQ(r.line(0).number("Lucro"), lucro);
    EXPECT_DOUBLE_EQ(r.line(0).number("CustoSaida"), custo);
}

TEST_F(ExecucaoDb, LinesThatCannotBePricedAreMarkedAndNotSaved) {
    calculosAnteriores(a);
    OpcoesLote o;
    // With this off, the run itself holds back a line whose margin is not positive, before any
    // save. The next test leaves the option at its default and meets the refusal in the save
    // instead.
    o.lucroNegativo = false;
    o.guardarAnterior = true;
    const BatchList r = a.executa(
        {
            // Flags only: written, then "NÃO" for the missing cash price.
            {{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"Flag1", "8"}, {"ABC", "-"}, {"Obs", "-"}},
            // Refused at import: its direct writes are made, nothing else, and it keeps its mark.
            {{"Codigo", "1000002"},
             {"CodRef", "1000002"},
             {"NovoPreco1", "120"},
             {"Calculado", "NÃO"},
             {"Compras1", "Z"},
             {"ABC", "-"},
             {"Obs", "-"}},
            // A margin that is not positive while negative profit is not allowed.
            {{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"NovoPreco1", "1"}, {"ABC", "-"}, {"Obs", "-"}},
        },
        o, true);
    ASSERT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown[0].text;
    EXPECT_EQ(marcas(r), (std::vector<std::string>{"NÃO", "NÃO", "NÃO"}));
    // The first line has no cash price, so no margin is put on it. The third was calculated, and
    // its margin stays on the line although nothing was saved.
    EXPECT_TRUE(r.line(0).isEmpty("Lucro"));
    EXPECT_LE(r.line(2).number("Lucro"), 0);
    // Direct writes do not depend on the pricing outcome: the flag 8 and the purchase flag "Z" are
    // stored although both lines end as "NÃO".
    EXPECT_EQ(a.q("select Flag1 from N_Promocao where Produto = 1000001").integer(0, "Flag1"), 8);
    EXPECT_EQ(a.q("select Flag1 from n_compras where Produto = 1000002").text(0, "Flag1"), "Z");
    EXPECT_EQ(a.q("select count(*) n from Calculo where Data = '2026-12-22'").integer(0, "n"), 0);
    EXPECT_EQ(a.precos(1000001), (std::vector<double>{100, 101, 102, 103, 104, 105}));
    // Nothing was saved, so nothing was kept as previous prices.
    EXPECT_EQ(a.q("select Data from preco_anterior").value(0, "Data").toDate(), QDate(2026, 1, 2));
}

// "Individual" with keep-higher: levels 3 and 4 keep a current price above the new one; without it
// they take the new ones. Counter I follows level 4, counter II is counter I × 1,05, × 1,1 at a
// band store.
TEST_F(ExecucaoDb, KeepHigherHoldsLevelsThreeAndFourAndCounterIiFollowsTheStoresFactor) {
    calculosAnteriores(a);
    struct Caso {
        const char* loja;
        bool maior;
        std::vector<double> precos;
    };
    for (const Caso& c : {Caso{"KORVANE", true, {150, 155, 160, 165, 165, 173.25}},
                          Caso{"GALDORIN", true, {150, 155, 160, 165, 165, 181.5}},
                          Caso{"KORVANE", false, {150, 155, 90, 100, 100, 105}}}) {
        SCOPED_TRACE(std::string(c.loja) + (c.maior ? " keep-higher" : ""));
        a.s.chooseStore(c.loja);
        OpcoesLote o;
        o.maiorValor = c.maior;
        const BatchList r = a.executa({{{"Codigo", "1000001"},
                                        {"CodRef", "1000001"},
                                        {"RegraPrecoCalculo", "1"},
                                        {"NovoPreco1", "150"},
                                        {"NovoPreco3", "90"},
                                        {"NovoPreco4", "100"},
                                        {"Preco2", "155"},
                                        {"Preco3", "160"},
                                        {"Preco4", "165"},
                                        {"ABC", "-"},
                                        {"Obs", "-"}}},
                                      o, true);
        ASSERT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown[0].text;
        EXPECT_EQ(marcas(r), std::vector<std::string>{"SIM"});
        const std::vector<double> v = a.precos(1000001);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(v[i], c.precos[i], 1e-9) << i + 1;
    }
}

// A product never calculated takes the entry ICMS the last interactive action left: 6 after a load,
// 0 after Enter on an empty code; the batch's own loads do not change it.
TEST_F(ExecucaoDb, ABatchLoadTakesTheEntryIcmsTheLastInteractiveActionLeft) {
    for (auto [codigo, icms] : std::initializer_list<std::pair<const char*, double>>{{"1000002", 6}, {"", 0}}) {
        SCOPED_TRACE(std::string("'") + codigo + "'");
        execSql(a.loja, {"delete from Calculo"});
        a.s.userFocus(a.s.eCodigo);
        a.s.eCodigo.setText(codigo);
        a.s.userKey(Key::Enter);
        const BatchList r = a.executa(
            {{{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"NovoPreco1", "150"}, {"ABC", "-"}, {"Obs", "-"}},
             {{"Codigo", "6000005"}, {"CodRef", "6000005"}, {"NovoPreco1", "60"}, {"ABC", "-"}, {"Obs", "-"}}},
            {}, true);
        ASSERT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown[0].text;
        EXPECT_EQ(marcas(r), (std::vector<std::string>{"SIM", "SIM"}));
        for (const char* c : {"1000001", "6000005"})
            EXPECT_DOUBLE_EQ(
                a.q(QString("select ICM_Entrada from Calculo where Codigo = %1").arg(c)).number(0, "ICM_Entrada"), icms)
                << c;
    }
}

// Order 71,00 and no entry taxes at KORVANE: the cost of a cash price of 100,00 is 71 + expenses 17 +
// FGTS 2 + exit ICMS 10 = 100,00, a margin of exactly 0,00.
TEST_F(ExecucaoDb, AMarginOfExactlyZeroIsSavedOnlyWhenNegativeProfitIsAllowed) {
    execSql(a.loja, {produto(1000003, 1000003, 90, "NR"),
                     "insert into Calculo (Codigo, Codigo_Referencia, Data, Nota_Fiscal, Pedido, IPI, ICM_Entrada, "
                     "CAT) values (1000003, 1000003, '2026-12-01', 0, 71, 0, 0, 100)"});
    a.s.PodeNegativo = true; // the save's own check lets it through: the run's option decides
    for (bool permitir : {false, true}) {
        SCOPED_TRACE(permitir ? "allowed" : "not allowed");
        OpcoesLote o;
        o.lucroNegativo = permitir;
        const BatchList r = a.executa(
            {{{"Codigo", "1000003"}, {"CodRef", "1000003"}, {"NovoPreco1", "100"}, {"ABC", "-"}, {"Obs", "-"}}}, o,
            true);
        ASSERT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown[0].text;
        EXPECT_EQ(r.line(0).number("Lucro"), 0);
        EXPECT_EQ(r.line(0).number("CustoSaida"), 100);
        EXPECT_EQ(marcas(r), std::vector<std::string>{permitir ? "SIM" : "NÃO"});
        EXPECT_EQ(a.q("select count(*) n from Calculo where Codigo = 1000003 and Data = '2026-12-22'").integer(0, "n"),
                  permitir ? 1 : 0);
        EXPECT_EQ(a.precos(1000003)[0], permitir ? 100 : 90);
    }
}

// A save refused by its own checks is the line's outcome: "NÃO" with the refusal's text, no box,
// nothing of the save written (no previous prices kept), and the run goes on.
TEST_F(ExecucaoDb, ASaveRefusedByItsOwnChecksIsMarkedNaoWithItsMessageAndTheRunGoesOn) {
    calculosAnteriores(a);
    // A precondition of the test: a user allowed to save a negative margin would get the first
    // line accepted, and there would be no refusal to look at.
    ASSERT_FALSE(a.s.PodeNegativo);
    OpcoesLote o;
    o.guardarAnterior = true;
    const BatchList r = a.executa(
        {{{"Codigo", "1000001"}, {"CodRef", "1000001"}, {"NovoPreco1", "1"}, {"ABC", "-"}, {"Obs", "-"}},
         {{"Codigo", "1000002"}, {"CodRef", "1000002"}, {"NovoPreco1", "150"}, {"ABC", "-"}, {"Obs", "-"}}},
        o, true);
    EXPECT_TRUE(a.dialogs.shown.empty()) << a.dialogs.shown.front().text;
    EXPECT_EQ(marcas(r), (std::vector<std::string>{"NÃO", "SIM"}));
    // The reason for the refusal travels on the line, since no box is shown during the run. A line
    // that was saved has no message.
    EXPECT_EQ(r.line(0).text("Mensagem"), "Usuário não tem permissão para gravar cálculo com lucro negativo.");
    EXPECT_TRUE(r.line(1).isEmpty("Mensagem"));
    EXPECT_EQ(a.precos(1000001), (std::vector<double>{100, 101, 102, 103, 104, 105}));
    EXPECT_EQ(a.q("select count(*) n from Calculo where Data = '2026-12-22' and Codigo = 1000001").integer(0, "n"), 0);
    EXPECT_EQ(a.q("select Data from preco_anterior where Codigo_Promocional = 1000001").value(0, "Data").toDate(),
              QDate(2026, 1, 2));
    EXPECT_DOUBLE_EQ(a.q("select Veldra1 from Produtos where Codigo = 1000002").number(0, "Veldra1"), 150);
    // The hook must be unset once the run is over, even after a refused save; otherwise it would
    // still be there for the next save on this screen.
    EXPECT_FALSE(gravacao(a.s).AntesDeGravar);
}

// A line is one transaction: a row another program holds stops the run after the save's bounded
// wait, with nothing of that line written and the earlier lines whole; once the row is free the
// same list gives the rows of one clean run.
TEST(ExecucaoTravada, ALineIsWrittenWholeOrNotAtAllWhenARowIsHeldByAnotherProgram) {
    instalaLote();
    struct Caso {
        const char* nome;
        bool naoCalcular;
        const char* trava;    // the other program's change
        const char* mensagem; // how the stop begins
    } casos[] = {
        {"the save's own row, in price mode", false, "update Produtos set Nome = 'X' where Codigo = 5000002",
         "O lote parou na linha 2 de 3 (código 1000002): 1 linha foi gravada antes dela e fica gravada; a linha 2 e "
         "as seguintes não foram gravadas.\nOutro programa está alterando este produto."},
        {"a direct write's row, without calculation", true, "update N_Promocao set Flag3 = 9 where Produto = 1000001",
         "O lote parou na linha 2 de 3 (código 1000001): 1 linha foi gravada antes dela e fica gravada; a linha 2 e "
         "as seguintes não foram gravadas.\nOutro programa está alterando o código 1000001. Execute a lista de novo "
         "em instantes."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Loja b;
        ASSERT_TRUE(b.started);
        calculosAnteriores(b);
        gravacao(b.s).saveLockTimeout = 1;
        OpcoesLote o;
        o.naoCalcular = k.naoCalcular;
        // The first line writes 6000005; the second carries flags, a purchase flag and prices for
        // the held family; the third would write 6000005 again.
        auto precos = [](std::map<std::string, std::string> l, int p) {
            for (int n = 1; n <= 6; ++n) l["NovoPreco" + std::to_string(n)] = std::to_string(p + n);
            l["RegraPrecoCalculo"] = "1";
            return l;
        };
        const std::vector<std::map<std::string, std::string>> linhas{
            precos({{"Codigo", "6000005"}, {"CodRef", "6000005"}, {"Flag4", "4"}, {"ABC", "-"}, {"Obs", "-"}}, 40),
            precos({{"Codigo", k.naoCalcular ? "1000001" : "1000002"},
                    {"CodRef", k.naoCalcular ? "1000001" : "1000002"},
                    {"Flag2", "7"},
                    {"Compras2", "Q"},
                    {"Tabela", "S"},
                    {"ABC", "-"},
                    {"Obs", "-"}},
                   150),
            {{"Codigo", "6000005"}, {"CodRef", "6000005"}, {"Flag5", "5"}, {"ABC", "-"}, {"Obs", "-"}}};
        const auto antes = [&] {
            return std::vector<Rows>{b.q("select * from N_Promocao order by Produto"),
                                     b.q("select * from n_compras order by Produto"),
                                     b.q("select Codigo, Veldra1, Veldra2, Veldra6, Quant1 from Produtos order by 1"),
                                     b.q("select Codigo, Promocao from Tabela order by 1"),
                                     b.q("select count(*) n from log_calculo")};
        }();
        BatchList parada;
        {
            Trava trava(b.loja, k.trava);
            parada = b.executa(linhas, o, true);
        }
        ASSERT_FALSE(b.dialogs.shown.empty());
        EXPECT_EQ(b.dialogs.shown.back().text.rfind(k.mensagem, 0), 0u) << b.dialogs.shown.back().text;
        // The line keeps its own message, not the run's.
        EXPECT_EQ(parada.line(1).text("Mensagem").rfind("Outro programa está alterando", 0), 0u)
            << parada.line(1).text("Mensagem");
        EXPECT_EQ(parada.line(1).text("Calculado"), "");
        // The first line is there; of the second line nothing is.
        EXPECT_EQ(b.q("select Flag4 from N_Promocao where Produto = 6000005").integer(0, "Flag4"), 4);
        EXPECT_EQ(b.q("select count(*) n from N_Promocao where Produto = 6000005 and Flag5 = 5").integer(0, "n"), 0);
        const std::vector<Rows> depois{b.q("select * from N_Promocao where Produto <> 6000005 order by Produto"),
                                       b.q("select * from n_compras order by Produto"),
                                       b.q("select Codigo, Veldra1, Veldra2, Veldra6, Quant1 from Produtos where "
                                           "Codigo <> 6000005 order by 1"),
                                       b.q("select Codigo, Promocao from Tabela where Codigo <> 6000005 order by 1")};
        Rows flagsAntes = antes[0];
        std::erase_if(flagsAntes.rows_, [](const auto& r) { return r[0].toLongLong() == 6000005; });
        EXPECT_EQ(depois[0].rows_, flagsAntes.rows_);
        EXPECT_EQ(depois[1].rows_, antes[1].rows_);
        Rows produtosAntes = antes[2];
        std::erase_if(produtosAntes.rows_, [](const auto& r) { return r[0].toLongLong() == 6000005; });
        EXPECT_EQ(depois[2].rows_, produtosAntes.rows_);
        EXPECT_EQ(depois[3].rows_, antes[3].rows_);
        // Free again, the same list ends where one clean run ends.
        b.dialogs.shown.clear();
        b.executa(linhas, o, true);
        EXPECT_TRUE(b.dialogs.shown.empty()) << b.dialogs.shown.front().text;
        Loja c;
        calculosAnteriores(c);
        c.executa(linhas, o, true);
        for (const char* sql : {"select * from N_Promocao order by Produto", "select * from n_compras order by Produto",
                                "select Codigo, Veldra1, Veldra2, Veldra6, Quant1 from Produtos order by 1",
                                "select Codigo, Promocao, CodRef, Titulo from Tabela order by 1"})
            EXPECT_EQ(b.q(sql).rows_, c.q(sql).rows_) << sql;
    }
}

// Line by line, what the lines before the stop wrote is committed; by blocks, the block the stop
// fell in is not, and its lines say so.
class ExecucaoServidor : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { qputenv("TARVELO_BLOCO_LOTE", GetParam() ? "256" : "0"); }
    void TearDown() override { qunsetenv("TARVELO_BLOCO_LOTE"); }
};

TEST_P(ExecucaoServidor, AServerStoppedMidRunIsReportedAndTheSameListAgainGivesTheRowsOfOneCleanRun) {
    const QString script = qEnvironmentVariable("TARVELO_FBSERVER_SCRIPT");
    if (testServer().isEmpty() || script.isEmpty()) GTEST_SKIP() << "needs the test server and its control script";
    const bool blocos = GetParam();
    instalaLote();
    Loja a, b;
    ASSERT_TRUE(a.started && b.started);
    calculosAnteriores(a);
    calculosAnteriores(b);
    const std::vector<std::map<std::string, std::string>> linhas = {{{"Codigo", "1000001"},
                                                                     {"CodRef", "1000001"},
                                                                     {"Empresa", "KORVANE"},
                                                                     {"NovoPreco1", "120"},
                                                                     {"Flag1", "4"},
                                                                     {"ABC", "-"},
                                                                     {"Obs", "-"}},
                                                                    {{"Codigo", "1000002"},
                                                                     {"CodRef", "1000002"},
                                                                     {"Empresa", "KORVANE"},
                                                                     {"NovoPreco1", "150"},
                                                                     {"Flag2", "5"},
                                                                     {"ABC", "-"},
                                                                     {"Obs", "-"}},
                                                                    {{"Codigo", "5000002"},
                                                                     {"CodRef", "1000002"},
                                                                     {"Empresa", "KORVANE"},
                                                                     {"NovoPreco1", "140"},
                                                                     {"Quantidade", "4"},
                                                                     {"ABC", "-"},
                                                                     {"Obs", "-"}}};
    // "Automático" with the list, price mode, "Executar" and Yes; the results view is closed.
    auto roda = [&](Loja& l) {
        int modais = 0;
        l.dialogs.onModal = [&](Form& f) {
            auto& t = dynamic_cast<TFrmLote&>(f);
            if (++modais == 1) {
                for (const auto& campos : linhas) {
                    BatchLine x = t.csDados.newLine();
                    for (const auto& [k, v] : campos) x.set(k, v);
                    t.csDados.append(x);
                }
                module().CalculaPrecos = true;
                t.btCalcular.setEnabled(true);
                t.userClick(t.btCalcular);
                return true;
            }
            t.userClick(t.btFechar);
            return false;
        };
        l.dialogs.queueAnswer(true);
        l.s.userClick(l.s.Button5);
    };
    // The server goes down in the middle of the second line, once its flags are written and
    // before its product loads (and comes back after the run).
    struct Reinicia : FormObserver {
        QString script;
        TFormPrincipal& s;
        bool feito = false;
        Reinicia(QString sc, TFormPrincipal& t) : script(std::move(sc)), s(t) {}
        void repaint() override {
            if (feito || !s.eProgressBar.visible() || s.eProgressBar.position() != 2 ||
                s.Label8.caption().rfind("Calculando", 0) != 0)
                return;
            feito = true;
            ASSERT_EQ(std::system(("bash '" + script + "' stop >/dev/null 2>&1").toUtf8().constData()), 0);
        }
    } reinicia(script, a.s);
    a.s.setObserver(&reinicia);
    roda(a);
    a.s.setObserver(nullptr);
    ASSERT_TRUE(reinicia.feito);
    ASSERT_EQ(std::system(("bash '" + script + "' start >/dev/null 2>&1").toUtf8().constData()), 0);
    EXPECT_TRUE(ultimoLote().interrompido);
    if (!blocos) {
        EXPECT_EQ(ultimoLote().feitas, 1);
        EXPECT_EQ(ultimoLote().lista.line(0).text("Calculado"), "SIM");
        // The run's error says where it stopped and what stays written; the line keeps its own.
        EXPECT_EQ(ultimoLote().erro.rfind("O lote parou na linha 2 de 3 (código 1000002): 1 linha foi gravada antes "
                                          "dela e fica gravada; a linha 2 e as seguintes não foram gravadas.\n",
                                          0),
                  0u)
            << ultimoLote().erro;
        const std::string propria = ultimoLote().lista.line(1).text("Mensagem");
        EXPECT_FALSE(propria.empty());
        EXPECT_EQ(propria.find("O lote parou"), std::string::npos) << propria;
    } else {
        // The first two lines went together (the third is of the second one's family): the block
        // is not written, the run stopped at its first line, which keeps the error's own message,
        // and the other line of the block says that it went with it.
        EXPECT_EQ(ultimoLote().feitas, 0);
        EXPECT_EQ(ultimoLote().lista.line(0).text("Calculado"), "");
        EXPECT_EQ(ultimoLote().erro.rfind("O lote parou na linha 1 de 3 (código 1000001): nenhuma linha foi gravada "
                                          "antes dela; a linha 1 e as seguintes não foram gravadas.\n",
                                          0),
                  0u)
            << ultimoLote().erro;
        const std::string propria = ultimoLote().lista.line(0).text("Mensagem");
        EXPECT_FALSE(propria.empty());
        EXPECT_EQ(propria.find("O lote parou"), std::string::npos) << propria;
        EXPECT_EQ(ultimoLote().lista.line(1).text("Mensagem").rfind("não gravada: as linhas 1 a 2 iam juntas", 0), 0u)
            << ultimoLote().lista.line(1).text("Mensagem");
        EXPECT_TRUE(ultimoLote().lista.line(2).text("Mensagem").empty());
    }
    EXPECT_TRUE(readErrorLog(a.home.path()).contains("DatabaseError"));
    ASSERT_EQ(a.dialogs.shown.size(), 2u); // the question, then the error
    EXPECT_EQ(a.dialogs.shown[1].kind, Dialogs::Kind::Information);
    EXPECT_FALSE(module().LoteEmExecucao);
    EXPECT_FALSE(module().GravacaoLote);
    // The screen is usable (the clerk picks the store again once the server is back): what the
    // first line wrote is there, and the same list again ends where one clean run ends.
    // (The database locations are module-wide: each screen reads its own again, as on activation.)
    a.s.activate();
    a.s.chooseStore("KORVANE");
    EXPECT_EQ(a.q("select Flag1 from N_Promocao where Produto = 1000001").integer(0, "Flag1"), blocos ? 1 : 4);
    // Of the line the server stopped in, nothing is there: not even the flags written before the stop.
    EXPECT_EQ(a.q("select count(*) n from N_Promocao where Produto = 1000002").integer(0, "n"), 0);
    EXPECT_EQ(a.q("select count(*) n from Calculo where Data = '2026-12-22'").integer(0, "n"), blocos ? 0 : 1);
    EXPECT_DOUBLE_EQ(a.q("select Veldra1 from Produtos where Codigo = 1000001").number(0, "Veldra1"),
                     blocos ? 100 : 120);
    roda(a);
    EXPECT_FALSE(ultimoLote().interrompido);
    b.s.activate();
    roda(b);
    EXPECT_EQ(linhasGravadas(a), linhasGravadas(b));
    EXPECT_EQ(a.q("select Produto, Flag1, Flag2 from N_Promocao order by 1").rows_,
              b.q("select Produto, Flag1, Flag2 from N_Promocao order by 1").rows_);
}

INSTANTIATE_TEST_SUITE_P(LineByLineAndByBlocks, ExecucaoServidor, ::testing::Bool(),
                         [](const auto& i) { return i.param ? std::string("Blocos") : std::string("PorLinha"); });
