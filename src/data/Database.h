#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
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

// True when a database location goes to a server ("host:path", "host/port:path"), not to a
// file that this process opens.
bool emServidor(const QString& location);

// Firebird's message for the buyer: the common errors (a database file that cannot be opened, a
// server that cannot be reached or whose connection dropped, a login refused, a lock conflict, a
// value out of range) said in Portuguese with Firebird's own text after it, "… (Firebird: TEXT)";
// any other message as it is.
std::string firebirdEmPortugues(const std::string& firebird);
// Firebird's own text of a message firebirdEmPortugues made (the message itself otherwise), for
// a message that says the same in its own words and adds Firebird's text.
std::string textoDoFirebird(const std::string& msg);

// Embedded Firebird needs a lock folder the user can write. When FIREBIRD_LOCK is not set,
// sets it for this process to /tmp/tarvelo-firebird-<uid> (created with mode 0700).
// Called before the first connection; throws DatabaseError when the folder cannot be used.
void ensureFirebirdLockDir();

// Parameters bound by name: {":Codigo", 1234567}.
using Params = std::vector<std::pair<QString, QVariant>>;

// A statement with its parameters.
struct BoundSql {
    QString sql;
    Params params;
};

// Rows read into memory, columns found by name (case-insensitive).
class Rows {
public:
    int size() const { return static_cast<int>(rows_.size()); }
    bool empty() const { return rows_.empty(); }
    int column(const QString& name) const; // -1 when absent
    const QVariant& value(int row, const QString& column) const;
    const QVariant& value(int row, int column) const { return rows_[row][column]; }
    // Convenience readers; NULL (or a column that is not there, -1) reads as 0 / empty.
    double number(int row, const QString& column) const;
    long long integer(int row, const QString& column) const;
    QString text(int row, const QString& column) const;
    double number(int row, int column) const;
    long long integer(int row, int column) const;
    QString text(int row, int column) const;

    std::vector<QString> names;
    std::vector<int> scales; // decimals of NUMERIC columns, 0 for the others
    std::vector<std::vector<QVariant>> rows_;
};

// The same parameters: the same names and values, in the same order.
bool sameParams(const Params& a, const Params& b);

// One statement of a block of statements that go to the server together (QueryPair::runBlock):
// a read or a write, of a group (a batch line) that is done whole or not at all.
struct BlockStep {
    BoundSql sql;
    bool read = false;
    int group = 0; // groups follow one another: the steps of a group are side by side
};

// What a block of steps did: the rows of every read; when a step failed, the group it was in and
// the error. The groups before it are done (in the open Transaction), that one and the ones
// after it are not, unless `failedAfterWrites`: then a read after the group's writes failed and
// the transaction holds its writes.
struct BlockResult {
    std::vector<Rows> rows; // one per step: a read's rows, empty for a write or a step not run
    int failedGroup = -1;   // -1: every step ran
    bool failedAfterWrites = false;
    std::exception_ptr error;
};

// Sees every statement a connection runs, just before it runs: its text, its parameters and
// whether its rows are read. The benchmarks use it to replay a road's statements on their own.
class StatementRecorder {
public:
    virtual ~StatementRecorder() = default;
    virtual void record(const QString& sql, const Params& params, bool select) = 0;
    // The next `count` statements recorded go to the server together, as one statement.
    virtual void together(size_t count) { (void)count; }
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
    // Opens attachments to the databases at `locations` side by side, to be used by connect()
    // later; one that cannot be opened is left to connect() to open (and report).
    void openSideBySide(const std::vector<QString>& locations);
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
    struct NativeTx;
    // The open Transaction when it runs on the attachment the connection points at now.
    NativeTx* openTransaction() const;

    // While one of these lives, every statement text run on the connection is prepared once per
    // attachment and run again with new values; the statements are released when the last one
    // goes, or with their attachment.
    class KeepPrepared {
    public:
        explicit KeepPrepared(Connection& c) : c_(c) { ++c_.keepPrepared_; }
        ~KeepPrepared() {
            if (--c_.keepPrepared_ == 0) c_.releasePrepared({});
        }
        KeepPrepared(const KeepPrepared&) = delete;
        KeepPrepared& operator=(const KeepPrepared&) = delete;

