/*
 * Generates one small set of demo databases and checks it through SQL: the files and dbconfig.ini,
 * the product families, the differences between stores, the permissions and the queries of the
 * footer and the product view. The suite fixture runs demo::generate once, and its tests find each
 * database through the dbconfig.ini written by that run, so a wrong entry there fails them as
 * well. They only read, which lets them share the databases in any order. The DemoGenerator tests
 * start runs that must fail, in process and through the command line, and look at what is left on
 * disk. The DemoCatalogue tests build the catalogue in memory with a fixed date and need no
 * database.
 */
#include "demo/Catalogue.h"
#include "demo/Demo.h"
#include "DemoTestDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

using namespace tarvelo::demotest;
namespace demo = tarvelo::demo;

namespace {

// The order counts. VELDRA comes first as the store that the others are compared with, and SUPORTE
// last as the support database. StoresDifferInPricesStockAndSales takes the twelve between them by
// position, so a new store belongs before SUPORTE and changes the number there.
const QStringList kKeys = {"VELDRA",     "KORVANE",  "PELUVA", "ZAMBRELO", "DORVALE",  "FARLO",   "GALDORIN",
                           "XR-DORVALE", "XR-LUMBA", "XRM-1",  "XRN-1",    "KORVALIN", "PENTIRO", "SUPORTE"};
const QDate kToday(2025, 6, 30);              // for the in-memory catalogue
const QDate kSalesDay = QDate::currentDate(); // the footer counts back from the current date

// dbconfig.ini as key -> value of its [DB] section.
std::map<QString, QString> readDbConfig(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    std::map<QString, QString> values;
    QString section;
    // trimmed() also drops a carriage return, so splitting at the line feed alone reads both kinds
    // of line ending.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith('[')) {
            section = line;
            continue;
        }
        // The checks in this helper are EXPECTs because an ASSERT needs a function that returns
        // void. A bad line is reported and reading goes on. An entry above the first header meets
        // an empty section and fails here.
        EXPECT_EQ(section, "[DB]") << line.toStdString();
        const qsizetype eq = line.indexOf('=');
        EXPECT_GT(eq, 0) << line.toStdString();
        // Only the first '=' divides the line, so a value may contain more of them: A=b=c gives
        // the key A and the value b=c. A repeated key keeps its last value.
        values[line.left(eq)] = line.mid(eq + 1);
    }
    return values;
}

// One small demo for the whole suite.
class DemoDatabases : public ::testing::Test {
protected:
    // googletest calls this once, before the first test of the suite. Creating fourteen databases
    // for each test would be slow, so the tests share the result and must not write to it.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<Folder>();
        demo::Options o;
        // Folder makes only its own directory, so "demo" does not exist yet and the generator has
        // to create it.
        o.outDir = folder_->path("demo");
        o.products = 200;
        o.seed = 7;
        o.server = server();
        // The footer queries filter with the server's current_date, so the sales must end today.
        // With the fixed kToday they would drop out of the 366-day window as time passes.
        o.today = kSalesDay;
        summary_ = demo::generate(o);
    }
    // Destroying the Folder deletes the temporary directory with its databases. Each Conn lives
    // inside one test, so the connections are closed by then.
    static void TearDownTestSuite() { folder_.reset(); }
    // Reads the file again at each call. An unknown key gives an empty location, because
    // operator[] adds the missing entry to the temporary map.
    static QString location(const QString& key) { return readDbConfig(folder_->path("demo/dbconfig.ini"))[key]; }

    static std::unique_ptr<Folder> folder_;
    static demo::Summary summary_;
};
std::unique_ptr<Folder> DemoDatabases::folder_;
demo::Summary DemoDatabases::summary_;

