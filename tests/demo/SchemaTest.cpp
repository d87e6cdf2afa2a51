/*
 * Checks the database schema against the SQL that the plug-in sends, and the functions that create
 * a database and choose the Firebird lock folder. Recorded statements are read from the replay
 * corpus; some are only prepared, while the product query and the calculation upsert also run on
 * inserted rows. The SchemaTest fixture creates one database for its suite, and the tests that
 * write keep apart by using different product codes. The remaining tests use their own folder, the
 * schema text or the process environment.
 */
#include "DemoTestDb.h"
#include "demo/Schema.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo::demotest;

namespace {

// The statements the plug-in sends, as the replay corpus recorded them (tests/replay/db/*.out):
// the text alone, without the database it went to and its parameters.
QStringList corpusStatements() {
    // Collects the statements in file name order and without duplicates, so a failing test reports
    // them in the same order at each run. A file that cannot be opened is skipped.
    QStringList out;
    const QDir dir(QStringLiteral(TARVELO_REPLAY_CORPUS) + "/db");
    for (const QString& f : dir.entryList({"*.out"}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(f));
        if (!file.open(QIODevice::ReadOnly)) continue;
        bool inside = false;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
            // A line starting with "-- " opens a section, and only the one headed "-- statements"
            // is read. Another heading switches reading off again.
            if (line.startsWith("-- ")) {
                inside = line == "-- statements";
                continue;
            }
            // The mark is a ? or ! with a space on each side, and only its first place in the line
            // counts. The text starts three characters later and ends at the first tab: from "x ?
            // Select 1<tab>7" remains "Select 1". A line without a mark is passed over.
            const int mark = line.indexOf(QRegularExpression(" [?!] "));
            if (!inside || mark < 0) continue;
            const QString sql = line.mid(mark + 3).section('\t', 0, 0);
            if (!out.contains(sql)) out << sql;
        }
    }
    return out;
}

// The recorded statement that starts with `start`.
QString corpusStatement(const QString& start) {
    // The comparison is case-sensitive and the first match wins, so the prefix must be long enough
    // to tell statements apart. Without a match the test is marked as failed and the empty text
    // goes back to the caller.
    for (const QString& sql : corpusStatements())
        if (sql.startsWith(start)) return sql;
    ADD_FAILURE() << "no statement of the replay corpus starts with " << start.toStdString();
    return {};
}

// Only the beginning is fixed here. The rest comes from the recording, so the tests follow the
// corpus when the query changes further on.
QString productQuery() { return corpusStatement("Select p.Codigo, p.Codigo_Referencia, "); }

// Columns of the calculation row, in the order the save writes them.
const QStringList kCalculoColumns = {"Data",
                                     "Hora",
                                     "Usuario",
                                     "Codigo",
                                     "Codigo_Referencia",
                                     "novo_calculo",
                                     "calculo_lote",
                                     "arquivo",
                                     "ST_Pago",
                                     "ICMS_Pago",
                                     "Dt_Entrada",
                                     "dola_negociado",
                                     "dola_calculado",
                                     "dola_pago",
                                     "dola_recalculado",
                                     "dola_dt_negociado",
                                     "dola_dt_calculado",
                                     "dola_dt_pago",
                                     "dola_dt_recalculado",
                                     "Nota_Fiscal",
                                     "Pedido",
                                     "IPI",
                                     "Vlr_IPI",
                                     "Substituicao",
                                     "Vlr_Financeiro",
                                     "Pis",
                                     "Vlr_PIS",
                                     "Cofins",
                                     "Vlr_Cofins",
                                     "Frete",
                                     "Vlr_Frete",
                                     "ICM_Entrada",
                                     "Vlr_ICME",
                                     "Valor_Fabrica",
                                     "Vlr_Filial",
                                     "CAT",
                                     "IPI_Saida",
                                     "Vlr_IPI_Saida",
                                     "ICM_Saida",
                                     "Vlr_ICMS",
                                     "Pis_Saida",
                                     "Vlr_Pis_Saida",
                                     "Cofins_Saida",
                                     "Vlr_Cofins_Saida",
                                     "IRPJ",
                                     "Vlr_IRPJ",
                                     "CSLL",
                                     "Vlr_CSLL",
                                     "Despesa",
                                     "Vlr_Despesa",
                                     "Previdencia",
                                     "Vlr_Previdencia",
                                     "FGTS",
                                     "Vlr_FGTS",
                                     "Custo_Saida",
                                     "Lucro",
                                     "Vlr_AVista",
                                     "Vlr_30dd",
                                     "Vlr_3060dd",
                                     "Vlr_306090dd",
                                     "Vlr_BALCAO1",
                                     "Vlr_BALCAO2"};

