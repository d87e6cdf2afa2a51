// Test main for code that needs a Qt application object (QtSql, Widgets).
#include "demo/Schema.h"

#ifdef TARVELO_TEST_WIDGETS
#include <QApplication>
#endif
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TARVELO_TEST_WIDGETS
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    tarvelo::ensureFirebirdLockDir();
    return RUN_ALL_TESTS();
}
