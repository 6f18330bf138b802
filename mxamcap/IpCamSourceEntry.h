// The IP camera entries of the machine-wide settings store: one key per camera,
// "SOFTWARE\OBRIX\IpCamSource\NN" with NN the camera index from "00". The camera source module presents the
// first 20 of them as capture devices, and this library lists them as FFMPEG devices; both read them here.
// Nothing in the system writes them: the administrator prepares them.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

// Cameras the camera source module presents, one template (and class identifier) each.
constexpr unsigned kIpCamSourceTemplates = 20;
// The class identifier of each template, by camera index.
extern const char* const kIpCamSourceClsids[kIpCamSourceTemplates];

struct IpCamSourceEntry {
    // Texts keep at most this many characters (their fixed fields, less the terminator).
    static constexpr std::size_t kTextLength = 2047;

    unsigned index = 0;
    int enable = 0;
    // The class identifier of the template with this index; null past the templates.
    const char* clsid = nullptr;
    std::wstring url;
    std::wstring url_opt;
    std::wstring name;
    float fps = 25.0f;
    int w = 640;
    int h = 480;
    // left crop_l, top crop_t, right crop_r, bottom crop_b; the two edges of an axis may come in either
    // order.
    mx::RECT crop{0, 0, 0, 0};
    int tShift = 0; // start time of the first sample, in milliseconds

    // In use, with an address of at least 6 characters, a name and a positive size and rate.
    bool IsValid() const;
};

// The entry of a camera index, with the defaults for every value that is missing, of another type or too
// long; a missing or empty name gives "IpCamSource NN" with the one-based index.
IpCamSourceEntry LoadIpCamSourceEntry(unsigned index);
bool IsIpCamSourceEntryValid(unsigned index);
