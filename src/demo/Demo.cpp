/*
 * Creates a folder of Firebird demo databases, one per store plus a support database, and a
 * dbconfig.ini that points to them. generate builds one catalogue in memory, loads it into the
 * stores, reads the head store's row counts, then lets adjustForStore vary each store and
 * fillSupport load the support data. Database work goes through Db, whose connections each belong
 * to one task, while parallel spreads tasks over threads and waits for them. The order of
 * storeFiles is shared knowledge: head store first, support last, and the index in between is the
 * store number.
 */
#include "demo/Demo.h"

#include "record/SafeFile.h"
#include "record/StoreTable.h"

#include "demo/Catalogue.h"
#include "demo/Schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>

namespace tarvelo::demo {

// Built once on the first call; later calls return the same list, so references to its elements
// stay valid.
const std::vector<StoreFile>& storeFiles() {
    // The thirteen stores in list order, then the support database; a file is named by its key.
    static const std::vector<StoreFile> files = [] {
        std::vector<StoreFile> v;
        auto add = [&](const StoreInfo& s) {
            const QString key = QString::fromUtf8(s.iniKey);
            // A key XRM-1 gives the file name xrm-1.fdb.
            v.push_back({key, key.toLower() + QStringLiteral(".fdb")});
        };
        for (const StoreInfo& s : stores()) add(s);
        add(supportStore());
        return v;
    }();
    return files;
}

namespace {

std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

// One open QIBASE connection, closed and unregistered when it goes out of scope.
class Db {
public:
    Db(const QString& location, const QString& user, const QString& password) {
        static std::atomic<int> counter{0};
        // Qt registers connections by name for the whole process, so concurrent threads need
        // distinct names; the atomic counter provides them.
        name_ = QStringLiteral("tarvelo-demo-%1").arg(++counter);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name_);
        db.setDatabaseName(location);
        db.setUserName(user.isEmpty() ? QStringLiteral("SYSDBA") : user);
        db.setPassword(password);
        if (!db.open()) {
            const QString msg = db.lastError().text();
            // The destructor does not run when a constructor throws, so the name is unregistered
            // here. The local handle is cleared first because Qt expects no handle to be in use at
            // removal, and the error text is read before both.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            throw failure(QStringLiteral("cannot open %1: %2").arg(location, msg));
        }
    }
    // The inner block ends the local handle before the name is removed. The rollback drops
    // whatever an exception left uncommitted; after commit() there is nothing left to undo.
    ~Db() {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            if (db.isOpen()) {
                db.rollback();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name_);
    }
    // Looked up by name each time instead of kept as a member, so no lasting copy stands in the
    // way of removeDatabase. The false means a closed connection is not reopened.
    QSqlDatabase handle() const { return QSqlDatabase::database(name_, false); }

    // Statements run inside the transaction of begin() ... commit().
    void begin() {
        QSqlDatabase db = handle();
        if (!db.transaction())
            throw failure(QStringLiteral("cannot start a transaction: %1").arg(db.lastError().text()));
    }
    void commit() {
        QSqlDatabase db = handle();
        if (!db.commit()) throw failure(QStringLiteral("commit failed: %1").arg(db.lastError().text()));
    }

    void exec(const QString& sql) {
        QSqlQuery q(handle());
        // Long statements are cut to their first 80 characters, with whitespace collapsed, to keep
        // the message readable.
        if (!q.exec(sql)) throw failure(QStringLiteral("%1: %2").arg(sql.simplified().left(80), q.lastError().text()));
    }