    private:
        Connection& c_;
    };

    // While one of these lives, the rows read by QueryPair::readAhead answer the open() of the
    // same statement text with the same parameters on the same database without asking the
    // server again; any write through the connection forgets them.
    class ReadAhead {
    public:
        explicit ReadAhead(Connection& c) : c_(c) { ++c_.readAhead_; }
        ~ReadAhead() {
            if (--c_.readAhead_ == 0) c_.readAhead_rows_.clear();
        }
        ReadAhead(const ReadAhead&) = delete;
        ReadAhead& operator=(const ReadAhead&) = delete;

    private:
        Connection& c_;
    };

    // While one of these lives, the writes (statements that read no rows) of the connection's
    // queries on the database it points at now are held and sent to the server together, as one
    // statement, by send() or before the next statement that reads; exec() then returns -1 (the
    // rows are not counted). What has not been sent when it goes is dropped: a failure part-way
    // sends nothing.
    class WritesTogether {
    public:
        explicit WritesTogether(Connection& c);
        ~WritesTogether();
        WritesTogether(const WritesTogether&) = delete;
        WritesTogether& operator=(const WritesTogether&) = delete;
        void send(); // throws DatabaseError

    private:
        Connection& c_;
    };

    // Takes the statements of the connection's queries on the attachment it was installed for,
    // before they go to the server: a batch run's block of lines answers the reads it made for
    // the whole block and holds the writes to send them together.
    class Interceptor {
    public:
        virtual ~Interceptor() = default;
        // The rows of a read it answers, or none: the read then goes to the server, after
        // beforeServerRead().
        virtual std::optional<Rows> read(const BoundSql& s) = 0;
        virtual void beforeServerRead() = 0;
        // A write it holds instead of running it; it throws what the statement would throw
        // before it runs (a value its column cannot take).
        virtual void hold(const BoundSql& s) = 0;
    };
    // Installs an interceptor on the attachment the connection points at now, while it lives;
    // the statements the interceptor itself runs go to the server.
    class Intercepting {
    public:
        Intercepting(Connection& c, Interceptor& i);
        ~Intercepting();
        Intercepting(const Intercepting&) = delete;
        Intercepting& operator=(const Intercepting&) = delete;

    private:
        Connection& c_;
        Interceptor* before_;
        QString beforeName_;
    };

    // A statement outside a Transaction waits this long at most for a row another transaction
    // holds, then fails with a lock conflict.
    int lockTimeoutSeconds = 5;

    // A statement prepared on one attachment (defined where it is used).
    struct Prepared;

    // Counters for the benchmarks.
    long connects = 0;
    long statements = 0;
    long prepares = 0;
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
    NativeTx* tx_ = nullptr;          // the open Transaction, if any
    std::vector<Prepared*> prepared_; // kept while keepPrepared_ > 0
    int keepPrepared_ = 0;
    // Frees the kept statements of the attachment named (of every attachment when empty).
    void releasePrepared(const QString& qtName) noexcept;
    // Rows read ahead, by attachment, statement text and parameters.
    struct Ahead {
        QString qtName;
        BoundSql read;
        Rows rows;
    };
    int readAhead_ = 0;
    std::vector<Ahead> readAhead_rows_;
    // Writes held to be sent together, and the attachment they go to.
    int together_ = 0;
    QString togetherName_;
    std::vector<BoundSql> held_;
    void sendHeld();
    // While set, what a text too long for placeholder i of the running statement is said to fill.
    std::function<std::string(size_t)> placeholderName_;
    // The interceptor, the attachment it takes the statements of, and whether it is at work.
    Interceptor* interceptor_ = nullptr;
    QString interceptorName_;
    bool intercepting_ = false;
    friend class Transaction;
    friend class QueryPair;
};

// A savepoint in the open Transaction of a connection: rollback() undoes what its statements
// did since it was made, and nothing before it.
class Savepoint {
public:
    Savepoint(Connection& c, QString name); // throws DatabaseError
    void rollback();                         // throws DatabaseError
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

private:
    Connection& c_;
    QString name_;
};

