// The camera's picture and camera-control values: kept per camera in the window's cache and the camera's
// profile section, put back when the camera opens again (with starting values for a camera never seen), and
// their text form with the switch of focus and exposure between automatic and manual.
#include <sstream>

#include "mxamcap/CAMCapWndBase.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

// Values are applied at most once in this time per camera.
constexpr std::uint64_t kApplyThrottleMs = 2000;
// The picture properties that a new camera gets at their minimum: saturation, sharpness, colour enable.
constexpr int kSaturation = 3;
constexpr int kSharpness = 4;
constexpr int kColorEnable = 6;
// These three index the camera-control set, so 3 and 4 mean other properties here than in the
// picture set above. An index is only meaningful together with its PropertySet.
constexpr int kZoom = 3;
constexpr int kExposure = 4;
constexpr int kFocus = 6;

// The order matters for GetCamDefaults, whose text lists the picture properties before the camera
// controls.
constexpr PropertySet kSets[] = {PropertySet::VideoProcAmp, PropertySet::CameraControl};

// Saving and loading both build the key here, so a changed suffix would leave flags already in a
// profile unfound.
std::wstring FlagsKey(PropertySet set, int property) {
    return std::wstring(CameraProperties::Name(set, property)) + L"_flags";
}

} // namespace

// Each call makes a new object owned by the caller. The result is null without a camera node, so
// callers test it before use.
std::unique_ptr<CameraProperties> CAMCapWndBase::Properties() const {
    return Gcap().cameraNode ? std::make_unique<CameraProperties>(Gcap().cameraNode) : nullptr;
}

void CAMCapWndBase::SaveCamDefaults(bool write) {
    const std::wstring section = DeviceSectionName();
    const std::unique_ptr<CameraProperties> properties = Properties();
    if (!Gcap().videoCapture || section.empty() || !properties)
        return;
    // The subscript creates the camera's entry even if no property can be read. From then on
    // LoadCamDefaults takes this camera's values from the cache and no longer from the profile.
    std::map<std::wstring, int>& cache = camCache_[section];
    for (const PropertySet set : kSets) {
        if (!properties->Offers(set))
            continue;
        // The camera-control values go into the profile at every refresh, the picture values only when asked.
        const bool store = write || set == PropertySet::CameraControl;
        for (int property = 0; property < CameraProperties::Count(set); ++property) {
            // Both start as kPropertyNone so that whatever Get leaves unset is skipped below.
            // Value and flags are tested separately, so one can be kept without the other, and an
            // unread property keeps its earlier cache entry.
            int value = kPropertyNone, flags = kPropertyNone;
            properties->Get(set, property, value, flags);
            const std::wstring name = CameraProperties::Name(set, property);
            if (value != kPropertyNone) {
                cache[name] = value;
                if (store)
                    WriteInt(section, name, value);
            }
            if (flags != kPropertyNone) {
                cache[FlagsKey(set, property)] = flags;
                if (store)
                    WriteInt(section, FlagsKey(set, property), flags);
            }
        }
    }
}

