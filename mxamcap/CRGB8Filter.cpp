// The 8-bit grey filter element. It takes only 24-bit colour: the grey rule reads three bytes per pixel, so
// 16-bit YUY2 input is refused at negotiation rather than read past its end. Rows are walked with each
// frame's own stride, so widths that are not a multiple of 4 keep their row padding on both sides.
#include "mxamcap/CRGB8Filter.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <algorithm>

namespace {

struct MXRGB8FilterElement {
    GstVideoFilter parent;
};

struct MXRGB8FilterElementClass {
    GstVideoFilterClass parentClass;
};

G_DEFINE_TYPE(MXRGB8FilterElement, mx_rgb8_filter, GST_TYPE_VIDEO_FILTER)

// The other side's caps: the same frames in the other format.
GstCaps* TransformCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps, GstCaps* filter) {
    const char* format = direction == GST_PAD_SINK ? "GRAY8" : "BGR";
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
        gst_structure_set(s, "format", G_TYPE_STRING, format, nullptr);
        gst_structure_remove_fields(s, "colorimetry", "chroma-site", nullptr);
        result = gst_caps_merge_structure(result, s);
    }
    if (filter != nullptr) {
        GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = filtered;
    }
    return result;
}

GstFlowReturn TransformFrame(GstVideoFilter*, GstVideoFrame* in, GstVideoFrame* out) {
    const int width = GST_VIDEO_FRAME_WIDTH(in);
    const int height = GST_VIDEO_FRAME_HEIGHT(in);
    const int inStride = GST_VIDEO_FRAME_PLANE_STRIDE(in, 0);
    const int outStride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0);
    const auto* source = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0));
    auto* target = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    for (int y = 0; y < height; ++y)
        CRGB8Filter::ConvertRow(source + static_cast<std::ptrdiff_t>(y) * inStride,
                                target + static_cast<std::ptrdiff_t>(y) * outStride, width);
    return GST_FLOW_OK;
}

void mx_rgb8_filter_class_init(MXRGB8FilterElementClass* klass) {
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "MX RGB to RGB8 Filter", "Filter/Converter/Video",
                                          "Turns 24-bit colour video into 8-bit grey video", "Murvex");
    static GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
        "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("BGR")));
    static GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
        "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("GRAY8")));
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = TransformCaps;
    GST_VIDEO_FILTER_CLASS(klass)->transform_frame = TransformFrame;
}

void mx_rgb8_filter_init(MXRGB8FilterElement*) {}

} // namespace

GType CRGB8Filter::Type() {
    return mx_rgb8_filter_get_type();
}

amcap::ElementRef CRGB8Filter::Create() {
    return amcap::ElementRef::Share(gst_element_factory_make(kFactoryName, nullptr));
}

void CRGB8Filter::ConvertRow(const std::uint8_t* bgr, std::uint8_t* grey, int width) {
    for (int x = 0; x < width; ++x, bgr += 3) {
        const int blue = bgr[0] / 2;
        const int green = bgr[1];
        const int red = bgr[2] / 2;
        grey[x] = static_cast<std::uint8_t>(std::max({green, blue, red}));
    }
}
