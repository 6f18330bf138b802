// The colour questions' palette calibration and choices.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "MxEngineEx/question/ColourQuestions.h"
#include "platform/image/Image.h"

namespace {

// A white picture of eight columns, column c painted with zone colour c from row top[c] down.
mx::Image Zones(const std::array<ColourState::Colour, 8>& zones, const std::array<int, 8>& top,
                int height = 16) {
    mx::Image picture;
    EXPECT_TRUE(picture.Create(8, height, 24));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* pixel = picture.Row(y) + 3 * x;
            // A column whose first painted row is 14 in a height of 16 gets two rows of colour;
            // the rows above its top stay white.
            const ColourState::Colour& colour = y >= top[static_cast<std::size_t>(x)]
                                                    ? zones[static_cast<std::size_t>(x)]
                                                    : ColourState::Colour{255, 255, 255};
            // The colour's three values go into the pixel's bytes in memory order, so palette
            // entries can be compared with pixels without swapping channels.
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
        }
    return picture;
}

} // namespace

TEST(ColourQuestions, ZonesOfTheDefaultColoursKeepThePaletteAndGiveTheMedianTopRow) {
    ColourState state;
    const mx::Image picture = Zones(ColourState::DefaultPalette(), {2, 3, 5, 7, 10, 11, 12, 14});
    ASSERT_TRUE(CalibrateColours(state, picture));
    EXPECT_EQ(state.palette, ColourState::DefaultPalette());
    // Eight top rows have no single middle, so the two in the centre, 7 and 10, are averaged in
    // whole numbers: 17 / 2 gives 8.
    EXPECT_EQ(state.firstRow, (7 + 10) / 2) << "the mean of the two middle top rows";

    ColourState odd;
    std::array<ColourState::Colour, 8> zones = ColourState::DefaultPalette();
    zones[7] = {255, 255, 255}; // black has no zone (white is far from it): seven rows are kept
    // The top row 14 given for the last column has no effect, as that column is white throughout.
    // The median is taken over 2, 3, 5, 7, 10, 11 and 12.
    ASSERT_TRUE(CalibrateColours(odd, Zones(zones, {2, 3, 5, 7, 10, 11, 12, 14})));
    EXPECT_EQ(odd.firstRow, 7) << "the middle one of seven";
    EXPECT_EQ(odd.palette[7], (ColourState::Colour{0, 0, 0}));
}

TEST(ColourQuestions, AZoneReplacesItsColourOnlyBelowASquaredDistanceOf1000) {
    // 999 is no sum of three squares: 998 is the nearest distance a pixel can have below 1000.
    struct Case {
        ColourState::Colour zone;
        bool replaced;
    };
    // Measured from 0xA9 in each channel, the first zone lies at 1 + 36 + 961 = 998 and replaces
    // the colour; the second lies at 0 + 100 + 900 = 1000, and the limit itself no longer counts.
    const Case cases[] = {{{0xA9 - 1, 0xA9 - 6, 0xA9 - 31}, true}, {{0xA9, 0xA9 - 10, 0xA9 - 30}, false}};
    for (const Case& c : cases) {
        ColourState state;
        std::array<ColourState::Colour, 8> zones = ColourState::DefaultPalette();
        zones[0] = c.zone;
        ASSERT_TRUE(CalibrateColours(state, Zones(zones, {1, 1, 1, 1, 1, 1, 1, 1})));
        EXPECT_EQ(state.palette[0], c.replaced ? c.zone : ColourState::DefaultPalette()[0]) << c.replaced;
    }
}

TEST(ColourQuestions, APictureWithoutPixelsChangesNothing) {
    ColourState state;
    // A value set beforehand shows that a refused picture leaves the row untouched as well as the
    // palette.
    state.firstRow = 4;
    EXPECT_FALSE(CalibrateColours(state, mx::Image{}));
    mx::Image grey;
    ASSERT_TRUE(grey.Create(4, 4, 8));
    EXPECT_FALSE(CalibrateColours(state, grey));
    EXPECT_EQ(state.firstRow, 4);
    EXPECT_EQ(state.palette, ColourState::DefaultPalette());
}

