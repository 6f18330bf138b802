// Crossbar inputs and TV standards over V4L2.
#include "mxamcap/CCrossbar.h"

#include <algorithm>
#include <cctype>
#include <cwchar>

namespace {

// Presents the video inputs of a V4L2 device as a numbered list and switches the device between
// them. The CCrossbar constructor reads the inputs once into routes_, working out a connector type
// and a companion audio input for each. The calls that take an index check it against that list,
// and SetInput sends the stored numbers to the device. HasAnalogVideoInput and
// ApplyPreferredStandard ask the device directly and need no crossbar.
bool NameHas(const std::string& name, std::initializer_list<const char*> words) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return lower.find(word) != std::string::npos; });
}

// V4L2 tells tuners from other inputs; the kind of connector of the others shows in the driver's name.
long ConnectorOf(const mx::V4l2Input& input) {
    if (input.tuner)
        return CCrossbar::kVideoTuner;
    const std::string& name = input.name;
    // The first match wins, so the order counts: a name holding both "component" and "rgb" is
    // taken as component. A name that matches nothing falls through to composite.
    if (NameHas(name, {"s-video", "svideo", "s video"}))
        return CCrossbar::kVideoSVideo;
    if (NameHas(name, {"component", "ypbpr"}))
        return CCrossbar::kVideoYRYBY;
    if (NameHas(name, {"rgb", "vga"}))
        return CCrossbar::kVideoRGB;
    if (NameHas(name, {"sdi"}))
        return CCrossbar::kVideoSerialDigital;
    return CCrossbar::kVideoComposite;
}

} // namespace

bool CCrossbar::HasAnalogVideoInput(V4l2Device& device) {
    mx::V4l2Input input;
    for (int index = 0; device.EnumInput(index, input); ++index)
        if (input.tuner || input.standards != 0)
            return true;
    return false;
}

CCrossbar::CCrossbar(std::shared_ptr<V4l2Device> device) : device_(std::move(device)) {
    mx::V4l2Input input;
    // A null device gives an empty list. Every index is then refused, so SetInput does not reach
    // its use of device_.
    for (int index = 0; device_ && device_->EnumInput(index, input); ++index) {
        Route route;
        route.input = index;
        route.inputType = ConnectorOf(input);
        // Keeps the lowest audio input in the mask: audioset 6 (bits 1 and 2) gives 1, and an
        // empty mask leaves -1.
        for (int audio = 0; audio < 32; ++audio)
            if (input.audioset & (1u << audio)) {
                route.relatedInput = audio;
                break;
            }
        routes_.push_back(route);
    }
}

// On a bad index, type is left as it was.
HRESULT CCrossbar::InputType(int index, long& type) const {
    if (index < 0 || index >= InputCount())
        return E_FAIL;
    type = routes_[static_cast<std::size_t>(index)].inputType;
    return S_OK;
}

HRESULT CCrossbar::InputName(int index, wchar_t* buffer, std::size_t capacity) const {
    long type = 0;
    if (buffer == nullptr || capacity == 0 || InputType(index, type) != S_OK)
        return E_FAIL;
    // wcsncpy writes no terminator when the name fills the space, hence the line after it. With
    // capacity 6, "Video Composite" becomes "Video".
    std::wcsncpy(buffer, ConnectorName(type), capacity - 1);
    buffer[capacity - 1] = L'\0';
    return S_OK;
}

HRESULT CCrossbar::SetInput(int index) {
    if (index < 0 || index >= InputCount())
        return E_FAIL;
    const Route& route = routes_[static_cast<std::size_t>(index)];
    const HRESULT result = device_->SetInput(route.input) ? S_OK : E_FAIL;
    // The audio input is switched even when the video routing failed, and its own result is not
    // reported.
    if (route.relatedInput != -1)
        device_->SetAudioInput(route.relatedInput);
    current_ = index;
    return result;
}

// ConnectorOf yields only the types 1 to 6, so InputName uses just those names; the others serve
// direct callers.
const wchar_t* CCrossbar::ConnectorName(long type) {
    switch (type) {
    case 1:
        return L"Video Tuner";
    case 2:
        return L"Video Composite";
    case 3:
        return L"Video SVideo";
    case 4:
        return L"Video RGB";
    case 5:
        return L"Video YRYBY";
    case 6:
        return L"Video SerialDigital";
    case 7:
        return L"Video ParallelDigital";
    case 8:
        return L"Video SCSI";
    case 9:
        return L"Video AUX";
    case 10:
        return L"Video 1394";
    case 11:
        return L"Video USB";
    case 12:
        return L"Video Decoder";
    case 13:
        return L"Video Encoder";
    case 4096:
        return L"Audio Tuner";
    case 4097:
        return L"Audio Line";
    case 4098:
        return L"Audio Mic";
    case 4099:
        return L"Audio AESDigital";
    case 4100:
        return L"Audio SPDIFDigital";
    case 4101:
        return L"Audio SCSI";
    case 4102:
        return L"Audio AUX";
    case 4103:
        return L"Audio 1394";
    case 4104:
        return L"Audio USB";
    case 4105:
        return L"Audio Decoder";
    default:
        return L"Unknown";
    }
}

bool ApplyPreferredStandard(V4l2Device& device, int preferredStandards) {
    const std::uint64_t preferred = mx::V4l2StandardsOfAnalogBits(preferredStandards);
    // No known standard among the setting's bits: the device is left alone.
    if (preferred == 0)
        return false;
    int current = 0;
    mx::V4l2Input input;
    if (!device.GetInput(current) || !device.EnumInput(current, input) || (input.standards & preferred) == 0)
        return false;
    // Only standards both preferred and offered are requested: preferring A and B on an input that
    // offers B and C sets B.
    return device.SetStandard(input.standards & preferred);
}
