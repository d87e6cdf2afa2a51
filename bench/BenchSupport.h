// Pieces the database benchmarks share: a private Firebird server, the statements a road runs
// as a recorder sees them, and the minimal loop that runs the same statements back to back.
#pragma once
#include "data/Database.h"
#include "data/Stores.h"
#include "demo/Schema.h"
#include "promotions/Promocoes.h"
#include "saving/Gravacao.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvelo::bench {

using Steady = std::chrono::steady_clock;

inline double msSince(Steady::time_point t0) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --- the private server ----------------------------------------------------------------------

inline int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    const int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A server started through scripts/fbserver.sh, stopped when this goes away.
class PrivateServer {
public:
    PrivateServer() : work_(QDir::tempPath() + "/tarvelo-bench-fb-XXXXXX") {
        if (!work_.isValid()) throw std::runtime_error("cannot create the server's folder");
        port_ = freePort();
        run("setup");
        password_ = run("password").trimmed();
        run("start");
        started_ = true;
    }
    ~PrivateServer() {
        if (!started_) return;
        try {
            run("stop");
        } catch (const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }
    }
    QString location() const { return QString("127.0.0.1/%1").arg(port_); }
    QString dbFolder() const { return work_.path() + "/db"; }
    const QString& password() const { return password_; }

private:
    QString run(const char* command) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FB_WORKDIR", work_.path());
        env.insert("FB_PORT", QString::number(port_));
        env.remove("FB_PASSWORD");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(TARVELO_FBSERVER_SCRIPT, {command});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error(std::string("fbserver.sh ") + command + " failed");
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    QTemporaryDir work_;
    int port_ = 0;
    bool started_ = false;
    QString password_;
};

// --- the statements of one save ------------------------------------------------------------

struct Statement {
    QString sql;
    Params params;
    bool select;
};

class Recorder : public StatementRecorder {
public:
    void record(const QString& sql, const Params& params, bool select) override {
        statements.push_back({sql, params, select});
    }
    std::vector<Statement> statements;
};

[[noreturn]] inline void fail(const QString& what, const QSqlError& e) {
    throw std::runtime_error((what + ": " + e.text()).toStdString());
}

// The minimal loop: every statement prepared, bound, run and committed in a transaction of its own.
inline void runLoop(QSqlDatabase& db, const std::vector<Statement>& statements) {
    for (const Statement& st : statements) {
        if (!db.transaction()) fail("transaction", db.lastError());
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(st.sql)) fail("prepare", q.lastError());
        for (const auto& [name, value] : st.params) q.bindValue(name, value);
        if (!q.exec()) fail("exec", q.lastError());
        if (st.select)
            while (q.next()) {}
        q.finish();
        if (!db.commit()) fail("commit", db.lastError());
    }
}

// The minimal loop of a batch run: the statements of each line (those from starts[k] to
// starts[k + 1]) in one transaction of their own, each statement text prepared once.
inline void runLoopByLine(Connection& c, const std::vector<Statement>& statements, const std::vector<size_t>& starts) {
    const Connection::KeepPrepared kept(c);
    QueryPair q(c, "loop");
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : statements.size();
        Transaction tx(c, 5);
        for (size_t i = starts[k]; i < end; ++i) {
            const Statement& st = statements[i];
            if (st.select) q.open(st.sql, st.params);
            else q.exec(st.sql, st.params);
        }
        tx.commit();
    }
}

// The number of the next transaction of the database, read in a transaction of its own.
inline long long transactionNumber(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!q.exec("select current_transaction from rdb$database") || !q.next())
        fail("current_transaction", q.lastError());
    const long long n = q.value(0).toLongLong();
    q.finish();
    return n;
}

inline void execSql(const QString& location, const QString& user, const QString& password, const QStringList& sql) {
    Connection c("bench-setup");
    c.setParams({"user_name=" + user, "password=" + password});
    c.setDatabaseName(location);
    c.connect();
    QueryPair q(c, "q");
    for (const QString& s : sql) q.exec(s);
    c.disconnect();
}

// "Update Produtos ×5, Delete From Tabela ×1": each statement's head (up to its columns or its
// condition) and how often it ran, in the order first seen.
inline std::string summary(const std::vector<Statement>& statements) {
    std::vector<std::pair<QString, int>> heads;
    for (const Statement& st : statements) {
        QString h = st.sql.simplified();
        int cut = static_cast<int>(h.size());
        for (const char* stop : {" set ", " (", " where "}) {
            const int at = static_cast<int>(h.indexOf(QLatin1String(stop), 0, Qt::CaseInsensitive));
            if (at >= 0) cut = std::min(cut, at);
        }
        // A long select list is cut short: its head names it well enough.
        if (cut > 60) h = h.left(57) + "...";
        else h.truncate(cut);
        auto it = std::find_if(heads.begin(), heads.end(), [&](const auto& x) { return x.first == h; });
        if (it == heads.end()) heads.push_back({h, 1});
        else ++it->second;
    }
    QStringList parts;
    for (const auto& [h, n] : heads) parts << QString("%1 ×%2").arg(h).arg(n);
    return parts.join(", ").toStdString();
}

