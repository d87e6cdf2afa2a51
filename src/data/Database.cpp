/*
 * Keeps a pool of Firebird attachments opened through Qt's QIBASE driver, one per location, and
 * sends statements over the active one. A statement passes through QueryPair::run, where it may be
 * answered from rows read ahead, taken by an interceptor or held to go out with others, before it
 * reaches the server. Errors become DatabaseError with a Portuguese text that keeps Firebird's own
 * words inside, and the tests for a lost connection or a lock conflict search that text. Rows
 * reads values back by column, with nulls as zero or empty text.
 */
#include "data/Database.h"
#include "data/Native.h"

#include "record/Numeric.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <thread>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo {

// A FIREBIRD_LOCK already set is respected. Otherwise the folder carries the user's number, as in
// "/tmp/tarvelo-firebird-1000", so that two users do not share one.
void ensureFirebirdLockDir() {
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) return;
    const QByteArray dir = "/tmp/tarvelo-firebird-" + QByteArray::number(static_cast<qulonglong>(getuid()));
    // A folder left by an earlier run is expected, so EEXIST passes on to the checks below.
    if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        throw DatabaseError(QString("cannot create the Firebird lock folder %1: %2")
                                .arg(QString::fromLocal8Bit(dir), QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString());
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is refused as not being a folder. The mask
    // 0077 picks the group's and others' permissions: 0700 passes, 0750 leaves 0050 and is
    // refused.
    if (lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
        throw DatabaseError(QString("the Firebird lock folder %1 is not a private folder of this user; "
                                    "remove it or set FIREBIRD_LOCK")
                                .arg(QString::fromLocal8Bit(dir))
                                .toStdString());
    qputenv("FIREBIRD_LOCK", dir);
}

bool emServidor(const QString& location) {
    // "C:\x", "/x" and "./x" are files; a colon after a host's name ("host", "host/port") is a server's.
    const qsizetype dois = location.indexOf(':');
    // "host:/db/a.fdb" has its colon at 4 and is a server's. "C:\x" has it at 1 and a name without
    // a colon gives -1, so both are files, and a backslash before the colon also means a file.
    return dois > 1 && !location.startsWith('/') && !location.startsWith('.') && !location.left(dois).contains('\\');
}

// A case-sensitive search for fragments, so it finds them inside a longer text too. That is why it
// still works on a translated message, as long as the original is kept in it.
bool isConnectionLostMessage(const std::string& msg) {
    static const char* kLost[] = {
        "Error reading data from the connection",
        "Error writing data to the connection",
        "Unable to complete network request",
        "connection shutdown",
        "Connection lost to database",
        "connection lost",
    };
    for (const char* k : kLost)
        if (msg.find(k) != std::string::npos) return true;
    return false;
}

bool DatabaseError::connectionLost() const { return isConnectionLostMessage(what()); }

bool isLockConflictMessage(const std::string& msg) {
    static const char* kConflict[] = {"deadlock", "lock time-out", "lock conflict", "update conflicts"};
    for (const char* k : kConflict)
        if (msg.find(k) != std::string::npos) return true;
    return false;
}

bool DatabaseError::lockConflict() const { return isLockConflictMessage(what()); }

namespace {
constexpr const char* kFirebird = " (Firebird: ";
bool tem(const std::string& s, const char* parte) { return s.find(parte) != std::string::npos; }
} // namespace

std::string firebirdEmPortugues(const std::string& firebird) {
    std::string pt;
    // The order of the tests matters: an I/O error on "open" is told apart before the general I/O
    // error, which would match it as well.
    if (tem(firebird, "I/O error during") && tem(firebird, "\"open\"")) {
        pt = "Não foi possível abrir o arquivo do banco de dados";
        if (tem(firebird, "No such file or directory")) pt += ": o arquivo não existe";
        else if (tem(firebird, "Permission denied")) pt += ": sem permissão para abrir o arquivo";
        else if (tem(firebird, "Is a directory")) pt += ": é uma pasta, não um arquivo";
    } else if (tem(firebird, "I/O error during")) {
        pt = "Erro de leitura ou gravação no arquivo do banco de dados";
    } else if (tem(firebird, "Unable to complete network request to host") ||
               tem(firebird, "Failed to establish a connection")) {
        // Tested before the lost connection, whose list also holds "Unable to complete network
        // request": a host that could not be reached would otherwise be reported as a connection
        // that fell.
        pt = "Não foi possível conectar ao servidor do banco de dados";
    } else if (isConnectionLostMessage(firebird)) {
        pt = "A conexão com o servidor do banco de dados caiu";
    } else if (tem(firebird, "user name and password are not defined")) {
        pt = "O banco de dados recusou o usuário ou a senha";
    } else if (isLockConflictMessage(firebird)) {
        pt = "Conflito de bloqueio: outro programa está alterando os mesmos registros";
    } else if (tem(firebird, "numeric value is out of range") || tem(firebird, "numeric overflow") ||
               tem(firebird, "string right truncation") || tem(firebird, "value exceeds the range")) {
        pt = "Valor fora do que a coluna do banco de dados aceita";
    }
    // An unknown message is returned unchanged. Otherwise the original goes in after the
    // translation, where connectionLost, lockConflict and textoDoFirebird look for it.
    return pt.empty() ? firebird : pt + kFirebird + firebird + ")";
}

// Undoes firebirdEmPortugues: gives back the original text, or the message itself when it does not
// have that form.
std::string textoDoFirebird(const std::string& msg) {
    const size_t i = msg.find(kFirebird);
    if (i == std::string::npos || msg.empty() || msg.back() != ')') return msg;
    // For "X (Firebird: abc)" the marker starts at 1 and is 12 long, so the text starts at 13 and
    // has 17 - 1 - 12 - 1 = 3 characters, "abc"; the last 1 is the closing parenthesis.
    return msg.substr(i + std::char_traits<char>::length(kFirebird),
                      msg.size() - i - std::char_traits<char>::length(kFirebird) - 1);
}

namespace {
// The database's text is preferred; the driver's is used when the database gave none.
std::string errorText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    if (t.isEmpty()) t = e.driverText().trimmed();
    // Embedded Firebird refuses a file that another program has open in-process.
    if (t.contains("Database already opened with engine instance") || t.contains("incompatible with current"))
        return ("Os bancos de dados estão abertos em outro programa: feche-o e tente de novo.\n(" + t + ")")
            .toStdString();
    return firebirdEmPortugues(t.toStdString());
}
[[noreturn]] void fail(const QSqlError& e) { throw DatabaseError(errorText(e), e.nativeErrorCode()); }
} // namespace

