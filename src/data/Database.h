#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvelo {

// A database error, with Firebird's own message text.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& msg, QString nativeCode = {})
        : std::runtime_error(msg), nativeCode_(std::move(nativeCode)) {}
    const QString& nativeCode() const { return nativeCode_; }
    // The connection to the server is gone: every later call fails until it is reopened.
    bool connectionLost() const;
    // Another transaction holds a row the statement wanted (a lock conflict or lock time-out).
    bool lockConflict() const;

private:
    QString nativeCode_;
};

bool isConnectionLostMessage(const std::string& msg);
bool isLockConflictMessage(const std::string& msg);

// Embedded Firebird needs a lock folder the user can write. When FIREBIRD_LOCK is not set,
// sets it for this process to /tmp/tarvelo-firebird-<uid> (created with mode 0700).
// Called before the first connection; throws DatabaseError when the folder cannot be used.
void ensureFirebirdLockDir();

// Parameters bound by name: {":Codigo", 1234567}.
using Params = std::vector<std::pair<QString, QVariant>>;

// Sees every statement a connection runs, just before it runs: its text, its parameters and
// whether its rows are read. The benchmarks use it to replay a road's statements on their own.
class StatementRecorder {
public:
    virtual ~StatementRecorder() = default;
    virtual void record(const QString& sql, const Params& params, bool select) = 0;
};

// The one connection of a screen (AIBZEB): points at one database at a time. Attachments to
// databases visited by a temporary switch stay open, so that coming back to them costs no
// new connect; a lost attachment is dropped and opened again on its next use.
class Connection {
public:
    explicit Connection(QString connectionName);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setDatabaseName(const QString& location) { location_ = location; }
    const QString& databaseName() const { return location_; }
    // Connection parameters, one "name=value" per line ("user_name=", "password=").
    void setParams(QStringList params) { params_ = std::move(params); }
    const QStringList& params() const { return params_; }

    // Connects to the database named; an attachment to it that is still open is used again.
    void connect(); // throws DatabaseError
    // Closes the attachment to the database named.
    void disconnect();
    // Closes every attachment.
    void disconnectAll();
    bool connected() const { return active_ >= 0; }
    // Disconnects and connects again to the same database.
    void reconnect() {
        disconnect();
        connect();
    }
    // Drops the attachment a statement just lost; the next connect opens a new one.
    void dropLost();

    // The temporary switch: work runs on `location`, then the connection goes back to
    // `back`, also when the work or the switch fails.
    template <class F>
    void withDatabase(const QString& location, const QString& back, F&& work) {
        struct Return {
            Connection& c;
            const QString& back;
            ~Return() noexcept(false) {
                c.setDatabaseName(back);
                if (std::uncaught_exceptions() > 0) {
                    try {
                        c.connect();
                    } catch (...) {}
                } else {
                    c.connect();
                }
            }
        } ret{*this, back};
        active_ = -1;
        setDatabaseName(location);
        connect();
        work();
    }

    QSqlDatabase database() const;
    // True while a Transaction of this connection is open.
    bool inTransaction() const { return tx_ != nullptr; }

    // Counters for the benchmarks; every statement runs in a transaction of its own.
    long connects = 0;
    long statements = 0;
    // When set, sees every statement before it runs (not owned; none by default).
    StatementRecorder* recorder = nullptr;

private:
    struct Attachment {
        QString location;
        QString qtName;
    };
    int find(const QString& location) const;

    QString name_;
    QString location_;
    QStringList params_;
    std::vector<Attachment> pool_;
    std::vector<QString> dropped_; // lost attachments, removed once no statement holds them
    void removeDropped();
    void detach(); // closes the attachment named and leaves it to be removed
    int active_ = -1;
    int serial_ = 0;
    struct NativeTx;
    NativeTx* tx_ = nullptr; // the open Transaction, if any
    friend class Transaction;
    friend class QueryPair;
};

// One transaction over several statements (a save): while it is open, every write that a
// QueryPair of its connection runs joins it, and nothing is committed before commit(); one that
// is not committed is rolled back when it ends, so a failure part-way changes nothing. A row
// locked by another transaction is waited for `lockTimeoutSeconds` at most, then the statement
// fails with a lock conflict. Reads keep running on their own transactions (committed data).
class Transaction {
public:
    Transaction(Connection& c, int lockTimeoutSeconds); // throws DatabaseError
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit(); // throws DatabaseError; the transaction is over either way
    void rollback() noexcept;
    bool open() const { return tx_ != nullptr; }

private:
    Connection& conn_;
    Connection::NativeTx* tx_ = nullptr;
};

// Rows read into memory, columns found by name (case-insensitive).
class Rows {
public:
    int size() const { return static_cast<int>(rows_.size()); }
    bool empty() const { return rows_.empty(); }
    int column(const QString& name) const; // -1 when absent
    const QVariant& value(int row, const QString& column) const;
    const QVariant& value(int row, int column) const { return rows_[row][column]; }
    // Convenience readers; NULL reads as 0 / empty.
    double number(int row, const QString& column) const;
    long long integer(int row, const QString& column) const;
    QString text(int row, const QString& column) const;

    std::vector<QString> names;
    std::vector<int> scales; // decimals of NUMERIC columns, 0 for the others
    std::vector<std::vector<QVariant>> rows_;
};

// A query with its own transaction (Qry_Geral/Tra_Geral and the others): every statement
// starts, binds, runs, reads and commits on its own; on an error it rolls back and rethrows.
class QueryPair {
public:
    QueryPair(Connection& c, QString name) : conn_(c), name_(std::move(name)) {}
    Rows open(const QString& sql, const Params& params = {});
    int exec(const QString& sql, const Params& params = {});
    const QString& name() const { return name_; }

private:
    Rows run(const QString& sql, const Params& params, bool select, int* affected);
    Rows runOnce(const QString& sql, const Params& params, bool select, int* affected, bool& started);
    int runInTransaction(const QString& sql, const Params& params);
    Connection& conn_;
    QString name_;
};

} // namespace tarvelo
