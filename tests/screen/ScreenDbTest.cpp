#include "data/Stores.h"
#include "UTarvelo/TFormPrincipal.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace tarvelo;
using namespace tarvelo::test;

namespace {

// Three real databases (the head store, KORVANE and the support database); every other
// store points at a file that does not exist.
class ScreenDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dbs = new DbFolder;
        veldra = dbs->create("veldra.fdb");
        korvane = dbs->create("korvane.fdb");
        suporte = dbs->create("suporte.fdb");
        execSql(veldra, {"insert into Produtos (Codigo, Codigo_Referencia, Nome) values (1, 1, 'VELDRA')"});
        execSql(korvane, {"insert into Produtos (Codigo, Codigo_Referencia, Nome) values (1, 1, 'KORVANE')"});
        const QString u = testUser();
        execSql(suporte,
                {"insert into VALORES_PADRAO (VALOR) values (49.9)", "insert into VALORES_PADRAO (VALOR) values (9.9)",
                 "insert into VALORES_PADRAO (VALOR) values (19.9)", "insert into VALORES_PADRAO (VALOR) values (9.9)",
                 "insert into Propriedade (ID, NOME, VALOR) values (1, 'PERMISSAO_CALCULO', 'ANA;" + u + "')",
                 "insert into Propriedade (ID, NOME, VALOR) values (2, 'PERMISSAO_CALCULO_50000', 'ANA')"});
    }
    static void TearDownTestSuite() {
        delete dbs;
        dbs = nullptr;
    }

    ScreenDb() : s(dialogs, clock, {home.path(), {}}) { writeConfig(); }

    void writeConfig(const std::map<std::string, QString>& more = {}) {
        std::map<std::string, QString> lojas = {{"VELDRA", veldra}, {"KORVANE", korvane}};
        for (const auto& [loja, local] : more) lojas[loja] = local;
        writeDbConfig(home.path(), *dbs, lojas, suporte);
    }
    void writeFile(const QString& name, const QString& text) {
        QFile f(QDir(home.path()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    bool start(const QString& db) {
        return s.start("Tarvelo", 7, db.toStdString(), testUser().toStdString(), testPassword().toStdString());
    }
    // The database the connection is on, told by the one product each store holds.
    QString connectedStore() { return s.Qry_Geral.open("select Nome from Produtos where Codigo = 1").text(0, "NOME"); }
    QString errorLog() { return readErrorLog(home.path()); }

    static inline DbFolder* dbs = nullptr;
    static inline QString veldra, korvane, suporte;
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2026, 12, 22), QTime(9, 0))};
    TFormPrincipal s;
};

} // namespace

TEST_F(ScreenDb, StartsOnTheHostsDatabaseAndActivationReadsTheSupportDatabase) {
    module().locations = StoreLocations{};
    ASSERT_TRUE(start(veldra));
    EXPECT_EQ(s.BaseAtual, veldra);
    EXPECT_EQ(s.IdPlugin, 7);
    EXPECT_EQ(connectedStore(), "VELDRA");
    s.activate();
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(s.precosPadrao, (std::vector<double>{9.9, 19.9, 49.9}));
    EXPECT_TRUE(s.PodeCalcular);
    EXPECT_FALSE(s.Pode50000);
    EXPECT_TRUE(s.PodePromocoes);
    EXPECT_TRUE(s.btGravar.visible());
    EXPECT_EQ(connectedStore(), "VELDRA"); // back on the base after the support database
}

TEST_F(ScreenDb, AFailedConnectionShowsTheDatabaseMessageAndNoScreen) {
    EXPECT_FALSE(start(dbs->location("absent.fdb")));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Information);
    EXPECT_NE(dialogs.shown[0].text.find("absent.fdb"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_EQ(errorLog(), ""); // start-up failures are shown, not logged
}

TEST_F(ScreenDb, ChoosingAStoreSwitchesOnceAndActivationKeepsIt) {
    ASSERT_TRUE(start(veldra));
    s.activate();
    s.chooseStore("KORVANE");
    EXPECT_EQ(connectedStore(), "KORVANE");
    EXPECT_EQ(s.BaseAtual, korvane);
    EXPECT_EQ(s.LojaAnterior, "KORVANE");
    EXPECT_EQ(s.focused(), &s.eCodigo);
    const long before = s.AIBZEB.connects;
    s.chooseStore("KORVANE");
    EXPECT_EQ(s.AIBZEB.connects, before); // the same store again does not reconnect
    s.activate();
    EXPECT_EQ(connectedStore(), "KORVANE");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ScreenDb, AStoreThatCannotBeReachedIsLoggedAndTheScreenStaysUsable) {
    ASSERT_TRUE(start(veldra));
    s.activate();
    s.userFocus(s.eLojas);
    s.chooseStore("FARLO");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("missing-FARLO.fdb"), std::string::npos);
    EXPECT_NE(dialogs.shown[0].text.find("Para mais informações fale com o Administrador do Sistema"),
              std::string::npos);
    const QString log = errorLog();
    EXPECT_TRUE(log.contains("Tipo de Erro.........: DatabaseError")) << log.toStdString();
    EXPECT_TRUE(log.contains("Objeto com foco......: eLojas"));
    EXPECT_FALSE(s.AIBZEB.connected());
    // Nothing falls back to the previous store's database.
    EXPECT_THROW(connectedStore(), DatabaseError);
    s.chooseStore("KORVANE");
    EXPECT_EQ(connectedStore(), "KORVANE");
}

