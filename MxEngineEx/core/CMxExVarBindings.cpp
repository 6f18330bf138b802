// The framework variables that are views onto the hub's parts: what each bound number reads and what a write
// of it does. Numbers not bound here are free variables. Writes of the database folder, the alert sound and
// the network peer are checked first: a folder, a file or a host that cannot be right is refused and logged.
#include <cmath>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExVar.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "mxamcap/CAMCapWnd.h"
#include "platform/base/EventLog.h"
#include "platform/base/Files.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/net/Address.h"

namespace {

// The size in characters of the buffers the database interface fills with folder paths.
constexpr int kPathChars = 1040;
constexpr int kSessionNameChars = 260;
// The mark for a time that is not set. DurationText writes it and ParseDuration takes it back, so
// a value that was read can be written again unchanged.
constexpr const wchar_t* kUnsetDuration = L"HH:MM:SS";
// The upper bound for MX_INFO_CORE_USE when the engine gives 0 as its core maximum.
constexpr int kMaxCoresWhenUnlimited = 1000;

// The number of cores in use in the process (framework variable 10004).
std::atomic<int> coresInUse{0};

// Only logs. The caller must still return Written::Refused, or the write counts as done and is
// announced.
void Refusal(int number, const std::string& reason) {
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                    "framework variable " + std::to_string(number) + " not written: " + reason);
}

// Where a relative path the operator gave lies: below the framework library's folder.
std::filesystem::path Resolved(const std::wstring& path) {
    std::filesystem::path resolved = mx::ToFsPath(path);
    // A relative "db" becomes the folder db below the library's folder, whatever the process's
    // current directory is.
    return resolved.is_absolute() ? resolved : mx::ToFsPath(GetModuleFolder()) / resolved;
}

// An existing folder this user may write into.
bool CheckWritableFolder(const std::wstring& path, std::string& reason) {
    const std::filesystem::path folder = Resolved(path);
    // The empty path needs its own test: resolved, it would be the library's folder itself, which
    // exists.
    if (path.empty() || !IsFolder(mx::FromFsPath(folder))) {
        reason = "\"" + mx::WideToUtf8(path) + "\" is not an existing folder";
        return false;
    }
    // Asked only once the folder is known to exist, so that the logged reason names the actual
    // obstacle.
    if (!mx::CanWriteFolder(mx::FromFsPath(folder))) {
        reason = "the folder \"" + mx::WideToUtf8(path) + "\" cannot be written";
        return false;
    }
    return true;
}

// A readable file that holds a WAVE sound.
bool CheckSoundFile(const std::wstring& path, std::string& reason) {
    const std::filesystem::path file = Resolved(path);
    std::ifstream in(file, std::ios::binary);
    // A WAVE file starts with "RIFF", a four-byte size and "WAVE", twelve bytes in all. The size
    // is not compared with anything.
    char header[12] = {};
    // A file shorter than twelve bytes fails in the read and is reported as unreadable, not as a
    // wrong format. A failed open shows in the stream's state.
    if (path.empty() || GetPathType(mx::FromFsPath(file)) != 1 || !in || !in.read(header, sizeof header)) {
        reason = "\"" + mx::WideToUtf8(path) + "\" is not a readable file";
        return false;
    }
    if (std::string_view(header, 4) != "RIFF" || std::string_view(header + 8, 4) != "WAVE") {
        reason = "\"" + mx::WideToUtf8(path) + "\" is not a WAVE sound file";
        return false;
    }
    return true;
}

bool IsHostLabel(std::wstring_view label) {
    // The limits of a DNS label: 1 to 63 characters with no hyphen at either end. "a-1" passes,
    // "-a" does not.
    if (label.empty() || label.size() > 63 || label.front() == L'-' || label.back() == L'-')
        return false;
    for (const wchar_t c : label) {
        // Plain ASCII ranges, independent of the locale: an accented letter or an underscore makes
        // the label invalid.
        const bool letterOrDigit =
            (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (!letterOrDigit && c != L'-')
            return false;
    }
    return true;
}

// An IPv4 or IPv6 address, or a host name of letters, digits and hyphens in dot-separated labels. The name
// is not looked up here: the link does that when it connects.
bool CheckHost(const std::wstring& host, std::string& reason) {
    const std::string text = mx::WideToUtf8(host);
    // Addresses are tried first, because the colons of an IPv6 address would fail the label test
    // below.
    if (mx::IsIpAddress(text))
        return true;
    bool valid = !host.empty() && host.size() <= 253;
    // The bound is <= so that a dot at the end is noticed: for "a.", start becomes 2, equal to the
    // size, and the empty label there makes the name invalid.
    for (std::size_t start = 0; valid && start <= host.size();) {
        // Without a further dot, find gives npos, and min turns that into the end of the text.
        // "ab.c" thus yields "ab" (0 to 2) and "c" (3 to 4), and then start is 5 and the loop
        // ends.
        const std::size_t dot = std::min(host.find(L'.', start), host.size());
        valid = IsHostLabel(std::wstring_view(host).substr(start, dot - start));
        start = dot + 1;
    }
    if (!valid)
        reason = "\"" + text + "\" is not a host name or address";
    return valid;
}

// A schedule time as the variables show it: "HH:MM:SS" while it is unset.
std::wstring DurationText(std::int64_t seconds) {
    return seconds == kUnsetTime ? kUnsetDuration : ScheduleTimeText(seconds);
}

// The unset mark and the empty text unset the time; nothing for a text that is no time.
std::optional<std::int64_t> ParseDuration(const std::wstring& text) {
    // Nothing and kUnsetTime are different answers: the first makes WriteBound refuse the text,
    // the second clears the time.
    return text == kUnsetDuration ? kUnsetTime : ParseScheduleTime(text);
}

// The last element of a folder path, trailing separators left out.
std::wstring LastPathElement(std::wstring path) {
    // Without this loop a path ending in a separator would have an empty last element;
    // "C:\db\item7\" is to give "item7".
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return GetFileNamePart(path);
}

// The sound queue's alert switch or threshold that a framework variable of the sound alerts stands for.
std::atomic<int>* SoundSwitch(PlaySoundQueue& sound, int number) {
    // ReadBound and WriteBound both go through here, so a number reads the same atomic it writes.
    // The default stands for MX_INFO_SOUND_KILL, so callers must pass only the five switch
    // numbers.
    switch (number) {
    case MX_INFO_ENGINE_MSND:
        return &sound.bMSnd;
    case MX_INFO_ENGINE_RSND:
        return &sound.bRSnd;
    case MX_INFO_ALERT_SUSP_SND:
        return &sound.bAlertSuspSnd;
    case MX_INFO_SOUND_MODE:
        return &sound.soundMode;
    default:
        return &sound.soundKill;
    }
}

// Numbers other than the first two all end at fAlertTSnd, so only the three threshold numbers may
// be passed.
std::atomic<float>* SoundThreshold(PlaySoundQueue& sound, int number) {
    return number == MX_INFO_ALERT_A_SND   ? &sound.fAlertASnd
           : number == MX_INFO_ALERT_S_SND ? &sound.fAlertSSnd
                                           : &sound.fAlertTSnd;
}

// The buffer must hold a terminator. Callers start theirs as zeros, so one that nothing has filled
// gives an empty text.
std::wstring FromBuffer(const wchar_t* buffer) {
    return std::wstring(buffer, std::wcslen(buffer));
}

} // namespace

