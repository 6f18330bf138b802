// Video compressors over the registry of GStreamer's encoders.
#include "mxamcap/VideoCompressors.h"

#include <cmath>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/FilterRegistration.h"
#include "platform/base/Text.h"

// Walks the registry's video encoders and compares long names as UTF-8, the encoding GStreamer
// keeps them in. The match is exact, including letter case, and the first of several encoders with
// the same name wins.
amcap::GstRef<GstElementFactory> FindVideoCompressor(const std::wstring& friendlyName) {
    if (!EnsureGStreamer()) {
        FormatErrorText(L"Error Creating Device Enumerator");
        return {};
    }
    const std::string name = mx::WideToUtf8(friendlyName);
    // The lowest rank as the limit also lets in encoders that GStreamer would not pick
    // automatically.
    GList* encoders =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
    amcap::GstRef<GstElementFactory> found;
    for (GList* item = encoders; item != nullptr && !found; item = item->next) {
        GstElementFactory* factory = GST_ELEMENT_FACTORY(item->data);
        const gchar* longName = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
        if (longName != nullptr && name == longName)
            found = amcap::GstRef<GstElementFactory>::Share(factory);
    }
    // Freeing the list drops its references to the factories, so the match takes its own through
    // Share beforehand.
    gst_plugin_feature_list_free(encoders);
    return found;
}

bool SetCompressionQuality(GstElement* compressor, double quality) {
    if (compressor == nullptr)
        return false;
    if (GST_IS_BIN(compressor)) {
        // A compressor made of several elements: its encoder is the one with the quality.
        bool set = false;
        GstIterator* children = gst_bin_iterate_recurse(GST_BIN(compressor));
        GValue item = G_VALUE_INIT;
        // The search goes into nested bins and ends at the first element that accepts the quality.
        while (!set && gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
            set = SetCompressionQuality(GST_ELEMENT(g_value_get_object(&item)), quality);
            // Releases the element held by the value, so that the next round can store another
            // one.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(children);
        return set;
    }
    GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(compressor), "quality");
    // The type is checked before the cast below, since encoders are free to declare a "quality" as
    // an enumeration or a floating-point number.
    if (property == nullptr || G_PARAM_SPEC_VALUE_TYPE(property) != G_TYPE_INT)
        return false;
    const GParamSpecInt* range = G_PARAM_SPEC_INT(property);
    // On another scale, such as 0 to 63, the percentage would mean something else, so such an
    // encoder is refused.
    if (range->minimum != 0 || range->maximum != 100)
        return false;
    // Rounding matters: 0.29 * 100.0 is slightly below 29 in binary, and plain truncation would
    // set 28.
    g_object_set(compressor, "quality", static_cast<int>(std::lround(quality * 100.0)), nullptr);
    return true;
}
