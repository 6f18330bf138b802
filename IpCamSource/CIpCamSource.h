// The source element of one IP camera entry ("ipcamsrc", property "index" 0-19): a live source of the
// entry's one format that delivers the latest output frame of its stream at the entry's frame rate, paced by
// the pipeline clock. An entry without a usable size or rate (fps above 0, w and h from 1 to 1920 x 1080)
// makes it refuse to start, with an error on the bus.
#pragma once

#include <gst/gst.h>

class CIpCamSource {
public:
    static constexpr const char* kFactoryName = "ipcamsrc";

    static GType Type();
};