// Finds the part of the hub that owns the number and converts its present value to the type asked
// for. Nullopt sends GetInfoVar on to the free variables, so a bound number must return a value
// even when its part is missing, unless the settings are meant to answer.
std::optional<mx::Variant> CMxExVar::ReadBound(int number, int index, mx::VARTYPE type, int which) {
    CMxEngine21& engine = app->engine;
    // The pointer is loaded once, so that the null tests below and the calls after them see the
    // same object.
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture = app->autoCapture.load();
    CMxExAppVideo& video = app->video;
    // Gives the value whatever which is; the helpers whose names end in 1 give it only for which =
    // 1.
    const auto integer = [type](int v) { return VariantFromInt(v, type); };
    // With v = 0.5, which 1 reads 0.5 and any other which reads 0, as these values have no second
    // field.
    const auto number1 = [type, which](float v) { return VariantFromFloat(which == 1 ? v : 0.0f, type); };
    const auto integer1 = [type, which](int v) { return VariantFromInt(which == 1 ? v : 0, type); };
    const auto real = [type](float v) { return VariantFromFloat(v, type); };
    // Ignores the type asked for and answers with a text; converted, below, turns the text into
    // that type.
    const auto text = [](std::wstring v) { return mx::Variant::Text(std::move(v)); };
    const auto converted = [type](const std::wstring& v) { return TextToVariant(v, type); };
    // Entry 0 is left out on purpose of the range, which ends at the last engine number; the
    // filter cases ask the engine for nothing outside it.
    const bool engineIndex = index >= 1 && index <= 487;
    // What the main window's graph strip answers (zero without the window), asked while the window cannot go.
    const auto Graph = [this](auto ask) {
        // The answer takes the type ask returns and starts as its zero value, which is what
        // remains when there is no window to ask.
        decltype(ask(std::declval<CMxGraph&>())) answer{};
        app->WithFrame([&](CMxExFrame& frame) { answer = ask(frame.graph); });
        return answer;
    };

    switch (number) {
    // ---- cores and measurement ----
    case MX_INFO_CORE_ID:
        return integer(coreNumber_.load());
    case MX_INFO_CORE_MAX:
        return integer(engine.GetI1(MX_VAR_CORE_MAX));
    case MX_INFO_CORE_USE:
        // This counter belongs to the process, not to this object, so every core reads the same
        // number.
        return integer(coresInUse.load());
    case MX_INFO_M_PROGRESS:
    case MX_INFO_M_PERIOD:
    case MX_INFO_M_M:
    case MX_INFO_M_S:
    case MX_INFO_M_PI:
    case MX_INFO_M_BMIN:
    case MX_INFO_M_CMIN:
    case MX_INFO_M_BMAX:
    case MX_INFO_M_CMAX:
    case MX_INFO_M_OPEN:
    case MX_INFO_MEASURE_FAST:
        return real(app->measure.GetValue(number, index));
    case MX_INFO_CORREL:
        // Correlates the variable at index with the one whose number the engine holds in
        // MX_VAR_CORRELATION_X.
        return number1(engine.GetCorrelation(engine.GetI1(MX_VAR_CORRELATION_X), index, nullptr, nullptr, 0));
    case MX_INFO_DISABLE_AUDIO:
        return integer1(video.audioDisabled.load());

    // ---- the main window's graph strip: index is the graph's id ----
    case MX_INFO_GRAPH_SHOW:
    case MX_INFO_GRAPH_SHOW2:
        return integer(Graph(
            [&](CMxGraph& graph) { return graph.IsEnabled(index, number == MX_INFO_GRAPH_SHOW2 ? 1 : 0); }));
    case MX_INFO_GRAPH_MIN:
    case MX_INFO_GRAPH_MAX: {
        // Both limits start at 0 and stay so without a main window.
        float minimum = 0;
        float maximum = 0;
        Graph([&](CMxGraph& graph) { return graph.GetMinMax(index, &minimum, &maximum); });
        return number1(number == MX_INFO_GRAPH_MIN ? minimum : maximum);
    }
    case MX_INFO_GRAPH_DIF:
        return integer(Graph([&](CMxGraph& graph) { return graph.GetDiffMode(index); }));
    case MX_INFO_GRAPH_AUTO:
        // The same call as for the limits, made for its return value alone; the null pointers
        // leave the limits out.
        return integer(Graph([&](CMxGraph& graph) { return graph.GetMinMax(index, nullptr, nullptr); }));
    case MX_INFO_GRAPH_PERIOD:
        return real(static_cast<float>(Graph([](CMxGraph& graph) { return graph.GetPeriod(); })));
    case MX_INFO_GRAPH_DIF_PERIOD:
        return real(static_cast<float>(Graph([&](CMxGraph& graph) { return graph.GetDiffPeriod(index); })));
    case MX_INFO_GRAPH_HIST_PERIOD:
        return real(0.0f);
    case MX_INFO_GRAPH_HIDE_ALL:
        // Hiding all graphs is a command rather than a state, so it reads 0, matching the 0 that
        // WriteBound puts back after the command.
        return integer(0);

    // ---- engine filters and statistics of engine variable index ----
    case MX_INFO_GRAPH_FLT_LF_AVG:
    case MX_INFO_GRAPH_FLT_LF:
    case MX_INFO_GRAPH_FLT_HF: {
        if (!engineIndex)
            return real(0.0f);
        // The stages must match those WriteBound sets: 4 for the average, 0 for the low and 1 for
        // the high filter. Stage 4 is read by its rate, the other two by their cutoff.
        const int stage = number == MX_INFO_GRAPH_FLT_LF_AVG ? 4 : number == MX_INFO_GRAPH_FLT_LF ? 0 : 1;
        float rate = 0;
        float cutoff = 0;
        int highPass = 0;
        int active = 0;
        engine.GetFilter(index, stage, &rate, &cutoff, &highPass, &active);
        return number1(stage == 4 ? rate : cutoff);
    }
    case MX_INFO_STAT_RATE1:
        return real(engine.GetStatRate1(index));
    case MX_INFO_STAT_RATE2:
        return real(engine.GetStatRate2(index));
    case MX_INFO_STAT_RATE1V:
        return real(engine.GetStatRate1v(index));
    case MX_INFO_STAT_RATE2V:
        return real(engine.GetStatRate2v(index));
    case MX_INFO_STAT_LEVEL:
        return real(engine.GetStatLevel(index));
    case MX_INFO_STAT_VAR:
        return real(engine.GetF1(index));
    case MX_INFO_STAT_CALC:
        return integer(engine.GetStatCalc(index) ? 1 : 0);
    case MX_INFO_STAT_CMIN:
    case MX_INFO_STAT_CMAX:
    case MX_INFO_STAT_BMIN:
    case MX_INFO_STAT_BMAX: {
        float outputs[4] = {};
        float rate = 0;
        int state = 0;
        engine.GetStat(index, &outputs[0], &outputs[1], &outputs[2], &outputs[3], &rate, &state);
        // Relies on the four numbers being consecutive in the order CMIN, CMAX, BMIN, BMAX, which
        // is also the order GetStat fills: BMIN is 2 above CMIN and so reads outputs[2].
        return real(outputs[number - MX_INFO_STAT_CMIN]);
    }
    case MX_INFO_AVG: {
        int count = 0;
        const float average = engine.GetAVG(index, &count, 0);
        // One number with two meanings: asked for as a float it is the average, asked for as any
        // other type it is the count.
        return type == mx::VT_R4 || type == mx::VT_R8 ? real(average) : integer(count);
    }

    // ---- settings, database and windows ----
    // The tool-tip mode and the overlay picture are the framework main window's: without it they read 0.
    case MX_INFO_TOOLTIPS_MODE: {
        int mode = 0;
        app->WithFrame([&mode](CMxExFrame& frame) { mode = frame.overlay.toolTipsMode.load(); });
        // The stored mode is 0 or 2 after a write; it reads as 0 or 1.
        return integer(mode != 0 ? 1 : 0);
    }
    case MX_INFO_IMG_REPL: {
        bool shown = false;
        app->WithFrame([&shown](CMxExFrame& frame) { shown = frame.IsOverlayShown(); });
        return integer1(shown ? 1 : 0);
    }
    case MX_INFO_DEFAULTS:
        return integer(0);
    case MX_INFO_PATH_DB: {
        wchar_t path[kPathChars] = {};
        if (db != nullptr)
            db->GetBasePath(path, kPathChars);
        // A folder below the library's folder reads relative to it; any other as it is.
        const std::filesystem::path base = mx::ToFsPath(FromBuffer(path));
        // With the library in C:\App, the folder C:\App\db\main gives "db\main", while C:\Data
        // gives "..\Data", whose first element shows that it lies outside. On another drive the
        // result is empty.
        const std::filesystem::path relative = base.lexically_relative(mx::ToFsPath(GetModuleFolder()));
        const bool below = !relative.empty() && *relative.begin() != "..";
        // An empty path, as without a database, is not absolute and so reads as the empty text.
        return text(base.is_absolute() && below ? mx::FromFsPath(relative) : FromBuffer(path));
    }
    case MX_INFO_CAMERA_LOCK: {
        // No copy is held in this object: each read goes to the settings, where WriteBound stores
        // the value.
        CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
        if (settings == nullptr)
            return integer(0);
        wchar_t group[1024];
        settings->RegCoreGroup(L"Settings", group, std::size(group));
        return integer(settings->GetProfileIntEx(group, L"cameraLock", 0));
    }
    case MX_INFO_USER_CURRENT_STR:
    case MX_INFO_USER_DB: {
        wchar_t path[kPathChars] = {};
        // MX_INFO_USER_DB takes the item from index; MX_INFO_USER_CURRENT_STR ignores index and
        // asks for the current item.
        if (db != nullptr)
            db->GetItemBasePath(number == MX_INFO_USER_DB ? index : db->GetCurrentItem(), path, kPathChars);
        return text(LastPathElement(FromBuffer(path)));
    }
    case MX_INFO_USER_NEW:
        return text(L"");
    case MX_INFO_DB_MODE:
        return integer(db != nullptr ? db->GetDBMode() : 0);
    case MX_INFO_SAVE_PHOTO:
        return integer1(db != nullptr && db->GetSavePhoto() ? 1 : 0);

    // ---- video and recording ----
    case MX_INFO_TIME_VIDEO_LEN:
    case MX_INFO_TIME_VIDEO_POS:
    case MX_INFO_TIME_VIDEO_STATE:
    case MX_INFO_VIDEO_ROTATE: {
        CAMCapWnd* window = video.GetCapWnd();
        // Without a capture window these numbers read as free variables, that is, from the
        // settings, and not as 0.
        if (window == nullptr)
            return std::nullopt;
        switch (number) {
        case MX_INFO_TIME_VIDEO_LEN:
            return number1(static_cast<float>(window->VideoDuration()));
        case MX_INFO_TIME_VIDEO_POS:
            return number1(static_cast<float>(window->VideoPosition()));
        case MX_INFO_TIME_VIDEO_STATE:
            return integer1(window->GetState());
        default:
            return integer1(window->GetRotate());
        }
    }
    case MX_INFO_TIME_VIDEO:
    case MX_INFO_TVIDEO: {
        // Loaded once, so that the test and the result use the same time. The value -1 means no
        // video time is known, and the engine's MX_VAR_TFRAME_IN stands in.
        const double last = video.lastVideoTime.load();
        return number1(last == -1.0 ? engine.GetF1(MX_VAR_TFRAME_IN) : static_cast<float>(last));
    }
    case MX_INFO_TIME_AUDIO:
    case MX_INFO_TAUDIO:
        return number1(static_cast<float>(video.lastAudioTime.load()));
    case MX_INFO_AVI_TMAX:
        return integer1(video.aviTMax.load());
    case MX_INFO_AVI_PURGE:
        return integer1(static_cast<int>(video.aviPurgeMb.load()));
    case MX_INFO_AVI_CURRENT_NAME: {
        wchar_t name[kSessionNameChars] = {};
        if (db != nullptr)
            db->GetSessionName(name, kSessionNameChars);
        return text(FromBuffer(name));
    }
    case MX_INFO_CAPTURE_TIMER:
        return integer1(video.captureTimer.load());
    case MX_INFO_CAPTURE_TIMER_STOP_IN:
        return text(DurationText(video.stopInSeconds.load()));
    case MX_INFO_CAPTURE_TIMER_STOP_AT:
        return text(DurationText(video.stopAtSeconds.load()));
    case MX_INFO_CAPTURE_TIMER_START_AT:
        return text(DurationText(video.startAtSeconds.load()));
    case MX_INFO_CAPTURE_COM:
        return integer(0);
    case MX_INFO_CAPTURE_MODE:
        return integer1(video.resultId.load());
    case MX_INFO_MX_DEVICE:
        return integer(video.deviceFlag.load());
    case MX_INFO_MX_DEVICE_INDICATION:
        return integer(0);
    case MX_INFO_CAPTURE_LOG:
        return integer1(app->bLog.load());
    case MX_INFO_CAPTURE_LOG_FACE:
        return integer1(app->bLogFaces.load());
    case MX_INFO_AUTO_CAPTURE:
        return integer1(app->autoStart.bAutoStart.load());

    // ---- sound alerts ----
    case MX_INFO_ENGINE_MSND:
    case MX_INFO_ENGINE_RSND:
    case MX_INFO_ALERT_SUSP_SND:
    case MX_INFO_SOUND_MODE:
    case MX_INFO_SOUND_KILL:
        return integer1(SoundSwitch(app->sound, number)->load());
    case MX_INFO_ALERT_A_SND:
    case MX_INFO_ALERT_S_SND:
    case MX_INFO_ALERT_T_SND:
        return number1(SoundThreshold(app->sound, number)->load());
    case MX_INFO_ALERT_SND_PATH:
        return converted(app->sound.SoundPath());

    // ---- automatic image capture ----
    case MX_INFO_IMAGE_AUTO:
        // Without an image capture object the numbers of this group read 0.
        return number1(capture != nullptr ? capture->GetDT() : 0.0f);
    case MX_INFO_IMAGE_AUTO_TIME:
        return integer1(capture != nullptr ? capture->GetHideT() : 0);
    case MX_INFO_IMAGE_AUTO_FILE:
        return integer1(capture != nullptr && capture->GetFileCapture() ? 1 : 0);
    case MX_INFO_IMAGE_AUTO_FILE_XML:
        return integer1(capture != nullptr && capture->GetFileCaptureXML() ? 1 : 0);
    case MX_INFO_IMAGE_AUTO_FACE:
        return integer1(capture != nullptr && capture->GetFileCaptureFace() ? 1 : 0);
    case MX_INFO_IMAGE_AUTO_ORIGINAL:
        return integer1(capture != nullptr && capture->GetFileCaptureOriginal() ? 1 : 0);
    case MX_INFO_IMAGE_AUTO_PRINT:
        return integer1(capture != nullptr && capture->GetFilePrintSuspect() ? 1 : 0);
    case MX_INFO_IMAGE_AUTO_GROUP_BY:
        return integer1(capture != nullptr ? capture->GetFileCaptureGroupBy() : 0);
    case MX_INFO_IMAGE_COUNT:
        if (capture == nullptr)
            return integer(0);
        // Here which chooses between two values: 1 gives the maximum, anything else the present
        // count.
        return integer(which == 1 ? capture->GetImageCountMax() : capture->GetImageCount());

    // ---- question test, quality test and check-quality test ----
    case MX_INFO_AUTO_MARKERS_RQ:
    case MX_INFO_AUTO_MARKERS_CQ:
        return text(app->ld.AutoMarkers(number == MX_INFO_AUTO_MARKERS_RQ));
    case MX_INFO_AUTO_MARKERS_SET:
        return integer1(app->ld.autoMarkersOn.load());
    case MX_INFO_SMART_MEASURE:
        // The sign is hidden from readers: -3 written is stored as -3 but reads 3.
        return integer1(std::abs(app->ld.smartMeasure.load()));
    case MX_INFO_LDQ_MIX:
        return integer1(app->ld.mix.load());
    case MX_INFO_LD_TEXT:
        return integer(app->ld.textSwitch.load());
    case MX_INFO_QTEST:
        return integer(app->qualityTest.bQTest.load() != 0 ? 1 : 0);
    case MX_INFO_QTEST_LEVEL_LIGHT:
        return real(app->qualityTest.levelLight.load());
    case MX_INFO_QTEST_FPS_MIN:
        return real(app->qualityTest.fpsMin.load());
    case MX_INFO_QTEST_FPS_MAX:
        return real(app->qualityTest.fpsMax.load());
    case MX_INFO_QTEST_FACE_DELAY:
        return real(app->qualityTest.faceDT.load());
    case MX_INFO_CHQ_TEST_VALUE:
        return real(app->qualityTest.GetQuality());
    case MX_INFO_CHQ_TEST_TYPE:
        return integer(app->qualityTest.verdict.load());
    case MX_INFO_CHQ_TEST_QUALITY:
        return real(app->ld.checkQuality.load());

    // ---- network links ----
    case MX_NETSTATUS_HOST_IP:
        return text(app->netStatus.HostText(index));
    case MX_NETSTATUS_HOST_N:
    case MX_NETSTATUS_HOST_ENABLED:
    case MX_NETSTATUS_HOST_PORT_TCP:
    case MX_NETSTATUS_HOST_PORT_UDP:
    case MX_NETSTATUS_LOCAL_PORT_TCP:
    case MX_NETSTATUS_ENABLED:
    case MX_NETSTATUS_DIRECT_VIDEO:
    case MX_NETSTATUS_COMPRESSION:
    case MX_INFO_EXT_VER:
        // The index selects the link. Only the record's first integer is used, whatever which
        // says.
        return integer(app->netStatus.GetRemoteVar(number, index).i1);

    // ---- passwords ----
    case MX_INFO_START_PWD:
        // Six asterisks whatever the password's length: readers learn that one is set and nothing
        // more. The PWD1 numbers do the same for the entered one.
        return converted(app->passwords.IsSet(CMxExPasswords::Start) ? L"******" : L"");
    case MX_INFO_START_PWD1:
        return converted(app->passwords.IsEntered(CMxExPasswords::Start) ? L"******" : L"");
    case MX_INFO_START_PWD_OK:
        return integer(app->passwords.IsOk(CMxExPasswords::Start) ? 1 : 0);
    case MX_INFO_LOCK_PWD:
        return converted(app->passwords.IsSet(CMxExPasswords::Lock) ? L"******" : L"");
    case MX_INFO_LOCK_PWD1:
        return converted(app->passwords.IsEntered(CMxExPasswords::Lock) ? L"******" : L"");
    case MX_INFO_LOCK_PWD_OK:
        return integer(app->passwords.IsOk(CMxExPasswords::Lock) ? 1 : 0);
    case MX_INFO_LOCK_PWD_TIMEOUT:
        return integer(app->passwords.lockTimeout.load());

    // ---- live AI ----
    case MX_INFO_AI_LIVE: {
        // Reading also hands the mode to the engine again, so this read has an effect. Using the
        // one loaded value keeps the engine and the answer in agreement.
        const int live = liveAI_.load();
        engine.PutI1(MX_MODE_AI_DRAW, live);
        return integer1(live);
    }
    case MX_INFO_AI_LIVE_TH:
        // Without a live AI object the threshold reads 0.5.
        return number1(app->liveAI ? app->liveAI->threshold.load() : 0.5f);
    case MX_INFO_AI_CFG_RANGE:
        // A linear scale: index 3 with a scale of 0.5 and an offset of 1 reads 2.5.
        return real(static_cast<float>(index) * app->liveAI->rangeScale.load() +
                    app->liveAI->rangeOffset.load());
    case MX_INFO_AI_CFG_NAME: {
        // The lock must last until the name has been converted into its own variant, so the return
        // stays inside its scope.
        std::lock_guard lock(app->liveAI->Lock());
        return converted(app->liveAI->ConfigName(index));
    }
    case MX_INFO_AI_P36:
    case MX_INFO_AI_P37:
    case MX_INFO_AI_P38:
    case MX_INFO_AI_P41: {
        std::lock_guard lock(app->liveAI->Lock());
        // A negative index asks for the current configuration's count instead of a value, or 0
        // when there is no configuration.
        if (index >= 0)
            return real(app->liveAI->SeriesValue(number, index));
        const CMXAILive5s::Config* config = app->liveAI->CurrentConfig();
        return real(config != nullptr ? static_cast<float>(config->count) : 0.0f);
    }
    case MX_INFO_AI_AVG20:
        // The stored figure is ten times the variable, as WriteBound multiplies by 10. 200 reads
        // 20; 25 is 2.5 and rounds to 3.
        return integer1(static_cast<int>(std::lround(app->liveAI->averaging.load() / 10.0)));
    case MX_INFO_AI_CONFIG: {
        std::lock_guard lock(app->liveAI->Lock());
        // As a text, the name of the configuration at index; otherwise the number of the selected
        // one, with index unused.
        if (type == mx::VT_BSTR)
            return text(app->liveAI->ConfigName(index));
        return integer(app->liveAI->ConfigIndex());
    }
    default:
        return std::nullopt;
    }
}

