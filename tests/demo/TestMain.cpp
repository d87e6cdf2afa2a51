// QtSql needs an application object; embedded Firebird needs a lock folder this user can write.
#include "demo/Schema.h"
#include "support/EndOfTests.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    tarvelo::ensureFirebirdLockDir();
    tarvelo::test::endOfTests(RUN_ALL_TESTS());
}
