// QtSql needs an application object; embedded Firebird needs a lock folder this user can write.
#include "demo/Schema.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    tarvelo::ensureFirebirdLockDir();
    return RUN_ALL_TESTS();
}