// Done also covers values that are accepted and dropped, such as writes of read-only numbers: they
// raise an event but are not stored in written_. Were they answered with Keep, SaveVarList could
// carry them into the settings.
CMxExVar::Written CMxExVar::WriteBound(int number, int index, const mx::Variant& value) {
    CMxEngine21& engine = app->engine;
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture = app->autoCapture.load();
    CMxExAppVideo& video = app->video;
    // The value is converted to all three forms once, and each case takes the one its target
    // needs. Cases that must not accept a converted value test the original type themselves.
    const int i = VariantToInt(value);
    const float f = VariantToFloat(value);
    const std::wstring t = VariantToText(value);
    const bool on = i != 0;
    const bool engineIndex = index >= 1 && index <= 487;
    // For events about a variable other than the one being written; PutInfoVar announces the
    // written one itself. It keeps the same rule of no events before the hub has started.
    const auto raise = [this](int id) {
        if (app->started.load())
            CNewVarEvent::Dispatch(app, id, 0, app->GetCoreId());
    };
    // Since t holds the text of a number too, a written 7 would otherwise be taken for a folder, a
    // host or a name.
    const auto needsText = [&value, number] {
        if (value.vt() == mx::VT_BSTR)
            return true;
        Refusal(number, "the value must be a text");
        return false;
    };
    std::string reason;

    switch (number) {
    // ---- cores and measurement ----
    case MX_INFO_CORE_ID:
        coreNumber_.store(i);
        return Written::Done;
    case MX_INFO_CORE_MAX:
        // The maximum comes from the engine and cannot be changed here.
        return Written::Done;
    case MX_INFO_CORE_USE: {
        const int limit =
            engine.GetI1(MX_VAR_CORE_MAX) != 0 ? engine.GetI1(MX_VAR_CORE_MAX) : kMaxCoresWhenUnlimited;
        // Kept between 1 and the limit: with a limit of 4, 0 becomes 1 and 9 becomes 4. All cores
        // of the process share the result.
        coresInUse.store(std::min(std::max(i, 1), limit));
        return Written::Done;
    }
    case MX_INFO_M_PERIOD:
        // The period is given in seconds and kept in microseconds: 2.5 becomes 2500000.
        app->measure.periodMks.store(static_cast<std::int64_t>(static_cast<double>(f) * 1e6));
        // An extension belongs to the period it was added to, so a new period starts without one.
        app->measure.periodExtensionMks.store(0);
        return Written::Done;
    case MX_INFO_M_OPEN:
        // Takes the float form and rounds it, so 0.6 sets 1 where the integer form might cut it to
        // 0.
        app->measure.openFlag.store(static_cast<int>(std::lround(f)));
        return Written::Done;
    case MX_INFO_MEASURE_FAST:
        app->measure.fastFlag.store(static_cast<int>(std::lround(f)));
        return Written::Done;
    // These are results of the measurement. Their writes are dropped, and what ReadBound shows
    // stays the measured value.
    case MX_INFO_M_PROGRESS:
    case MX_INFO_M_M:
    case MX_INFO_M_S:
    case MX_INFO_M_PI:
    case MX_INFO_M_BMIN:
    case MX_INFO_M_CMIN:
    case MX_INFO_M_BMAX:
    case MX_INFO_M_CMAX:
        return Written::Done;
    case MX_INFO_DISABLE_AUDIO:
        // A negative value toggles: with 1 stored, -1 gives 0, and with 0 stored it gives 1. Any
        // other value is stored as it is.
        if (i < 0)
            video.audioDisabled.store(video.audioDisabled.load() != 0 ? 0 : 1);
        else
            video.audioDisabled.store(i);
        return Written::Done;

    // ---- the main window's graph strip: index is the graph's id; a change is saved at once ----
    case MX_INFO_GRAPH_SHOW:
    case MX_INFO_GRAPH_SHOW2:
    case MX_INFO_GRAPH_MIN:
    case MX_INFO_GRAPH_MAX:
    case MX_INFO_GRAPH_DIF:
    case MX_INFO_GRAPH_AUTO:
    case MX_INFO_GRAPH_PERIOD:
    case MX_INFO_GRAPH_DIF_PERIOD:
        // Passes both numeric forms, as the settings behind these numbers are partly integers and
        // partly floats. Without a main window the change is dropped.
        app->WithFrame([&](CMxExFrame& frame) { frame.graph.PutSetting(number, index, i, f); });
        return Written::Done;
    case MX_INFO_GRAPH_HIST_PERIOD:
        return Written::Done;
    case MX_INFO_GRAPH_HIDE_ALL:
        // The child cores hide theirs, and this core's value goes back to 0.
        if (on) {
            app->WithFrame([](CMxExFrame& frame) { frame.graph.HideAll(true); });
            // Each child gets the command through its own PutVar and so runs this same case,
            // passing it on to its own children.
            app->ForEachChild([](CMxExApp& child) {
                child.Var().PutVar(MX_INFO_GRAPH_HIDE_ALL, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
            });
            // This call comes back into this case with 0, where on is false, so it ends there
            // without hiding again. Its purpose is the event that goes with it.
            PutVar(MX_INFO_GRAPH_HIDE_ALL, 0, mx::Variant::Int(mx::VT_I4, 0), 1);
        }
        return Written::Done;

    // ---- engine filters and statistics ----
    case MX_INFO_GRAPH_FLT_LF_AVG:
        // The sign of the rate is dropped: -0.2 sets 0.2. An index outside 1 to 487 changes
        // nothing, yet the write counts as done.
        if (engineIndex)
            engine.SetFilter(index, 4, std::fabs(f), 1.0f, 0, -1);
        return Written::Done;
    case MX_INFO_GRAPH_FLT_LF:
        if (engineIndex)
            engine.SetFilter(index, 0, -1.0f, f, 0, -1);
        return Written::Done;
    case MX_INFO_GRAPH_FLT_HF:
        if (engineIndex)
            engine.SetFilter(index, 1, -1.0f, f, 1, -1);
        return Written::Done;
    case MX_INFO_STAT_RATE1:
        engine.PutStatRate1(index, f);
        return Written::Done;
    case MX_INFO_STAT_RATE2:
        engine.PutStatRate2(index, f);
        return Written::Done;
    case MX_INFO_STAT_RATE1V:
        engine.PutStatRate1v(index, f);
        return Written::Done;
    case MX_INFO_STAT_RATE2V:
        engine.PutStatRate2v(index, f);
        return Written::Done;
    case MX_INFO_STAT_LEVEL:
        engine.PutStatLevel(index, f);
        return Written::Done;
    case MX_INFO_STAT_CALC:
        engine.PutStatCalc(index, on);
        return Written::Done;
    case MX_INFO_AVG:
        // A float stands for the average, which is computed and cannot be set; only other types
        // reach PutAVG, as the counterpart of the count in ReadBound.
        if (value.vt() != mx::VT_R4 && value.vt() != mx::VT_R8)
            engine.PutAVG(index, i);
        return Written::Done;

    // ---- settings, database and windows ----
    case MX_INFO_HIST_F_ID_R:
    case MX_INFO_HIST_F_ID_G:
    case MX_INFO_HIST_F_PERIOD:
    case MX_INFO_HIST_A_PERIOD:
    case MX_INFO_HIST_C_PERIOD:
        return Written::Done;
    case MX_INFO_TOOLTIPS_MODE:
        // Any value but 0 turns the picture tooltip (bit value 2) on.
        app->WithFrame([on](CMxExFrame& frame) { frame.overlay.toolTipsMode.store(on ? 2 : 0); });
        return Written::Done;
    case MX_INFO_PATH_DB: {
        if (!needsText())
            return Written::Refused;
        // Checked even when there is no database, so a bad folder is refused in either case and
        // the present one stays in use.
        if (!CheckWritableFolder(t, reason)) {
            Refusal(number, reason);
            return Written::Refused;
        }
        // SetBasePath is handed a writable buffer, so it gets a copy. The path goes on as it was
        // given, relative or not; only the check resolved it.
        std::wstring path = t;
        if (db != nullptr)
            db->SetBasePath(path.data());
        return Written::Done;
    }
    case MX_INFO_CAMERA_LOCK:
        // Written straight to the settings. Without a settings object the value is dropped, and
        // reads then give 0.
        if (CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load()) {
            wchar_t group[1024];
            settings->RegCoreGroup(L"Settings", group, std::size(group));
            settings->WriteProfileIntEx(group, L"cameraLock", i);
        }
        return Written::Done;
    case MX_INFO_USER_NEW:
        if (!needsText())
            return Written::Refused;
        // The text passes MakeSafeFileName first, since an item's name is also the last element of
        // its folder path.
        if (db != nullptr)
            db->NewItem(MakeSafeFileName(t).c_str());
        return Written::Done;
    case MX_INFO_DB_MODE:
        if (db != nullptr)
            db->SetDBMode(i);
        return Written::Done;
    case MX_INFO_SAVE_PHOTO:
        if (db != nullptr)
            db->SetSavePhoto(on);
        return Written::Done;

    // ---- video and recording ----
    case MX_INFO_TIME_VIDEO_POS:
    case MX_INFO_TIME_VIDEO_STATE:
    case MX_INFO_VIDEO_ROTATE:
        // Without a window the write is dropped and not kept for a window opened later.
        if (CAMCapWnd* window = video.GetCapWnd()) {
            // The position is a float; the state and the rotation use the integer form.
            if (number == MX_INFO_TIME_VIDEO_POS)
                window->GoTo(f, true);
            else if (number == MX_INFO_TIME_VIDEO_STATE)
                window->SetState(i);
            else
                window->SetRotate(i);
        }
        return Written::Done;
    case MX_INFO_TIME_VIDEO_LEN:
    case MX_INFO_TIME_VIDEO:
    case MX_INFO_TIME_AUDIO:
        return Written::Done;
    case MX_INFO_AVI_TMAX:
        video.aviTMax.store(i);
        // Saved at once and not with SaveVarList, which covers only the free variables.
        video.SaveSettings();
        return Written::Done;
    case MX_INFO_AVI_PURGE:
        video.aviPurgeMb.store(i);
        video.SaveSettings();
        return Written::Done;
    case MX_INFO_CAPTURE_TIMER:
        video.captureTimer.store(i);
        // The timer value must be stored before this call, so that the schedule is set up from the
        // new one.
        video.RearmSchedule();
        return Written::Done;
    case MX_INFO_CAPTURE_TIMER_STOP_IN:
    case MX_INFO_CAPTURE_TIMER_STOP_AT:
    case MX_INFO_CAPTURE_TIMER_START_AT: {
        if (!needsText())
            return Written::Refused;
        const std::optional<std::int64_t> seconds = ParseDuration(t);
        // Only a text that is no time stops here. An unset mark gives a value, kUnsetTime, and
        // goes on to clear the time.
        if (!seconds) {
            Refusal(number, "\"" + mx::WideToUtf8(t) + "\" is no duration");
            return Written::Refused;
        }
        // The stop-in time is only saved; the two times of day below set the schedule up again
        // instead.
        if (number == MX_INFO_CAPTURE_TIMER_STOP_IN) {
            video.stopInSeconds.store(*seconds);
            video.SaveSettings();
            return Written::Done;
        }
        (number == MX_INFO_CAPTURE_TIMER_STOP_AT ? video.stopAtSeconds : video.startAtSeconds)
            .store(*seconds);
        video.RearmSchedule();
        return Written::Done;
    }
    case MX_INFO_CAPTURE_EXTRA_SRC:
        // The value is also kept, so that it reads back as written.
        video.captureSource.store(i);
        return Written::Keep;
    case MX_INFO_CAPTURE_HTTP:
    case MX_INFO_CAPTURE_COM:
        return Written::Done;
    case MX_INFO_CAPTURE_MODE:
        video.resultId.store(i);
        return Written::Done;
    case MX_INFO_MX_DEVICE:
        // Any value but 0 is stored as 1, so readers can rely on 0 or 1.
        video.deviceFlag.store(on ? 1 : 0);
        return Written::Done;
    case MX_INFO_MX_DEVICE_INDICATION:
        deviceIndication_.store(i);
        return Written::Done;
    case MX_INFO_CAPTURE_LOG:
        app->bLog.store(i);
        return Written::Done;
    case MX_INFO_CAPTURE_LOG_FACE:
        app->bLogFaces.store(i);
        return Written::Done;
    case MX_INFO_AUTO_CAPTURE:
        app->autoStart.bAutoStart.store(on ? 1 : 0);
        return Written::Done;

    // ---- sound alerts ----
    case MX_INFO_ALERT_SND_PATH:
        // There is no separate type test: the text of a number is looked up as a file like any
        // other. After a refusal the old sound stays in use.
        if (!CheckSoundFile(t, reason)) {
            Refusal(number, reason);
            return Written::Refused;
        }
        app->sound.SetSoundPath(t);
        return Written::Done;
    case MX_INFO_ENGINE_MSND:
    case MX_INFO_ENGINE_RSND:
    case MX_INFO_ALERT_SUSP_SND:
    case MX_INFO_SOUND_MODE:
    case MX_INFO_SOUND_KILL:
        SoundSwitch(app->sound, number)->store(i);
        return Written::Done;
    case MX_INFO_ALERT_A_SND:
    case MX_INFO_ALERT_S_SND:
    case MX_INFO_ALERT_T_SND:
        SoundThreshold(app->sound, number)->store(f);
        return Written::Done;

    // ---- automatic image capture ----
    case MX_INFO_IMAGE_AUTO:
    case MX_INFO_IMAGE_AUTO_TIME:
    case MX_INFO_IMAGE_AUTO_FILE:
    case MX_INFO_IMAGE_AUTO_FILE_XML:
    case MX_INFO_IMAGE_AUTO_FACE:
    case MX_INFO_IMAGE_AUTO_ORIGINAL:
    case MX_INFO_IMAGE_AUTO_PRINT:
    case MX_INFO_IMAGE_AUTO_GROUP_BY:
    case MX_INFO_IMAGE_COUNT:
        // Without an image capture object the value is accepted and dropped, but still announced.
        if (capture == nullptr)
            return Written::Done;
        switch (number) {
        case MX_INFO_IMAGE_AUTO:
            capture->SetDT(f);
            break;
        case MX_INFO_IMAGE_AUTO_TIME:
            capture->SetHideT(f);
            break;
        case MX_INFO_IMAGE_AUTO_FILE:
            capture->SetFileCapture(on);
            break;
        case MX_INFO_IMAGE_AUTO_FILE_XML:
            capture->SetFileCaptureXML(on);
            break;
        case MX_INFO_IMAGE_AUTO_FACE:
            capture->SetFileCaptureFace(on);
            break;
        case MX_INFO_IMAGE_AUTO_ORIGINAL:
            capture->SetFileCaptureOriginal(on);
            break;
        case MX_INFO_IMAGE_AUTO_PRINT:
            capture->SetFilePrintSuspect(on);
            break;
        case MX_INFO_IMAGE_AUTO_GROUP_BY:
            capture->SetFileCaptureGroupBy(i);
            break;
        default:
            // A write sets the maximum whatever which was given; the present count can only be
            // read.
            capture->SetImageCountMax(i);
            break;
        }
        return Written::Done;

    // ---- question test, quality test and check-quality test ----
    case MX_INFO_AUTO_MARKERS_RQ:
    case MX_INFO_AUTO_MARKERS_CQ:
        app->ld.SetAutoMarkers(number == MX_INFO_AUTO_MARKERS_RQ, t);
        return Written::Done;
    case MX_INFO_AUTO_MARKERS_SET:
        app->ld.autoMarkersOn.store(on ? 1 : 0);
        return Written::Done;
    case MX_INFO_SMART_MEASURE:
        // Stored with its sign, which ReadBound removes.
        app->ld.smartMeasure.store(i);
        return Written::Done;
    case MX_INFO_LDQ_MIX:
        app->ld.mix.store(on ? 1 : 0);
        return Written::Done;
    case MX_INFO_LD_TEXT: {
        // The switch reloads the question file (or clears the questions) in place of a pending reset
        // click; the graph starts again now, and the host learns whether the question window is wanted.
        if (app->ld.GetWindow() == nullptr)
            return Written::Done;
        // Only the low 16 bits count, as in a VARIANT_BOOL: -1 switches on, while 65536 has none
        // of them set and switches off.
        const bool started = static_cast<std::int16_t>(i) != 0;
        // The pending reset is cancelled before the switch, or it would still run after the
        // questions were reloaded.
        app->KillMainWindowTimer(CMxExMenu::kResetTimer);
        app->ld.SetTextSwitch(started);
        app->ResetGraphTime();
        app->PutVarInt(MX_INFO_WND_LDW, 0, started ? 1 : 0);
        return Written::Done;
    }
    case MX_INFO_QTEST:
        app->qualityTest.bQTest.store(on ? 1 : 0);
        // Every write starts the test over, even one that leaves the switch as it was.
        app->qualityTest.Reset();
        return Written::Done;
    case MX_INFO_QTEST_LEVEL_LIGHT:
        app->qualityTest.levelLight.store(f);
        return Written::Done;
    case MX_INFO_QTEST_FPS_MIN:
        app->qualityTest.fpsMin.store(f);
        return Written::Done;
    case MX_INFO_QTEST_FPS_MAX:
        app->qualityTest.fpsMax.store(f);
        return Written::Done;
    case MX_INFO_QTEST_FACE_DELAY:
        app->qualityTest.faceDT.store(f);
        return Written::Done;
    case MX_INFO_CHQ_TEST_RESET:
    case MX_INFO_CHQ_TEST_ENABLED:
        // The value is also kept, so that it reads back as written.
        app->qualityTest.Reset();
        return Written::Keep;

    // ---- network links ----
    case MX_NETSTATUS_HOST_IP:
        if (!needsText())
            return Written::Refused;
        // Checked before anything is stored, so a refused host leaves the link and its present
        // connection alone.
        if (!CheckHost(t, reason)) {
            Refusal(number, reason);
            return Written::Refused;
        }
        app->netStatus.SetHostText(index, t);
        // The host text must be set before this call, so that the link connects to the new host.
        app->netStatus.ConnectLink(index);
        // The event PutInfoVar raises carries index 0; this call is what tells the hub which link
        // has changed.
        app->OnNewVar(MX_NETSTATUS_HOST_IP, index);
        return Written::Done;
    case MX_NETSTATUS_HOST_N:
    case MX_NETSTATUS_HOST_ENABLED:
    case MX_NETSTATUS_HOST_PORT_TCP:
    case MX_NETSTATUS_HOST_PORT_UDP:
    case MX_NETSTATUS_LOCAL_PORT_TCP:
    case MX_NETSTATUS_ENABLED:
    case MX_NETSTATUS_DIRECT_VIDEO:
    case MX_NETSTATUS_COMPRESSION:
    case MX_INFO_EXT_VER:
        // Mind the order of the arguments: the value comes before the index, unlike in the Put
        // methods here.
        app->netStatus.PutInfo(number, i, index);
        return Written::Done;

    // ---- passwords ----
    case MX_INFO_START_PWD:
    case MX_INFO_LOCK_PWD:
    case MX_INFO_START_PWD1:
    case MX_INFO_LOCK_PWD1: {
        const CMxExPasswords::Kind kind = number == MX_INFO_START_PWD || number == MX_INFO_START_PWD1
                                              ? CMxExPasswords::Start
                                              : CMxExPasswords::Lock;
        // The PWD numbers set a new password, which can be refused; the PWD1 numbers enter one to
        // be compared, and that call gives no result here.
        if (number == MX_INFO_START_PWD || number == MX_INFO_LOCK_PWD) {
            if (!app->passwords.Set(kind, t))
                return Written::Refused;
        } else {
            app->passwords.Enter(kind, t);
        }
        // Setting or entering a password can change whether it counts as right, so the matching OK
        // variable is announced too. A refused password returns before this.
        raise(kind == CMxExPasswords::Start ? MX_INFO_START_PWD_OK : MX_INFO_LOCK_PWD_OK);
        return Written::Done;
    }
    case MX_INFO_LOCK_PWD_TIMEOUT:
        app->passwords.lockTimeout.store(i);
        return Written::Done;

    // ---- live AI ----
    case MX_INFO_AI_LIVE:
        liveAI_.store(i);
        // Stored and sent together, so the engine follows at once and not only at the next read.
        engine.PutI1(MX_MODE_AI_DRAW, i);
        return Written::Done;
    case MX_INFO_AI_LIVE_TH:
        app->liveAI->threshold.store(f);
        return Written::Done;
    case MX_INFO_AI_AVG20:
        // Kept tenfold: 20 is stored as 200, and ReadBound divides it back to 20.
        app->liveAI->averaging.store(i * 10);
        return Written::Done;
    case MX_INFO_AI_CONFIG:
        app->liveAI->SelectConfig(i);
        return Written::Done;
    default:
        // Every number without a case is a free variable: PutInfoVar keeps its text, and
        // SaveVarList saves it if it has a tag.
        return Written::Keep;
    }
}