TEST_F(DemoDatabases, WritesFourteenDatabasesNamedInDbConfig) {
    const QDir dir(folder_->path("demo"));
    EXPECT_EQ(dir.entryList({"*.fdb"}, QDir::Files).size(), 14);
    // The second count takes in each plain file, so a leftover script, log or temporary database
    // would show up here though the *.fdb count is right.
    EXPECT_EQ(dir.entryList(QDir::Files).size(), 15) << "14 databases and dbconfig.ini, nothing else";
    EXPECT_EQ(summary_.databases, 14);

    const auto values = readDbConfig(dir.filePath("dbconfig.ini"));
    // Together with the lookup of each key below, the equal size proves that the file has no entry
    // beyond kKeys. It is an ASSERT because values.at() would throw for a missing key.
    ASSERT_EQ(values.size(), size_t(kKeys.size()));
    for (const QString& key : kKeys) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_EQ(values.count(key), 1u);
        const QString file = dir.filePath(key.toLower() + ".fdb");
        EXPECT_TRUE(QFileInfo::exists(file));
        // With a server the entry needs the host in front, as in host:/tmp/x/demo/veldra.fdb; in
        // embedded mode the bare path is the location. The existence check above uses the bare
        // path in both modes, as it looks at the local disk.
        const QString expected = server().isEmpty() ? file : server() + ":" + file;
        EXPECT_EQ(values.at(key), expected);
        Conn c(values.at(key));
        EXPECT_TRUE(c.db().isOpen());
    }
}

TEST_F(DemoDatabases, CatalogueHasFamiliesWithVariants) {
    Conn c(location("VELDRA"));
    // The summary counts normal products and variants together, while Options::products asked for
    // 200. That is why the next check is "at least" and not "equal".
    EXPECT_EQ(c.count("select count(*) from Produtos"), summary_.productRows);
    EXPECT_GE(summary_.productRows, 200);
    // Normal products are their own reference; every variant points at a normal product
    // and carries the table label of its range.
    EXPECT_EQ(c.count("select count(*) from Produtos where Codigo < 1000000 or Codigo > 9999999"), 0);
    EXPECT_EQ(c.count("select count(*) from Produtos where Codigo < 5000000 and (Codigo_Referencia <> Codigo "
                      "or Tabela <> 'NR')"),
              0);
    EXPECT_EQ(c.count("select count(*) from Produtos v where v.Codigo >= 5000000 and not exists (select 1 from "
                      "Produtos n where n.Codigo = v.Codigo_Referencia and n.Codigo < 5000000)"),
              0);
    // The label is the first digit of the code followed by 0: 5123456 belongs to '50' and 7123456
    // to '70'. The cast is needed to take that digit from a number.
    EXPECT_EQ(c.count("select count(*) from Produtos where Codigo >= 5000000 and "
                      "Tabela <> substring(cast(Codigo as varchar(7)) from 1 for 1) || '0'"),
              0);
    EXPECT_EQ(c.count("select count(*) from Produtos where Codigo in (7000000, 9000000)"), 0);
    // At most one variant per range and family, and families with several variants exist.
    EXPECT_EQ(c.count("select count(*) from (select Codigo_Referencia, Tabela from Produtos group by 1, 2 "
                      "having count(*) > 1)"),
              0);
    // A group holds the normal product too, so three rows mean a product with at least two
    // variants.
    EXPECT_GT(c.count("select count(*) from (select Codigo_Referencia from Produtos group by 1 "
                      "having count(*) >= 3)"),
              0);
    for (const char* t : {"50", "60", "70", "80"})
        EXPECT_GT(c.count("select count(*) from Produtos where Tabela = ?", {t}), 0) << t;
    // The 80 000 variant comes with a 50 000 variant of the same family.
    EXPECT_EQ(c.count("select count(*) from Produtos v where v.Tabela = '80' and not exists (select 1 from "
                      "Produtos p where p.Tabela = '50' and p.Codigo_Referencia = v.Codigo_Referencia)"),
              0);
}

