// The video compressors of the system (GStreamer's video encoders), found by their friendly name, and the
// quality setting of a compressor.
#pragma once

#include <gst/gst.h>

#include <string>

#include "mxamcap/GstHandles.h"

// The compressor whose friendly name (the encoder's long name) is exactly friendlyName; null when none is.
amcap::GstRef<GstElementFactory> FindVideoCompressor(const std::wstring& friendlyName);

// Sets a compressor's quality (0.0 to 1.0) where the compressor (or, for a bin, its first element that has
// one) has a quality from 0 to 100, as the MJPEG compressor does; false when it has none.
bool SetCompressionQuality(GstElement* compressor, double quality);
