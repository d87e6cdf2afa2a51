// Statements sent together: several reads, or several writes, as one statement, each reading and
// writing exactly what it does on its own.
#include "data/Database.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

class Together : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new DbFolder;
        a = folder->create("a.fdb");
        b = folder->create("b.fdb");
        for (const QString& l : {a, b})
            execSql(l, {"insert into Produtos (Codigo, Codigo_Referencia, Nome, Veldra1, Cat) values (1000001, "
                        "1000001, 'PNEU Ç ã', 19.9, 100)",
                        "insert into Produtos (Codigo, Codigo_Referencia, Nome, Veldra1) values (5000001, 1000001, "
                        "'PNEU 50', 18.5)",
                        "insert into Produtos (Codigo, Codigo_Referencia, Nome) values (1000002, 1000002, 'CAMARA')",
                        "insert into Tabela (Codigo, Promocao, Valor1) values (5000001, '50000', 18.5)",
                        "insert into Entradas (ID, Codpro, Data, Quant, Valor_Unitario) values (901, 1000001, "
                        "'2026-03-04', 3, 12.3456)",
                        "insert into VALORES_PADRAO (Valor) values (15.9)",
                        "insert into VALORES_PADRAO (Valor) values (9.9)"});
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override {
        connectTest(conn, a);
    }
    void expectSameRows(const Rows& together, const Rows& alone) {
        ASSERT_EQ(together.names, alone.names);
        EXPECT_EQ(together.scales, alone.scales);
        ASSERT_EQ(together.size(), alone.size());
        for (int r = 0; r < alone.size(); ++r)
            for (size_t c = 0; c < alone.names.size(); ++c) {
                const QVariant& x = together.value(r, static_cast<int>(c));
                const QVariant& y = alone.value(r, static_cast<int>(c));
                const std::string name = alone.names[c].toStdString();
                EXPECT_EQ(x.metaType(), y.metaType()) << name;
                EXPECT_EQ(x.isNull(), y.isNull()) << name;
                EXPECT_EQ(x, y) << name << ": " << x.toString().toStdString() << " / " << y.toString().toStdString();
            }
    }
    // Every row of the tables a write of the tests may touch, as text, without the columns the
    // database stamps with its clock.
    static QString everything(const QString& location) {
        Connection c("together-everything");
        connectTest(c, location);
        QueryPair q(c, "q");
        QString out;
        for (const char* sql : {"select * from Produtos order by Codigo", "select * from Calculo order by Codigo",
                                "select * from Tabela order by Codigo, Promocao"}) {
            const Rows r = q.open(sql);
            for (int i = 0; i < r.size(); ++i) {
                for (size_t k = 0; k < r.names.size(); ++k)
                    if (r.names[k] != "DATA_HORA" && r.names[k] != "DATA_INCLUSAO")
                        out += r.names[k] + "=" + r.text(i, static_cast<int>(k)) + " ";
                out += "\n";
            }
        }
        c.disconnectAll();
        return out;
    }

    static inline DbFolder* folder = nullptr;
    static inline QString a, b;
    Connection conn{"together-test"};
    QueryPair q{conn, "Qry_Geral"};
};

const std::vector<BoundSql>& reads() {
    static const std::vector<BoundSql> r = {
        {"select * from Produtos where Codigo_Referencia = :Codigo order by Codigo", {{":Codigo", 1000001LL}}},
        {"Select Codigo, Veldra1, (select count(*) from Tabela t where t.Codigo = p.Codigo) as naTabela From Produtos "
         "p Where Codigo_Referencia = :Codigo",
         {{":Codigo", 1000002LL}}},
        // The same text again, another value: its own rows.
        {"select * from Produtos where Codigo_Referencia = :Codigo order by Codigo", {{":Codigo", 1000002LL}}},
        {"select * from Entradas order by ID", {}},
        {"SELECT DISTINCT VALOR FROM VALORES_PADRAO ORDER BY VALOR", {}},
        {"select first 1 usuario, data_hora from log_calculo where codigo = :codigo order by data_hora desc",
         {{":codigo", 1000001LL}}},
        {"select cast('2026-05-06 07:08:09.1234' as timestamp) ts, cast('10:11:12.5' as time) t, "
         "cast(null as timestamp) nts, cast(1.5 as numeric(9, 2)) n9, cast(-2.25 as numeric(4, 2)) n4, "
         "cast(null as numeric(15, 4)) nn, cast(7 as bigint) b, cast('ab' as char(4)) c, true tr, "
         "cast(null as varchar(3)) nv, cast(:n as integer) ni, cast(:texto as varchar(10)) as texto from rdb$database",
         {{":n", 12}, {":texto", QString("ação")}}},
    };
    return r;
}

} // namespace