TEST(ColourQuestions, ChoicesFillTwoRowsInOrderAndTheAutomaticChoiceTakesTheLastColourOfARow) {
    ColourState state;
    // Chooses 6, 5, 4, 7, 2, 1, 0 for questions 10 to 16. A choice returns the colour's index plus
    // one, so colour 6 gives 7.
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(ChooseColourIn(state, 6 - c == 3 ? 7 : 6 - c, true, 10 + c), (6 - c == 3 ? 7 : 6 - c) + 1);
    // Row 0 holds 6, 5, 4, 7, 2, 1, 0 at places 1 ... 7: colour 3 is left.
    EXPECT_EQ(AutoChooseColourIn(state, 17), 4);
    // The table also holds index plus one: the fourth choice, colour 7, is stored as 8, and the
    // automatic one, colour 3, as 4.
    EXPECT_EQ(state.table[0][3], 8);
    EXPECT_EQ(state.table[0][7], 4);
    EXPECT_EQ(state.count, 8);
    EXPECT_EQ(state.colouredQuestion, 17);
    EXPECT_EQ(AutoChooseColourIn(state, 18), std::nullopt) << "a row just begun is not completed";

    // The second row: with every colour used the unforced choice finds none; after "clr" it takes colour 0.
    EXPECT_EQ(ChooseColourIn(state, -1, false, 19), std::nullopt);
    // Only the used colours are forgotten. The table and the count of 8 stay, so the next choice
    // lands in the second row.
    state.used.clear();
    EXPECT_EQ(ChooseColourIn(state, 0, true, 19), 1);
    EXPECT_EQ(ChooseColourIn(state, 1, true, 20), 2);
    EXPECT_EQ(ChooseColourIn(state, -1, false, 21), 3) << "the first colour not used";
    EXPECT_EQ(state.table[1][2], 3);
    // Five more choices on top of 8 + 3 fill the table's 16 places.
    for (int c = 3; c < 8; ++c)
        ChooseColourIn(state, c, true, 22);
    EXPECT_EQ(state.count, 16);
    const ColourState full = state;
    EXPECT_EQ(ChooseColourIn(state, 0, true, 30), std::nullopt) << "a seventeenth choice";
    EXPECT_EQ(AutoChooseColourIn(state, 30), std::nullopt);
    EXPECT_EQ(state.table, full.table);
    EXPECT_EQ(state.count, 16);
    // A refused choice does not record its question: 22 is from the last one that succeeded, not
    // 30.
    EXPECT_EQ(state.colouredQuestion, 22);
    // The row stays at the last one when the table is full, although 16 / 8 would give 2.
    EXPECT_EQ(state.CurrentRow(), 1);
    EXPECT_EQ(ChooseColourIn(state, 8, true, 30), std::nullopt) << "no such colour";
}

TEST(ColourQuestions, APixelChoosesTheColourItHoldsExactlyAtOrBelowTheFirstSelectableRow) {
    ColourState state;
    // The zones fill all six rows, so a refusal above the first selectable row comes from the row
    // limit and not from a white pixel.
    const mx::Image picture = Zones(ColourState::DefaultPalette(), {0, 0, 0, 0, 0, 0, 0, 0}, 6);
    state.firstRow = 2;
    EXPECT_EQ(ColourAtPixel(state, picture, 3, 2), 3);
    EXPECT_EQ(ColourAtPixel(state, picture, 3, 1), std::nullopt) << "above the first selectable row";
    EXPECT_EQ(ColourAtPixel(state, picture, 8, 2), std::nullopt);
    EXPECT_EQ(ColourAtPixel(state, picture, -1, 2), std::nullopt);
    EXPECT_EQ(ColourAtPixel(state, picture, 3, 6), std::nullopt);
    // One channel changes by a single step. Calibration tolerates such a difference, but the
    // lookup compares exactly.
    state.palette[3][0] ^= 1;
    EXPECT_EQ(ColourAtPixel(state, picture, 3, 2), std::nullopt) << "a near colour is not the zone's";
}
