// A V4L2 device node as the capture road uses it: what the driver says of itself, the inputs of an analog
// card with their TV standards and companion audio inputs, the tuner, and the picture and camera controls.
// The node is reached through ioctl here and nowhere else; tests stand in a device of their own behind a
// node's path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mx {

// The controls the system reads and sets.
enum class V4l2Control {
    Brightness,
    Contrast,
    Hue,
    Saturation,
    Sharpness,
    Gamma,
    WhiteBalanceTemperature,
    AutoWhiteBalance,
    BacklightCompensation,
    Gain,
    AutoGain,
    PanAbsolute,
    TiltAbsolute,
    ZoomAbsolute,
    ExposureAbsolute,
    ExposureAuto, // a menu: kV4l2Exposure...
    IrisAbsolute,
    FocusAbsolute,
    FocusAuto,
};

// The values of the ExposureAuto menu.
constexpr int kV4l2ExposureAuto = 0;
constexpr int kV4l2ExposureManual = 1;
constexpr int kV4l2ExposureShutterPriority = 2;
constexpr int kV4l2ExposureAperturePriority = 3;

struct V4l2ControlInfo {
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    bool readOnly = false;
};

struct V4l2Capabilities {
    std::string driver;
    std::string card;
    std::uint32_t version = 0; // the kernel's version code: major << 16 | minor << 8 | patch
    bool vbiCapture = false;   // the node offers raw or sliced VBI (the caption stream of analog TV)
};

struct V4l2Input {
    std::string name;
    bool tuner = false;
    int tunerIndex = 0;
    std::uint64_t standards = 0; // V4L2 standard ids
    std::uint32_t audioset = 0;  // bit n: audio input n goes with this input
};

// Audio modes of a tuner.
constexpr int kV4l2TunerMono = 0;
constexpr int kV4l2TunerStereo = 1;
constexpr int kV4l2TunerLanguage2 = 2;
constexpr int kV4l2TunerLanguage1 = 3;
constexpr int kV4l2TunerLanguage1And2 = 4;

struct V4l2Tuner {
    std::string name;
    std::uint32_t rangeLow = 0; // frequencies in the tuner's units
    std::uint32_t rangeHigh = 0;
    bool stereo = false; // the audio modes it offers beside mono
    bool language1 = false;
    bool language2 = false;
    int audioMode = kV4l2TunerMono;
};

class V4l2Device {
public:
    virtual ~V4l2Device() = default;

    virtual bool QueryCapabilities(V4l2Capabilities& capabilities) = 0;
    // False past the last input.
    virtual bool EnumInput(int index, V4l2Input& input) = 0;
    virtual bool GetInput(int& index) = 0;
    virtual bool SetInput(int index) = 0;
    virtual bool SetAudioInput(int index) = 0;
    virtual bool SetStandard(std::uint64_t standards) = 0;
    virtual bool GetTuner(int index, V4l2Tuner& tuner) = 0;
    virtual bool SetTunerAudioMode(int index, int mode) = 0;
    virtual bool GetFrequency(int tuner, std::uint32_t& frequency) = 0;
    virtual bool SetFrequency(int tuner, std::uint32_t frequency) = 0;
    // False when the device has no such control or it is disabled.
    virtual bool QueryControl(V4l2Control control, V4l2ControlInfo& info) = 0;
    virtual bool GetControl(V4l2Control control, int& value) = 0;
    virtual bool SetControl(V4l2Control control, int value) = 0;

    // The node at path, or null when it cannot be opened.
    static std::shared_ptr<V4l2Device> Open(const std::string& path);
};

// The analog TV standard bits of the system's settings (0x1 NTSC M, 0x2 NTSC M Japan, 0x4 NTSC 4.43, 0x10 PAL
// B, 0x20 PAL D, 0x40 PAL G, 0x80 PAL H, 0x100 PAL I, 0x200 PAL M, 0x400 PAL N, 0x800 PAL 60, 0x1000 SECAM B,
// 0x2000 SECAM D, 0x4000 SECAM G, 0x8000 SECAM H, 0x10000 SECAM K, 0x20000 SECAM K1, 0x40000 SECAM L,
// 0x80000 SECAM L', 0x100000 PAL Nc) as V4L2 standard ids.
std::uint64_t V4l2StandardsOfAnalogBits(int bits);

// Tests: Open hands paths to opener first, and opens the node only when it answers null. An empty opener
// restores the plain behaviour.
void SetV4l2OpenerForTesting(std::function<std::shared_ptr<V4l2Device>(const std::string& path)> opener);

} // namespace mx