// The product kinds that the calculation tells apart by name, class and attributes.
TEST_F(DemoDatabases, CatalogueHasEveryKindOfProduct) {
    Conn c(location("VELDRA"));
    // Each entry is an SQL condition that at least one normal product must meet. Several of them
    // are complements, such as Filo = 'M' and Filo <> 'M', so that both branches have data. A row
    // may satisfy more than one.
    const char* conditions[] = {
        "Nome starting with 'PNEU '",
        "Nome starting with 'CAMARA '",
        "Nome starting with 'OLEO '",
        "Nome starting with 'GRAXA '",
        "Nome starting with 'TINTA '",
        "Nome starting with 'BICICLETA ' and Nome not containing 'ELETRICA' and Classe_id <> 1016",
        "Nome starting with 'BICICLETA ELETRICA '",
        "Classe_id = 1016",
        "Nome containing 'KIT MONT'",
        "Nome containing 'CARRO MAO' and Filo = 'M'",
        "Fabricante = 'VIPAL' and Filo = 'M' and Nome starting with 'PNEU'",
        "Filo = 'M'",
        "Filo <> 'M'",
        "Origem_Produto = 1 and Dolar_Entrada > 0",
        "Origem_Produto = 0 and Dolar_Entrada = 0",
        "cst_icms = '60' and cst_pis in ('04', '01')",
        "cst_icms = '00'",
        "Cat = 50",
        "Cat is null or Cat = 0",
        "Site = 'S'",
        "Calc_Auto = 'NAO'",
    };
    // The parentheses around %1 matter for entries with an "or". Without them "Cat is null or Cat
    // = 0" would also count variants whose Cat is 0, since "and" binds tighter.
    for (const char* where : conditions)
        EXPECT_GT(c.count(QString("select count(*) from Produtos where Codigo < 5000000 and (%1)").arg(where)), 0)
            << where;
    EXPECT_EQ(c.count("select count(*) from Produtos where Classe_id = 1016 and Codigo >= 5000000"), 0)
        << "used bicycles have no promotional variants";
}

TEST_F(DemoDatabases, StoreDatabasesHoldTheRowsThePlugInReads) {
    Conn c(location("VELDRA"));
    const char* filled[] = {"Calculo",         "log_calculo", "Tabela",   "N_Promocao",    "produtos_preco_minimo",
                            "preco_anterior",  "n_compras",   "entradas", "entradaresumo", "pedidos_mestre",
                            "pedidos_produtos"};
    for (const char* table : filled) EXPECT_GT(c.count(QString("select count(*) from %1").arg(table)), 0) << table;
    // Each calculation has its history, its latest history row being the calculation itself.
    EXPECT_EQ(c.count("select count(*) from Calculo c where not exists (select 1 from log_calculo l where "
                      "l.Codigo = c.Codigo and l.Usuario = c.Usuario and l.Vlr_AVista = c.Vlr_AVista)"),
              0);
    EXPECT_EQ(c.count("select count(*) from Calculo c where not exists (select 1 from Produtos p where "
                      "p.Codigo = c.Codigo)"),
              0);
    EXPECT_GT(c.count("select count(*) from N_Promocao where Flag2 in (12, 34)"), 0);
    EXPECT_GT(c.count("select count(*) from Tabela where Promocao = 'NULO'"), 0);
    // Sales cover the last 400 days and include transfers and cash sales.
    EXPECT_EQ(c.count("select count(*) from pedidos_mestre where Data > ? or Data < ?",
                      {kSalesDay, kSalesDay.addDays(-400)}),
              0);
    // The footer looks back 366 days. Sales between 367 and 400 days old give that filter
    // something to leave out.
    EXPECT_GT(c.count("select count(*) from pedidos_mestre where Data < ?", {kSalesDay.addDays(-366)}), 0);
    EXPECT_GT(c.count("select count(*) from pedidos_mestre where Tipo_Pedido = 'TRANSFERENCIA'"), 0);
    EXPECT_GT(c.count("select count(*) from pedidos_produtos where Tipo_Pagamento = 1"), 0);
    EXPECT_GT(c.count("select count(*) from pedidos_produtos where Codigo >= 5000000"), 0);
    // The last receipt of a product matches one of its receipt lines, as the footer joins them.
    EXPECT_EQ(c.count("select count(*) from entradaresumo er where not exists (select 1 from entradas e where "
                      "e.codpro = er.id and e.data = er.data and e.quant = er.quantidade)"),
              0);
    EXPECT_GT(c.count("select count(*) from entradas where obs like 'LAN%' and cod_fornecedor is not null"), 0);
}

