/*
 * Checks the data layer against real Firebird databases, and its text parsing without one. The
 * database tests send statements through a QueryPair on a Connection and look at the rows, the
 * error text and, often from a second connection, what was committed. They share two store files
 * built once for the suite, so a value written by one test is still there for the next. The other
 * tests feed plain strings or temporary folders to the store locations, store names, permission
 * lists and error log, and compare the results exactly.
 */
#include "data/Database.h"
#include "data/ErrorLog.h"
#include "data/Permissions.h"
#include "data/Stores.h"
#include "support/TestDb.h"

#include <QDir>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QFile>
#include <QTemporaryDir>

#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// Holds the two store databases for the whole suite, and a new connection and QueryPair for each
// test. Tests that change product 1234567 must leave its Nome as 'PNEU A', because later tests
// read it to tell which database they are on. Obs carries no such promise: a test that depends on
// it writes it first.
class DbTest : public ::testing::Test {
protected:
    // Runs once, before the first test. Both stores get the same product code under different
    // names, so a read of that one code shows which database answered.
    static void SetUpTestSuite() {
        folder = new DbFolder;
        storeA = folder->create("a.fdb");
        storeB = folder->create("b.fdb");
        execSql(storeA, {"insert into Produtos (Codigo, Codigo_Referencia, Nome) values (1234567, 1234567, 'PNEU A')"});
        execSql(storeB, {"insert into Produtos (Codigo, Codigo_Referencia, Nome) values (1234567, 1234567, 'PNEU B')"});
    }
    // The suite owns the folder through a raw pointer, so it is released here, after the last
    // test.
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    // The fixture object is new for each test, so each one starts with its own connection, on
    // store A. The rows are not reset.
    void SetUp() override {
        connectTest(conn, storeA);
    }
    // Reads the product's name in whichever database the connection is on now: 'PNEU A' at store
    // A, 'PNEU B' during a switch to store B.
    QString nameHere() {
        return q.open("select Nome from Produtos where Codigo = :c", {{":c", 1234567}}).text(0, "NOME");
    }

    // Static because the suite's setup runs without a fixture object, and inline so that the
    // definition can stay in the class.
    static inline DbFolder* folder = nullptr;
    static inline QString storeA, storeB;
    // Must stay above q: members are built in order and destroyed in reverse, so the connection
    // exists for as long as the pair that refers to it.
    Connection conn{"data-test"};
    QueryPair q{conn, "Qry_Geral"};
};

} // namespace

TEST_F(DbTest, StatementsBindParametersAndReadColumnsByName) {
    // A value with a quote stays a value: it is bound, never pasted into the text.
    const QString tricky = "O'BRIEN'; delete from Produtos; --";
    // exec returns the number of rows changed. Had the quote ended the value, the update would not
    // have matched exactly this one row with the full text.
    EXPECT_EQ(q.exec("update Produtos set Obs = :obs where Codigo = :c", {{":obs", tricky}, {":c", 1234567}}), 1);
    Rows r = q.open("select Codigo, obs from Produtos where Codigo = :c", {{":c", 1234567}});
    ASSERT_EQ(r.size(), 1);
    // The column was selected as obs and is read as OBS, and Codigo as codigo: the lookup by name
    // ignores case.
    EXPECT_EQ(r.text(0, "OBS"), tricky);
    EXPECT_EQ(r.integer(0, "codigo"), 1234567);
    // A name the result does not have reads as zero instead of throwing, so a mistyped column name
    // goes unnoticed by the caller.
    EXPECT_EQ(r.number(0, "missing"), 0.0);
}

// An error must not leave the pair unusable: the same q that failed is used again straight after,
// with no reconnect.
TEST_F(DbTest, AFailedStatementThrowsWithFirebirdsTextAndThePairWorksAgain) {
    try {
        q.open("select nothing_here from Produtos");
        FAIL() << "expected an error";
    } catch (const DatabaseError& e) {
        // Firebird folds unquoted identifiers to upper case, so its message names the column as
        // NOTHING_HERE although the statement has it in lower case.
        EXPECT_NE(std::string(e.what()).find("NOTHING_HERE"), std::string::npos) << e.what();
    }
    EXPECT_EQ(nameHere(), "PNEU A");
}

TEST_F(DbTest, EachWriteCommitsOnItsOwn) {
    q.exec("update Produtos set Obs = 'first' where Codigo = 1234567");
    // The first update is already committed when this one is refused, since no Transaction is
    // open; the failure therefore has nothing of the first to undo.
    EXPECT_THROW(q.exec("update Produtos set Codigo = null where Codigo = 1234567"), DatabaseError);
    // Another connection sees the committed write, not the failed one.
    Connection other("data-test-other");
    connectTest(other, storeA);
    QueryPair q2(other, "q2");
    Rows r = q2.open("select Obs, Codigo from Produtos where Codigo = 1234567");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.text(0, "OBS"), "first");
}