// One transaction over several statements (a save, a batch line): while it is open, every
// statement that a QueryPair of its connection runs joins it, reads included (they see its own
// writes), and nothing is committed before commit(); one that is not committed is rolled back
// when it ends, so a failure part-way changes nothing. A row locked by another transaction is
// waited for `lockTimeoutSeconds` at most, then the statement fails with a lock conflict. A
// Transaction made while another is open joins it: its commit and rollback are the outer one's.
class Transaction {
public:
    Transaction(Connection& c, int lockTimeoutSeconds); // throws DatabaseError
    // A read-only snapshot: the statements in it read one consistent state and write nothing.
    struct ReadOnly {};
    Transaction(Connection& c, ReadOnly); // throws DatabaseError
    // A transaction that does not wait for a row another one holds: the statement fails at once.
    struct NoWait {};
    Transaction(Connection& c, NoWait); // throws DatabaseError
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit(); // throws DatabaseError; the transaction is over either way
    void rollback() noexcept;
    bool open() const { return tx_ != nullptr || joined_; }
    // It joined a Transaction open before it: its commit and rollback are that one's.
    bool joined() const { return joined_; }

private:
    Transaction(Connection& c, int lockTimeoutSeconds, bool readOnly);
    Connection& conn_;
    Connection::NativeTx* tx_ = nullptr;
    bool joined_ = false;
};

// A query with its own transaction (Qry_Geral/Tra_Geral and the others): every statement
// starts, binds, runs, reads and commits on its own; on an error it rolls back and rethrows.
// Inside an open Transaction of the connection, the statement joins it instead.
class QueryPair {
public:
    QueryPair(Connection& c, QString name) : conn_(c), name_(std::move(name)) {}
    Rows open(const QString& sql, const Params& params = {});
    int exec(const QString& sql, const Params& params = {});
    // Several selects sent to the server together, as one statement (an EXECUTE BLOCK that returns
    // the rows of each in turn): each gets the rows it reads on its own. Outside a Transaction
    // they read in one read-only transaction of their own.
    std::vector<Rows> openTogether(const std::vector<BoundSql>& reads);
    // Several writes sent to the server together, as one statement (an EXECUTE BLOCK that runs
    // them in order); outside a Transaction in one transaction of their own. Rows are not counted.
    void execTogether(const std::vector<BoundSql>& writes);
    // openTogether(reads), kept for the open() calls that follow while a Connection::ReadAhead
    // of the connection lives.
    void readAhead(const std::vector<BoundSql>& reads);
    // The steps in order, in as few EXECUTE BLOCKs as the server's limits on a statement allow,
    // inside the open Transaction of the connection: every read returns the rows it reads on its
    // own, every write writes what it writes on its own, and each group's writes are done whole
    // or not at all. A step that fails ends the block (see BlockResult). None when a parameter or
    // column has a type no block declares: the steps then go one by one. Throws DatabaseError
    // when no Transaction is open.
    std::optional<BlockResult> runBlock(const std::vector<BlockStep>& steps);
    // Throws what `s` would throw before it runs for a value of its parameters that its column
    // cannot take (a text too long), without running it; inside the open Transaction.
    void checkValues(const BoundSql& s);
    const QString& name() const { return name_; }
    Connection& connection() const { return conn_; }

private:
    Rows run(const QString& sql, const Params& params, bool select, int* affected);
    // Runs `sql`, the block that sends statements [from, to) together: the recorder sees those
    // statements, a text too long is said of the placeholder `name(i)` names, and an error reads
    // as the statement's own, without its place in the block.
    Rows runTogether(const std::vector<BoundSql>& statements, size_t from, size_t to, const QString& sql,
                     const Params& params, bool select, const std::function<std::string(size_t)>& name,
                     std::exception_ptr* fetchError = nullptr);
    Rows runOnce(const QString& sql, const Params& params, bool select, int* affected, bool& started);
    Rows runIn(Connection::NativeTx& tx, const QString& sql, const Params& params, bool select, int* affected,
               std::exception_ptr* fetchError = nullptr);
    Connection& conn_;
    QString name_;
};

} // namespace tarvelo