// Its placeholders are bound by name from kCalculoColumns, so the names there must be spelled as
// in the recorded text.
QString calculoUpsert() { return corpusStatement("Update or Insert Into Calculo ("); }

// One database with the schema for the whole suite; tests that write use their own codes.
class SchemaTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. location() puts the server in front of the
    // path when one is set, so the same tests work embedded and through a server.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<Folder>();
        location_ = folder_->location("schema.fdb");
        tarvelo::createZebDatabase(location_, user(), password());
    }
    static void TearDownTestSuite() { folder_.reset(); }

    // A family: normal product 1234567, variants 5123456 (50 000) and 7123456 (70 000).
    static void insertFamily(Conn& c) {
        // Uses fixed codes and plain inserts, and is meant for a single test on the shared
        // database. An ASSERT in here leaves only this helper, not the test that called it.
        const QString insert = "insert into Produtos (Codigo, Codigo_Referencia, Nome, Fabricante, Tabela, Filo, "
                               "Estoque_Atual, Veldra1, Veldra2, Cat, Origem_Produto, Classe_id) "
                               "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        // The rows differ on purpose in what the query must tell apart. Only the normal product
        // has stock (17), the three cash prices are different, and Cat is NULL, 50 and 0. Reading
        // 17 for a variant therefore proves that the stock came from the reference row.
        ASSERT_EQ(c.exec(insert, {1234567, 1234567, "PNEU 90/90-18 DIANTEIRO", "VIPAL", "NR", "M", 17, 199.9, 205.9,
                                  QVariant(), 0, 1001}),
                  "");
        ASSERT_EQ(c.exec(insert, {5123456, 1234567, "PNEU 90/90-18 DIANTEIRO", "VIPAL", "50", "M", 0, 179.9, 185.9, 50,
                                  0, 1001}),
                  "");
        ASSERT_EQ(c.exec(insert, {7123456, 1234567, "PNEU 90/90-18 DIANTEIRO", "VIPAL", "70", "M", 0, 184.9, 186.9, 0,
                                  0, 1001}),
                  "");
        // Flags and minimum prices are stored for the normal product alone. A variant shows them
        // only if the query looks them up by the reference code.
        ASSERT_EQ(c.exec("insert into N_Promocao (produto, flag1, flag2, flag_abc) values (?, ?, ?, ?)",
                         {1234567, 2, 12, "B"}),
                  "");
        ASSERT_EQ(c.exec("insert into produtos_preco_minimo (produto, valor, valor2) values (?, ?, ?)",
                         {1234567, 150.0, 160.0}),
                  "");
    }

    static std::unique_ptr<Folder> folder_;
    // Kept apart from folder_ because each test opens its own Conn from this text.
    static QString location_;
};
std::unique_ptr<Folder> SchemaTest::folder_;
QString SchemaTest::location_;

