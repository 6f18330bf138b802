// The lines stand at fixed pitches from the bottom, as the operators read them off saved pictures.
#include "MxEngineEx/sessions/CaptureStamp.h"

#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/draw/DrawFont.h"

namespace {

// Prints one to four lines of numbers into a 32-bit picture, deriving font size, line pitch and
// left margin from its height, so the stamp keeps its proportions at different picture sizes.
constexpr mx::COLORREF kLevelColour = 0x4040FF; // red 255, green 64, blue 64
constexpr int kWeight = 400;

} // namespace

void StampLevels(mx::Image& picture, const CaptureLevelTexts& texts) {
    const int height = picture.Height();
    if (picture.BitsPerPixel() != 32 || height / 8 <= 0)
        return;
    mx::DrawContext context(picture);
    DrawFont font;
    font.CreateDrawFont(height / 8, kWeight);
    if (!context.IsValid() || font.Get() == nullptr)
        return;
    const mx::Font previous = context.SelectFont(*font.Get());
    context.SetTextColor(kLevelColour);
    context.SetBkMode(mx::TRANSPARENT);
    // At height 480 the font is 60 high, the pitch 80 and x 20, so the level is drawn at y 400 and
    // T, S and A at 320, 240 and 160.
    const int pitch = (4 * (height / 8)) / 3;
    const int x = height / 24;
    context.TextOut(x, height - pitch, mx::Utf8ToWide(mx::FormatC("%0.2f", texts.level)));
    if (texts.withValues) {
        const char* formats[3] = {"T=%0.2f", "S=%0.2f", "A=%0.2f"};
        for (int line = 0; line < 3; ++line)
            context.TextOut(
                x, height - (line + 2) * pitch,
                mx::Utf8ToWide(mx::FormatC(formats[line], texts.tsa[static_cast<std::size_t>(line)])));
    }
    // Puts the earlier font back before the local one is destroyed.
    context.SelectFont(previous);
}
