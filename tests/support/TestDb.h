#pragma once
#include "data/Database.h"

#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvelo::test {

// The server the database tests run against ("127.0.0.1/3057"), or empty for embedded.
QString testServer();
// Credentials for the test databases: the server's (ISC_USER/ISC_PASSWORD) or SYSDBA embedded.
QString testUser();
QString testPassword();

// A fresh folder for one test's databases, removed afterwards.
class DbFolder {
public:
    DbFolder();
    QString path(const QString& file) const;
    // The location of a database file in the folder: a plain path, or through the test server.
    QString location(const QString& file) const;
    // Creates a database with the ZEB schema and returns its location.
    QString create(const QString& file) const;
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Another program's uncommitted change to a row of a database, held until this goes.
struct Trava {
    Connection c{"outro-programa"};
    std::unique_ptr<Transaction> t;
    Trava(const QString& loja, const QString& sql);
};

// Runs statements on a database, each committed on its own.
void execSql(const QString& location, std::initializer_list<QString> statements);

// The statement that gives `users` (';'-separated) the permission `name`, as row `id` of the
// support database.
QString permissao(int id, const QString& name, const QString& users);

// Creates suporte.fdb in `folder` with the price-calculation permission for `users` (row 1) and
// returns its location.
QString createSuporte(const DbFolder& folder, const QString& users = testUser());

// Writes dir/dbconfig.ini: each store at its location in `lojas` (by store name), every other
// store at a file of `folder` that does not exist, and the support database at `suporte`.
void writeDbConfig(const QString& dir, const DbFolder& folder, const std::map<std::string, QString>& lojas,
                   const QString& suporte);

// The six prices (Veldra1 … Veldra6) of product `codigo`, read through `q`.
std::vector<double> productPrices(QueryPair& q, long long codigo);

// The text of dir/ZEBError.log, empty when there is none.
QString readErrorLog(const QString& dir);

// Points a connection at a database with the test credentials.
void useTestCredentials(Connection& c);
// Connects `c` to `location` with the test's credentials.
void connectTest(Connection& c, const QString& location);

} // namespace tarvelo::test