TEST_F(SchemaTest, ProductQueryReadsVariantWithItsReferenceProduct) {
    Conn c(location_);
    insertFamily(c);
    QSqlQuery q(c.db());
    // Prepared once and run again with a new code for each case.
    ASSERT_TRUE(q.prepare(productQuery())) << q.lastError().text().toStdString();

    // What one code must give. A QVariant holds the expected Cat, since it can express NULL as
    // well as a number.
    struct Case {
        int codigo;
        double veldra1;
        QVariant cat;
    };
    // Prices and CAT come from the typed row, name, stock and family data from the reference row.
    // A CAT of 0 reads as 100; an empty CAT stays empty (NULL = NULL is not true).
    for (const Case& k : {Case{1234567, 199.9, QVariant()}, Case{5123456, 179.9, 50}, Case{7123456, 184.9, 100}}) {
        SCOPED_TRACE(k.codigo);
        q.bindValue(":Codigo", k.codigo);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value("Codigo").toInt(), k.codigo);
        EXPECT_EQ(q.value("Codigo_Referencia").toInt(), 1234567);
        EXPECT_EQ(q.value("Nome").toString(), "PNEU 90/90-18 DIANTEIRO");
        EXPECT_EQ(q.value("Estoque").toInt(), 17);
        EXPECT_DOUBLE_EQ(q.value("Veldra1").toDouble(), k.veldra1);
        EXPECT_DOUBLE_EQ(q.value("Preco1_NR").toDouble(), 199.9);
        // Both checks are needed: a NULL reads as 0 through toInt(), so the number alone could not
        // tell an empty Cat from a stored 0.
        EXPECT_EQ(q.value("Cat").isNull(), k.cat.isNull());
        EXPECT_EQ(q.value("Cat").toInt(), k.cat.toInt());
        // insertFamily sets neither Calc_Auto nor Site, so these are the values that a product
        // shows when nothing was chosen.
        EXPECT_EQ(q.value("Calc_Auto").toString(), "SIM");
        EXPECT_EQ(q.value("Site").toString(), "N");
        EXPECT_EQ(q.value("flag2").toInt(), 12);
        EXPECT_EQ(q.value("flagAbc").toString(), "B");
        EXPECT_EQ(q.value("cod50").toInt(), 5123456);
        // The family has no 60 000 variant. The query must still return the product, with NULL in
        // that place.
        EXPECT_TRUE(q.value("cod60").isNull());
        EXPECT_EQ(q.value("cod70").toInt(), 7123456);
        EXPECT_DOUBLE_EQ(q.value("preco_minimo").toDouble(), 150.0);
        EXPECT_DOUBLE_EQ(q.value("preco_minimo2").toDouble(), 160.0);
        // One row per product: none of the joins may multiply it.
        EXPECT_FALSE(q.next());
    }
    // One above the normal product of the family, and not inserted by it.
    q.bindValue(":Codigo", 1234568);
    ASSERT_TRUE(q.exec());
    EXPECT_FALSE(q.next()) << "an unknown code returns no row";
}

// Every statement the plug-in sends must compile against the schema (names and types). The
// statements of the roads that the replay corpus drives are prepared from its recordings
// (test_replay, ProgramStatements); these are the ones of roads it does not drive yet.
TEST_F(SchemaTest, EveryStatementTheReplaysSendPrepares) {
    const QStringList statements = corpusStatements();
    // An empty list would let the loop below pass without checking a thing.
    ASSERT_FALSE(statements.isEmpty()) << "the replay corpus holds no statements";
    Conn c(location_);
    for (const QString& sql : statements) {
        // A new query object for each statement, and an EXPECT instead of an ASSERT, so one run
        // lists each statement that fails to compile.
        QSqlQuery q(c.db());
        EXPECT_TRUE(q.prepare(sql)) << sql.toStdString() << "\n  " << q.lastError().text().toStdString();
    }
}