Connection::Connection(QString connectionName) : name_(std::move(connectionName)) {}

Connection::~Connection() { disconnectAll(); }

QSqlDatabase Connection::database() const {
    if (active_ < 0) return QSqlDatabase();
    // The false keeps Qt from opening a closed connection by itself; opening is left to connect
    // and openSideBySide.
    return QSqlDatabase::database(pool_[active_].qtName, false);
}

// Compares the text exactly, so two spellings of one file's path count as two attachments.
int Connection::find(const QString& location) const {
    for (size_t i = 0; i < pool_.size(); ++i)
        if (pool_[i].location == location) return static_cast<int>(i);
    return -1;
}

// Makes the attachment for location_ the active one, from the pool if it is still open there,
// otherwise by opening it. If it throws, no attachment is active.
void Connection::connect() {
    // By now the statement that found an attachment lost has ended, so its Qt connection can be
    // removed.
    removeDropped();
    active_ = -1;
    // Runs once in the process; if it throws, the static stays uninitialised and the next connect
    // tries again.
    static const bool lockReady = (ensureFirebirdLockDir(), true);
    (void)lockReady;
    const int cached = find(location_);
    // Going back to a location already open costs no new attachment and does not add to connects.
    if (cached >= 0 && QSqlDatabase::database(pool_[cached].qtName, false).isOpen()) {
        active_ = cached;
        return;
    }
    if (cached >= 0) {
        QSqlDatabase::removeDatabase(pool_[cached].qtName);
        pool_.erase(pool_.begin() + cached);
    }
    QString user, password;
    for (const QString& p : params_) {
        if (p.startsWith("user_name=")) user = p.mid(10);
        else if (p.startsWith("password=")) password = p.mid(9);
    }
    // Counts attempts, including those that fail below.
    ++connects;
    if (location_.trimmed().isEmpty()) throw DatabaseError("Não há banco de dados definido para a conexão");
    // The serial gives each opening a name of its own, such as "name#3"; Qt would replace an
    // existing connection if a name came twice.
    const QString qtName = QString("%1#%2").arg(name_).arg(++serial_);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", qtName);
        db.setDatabaseName(location_);
        db.setUserName(user);
        db.setPassword(password);
        const bool ok = db.open();
        db.setPassword(QString()); // keep no copy of the secret in the driver object
        if (!ok) {
            QSqlError e = db.lastError();
            // The handle is let go before removeDatabase, which expects no copy in use; the error
            // was copied first because it would go with the handle.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(qtName);
            fail(e);
        }
    }
    pool_.push_back({location_, qtName});
    // The new attachment was just appended, so its index is the last one.
    active_ = static_cast<int>(pool_.size()) - 1;
}

