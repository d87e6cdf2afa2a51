/*
 * Runs the tests under a QApplication on Qt's offscreen platform; builds with TARVELO_TEST_SCREEN
 * first install two modules.
 */
#ifdef TARVELO_TEST_SCREEN
#include "promotions/Promocoes.h"
#include "saving/Gravacao.h"
#endif

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TARVELO_TEST_SCREEN
    tarvelo::instalaPromocoes();
    tarvelo::instalaGravacao();
#endif
    return RUN_ALL_TESTS();
}
