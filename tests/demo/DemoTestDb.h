#pragma once
// Shared helpers of the schema and generator tests: where test databases go (embedded, or
// through TARVELO_TEST_SERVER) and a small connection that closes itself.
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace tarvelo::demotest {

inline QString server() { return qEnvironmentVariable("TARVELO_TEST_SERVER"); }
inline QString user() {
    return server().isEmpty() ? QStringLiteral("SYSDBA") : qEnvironmentVariable("ISC_USER", "SYSDBA");
}
inline QString password() { return server().isEmpty() ? QString() : qEnvironmentVariable("ISC_PASSWORD"); }

// A temporary folder that a server running as another user can write into.
class Folder {
public:
    Folder() : dir_(QStringLiteral("/tmp/tarvelo-demotest-XXXXXX")) {
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther |
                                               QFileDevice::ExeOther);
    }
    QString path(const QString& file) const { return dir_.path() + QLatin1Char('/') + file; }
    QString location(const QString& file) const {
        return server().isEmpty() ? path(file) : server() + QLatin1Char(':') + path(file);
    }
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// An open connection; statements run in autocommit unless a transaction is started.
class Conn {
public:
    explicit Conn(const QString& location, const QString& userName = user(), const QString& pw = password())
        : name_(QStringLiteral("demotest-%1").arg(++counter())) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name_);
        db.setDatabaseName(location);
        db.setUserName(userName);
        db.setPassword(pw);
        if (!db.open())
            ADD_FAILURE() << "cannot open " << location.toStdString() << ": " << db.lastError().text().toStdString();
    }
    ~Conn() {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    // Runs a statement with positional values; the error text, or empty on success.
    QString exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(db());
        if (!q.prepare(sql)) return q.lastError().text();
        for (qsizetype i = 0; i < values.size(); ++i) q.bindValue(int(i), values[i]);
        if (!q.exec()) return q.lastError().text();
        return {};
    }
    // The first column of the first row, or an invalid QVariant.
    QVariant value(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        EXPECT_TRUE(q.prepare(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        for (qsizetype i = 0; i < values.size(); ++i) q.bindValue(int(i), values[i]);
        EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }
    long long count(const QString& sql, const QVariantList& values = {}) { return value(sql, values).toLongLong(); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    QString name_;
};

} // namespace tarvelo::demotest
