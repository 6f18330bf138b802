// Fonts of the drawing contexts: a face, a height and a weight, as a Windows LOGFONT gives them. The face is
// looked up through fontconfig when text is drawn; a face that is not installed falls back to fontconfig's
// nearest match, so a font can always be made and text is always drawn in some face.
#pragma once

#include <memory>
#include <string>

#include "platform/draw/DrawTypes.h"

namespace mx {

struct FontRequest {
    // As a LOGFONT's height: above 0 the cell height (ascent plus descent) in pixels, below 0 the character
    // height (the em size), 0 the default size.
    int height = 0;
    int weight = FW_NORMAL;
    // Empty: the default sans-serif face.
    std::wstring faceName;
};

class Font {
public:
    // The font a drawing context starts with: the default face and size.
    Font();
    explicit Font(FontRequest request);

    const FontRequest& Request() const;

    // What the drawing contexts read; the font's state is shared by its copies.
    struct Impl;
    Impl& Internals() const { return *impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace mx