// A text bound to a statement is written whole or refused before the statement runs, with a
// message that names the column: never cut, never wrapped by the client's 16-bit length field.
TEST_F(DbTest, ATextThatDoesNotFitItsColumnIsRefusedNamingTheColumnAndNothingIsCut) {
    // Repeats a character n times, whatever its size. The limits are in characters: 250 of the
    // four-byte one take 1000 bytes in UTF-8 and 500 QChars, and must still fit a column of 250.
    const auto vezes = [](const char* s, int n) {
        QString t;
        for (int i = 0; i < n; ++i) t += QString::fromUtf8(s);
        return t;
    };
    // Each case has one statement, the text bound to it and a fragment of the expected message.
    // The lengths sit on both sides of the column's limit and around 32767 and 65535 bytes, where
    // a 16-bit length would change sign or wrap: 65543 would come out as 7, which fits the column.
    const struct {
        const char* caso;
        QString sql;
        QString texto;
        const char* erro; // empty: written whole
    } casos[] = {
        {"the column's length", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("a", 250), ""},
        {"one more", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("a", 251),
         "a coluna Produtos.Obs tem 251 caracteres, mais do que os 250"},
        {"two-byte characters", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("ã", 250), ""},
        {"one more two-byte", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("ã", 251),
         "tem 251 caracteres"},
        {"four-byte characters", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("😀", 250), ""},
        {"32 767 bytes", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("a", 32767),
         "tem 32767 caracteres"},
        {"32 768 bytes", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("a", 32768),
         "tem 32768 caracteres"},
        {"65 535 bytes", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("a", 65535),
         "tem 65535 caracteres"},
        {"65 536 bytes", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("a", 65536),
         "tem 65536 caracteres"},
        {"65 543 bytes", "update Produtos set Obs = :obs where Codigo = 1234567", vezes("a", 65543),
         "tem 65543 caracteres"},
        {"32 768 bytes of two-byte characters", "update Produtos set Obs = :obs where Codigo = 1234567",
         vezes("ã", 16384), "tem 16384 caracteres"},
        {"an inserted column", "insert into Propriedade (Nome, Valor) values ('X', :valor)", vezes("b", 2001),
         "a coluna Propriedade.Valor tem 2001 caracteres, mais do que os 2000"},
        {"an inserted column's length", "insert into Propriedade (Nome, Valor) values ('X', :valor)",
         vezes("é", 2000), ""},
        {"update or insert", "update or insert into n_compras (produto, observacao) values (1234567, :o) matching "
         "(produto)", vezes("c", 40000), "a coluna n_compras.observacao tem 40000 caracteres"},
        {"a compared column", "select Codigo from Produtos where Nome = :nome", vezes("d", 32768),
         "a coluna Nome tem 32768 caracteres, mais do que os 120"},
        {"a number given as a long text", "update Produtos set Veldra1 = :v where Codigo = 1234567",
         vezes("1", 32768), "a coluna Produtos.Veldra1 tem 32768 bytes, mais do que os 32767"},
    };
    // A known value to find again after a refusal, when the column must be as it was.
    q.exec("update Produtos set Obs = 'antes' where Codigo = 1234567");
    for (const auto& k : casos) {
        SCOPED_TRACE(k.caso);
        // Only the compared-column case starts with select; it goes through open, so that path
        // checks its bound text too.
        const bool select = k.sql.startsWith("select");
        try {
            // The text is given under each placeholder name the writes use, although a statement
            // has just one of them; names it does not have are ignored. This lets one call serve
            // the whole table.
            if (select) q.open(k.sql, {{":nome", k.texto}});
            else q.exec(k.sql, {{":obs", k.texto}, {":valor", k.texto}, {":o", k.texto}, {":v", k.texto}});
            // Reached only when the statement was accepted, so a case that expects an error fails
            // here.
            EXPECT_STREQ(k.erro, "") << "accepted";
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find(k.erro), std::string::npos) << e.what();
            // Needed beside the line above: searching for an empty fragment succeeds in any
            // message, so without this check an unexpected refusal of a text that fits would pass.
            EXPECT_STRNE(k.erro, "") << e.what();
        }
        // The select has written nothing, so there is nothing to read back or restore.
        if (select) continue;
        // What is there is the whole text, or what was there before.
        const QString obs = q.open("select Obs from Produtos where Codigo = 1234567").text(0, "OBS");
        const Rows valor = q.open("select Valor from Propriedade where Nome = 'X'");
        const Rows compras = q.open("select observacao from n_compras where produto = 1234567");
        // Only an accepted write to Obs may change it. The refused ones and the writes to other
        // tables must leave 'antes'.
        if (!*k.erro && k.sql.contains("Obs")) EXPECT_EQ(obs, k.texto);
        else EXPECT_EQ(obs, "antes");
        // The row exists only after the accepted insert of 2000 characters; the refused one of
        // 2001 must not leave a row with a shortened value.
        if (!*k.erro && k.sql.contains("Propriedade")) {
            ASSERT_EQ(valor.size(), 1);
            EXPECT_EQ(valor.text(0, "VALOR"), k.texto);
        } else EXPECT_TRUE(valor.empty());
        // The one statement that writes here is refused for its 40000 characters, so no row may
        // appear in any case.
        EXPECT_TRUE(compras.empty());
        // Puts both tables back, so that each case starts from the same rows and cannot pass on
        // what the one before it left.
        q.exec("update Produtos set Obs = 'antes' where Codigo = 1234567");
        q.exec("delete from Propriedade where Nome = 'X'");
    }
    EXPECT_EQ(nameHere(), "PNEU A");
}

