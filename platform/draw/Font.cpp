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

PangoFontDescription* Describe(const FontSpec& spec) {
    PangoFontDescription* description = pango_font_description_new();
    const std::string face = spec.faceName.empty() ? std::string("Sans") : WideToUtf8(spec.faceName);
    pango_font_description_set_family(description, face.c_str());
    const int weight = spec.weight <= 0 ? FW_NORMAL : std::min(spec.weight, 1000);
    pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
    return description;
}

} // namespace

Font::Impl::Impl(FontSpec fontSpec) : spec(std::move(fontSpec)), description(Describe(spec)) {}

Font::Impl::~Impl() {
    pango_font_description_free(description);
}

Font::Font() : Font(FontSpec{}) {}

Font::Font(FontSpec spec) : impl_(std::make_shared<Impl>(std::move(spec))) {}

const FontSpec& Font::Spec() const {
    return impl_->spec;
}

FontDescriptionPtr SizedDescription(const Font& font, PangoContext* context) {
    Font::Impl& impl = font.Internals();
    std::lock_guard guard(impl.lock);
    const std::uint64_t generation = PrivateFontGeneration();
    if (!impl.sized || impl.sizedForGeneration != generation) {
        FontDescriptionPtr sized(pango_font_description_copy(impl.description));
        const int height = impl.spec.height == 0 ? kDefaultCellHeight : impl.spec.height;
        double em = std::abs(height);
        if (height > 0) {
            // A cell height: the em size is the part of it that the face gives to ascent plus descent.
            pango_font_description_set_absolute_size(sized.get(), em * PANGO_SCALE);
            PangoFontMetrics* metrics = pango_context_get_metrics(context, sized.get(), nullptr);
            const int cell = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
            pango_font_metrics_unref(metrics);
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
