#include "engine/Engine.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST(PrecoUnico, LevelsByRangeAndStoreRoundedFromTheFullQuotient) {
    struct Case {
        long long codigo;
        double x;
        bool faixa;
        std::array<double, 6> niveis;
    };
    const Case cases[] = {
        {1000001, 100, false, {95.5, 100, 102.5, 105, 105, 110.25}},
        {4999999, 100, true, {95.5, 100, 102.5, 105, 100, 110}},
        {5000001, 100, false, {97, 100, 101.52, 103.07, 103.07, 108.22}},
        {7000001, 100, false, {99, 100, 101, 102.01, 102.01, 107.11}},
        // 12,375 and 2,625 are exact doubles: their quotient by the double nearest 0,01 lies just
        // below the half, where a quotient in doubles would see a tie.
        {7000001, 12.5, false, {12.37, 12.5, 12.62, 12.75, 12.75, 13.39}},
        {1000001, 2.5, false, {2.39, 2.5, 2.56, 2.62, 2.62, 2.76}},
        {1000001, 1.15, false, {1.10, 1.15, 1.18, 1.21, 1.21, 1.27}},
        // Level 4 from the unrounded level 3: 10 / 0,985 / 0,985 = 10,3069 (from 10,15 it would be 10,30).
        {5000001, 10, false, {9.70, 10, 10.15, 10.31, 10.31, 10.82}},
        // The counter band of x at the three band stores.
        {1000001, 0.5, true, {0.48, 0.5, 0.51, 0.53, 1, 1.1}},
        {1000001, 17.99, true, {17.18, 17.99, 18.44, 18.89, 21.59, 23.75}},
        {5000001, 24.99, true, {24.24, 24.99, 25.37, 25.76, 28.24, 31.06}},
        {7000001, 89.99, true, {89.09, 89.99, 90.89, 91.80, 90.89, 99.98}},
        {1000001, 90, true, {85.95, 90, 92.25, 94.5, 90, 99}},
    };
    for (const Case& c : cases) {
        const auto n = NiveisPrecoUnico(c.codigo, c.x, c.faixa);
        ASSERT_TRUE(n) << c.codigo;
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ((*n)[i], c.niveis[i]) << c.codigo << " x " << c.x << " level " << i + 1;
    }
}

TEST(PrecoUnico, CodesOutsideTheDefiningRangesGetNoLevels) {
    for (long long codigo : {999999LL, 6000001LL, 6999999LL, 8000001LL, 9000001LL, 10000000LL})
        EXPECT_FALSE(NiveisPrecoUnico(codigo, 100, false)) << codigo;
}
