// The replay corpus: clerk scripts over every store, code range and product kind, each with
// its recorded output. A replay must give its recording byte for byte: what the screen printed,
// the exit code, every control of the main screen at the end, and with a database the
// statements sent, the error log and the rows the script changed in every database.
//
// An intended change of behaviour re-records the scripts it touches in the same commit:
// scripts/record-replays.sh (or TARVELO_RECORD_REPLAYS=1 build/bin/test_replay).
#include "demo/Demo.h"
#include "sim/Sim.h"
#include "support/EndOfTests.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvelo;

namespace {

const QString kCorpus = QStringLiteral(TARVELO_REPLAY_CORPUS);
// The demo the database scripts run on, and the moment the screen's clock stands at.
constexpr int kDemoProducts = 60;
constexpr std::uint64_t kDemoSeed = 7;
const QDate kToday(2026, 3, 2);
const QDateTime kNow(kToday, QTime(10, 30, 0));
constexpr const char* kFakeTime = "@2026-03-02 10:30:00";

bool recording() { return qEnvironmentVariableIntValue("TARVELO_RECORD_REPLAYS") != 0; }

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The controls dumped at the end of every script, one a line with the attributes that show.
std::vector<std::string> finalDumpLines() {
    std::vector<std::string> out;
    for (const QString& line : readText(kCorpus + "/controls.txt").split('\n', Qt::SkipEmptyParts)) {
        const QString name = line.trimmed();
        if (name.isEmpty() || name.startsWith('#')) continue;
        QJsonArray names{name};
        for (const char* attr : {":color", ":enabled", ":visible", ":readonly", ":focused"}) names.append(name + attr);
        out.push_back("{\"dump\": " + QJsonDocument(names).toJson(QJsonDocument::Compact).toStdString() + "}");
    }
    return out;
}

struct Script {
    QString kind; // "nodb" or "db"
    QString name;
    QString path() const { return kCorpus + "/" + kind + "/" + name + ".jsonl"; }
    QString recording() const { return kCorpus + "/" + kind + "/" + name + ".out"; }
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.path().toStdString(); }

std::vector<Script> scripts(const QString& kind) {
    std::vector<Script> out;
    for (const QString& f : QDir(kCorpus + "/" + kind).entryList({"*.jsonl"}, QDir::Files, QDir::Name))
        out.push_back({kind, QFileInfo(f).completeBaseName()});
    return out;
}

// Every statement the screen sends, with the database it goes to.
class Statements : public StatementRecorder {
public:
    Statements(const Connection& c, QString folder) : conn_(c), folder_(std::move(folder)) {}
    void record(const QString& sql, const Params& params, bool select) override {
        QString line = QFileInfo(conn_.databaseName()).fileName() + (select ? " ? " : " ! ") + sql.simplified();
        // The parameters follow a tab, which a simplified statement never holds.
        QString values;
        for (const auto& [k, v] : params)
            values += (values.isEmpty() ? "" : " ") + k + "=" + (v.isNull() ? QStringLiteral("null") : v.toString());
        if (!values.isEmpty()) line += "\t" + values;
        out += line.replace(folder_, "$DEMO") + "\n";
    }
    void together(size_t count) override {
        out += QFileInfo(conn_.databaseName()).fileName() + QString(" & %1 statements together\n").arg(count);
    }
    QString out;

private:
    const Connection& conn_;
    QString folder_;
};

// Runs one script on the screen, then dumps every control; returns the replay's text.
std::string replay(const Script& s, Simulator::Options o, const std::function<void(Simulator&)>& prepare = {}) {
    o.now = kNow;
    std::ostringstream out, err;
    Simulator sim(o, out);
    if (prepare) prepare(sim);
    const bool started = sim.start();
    std::string text;
    if (started) {
        std::istringstream in(readText(s.path()).toStdString());
        const int code = sim.runAll(in, err);
        std::ostringstream last;
        sim.dialogs().onShown = {};
        std::swap(last, out);
        for (const std::string& dumpLine : finalDumpLines()) {
            try {
                sim.run(dumpLine);
            } catch (const SimError& e) { ADD_FAILURE() << "final dump: " << e.what(); }
        }
        std::swap(last, out);
        text = out.str() + "-- exit " + std::to_string(code) + "\n";
        if (!err.str().empty()) text += "-- stderr\n" + err.str();
        text += "-- screen\n" + last.str();
    } else {
        text = out.str() + "-- start failed\n";
    }
    return text;
}

// Every row of every user table of a database, as text, by table; a column that the database
// stamps with the time of the insert shows "<stamped>".
using Snapshot = std::map<QString, std::multiset<QString>>;

Snapshot snapshot(const QString& location) {
    Snapshot snap;
    const QString cname = "replay-" + location;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", cname);
        db.setDatabaseName(location);
        db.setUserName("SYSDBA");
        if (!db.open()) {
            ADD_FAILURE() << "cannot open " << location.toStdString() << ": " << db.lastError().text().toStdString();
        } else {
            QStringList tables;
            QSqlQuery q(db);
            q.exec("select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                   "and rdb$view_blr is null order by 1");
            while (q.next()) tables << q.value(0).toString();
            // Columns the database stamps with its own clock, which a replay cannot hold still.
            std::set<std::pair<QString, QString>> stamped;
            q.exec("select trim(rdb$relation_name), trim(rdb$field_name) from rdb$relation_fields "
                   "where upper(rdb$default_source) containing 'CURRENT_TIMESTAMP'");
            while (q.next()) stamped.insert({q.value(0).toString(), q.value(1).toString()});
            db.transaction();
            for (const QString& t : tables) {
                QSqlQuery r(db);
                r.setForwardOnly(true);
                if (!r.exec("select * from " + t)) {
                    ADD_FAILURE() << t.toStdString() << ": " << r.lastError().text().toStdString();
                    continue;
                }
                auto& rows = snap[t];
                while (r.next()) {
                    QString row;
                    const QSqlRecord rec = r.record();
                    for (int i = 0; i < rec.count(); ++i) {
                        const QVariant v = r.value(i);
                        if (v.isNull()) continue;
                        const bool stamp = stamped.count({t, rec.fieldName(i)}) > 0;
                        row += (row.isEmpty() ? "" : " | ") + rec.fieldName(i) + "=" +
                               (stamp ? QStringLiteral("<stamped>") : v.toString());
                    }
                    rows.insert(row);
                }
            }
            db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(cname);
    return snap;
}

// The rows in `after` that are not in `before` (+) and the other way round (-).
std::string rowChanges(const QString& store, const Snapshot& before, const Snapshot& after) {
    std::string out;
    std::set<QString> tables;
    for (const auto& [t, _] : before) tables.insert(t);
    for (const auto& [t, _] : after) tables.insert(t);
    static const std::multiset<QString> kNone;
    for (const QString& t : tables) {
        const auto b = before.count(t) ? before.at(t) : kNone;
        const auto a = after.count(t) ? after.at(t) : kNone;
        std::vector<QString> gone, added;
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(gone));
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(added));
        for (const QString& r : gone) out += (store + " " + t + " - " + r + "\n").toStdString();
        for (const QString& r : added) out += (store + " " + t + " + " + r + "\n").toStdString();
    }
    return out;
}

void compareOrRecord(const Script& s, const std::string& text) {
    if (recording()) {
        QFile f(s.recording());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << s.recording().toStdString();
        f.write(QByteArray::fromStdString(text));
        return;
    }
    QFile f(s.recording());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly))
        << "no recording for " << s.path().toStdString() << ": run scripts/record-replays.sh";
    const std::string expected = f.readAll().toStdString();
    if (text == expected) return;
    // The replay's own text goes beside the temporary files, for a diff against the recording.
    const QString actual = QDir::tempPath() + "/tarvelo-replay-actual/" + s.kind + "-" + s.name + ".out";
    QDir().mkpath(QFileInfo(actual).path());
    QFile a(actual);
    if (a.open(QIODevice::WriteOnly | QIODevice::Truncate)) a.write(QByteArray::fromStdString(text));
    ADD_FAILURE() << "the replay of " << s.path().toStdString() << " differs from its recording: diff "
                  << s.recording().toStdString() << " " << actual.toStdString();
}

