// The property dialogs of the open devices: the two caption lists, the property frames over the camera's
// controls, its formats, its inputs and its tuner and over the microphone's settings and formats, the audio
// format chooser, and the system's video compressors. The video-for-Windows dialogs, the preview pin's format
// and a second crossbar do not exist on V4L2 devices, so they are never offered.
#include <algorithm>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CCrossbar.h"
#include "mxamcap/ElementProperties.h"
#include "mxamcap/FilterRegistration.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// DialogName returns a reference, so its answer for a position out of range needs an object that
// lasts.
const std::wstring kNoCaption;
// Property frames open at this point of the window.
constexpr mx::POINT kFrameOrigin{30, 30};

// RebuildDialogLists indexes this by dialog kind, so the order of the captions must follow the
// order of the kDialog constants.
const wchar_t* const kCaptions[kDialogKinds] = {
    L"Video Format...",         L"Video Source...",
    L"Video Display...",        L"Audio Capture Filter...",
    L"Video Capture Filter...", L"Video Capture Format...",
    L"Video Preview Format...", L"Video Crossbar...",
    L"Second Crossbar...",      L"TV Tuner...",
    L"Audio Capture Format...", L"TV Audio...",
};

// Decides which of the two caption lists a kind goes to. Kinds that are true here are also skipped
// when no microphone is open, except the audio filter, which makes that check itself in
// OffersDialog.
bool IsAudioKind(int kind) {
    return kind == kDialogAudioFilter || kind == kDialogAudioCaptureFormat || kind == kDialogTvAudio;
}

// The microphone's settings a frame offers.
const std::vector<std::string> kMicrophoneSettings = {"volume", "mute"};

// The tuner of a card: the index of the first input that is one, or -1.
int TunerOf(mx::V4l2Device* node, mx::V4l2Tuner& tuner) {
    mx::V4l2Input input;
    // What comes back is the tuner number stored in the input, not the number of the input: if
    // input 1 leads to tuner 0, the result is 0. The frequency and audio mode calls are given this
    // number. The tuner's data is left in the second parameter.
    for (int index = 0; node != nullptr && node->EnumInput(index, input); ++index)
        if (input.tuner && node->GetTuner(input.tunerIndex, tuner))
            return input.tunerIndex;
    return -1;
}

struct AudioMode {
    int mode;
    const wchar_t* name;
};

// The audio modes the tuner offers, mono first.
std::vector<AudioMode> AudioModesOf(const mx::V4l2Tuner& tuner) {
    // Mono is there without asking, so a list longer than one means the tuner offers a real
    // choice. The place in the list is the value the property page works with: with stereo and
    // only the first language, 0 is Mono, 1 Stereo and 2 Language A.
    std::vector<AudioMode> modes{{mx::kV4l2TunerMono, L"Mono"}};
    if (tuner.stereo)
        modes.push_back({mx::kV4l2TunerStereo, L"Stereo"});
    if (tuner.language1)
        modes.push_back({mx::kV4l2TunerLanguage1, L"Language A"});
    if (tuner.language2)
        modes.push_back({mx::kV4l2TunerLanguage2, L"Language B"});
    if (tuner.language1 && tuner.language2)
        modes.push_back({mx::kV4l2TunerLanguage1And2, L"Languages A and B"});
    return modes;
}

std::wstring FormatName(const AM_MEDIA_TYPE& type) {
    if (const VIDEOINFOHEADER* vih = type.VideoInfo()) {
        const char* subtype = type.subtype == MediaSubtype::MJPG    ? "MJPG"
                              : type.subtype == MediaSubtype::YUY2  ? "YUY2"
                              : type.subtype == MediaSubtype::RGB24 ? "RGB24"
                              : type.subtype == MediaSubtype::RGB32 ? "RGB32"
                              : type.subtype == MediaSubtype::I420  ? "I420"
                              : type.subtype == MediaSubtype::UYVY  ? "UYVY"
                                                                    : "other";
        // A negative height marks a bitmap stored from the top row down; the size shown to the
        // user is the same either way.
        const int height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
        return mx::FormatCW(L"%d x %d %s", vih->bmiHeader.biWidth, height, subtype);
    }
    if (const mx::WAVEFORMATEX* wfx = type.WaveFormat())
        return mx::FormatCW(L"%u Hz, %u channels, %u bits", static_cast<unsigned>(wfx->nSamplesPerSec),
                            static_cast<unsigned>(wfx->nChannels),
                            static_cast<unsigned>(wfx->wBitsPerSample));
    return L"other";
}

