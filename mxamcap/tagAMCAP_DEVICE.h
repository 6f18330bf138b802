// One video source of the capture window's device table: its type code and the settings record that the
// players of the pseudo-devices take their source from.
#pragma once

#include <string>

// Device type codes of the video slots.
constexpr int kDeviceNone = -1;
constexpr int kDeviceCamera = 0; // a capture device of the system
constexpr int kDeviceFfmpeg = 2; // an IP camera entry read by an ffmpeg child process
constexpr int kDeviceRtc = 3;    // the web channel
constexpr int kDeviceTest = 4;   // the synthetic test device

struct tagAMCAP_DEVICE {
    // Texts keep at most this many characters (the record's fixed fields, less their terminator).
    static constexpr std::size_t kTextLength = 2047;
    static constexpr std::size_t kLabelLength = 127;

    int index = -1; // the IP camera entry the record was read from; 0 for the Test device
    int enable = 0;
    std::wstring url;
    std::wstring url_opt;
    std::wstring name;
    std::wstring label = L"RTC";
    float fps = 0.0f;
    int w = 0;
    int h = 0;
    int crop_l = 0;
    int crop_t = 0;
    int crop_r = 0;
    int crop_b = 0;
    int tShift = 0;
    std::wstring script; // the web channel's script file (read with at most 1023 characters)
};