TEST_F(DemoDatabases, StoresDifferInPricesStockAndSales) {
    Conn head(location("VELDRA"));
    // The figures of VELDRA are read once and serve as the yardstick for each store in the loop.
    const long long products = head.count("select count(*) from Produtos");
    const double headSum = head.value("select sum(Veldra1) from Produtos").toDouble();
    const long long headSales = head.count("select count(*) from pedidos_produtos");
    // mid(1, 12) runs from KORVANE to PENTIRO: it skips VELDRA at index 0 and SUPORTE at index 13.
    for (const QString& key : kKeys.mid(1, 12)) {
        SCOPED_TRACE(key.toStdString());
        Conn c(location(key));
        // The stores carry the same number of products. Only prices and sales differ, so an
        // unequal price sum cannot come from missing rows.
        EXPECT_EQ(c.count("select count(*) from Produtos"), products);
        EXPECT_NE(c.value("select sum(Veldra1) from Produtos").toDouble(), headSum);
        EXPECT_LT(c.count("select count(*) from pedidos_produtos"), headSales);
        EXPECT_GT(c.count("select count(*) from pedidos_produtos"), 0);
        EXPECT_EQ(c.count("select count(*) from Produtos where Veldra1 <= 0"), 0);
        // Only XRM-1 keeps its 90 000 promotion rows.
        const long long rows90 = c.count("select count(*) from Tabela where Promocao = '90000'");
        // The googletest macros are built to stand in an unbraced if, so the else below belongs to
        // this if.
        if (key == "XRM-1") EXPECT_GT(rows90, 0);
        else EXPECT_EQ(rows90, 0);
    }
    EXPECT_EQ(head.count("select count(*) from Tabela where Promocao = '90000'"), 0);
}

TEST_F(DemoDatabases, SupportDatabaseHoldsPermissionsAndStandardPrices) {
    Conn c(location("SUPORTE"));
    // One expected row of Propriedade. The value is compared as a whole, so the order of the names
    // and the punctuation count too.
    struct Permission {
        const char* nome;
        const char* valor;
    };
    for (const Permission& p :
         {Permission{"PERMISSAO_CALCULO", "DEMO;ANA"}, Permission{"PERMISSAO_CALCULO_50000", "DEMO"},
          Permission{"PERMISSAO_CALCULO_NEGATIVO", "ANA"},
          Permission{"PERMISSAO_CALCULO_PROMOCOES", "L: (12;34),U: DEMO"}}) {
        SCOPED_TRACE(p.nome);
        EXPECT_EQ(c.count("select count(*) from Propriedade where NOME = ?", {p.nome}), 1);
        EXPECT_EQ(c.value("select VALOR from Propriedade where NOME = ?", {p.nome}).toString(), p.valor);
        EXPECT_GT(c.value("select ID from Propriedade where NOME = ?", {p.nome}).toInt(), 0);
    }
    // The demo user may save and save the 50 000 table, but not a non-positive margin.
    const QString grant = "select count(*) from Propriedade where NOME = ? and VALOR like ?";
    EXPECT_EQ(c.count(grant, {"PERMISSAO_CALCULO", "%DEMO%"}), 1);
    EXPECT_EQ(c.count(grant, {"PERMISSAO_CALCULO_50000", "%DEMO%"}), 1);
    EXPECT_EQ(c.count(grant, {"PERMISSAO_CALCULO_NEGATIVO", "%DEMO%"}), 0);

    QSqlQuery q(c.db());
    ASSERT_TRUE(q.exec("SELECT DISTINCT VALOR FROM VALORES_PADRAO ORDER BY VALOR"));
    // Whole cents make the prices comparable with ==. Rounding is needed, as 19.90 * 100 comes out
    // just below 1990 in a double and a plain conversion would cut it to 1989.
    std::vector<long long> prices; // in cents
    while (q.next()) prices.push_back(std::llround(q.value(0).toDouble() * 100));
    EXPECT_GT(prices.size(), 100u);
    // DISTINCT returned fewer prices than the table has rows, so the query has real duplicates to
    // remove.
    EXPECT_LT(prices.size(), size_t(c.count("select count(*) from VALORES_PADRAO"))) << "the list has duplicates";
    EXPECT_TRUE(std::is_sorted(prices.begin(), prices.end()));
    // In cents as well: 990 is 9.90 and 199900 is 1999.00.
    for (long long expected : {990, 1990, 4990, 9990, 199900})
        EXPECT_NE(std::find(prices.begin(), prices.end(), expected), prices.end()) << expected;
}

