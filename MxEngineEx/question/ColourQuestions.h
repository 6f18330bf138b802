// Colour questions: the subject orders the eight colours of a picture's zones by preference, a row of eight
// and then a second one. The state lives in the question window from one load to the next.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/image/Image.h"

struct ColourState {
    // Blue, green, red: the byte order of the picture's pixels.
    using Colour = std::array<std::uint8_t, 3>;
    static constexpr int kColours = 8;
    static constexpr int kChoices = 16;

    std::array<Colour, kColours> palette = DefaultPalette();
    // For each row of choices and colour: the place (1 ... 8) at which the colour was chosen; -1 not chosen.
    std::array<std::array<int, kColours>, 2> table = EmptyTable();
    int count = 0;             // colours chosen so far; the current row is count / 8
    int firstRow = 0;          // picture row (0-based, from the top) at and below which clicks choose colours
    int colouredQuestion = -1; // number of the question whose colour was chosen last
    // Colours chosen since the set was last emptied (by a load and by a question flagged "clr").
    std::map<int, int> used;

    static std::array<Colour, kColours> DefaultPalette();
    static std::array<std::array<int, kColours>, 2> EmptyTable();
    // The row whose choices the picture shows now (the last row once both are full).
    int CurrentRow() const { return count / kColours < 2 ? count / kColours : 1; }
};

// Takes the palette from the zones of the picture (24 or 32 bits a pixel): each colour becomes the nearest
// pixel when its squared distance is below 1000, and the first selectable row the middle of those zones' top
// rows. False when the picture has no pixels of that kind (nothing changes).
bool CalibrateColours(ColourState& state, const mx::Image& picture);

// Records colour index (0 ... 7) for question number; -1 unforced stands for the first colour not used yet.
// The scale answer to record (index + 1), or nothing when no choice was made (sixteen made, no free colour).
std::optional<int> ChooseColourIn(ColourState& state, int index, bool forced, int number);

// With one colour of the current row left, chooses it in the last place; the scale answer as above.
std::optional<int> AutoChooseColourIn(ColourState& state, int number);

// The palette colour whose bytes the pixel holds exactly, when it lies at or below the first selectable row.
std::optional<int> ColourAtPixel(const ColourState& state, const mx::Image& picture, int x, int y);