// The sign of the height is ignored, as it tells only the row order. A video format never equals
// an audio one: the first test needs two video headers, the last two wave headers.
bool SameFormat(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    const VIDEOINFOHEADER* va = a.VideoInfo();
    const VIDEOINFOHEADER* vb = b.VideoInfo();
    if (va != nullptr && vb != nullptr)
        return a.subtype == b.subtype && va->bmiHeader.biWidth == vb->bmiHeader.biWidth &&
               std::abs(va->bmiHeader.biHeight) == std::abs(vb->bmiHeader.biHeight);
    const mx::WAVEFORMATEX* wa = a.WaveFormat();
    const mx::WAVEFORMATEX* wb = b.WaveFormat();
    return wa != nullptr && wb != nullptr && wa->nSamplesPerSec == wb->nSamplesPerSec &&
           wa->nChannels == wb->nChannels;
}

// The page of a stream's formats: the formats it offers, and for video the frame rate.
mx::PropertyPage FormatPage(const CaptureSource& source) {
    // The position in this list becomes the value of the "Format" choice, and ApplyFormatPage uses
    // it as an index into a list it fetches anew. If the current format matches none of them, the
    // first is shown as chosen.
    const std::vector<AM_MEDIA_TYPE> formats = source.OfferedFormats();
    AM_MEDIA_TYPE current;
    source.GetFormat(current);
    std::vector<std::wstring> names;
    int chosen = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        names.push_back(FormatName(formats[i]));
        if (SameFormat(formats[i], current))
            chosen = static_cast<int>(i);
    }
    mx::PropertyPage page{L"Stream Format", {mx::Property::Choice(L"Format", chosen, std::move(names))}};
    // AvgTimePerFrame counts units of 100 nanoseconds, so 400000 stands for 25 frames per second.
    // Zero means no rate is known; the test avoids dividing by it, and the page then has no second
    // property.
    if (const VIDEOINFOHEADER* vih = current.VideoInfo(); vih != nullptr && vih->AvgTimePerFrame > 0)
        page.properties.push_back(mx::Property::Integer(
            L"Frames per second", static_cast<int>(10000000 / vih->AvgTimePerFrame + 0.5), 1, 240));
    return page;
}

// Sets the chosen format; true when the device took it.
bool ApplyFormatPage(CaptureSource& source, const mx::PropertyPage& page) {
    const std::vector<AM_MEDIA_TYPE> formats = source.OfferedFormats();
    // Properties are read by position, as FormatPage laid them out: 0 is the format, 1 the frame
    // rate if there is one. An empty page gives -1, which the range check refuses.
    const int chosen = page.properties.empty() ? -1 : page.properties[0].value;
    if (chosen < 0 || chosen >= static_cast<int>(formats.size()))
        return false;
    AM_MEDIA_TYPE type = formats[static_cast<std::size_t>(chosen)];
    // Audio pages have no second property, so their format goes to the device as offered. For
    // video the rate is turned back into a frame time: 30 becomes 333333. The lower bound of 1
    // keeps a zero from being divided by.
    if (page.properties.size() > 1)
        if (VIDEOINFOHEADER* vih = type.VideoInfo())
            vih->AvgTimePerFrame = 10000000 / std::max(page.properties[1].value, 1);
    return source.SetFormat(type) == S_OK;
}

} // namespace

const std::wstring& CAMCapWndBase::DialogName(bool video, int n) const {
    if (n < 0 || n >= kDialogPositions)
        return kNoCaption;
    return (video ? videoDialogs_ : audioDialogs_)[static_cast<std::size_t>(n)];
}