TEST_F(DemoDatabases, FooterQueriesFindSalesAndArrivals) {
    Conn c(location("VELDRA"));
    // Picks the lowest reference code that has both a sale in the window and a receipt summary,
    // because the two queries below use the same product. If there is none, value() returns an
    // invalid QVariant, toInt() makes it 0 and the ASSERT stops the test.
    const int ref = c.value("select first 1 p.Codigo_Referencia from pedidos_produtos p join pedidos_mestre m on "
                            "m.Pedido = p.Cod_Pedido where m.Data >= current_date - 366 and exists (select 1 from "
                            "entradaresumo er where er.id = p.Codigo_Referencia) order by p.Codigo_Referencia")
                        .toInt();
    ASSERT_GT(ref, 0) << "the demo must hold recent sales (run with a --today near the current date)";
    QSqlQuery sales(c.db());
    // Groups by day, code, age, order type and payment type, so lines that agree in all five are
    // added up. The age follows from the day and splits nothing further. Only the first group is
    // examined.
    ASSERT_TRUE(sales.prepare(
        "select m.data, p.codigo, current_date - m.data as dias, m.tipo_pedido as tipo, p.tipo_pagamento as pag, "
        "sum(p.quantidade) as quant, sum(p.quantidade * p.valor_unitario) as vendas, sum(p.quantidade * "
        "(p.valor_unitario - p.custo)) as lucro from pedidos_mestre m inner join pedidos_produtos p on "
        "(p.cod_pedido = m.pedido) where (m.data >= current_date - 366) and (p.codigo_referencia = :Codigo) group "
        "by 1,2,3,4,5"));
    sales.bindValue(":Codigo", ref);
    ASSERT_TRUE(sales.exec()) << sales.lastError().text().toStdString();
    ASSERT_TRUE(sales.next());
    EXPECT_LE(sales.value("dias").toInt(), 366);
    EXPECT_GT(sales.value("quant").toInt(), 0);

    QSqlQuery arrival(c.db());
    // The receipt line is found by product, date and quantity together, so the summary must agree
    // with a line in all three for a row to appear.
    ASSERT_TRUE(arrival.prepare(
        "select er.data, er.quantidade as quant, e.obs, e.fornecedor, er.estoque_anterior from entradaresumo er "
        "inner join entradas e on (e.codpro = er.id) where (er.id = :codigo) and (e.data = er.data) and (e.quant = "
        "er.quantidade)"));
    arrival.bindValue(":codigo", ref);
    ASSERT_TRUE(arrival.exec());
    ASSERT_TRUE(arrival.next());
    EXPECT_TRUE(arrival.value("data").toDate().isValid());
}

// The generated database answers the product query for a variant like the real one.
TEST_F(DemoDatabases, VariantLoadsWithItsFamily) {
    Conn c(location("VELDRA"));
    // Ordering by code makes the choice repeatable. The lowest '50' variant is as good as another,
    // since the checks hold for each of them.
    const int variant = c.value("select first 1 Codigo from Produtos where Tabela = '50' order by Codigo").toInt();
    ASSERT_GT(variant, 5000000);
    QSqlQuery q(c.db());
    ASSERT_TRUE(q.prepare("select p.Codigo_Referencia, pnr.Nome, p.Veldra1, p50.codigo cod50 from Produtos p "
                          "inner join produtos pnr on (pnr.codigo = p.codigo_referencia) left join produtos p50 on "
                          "(p50.codigo_referencia = pNR.codigo and p50.codigo between 5000000 and 5999999) "
                          "where p.Codigo = :Codigo"));
    q.bindValue(":Codigo", variant);
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.next());
    // The left join looks for the 50 000 variant of the family, and a family has at most one, so
    // the search starting from a variant must lead back to it.
    EXPECT_EQ(q.value("cod50").toInt(), variant);
    EXPECT_FALSE(q.value("Nome").toString().isEmpty());
    EXPECT_GT(q.value("Veldra1").toDouble(), 0);
}

TEST(DemoGenerator, RefusesANonEmptyFolderAndLeavesItAlone) {
    Folder folder;
    const QString dir = folder.path("busy");
    ASSERT_TRUE(QDir().mkpath(dir));
    {
        // The inner scope closes the file, so its text is on disk before the generator looks at
        // the folder.
        QFile keep(dir + "/notes.txt");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep me");
    }
    demo::Options o;
    o.outDir = dir;
    o.products = 20;
    EXPECT_THROW(demo::generate(o), std::runtime_error);
    // Listing hidden entries as well catches a stray dot file. The same check follows the command
    // line run, which gets the same folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"notes.txt"});

    // The command line says so on stderr and exits with 1.
    QProcess p;
    // The arguments go to the program as a list without a shell, so a path needs no quoting. The
    // exit code and both outputs are read only after the process has ended.
    p.start(TARVELO_DEMO_EXE, {"--out", dir, "--products", "20"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains("not empty")) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"notes.txt"});
}

