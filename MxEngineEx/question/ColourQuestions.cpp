// The palette's calibration and the colour choices.
#include "MxEngineEx/question/ColourQuestions.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Limit for the sum of three squared byte differences: 18 off in each byte gives 972 and still
// counts as near, 20 off in each gives 1200 and does not.
constexpr int kNearEnough = 1000;

int SquaredDistance(const std::uint8_t* pixel, const ColourState::Colour& colour) {
    int sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += (pixel[i] - colour[i]) * (pixel[i] - colour[i]);
    return sum;
}

// Compares three bytes, so the fourth byte of a 32 bit pixel plays no part.
bool Equal(const std::uint8_t* pixel, const ColourState::Colour& colour) {
    return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
}

// 0 stands for a picture that cannot be searched (null or below 24 bits); callers must stop on it,
// since a step of 0 would never leave the first pixel of a row.
int BytesPerPixel(const mx::Image& picture) {
    return picture.IsNull() || picture.BitsPerPixel() < 24 ? 0 : picture.BitsPerPixel() / 8;
}

// The colour must come from a pixel of this picture; the 0 after the loops would otherwise look
// like a find in the top row.
int FirstRowHolding(const mx::Image& picture, const ColourState::Colour& colour) {
    const int step = BytesPerPixel(picture);
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* pixel = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x, pixel += step)
            if (Equal(pixel, colour))
                return y;
    }
    return 0;
}

// Callers check that index is 0 ... 7 and count below 16, since both address the table here. The
// table is written before count grows because count picks the row: with count 8, index 2 and place
// 1, table[1][2] becomes 1, count 9 and the answer 3.
std::optional<int> Record(ColourState& state, int index, int place, int number) {
    state.used[index] = 1;
    state.colouredQuestion = number;
    state.table[static_cast<std::size_t>(state.count / ColourState::kColours)]
               [static_cast<std::size_t>(index)] = place;
    ++state.count;
    return index + 1;
}

} // namespace

// The position in this list is the colour index used by the table, the used set and the scale
// answer, so a new order would change the meaning of recorded answers.
std::array<ColourState::Colour, ColourState::kColours> ColourState::DefaultPalette() {
    return {{{0xA9, 0xA9, 0xA9},
             {0x8B, 0x3D, 0x48},
             {0x22, 0x8B, 0x22},
             {0x00, 0x45, 0xFF},
             {0x00, 0xFF, 0xFF},
             {0x85, 0x15, 0xC7},
             {0x24, 0x40, 0x80},
             {0x00, 0x00, 0x00}}};
}

// Filled with -1 because AutoChooseColourIn takes a place below 0 as not chosen; the zeros of a
// plain initialisation would look like choices.
std::array<std::array<int, ColourState::kColours>, 2> ColourState::EmptyTable() {
    std::array<std::array<int, kColours>, 2> table{};
    for (std::array<int, kColours>& row : table)
        row.fill(-1);
    return table;
}

// Replaces near palette entries by bytes really present in the picture, which is what lets
// ColourAtPixel compare exactly. A second call starts from the palette the first one left.
bool CalibrateColours(ColourState& state, const mx::Image& picture) {
    const int step = BytesPerPixel(picture);
    if (step == 0)
        return false;
    const std::array<ColourState::Colour, ColourState::kColours> start = state.palette;
    std::vector<int> rows;
    for (std::size_t c = 0; c < start.size(); ++c) {
        int best = INT_MAX;
        const std::uint8_t* nearest = nullptr;
        for (int y = 0; y < picture.Height(); ++y) {
            const std::uint8_t* pixel = picture.Row(y);
            // Among equal distances the pixel found last wins.
            for (int x = 0; x < picture.Width(); ++x, pixel += step) {
                const int distance = SquaredDistance(pixel, start[c]);
                if (distance <= best) {
                    best = distance;
                    nearest = pixel;
                }
            }
        }
        // A colour without a near pixel keeps its old bytes and adds no row to the middle value
        // below.
        if (nearest == nullptr || best >= kNearEnough)
            continue;
        const ColourState::Colour found{nearest[0], nearest[1], nearest[2]};
        // Searches again from the top, since the nearest pixel is the last one found and may lie
        // at the bottom of its zone.
        rows.push_back(FirstRowHolding(picture, found));
        state.palette[c] = found;
    }
    // The middle of the zones' top rows; with no zone found every row stays selectable.
    std::sort(rows.begin(), rows.end());
    // Drops the smallest and largest row in turn until one or two remain, so a stray match far
    // away has little weight: 10, 12, 14, 200 leaves 12 and 14, and the first row becomes 13.
    while (rows.size() > 2) {
        rows.erase(rows.begin());
        rows.pop_back();
    }
    if (!rows.empty())
        state.firstRow = (rows.front() + rows.back()) / 2;
    return true;
}

// For -1 unforced it calls itself with the first colour absent from the used set; a forced -1
// fails the range test and records nothing.
std::optional<int> ChooseColourIn(ColourState& state, int index, bool forced, int number) {
    if (index == -1 && !forced) {
        for (int c = 0; c < ColourState::kColours; ++c)
            if (!state.used.contains(c))
                return ChooseColourIn(state, c, true, number);
        // Every colour is used (more than eight choices without a "clr" question): nothing is recorded.
        return std::nullopt;
    }
    if (index < 0 || index >= ColourState::kColours || state.count >= ColourState::kChoices)
        return std::nullopt;
    // Places run from 1 to 8 in each row: with 10 choices made, the next one gets place 3 of the
    // second row.
    return Record(state, index, state.count % ColourState::kColours + 1, number);
}

// Acts with 7 or 15 choices made, and finds the remaining colour by its -1 in the current table
// row, not through the used set.
std::optional<int> AutoChooseColourIn(ColourState& state, int number) {
    if (state.count % ColourState::kColours != ColourState::kColours - 1 ||
        state.count >= ColourState::kChoices)
        return std::nullopt;
    const std::array<int, ColourState::kColours>& row =
        state.table[static_cast<std::size_t>(state.count / ColourState::kColours)];
    const auto left = std::find_if(row.begin(), row.end(), [](int place) { return place < 0; });
    if (left == row.end())
        return std::nullopt;
    return Record(state, static_cast<int>(left - row.begin()), ColourState::kColours, number);
}

std::optional<int> ColourAtPixel(const ColourState& state, const mx::Image& picture, int x, int y) {
    const int step = BytesPerPixel(picture);
    if (step == 0 || x < 0 || y < state.firstRow || x >= picture.Width() || y >= picture.Height())
        return std::nullopt;
    const std::uint8_t* pixel = picture.Row(y) + static_cast<std::ptrdiff_t>(x) * step;
    // Where two palette entries hold the same bytes, the lower index is returned.
    for (int c = 0; c < ColourState::kColours; ++c)
        if (Equal(pixel, state.palette[static_cast<std::size_t>(c)]))
            return c;
    return std::nullopt;
}