// Asks the devices as they are open now, so the answer holds only until filters or inputs change.
// RebuildDialogLists calls this for the kinds it considers and gives a position only to those that
// pass.
bool CAMCapWndBase::OffersDialog(int kind) const {
    const tagAMCAP_GCAP& gcap = Gcap();
    mx::V4l2Tuner tuner;
    switch (kind) {
    case kDialogAudioFilter:
        return gcap.audioCapture &&
               !ElementProperties(gcap.audioCapture->Element(), kMicrophoneSettings).empty();
    case kDialogVideoFilter: {
        // Properties() can come back empty, so the pointer is tested before it is asked for either
        // set.
        const std::unique_ptr<CameraProperties> properties = Properties();
        return properties && (properties->Offers(PropertySet::VideoProcAmp) ||
                              properties->Offers(PropertySet::CameraControl));
    }
    case kDialogVideoCaptureFormat:
        return gcap.videoCapture && !gcap.videoCapture->OfferedFormats().empty();
    case kDialogVideoCrossbar:
        return gcap.crossbar && gcap.crossbar->InputCount() > 0;
    case kDialogTvTuner:
        return TunerOf(gcap.cameraNode.get(), tuner) >= 0;
    case kDialogAudioCaptureFormat:
        return gcap.audioCapture && !gcap.audioCapture->OfferedFormats().empty();
    case kDialogTvAudio:
        // Every tuner yields at least the mono entry, so a dialog is worthwhile only from two
        // modes on.
        return TunerOf(gcap.cameraNode.get(), tuner) >= 0 && AudioModesOf(tuner).size() > 1;
    default:
        // The video-for-Windows dialogs, the preview pin's format and a second crossbar.
        return false;
    }
}

// Gives each offered dialog a position, which is the number ShowDialog later receives. Must run
// after the devices change, since old positions would lead to the wrong dialog.
void CAMCapWndBase::RebuildDialogLists() {
    tagAMCAP_GCAP& gcap = Gcap();
    for (std::wstring& caption : videoDialogs_)
        caption.clear();
    for (std::wstring& caption : audioDialogs_)
        caption.clear();
    // -1 marks a kind that is not offered.
    gcap.dialogPositions.fill(-1);
    gcap.crossbarFirst = -1;
    videoGrabber_.SetTransformFlags(ReadInt(section_, L"nRotate", 0));
    int position = 0;
    // One counter serves both caption lists, so a position belongs to a single dialog and is blank
    // in the other list. If the microphone's filter takes 0 and the camera's filter 1, then
    // audioDialogs_[0] and videoDialogs_[1] are filled. A position beyond the lists is still
    // counted, but gets no caption.
    auto offer = [&](int kind) {
        if (!OffersDialog(kind))
            return;
        if (position < kDialogPositions)
            (IsAudioKind(kind) ? audioDialogs_ : videoDialogs_)[static_cast<std::size_t>(position)] =
                kCaptions[kind];
        gcap.dialogPositions[static_cast<std::size_t>(kind)] = position++;
    };
    for (int kind = kDialogVideoFormat; kind <= kDialogAudioFilter; ++kind)
        offer(kind);
    // Without a camera the microphone's filter is the only dialog that can have been listed.
    if (!gcap.videoCapture || gcap.dialogPositions[kDialogVideoFormat] >= 0)
        return;
    for (int kind = kDialogVideoFilter; kind < kDialogKinds; ++kind)
        if (!IsAudioKind(kind) || gcap.audioCapture)
            offer(kind);
    if (!gcap.crossbar || gcap.crossbar->InputCount() == 0)
        return;
    // The position after the last dialog stays blank and the inputs follow it. With five dialogs
    // at 0 to 4, crossbarFirst is 5, input 0 is at 6 and input 1 at 7; ShowDialog reverses this
    // sum.
    gcap.crossbarFirst = position;
    int tunerInput = -1;
    for (int input = 0; input < gcap.crossbar->InputCount(); ++input) {
        wchar_t name[520];
        long type = 0;
        const int at = position + 1 + input;
        // An input beyond the end of the list gets no caption, but the loop goes on, because the
        // tuner may still be among the later inputs.
        if (at < kDialogPositions && gcap.crossbar->InputName(input, name, std::size(name)) == S_OK)
            videoDialogs_[static_cast<std::size_t>(at)] = name;
        if (tunerInput < 0 && gcap.crossbar->InputType(input, type) == S_OK && type == CCrossbar::kVideoTuner)
            tunerInput = input;
    }
    // Applies only while no input has been remembered: the first tuner is preferred, otherwise
    // input 0. ShowDialog stores the input in use, and later rebuilds then leave it alone.
    if (gcap.preferredInput < 0)
        gcap.crossbar->SetInput(tunerInput >= 0 ? tunerInput : 0);
}