void CAMCapWndBase::LoadCamDefaults(bool reset) {
    const std::wstring section = DeviceSectionName();
    const std::unique_ptr<CameraProperties> properties = Properties();
    if (!Gcap().videoCapture || section.empty() || !properties)
        return;
    const std::uint64_t now = mx::GetTickCount64();
    // This is a reference into the map, so the assignment below records the time for this camera
    // alone. The throttle also holds for calls with reset.
    std::uint64_t& applied = camApplied_.try_emplace(section, 0).first->second;
    if (now - applied < kApplyThrottleMs)
        return;
    applied = now;
    const auto cached = camCache_.find(section);
    const bool fromCache = cached != camCache_.end();
    // Looks a key up in one place only: nowhere on reset, in the cache if the camera has an entry,
    // otherwise in the profile. A key missing from an existing cache entry does not fall back to
    // the profile.
    auto stored = [&](const std::wstring& key) {
        if (reset)
            return kPropertyNone;
        if (!fromCache)
            return ReadInt(section, key, kPropertyNone);
        const auto found = cached->second.find(key);
        return found != cached->second.end() ? found->second : kPropertyNone;
    };
    WriteInt(section, L"custom", 1);

    if (properties->Offers(PropertySet::VideoProcAmp))
        for (int property = 0; property < CameraProperties::Count(PropertySet::VideoProcAmp); ++property) {
            const int value = stored(CameraProperties::Name(PropertySet::VideoProcAmp, property));
            const int flags = stored(FlagsKey(PropertySet::VideoProcAmp, property));
            int minimum = kPropertyNone, maximum = 0, step = 0, defaultValue = 0, capability = 0;
            properties->GetRange(PropertySet::VideoProcAmp, property, minimum, maximum, step, defaultValue,
                                 capability);
            if (value != kPropertyNone)
                properties->Set(PropertySet::VideoProcAmp, property, value, flags);
            else if (!fromCache && minimum != kPropertyNone &&
                     (property == kSaturation || property == kSharpness || property == kColorEnable))
                properties->Set(PropertySet::VideoProcAmp, property, minimum, kFlagsManual);
        }

    if (properties->Offers(PropertySet::CameraControl))
        for (int property = 0; property < CameraProperties::Count(PropertySet::CameraControl); ++property) {
            int value = stored(CameraProperties::Name(PropertySet::CameraControl, property));
            int flags = stored(FlagsKey(PropertySet::CameraControl, property));
            int minimum = kPropertyNone, maximum = 0, step = 0, defaultValue = 0, capability = kPropertyNone;
            // The range only serves to choose starting values, so it is not asked for when the
            // camera is cached. In that case rangeKnown is false and knownFlags is kFlagsManual.
            if (!fromCache)
                properties->GetRange(PropertySet::CameraControl, property, minimum, maximum, step,
                                     defaultValue, capability);
            const bool rangeKnown = minimum != kPropertyNone;
            const int knownFlags = capability != kPropertyNone ? capability : kFlagsManual;
            // A stored value is kept and only missing flags are filled in. For a cached camera a
            // missing value stays kPropertyNone, and the check before Set then leaves that
            // property alone.
            if (value != kPropertyNone || fromCache) {
                if (flags == kPropertyNone)
                    flags = knownFlags;
            } else if (property != kZoom) {
                value = rangeKnown ? defaultValue : kPropertyNone;
                if (flags == kPropertyNone)
                    flags = knownFlags;
            } else if (rangeKnown) {
                // Zoom starts three tenths into its range: 100 to 500 gives 100 + 400 * 3 / 10 =
                // 220. Multiplying first matters, because 3 / 10 alone is 0 in integer arithmetic.
                value = minimum + (maximum - minimum) * 3 / 10;
                flags = kFlagsManual;
            }
            if (value != kPropertyNone)
                properties->Set(PropertySet::CameraControl, property, value, flags);
        }
}

std::wstring CAMCapWndBase::GetCamDefaults() const {
    const std::wstring name = CameraName();
    if (!Gcap().videoCapture || name.empty())
        return {};
    std::wstring text = L"name\t" + name;
    const std::unique_ptr<CameraProperties> properties = Properties();
    for (const PropertySet set : kSets) {
        if (!properties || !properties->Offers(set))
            continue;
        for (int property = 0; property < CameraProperties::Count(set); ++property) {
            int value = kPropertyNone, flags = kPropertyNone;
            properties->Get(set, property, value, flags);
            if (value == kPropertyNone)
                continue;
            // The second tab is written even when no flags follow. RestoreFlags then splits such a
            // row into two fields and passes over it.
            text += mx::FormatCW(L"\n%ls\t%d\t", CameraProperties::Name(set, property), value);
            if (flags != kPropertyNone)
                text += mx::FormatCW(L"%d", flags);
        }
    }
    return text;
}

void CAMCapWndBase::EnableFlags(int flags, const std::wstring& name) {
    const std::unique_ptr<CameraProperties> properties = Properties();
    if (!Gcap().videoCapture || CameraName().empty() || !properties ||
        !properties->Offers(PropertySet::CameraControl))
        return;
    // The match is exact and case-sensitive, and any other name gives -1, which ends the call
    // below.
    const int property = name == L"Focus" ? kFocus : name == L"Exposure" ? kExposure : -1;
    int value = kPropertyNone, current = kPropertyNone;
    // The current value is read first because Set takes value and flags together; passing it back
    // changes the mode alone. A property that reports no flags is left untouched.
    if (property < 0 || !properties->Get(PropertySet::CameraControl, property, value, current) ||
        current == kPropertyNone)
        return;
    properties->Set(PropertySet::CameraControl, property, value, flags);
}

// Reads text laid out as GetCamDefaults writes it and puts back only the flags of one property,
// not its value. With the name Focus, the row "Focus, 30, 2" (tabs between the cells) calls
// EnableFlags with 2 and ignores the 30.
void CAMCapWndBase::RestoreFlags(const std::wstring& text, const std::wstring& name) {
    std::wistringstream lines(text);
    for (std::wstring line; std::getline(lines, line, L'\n');) {
        std::wistringstream cells(line);
        std::vector<std::wstring> fields;
        for (std::wstring field; std::getline(cells, field, L'\t');)
            fields.push_back(field);
        // The leading name row has two fields and fails the size test. The loop does not stop at a
        // match, so with duplicate rows the last one decides.
        if (fields.size() >= 3 && fields[0] == name)
            EnableFlags(static_cast<int>(mx::ParseLongC(fields[2])), name);
    }
}
