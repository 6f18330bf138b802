// The properties' V4L2 controls and their automatic modes.
#include "mxamcap/CameraProperties.h"

#include <optional>

namespace {

using mx::V4l2Control;

// Maps property numbers to V4L2 controls through two constant tables, in which a row's position is
// the property's number. Get, GetRange and Set look the row up with Find, fail when the row, the
// device or the value control is absent, and then talk to the device. The kind of the row says how
// its automatic control is read and written: as a plain switch or as the exposure menu. Offers is
// built on Get, so a property counts as offered when its value can be read.
enum class AutoKind { None, Switch, ExposureMenu };

// An empty value means the property can never be read or set; an empty automatic means it only
// knows the manual mode.
struct Mapping {
    const wchar_t* name;
    std::optional<V4l2Control> value;
    std::optional<V4l2Control> automatic;
    AutoKind kind;
};

// Callers pass row positions as property numbers, so a row inserted or moved here renumbers those
// after it. ColorEnable keeps its row for that reason: without it WhiteBalance would be 6 instead
// of 7.
const Mapping kVideoProcAmp[] = {
    {L"Brightness", V4l2Control::Brightness, std::nullopt, AutoKind::None},
    {L"Contrast", V4l2Control::Contrast, std::nullopt, AutoKind::None},
    {L"Hue", V4l2Control::Hue, std::nullopt, AutoKind::None},
    {L"Saturation", V4l2Control::Saturation, std::nullopt, AutoKind::None},
    {L"Sharpness", V4l2Control::Sharpness, std::nullopt, AutoKind::None},
    {L"Gamma", V4l2Control::Gamma, std::nullopt, AutoKind::None},
    {L"ColorEnable", std::nullopt, std::nullopt, AutoKind::None},
    {L"WhiteBalance", V4l2Control::WhiteBalanceTemperature, V4l2Control::AutoWhiteBalance, AutoKind::Switch},
    {L"BacklightCompensation", V4l2Control::BacklightCompensation, std::nullopt, AutoKind::None},
    {L"Gain", V4l2Control::Gain, V4l2Control::AutoGain, AutoKind::Switch},
};

const Mapping kCameraControl[] = {
    {L"Pan", V4l2Control::PanAbsolute, std::nullopt, AutoKind::None},
    {L"Tilt", V4l2Control::TiltAbsolute, std::nullopt, AutoKind::None},
    {L"Roll", std::nullopt, std::nullopt, AutoKind::None},
    {L"Zoom", V4l2Control::ZoomAbsolute, std::nullopt, AutoKind::None},
    {L"Exposure", V4l2Control::ExposureAbsolute, V4l2Control::ExposureAuto, AutoKind::ExposureMenu},
    {L"Iris", V4l2Control::IrisAbsolute, std::nullopt, AutoKind::None},
    {L"Focus", V4l2Control::FocusAbsolute, V4l2Control::FocusAuto, AutoKind::Switch},
};

// Range check for both tables: 7 is a valid picture property (WhiteBalance) but gives null for the
// camera controls, which end at 6.
const Mapping* Find(PropertySet set, int property) {
    if (property < 0 || property >= CameraProperties::Count(set))
        return nullptr;
    return set == PropertySet::VideoProcAmp ? &kVideoProcAmp[property] : &kCameraControl[property];
}

} // namespace

int CameraProperties::Count(PropertySet set) {
    return set == PropertySet::VideoProcAmp ? static_cast<int>(std::size(kVideoProcAmp))
                                            : static_cast<int>(std::size(kCameraControl));
}

const wchar_t* CameraProperties::Name(PropertySet set, int property) {
    const Mapping* mapping = Find(set, property);
    return mapping != nullptr ? mapping->name : L"";
}

bool CameraProperties::Offers(PropertySet set) const {
    int value = 0, flags = 0;
    for (int property = 0; property < Count(set); ++property)
        if (Get(set, property, value, flags))
            return true;
    return false;
}

bool CameraProperties::Get(PropertySet set, int property, int& value, int& flags) const {
    const Mapping* mapping = Find(set, property);
    int current = 0;
    // The tests run left to right, so nothing is dereferenced before it is known to exist. The
    // reading goes to a local first, which keeps the caller's value untouched on failure.
    if (mapping == nullptr || !device_ || !mapping->value || !device_->GetControl(*mapping->value, current))
        return false;
    value = current;
    int automatic = 0;
    // An automatic control that does not answer is no failure: the value was read, and the mode is
    // reported as manual.
    if (!mapping->automatic || !device_->GetControl(*mapping->automatic, automatic))
        flags = kFlagsManual;
    else if (mapping->kind == AutoKind::ExposureMenu)
        flags = automatic == mx::kV4l2ExposureManual ? kFlagsManual : kFlagsAuto;
    else
        flags = automatic != 0 ? kFlagsAuto : kFlagsManual;
    return true;
}

bool CameraProperties::GetRange(PropertySet set, int property, int& minimum, int& maximum, int& step,
                                int& defaultValue, int& capabilityFlags) const {
    const Mapping* mapping = Find(set, property);
    mx::V4l2ControlInfo info;
    if (mapping == nullptr || !device_ || !mapping->value || !device_->QueryControl(*mapping->value, info))
        return false;
    minimum = info.minimum;
    maximum = info.maximum;
    step = info.step;
    defaultValue = info.defaultValue;
    mx::V4l2ControlInfo automatic;
    // Asks only whether the automatic control exists; its own range is not used.
    capabilityFlags = mapping->automatic && device_->QueryControl(*mapping->automatic, automatic)
                          ? kFlagsAuto | kFlagsManual
                          : kFlagsManual;
    return true;
}

bool CameraProperties::Set(PropertySet set, int property, int value, int flags) {
    const Mapping* mapping = Find(set, property);
    if (mapping == nullptr || !device_ || !mapping->value)
        return false;
    const bool exposure = mapping->kind == AutoKind::ExposureMenu;
    // The given value is ignored here, and a property without an automatic control refuses the
    // request.
    if (flags == kFlagsAuto) {
        if (!mapping->automatic)
            return false;
        // Cameras offer either of the two automatic exposure modes; most offer aperture priority only.
        if (exposure)
            return device_->SetControl(*mapping->automatic, mx::kV4l2ExposureAperturePriority) ||
                   device_->SetControl(*mapping->automatic, mx::kV4l2ExposureAuto);
        return device_->SetControl(*mapping->automatic, 1);
    }
    // The automatic mode goes off before the value is written, since a camera may refuse or
    // override a value while it is in charge. Only the value write decides the result.
    if (flags == kFlagsManual && mapping->automatic)
        device_->SetControl(*mapping->automatic, exposure ? mx::kV4l2ExposureManual : 0);
    return device_->SetControl(*mapping->value, value);
}
