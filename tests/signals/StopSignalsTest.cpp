// SIGTERM and SIGINT end the programs promptly, also while a save waits for a locked row.
#include "data/Database.h"
#include "support/TestDb.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

class StopSignals : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        veldra = dbs.create("veldra.fdb");
        loja = dbs.create("korvane.fdb");
        suporte = createSuporte(dbs);
        execSql(loja, {"insert into Produtos (Codigo, Codigo_Referencia, Nome, Veldra1) values (1000001, 1000001, "
                       "'GUIDAO', 100)"});
        writeDbConfig(home.path(), dbs, {{"VELDRA", veldra}, {"KORVANE", loja}}, suporte);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVELO_PASSWORD", testPassword());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
    }
    // Sends the signal and waits (10 s at most) for the program to end; true when it ended by it.
    bool stopsBy(int sig) {
        ::kill(static_cast<pid_t>(p.processId()), sig);
        QElapsedTimer t;
        t.start();
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        EXPECT_LT(t.elapsed(), 5000);
        return p.exitStatus() == QProcess::CrashExit || p.exitCode() == 128 + sig;
    }
    bool waitFor(QIODevice::OpenModeFlag, const char* text, bool onStderr) {
        QByteArray seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(200);
            seen += onStderr ? p.readAllStandardError() : p.readAllStandardOutput();
            if (seen.contains(text)) return true;
        }
        ADD_FAILURE() << "never saw " << text << " in " << seen.toStdString();
        return false;
    }

    DbFolder dbs;
    QString veldra, loja, suporte;
    QTemporaryDir home;
    QProcess p;
};

} // namespace

TEST_P(StopSignals, EndTheHost) {
    p.start(TARVELO_HOST_PATH, {"--home", home.path(), "--db", veldra, "--user", testUser(), "--verbose"});
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(waitFor(QIODevice::ReadOnly, "SetLibOpen(", true)); // the screen is open on the database
    EXPECT_TRUE(stopsBy(GetParam()));
}

TEST_P(StopSignals, EndTheSimulatorWaitingForItsNextLine) {
    p.start(TARVELO_SIM_PATH, {"--home", home.path(), "--db", veldra, "--user", testUser()});
    ASSERT_TRUE(p.waitForStarted());
    p.write("{\"store\": \"KORVANE\"}\n{\"dump\": [\"eLojas\"]}\n");
    ASSERT_TRUE(waitFor(QIODevice::ReadOnly, "KORVANE", false));
    EXPECT_TRUE(stopsBy(GetParam()));
    // Nothing is left holding the database.
    execSql(loja, {"update Produtos set Nome = 'GUIDAO' where Codigo = 1000001"});
}

TEST_P(StopSignals, EndASaveWaitingForALockedRowAndRollItBack) {
    if (testServer().isEmpty()) GTEST_SKIP() << "two programs share a database through the server only";
    // This test holds the product's row; the simulator's save waits for it.
    Connection outro("outro programa");
    useTestCredentials(outro);
    outro.setDatabaseName(loja);
    outro.connect();
    QSqlDatabase db = outro.database();
    ASSERT_TRUE(db.transaction());
    QSqlQuery trava(db);
    ASSERT_TRUE(trava.exec("update Produtos set Veldra2 = 7 where Codigo = 1000001"));
    p.start(TARVELO_SIM_PATH, {"--home", home.path(), "--db", veldra, "--user", testUser()});
    ASSERT_TRUE(p.waitForStarted());
    p.write("{\"store\": \"KORVANE\"}\n{\"focus\": \"eCodigo\"}\n{\"set\": {\"eCodigo\": \"1000001\"}}\n"
            "{\"key\": \"Enter\"}\n{\"focus\": \"VlCalculado1\"}\n{\"set\": {\"VlCalculado1\": \"120,00\"}}\n"
            "{\"focus\": \"VlCalculado2\"}\n{\"dump\": [\"lblProduto\"]}\n{\"key\": \"F5\"}\n");
    ASSERT_TRUE(waitFor(QIODevice::ReadOnly, "GUIDAO", false));
    QThread::msleep(1000); // the save is now waiting for the row
    EXPECT_TRUE(stopsBy(GetParam()));
    // The save was rolled back: this test's own update goes through and the price is untouched.
    trava.finish();
    ASSERT_TRUE(db.commit());
    Rows r = QueryPair(outro, "q").open("select Veldra1, Veldra2 from Produtos where Codigo = 1000001");
    EXPECT_DOUBLE_EQ(r.number(0, "Veldra1"), 100);
    EXPECT_DOUBLE_EQ(r.number(0, "Veldra2"), 7);
    EXPECT_EQ(QueryPair(outro, "q").open("select count(*) n from Calculo").integer(0, "n"), 0);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, StopSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == SIGTERM ? "TERM" : "INT"; });