// Builds the pages from the values the devices report at this moment. ApplyDialogPages calls it
// again for the camera's controls to learn what has changed. An empty result means there is
// nothing to show; the two format dialogs end up there, as ShowDialog builds their page itself.
std::vector<mx::PropertyPage> CAMCapWndBase::DialogPages(int kind) const {
    const tagAMCAP_GCAP& gcap = Gcap();
    std::vector<mx::PropertyPage> pages;
    mx::V4l2Tuner tuner;
    switch (kind) {
    case kDialogAudioFilter:
        if (gcap.audioCapture)
            pages.push_back({L"Audio Capture Filter",
                             ElementProperties(gcap.audioCapture->Element(), kMicrophoneSettings)});
        break;
    case kDialogVideoFilter: {
        const std::unique_ptr<CameraProperties> properties = Properties();
        for (const auto& [set, title] : {std::pair{PropertySet::VideoProcAmp, L"Video Proc Amp"},
                                         std::pair{PropertySet::CameraControl, L"Camera Control"}}) {
            mx::PropertyPage page{title, {}};
            for (int property = 0; properties && property < CameraProperties::Count(set); ++property) {
                int value = 0, flags = 0, minimum = 0, maximum = 0, step = 0, defaultValue = 0,
                    capability = 0;
                // A control the camera cannot read or has no range for is left out, so places on
                // the page do not match property numbers. That is why the values are later found
                // by name.
                if (!properties->Get(set, property, value, flags) ||
                    !properties->GetRange(set, property, minimum, maximum, step, defaultValue, capability))
                    continue;
                const std::wstring name = CameraProperties::Name(set, property);
                page.properties.push_back(mx::Property::Integer(name, value, minimum, maximum));
                // The switch gets the control's name with " automatic" added. ApplyDialogPages
                // builds the same text to find it, so both must change together.
                if ((capability & kFlagsAuto) != 0)
                    page.properties.push_back(
                        mx::Property::Boolean(name + L" automatic", flags == kFlagsAuto));
            }
            // A set without any usable control yields no page, so the camera controls may be the
            // first page rather than the second.
            if (!page.properties.empty())
                pages.push_back(std::move(page));
        }
        break;
    }
    case kDialogVideoCrossbar:
        if (gcap.crossbar) {
            std::vector<std::wstring> inputs;
            for (int input = 0; input < gcap.crossbar->InputCount(); ++input) {
                wchar_t name[520];
                // An input whose name cannot be read still gets a blank entry. Leaving it out
                // would shift the ones after it, and the place in this list is passed to SetInput
                // as the input number.
                inputs.push_back(gcap.crossbar->InputName(input, name, std::size(name)) == S_OK ? name : L"");
            }
            pages.push_back(
                {L"Crossbar", {mx::Property::Choice(L"Video Input", gcap.crossbar->InputIndex(), inputs)}});
        }
        break;
    case kDialogTvTuner:
        if (const int index = TunerOf(gcap.cameraNode.get(), tuner); index >= 0) {
            // The lower end of the range is the starting value, in case GetFrequency does not
            // supply one.
            std::uint32_t frequency = tuner.rangeLow;
            gcap.cameraNode->GetFrequency(index, frequency);
            pages.push_back({L"TV Tuner",
                             {mx::Property::Integer(L"Frequency", static_cast<int>(frequency),
                                                    static_cast<int>(tuner.rangeLow),
                                                    static_cast<int>(tuner.rangeHigh))}});
        }
        break;
    case kDialogTvAudio:
        if (TunerOf(gcap.cameraNode.get(), tuner) >= 0) {
            std::vector<std::wstring> names;
            int chosen = 0;
            for (const AudioMode& mode : AudioModesOf(tuner)) {
                // The size before the entry is added is the index it is about to get.
                if (mode.mode == tuner.audioMode)
                    chosen = static_cast<int>(names.size());
                names.push_back(mode.name);
            }
            pages.push_back({L"TV Audio", {mx::Property::Choice(L"Audio Mode", chosen, std::move(names))}});
        }
        break;
    default:
        break;
    }
    return pages;
}