    // All rows of one table with one prepared statement.
    void insert(const Rows& rows) {
        if (rows.rows.empty()) return;
        QStringList marks;
        // Three columns give "?, ?, ?". Values are bound by position, so each row must hold one
        // value per column, in column order.
        for (qsizetype i = 0; i < rows.columns.size(); ++i) marks << QStringLiteral("?");
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(rows.table, rows.columns.join(QStringLiteral(", ")),
                                     marks.join(QStringLiteral(", ")));
        QSqlQuery q(handle());
        q.setForwardOnly(true);
        if (!q.prepare(sql)) throw failure(QStringLiteral("%1: %2").arg(rows.table, q.lastError().text()));
        for (const QVariantList& row : rows.rows) {
            for (qsizetype i = 0; i < row.size(); ++i) q.bindValue(int(i), row[i]);
            if (!q.exec()) throw failure(QStringLiteral("inserting into %1: %2").arg(rows.table, q.lastError().text()));
        }
    }

private:
    QString name_;
};

// The store-specific part of a store database, on top of the head store's content: prices
// of two families in three, stock, a share of the sales, calculations; the 90 000 promotion
// rows stay only at XRM-1. Store 0 (the head store) keeps its prices.
void adjustForStore(Db& db, int store, const QString& key, std::uint64_t seed) {
    // Each store has its own generator, so the result does not depend on thread timing. Seed 1 and
    // store 2 start from 1000003 + 15838 = 1015841. The draws below share one sequence: adding or
    // moving one changes those after it.
    Random r(seed * 1000003ULL + std::uint64_t(store) * 7919ULL);
    // Placed before the early return so that store 0 is covered by this rule as well.
    if (key != QLatin1String("XRM-1")) db.exec(QStringLiteral("DELETE FROM Tabela WHERE Promocao = '90000'"));
    if (store == 0) return;
    // Formatted as text with four decimals and a point, whatever the locale, because it is pasted
    // into the SQL.
    const QString f = QString::number(r.real(0.95, 1.09), 'f', 4);
    const QString s = QString::number(store);
    QStringList sets;
    // With a factor of 1.05, 19.9 becomes 20.895, rounds to 21 and ends as 20.9, while 4.5 becomes
    // 4.725 and ends as 4.7.
    for (int k = 1; k <= 6; ++k)
        sets << QStringLiteral("Veldra%1 = CASE WHEN Veldra%1 >= 10 THEN ROUND(Veldra%1 * %2, 0) - 0.1 "
                               "ELSE ROUND(Veldra%1 * %2, 1) END")
                    .arg(k)
                    .arg(f);
    for (int k = 1; k <= 4; ++k) sets << QStringLiteral("Oltrena%1 = ROUND(Oltrena%1 * %2, 2)").arg(k).arg(f);
    sets << QStringLiteral("Custo_Saida = ROUND(Custo_Saida * %1, 2)").arg(QString::number(r.real(0.98, 1.03), 'f', 4));
    // Rows with the same Codigo_Referencia change or stay together. For store 1, reference 5 gives
    // MOD(6, 3) = 0 and keeps its prices, while reference 6 gives 1 and changes.
    db.exec(QStringLiteral("UPDATE Produtos SET %1 WHERE MOD(Codigo_Referencia + %2, 3) <> 0").arg(sets.join(", "), s));
    // The + 1 lets stock reach the maximum itself and avoids a zero divisor when the maximum is 0.
    // Store 2, Codigo 10, stock 8, maximum 12: 8 + 3 * 2 = 14, and MOD(14, 13) leaves 1.
    db.exec(QStringLiteral("UPDATE Produtos SET Estoque_Atual = MOD(Estoque_Atual + MOD(Codigo, 7) * %1, "
                           "Estoque_Maximo + 1) WHERE Codigo < 5000000")
                .arg(s));
    // Each store keeps its own share of the orders (whole orders, so their totals hold).
    const int dropped = r.range(1, 4);
    // Drops 10 to 40 per cent of the order numbers. As 7 and 10 share no factor, ten consecutive
    // numbers hit each remainder once. Store 2 with dropped = 3 removes order 4 (30, remainder 0)
    // and keeps order 5 (37, remainder 7).
    auto share = [&](const char* column) {
        return QStringLiteral("MOD(%1 * 7 + %2, 10) < %3").arg(QLatin1String(column), s).arg(dropped);
    };
    db.exec(QStringLiteral("DELETE FROM pedidos_produtos WHERE ") + share("Cod_Pedido"));
    db.exec(QStringLiteral("DELETE FROM pedidos_mestre WHERE ") + share("Pedido"));
    db.exec(QStringLiteral("UPDATE entradaresumo SET Estoque_Anterior = MOD(Estoque_Anterior + %1 * 3, 50)").arg(s));
    // The same condition serves both tables, so a calculation and its history disappear together.
    // Store 1 loses the codes 3, 7, 11 and so on.
    db.exec(QStringLiteral("DELETE FROM log_calculo WHERE MOD(Codigo + %1, 4) = 0").arg(s));
    db.exec(QStringLiteral("DELETE FROM Calculo WHERE MOD(Codigo + %1, 4) = 0").arg(s));
}

// Expects the caller to have begun a transaction and to commit it afterwards.
void fillSupport(Db& db) {
    Rows props("Propriedade", {"Nome", "Valor"});
    // Who may save, save the 50 000 table, save a non-positive margin; locked promotions 12 and 34.
    props.add({"PERMISSAO_CALCULO", "DEMO;ANA"});
    props.add({"PERMISSAO_CALCULO_50000", "DEMO"});
    props.add({"PERMISSAO_CALCULO_NEGATIVO", "ANA"});
    props.add({"PERMISSAO_CALCULO_PROMOCOES", "L: (12;34),U: DEMO"});
    props.add({"EMPRESA_MATRIZ", "VELDRA"});
    props.add({"VERSAO_BASE", "3.0"});
    db.insert(props);
    Rows prices("VALORES_PADRAO", {"Valor"});
    for (double v : standardPrices()) prices.add({v});
    db.insert(prices);
}

// Runs f(0) ... f(n - 1) in threads of their own and waits for all; rethrows the first failure.
template <class F>
void parallel(int n, F f) {
    std::vector<std::future<void>> running;
    // The async policy forces a real thread; the default could defer the work until get(). Each
    // task has its own copy of f, but anything f captured by reference is shared.
    for (int i = 0; i < n; ++i) running.push_back(std::async(std::launch::async, f, i));
    std::exception_ptr first;
    for (auto& r : running) {
        try {
            r.get();
        } catch (...) {
            // The loop goes on after a failure, so no thread still uses the caller's locals or
            // files when the exception leaves. First means lowest index, not earliest in time.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// The table name goes into the SQL unquoted, so pass plain identifiers. An empty table yields a
// row holding 0, so a missing row counts as an error.
int count(Db& db, const QString& table) {
    QSqlQuery q(db.handle());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) || !q.next())
        throw failure(QStringLiteral("counting %1: %2").arg(table, q.lastError().text()));
    return q.value(0).toInt();
}

} // namespace

QString summaryLine(const Summary& s) {
    return QStringLiteral("tarvelo-demo: %1 databases and dbconfig.ini in %2: %3 product rows (%4 families), "
                          "%5 calculations, %6 sale lines, %7 receipts at the head store; %8 s")
        .arg(s.databases)
        .arg(s.outDir)
        .arg(s.productRows)
        .arg(s.families)
        .arg(s.calculations)
        .arg(s.salesLines)
        .arg(s.receipts)
        .arg(s.seconds, 0, 'f', 1);
}

Summary generate(const Options& options) {
    QElapsedTimer timer;
    timer.start();
    if (options.outDir.isEmpty()) throw failure(QStringLiteral("no output folder given (--out DIR)"));
    if (options.products < 1) throw failure(QStringLiteral("the number of products must be at least 1"));
    // locationOf joins server and path with a colon, so HOST/PORT and /srv/demo become
    // HOST/PORT:/srv/demo/xrm-1.fdb.
    if (options.server.contains(QLatin1Char(':')))
        throw failure(
            QStringLiteral("server must be HOST or HOST/PORT, without ':' or a path: %1").arg(options.server));

    const QString dir = QFileInfo(options.outDir).absoluteFilePath();
    const QFileInfo info(dir);
    bool createdDir = false;
    if (info.exists()) {
        if (!info.isDir()) throw failure(QStringLiteral("%1 exists and is not a folder").arg(dir));
        // Hidden and system entries count too. This check stays outside the try block below, whose
        // handler deletes files by name and must not meet files that were there before.
        if (!QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            throw failure(QStringLiteral("%1 is not empty; refusing to overwrite anything there").arg(dir));
    } else {
        if (!QDir().mkpath(dir)) throw failure(QStringLiteral("cannot create the folder %1").arg(dir));
        // Only a folder made here may be removed on failure.
        createdDir = true;
    }

    const bool embedded = options.server.isEmpty();
    // The environment variables matter only for a server; embedded access uses SYSDBA with an
    // empty password.
    const QString user = embedded ? QStringLiteral("SYSDBA") : qEnvironmentVariable("ISC_USER", "SYSDBA");
    const QString password = embedded ? QString() : qEnvironmentVariable("ISC_PASSWORD");
    auto pathOf = [&](const StoreFile& f) { return QDir(dir).filePath(f.file); };
    auto locationOf = [&](const StoreFile& f) {
        return embedded ? pathOf(f) : options.server + QLatin1Char(':') + pathOf(f);
    };
    // Worker threads report progress too; the lock keeps calls to the callback from overlapping,
    // though they may arrive on different threads.
    std::mutex sayMutex;
    auto say = [&](const QString& line) {
        const std::lock_guard<std::mutex> lock(sayMutex);
        if (options.progress) options.progress(line);
    };

    ensureFirebirdLockDir();
    std::vector<QString> written;
    Summary summary;
    summary.outDir = dir;
    try {
        // The sales dates depend on this day, so a repeatable result needs a fixed date as well as
        // the same seed and product count.
        const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
        const Catalogue catalogue = buildCatalogue(options.products, options.seed, today);
        summary.families = catalogue.families;
        const auto& files = storeFiles();
        const StoreFile& head = files.front();

        // Every file in the folder is ours from here on: remove them all on failure.
        for (const StoreFile& f : files) written.push_back(pathOf(f));
        const int stores = int(files.size()) - 1;
        const StoreFile& support = files.back();
        // The threads only read the catalogue, so it needs no lock. Each database is loaded in one
        // transaction, in the catalogue's table order.
        auto fill = [&](int i) {
            Db db(locationOf(files[i]), user, password);
            db.begin();
            for (const Rows& rows : catalogue.tables) db.insert(rows);
            db.commit();
        };
        auto adjust = [&](int i) {
            Db db(locationOf(files[i]), user, password);
            db.begin();
            adjustForStore(db, i, files[i].key, options.seed);
            db.commit();
            say(QStringLiteral("%1 ready").arg(files[i].file));
        };

        if (embedded) {
            // The head store in full, then byte copies of it for the other stores.
            parallel(2, [&](int k) { createZebDatabase(locationOf(k == 0 ? head : support), user, password); });
            // The connection closes when fill returns, so the head file is complete and no longer
            // open here before it is copied.
            fill(0);
            for (int i = 1; i < stores; ++i) {
                if (!QFile::copy(pathOf(head), pathOf(files[i])))
                    throw failure(QStringLiteral("cannot copy %1 to %2").arg(pathOf(head), pathOf(files[i])));
                QFile::setPermissions(pathOf(files[i]),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
            }
        } else {
            // Files on a server are the server's: each store is created and filled through it.
            parallel(stores + 1, [&](int i) { createZebDatabase(locationOf(files[i]), user, password); });
            parallel(stores, fill);
        }
        {
            // Counted before adjust runs, and in a block of its own so that this connection is
            // closed by then.
            Db db(locationOf(head), user, password);
            db.begin();
            summary.productRows = count(db, "Produtos");
            summary.calculations = count(db, "Calculo");
            summary.salesLines = count(db, "pedidos_produtos");
            summary.receipts = count(db, "entradas");
            db.commit();
            say(QStringLiteral("%1: %2 product rows").arg(head.file).arg(summary.productRows));
        }
        // Each store its own prices, stock and sales; one connection per thread.
        parallel(stores, adjust);
        {
            Db db(locationOf(support), user, password);
            db.begin();
            fillSupport(db);
            db.commit();
        }
        say(QStringLiteral("%1 ready").arg(support.file));

        // dbconfig.ini last: when it is there, every database it names is complete.
        QByteArray ini = "[DB]\n";
        // Lines take the form key=location, including the server prefix when there is one.
        for (const StoreFile& f : files) ini += f.key.toUtf8() + '=' + locationOf(f).toUtf8() + '\n';
        const QString iniPath = QDir(dir).filePath(QStringLiteral("dbconfig.ini"));
        written.push_back(iniPath);
        try {
            replaceFile(iniPath, ini);
        } catch (const FileError& e) {
            throw failure(QStringLiteral("cannot write %1: %2").arg(iniPath, QString::fromUtf8(e.what())));
        }
        summary.databases = int(files.size());
    } catch (const std::exception& e) {
        // The connections opened in the try block are closed by now, since unwinding destroyed
        // them and parallel waited for its threads. Removing a file that was never created does
        // nothing.
        for (const QString& f : written) QFile::remove(f);
        if (createdDir) QDir().rmdir(dir);
        throw failure(QStringLiteral("%1 (the files written so far were removed)").arg(QString::fromUtf8(e.what())));
    }
    summary.seconds = timer.elapsed() / 1000.0;
    return summary;
}

} // namespace tarvelo::demo
