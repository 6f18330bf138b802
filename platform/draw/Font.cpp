/*
 * Builds a Pango description from a font request and works out its pixel size when a context first
 * needs it. Construction sets only face and weight, because a positive height can't be turned into
 * an em size without the metrics of a Pango context; SizedDescription does that step. The result
 * is kept in the state that copies of a font share, under that state's lock, and stamped with the
 * private font generation, so a changed set of font files makes it stale. Callers receive a copy
 * of their own.
 */
#include "platform/draw/Font.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/Text.h"
#include "platform/draw/FontLookup.h"

namespace mx {
namespace {

// The cell height of a font made with height 0, close to the size of a Windows dialog font.
constexpr int kDefaultCellHeight = 16;

PangoFontDescription* Describe(const FontRequest& request) {
    PangoFontDescription* description = pango_font_description_new();
    const std::string face = request.faceName.empty() ? std::string("Sans") : WideToUtf8(request.faceName);
    pango_font_description_set_family(description, face.c_str());
    // A weight of 0 or less becomes FW_NORMAL and one above 1000 is cut to 1000, the top of
    // Pango's weight scale.
    const int weight = request.weight <= 0 ? FW_NORMAL : std::min(request.weight, 1000);
    pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
    return description;
}

} // namespace

// Describe reads the member request, which is declared first and so already filled; fontRequest
// has been moved from by then.
Font::Impl::Impl(FontRequest fontRequest) : request(std::move(fontRequest)), description(Describe(request)) {}

Font::Impl::~Impl() {
    pango_font_description_free(description);
}

Font::Font() : Font(FontRequest{}) {}

Font::Font(FontRequest request) : impl_(std::make_shared<Impl>(std::move(request))) {}

const FontRequest& Font::Request() const {
    return impl_->request;
}

FontDescriptionPtr SizedDescription(const Font& font, PangoContext* context) {
    Font::Impl& impl = font.Internals();
    std::lock_guard guard(impl.lock);
    // Read before measuring: if a file is registered meanwhile, the stamp is already old and the
    // next call measures again.
    const std::uint64_t generation = PrivateFontGeneration();
    if (!impl.sized || impl.sizedForGeneration != generation) {
        FontDescriptionPtr sized(pango_font_description_copy(impl.description));
        const int height = impl.request.height == 0 ? kDefaultCellHeight : impl.request.height;
        double em = std::abs(height);
        if (height > 0) {
            // A cell height: the em size is the part of it that the face gives to ascent plus descent.
            pango_font_description_set_absolute_size(sized.get(), em * PANGO_SCALE);
            PangoFontMetrics* metrics = pango_context_get_metrics(context, sized.get(), nullptr);
            const int cell = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
            pango_font_metrics_unref(metrics);
            // Height 20 on a face whose ascent plus descent is 24 pixels at em 20 gives 20 * 20 /
            // 24, an em of about 16.7. Metrics of 0 leave the em at the height.
            if (cell > 0)
                em = em * em * PANGO_SCALE / cell;
        }
        pango_font_description_set_absolute_size(sized.get(), std::max(1.0, em) * PANGO_SCALE);
        impl.sized = std::move(sized);
        impl.sizedForGeneration = generation;
    }
    return FontDescriptionPtr(pango_font_description_copy(impl.sized.get()));
}

} // namespace mx