// Our statements read every column type of the ZEB tables as Qt's driver reads it: the same
// names, decimals, value types and values, NULLs included.
TEST_F(DbTest, ColumnsReadAsQtsDriverReadsThem) {
    // Entry 901 has a unit price with four decimals and 902 has none, so the same column is
    // compared both with a value and as NULL.
    q.exec("insert into Entradas (ID, Codpro, Data, Quant, Valor_Unitario) values (901, 1234567, '2026-03-04', 3, "
           "12.3456)");
    q.exec("insert into Entradas (ID, Codpro, Data, Quant) values (902, 1234567, '2026-03-05', 1)");
    // This second product stays in store A after the test. The other tests select by code 1234567,
    // so they do not meet it.
    q.exec("insert into Produtos (Codigo, Codigo_Referencia, Nome, Origem_Produto, Ultima_Chegada, Veldra1) values "
           "(7654321, 7654321, 'PNEU Ç ã', 2, '2025-01-31', 19.9)");
    q.exec("insert into VALORES_PADRAO (Valor) values (15.9)");
    // The whole-table reads cover the columns as declared; the last query builds by casts the
    // types and NULLs wanted whatever the tables hold, such as a time with fractions or a padded
    // char(4).
    const char* const consultas[] = {
        "select * from Produtos",
        "select * from Entradas order by ID",
        "select * from VALORES_PADRAO",
        "select cast('2026-05-06 07:08:09.1234' as timestamp) ts, cast('10:11:12.5' as time) t, "
        "cast(null as timestamp) nts, cast(1.5 as numeric(9, 2)) n9, cast(-2.25 as numeric(4, 2)) n4, "
        "cast(null as numeric(15, 4)) nn, cast(7 as bigint) b, cast('ab' as char(4)) c, true tr, "
        "cast(null as varchar(3)) nv, cast(null as integer) ni from rdb$database",
    };
    QSqlDatabase db = conn.database();
    for (const char* sql : consultas) {
        SCOPED_TRACE(sql);
        const Rows nossa = q.open(sql);
        // The raw Qt query runs on the same database handle but outside QueryPair, so the test
        // opens and ends its transaction itself.
        ASSERT_TRUE(db.transaction());
        QSqlQuery qt(db);
        qt.setForwardOnly(true);
        ASSERT_TRUE(qt.exec(sql)) << qt.lastError().text().toStdString();
        const QSqlRecord rec = qt.record();
        ASSERT_EQ(nossa.names.size(), static_cast<size_t>(rec.count()));
        for (int c = 0; c < rec.count(); ++c) {
            EXPECT_EQ(nossa.names[c], rec.fieldName(c));
            // Qt's precision counts as decimals only for columns it gives as Double; for the
            // others our scale must be 0.
            EXPECT_EQ(nossa.scales[c], rec.field(c).metaType().id() == QMetaType::Double ? rec.field(c).precision() : 0)
                << rec.fieldName(c).toStdString();
        }
        int r = 0;
        while (qt.next()) {
            // Stops the test before a row beyond ours is read. The check after the loop catches
            // the opposite, a row of ours that Qt did not return.
            ASSERT_LT(r, nossa.size());
            for (int c = 0; c < rec.count(); ++c) {
                const QVariant& v = nossa.value(r, c);
                const QVariant w = qt.value(c);
                const std::string nome = rec.fieldName(c).toStdString();
                // Type and nullness are compared apart from the value, because QVariant's equality
                // converts between numeric types: an int 7 and a 64-bit 7 would pass as equal.
                EXPECT_EQ(v.metaType(), w.metaType()) << nome;
                EXPECT_EQ(v.isNull(), w.isNull()) << nome;
                EXPECT_EQ(v, w) << nome << ": " << v.toString().toStdString() << " / " << w.toString().toStdString();
            }
            ++r;
        }
        EXPECT_EQ(r, nossa.size());
        // Ends the cursor before the commit, so that no active statement is left on the
        // transaction being closed.
        qt.finish();
        db.commit();
    }
}

