// The settings of a GStreamer element as the pages of a property frame: its readable and writable numbers,
// switches and choices, by their property names, and setting back what the user changed.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "platform/window/PropertyFrame.h"

// Every setting of the element (only those named, when names are given). Fractional numbers are given in
// hundredths.
std::vector<mx::Property> ElementProperties(GstElement* element, const std::vector<std::string>& names = {});
// Sets each setting whose value differs from the element's present one.
void ApplyElementProperties(GstElement* element, const std::vector<mx::Property>& properties);
