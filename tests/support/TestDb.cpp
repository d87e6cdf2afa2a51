/*
 * Gives database tests their files, credentials and connections, either embedded or through the
 * server named in the environment. A DbFolder holds one test's databases; creating one normally
 * copies a cached schema template, while a server user other than SYSDBA gets a database created
 * from scratch. The remaining helpers work on the locations it returns: they write the
 * configuration that points at them, run statements, hold a change uncommitted or read results
 * back. Server, user and password are read from the environment on each call, so they must stay
 * the same throughout a test.
 */
#include "support/TestDb.h"

#include "demo/Schema.h"
#include "data/Stores.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

namespace tarvelo::test {

QString testServer() { return qEnvironmentVariable("TARVELO_TEST_SERVER"); }

// ISC_USER counts only when a test server is set; an embedded run uses SYSDBA whatever the
// environment says.
QString testUser() {
    if (testServer().isEmpty()) return "SYSDBA";
    QString u = qEnvironmentVariable("ISC_USER");
    return u.isEmpty() ? "SYSDBA" : u;
}

QString testPassword() { return testServer().isEmpty() ? QString() : qEnvironmentVariable("ISC_PASSWORD"); }

DbFolder::DbFolder() : dir_(QDir::tempPath() + "/tarvelo-test-XXXXXX") {
    // A server running as another user must be able to create files here.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
}

QString DbFolder::path(const QString& file) const { return QDir(dir_.path()).filePath(file); }

QString DbFolder::location(const QString& file) const {
    const QString s = testServer();
    return s.isEmpty() ? path(file) : s + ":" + path(file);
}

namespace {

// An empty ZEB database made once per schema text and user id, shared by the test processes
// that follow: copying it is much cheaper than creating each database with isql.
QString schemaTemplate() {
    // The hash is part of the file name, so a changed schema text gets a new template instead of
    // reusing a stale one.
    const QByteArray hash = QCryptographicHash::hash(zebSchemaSql().toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString name = QString("%1/tarvelo-schema-%2-%3.fdb")
                             .arg(QDir::tempPath())
                             .arg(static_cast<qulonglong>(getuid()))
                             .arg(QString::fromLatin1(hash.left(16)));
    if (QFileInfo::exists(name)) return name;
    // Made under a name of its own, then renamed: another process never sees half a template.
    QTemporaryDir work(QDir::tempPath() + "/tarvelo-schema-XXXXXX");
    // The working folder is also under the temporary path, so the rename normally stays within one
    // file system, where it is atomic. The folder is removed on return, after the finished file
    // has moved out of it.
    const QString made = QDir(work.path()).filePath("schema.fdb");
    createZebDatabase(made, "SYSDBA", QString());
    // A failed rename is accepted if the template exists by now: another process with the same
    // schema and user id has stored it in the meantime.
    if (::rename(made.toLocal8Bit().constData(), name.toLocal8Bit().constData()) != 0 && !QFileInfo::exists(name))
        throw std::runtime_error("cannot store the schema template " + name.toStdString());
    return name;
}

} // namespace

QString DbFolder::create(const QString& file) const {
    const QString loc = location(file);
    // The template's owner is SYSDBA: a database for another server user is created as that user.
    if (testUser().compare("SYSDBA", Qt::CaseInsensitive) != 0) {
        createZebDatabase(loc, testUser(), testPassword());
        return loc;
    }
    // The copy goes through the file system even when a server is used, so this is the plain path,
    // while the caller gets the location.
    const QString target = path(file);
    if (QFileInfo::exists(target)) throw std::runtime_error("database file already exists: " + target.toStdString());
    if (!QFile::copy(schemaTemplate(), target))
        throw std::runtime_error("cannot copy the schema to " + target.toStdString());
    // A server running as another user must be able to write it.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
    return loc;
}

// Stores are matched by name but written under their ini key; an entry of `lojas` that matches no
// known store is ignored. An existing dbconfig.ini is replaced.
void writeDbConfig(const QString& dir, const DbFolder& folder, const std::map<std::string, QString>& lojas,
                   const QString& suporte) {
    QString ini = "[DB]\n";
    for (const StoreInfo& st : stores()) {
        auto it = lojas.find(st.name);
        const QString loc = it != lojas.end() ? it->second : folder.location(QString("missing-%1.fdb").arg(st.iniKey));
        // Both values go in with one call, so a percent sign and digit inside the first is not
        // taken for a placeholder.
        ini += QString("%1=%2\n").arg(st.iniKey, loc);
    }
    ini += "SUPORTE=" + suporte + "\n";
    QFile f(QDir(dir).filePath("dbconfig.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write dbconfig.ini");
    f.write(ini.toUtf8());
}

// The result follows the column order, so index 0 is Veldra1 and index 5 is Veldra6. The values
// come from the first row of the result.
std::vector<double> productPrices(QueryPair& q, long long codigo) {
    Rows r = q.open("select Veldra1, Veldra2, Veldra3, Veldra4, Veldra5, Veldra6 from Produtos where Codigo = :codigo",
                    {{":codigo", codigo}});
    std::vector<double> v;
    for (const char* c : {"Veldra1", "Veldra2", "Veldra3", "Veldra4", "Veldra5", "Veldra6"})
        v.push_back(r.number(0, c));
    return v;
}

// A log that cannot be opened gives the same empty text as one that does not exist.
QString readErrorLog(const QString& dir) {
    QFile f(QDir(dir).filePath("ZEBError.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void useTestCredentials(Connection& c) { c.setParams({"user_name=" + testUser(), "password=" + testPassword()}); }

// Location and credentials are set before the connection is opened, since opening it uses them.
void connectTest(Connection& c, const QString& location) {
    c.setDatabaseName(location);
    useTestCredentials(c);
    c.connect();
}

// The transaction starts before the statement so that the change belongs to it, and nothing here
// commits it. `t` is declared after `c` and is therefore destroyed first, while its connection
// still exists.
Trava::Trava(const QString& loja, const QString& sql) {
    connectTest(c, loja);
    t = std::make_unique<Transaction>(c, 30);
    QueryPair(c, "q").exec(sql);
}

// Uses a connection of its own for the call and runs the statements in the order given, so later
// ones can build on earlier ones.
void execSql(const QString& location, std::initializer_list<QString> statements) {
    Connection c("test-exec");
    useTestCredentials(c);
    c.setDatabaseName(location);
    c.connect();
    QueryPair q(c, "q");
    for (const QString& s : statements) q.exec(s);
    c.disconnect();
}

QString permissao(int id, const QString& name, const QString& users) {
    return QString("insert into Propriedade (ID, NOME, VALOR) values (%1, '%2', '%3')").arg(id).arg(name, users);
}

// The file name is fixed, so call this once per folder: when the schema is copied, a second call
// throws because the file already exists.
QString createSuporte(const DbFolder& folder, const QString& users) {
    const QString suporte = folder.create("suporte.fdb");
    execSql(suporte, {permissao(1, "PERMISSAO_CALCULO", users)});
    return suporte;
}

} // namespace tarvelo::test