TEST_F(SchemaTest, StatementsOfThePlugInPrepare) {
    // Preparing compiles a statement without running it, so the updates and deletes here change no
    // rows. The mixed upper and lower case is harmless, as Firebird folds unquoted names: CALCULO
    // and Calculo are the same table.
    const QStringList statements = {
        "Select ID From Propriedade Where NOME = :nome and VALOR like :valor",
        " Update Produtos Set site = :site where codigo_referencia = 1234567",
        "Update CALCULO set ST_PAGO = :valor where CODIGO_REFERENCIA = :CODIGO",
        "Update CALCULO set ICMS_PAGO = :valor where CODIGO_REFERENCIA = :CODIGO",
        "Delete From Tabela Where Codigo = :Codigo or Codigo = :Cod80",
        "execute procedure produtos_atualiza_quant(5123456, 3, 6, 12, 12)",
        "update produtos set quant1 = :pQuant1, quant2 = :pQuant2, quant3 = :pQuant3, quant4 = :pQuant4 "
        "where codigo = :pCodigo",
        "Update or Insert into n_compras (produto , flag1, flag2, flag3, observacao) Values (:produto, :flag1, "
        ":flag2, :flag3, :observacao) Matching (Produto) ",
        "Update produtos set origem_produto = :origem where codigo_referencia = :codigo",
        " Delete from tabela where codigo = :codigo ",
        "Update or insert into tabela (promocao, loja, codigo, codref, titulo) values (:promocao, :loja, :codigo, "
        ":codref, :titulo) matching (codigo)",
        "Update Produtos set Quant1 = :Quantidade, Quant2 = :Quantidade2, Quant3 = :Quantidade3, "
        "Quant4 = :Quantidade4 Where Codigo = :Codigo",
        "Update Produtos set Veldra1 = :v1, Veldra2 = :v2, Veldra3 = :v3, Veldra4 = :v4, Veldra5 = :v5, "
        "Veldra6 = :v6 Where Codigo = :Codigo",
        "Update Produtos set Calc_Auto = :calc where Codigo_Referencia = :codigo",
        "select codigo_referencia, codigo, tabela, veldra1, veldra2, veldra3, veldra4, veldra5, veldra6, "
        "estoque_atual, custo_saida, custo_filial, preco_fabrica from produtos where codigo_referencia = :codigo "
        "order by codigo",
        "Update or insert into preco_anterior (Data, produto, codigo_promocional, tabela, promocao_n, preco1, "
        "preco2, preco3, preco4, preco5, preco6, custo_saida, custo_filial, preco_fabrica, estoque) values (:Data, "
        ":produto, :codigo_promocional, :tabela, :promocao_n, :preco1, :preco2, :preco3, :preco4, :preco5, "
        ":preco6, :custo_saida, :custo_filial, :preco_fabrica, :estoque) matching (codigo_promocional)",
        "Select p.Codigo, p.Nome, p.Tipo, p.Cor, p.Fabricante, p.veldra1, p.veldra2, p.veldra3, p.veldra4, "
        "p.veldra5, p.veldra6, a.preco1 p_ant1, a.preco2 p_ant2, a.preco3 p_ant3, a.preco4 p_ant4, a.preco5 p_ant5, "
        "a.preco6 p_ant6, coalesce(pm.valor, 0) preco_minimo, coalesce(pm.valor2, 0) preco_minimo2 From Produtos p "
        "left join preco_anterior a on (a.codigo_promocional = p.codigo) left join produtos_preco_minimo pm on "
        "(pm.produto = p.codigo_referencia) Where p.codigo_referencia = :Codigo  and (( p.tabela = 'NR' ) or "
        "p.tabela = '50' or p.tabela = '70' ) order by 1",
        "Select Codigo, Nome, Tipo, Cor, Fabricante, Veldra2 From Produtos Where Codigo = :Codigo",
        "DELETE FROM TABELA WHERE CODREF = 1234567\nAND CODIGO <> CODREF",
    };
    Conn c(location_);
    for (const QString& sql : statements) {
        QSqlQuery q(c.db());
        EXPECT_TRUE(q.prepare(sql)) << sql.toStdString() << "\n  " << q.lastError().text().toStdString();
    }
}

TEST_F(SchemaTest, CalculationUpsertKeepsOneRowAndLogsEverySave) {
    Conn c(location_);
    QSqlQuery q(c.db());
    ASSERT_TRUE(q.prepare(calculoUpsert())) << q.lastError().text().toStdString();
    // Binds the full row and runs the upsert. Each column first gets 0.0, so that no placeholder
    // is left without a value, and the columns that need a text, a date or a particular number are
    // bound again afterwards. The order matters, because the later binding wins. An ASSERT in here
    // ends only the lambda.
    auto save = [&](const QDateTime& when, const QString& usuario, double avista) {
        for (const QString& col : kCalculoColumns) q.bindValue(":" + col, QVariant(0.0));
        q.bindValue(":Data", when);
        q.bindValue(":Hora", when.time());
        q.bindValue(":Usuario", usuario);
        q.bindValue(":Codigo", 2000001);
        q.bindValue(":Codigo_Referencia", 2000001);
        for (const char* flag : {":novo_calculo", ":ST_Pago", ":ICMS_Pago"}) q.bindValue(flag, "S");
        // Empty texts replace the 0.0 from the loop, which would otherwise be stored in these two
        // columns as a number turned into text.
        q.bindValue(":calculo_lote", "");
        q.bindValue(":arquivo", "");
        q.bindValue(":CAT", 100);
        q.bindValue(":Vlr_AVista", avista);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    };
    // Two saves of the same code by different users, a day apart. The second must replace the row
    // in Calculo, so one row with 109.9 remains, and add its own row to the history.
    save(QDateTime(QDate(2024, 3, 1), QTime(9, 15, 0)), "ANA", 99.9);
    save(QDateTime(QDate(2024, 3, 2), QTime(16, 40, 5)), "DEMO", 109.9);
    EXPECT_EQ(c.count("select count(*) from Calculo where Codigo = 2000001"), 1);
    EXPECT_DOUBLE_EQ(c.value("select Vlr_AVista from Calculo where Codigo = 2000001").toDouble(), 109.9);

    // Marking the taxes as paid changes the calculation, not its history.
    ASSERT_EQ(c.exec("Update CALCULO set ST_PAGO = ? where CODIGO_REFERENCIA = ?", {"N", 2000001}), "");
    // Counted after the tax update so that one number covers both rules: two saves give two rows,
    // and the update adds none.
    EXPECT_EQ(c.count("select count(*) from log_calculo where Codigo = 2000001"), 2);

    QSqlQuery last(c.db());
    // Reads the newest history entry. The second save has the later time, so it must come first in
    // descending order.
    ASSERT_TRUE(last.prepare("Select first 1 usuario, data_hora From log_calculo Where codigo = :Codigo "
                             "order by data_hora desc"));
    last.bindValue(":Codigo", 2000001);
    ASSERT_TRUE(last.exec());
    ASSERT_TRUE(last.next());
    EXPECT_EQ(last.value("usuario").toString(), "DEMO");
    // Date and time must both have arrived: the value is the moment of the second save down to the
    // second.
    EXPECT_EQ(last.value("data_hora").toDateTime(), QDateTime(QDate(2024, 3, 2), QTime(16, 40, 5)));
}

