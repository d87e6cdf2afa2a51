#pragma once
// The end of a test program that used QtSql, while its application object still lives.
#include "data/StopSignals.h"

#include <QSqlDatabase>
#include <QStringList>

#include <ibase.h>

#include <cstdio>
#include <cstdlib>

namespace tarvelo::test {

// A connection still registered when the application object goes is closed by QtSql's exit
// routine, after the objects that used it, and its detach from Firebird then runs inside Qt's
// exit (and can wait there on a server that is gone). Every test closes its own: one left is
// named, closed here and fails the run. Then the Firebird client ends its threads, within 10 s,
// and the program ends here: QtSql's exit routine, which the application object's destructor
// runs, was seen to spin after a run whose tests had all passed, with nothing left for it to do.
[[noreturn]] inline void endOfTests(int rc) {
    const QStringList left = QSqlDatabase::connectionNames();
    if (!left.isEmpty()) {
        std::fprintf(stderr, "conexões ainda abertas ao fim dos testes: %s\n", left.join(", ").toUtf8().constData());
        for (const QString& n : left) {
            QSqlDatabase::database(n, false).close();
            QSqlDatabase::removeDatabase(n);
        }
        rc = 1;
    }
    // The client's shutdown was seen not to return once after every test had passed: it gets 15 s,
    // and a shutdown that does not end is said plainly (the tests' result stands).
    if (!tarvelo::shutdownFirebird(10000, fb_shutrsn_app_stopped, std::chrono::seconds(15)))
        std::fprintf(stderr, "aviso: o cliente Firebird não terminou em 15 s depois dos testes\n");
    std::fflush(nullptr);
    std::_Exit(rc);
}

} // namespace tarvelo::test