// Each read of a block gets the rows it reads alone, in one statement and one round trip's worth
// of statements, kept prepared or not.
TEST_F(Together, ReadsSentTogetherGetWhatEachReadsAlone) {
    std::vector<Rows> alone;
    for (const BoundSql& r : reads()) alone.push_back(q.open(r.sql, r.params));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const long statements = conn.statements;
        const std::vector<Rows> together = q.openTogether(reads());
        EXPECT_EQ(conn.statements - statements, 1);
        ASSERT_EQ(together.size(), alone.size());
        for (size_t k = 0; k < alone.size(); ++k) {
            SCOPED_TRACE(reads()[k].sql.toStdString());
            expectSameRows(together[k], alone[k]);
        }
    }
    // A column the block cannot declare (a blob): the reads go one by one, with the same rows.
    const std::vector<BoundSql> withBlob = {{"select rdb$relation_id, rdb$description from rdb$relations "
                                             "where rdb$relation_id < 3 order by 1",
                                             {}},
                                            reads()[0]};
    const std::vector<Rows> together = q.openTogether(withBlob);
    expectSameRows(together[0], q.open(withBlob[0].sql));
    expectSameRows(together[1], alone[0]);
}

// The writes of a block run in order in one statement: the rows are those the same writes leave
// one by one, a long text is refused naming its column, and a failure leaves nothing of the block.
TEST_F(Together, WritesSentTogetherLeaveTheRowsTheyLeaveOneByOne) {
    const std::vector<BoundSql> writes = {
        {"Update Produtos Set Veldra1 = :Veldra1, Cat = :Cat, Site = :Site Where Codigo = :Codigo",
         {{":Veldra1", 21.123456}, {":Cat", 90LL}, {":Site", QString("S")}, {":Codigo", 1000001LL}}},
        {"Update Produtos Set Veldra1 = :Veldra1, Cat = :Cat, Site = :Site Where Codigo = :Codigo",
         {{":Veldra1", 17.0}, {":Cat", 90LL}, {":Site", QString("N")}, {":Codigo", 5000001LL}}},
        {"Update or Insert Into Calculo (Data, Hora, Usuario, Codigo, Lucro, Arquivo) Values (:Data, :Hora, :Usuario, "
         ":Codigo, :Lucro, :Arquivo) MATCHING (codigo)",
         {{":Data", QDateTime(QDate(2026, 3, 2), QTime(0, 0))},
          {":Hora", QTime(10, 30, 5)},
          {":Usuario", QString("JOÃO")},
          {":Codigo", 1000001LL},
          {":Lucro", 33.33},
          {":Arquivo", QString()}}},
        {"Update Produtos Set Veldra1 = :Veldra1 Where Codigo = :Codigo", {{":Veldra1", 1.0}, {":Codigo", 0LL}}},
        {"execute procedure produtos_atualiza_quant(:pCodigo, :pQuant1, :pQuant2, :pQuant3, :pQuant4)",
         {{":pCodigo", 5000001LL}, {":pQuant1", 1}, {":pQuant2", 2}, {":pQuant3", 3}, {":pQuant4", 4}}},
        {"Delete From Tabela Where promocao in ('90000', 'NULO') ", {}},
    };
    const long statements = conn.statements;
    q.execTogether(writes);
    EXPECT_EQ(conn.statements - statements, 1);
    {
        Connection one("together-one");
        connectTest(one, b);
        QueryPair q1(one, "q1");
        for (const BoundSql& w : writes) q1.exec(w.sql, w.params);
        one.disconnectAll();
    }
    EXPECT_EQ(everything(a).toStdString(), everything(b).toStdString());

    const QString before = everything(a);
    const std::vector<BoundSql> tooLong = {
        {"Update Produtos Set Obs = :Obs Where Codigo = :Codigo", {{":Obs", QString("x")}, {":Codigo", 1000002LL}}},
        {"Update Produtos Set Site = :Site Where Codigo = :Codigo", {{":Site", QString("SN")}, {":Codigo", 1000002LL}}},
    };
    try {
        q.execTogether(tooLong);
        ADD_FAILURE() << "a text longer than its column was written";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("a coluna Produtos.Site tem 2 caracteres, mais do que os 1"),
                  std::string::npos)
            << e.what();
    }
    const std::vector<BoundSql> failing = {
        {"Update Produtos Set Nome = 'OUTRO' Where Codigo = 1000002", {}},
        {"Insert Into Produtos (Codigo, Codigo_Referencia) Values (1000001, 1000001)", {}}, // the key exists
    };
    try {
        q.execTogether(failing);
        ADD_FAILURE() << "a key written twice";
    } catch (const DatabaseError& e) {
        // The error reads as the statement's own, without its place in the block.
        EXPECT_NE(std::string(e.what()).find("PRODUTOS"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("At block"), std::string::npos) << e.what();
    }
    EXPECT_EQ(everything(a), before);
}

// Inside a transaction the block joins it and waits for a row another program holds no longer
// than the transaction's bound, then fails as a lock conflict.
TEST_F(Together, WritesTogetherJoinTheTransactionAndWaitForALockedRowNoLongerThanItsBound) {
    Trava trava(a, "update Produtos set Nome = 'TRAVADO' where Codigo = 1000002");
    Transaction tx(conn, 1);
    const auto t0 = std::chrono::steady_clock::now();
    try {
        q.execTogether({{"Update Produtos Set Veldra1 = 3 Where Codigo = 1000001", {}},
                        {"Update Produtos Set Veldra1 = 4 Where Codigo = 1000002", {}}});
        ADD_FAILURE() << "a held row was written";
    } catch (const DatabaseError& e) { EXPECT_TRUE(e.lockConflict()) << e.what(); }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    tx.rollback();
}