// Opens several locations at once to fill the pool and leaves active_ as it was. A location that
// fails is dropped without an error here: a later connect to it tries again and throws the reason.
void Connection::openSideBySide(const std::vector<QString>& locations) {
    removeDropped();
    ensureFirebirdLockDir();
    QString user, password;
    for (const QString& p : params_) {
        if (p.startsWith("user_name=")) user = p.mid(10);
        else if (p.startsWith("password=")) password = p.mid(9);
    }
    struct Opening {
        QString location, qtName;
        bool ok = false;
    };
    std::vector<Opening> todo;
    for (const QString& l : locations) {
        // Blank locations, those in the pool and repeats are skipped: {A, A, "", B} with B in the
        // pool opens A alone.
        bool seen = l.trimmed().isEmpty() || find(l) >= 0;
        for (const Opening& o : todo) seen = seen || o.location == l;
        if (!seen) todo.push_back({l, QString("%1#%2").arg(name_).arg(++serial_)});
    }
    // Each attachment opens in a thread of its own and is handed to this one.
    QThread* here = QThread::currentThread();
    std::vector<std::thread> threads;
    // The list is complete before the first thread starts, because the threads hold references to
    // its elements and growing it would move them.
    for (Opening& o : todo)
        threads.emplace_back([&o, &user, &password, here] {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", o.qtName);
            db.setDatabaseName(o.location);
            db.setUserName(user);
            db.setPassword(password);
            o.ok = db.open();
            db.setPassword(QString());
            // Done inside the thread because a Qt object can be pushed to another thread only from
            // the one it lives in.
            db.driver()->moveToThread(here);
        });
    // The threads use user, password and their own entry by reference, so they must end before
    // these go. The pool is changed after this, in the calling thread alone, and needs no lock.
    for (std::thread& t : threads) t.join();
    for (const Opening& o : todo) {
        ++connects;
        if (o.ok) pool_.push_back({o.location, o.qtName});
        else QSqlDatabase::removeDatabase(o.qtName);
    }
}

// Unlike dropLost, removes the Qt connection at once, so no statement may still be using it.
void Connection::disconnect() {
    detach();
    removeDropped();
}

void Connection::dropLost() {
    // The statement that found the attachment lost still holds it: close it now, remove it later.
    detach();
}

void Connection::detach() {
    // With none active, the pooled attachment of the current location is the one closed.
    const int i = active_ >= 0 ? active_ : find(location_);
    // Reset before the erase below, which shifts the indexes of the later entries.
    active_ = -1;
    if (i < 0) return;
    const QString qtName = pool_[i].qtName;
    pool_.erase(pool_.begin() + i);
    // Prepared statements belong to the attachment, so they are released before it closes.
    releasePrepared(qtName);
    QSqlDatabase::database(qtName, false).close();
    dropped_.push_back(qtName);
}

void Connection::removeDropped() {
    for (const QString& n : dropped_) QSqlDatabase::removeDatabase(n);
    dropped_.clear();
}

