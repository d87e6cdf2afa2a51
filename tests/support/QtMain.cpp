// Test main for code that needs a Qt application object (QtSql, Widgets).
#include "demo/Schema.h"
#include "support/EndOfTests.h"
#ifdef TARVELO_TEST_SCREEN
#include "promotions/Promocoes.h"
#include "saving/Gravacao.h"
#endif

#ifdef TARVELO_TEST_WIDGETS
#include <QApplication>
#endif
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

// The offscreen variable must be in place before QApplication is built, since the constructor
// chooses the platform plugin. endOfTests ends the process itself, so the application object is
// never destroyed and main needs no return.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TARVELO_TEST_WIDGETS
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    tarvelo::ensureFirebirdLockDir();
#ifdef TARVELO_TEST_SCREEN
    tarvelo::instalaPromocoes();
    tarvelo::instalaGravacao();
#endif
    tarvelo::test::endOfTests(RUN_ALL_TESTS());
}