// The attachment of a store chosen before stays open: going back costs no connect. One that was
// lost is opened again on the next switch, and a store that cannot be reached then is reported.
TEST_F(ScreenDb, AStoreDatabaseThatDisappearsIsReportedOnTheNextSwitch) {
    DbFolder extra;
    const QString zambrelo = extra.create("zambrelo.fdb");
    execSql(zambrelo, {"insert into Produtos (Codigo, Codigo_Referencia, Nome) values (1, 1, 'ZAMBRELO')"});
    writeConfig({{"ZAMBRELO", zambrelo}});
    ASSERT_TRUE(start(veldra));
    s.activate();
    s.chooseStore("ZAMBRELO");
    EXPECT_EQ(connectedStore(), "ZAMBRELO");
    s.chooseStore("VELDRA");
    const long connects = s.AIBZEB.connects;
    s.chooseStore("ZAMBRELO");
    s.chooseStore("VELDRA");
    EXPECT_EQ(s.AIBZEB.connects, connects);
    ASSERT_TRUE(QFile::remove(extra.path("zambrelo.fdb")));
    // Its attachment is lost, as a statement that finds the server gone drops it.
    s.AIBZEB.withDatabase(zambrelo, s.BaseAtual, [&] { s.AIBZEB.dropLost(); });
    s.chooseStore("ZAMBRELO");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(errorLog().contains("zambrelo.fdb"));
    s.chooseStore("KORVANE");
    EXPECT_EQ(connectedStore(), "KORVANE");
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(ScreenDb, MissingOrPartialConfigurationGetsAClearAnswer) {
    ASSERT_TRUE(start(veldra));
    // Only the support database: the stores take their defaults, which do not exist here.
    writeFile("dbconfig.ini", "[DB]\nSUPORTE=" + suporte + "\n");
    s.activate();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(module().locations.store("KORVANE").endsWith("d:\\zeb\\lojas\\bressali\\dados\\zeb.fdb"));
    s.chooseStore("KORVANE");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(errorLog().contains("DatabaseError"));

    // Until a switch succeeds the screen keeps saying that the store cannot be reached.
    writeConfig();
    s.activate();
    EXPECT_EQ(dialogs.shown.size(), 2u);
    s.chooseStore("KORVANE");
    EXPECT_EQ(connectedStore(), "KORVANE");

    // No file at all: the locations keep the values last read and the screen goes on.
    QFile::remove(QDir(home.path()).filePath("dbconfig.ini"));
    s.activate();
    EXPECT_EQ(module().locations.store("KORVANE"), korvane);
    EXPECT_EQ(connectedStore(), "KORVANE");
    EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(ScreenDb, ADeadlockReconnectsTheSameDatabaseBeforeTheDialog) {
    ASSERT_TRUE(start(veldra));
    s.btFlags.setEnabled(true);
    s.btFlags.OnClick = [] { throw DatabaseError("deadlock - update conflicts with concurrent update"); };
    const long before = s.AIBZEB.connects;
    s.userClick(s.btFlags);
    EXPECT_EQ(s.AIBZEB.connects, before + 1);
    EXPECT_EQ(connectedStore(), "VELDRA");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(errorLog().contains("deadlock"));
}

TEST_F(ScreenDb, TextsHoldingThePasswordsCharactersAreLoggedAsTheyAre) {
    // The password is in no text the program builds, so nothing is masked: a path and a typed
    // value that contain the same characters reach the log whole. (Embedded checks no password.)
    const std::string pw = testServer().isEmpty() ? "1000" : testPassword().toStdString();
    TFormPrincipal t(dialogs, clock, {home.path(), {}});
    ASSERT_TRUE(t.start("Tarvelo", 1, veldra.toStdString(), testUser().toStdString(), pw));
    t.activate();
    const QString faltando = dbs->location(QString::fromStdString(pw) + "/korvane.fdb");
    writeConfig({{"KORVANE", faltando}});
    t.activate();
    t.chooseStore("KORVANE"); // the file does not exist: Firebird names its path
    t.chooseStore("VELDRA");
    t.eNF.setText(pw + ",5x");
    t.btFlags.setEnabled(true);
    t.btFlags.OnClick = [&] { t.eNF.value(); }; // a step that reads the typed value
    t.userClick(t.btFlags);
    const QString log = errorLog();
    EXPECT_TRUE(log.contains(QString::fromStdString("/" + pw + "/korvane.fdb"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromStdString("'" + pw + ",5x' não é um valor numérico válido")))
        << log.toStdString();
    EXPECT_FALSE(log.contains("****"));
    for (const auto& d : dialogs.shown) EXPECT_EQ(d.text.find("****"), std::string::npos) << d.text;
    // The connection keeps it only as its login parameter.
    EXPECT_EQ(t.AIBZEB.params(), QStringList({"user_name=" + testUser(), QString::fromStdString("password=" + pw)}));
}

TEST_F(ScreenDb, ALostServerConnectionIsReopenedAndTheReadTriedAgain) {
    const QString script = qEnvironmentVariable("TARVELO_FBSERVER_SCRIPT");
    if (testServer().isEmpty() || script.isEmpty()) GTEST_SKIP() << "needs the test server and its control script";
    ASSERT_TRUE(start(veldra));
    EXPECT_EQ(connectedStore(), "VELDRA");
    ASSERT_EQ(std::system(("bash '" + script + "' restart >/dev/null 2>&1").toUtf8().constData()), 0);
    s.btFlags.setEnabled(true);
    s.btFlags.OnClick = [&] { connectedStore(); };
    s.userClick(s.btFlags); // the dead attachment is reopened and the read tried again
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(connectedStore(), "VELDRA");
}
