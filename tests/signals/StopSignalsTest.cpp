// SIGTERM and SIGINT end the programs promptly, also while a save waits for a locked row.
#include "data/Database.h"
#include "data/StopSignals.h"
#include "support/TestDb.h"
#include "support/XlsxSimples.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
    connectTest(outro, loja);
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

namespace {

// A program whose standard output is a pipe that this test reads only when it chooses to: once
// the pipe is full, the program waits in its next write, wherever it is.
class HeldOutput {
public:
    HeldOutput(const std::vector<std::string>& argv, int pipeSize) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        read_ = fds[0];
        fcntl(read_, F_SETPIPE_SZ, pipeSize); // the size the rows below are counted for
        posix_spawn_file_actions_t acts;
        posix_spawn_file_actions_init(&acts);
        posix_spawn_file_actions_adddup2(&acts, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&acts, fds[0]);
        posix_spawn_file_actions_addclose(&acts, fds[1]);
        posix_spawn_file_actions_addopen(&acts, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, args[0], &acts, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&acts);
        close(fds[1]);
    }
    ~HeldOutput() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(read_);
    }
    pid_t pid() const { return pid_; }
    // Waits (60 s at most) until the pipe holds more than `bytes` unread bytes.
    bool holds(int bytes) const {
        QElapsedTimer t;
        t.start();
        int n = 0;
        while (t.elapsed() < 60000) {
            if (ioctl(read_, FIONREAD, &n) == 0 && n > bytes) return true;
            QThread::msleep(20);
        }
        return false;
    }
    int capacity() const { return fcntl(read_, F_GETPIPE_SZ); }
    // Reads everything to the end and waits for the program; its wait status.
    int finish(std::string& out) {
        char buf[65536];
        for (ssize_t n; (n = read(read_, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    int read_ = -1;
    pid_t pid_ = -1;
};

} // namespace

namespace {

// A workbook of `rows` rows of KORVANE under its header: 1000001 on every hundredth row, a code
// no catalogue has on the others, so that every other row shows a box.
QString workbookOfUnknownCodes(const QString& home, int rows) {
    QFile f(home + "/config_columns.ini");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\n[NORMAL]\nPreco1=C\n"
            "RegraPrecoCalculo=1\n");
    std::vector<LinhaSimples> planilha{{QString("Codigo")}};
    for (int r = 2; r <= rows + 1; ++r)
        planilha.push_back({double(r % 100 == 0 ? 1000001 : 2000000 + r), QString("KORVANE"), 10.5});
    const QString path = home + "/muitos-codigos.xlsx";
    escreveXlsxSimples(path, planilha);
    return path;
}

} // namespace

TEST_P(StopSignals, StopTheBatchMidImportAndPrintTheLinesAsTheyStandWithASummaryThatSaysSo) {
    execSql(loja, {"update Produtos set Tabela = 'NR' where Codigo = 1000001"});
    const QString muitos = workbookOfUnknownCodes(home.path(), 3000);
    qputenv("TARVELO_PASSWORD", testPassword().toUtf8());
    // One box for each unknown code: the program waits in a write long before the import's end,
    // and the signal finds it there.
    HeldOutput batch({TARVELO_BATCH_PATH, "--home", home.path().toStdString(), "--db", veldra.toStdString(), "--user",
                      testUser().toStdString(), "--store", "KORVANE", "--workbook", muitos.toStdString(),
                      "--import-only", "--json"},
                     65536);
    ASSERT_TRUE(batch.holds(batch.capacity() - 4096));
    ::kill(batch.pid(), GetParam());
    std::string out;
    const int status = batch.finish(out);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;

    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 3u);
    const std::string sinal = GetParam() == SIGTERM ? "SIGTERM" : "SIGINT";
    // Every line made before the stop, numbered from 1 (1000001 on every hundredth row), then
    // the report of an import that an error ended, then the summary.
    int listed = 0;
    for (const std::string& l : lines)
        if (l.rfind("{\"line\": ", 0) == 0) {
            ++listed;
            EXPECT_EQ(l.rfind("{\"line\": " + std::to_string(listed) + ", \"Codigo\": 1000001,", 0), 0u) << l;
        }
    EXPECT_GE(listed, 5) << "the stop came after hundreds of rows";
    EXPECT_LT(listed, 30) << "and before the end of the sheet";
    EXPECT_EQ(lines[lines.size() - 2].rfind("{\"report\": {", 0), 0u) << lines[lines.size() - 2];
    EXPECT_NE(lines[lines.size() - 2].find("\"end\":\"error\""), std::string::npos) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(),
              "{\"done\": true, \"lines\": " + std::to_string(listed) +
                  ", \"sim\": 0, \"nao\": 0, \"prices\": true, \"refused\": 0, \"stopped\": true, \"signal\": \"" +
                  sinal + "\", \"belowMinimum\": 0}");
}

// The rows left after the stop are all read with the block the stop found the import in: none
// of them needs a statement, and the import stops all the same at the next row.
TEST_P(StopSignals, StopTheBatchWhereTheImportsRowsLeftNeedNoStatement) {
    const QString poucos = workbookOfUnknownCodes(home.path(), 200);
    qputenv("TARVELO_PASSWORD", testPassword().toUtf8());
    HeldOutput batch({TARVELO_BATCH_PATH, "--home", home.path().toStdString(), "--db", veldra.toStdString(), "--user",
                      testUser().toStdString(), "--store", "KORVANE", "--workbook", poucos.toStdString(),
                      "--import-only", "--json"},
                     4096);
    ASSERT_TRUE(batch.holds(batch.capacity() - 1024));
    ::kill(batch.pid(), GetParam());
    std::string out;
    const int status = batch.finish(out);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    const size_t report = out.find("{\"report\": {");
    ASSERT_NE(report, std::string::npos) << out;
    const std::string linha = out.substr(report, out.find('\n', report) - report);
    const std::string fim = linha.substr(linha.size() > 400 ? linha.size() - 400 : 0);
    EXPECT_NE(linha.find("\"end\":\"error\""), std::string::npos) << fim;
    EXPECT_NE(linha.find("O programa foi parado por " + stopSignalName(GetParam())), std::string::npos) << fim;
    EXPECT_EQ(linha.find("\"row\":201"), std::string::npos) << "the import went on to the end: " << fim;
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, StopSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == SIGTERM ? "TERM" : "INT"; });