TEST_F(SchemaTest, QuantityProcedureUpdatesProductAndItsPromotionRows) {
    Conn c(location_);
    ASSERT_EQ(c.exec("insert into Produtos (Codigo, Codigo_Referencia, Nome) values (?, ?, ?)",
                     {5300001, 3300001, "CAMARA DE AR 2.75-18"}),
              "");
    // The quantities start at 1, which differs from 3, 6 and 12, so the values read below can only
    // come from the procedure.
    ASSERT_EQ(c.exec("insert into Tabela (Codigo, Promocao, Loja, Quant1, Quant2, Quant3, Quant4, CodRef) values "
                     "(?, ?, ?, ?, ?, ?, ?, ?)",
                     {5300001, "50000", "BRESSAL", 1, 1, 1, 1, 3300001}),
              "");
    // One call with the product code must change both tables. The third and fourth quantity are
    // equal, so a swap of those two would go unnoticed here.
    ASSERT_EQ(c.exec("execute procedure produtos_atualiza_quant(5300001, 3, 6, 12, 12)"), "");
    for (const char* table : {"Produtos", "Tabela"}) {
        SCOPED_TRACE(table);
        QSqlQuery q(c.db());
        // A table name cannot be a bound parameter, so it is put into the text; the names come
        // from the list above.
        ASSERT_TRUE(q.exec(QString("select Quant1, Quant2, Quant3, Quant4 from %1 where Codigo = 5300001").arg(table)));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 3);
        EXPECT_EQ(q.value(1).toInt(), 6);
        EXPECT_EQ(q.value(2).toInt(), 12);
        EXPECT_EQ(q.value(3).toInt(), 12);
    }
}

// In embedded mode SQL grants still apply: any user name, not only the owner, may work.
TEST_F(SchemaTest, AnyUserNameMayReadAndWriteEmbedded) {
    if (!server().isEmpty()) GTEST_SKIP() << "user names other than the server's own need accounts on the server";
    // The database was created by another user name, so each step below works only if the schema
    // grants the right to it.
    Conn c(location_, "ANA", QString());
    EXPECT_EQ(c.exec("insert into Propriedade (Nome, Valor) values (?, ?)", {"PERMISSAO_CALCULO", "ANA"}), "");
    EXPECT_EQ(c.exec("insert into pedidos_produtos (Cod_Pedido, Codigo, Codigo_Referencia, Quantidade, "
                     "Valor_Unitario, Custo) values (?, ?, ?, ?, ?, ?)",
                     {1, 1000001, 1000001, 1, 9.9, 5.0}),
              "");
    // This test inserts no product 1000001, so the call shows the right to run the procedure and
    // not its effect.
    EXPECT_EQ(c.exec("execute procedure produtos_atualiza_quant(1000001, 1, 1, 1, 1)"), "");
    // Reads back the row written above, so the right to select is covered too.
    EXPECT_EQ(c.count("select count(*) from Propriedade where Nome = ? and Valor like ?",
                      {"PERMISSAO_CALCULO", "%ANA%"}),
              1);
}