std::string testName(const testing::TestParamInfo<Script>& i) {
    std::string n = i.param.name.toStdString();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

class ReplayWithoutDatabase : public testing::TestWithParam<Script> {};

TEST_P(ReplayWithoutDatabase, GivesItsRecording) {
    Simulator::Options o;
    o.noDb = true;
    compareOrRecord(GetParam(), replay(GetParam(), o));
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReplayWithoutDatabase, testing::ValuesIn(scripts("nodb")), testName);

// The demo the scripts run on, generated once for this build of the program and kept in the
// build folder: the program's test processes (one a script) copy it instead of each generating
// it again. It is keyed by the program file's inode and size (a link writes a new file; its times
// are no key, libfaketime shifts them), so a rebuilt program (another generator, another schema)
// makes its own; the one it replaces is removed. Made in a folder of its own under a lock, then
// renamed: a process never sees half a demo.
QString pristineDemo() {
    struct stat st {};
    if (::stat("/proc/self/exe", &st) != 0) throw std::runtime_error("cannot stat the test program");
    const QByteArray key = QCryptographicHash::hash(QByteArray::number(qulonglong(st.st_dev)) + '|' +
                                                        QByteArray::number(qulonglong(st.st_ino)) + '|' +
                                                        QByteArray::number(qlonglong(st.st_size)),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(16);
    const QString cache = QStringLiteral(TARVELO_REPLAY_CACHE), name = "demo-" + QString::fromLatin1(key);
    const QString dir = cache + "/" + name;
    if (QFileInfo::exists(dir + "/dbconfig.ini")) return dir;
    if (!QDir().mkpath(cache)) throw std::runtime_error("cannot create " + cache.toStdString());
    QLockFile lock(cache + "/lock");
    if (!lock.tryLock(300000)) throw std::runtime_error("cannot lock " + cache.toStdString());
    if (QFileInfo::exists(dir + "/dbconfig.ini")) return dir;
    QTemporaryDir work(cache + "/making-XXXXXX");
    demo::Options o;
    o.outDir = work.path() + "/demo";
    o.products = kDemoProducts;
    o.seed = kDemoSeed;
    o.today = kToday;
    demo::generate(o);
    // dbconfig.ini names the folder it was made in.
    const QString ini = o.outDir + "/dbconfig.ini";
    const QByteArray text = readText(ini).replace(o.outDir, dir).toUtf8();
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size() || !f.flush())
        throw std::runtime_error("cannot write " + ini.toStdString());
    f.close();
    for (const QString& old : QDir(cache).entryList({"demo-*"}, QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(cache + "/" + old).removeRecursively();
    if (!QDir().rename(o.outDir, dir)) throw std::runtime_error("cannot store the demo as " + dir.toStdString());
    return dir;
}

class ReplayOnDemo : public testing::TestWithParam<Script> {
protected:
    static void SetUpTestSuite() { pristine_ = pristineDemo(); }
    static inline QString pristine_;
};

TEST_P(ReplayOnDemo, GivesItsRecording) {
    ASSERT_FALSE(pristine_.isEmpty());
    QTemporaryDir work(QDir::tempPath() + "/tarvelo-replay-XXXXXX");
    const QString from = pristine_, dir = work.path() + "/demo";
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const demo::StoreFile& f : demo::storeFiles())
        ASSERT_TRUE(QFile::copy(from + "/" + f.file, dir + "/" + f.file));
    QFile ini(dir + "/dbconfig.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(readText(from + "/dbconfig.ini").replace(from, dir).toUtf8());
    ini.close();
    // The rows before the script, read from this copy: the cached demo is opened by no one.
    std::map<QString, Snapshot> before;
    for (const demo::StoreFile& f : demo::storeFiles()) before[f.key] = snapshot(dir + "/" + f.file);

    Simulator::Options o;
    o.home = dir;
    o.database = dir + "/veldra.fdb";
    o.user = "DEMO";
    o.password = "demo";
    std::unique_ptr<Statements> statements;
    std::string text = replay(GetParam(), o, [&](Simulator& sim) {
        statements = std::make_unique<Statements>(sim.screen().AIBZEB, dir);
        sim.screen().AIBZEB.recorder = statements.get();
    });
    text += "-- statements\n" + statements->out.toStdString();
    const QString log = readText(dir + "/ZEBError.log");
    if (!log.isEmpty()) text += "-- error log\n" + QString(log).replace(dir, "$DEMO").toStdString();
    text += "-- rows\n";
    for (const demo::StoreFile& f : demo::storeFiles())
        text += rowChanges(f.key, before[f.key], snapshot(dir + "/" + f.file));
    compareOrRecord(GetParam(), text);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReplayOnDemo, testing::ValuesIn(scripts("db")), testName);

} // namespace

// The database's current_date must be the corpus's day too: the program runs itself again
// with libfaketime preloaded, the system clock starting at that moment.
int main(int argc, char** argv) {
    if (qEnvironmentVariable("FAKETIME") != kFakeTime) {
        const char* lib = TARVELO_FAKETIME_LIB;
        if (access(lib, R_OK) != 0) {
            std::fprintf(stderr, "test_replay: libfaketime is missing (scripts/install-deps.sh installs it)\n");
            return 1;
        }
        setenv("FAKETIME", kFakeTime, 1);
        setenv("DONT_FAKE_MONOTONIC", "1", 1);
        setenv("LD_PRELOAD", lib, 1);
        execv("/proc/self/exe", argv);
        std::perror("test_replay: exec");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    ensureFirebirdLockDir();
    tarvelo::test::endOfTests(RUN_ALL_TESTS());
}
