// What the drawing contexts need of fonts inside the drawing library: the Pango description of a font sized
// in pixels, and the count that tells when the process's private font files changed.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/draw/Font.h"

namespace mx {

struct FontDescriptionFree {
    void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

struct Font::Impl {
    explicit Impl(FontRequest fontRequest);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const FontRequest request;
    PangoFontDescription* const description; // face and weight; the size is set per lookup

    // The em size that gives the requested height, found once per change of the private fonts.
    std::mutex lock;
    std::uint64_t sizedForGeneration = ~std::uint64_t{0};
    FontDescriptionPtr sized;
};

// The font's description with its absolute size, resolved through the metrics of the face that context picks
// for it.
FontDescriptionPtr SizedDescription(const Font& font, PangoContext* context);

// Changes whenever a private font file is registered or unregistered.
std::uint64_t PrivateFontGeneration();

} // namespace mx
