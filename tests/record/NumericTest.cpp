/*
 * Checks the conversions between numbers and the text of the fields, with a comma for decimals and
 * dots for thousands, and the lookup from a code to its price table. Formatting and parsing are
 * tested separately and then against each other, up to the largest double. Two rounding rules live
 * side by side and must not be swapped: 96.875 is written as "96,88" by formatFixed but becomes
 * 96,87 through roundToStep. Text that cannot be converted raises ConversionError, except in
 * toIntDef, which returns a fallback.
 */
#include "record/CodeRanges.h"
#include "record/Numeric.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvelo;

struct FormatCase {
    double value;
    int decimals;
    bool thousands;
    const char* shown;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// formatFixed returns a std::string, so the comparison with shown is by content and not by
// pointer.
TEST_P(FormatTest, RoundsHalfAwayFromZeroAtTheFieldDecimals) {
    const auto& c = GetParam();
    EXPECT_EQ(formatFixed(c.value, c.decimals, c.thousands), c.shown);
}

// Only values that binary can hold, such as 1.125, are true halves and test the tie rule. 2.675 is
// stored slightly low and so rounds down. The last row is exact too, since doubles near 1e15 still
// hold a half.
INSTANTIATE_TEST_SUITE_P(
    Fields, FormatTest,
    ::testing::Values(FormatCase{1.125, 2, true, "1,13"}, // an exact half goes up
                      FormatCase{-0.125, 4, false, "-0,1250"},
                      FormatCase{-1.125, 2, true, "-1,13"}, // away from zero on the negative side too
                      FormatCase{1234.56, 2, true, "1.234,56"}, FormatCase{1234567.891, 2, true, "1.234.567,89"},
                      FormatCase{-1234.5, 2, true, "-1.234,50"},
                      FormatCase{999.995, 2, true, "1.000,00"}, // carry through the thousands
                      FormatCase{0.005, 2, true, "0,01"}, FormatCase{0.0049, 2, true, "0,00"},
                      FormatCase{-0.001, 2, true, "0,00"}, // a value that rounds to zero shows no sign
                      FormatCase{0.0, 3, false, "0,000"}, FormatCase{1.8975, 4, false, "1,8975"},
                      FormatCase{96.875, 2, true, "96,88"}, // the plain write rule; the margin has its own
                      FormatCase{2.675, 2, false, "2,67"},  // 2,67499999999999982 at 18 digits
                      FormatCase{12.5, 0, false, "13"}, FormatCase{1e15 + 0.5, 2, true, "1.000.000.000.000.000,50"}));

// Blanks around the number are ignored, and an empty text reads as zero instead of raising an
// error.
TEST(ParseNumber, ReadsWhatTheFieldShows) {
    EXPECT_DOUBLE_EQ(parseNumber("1.234,56", true), 1234.56);
    EXPECT_DOUBLE_EQ(parseNumber("-0,1250", false), -0.125);
    EXPECT_DOUBLE_EQ(parseNumber(" 12,5 ", false), 12.5);
    EXPECT_DOUBLE_EQ(parseNumber("", true), 0.0);
    EXPECT_DOUBLE_EQ(parseNumber("7", false), 7.0);
}

// A dot is accepted only when thousands are allowed, so "12.5" fails here. A second comma fails in
// either mode, and a lone comma or minus has no digits to read.
TEST(ParseNumber, RejectsTextThatIsNotANumber) {
    for (const char* bad : {"12,3,4", "abc", "1,2a", "--1", "12.5", ",", "-"})
        EXPECT_THROW(parseNumber(bad, false), ConversionError) << bad;
    EXPECT_THROW(parseNumber("1,2,3", true), ConversionError);
    EXPECT_THROW(parseInteger("12x"), ConversionError);
}

TEST(ParseNumber, RoundTripsEveryFormattedValue) {
    for (double v : {0.01, 1.13, -25.0, 1234.56, 96.87, 184.7, 133.45})
        EXPECT_DOUBLE_EQ(parseNumber(formatFixed(v, 2, true), true), v);
}

// The lenient read is all or nothing: "12a" gives the fallback 0, not the leading 12.
TEST(Integers, LenientCodeReadAndThousands) {
    EXPECT_EQ(toIntDef("1234567"), 1234567);
    EXPECT_EQ(toIntDef("12a"), 0);
    EXPECT_EQ(toIntDef(""), 0);
    EXPECT_EQ(formatThousands(1234567), "1.234.567");
    EXPECT_EQ(formatThousands(-1000), "-1.000");
    EXPECT_EQ(formatThousands(12), "12");
}

// Each boundary is tried from both sides: 4999999 is still Normal and 5000000 is already T50. The
// ranges run from 1000000 to 9999999, and the two lookups differ only above that.
TEST(CodeRanges, BoundariesPickTheTable) {
    EXPECT_EQ(priceTableOf(4999999), PriceTable::Normal);
    EXPECT_EQ(priceTableOf(5000000), PriceTable::T50);
    EXPECT_EQ(priceTableOf(999999), PriceTable::None);
    EXPECT_EQ(priceTableOf(9999999), PriceTable::T90);
    EXPECT_EQ(priceTableOf(10000000), PriceTable::None);
    EXPECT_STREQ(priceTableInfo(8123456)->messageLabel, "80.000");
    EXPECT_STREQ(priceTableInfo(1000000)->label, "NORMAL");
    // Above the last range a code has no range, but the rules that let the top table go on
    // upwards give it the 90 000 table; below the first range it has none either way.
    EXPECT_EQ(priceTableOrTop(10000000), PriceTable::T90);
    EXPECT_EQ(priceTableOrTop(123456789), PriceTable::T90);
    EXPECT_EQ(priceTableOrTop(9999999), PriceTable::T90);
    EXPECT_EQ(priceTableOrTop(8000000), PriceTable::T80);
    EXPECT_EQ(priceTableOrTop(999999), PriceTable::None);
    EXPECT_EQ(priceTableOrTop(-5), PriceTable::None);
}

// 0.01 is stored slightly above one hundredth, so 96.875 / 0.01 is just under 9687.5 and rounds to
// 9687. A plain double division would give exactly 9687.5, and the tie would go to the even 9688.
// 0.005 is stored as exactly half of that step, so it is a real tie and goes to 0.
TEST(RoundToStep, DecidesOnTheExactQuotientWithTiesToEven) {
    struct Case {
        double v;
        const char* shown;
    };
    for (const Case& c : std::initializer_list<Case>{
             {96.875, "96,87"}, // the exact quotient lies just below 9 687,5
             {-96.875, "-96,87"},
             {26.125, "26,12"},
             {12.345, "12,35"}, // just above 1 234,5
             {0.025, "0,03"},
             {1.005, "1,00"},
             {0.005, "0,00"}, // an exact half: to the even integer 0
             {50.0, "50,00"},
         })
        EXPECT_EQ(formatFixed(roundToStep(c.v, 0.01), 2, true), c.shown) << c.v;
}

TEST(FormatFixed, ExtremeMagnitudesKeepEveryDigit) {
    // 1e300 has 301 digits before the comma; the comma and two decimals make the other 3.
    EXPECT_EQ(formatFixed(1e300, 2, false).size(), 301u + 3u);
    EXPECT_EQ(formatFixed(-1.7976931348623157e308, 4, true).substr(0, 8), "-179.769");
    EXPECT_EQ(formatFixed(5e-324, 4, false), "0,0000");
    EXPECT_EQ(formatFixed(std::nan(""), 2, true), "NAN");
    EXPECT_THROW(parseNumber(formatFixed(std::nan(""), 2, true), true), ConversionError);
}

// Values past 32 bits must be refused, not wrapped: 4294967297 is 2^32 + 1 and would turn into 1,
// which looks like a valid code. The longest text does not fit in 64 bits either.
TEST(Integers, AnIntegerThatDoesNotFitIn32BitsIsNotAnInteger) {
    struct Case {
        const char* text;
        bool fits;
        long long value;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"2147483647", true, 2147483647LL},
             {"-2147483648", true, -2147483648LL},
             {"  42 ", true, 42},
             {"2147483648", false, 0},
             {"-2147483649", false, 0},
             {"4294967297", false, 0},
             {"4294967346", false, 0},
             {"4295967396", false, 0},
             {"99999999999", false, 0},
             {"99999999999999999999999", false, 0},
         }) {
        if (c.fits) {
            EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
            EXPECT_EQ(toIntDef(c.text), c.value) << c.text;
        } else {
            try {
                parseInteger(c.text);
                ADD_FAILURE() << c.text << " accepted";
            } catch (const ConversionError& e) {
                EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' não é um valor inteiro válido");
            }
            // -7 differs from the default 0, so this shows that the caller's fallback is the one
            // returned.
            EXPECT_EQ(toIntDef(c.text, -7), -7) << c.text; // a code read gives its fallback
        }
    }
}