TEST(CreateZebDatabase, RefusesBadLocationsWithAMessage) {
    Folder folder;
    const QString existing = folder.location("twice.fdb");
    // The first creation must succeed. The same location is then the first of the bad cases.
    tarvelo::createZebDatabase(existing, user(), password());
    struct Case {
        QString location;
        const char* why;
    };
    const Case cases[] = {
        {existing, "an existing database is never overwritten"},
        {"relative/zeb.fdb", "a relative path"},
        {"", "an empty location"},
        {folder.location("missing-folder/zeb.fdb"), "a folder that does not exist"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        // Each refusal must be a runtime_error whose text is longer than ten characters, so an
        // empty or one-word message fails as well. The wording is left open.
        try {
            tarvelo::createZebDatabase(k.location, user(), password());
            ADD_FAILURE() << "no error for " << k.location.toStdString();
        } catch (const std::runtime_error& e) { EXPECT_GT(std::strlen(e.what()), 10u); }
    }
    // The database that was there is still intact.
    Conn c(existing);
    EXPECT_EQ(c.count("select count(*) from Produtos"), 0);
    // The check needs path() and not location(), since a server prefix would make it a name that
    // does not exist on disk.
    EXPECT_FALSE(QFileInfo::exists(folder.path("missing-folder")));
}

TEST(CreateZebDatabase, WrongPasswordOnServerFails) {
    if (server().isEmpty()) GTEST_SKIP() << "embedded mode checks no password";
    Folder folder;
    // Appending a letter makes the password differ from the right one, whatever that is, even when
    // it is empty.
    EXPECT_THROW(tarvelo::createZebDatabase(folder.location("denied.fdb"), user(), password() + "x"),
                 std::runtime_error);
    // The refusal must come before a file is created.
    EXPECT_FALSE(QFileInfo::exists(folder.path("denied.fdb")));
}

TEST(SchemaSql, IsEmbeddedWithEveryTableAndTheProcedure) {
    const QString sql = tarvelo::zebSchemaSql();
    // The search is for exact text, including upper and lower case and the single space, so a
    // change of layout in the schema can fail this test as much as a missing table.
    for (const char* object :
         {"CREATE TABLE Produtos", "CREATE TABLE Calculo", "CREATE TABLE log_calculo", "CREATE TABLE Tabela",
          "CREATE TABLE N_Promocao", "CREATE TABLE n_compras", "CREATE TABLE preco_anterior",
          "CREATE TABLE produtos_preco_minimo", "CREATE TABLE Propriedade", "CREATE TABLE VALORES_PADRAO",
          "CREATE TABLE entradas", "CREATE TABLE entradaresumo", "CREATE TABLE pedidos_mestre",
          "CREATE TABLE pedidos_produtos", "CREATE PROCEDURE produtos_atualiza_quant"})
        EXPECT_TRUE(sql.contains(QLatin1String(object))) << object;
}

TEST(FirebirdLockDir, IsSetToAPrivateFolderWhenMissing) {
    // The variable belongs to the whole process, so its value is remembered before the test
    // removes it.
    const QByteArray saved = qgetenv("FIREBIRD_LOCK");
    qunsetenv("FIREBIRD_LOCK");
    tarvelo::ensureFirebirdLockDir();
    const QByteArray dir = qgetenv("FIREBIRD_LOCK");
    // The user id is part of the name, which gives each user a folder of their own: id 1000 leads
    // to /tmp/tarvelo-firebird-1000.
    EXPECT_EQ(dir, "/tmp/tarvelo-firebird-" + QByteArray::number(static_cast<qulonglong>(getuid())));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link under this name would be seen as a link and
    // fail the directory check below.
    ASSERT_EQ(lstat(dir.constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask removes the file type bits and leaves the permissions: everything for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());

    // A value that is already set is left alone.
    qputenv("FIREBIRD_LOCK", "/tmp/somewhere-else");
    tarvelo::ensureFirebirdLockDir();
    EXPECT_EQ(qgetenv("FIREBIRD_LOCK"), "/tmp/somewhere-else");
    qputenv("FIREBIRD_LOCK", saved);
}

} // namespace
