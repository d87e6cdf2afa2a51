// An embedded database that another program has open is reported in plain Portuguese.
#include "data/Database.h"
#include "support/TestDb.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST(OtherProgram, HoldingTheEmbeddedDatabasesIsSaidPlainly) {
    if (!testServer().isEmpty()) GTEST_SKIP() << "only embedded databases are held by one program";
    DbFolder dbs;
    const QString veldra = dbs.create("veldra.fdb");
    QTemporaryDir home;
    writeDbConfig(home.path(), dbs, {{"VELDRA", veldra}}, dbs.create("suporte.fdb"));
    // This program holds the head store's file, as a second program on the same demo does.
    Connection aqui("este programa");
    connectTest(aqui, veldra);
    QProcess p;
    p.start(TARVELO_SIM_PATH, {"--home", home.path(), "--db", veldra, "--user", testUser()});
    ASSERT_TRUE(p.waitForStarted());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_TRUE(out.contains("Os bancos de dados estão abertos em outro programa: feche-o e tente de novo."))
        << out.toStdString();
}