// The comparison is exact, and against the value rounded to two decimals, because that is what the
// text holds.
TEST(ParseNumber, WhatTheProgramWritesItReadsBack) {
    // Up to the largest double, with thousands dots: every text formatFixed makes parses again.
    for (double v : {1e88, -1e88, 9.99e99, 1e200, 1.7976931348623157e308})
        for (bool dots : {true, false}) EXPECT_EQ(parseNumber(formatFixed(v, 2, dots), dots), roundField(v, 2)) << v;
}

TEST(ParseNumber, TheEchoedTextOfAnErrorIsCut) {
    const std::string longo(10000, '9');
    std::string acentos;
    // Each é takes two bytes, so this is 6000 bytes for 3000 characters, and it tries the cut on
    // text that is not plain ASCII.
    for (int i = 0; i < 3000; ++i) acentos += "é";
    for (const std::string& texto : {longo + "x", std::string(5000, 'a'), acentos}) {
        try {
            parseNumber(texto, true);
            ADD_FAILURE() << "accepted";
        } catch (const ConversionError& e) {
            const std::string m = e.what();
            EXPECT_LT(m.size(), 200u);
            EXPECT_NE(m.find("…' ("), std::string::npos) << m;
            EXPECT_NE(m.find(" caracteres) não é um valor numérico válido"), std::string::npos) << m;
            // Position 1 skips the opening quote of the message.
            EXPECT_EQ(m.compare(1, 10, texto, 0, 10), 0) << m; // it starts with what was typed
        }
    }
    EXPECT_THROW(parseInteger(longo), ConversionError);
    // EXPECT_THROW discards the exception, so the call is repeated to look at its message. On its
    // own this block would pass if nothing were thrown, which is why the check above is needed.
    try {
        parseInteger(longo);
    } catch (const ConversionError& e) { EXPECT_LT(std::string(e.what()).size(), 200u); }
}