// Held writes go together: before the next read, at send() or at the commit; dropped when their
// scope ends unsent.
TEST_F(Together, HeldWritesGoTogetherBeforeTheNextReadAndAtTheCommit) {
    const QString before = everything(a);
    {
        Transaction tx(conn, 5);
        Connection::WritesTogether juntas(conn);
        const long statements = conn.statements;
        EXPECT_EQ(q.exec("Update Produtos Set Nome = 'UM' Where Codigo = 1000002"), -1);
        EXPECT_EQ(q.exec("Update Produtos Set Nome = Nome || ' DOIS' Where Codigo = 1000002"), -1);
        EXPECT_EQ(conn.statements, statements);
        EXPECT_EQ(q.open("select Nome from Produtos where Codigo = 1000002").text(0, 0), "UM DOIS");
        EXPECT_EQ(conn.statements - statements, 2); // the block, then the read
        q.exec("Update Produtos Set Nome = 'TRES' Where Codigo = 1000002");
        q.exec("Update Produtos Set Cat = 7 Where Codigo = 1000002");
        tx.commit();
    }
    EXPECT_NE(everything(a).indexOf("NOME=TRES"), -1);
    {
        Transaction tx(conn, 5);
        Connection::WritesTogether juntas(conn);
        q.exec("Update Produtos Set Nome = 'NUNCA' Where Codigo = 1000002");
    }
    EXPECT_EQ(everything(a).indexOf("NUNCA"), -1);
    execSql(a, {"update Produtos set Nome = 'CAMARA', Cat = null where Codigo = 1000002"});
    EXPECT_EQ(everything(a), before);
}

// Rows read ahead answer the same read on the same database until a write, without a statement.
TEST_F(Together, RowsReadAheadAnswerTheSameReadUntilAWrite) {
    const BoundSql nome{"select Nome from Produtos where Codigo = :c", {{":c", 1000002LL}}};
    Connection::ReadAhead ahead(conn);
    q.readAhead({nome, reads()[4]});
    long statements = conn.statements;
    EXPECT_EQ(q.open(nome.sql, nome.params).text(0, 0), "CAMARA");
    EXPECT_EQ(q.open(nome.sql, nome.params).text(0, 0), "CAMARA");
    EXPECT_EQ(q.open(reads()[4].sql).size(), 2);
    EXPECT_EQ(conn.statements, statements);
    // Another value, or another database: asked.
    q.open(nome.sql, {{":c", 1000001LL}});
    EXPECT_EQ(conn.statements - statements, 1);
    conn.withDatabase(b, a, [&] { q.open(nome.sql, nome.params); });
    EXPECT_EQ(conn.statements - statements, 2);
    // A write forgets what was read.
    q.exec("update Produtos set Nome = 'NOVO' where Codigo = 1000002");
    EXPECT_EQ(q.open(nome.sql, nome.params).text(0, 0), "NOVO");
    q.exec("update Produtos set Nome = 'CAMARA' where Codigo = 1000002");
}

// Statements described on one database and sent to another whose columns differ are described
// there again, and read what they read alone.
TEST_F(Together, ADatabaseWhoseColumnsDifferGetsItsOwnDescription) {
    execSql(a, {"create table Diferente (Texto varchar(4))", "insert into Diferente values ('abcd')"});
    execSql(b, {"create table Diferente (Texto varchar(12))", "insert into Diferente values ('abcdefghijkl')"});
    const std::vector<BoundSql> two = {{"select Texto from Diferente", {}}, reads()[4]};
    EXPECT_EQ(q.openTogether(two)[0].text(0, 0), "abcd");
    conn.withDatabase(b, a, [&] { EXPECT_EQ(q.openTogether(two)[0].text(0, 0), "abcdefghijkl"); });
}

// Attachments opened side by side are the ones connect() uses afterwards; one that cannot be
// opened is left to connect(), which reports it as it always does.
TEST_F(Together, AttachmentsOpenedSideBySideServeTheConnectsThatFollow) {
    Connection c("together-side-by-side");
    useTestCredentials(c);
    const QString missing = folder->location("missing.fdb");
    c.openSideBySide({a, b, missing, a});
    EXPECT_EQ(c.connects, 3);
    QueryPair qc(c, "qc");
    for (const QString& l : {a, b}) {
        c.setDatabaseName(l);
        c.connect();
        EXPECT_EQ(qc.open("select Nome from Produtos where Codigo = 1000002").text(0, 0), "CAMARA");
    }
    EXPECT_EQ(c.connects, 3);
    c.setDatabaseName(missing);
    try {
        c.connect();
        ADD_FAILURE() << "a missing database was connected";
    } catch (const DatabaseError& e) { EXPECT_NE(std::string(e.what()).find("missing.fdb"), std::string::npos); }
    EXPECT_FALSE(c.connected());
    c.disconnectAll();
}