// --server starts a private server, --server-location HOST/PORT uses a running one.
struct ServerOptions {
    bool start = false;
    QString location;
};
// Takes argv[i] (and its value) when it is one of the server options.
inline bool takeServerOption(int& i, int argc, char** argv, ServerOptions& o) {
    const std::string a = argv[i];
    if (a == "--server") o.start = true;
    else if (a == "--server-location" && i + 1 < argc) o.location = argv[++i];
    else if (a.rfind("--server-location=", 0) == 0) o.location = QString::fromStdString(a.substr(18));
    else return false;
    return true;
}

// Takes the server options and those `own(i, argc, argv)` takes out of argv, leaving the rest
// (the benchmark library's) in place.
template <class Own>
ServerOptions takeOptions(int& argc, char** argv, Own own) {
    ServerOptions o;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (takeServerOption(i, argc, argv, o) || own(i, argc, argv)) continue;
        argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    return o;
}

// Where a benchmark's databases live: embedded in a temporary folder, then on a server when one
// is asked for. Declared before the fixtures, so that their attachments close before the
// server stops.
class Places {
public:
    struct Place {
        QString mode, server, folder, user, password;
    };
    Places(const ServerOptions& o, const QString& prefix)
        : embedded_(QDir::tempPath() + "/" + prefix + "-XXXXXX"), remote_(QDir::tempPath() + "/" + prefix + "-XXXXXX") {
        list_.push_back({"embedded", QString(), embedded_.path(), "SYSDBA", QString()});
        if (o.start) {
            server_ = std::make_unique<PrivateServer>();
            list_.push_back({"server " + server_->location(), server_->location(), server_->dbFolder(), "SYSDBA",
                             server_->password()});
        } else if (!o.location.isEmpty()) {
            // A server running as another user must be able to create files here.
            QFile::setPermissions(remote_.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
            const QString user = qEnvironmentVariableIsEmpty("ISC_USER") ? "SYSDBA" : qEnvironmentVariable("ISC_USER");
            list_.push_back(
                {"server " + o.location, o.location, remote_.path(), user, qEnvironmentVariable("ISC_PASSWORD")});
        }
    }
    const std::vector<Place>& list() const { return list_; }

private:
    std::unique_ptr<PrivateServer> server_;
    QTemporaryDir embedded_, remote_;
    std::vector<Place> list_;
};

// The store KORVANE, the head store VELDRA and the support database in `folder` (on `server` when
// it is set), the calculation permission for `user`, and a main screen on them as the host opens
// it. A benchmark fills the databases between the constructor and openScreen().
class ScreenFixture {
protected:
    ScreenFixture(const QString& server, const QString& folder, const QString& user, const QString& password)
        : user_(user), password_(password) {
        auto location = [&](const QString& file) {
            const QString path = QDir(folder).filePath(file);
            return server.isEmpty() ? path : server + ":" + path;
        };
        veldra_ = location("veldra.fdb");
        loja_ = location("korvane.fdb");
        suporte_ = location("suporte.fdb");
        for (const QString& l : {veldra_, loja_, suporte_}) createZebDatabase(l, user, password);
        sql(suporte_, {"insert into Propriedade (ID, NOME, VALOR) values (1, 'PERMISSAO_CALCULO', '" + user + "')"});
    }
    ~ScreenFixture() {
        if (screen_) screen_->close();
    }
    void sql(const QString& location, const QStringList& statements) {
        execSql(location, user_, password_, statements);
    }
    // dbconfig.ini (VELDRA at its database, every other store at KORVANE's), then the screen's
    // start-up, activation and the choice of KORVANE.
    void openScreen() {
        QString ini = "[DB]\n";
        for (const StoreInfo& st : stores())
            ini += QString("%1=%2\n").arg(st.iniKey, QString(st.name) == "VELDRA" ? veldra_ : loja_);
        ini += "SUPORTE=" + suporte_ + "\n";
        QFile f(QDir(home_.path()).filePath("dbconfig.ini"));
        if (!f.open(QIODevice::WriteOnly) || f.write(ini.toUtf8()) != ini.toUtf8().size())
            throw std::runtime_error("cannot write dbconfig.ini");
        f.close();
        instalaPromocoes();
        instalaGravacao();
        screen_ = std::make_unique<TFormPrincipal>(dialogs_, clock_, Folders{home_.path(), {}});
        if (!screen_->start("Tarvelo", 1, veldra_.toStdString(), user_.toStdString(), password_.toStdString()))
            throw std::runtime_error("start-up failed: " + lastDialog());
        screen_->activate();
        screen_->chooseStore("KORVANE");
    }
    std::string lastDialog() const { return dialogs_.shown.empty() ? std::string() : dialogs_.shown.back().text; }

    QString user_, password_, veldra_, loja_, suporte_;
    QTemporaryDir home_;
    ScriptedDialogs dialogs_;
    FixedClock clock_{QDateTime(QDate(2026, 12, 22), QTime(14, 5, 6))};
    std::unique_ptr<TFormPrincipal> screen_;
};

} // namespace tarvelo::bench