// Inside a Transaction every statement of the connection joins it, reads included; another
// Transaction made inside it joins too; nothing is seen elsewhere before the commit, and
// nothing stays after a rollback. Statements kept prepared run again with new values.
TEST_F(DbTest, ATransactionHoldsReadsAndWritesAndAnInnerOneJoinsIt) {
    // An observer on its own connection: it sees only what the first one has committed.
    Connection other("data-test-other");
    connectTest(other, storeA);
    QueryPair q2(other, "q2");
    auto obsElsewhere = [&] { return q2.open("select Obs from Produtos where Codigo = 1234567").text(0, "Obs"); };
    q.exec("update Produtos set Obs = 'antes' where Codigo = 1234567");
    {
        // Declared before the transaction, so it is destroyed after it and covers each statement
        // run inside.
        const Connection::KeepPrepared kept(conn);
        const long prepares = conn.prepares;
        Transaction tx(conn, 5);
        for (const char* obs : {"um", "dois"})
            q.exec("update Produtos set Obs = :o where Codigo = :c", {{":o", QString(obs)}, {":c", 1234567}});
        {
            // Made on the connection that already has a transaction open, so it starts none of its
            // own, and its commit must not make anything visible outside.
            Transaction inner(conn, 5);
            q.exec("update Produtos set Nome = 'DENTRO' where Codigo = 1234567");
            inner.commit(); // the outer one's to make
        }
        EXPECT_EQ(q.open("select Obs from Produtos where Codigo = 1234567").text(0, "Obs"), "dois");
        EXPECT_EQ(nameHere(), "DENTRO");
        // The four are the update of Obs, the update of Nome, the select of Obs and the select in
        // nameHere. Preparing the first update again for 'dois' would give five.
        EXPECT_EQ(conn.prepares - prepares, 4); // the update ran twice on one preparation
        // The inner commit has already run by now, so this also shows that it did not end the
        // outer transaction.
        EXPECT_EQ(obsElsewhere(), "antes");
        // Takes back the inner block's change of Nome as well, though that block called commit.
        tx.rollback();
    }
    EXPECT_EQ(obsElsewhere(), "antes");
    EXPECT_EQ(nameHere(), "PNEU A");
    {
        // The rolled-back transaction must leave the connection ready for a new one, whose commit
        // the observer then sees.
        Transaction tx(conn, 5);
        q.exec("update Produtos set Obs = 'depois' where Codigo = 1234567");
        tx.commit();
    }
    EXPECT_EQ(obsElsewhere(), "depois");
}

// A Transaction is on the attachment it started on: during a temporary switch the other
// database's statements run on their own.
TEST_F(DbTest, ATemporarySwitchInsideATransactionRunsOnItsOwn) {
    q.exec("update Produtos set Obs = 'x' where Codigo = 1234567");
    Transaction tx(conn, 5);
    q.exec("update Produtos set Obs = 'A' where Codigo = 1234567");
    // The arguments are the database to go to, the one to come back to and the work to do between.
    conn.withDatabase(storeB, storeA, [&] {
        q.exec("update Produtos set Obs = 'B' where Codigo = 1234567");
        EXPECT_EQ(nameHere(), "PNEU B");
    });
    // Undoes the 'A' written before the switch, which shows that the transaction on store A
    // survived the trip. The 'B' had already been committed on its own and stays.
    tx.rollback();
    EXPECT_EQ(q.open("select Obs from Produtos where Codigo = 1234567").text(0, "Obs"), "x");
    conn.withDatabase(storeB, storeA, [&] {
        EXPECT_EQ(q.open("select Obs from Produtos where Codigo = 1234567").text(0, "Obs"), "B");
    });
}

// The return to the base is checked on three ways out: the work finishes, the work throws, and the
// target cannot be opened. The caller sees the error in the last two.
TEST_F(DbTest, TemporarySwitchAlwaysReturnsToTheBase) {
    QString seen;
    conn.withDatabase(storeB, storeA, [&] { seen = nameHere(); });
    EXPECT_EQ(seen, "PNEU B");
    EXPECT_EQ(nameHere(), "PNEU A");

    EXPECT_THROW(conn.withDatabase(storeB, storeA, [&] { throw DatabaseError("work failed"); }), DatabaseError);
    EXPECT_EQ(conn.databaseName(), storeA);
    EXPECT_EQ(nameHere(), "PNEU A");

    // A target that cannot be reached: the error comes through and the base is back.
    EXPECT_THROW(conn.withDatabase(folder->location("missing.fdb"), storeA, [] {}), DatabaseError);
    // The failed connect belongs to the target; the base must be connected again, not merely
    // named.
    EXPECT_TRUE(conn.connected());
    EXPECT_EQ(nameHere(), "PNEU A");
}