void Connection::disconnectAll() {
    removeDropped();
    active_ = -1;
    releasePrepared({});
    for (const Attachment& a : pool_) {
        {
            // The handle lives in a block of its own so that it is gone when removeDatabase runs.
            QSqlDatabase db = QSqlDatabase::database(a.qtName, false);
            if (db.isOpen()) db.close();
        }
        QSqlDatabase::removeDatabase(a.qtName);
    }
    pool_.clear();
}

// Ignores case and takes the first of two equal names; an unknown name gives -1, which at() turns
// into a null.
int Rows::column(const QString& name) const {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

namespace {
const QVariant& at(const Rows& r, int row, int c) {
    // Static because a reference to it is returned. A row or column out of range therefore reads
    // as null, which the readers below give as 0 or empty text: a misspelt column raises no error.
    static const QVariant kNull;
    if (c < 0 || row < 0 || row >= r.size() || c >= static_cast<int>(r.rows_[row].size())) return kNull;
    return r.rows_[row][c];
}
} // namespace

const QVariant& Rows::value(int row, const QString& col) const { return at(*this, row, column(col)); }

double Rows::number(int row, const QString& col) const { return number(row, column(col)); }
long long Rows::integer(int row, const QString& col) const { return integer(row, column(col)); }
QString Rows::text(int row, const QString& col) const { return text(row, column(col)); }

double Rows::number(int row, int c) const {
    const QVariant& v = at(*this, row, c);
    if (v.isNull()) return 0.0;
    // A column without a recorded scale is taken as having none.
    const int scale = c < static_cast<int>(scales.size()) ? scales[c] : 0;
    if (scale > 0 && scale < 19) {
        // The driver scales NUMERIC values in binary (1990 * 0.01); read back the decimal.
        char buf[64];
        // With scale 2 this prints "19.90" and reads back 19.9, the double nearest to the decimal.
        // Both calls follow the same locale, so the decimal sign matches.
        std::snprintf(buf, sizeof buf, "%.*f", scale, v.toDouble());
        return std::strtod(buf, nullptr);
    }
    return v.toDouble();
}

long long Rows::integer(int row, int c) const {
    const QVariant& v = at(*this, row, c);
    return v.isNull() ? 0 : v.toLongLong();
}

QString Rows::text(int row, int c) const {
    const QVariant& v = at(*this, row, c);
    return v.isNull() ? QString() : v.toString();
}

Rows QueryPair::open(const QString& sql, const Params& params) { return run(sql, params, true, nullptr); }

// Returns the rows affected, or -1 when the statement was held or intercepted and the number is
// not known yet.
int QueryPair::exec(const QString& sql, const Params& params) {
    int n = 0;
    run(sql, params, false, &n);
    return n;
}

// Every integer column of the ZEB tables is a 32-bit INTEGER, and the driver would keep only the
// low 32 bits of a larger bound value: such a value is refused before anything runs.
void checkIntegers(const Params& params) {
    for (const auto& [name, value] : params) {
        const int t = value.metaType().id();
        // Only the 64-bit types are checked: a plain int fits already, and other types pass
        // through.
        if (t != QMetaType::LongLong && t != QMetaType::ULongLong) continue;
        bool fits = false;
        if (t == QMetaType::LongLong) {
            const long long v = value.toLongLong();
            fits = v >= kIntMin && v <= kIntMax;
        } else {
            // An unsigned value has no lower bound to test.
            fits = value.toULongLong() <= static_cast<qulonglong>(kIntMax);
        }
        if (!fits) throw ConversionError("'" + value.toString().toStdString() + "' não é um valor inteiro válido");
    }
}

bool native::sameParams(const Params& a, const Params& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || a[i].second.isNull() != b[i].second.isNull() || a[i].second != b[i].second)
            return false;
    return true;
}