// Takes the pages DialogPages made, with the values the user left in them, and writes them to the
// device of that kind.
void CAMCapWndBase::ApplyDialogPages(int kind, const std::vector<mx::PropertyPage>& pages) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (pages.empty())
        return;
    // Apart from the camera's controls, each kind has just one page, so its first page holds all
    // there is.
    const std::vector<mx::Property>& chosen = pages[0].properties;
    mx::V4l2Tuner tuner;
    switch (kind) {
    case kDialogAudioFilter:
        if (gcap.audioCapture)
            ApplyElementProperties(gcap.audioCapture->Element(), chosen);
        break;
    case kDialogVideoFilter: {
        const std::unique_ptr<CameraProperties> properties = Properties();
        // Read anew from the camera as the state to compare with, so that untouched controls are
        // not written again.
        const std::vector<mx::PropertyPage> offered = DialogPages(kind);
        for (std::size_t p = 0; properties && p < pages.size() && p < offered.size(); ++p) {
            // The title decides the set, not the place, because the first page may belong to
            // either set.
            const PropertySet set =
                pages[p].title == L"Camera Control" ? PropertySet::CameraControl : PropertySet::VideoProcAmp;
            for (int property = 0; property < CameraProperties::Count(set); ++property) {
                const std::wstring name = CameraProperties::Name(set, property);
                auto find = [&](const mx::PropertyPage& page,
                                const std::wstring& wanted) -> const mx::Property* {
                    for (const mx::Property& shown : page.properties)
                        if (shown.name == wanted)
                            return &shown;
                    return nullptr;
                };
                const mx::Property* value = find(pages[p], name);
                const mx::Property* before = find(offered[p], name);
                const mx::Property* automatic = find(pages[p], name + L" automatic");
                const mx::Property* wasAutomatic = find(offered[p], name + L" automatic");
                if (value == nullptr || before == nullptr)
                    continue;
                // With automatic on, a control is written only if it was just switched on; an
                // edited value alone is ignored, since the camera governs it. With automatic off,
                // it is written if just switched off or if the value differs. Turning automatic
                // off at an unchanged 100 thus still sets 100 as manual, while moving 100 to 120
                // under automatic sets nothing.
                const bool switched = automatic != nullptr && wasAutomatic != nullptr &&
                                      automatic->value != wasAutomatic->value;
                if (automatic != nullptr && automatic->value != 0) {
                    if (switched)
                        properties->Set(set, property, value->value, kFlagsAuto);
                } else if (switched || value->value != before->value) {
                    // A control that has no automatic switch is written without either flag.
                    properties->Set(set, property, value->value,
                                    automatic != nullptr ? kFlagsManual : kPropertyNone);
                }
            }
        }
        break;
    }
    case kDialogVideoCrossbar:
        // Choosing the input already in use does not switch the crossbar again.
        if (gcap.crossbar && !chosen.empty() && chosen[0].value != gcap.crossbar->InputIndex())
            gcap.crossbar->SetInput(chosen[0].value);
        break;
    case kDialogTvTuner:
        if (const int index = TunerOf(gcap.cameraNode.get(), tuner); index >= 0 && !chosen.empty())
            gcap.cameraNode->SetFrequency(index, static_cast<std::uint32_t>(chosen[0].value));
        break;
    case kDialogTvAudio:
        if (const int index = TunerOf(gcap.cameraNode.get(), tuner); index >= 0 && !chosen.empty()) {
            // The chosen value is a place in this list, so the list must be built by the same
            // function as on the page.
            const std::vector<AudioMode> modes = AudioModesOf(tuner);
            if (chosen[0].value >= 0 && chosen[0].value < static_cast<int>(modes.size()))
                gcap.cameraNode->SetTunerAudioMode(index,
                                                   modes[static_cast<std::size_t>(chosen[0].value)].mode);
        }
        break;
    default:
        break;
    }
}

// The result tells whether a video format could be read and its size stored, not whether the user
// agreed: after a cancel the present size is stored and true is returned.
bool CAMCapWndBase::ShowCaptureFormatDialog() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.videoCapture)
        return false;
    std::vector<mx::PropertyPage> pages{FormatPage(*gcap.videoCapture)};
    if (mx::ShowPropertyFrame(this, kFrameOrigin, L"", pages) == mx::IDOK)
        ApplyFormatPage(*gcap.videoCapture, pages[0]);
    AM_MEDIA_TYPE format;
    // Read back from the device instead of taken from the page, because the device may have
    // refused the choice.
    if (gcap.videoCapture->GetFormat(format) != S_OK || format.VideoInfo() == nullptr)
        return false;
    const mx::BITMAPINFOHEADER& header = format.VideoInfo()->bmiHeader;
    StoreLastSize(header.biWidth, header.biHeight < 0 ? -header.biHeight : header.biHeight);
    return true;
}

void CAMCapWndBase::ChooseAudioFormat() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.audioCapture)
        return;
    std::vector<mx::PropertyPage> pages{FormatPage(*gcap.audioCapture)};
    // A cancel returns before the preview is touched, so the picture runs on undisturbed.
    if (mx::ShowPropertyFrame(this, kFrameOrigin, L"", pages) != mx::IDOK)
        return;
    if (gcap.previewState != 0)
        StopPreview();
    ApplyFormatPage(*gcap.audioCapture, pages[0]);
    // The restart is posted, so it happens from the message loop after this method has returned.
    // It is left out while another player supplies the picture.
    if (gcap.wantPreview && !AlternativePlayerExists())
        PostMessage(WM_STARTPREVIEW, 0, 0);
}