TEST_F(DbTest, ConnectingToAMissingFileReportsTheDatabaseMessage) {
    Connection c("data-test-missing");
    useTestCredentials(c);
    c.setDatabaseName(folder->location("nowhere.fdb"));
    try {
        c.connect();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("nowhere.fdb"), std::string::npos) << e.what();
        // rfind from position 0 looks only at the start, so 0 means the message begins with the
        // Portuguese sentence. Firebird's own text must follow it in the brackets.
        EXPECT_EQ(std::string(e.what()).rfind("Não foi possível abrir o arquivo do banco de dados: o arquivo não existe "
                                              "(Firebird: I/O error during \"open\" operation for file ",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(c.connected());
    // A query on a connection that never opened throws; it does not return empty rows that a
    // caller could take for no data.
    EXPECT_THROW(QueryPair(c, "q").open("select 1 from rdb$database"), DatabaseError);
}

TEST(ServerOnly, AWrongPasswordIsRefusedAndNotEchoed) {
    // Without a server the tests run on embedded Firebird, where this connect would succeed and
    // the test would fail for no reason.
    if (testServer().isEmpty()) GTEST_SKIP() << "embedded Firebird checks no password";
    DbFolder f;
    const QString loc = f.create("pw.fdb");
    Connection c("data-test-pw");
    // Uses the right user with a wrong password, distinctive enough to search for in the message.
    c.setParams({"user_name=" + testUser(), "password=wrong-Secret-123"});
    c.setDatabaseName(loc);
    try {
        c.connect();
        FAIL();
    } catch (const DatabaseError& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("O banco de dados recusou o usuário ou a senha (Firebird: ", 0), 0u) << m;
        EXPECT_NE(m.find("user name and password"), std::string::npos) << m;
        EXPECT_EQ(m.find("wrong-Secret-123"), std::string::npos);
    }
}

TEST_F(DbTest, FirebirdsCommonErrorsAreSaidInPortugueseWithItsOwnTextAfter) {
    // A server that is not there, and a value its column cannot hold.
    Connection c("data-test-unreachable");
    useTestCredentials(c);
    // Port 1 of the local machine, where no database server is expected, so the connect fails at
    // the network and not at the file.
    c.setDatabaseName("127.0.0.1/1:/nada.fdb");
    try {
        c.connect();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Não foi possível conectar ao servidor do banco de dados (Firebird: ", 0), 0u)
            << e.what();
    }
    try {
        // The text is part of the statement and not bound, so the length check on bound values
        // does not see it. Firebird itself refuses the 300 characters for a column of 120.
        q.exec("update Produtos set Nome = '" + QString(300, 'X') + "' where Codigo = 1234567");
        FAIL();
    } catch (const DatabaseError& e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("Valor fora do que a coluna do banco de dados aceita (Firebird: ", 0), 0u) << m;
        EXPECT_NE(m.find("string right truncation"), std::string::npos) << m;
    }
    EXPECT_EQ(nameHere(), "PNEU A");

    // Firebird's texts as its client gives them.
    struct Caso {
        const char* firebird;
        const char* portugues; // empty: left as it is
    } casos[] = {
        {"deadlock - update conflicts with concurrent update - concurrent transaction number is 52",
         "Conflito de bloqueio: outro programa está alterando os mesmos registros"},
        {"lock time-out on wait transaction - deadlock", "Conflito de bloqueio: outro programa está alterando os mesmos registros"},
        {"lock conflict on no wait transaction", "Conflito de bloqueio: outro programa está alterando os mesmos registros"},
        {"Error reading data from the connection.", "A conexão com o servidor do banco de dados caiu"},
        {"connection shutdown", "A conexão com o servidor do banco de dados caiu"},
        {"I/O error during \"open\" operation for file \"/x.fdb\" - Error while trying to open file - Permission denied",
         "Não foi possível abrir o arquivo do banco de dados: sem permissão para abrir o arquivo"},
        {"arithmetic exception, numeric overflow, or string truncation - numeric value is out of range",
         "Valor fora do que a coluna do banco de dados aceita"},
        {"Dynamic SQL Error - SQL error code = -206 - Column unknown - X", ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.firebird);
        const std::string m = firebirdEmPortugues(k.firebird);
        // A known text is wrapped as the Portuguese sentence with the original in brackets; an
        // unknown one comes back unchanged.
        EXPECT_EQ(m, *k.portugues ? std::string(k.portugues) + " (Firebird: " + k.firebird + ")" : k.firebird);
        // textoDoFirebird undoes the wrapping, and leaves alone a message that was never wrapped.
        EXPECT_EQ(textoDoFirebird(m), k.firebird);
        // What the program recognises in a message stays recognised.
        EXPECT_EQ(isLockConflictMessage(m), isLockConflictMessage(k.firebird));
        // Callers may test a message before or after translation, so both recognisers must give
        // the same answer on either form.
        EXPECT_EQ(isConnectionLostMessage(m), isConnectionLostMessage(k.firebird));
    }
}

// Matches on the wording of the message, so a lock conflict or an unknown column must not be taken
// for a lost connection.
TEST(ConnectionLost, NetworkErrorsAreRecognised) {
    EXPECT_TRUE(isConnectionLostMessage("Error reading data from the connection."));
    EXPECT_TRUE(isConnectionLostMessage("Error writing data to the connection."));
    EXPECT_TRUE(isConnectionLostMessage("Unable to complete network request to host \"127.0.0.1\". - Failed"));
    EXPECT_FALSE(isConnectionLostMessage("deadlock - update conflicts with concurrent update"));
    EXPECT_FALSE(isConnectionLostMessage("Column unknown - X"));
}

// --- dbconfig.ini ------------------------------------------------------------------------

TEST(StoreLocations, MissingKeysTakeTheirDefaultsOnTheConfiguredServer) {
    // Only the support location is in the text; the store locations are made from the configured
    // server and each store's default path. store takes a position or a name.
    StoreLocations l;
    l.setDefaultServer("zebserver");
    l.readText("[DB]\nSUPORTE=srv:c:\\zeb\\suporte.fdb\n");
    EXPECT_EQ(l.support(), "srv:c:\\zeb\\suporte.fdb"); // backslashes are not escapes
    EXPECT_EQ(l.store(0), "zebserver:d:\\zeb\\dados\\zeb.fdb");
    EXPECT_EQ(l.store("KORVANE"), "zebserver:d:\\zeb\\lojas\\bressali\\dados\\zeb.fdb");
    EXPECT_EQ(l.store("PENTIRO"), "zebserver:d:\\zeb\\lojas\\pentiro\\dados\\zeb.fdb");
}

TEST(StoreLocations, KeysMapToTheirStoresAndTheServerIsASetting) {
    StoreLocations l;
    // Section and key names match in any case, and spaces around the equals sign are dropped. The
    // keys differ from some store names: dorvale serves DORVALEG, and the unaccented PELUVA serves
    // PELÚVA.
    l.readText("[db]\nSERVIDOR=10.0.0.5\ndorvale=/x/dorvaleg.fdb\nPELUVA = /x/peluva.fdb\n");
    EXPECT_EQ(l.store("DORVALEG"), "/x/dorvaleg.fdb");
    EXPECT_EQ(l.store("PELÚVA"), "/x/peluva.fdb");
    // FARLO has no key, so it takes its default path on the server that SERVIDOR names.
    EXPECT_EQ(l.store("FARLO"), "10.0.0.5:d:\\zeb\\lojas\\farlo\\dados\\zeb.fdb");
    EXPECT_EQ(l.store("farlo"), ""); // store names are exact
}

TEST(StoreLocations, AMissingFileLeavesTheLocationsAsTheyWere) {
    QTemporaryDir dir;
    StoreLocations l;
    EXPECT_FALSE(l.read(dir.path()));
    // Before the first successful read not even the defaults are filled in.
    EXPECT_EQ(l.store(0), "");
    QFile f(QDir(dir.path()).filePath("dbconfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[DB]\nVELDRA=/a/veldra.fdb\n");
    f.close();
    EXPECT_TRUE(l.read(dir.path()));
    EXPECT_EQ(l.head(), "/a/veldra.fdb");
    QFile::remove(f.fileName());
    // The file is gone again: read returns false and the location from the earlier read stays,
    // unlike with the empty file below, which resets it.
    EXPECT_FALSE(l.read(dir.path()));
    EXPECT_EQ(l.head(), "/a/veldra.fdb");
    // An empty file: every location takes its default.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(l.read(dir.path()));
    // With no server set either in the file or by the program, the default location uses
    // localhost.
    EXPECT_EQ(l.head(), "localhost:d:\\zeb\\dados\\zeb.fdb");
}

TEST(Stores, AStoreIsFoundByItsNameOrItsSpreadsheetNameRegardlessOfCaseAndAccents) {
    const std::pair<const char*, const char*> casos[] = {
        {"KORVANE", "KORVANE"},       {"korvane", "KORVANE"}, {"PELÚVA", "PELÚVA"},     {"PELUVA", "PELÚVA"},
        {"peluva", "PELÚVA"},         {" Pelúva ", "PELÚVA"}, {"DORVALEG", "DORVALEG"}, {"dorvale", "DORVALEG"},
        {"xr-dorvale", "XR-DORVALE"}, {"Xrm-1", "XRM-1"},     {"PELUVA ", "PELÚVA"},
    };
    for (const auto& [texto, loja] : casos) {
        SCOPED_TRACE(texto);
        const StoreInfo* s = findStoreByAnyName(texto);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, loja);
    }
    // Near misses: blanks, beginnings of a name, a name without its hyphen, and SUPORTE, which has
    // a database location but is not a store.
    for (const char* nenhuma : {"", "  ", "LOJA NENHUMA", "PELUV", "DORVAL", "XRM1", "SUPORTE"}) {
        SCOPED_TRACE(nenhuma);
        EXPECT_EQ(findStoreByAnyName(nenhuma), nullptr);
    }
    EXPECT_EQ(findStore("peluva"), nullptr) << "the screens' own lookup stays exact";
}

TEST(Stores, ListAndBandStores) {
    auto names = storeNames();
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(names.size(), 13u);
    EXPECT_EQ(names.front(), "VELDRA");
    EXPECT_EQ(names[2], "PELÚVA");
    EXPECT_EQ(names.back(), "PENTIRO");
    EXPECT_TRUE(isBandStore("XRM-1"));
    EXPECT_TRUE(isBandStore("GALDORIN"));
    EXPECT_TRUE(isBandStore("XR-LUMBA"));
    // One letter away from a band store, and below it a band store in lower case: the match is on
    // the exact name.
    EXPECT_FALSE(isBandStore("XRN-1"));
    EXPECT_FALSE(isBandStore("xrm-1"));
}

// --- permissions ---------------------------------------------------------------------------

TEST(Permissions, AUserIsGrantedOnlyAsAWholeName) {
    struct Case {
        const char* list;
        const char* user;
        bool granted;
    };
    // The dot and the at sign count as part of a name, so JOAO is not found in JOAO.SILVA;
    // semicolons, commas, spaces and brackets end one.
    for (const Case& c : std::initializer_list<Case>{
             {"ANA;PEDRO", "PEDRO", true},
             {"ANA;PEDRO", "ANA", true},
             {"ANA;PEDRO", "PED", false},
             {"ANA;PEDRO", "EDRO", false},
             {"ANA, PEDRO", "PEDRO", true},
             {"L: (12;34),U: ANA", "ANA", true},
             {"L: (12;34),U: ANAB", "ANA", false},
             {"JOAO.SILVA", "JOAO", false},
             {"ANA", "", false},
             {"", "ANA", false},
             // A user name holding a character no user name has is never granted.
             {"DEMO;ANA", "DEMO;ANA", false},
             {"DEMO;ANA", "DEMO;", false},
             {"ANA, PEDRO", "ANA, PEDRO", false},
             {"ANA PEDRO", "ANA PEDRO", false},
             {"L: (12;34),U: ANA", "(12;34)", false},
             {"ANA%", "ANA%", false},
             {"JOAO.SILVA", "JOAO.SILVA", true},
             {"ana@loja;X", "ana@loja", true},
         })
        EXPECT_EQ(containsWholeName(c.list, c.user), c.granted) << c.list << " / " << c.user;
}

TEST(Permissions, PromotionUsersAreLookedForOnlyInTheUsersPart) {
    struct Case {
        const char* valor;
        const char* user;
        bool granted;
    };
    // The label before the users and the numbers in the locked part must not count as names, or a
    // user called U or 12 would be granted. A value with no label is a plain list of users.
    for (const Case& c : std::initializer_list<Case>{
             {"L: (12;34),U: DEMO", "DEMO", true},
             {"L: (12;34),U: DEMO", "U", false},
             {"L: (12;34),U: DEMO", "12", false},
             {"L: (12;34),U: DEMO", "34", false},
             {"L: (12;34),U: DEMO", "L", false},
             {"L: (12;34),U: ANA;DEMO", "ANA", true},
             {"L: (12;34),U: ANA, DEMO", "DEMO", true},
             {"U: ANA,PEDRO", "PEDRO", true}, // no locked promotions: the whole list after its label
             {"U: ANA,PEDRO", "U", false},
             {"ANA;PEDRO", "ANA", true},
         })
        EXPECT_EQ(containsWholeName(promotionUsers(c.valor), c.user), c.granted) << c.valor << " / " << c.user;
}

TEST(Permissions, LockedPromotionsFollowTheirPositions) {
    // The result keeps the order of the text. Empty pieces are dropped, as in 7;;8, but spaces
    // inside a piece are kept, so a caller comparing numbers must allow for them.
    EXPECT_EQ(lockedPromotions("L: (12;34),U: ANA"), QStringList({"12", "34"}));
    EXPECT_EQ(lockedPromotions("L: (7;;8),U: X"), QStringList({"7", "8"}));
    EXPECT_EQ(lockedPromotions("L: ( 5 ; 6),U: X"), QStringList({" 5 ", " 6"}));
    EXPECT_TRUE(lockedPromotions("no separators").isEmpty());
    EXPECT_TRUE(lockedPromotions("").isEmpty());
}

TEST_F(DbTest, PermissionsAreReadFromThePropertyTable) {
    // The settings go into store B and are read through a switch, so store A's own properties play
    // no part.
    execSql(storeB,
            {"delete from Propriedade",
             "insert into Propriedade (ID, NOME, VALOR) values (1, 'PERMISSAO_CALCULO', 'ANA;PEDRO')",
             "insert into Propriedade (ID, NOME, VALOR) values (2, 'PERMISSAO_CALCULO_50000', 'PEDRO')",
             "insert into Propriedade (ID, NOME, VALOR) values (3, 'PERMISSAO_CALCULO_NEGATIVO', 'ANA;PEDRO')"});
    // Built on the same connection, so it follows the switch and reads store B's table inside the
    // work.
    QueryPair sup(conn, "sup");
    PermissionFlags f;
    conn.withDatabase(storeB, storeA, [&] { evaluatePermissions(sup, "PED", f); });
    // PED is only the beginning of PEDRO, which a search for part of the text would have accepted.
    EXPECT_FALSE(f.podeCalcular);
    EXPECT_FALSE(f.pode50000);
    EXPECT_FALSE(f.podeNegativo);
    EXPECT_TRUE(f.podePromocoes); // no promotions setting: everyone may
    EXPECT_TRUE(f.lockedPromotions.isEmpty());
    conn.withDatabase(storeB, storeA, [&] { evaluatePermissions(sup, "PEDRO", f); });
    EXPECT_TRUE(f.podeCalcular);
    EXPECT_TRUE(f.pode50000);
    // A user name made of pattern characters matches nothing.
    conn.withDatabase(storeB, storeA, [&] { evaluatePermissions(sup, "%", f); });
    // The same flags object still held true from PEDRO, so each evaluation must clear what the one
    // before it granted.
    EXPECT_FALSE(f.podeCalcular);
    EXPECT_FALSE(f.podeNegativo);

    execSql(storeB, {"insert into Propriedade (ID, NOME, VALOR) values (4, 'PERMISSAO_CALCULO_PROMOCOES', "
                     "'L: (12;34),U: ANA')"});
    conn.withDatabase(storeB, storeA, [&] { evaluatePermissions(sup, "PEDRO", f); });
    EXPECT_FALSE(f.podePromocoes);
    // The locked promotions are filled in even for a user who may not use promotions.
    EXPECT_EQ(f.lockedPromotions, QStringList({"12", "34"}));
    conn.withDatabase(storeB, storeA, [&] { evaluatePermissions(sup, "ANA", f); });
    EXPECT_TRUE(f.podePromocoes);
    EXPECT_TRUE(f.podeCalcular);
    // ANA is in the general list but not in the one for 50000: each permission is decided by its
    // own setting.
    EXPECT_FALSE(f.pode50000);
    // Odd user names: the list's separator inside the name, the promotions or the label.
    for (const char* estranho : {"ANA;PEDRO", "12", "U", "L"}) {
        conn.withDatabase(storeB, storeA, [&] { evaluatePermissions(sup, estranho, f); });
        EXPECT_FALSE(f.podeCalcular) << estranho;
        EXPECT_FALSE(f.podeNegativo) << estranho;
        EXPECT_FALSE(f.podePromocoes) << estranho;
    }
}

// --- error log -----------------------------------------------------------------------------

TEST(ErrorLog, FirstRecordStartsTheFileLaterOnesAreSeparated) {
    // Two records with one fixed time allow the whole file to be compared. The first is preceded
    // by a line of 62 equals signs, the second by a blank line and 62 hyphens; an empty focus
    // field keeps its label.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("ZEBError.log");
    const QDateTime t(QDate(2026, 12, 22), QTime(15, 4, 5));
    appendErrorLog(path, {t, "DatabaseError", "first", "eCodigo", "Tarvelo"});
    appendErrorLog(path, {t, "ConversionError", "second", "", "Tarvelo"});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString expected = QString(62, '=') + "\n\n" +
                             "DATA/HORA............: 22/12/2026 15:04:05\n"
                             "Tipo de Erro.........: DatabaseError\n"
                             "Descrição............: first\n"
                             "Objeto com foco......: eCodigo\n"
                             "Módulo...............: Tarvelo\n\n" +
                             "\n" + QString(62, '-') + "\n\n" +
                             "DATA/HORA............: 22/12/2026 15:04:05\n"
                             "Tipo de Erro.........: ConversionError\n"
                             "Descrição............: second\n"
                             "Objeto com foco......: \n"
                             "Módulo...............: Tarvelo\n\n";
    EXPECT_EQ(QString::fromUtf8(f.readAll()), expected);
}

// Opening a FIFO for writing can block until a reader comes, which would hang the program inside
// its error handling, so the log's file type matters before its content does.
TEST(ErrorLog, OnlyARegularFileIsWritten) {
    QTemporaryDir dir;
    const ErrorRecord r{QDateTime(QDate(2026, 12, 22), QTime(15, 4, 5)), "X", "m", "", "Tarvelo"};
    const QByteArray fifo = QFile::encodeName(QDir(dir.path()).filePath("fifo.log"));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const QString device = QDir(dir.path()).filePath("device.log");
    ASSERT_TRUE(QFile::link("/dev/null", device));
    // A FIFO without a reader and one with a reader: neither blocks nor gets the record.
    appendErrorLog(QFile::decodeName(fifo), r);
    // Non-blocking, or the test itself would wait here for a writer.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    appendErrorLog(QFile::decodeName(fifo), r);
    char buf[16];
    // Zero means no writer has the FIFO open and a negative value means nothing is there to read;
    // a positive count would be part of the record.
    EXPECT_LE(::read(reader, buf, sizeof buf), 0);
    ::close(reader);
    appendErrorLog(device, r); // a character device behind a link
    EXPECT_TRUE(QFileInfo(QFile::decodeName(fifo)).exists());
    // The link must still point to the device, not have been replaced by a new file of that name.
    EXPECT_EQ(QFileInfo(device).symLinkTarget(), "/dev/null");
    // A link to a regular file is written.
    const QString real = QDir(dir.path()).filePath("real.log");
    const QString link = QDir(dir.path()).filePath("ZEBError.log");
    // The target does not exist yet, so the write through the link has to create it. The link has
    // the log's usual name because readErrorLog is given only the folder.
    ASSERT_TRUE(QFile::link(real, link));
    appendErrorLog(link, r);
    EXPECT_TRUE(readErrorLog(dir.path()).startsWith(QString(62, '=')));
}

// Logging happens while another error is being handled, so a failure to write must neither throw
// nor change what is on disk.
TEST(ErrorLog, AnUnwritableLogLosesTheRecordSilently) {
    QTemporaryDir dir;
    const ErrorRecord r{QDateTime(QDate(2026, 12, 22), QTime(15, 4, 5)), "X", "m", "", "Tarvelo"};
    // A folder that does not exist is not created, and the call returns.
    const QString missing = QDir(dir.path()).filePath("nao-existe");
    appendErrorLog(missing + "/ZEBError.log", r);
    EXPECT_FALSE(QFileInfo::exists(missing));
    // A log that cannot be opened (a folder holds its name, which even root cannot write as a
    // file) stays as it was.
    const QString blocked = QDir(dir.path()).filePath("ZEBError.log");
    ASSERT_TRUE(QDir().mkdir(blocked));
    appendErrorLog(blocked, r);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // Nothing was put inside the folder that holds the log's name either.
    EXPECT_TRUE(QDir(blocked).isEmpty());
    // A writable log afterwards takes its record: nothing was left half-done.
    const QString ok = QDir(dir.path()).filePath("outro.log");
    appendErrorLog(ok, r);
    QFile f(ok);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The same record that was lost twice is written once the path allows it.
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("Descrição............: m\n"));
}