Rows QueryPair::run(const QString& sql, const Params& params, bool select, int* affected) {
    if (!conn_.connected()) throw DatabaseError("Banco de dados não conectado");
    // Done before a statement can be held, so a bad value fails at the call that gave it and not
    // when the held writes go out.
    checkIntegers(params);
    const QString here = conn_.database().connectionName();
    if (select && conn_.readAhead_ > 0) {
        // Rows read ahead answer only the same text and parameters on the same attachment; a
        // temporary switch to another one misses them.
        for (const Connection::Ahead& a : conn_.readAhead_rows_)
            if (a.qtName == here && a.read.sql == sql && native::sameParams(a.read.params, params)) return a.rows;
    }
    // Any write may change what was read ahead.
    if (!select) conn_.readAhead_rows_.clear();
    if (conn_.interceptor_ && !conn_.intercepting_ && here == conn_.interceptorName_) {
        // What the interceptor runs itself goes to the server.
        struct AtWork {
            // The flag is cleared even when the interceptor throws; left set, it would switch
            // interception off for good.
            bool& b;
            explicit AtWork(bool& x) : b(x) { b = true; }
            ~AtWork() { b = false; }
        } atWork{conn_.intercepting_};
        if (!select) {
            conn_.interceptor_->hold({sql, params});
            if (affected) *affected = -1;
            return {};
        }
        // An answer from the interceptor ends here; without one, it is told that a read is about
        // to go to the server and the statement goes on below.
        if (std::optional<Rows> r = conn_.interceptor_->read({sql, params})) return std::move(*r);
        conn_.interceptor_->beforeServerRead();
    }
    if (!select && conn_.together_ > 0 && here == conn_.togetherName_) {
        // Held in the order of the calls, which sendHeld's place below keeps ahead of any later
        // statement on this attachment.
        conn_.held_.push_back({sql, params});
        if (affected) *affected = -1;
        return {};
    }
    // A statement that reads sees the held writes: they go first.
    if (!conn_.held_.empty() && here == conn_.togetherName_) conn_.sendHeld();
    // Counts what goes to the server from here; rows read ahead and held or intercepted writes
    // returned earlier.
    ++conn_.statements;
    if (conn_.recorder) conn_.recorder->record(sql, params, select);
    // Inside a Transaction on this attachment the statement joins it; on another attachment (a
    // temporary switch) it runs on its own.
    if (Connection::NativeTx* tx = conn_.openTransaction()) return runIn(*tx, sql, params, select, affected);
    // A kept attachment may have died with its server (it still says it is open): it is
    // reopened and the statement tried once more, when nothing of it can have been done.
    bool started = false;
    try {
        return runOnce(sql, params, select, affected, started);
    } catch (const DatabaseError& e) {
        // A read can be repeated freely. A write that had started may already have been done, so
        // its error goes to the caller instead of risking it twice.
        if (!e.connectionLost() || (started && !select)) throw;
    }
    conn_.connect();
    // The second try is the last: its error goes to the caller.
    return runOnce(sql, params, select, affected, started);
}

Connection::Intercepting::Intercepting(Connection& c, Interceptor& i)
    : c_(c), before_(c.interceptor_), beforeName_(c.interceptorName_) {
    c_.interceptor_ = &i;
    // Tied to the attachment active now, so statements on another one pass by the interceptor.
    c_.interceptorName_ = c_.connected() ? c_.database().connectionName() : QString();
}

Connection::Intercepting::~Intercepting() {
    // Puts back what was there before, so these can be nested, provided they end in the reverse
    // order of their making.
    c_.interceptor_ = before_;
    c_.interceptorName_ = beforeName_;
}

bool sameParams(const Params& a, const Params& b) { return native::sameParams(a, b); }

Savepoint::Savepoint(Connection& c, QString name) : c_(c), name_(std::move(name)) {
    if (!c_.openTransaction()) throw DatabaseError("um ponto de retorno precisa de uma transação aberta");
    // The name goes into the SQL as it is, so it has to be a valid identifier. The statement takes
    // the way of a write, and when writes are being held it keeps its place among them.
    QueryPair(c_, "savepoint").exec("SAVEPOINT " + name_);
}

// Undoes what came after the savepoint and leaves the savepoint itself in place, so this may be
// called again.
void Savepoint::rollback() { QueryPair(c_, "savepoint").exec("ROLLBACK TO SAVEPOINT " + name_); }

} // namespace tarvelo
