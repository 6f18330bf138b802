// The one font family the system's windows and charts draw text with: the Unicode font file shipped beside
// the library ("ARIALUNI.TTF"), registered for this process only while any holder lives, with the installed
// faces "Arial Unicode MS" and then whatever the font lookup offers as fallbacks. A DrawFont holds one such
// font of one height; all holders share the registration and one lock, so they may live on different threads.
#pragma once

#include <optional>
#include <string>

#include "platform/draw/Font.h"

class DrawFont {
public:
    DrawFont();
    ~DrawFont();
    DrawFont(const DrawFont&) = delete;
    DrawFont& operator=(const DrawFont&) = delete;

    // Makes the holder's font this height. A font of the same height is kept whatever the weight, so the
    // first call for a height fixes its weight.
    void CreateDrawFont(int height, int weight);
    // The same in the normal weight (FW_NORMAL).
    void CreateDrawFontNormal(int height) { CreateDrawFont(height, mx::FW_NORMAL); }
    // Drops the font (the registration stays); the next CreateDrawFont makes it again.
    void ReleaseDrawFont();

    // Null while the holder has no font.
    const mx::Font* Get() const { return font_ ? &*font_ : nullptr; }
    // The height of the current font, -1 before the first one.
    int Height() const { return height_; }

    // The private font file: the folder of the library that holds this code and "ARIALUNI.TTF"; a test names
    // another before the first holder is made (empty: the usual one again).
    static void SetFontFileForTesting(std::wstring path);
    // The family of the private font while it is registered, empty otherwise.
    static std::wstring PrivateFace();

private:
    int height_ = -1;
    std::optional<mx::Font> font_;
};