// A run that fails half-way says so and takes back what it wrote.
TEST(DemoGenerator, FailedRunRemovesWhatItWrote) {
    Folder folder;
    const QString emptyDir = folder.path("empty");
    ASSERT_TRUE(QDir().mkpath(emptyDir));
    struct Case {
        QString dir;
        bool existedBefore;
    };
    // The two cases differ in what clean-up means: a folder made by the run must disappear again,
    // while one that was already there must stay and be empty.
    for (const Case& k : {Case{folder.path("new"), false}, Case{emptyDir, true}}) {
        SCOPED_TRACE(k.dir.toStdString());
        demo::Options o;
        o.outDir = k.dir;
        o.products = 20;
        o.server = "127.0.0.1/1"; // nothing listens there
        // A try block instead of EXPECT_THROW, because the message matters too: it must tell the
        // user that the files were removed.
        try {
            demo::generate(o);
            ADD_FAILURE() << "no error without a server";
        } catch (const std::runtime_error& e) { EXPECT_TRUE(QString(e.what()).contains("removed")) << e.what(); }
        EXPECT_EQ(QFileInfo::exists(k.dir), k.existedBefore);
        if (k.existedBefore) EXPECT_TRUE(QDir(k.dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

TEST(DemoGenerator, CommandLineRejectsBadArguments) {
    Folder folder;
    const QStringList cases[] = {
        {}, // no --out
        {"--out", folder.path("a"), "--products", "0"},
        {"--out", folder.path("a"), "--products", "many"},
        {"--out", folder.path("a"), "--seed", "-3"},
        {"--out", folder.path("a"), "--today", "30/06/2025"},
        {"--out", folder.path("a"), "--no-such-option"},
    };
    // The cases share the folder "a". None may create it, so each one starts from the same state.
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.start(TARVELO_DEMO_EXE, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder.path("a")));
    }
}

TEST(DemoCatalogue, IsDeterministicForASeed) {
    const demo::Catalogue a = demo::buildCatalogue(150, 42, kToday);
    const demo::Catalogue b = demo::buildCatalogue(150, 42, kToday);
    const demo::Catalogue other = demo::buildCatalogue(150, 43, kToday);
    ASSERT_EQ(a.tables.size(), b.tables.size());
    // Tables are compared by position, and rows in their order, so the same content in another
    // order counts as a difference. The ASSERT on the sizes keeps the index valid for b.
    for (size_t i = 0; i < a.tables.size(); ++i) {
        SCOPED_TRACE(a.tables[i].table.toStdString());
        EXPECT_EQ(a.tables[i].rows, b.tables[i].rows);
    }
    EXPECT_NE(a.find("Produtos")->rows, other.find("Produtos")->rows);
}

TEST(DemoCatalogue, PricesAreStandardAndLevelsDoNotFall) {
    const demo::Catalogue cat = demo::buildCatalogue(300, 3, kToday);
    const demo::Rows* produtos = cat.find("Produtos");
    ASSERT_NE(produtos, nullptr);
    const qsizetype v1 = produtos->columns.indexOf("Veldra1");
    // Without the column indexOf gives -1, and the row accesses below would be out of range.
    ASSERT_GE(v1, 0);
    for (const QVariantList& row : produtos->rows) {
        SCOPED_TRACE(row[0].toInt());
        const double p1 = row[v1].toDouble();
        EXPECT_GT(p1, 0);
        // snapUp leaves a standard price as it is, so a price that comes back unchanged is on the
        // list.
        EXPECT_DOUBLE_EQ(demo::snapUp(p1), p1) << "the cash price is a standard price";
        // Relies on the four price levels being neighbouring columns. For k = 1 the second level
        // is compared with the first and reported as "level 2"; k = 3 compares the fourth with the
        // third. Equal levels are allowed.
        for (int k = 1; k < 4; ++k) EXPECT_GE(row[v1 + k].toDouble(), row[v1 + k - 1].toDouble()) << "level " << k + 1;
    }
}

} // namespace
