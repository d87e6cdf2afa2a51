/*
 * Creates one Firebird database by feeding isql-fb a single script on stdin and judging the run by
 * its exit code. createZebDatabase checks the location, builds the script, runs it and, when it
 * fails, looks for a marker in the output to learn whether a database came into being that has to
 * be removed. splitLocation decides between embedded and server mode, which differ in the check
 * beforehand and in the cleanup. Failures found here leave as std::runtime_error, whose text is
 * UTF-8.
 */
#include "demo/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvelo {

namespace {

std::runtime_error failure(const QString& text) { return std::runtime_error(text.toStdString()); }

// A text that goes between single quotes in SQL: quotes doubled, no control characters.
QString sqlQuoted(const QString& text) {
    // A line break inside the location would break up the statement it is pasted into, so control
    // characters are refused, not escaped. A quote is legal: /d/a'b becomes '/d/a''b'.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw failure(QStringLiteral("database location contains a control character: %1").arg(text));
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// The readable part of isql's output: its error lines, without blank lines.
QString isqlMessage(const QByteArray& err, const QByteArray& out) {
    QString text = QString::fromLocal8Bit(err).trimmed();
    if (text.isEmpty()) text = QString::fromLocal8Bit(out).trimmed();
    // Carriage returns go first; otherwise "\r\n\r\n" would hold no "\n\n" for the loop below to
    // collapse.
    text.replace(QLatin1String("\r"), QString());
    while (text.contains(QLatin1String("\n\n"))) text.replace(QLatin1String("\n\n"), QLatin1String("\n"));
    return text.isEmpty() ? QStringLiteral("isql-fb failed without a message") : text;
}

struct IsqlResult {
    int exitCode = -1;
    QByteArray out, err;
};

IsqlResult runIsql(const QByteArray& input, const QString& user, const QString& password) {
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), user.isEmpty() ? QStringLiteral("SYSDBA") : user);
    // An ISC_PASSWORD inherited from the parent process must not stand in for a password the
    // caller left empty.
    if (password.isEmpty()) env.remove(QStringLiteral("ISC_PASSWORD"));
    else env.insert(QStringLiteral("ISC_PASSWORD"), password);
    isql.setProcessEnvironment(env);
    // -q: no banner; -bail: stop at the first failing statement; SQL comes on stdin.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail")});
    if (!isql.waitForStarted(10000))
        throw failure(QStringLiteral("cannot run isql-fb (package firebird3.0-utils): %1").arg(isql.errorString()));
    isql.write(input);
    // Closing stdin gives isql its end of input; without it the process would wait for more SQL
    // until the timeout.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(300000)) {
        isql.kill();
        // The second wait lets the killed process end before the QProcess object is destroyed.
        isql.waitForFinished(5000);
        throw failure(QStringLiteral("isql-fb did not finish"));
    }
    IsqlResult r;
    r.out = isql.readAllStandardOutput();
    r.err = isql.readAllStandardError();
    // The exit code means nothing after a crash, so -1 keeps the caller's test for 0 from reading
    // it as success.
    r.exitCode = isql.exitStatus() == QProcess::NormalExit ? isql.exitCode() : -1;
    return r;
}

} // namespace

DatabaseLocation splitLocation(const QString& location) {
    // "host/3050:/d/a.fdb" splits into "host/3050" and "/d/a.fdb". Testing for the leading slash
    // first keeps a colon inside an absolute path from being cut off as a server name.
    if (location.startsWith(QLatin1Char('/'))) return {QString(), location};
    const qsizetype colon = location.indexOf(QLatin1Char(':'));
    if (colon <= 0) return {QString(), location};
    return {location.left(colon), location.mid(colon + 1)};
}

void createZebDatabase(const QString& location, const QString& user, const QString& password) {
    ensureFirebirdLockDir();
    const DatabaseLocation loc = splitLocation(location);
    if (loc.path.isEmpty() || !loc.path.startsWith(QLatin1Char('/')))
        throw failure(QStringLiteral("database location needs an absolute path: '%1'").arg(location));
    const bool embedded = loc.server.isEmpty();
    // This check must come before the run: the cleanup below deletes loc.path, which must then be
    // a file this call made. A path on a server is not checked here.
    if (embedded && QFileInfo::exists(loc.path))
        throw failure(QStringLiteral("database file already exists: %1").arg(loc.path));

    // The marker line tells a failed create (nothing to clean up) from a failed schema.
    const QString quoted = sqlQuoted(location);
    QByteArray input;
    input += "SET SQL DIALECT 3;\n";
    input += "CREATE DATABASE " + quoted.toUtf8() + " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n";
    input += "SELECT 'TARVELO-DATABASE-CREATED' FROM RDB$DATABASE;\n";
    input += zebSchemaSql().toUtf8();
    input += "\nCOMMIT;\n";

    const IsqlResult r = runIsql(input, user, password);
    if (r.exitCode == 0) return;
    const QString message = isqlMessage(r.err, r.out);
    if (r.out.contains("TARVELO-DATABASE-CREATED")) {
        // Created but not completed: do not leave a half-made database behind.
        if (embedded) {
            QFile::remove(loc.path);
        } else {
            const QByteArray drop = "CONNECT " + quoted.toUtf8() + ";\nDROP DATABASE;\n";
            // The result of the drop is ignored, so the caller still gets the message of the
            // original failure.
            runIsql(drop, user, password);
        }
    }
    throw failure(QStringLiteral("creating database %1 failed: %2").arg(location, message));
}

} // namespace tarvelo