// Here n is a position from RebuildDialogLists, or a crossbar input listed after them. The two
// format dialogs stop the stream, set the format and start again; the others work on the running
// device.
void CAMCapWndBase::ShowDialog(int n) {
    tagAMCAP_GCAP& gcap = Gcap();
    // Noted before anything is stopped, because afterwards gcap.capturing no longer tells whether
    // to resume.
    const bool captured = gcap.capturing != 0;
    StoreFrameRate();
    // Turns the position back into a kind: the index at which it is stored is the kind. No hit
    // gives -1, the case of the crossbar inputs.
    const auto found = std::find(gcap.dialogPositions.begin(), gcap.dialogPositions.end(), n);
    const int kind =
        found != gcap.dialogPositions.end() ? static_cast<int>(found - gcap.dialogPositions.begin()) : -1;
    auto stop = [&] {
        if (gcap.wantPreview)
            StopPreview();
        if (gcap.capturing)
            StopCapture();
    };
    // A wanted preview is brought back first; a capture is resumed only when no preview is wanted
    // and its graph could be built.
    auto rebuild = [&] {
        if (gcap.wantPreview) {
            BuildPreviewGraph();
            StartPreview(true, false);
        } else if (captured && BuildCaptureGraph()) {
            StartCapture(false, false);
        }
    };
    switch (kind) {
    case kDialogVideoCaptureFormat:
        stop();
        // An existing graph is taken down and the filters are made anew, so the format is set on a
        // device that is not part of a graph. The rebuild afterwards then picks up the new format.
        if (gcap.captureGraphBuilt || gcap.previewGraphBuilt) {
            TearDownGraph();
            FreeCapFilters();
            InitCapFilters();
        }
        ShowCaptureFormatDialog();
        rebuild();
        break;
    case kDialogAudioCaptureFormat:
        stop();
        if (gcap.audioCapture) {
            std::vector<mx::PropertyPage> pages{FormatPage(*gcap.audioCapture)};
            if (mx::ShowPropertyFrame(this, kFrameOrigin, L"", pages) == mx::IDOK)
                ApplyFormatPage(*gcap.audioCapture, pages[0]);
        }
        // Unlike the video case the graph was left standing, so starting is enough and nothing is
        // built.
        if (gcap.wantPreview)
            StartPreview(true, false);
        else if (captured)
            StartCapture(false, false);
        break;
    case -1:
        // A crossbar input: the positions after the crossbar's first one.
        if (gcap.crossbar && gcap.crossbarFirst >= 0 && n > gcap.crossbarFirst &&
            n <= gcap.crossbarFirst + gcap.crossbar->InputCount())
            gcap.crossbar->SetInput(n - gcap.crossbarFirst - 1);
        break;
    default: {
        std::vector<mx::PropertyPage> pages = DialogPages(kind);
        if (!pages.empty() && mx::ShowPropertyFrame(this, kFrameOrigin, L"", pages) == mx::IDOK)
            ApplyDialogPages(kind, pages);
        break;
    }
    }
    StoreFrameRate();
    // Remembering the input keeps the next RebuildDialogLists from going back to the tuner or the
    // first input.
    if (gcap.crossbar)
        gcap.preferredInput = gcap.crossbar->InputIndex();
}

// Lists the long names of the installed GStreamer video encoders in sorted order. An empty list
// comes back if GStreamer cannot be started.
std::vector<std::wstring> CAMCapWndBase::CompressorNames() {
    std::vector<std::wstring> names;
    if (!EnsureGStreamer()) {
        FormatErrorText(L"Error Creating Device Enumerator");
        return names;
    }
    // GST_RANK_NONE is the lowest rank, so encoders that GStreamer would not pick by itself are
    // included.
    GList* encoders =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER, GST_RANK_NONE);
    for (GList* item = encoders; item != nullptr; item = item->next)
        if (const gchar* name = gst_element_factory_get_metadata(GST_ELEMENT_FACTORY(item->data),
                                                                 GST_ELEMENT_METADATA_LONGNAME))
            names.push_back(mx::Utf8ToWide(name));
    // The list holds references to the factories and must be released with this call. The names
    // are already converted copies, so they remain valid.
    gst_plugin_feature_list_free(encoders);
    std::sort(names.begin(), names.end());
    return names;
}
