/*
 * Pins down the character class functions byte by byte, mixing hand-picked cases with sweeps over
 * all 256 values. The cases fix the edges of the letter ranges, the sweeps check totals and
 * consistency between classes, and lower-casing is tested against the same idea of a capital.
 */
#include "lexicon/chclass.h"

#include <initializer_list>

#include "testhost/fixture.h"

using ChClassTest = HostTest;

TEST_F(ChClassTest, LettersOutsideAsciiAreExactlyTheCasedOnes) {
    struct Case {
        int byte, lower, upper;
    };
    const Case cases[] = {
        {0x83, 1, 0}, {0xDF, 1, 0}, {0xFF, 1, 0},  // f-hook, sharp s, y-diaeresis
        {0x9A, 1, 0}, {0x9C, 1, 0}, {0x8A, 0, 1}, {0x8C, 0, 1}, {0x9F, 0, 1},
        {0x8E, 0, 0}, {0x9E, 0, 0},                // Z-caron: no letter here
        {0xAA, 0, 0}, {0xBA, 0, 0}, {0xB5, 0, 0},  // ordinal indicators, micro sign
        {0xD7, 0, 0}, {0xF7, 0, 0},                // multiplication and division signs
        {0xC0, 0, 1}, {0xD6, 0, 1}, {0xD8, 0, 1}, {0xDE, 0, 1},
        {0xE0, 1, 0}, {0xF6, 1, 0}, {0xF8, 1, 0},
        {0x40, 0, 0}, {0x41, 0, 1}, {0x5A, 0, 1}, {0x5B, 0, 0},
        {0x60, 0, 0}, {0x61, 1, 0}, {0x7A, 1, 0}, {0x7B, 0, 0}, {0x00, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.lower, chIsLower(c.byte)) << std::hex << c.byte;
        EXPECT_EQ(c.upper, chIsUpper(c.byte)) << std::hex << c.byte;
    }
    int lower = 0, upper = 0;
    for (int b = 0; b < 256; b++) {
        lower += chIsLower(b);
        upper += chIsUpper(b);
        // A byte in both classes could otherwise cancel out a missing one in the totals below.
        EXPECT_FALSE(chIsLower(b) && chIsUpper(b)) << b;
    }
    // In order: a-z; 0x83, 0x9A, 0x9C and 0xDF; 0xE0-0xF6; 0xF8-0xFF. The gap is the division
    // sign, 0xF7.
    EXPECT_EQ(26 + 4 + 23 + 8, lower);
    EXPECT_EQ(26 + 3 + 23 + 7, upper);
}

TEST_F(ChClassTest, LowerCasingMapsEveryCapitalToItsPartner) {
    const int pairs[][2] = {{'A', 'a'}, {'Z', 'z'}, {0xC0, 0xE0}, {0xD6, 0xF6}, {0xD8, 0xF8},
                            {0xDE, 0xFE}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x9F, 0xFF},
                            {0xD7, 0xD7}, {0x8E, 0x8E}, {0xDF, 0xDF}, {0x00, 0x00}};
    for (const auto &p : pairs) EXPECT_EQ(p[1], chToLower(p[0])) << std::hex << p[0];
    for (int b = 0; b < 256; b++) {
        if (chIsUpper(b)) {
            // This only proves that the result is some small letter; the pairs above pin the exact
            // partner for the range edges.
            EXPECT_TRUE(chIsLower(chToLower(b))) << b;
        } else {
            EXPECT_EQ(b, chToLower(b)) << b;
        }
    }
}

TEST_F(ChClassTest, WordCharsAreLettersDigitsFullStopAndPlus) {
    for (int b : std::initializer_list<int>{'.', '+', '0', '9', 'a', 'Z', 0xE9, 0x83, 0x9F}) EXPECT_EQ(1, chIsWordChar(b)) << b;
    for (int b : std::initializer_list<int>{'-', '\'', ',', '_', ':', ' ', 0x92, 0xB5, 0xAA, 0x8E, 0x00, 0xD7})
        EXPECT_EQ(0, chIsWordChar(b)) << b;
}
