// Engine settings: defaults, and load and save through the host's profile under the section "engine".
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMxEngineHost.h"
#include "MxEngine/modules/CBWTFilterPack.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CStatAVG_Pack.h"
#include "MxEngine/modules/CStatLDF_Pack.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"

namespace {

// All profile reads and writes of the store use this one section, so key names must be unique
// across the table, the mask and the formula texts.
constexpr const wchar_t* kSection = L"engine";
// Texts read from the profile are cut to this many characters (terminator included).
constexpr int kProfileTextChars = 131072;

// RingMemory: the one setting the store holds itself rather than in a variable, the memory a frame set-up may
// take for its rings.
enum class Field { I1, I2, F1, F2, Text, RingMemory };

// One setting: its profile key, the variable it is loaded into, and the part of the record that
// holds it. The field picks the load and save method in LoadRow and SaveRow, so a new Field value
// needs a case in both.
struct KeyRow {
    const wchar_t* key;
    int id;
    Field field;
    int saveId; // the variable the key is written from
};

// The usual row, saved from the variable it is loaded into. Rows where the two differ are spelled
// out in full.
constexpr KeyRow Row(const wchar_t* key, int id, Field field) {
    return {key, id, field, id};
}

// Keys in load order. "N1" and "N2" are loaded into the requests and saved from the windows in use.
constexpr KeyRow kKeyTable[] = {
    Row(L"filterSP", MX_FILTER_SP, Field::I1),
    Row(L"filterDeltaLO", MX_FILTER_DELTA_LO, Field::F1),
    Row(L"filterDeltaLOF", MX_FILTER_DELTA_LOF, Field::F1),
    Row(L"filterDeltaStretch", MX_FILTER_DELTA_STRETCH, Field::I1),
    Row(L"filterDeltaMSCONT", MX_FILTER_DELTA_MSCONT, Field::I1),
    Row(L"filterFPS2X", MX_FILTER_FPS2IN, Field::I1),
    Row(L"filterAM", MX_FILTER_AM, Field::F1),
    Row(L"filterCTf", MX_FILTER_CT, Field::F1),
    Row(L"filterBTf", MX_FILTER_BTFAST, Field::I1),
    Row(L"filterFPSDIV", MX_FILTER_FPSDIV_RQST, Field::I1),
    Row(L"filterDISTORTION", MX_FILTER_DISTORTION, Field::I1),
    Row(L"filterStabX", MX_FILTER_STAB_X, Field::I1),
    Row(L"filterStabY", MX_FILTER_STAB_Y, Field::I1),
    Row(L"dPt", MX_FILTER_DPT, Field::F1),
    Row(L"filterCropX", MX_FILTER_CROP, Field::I1),
    Row(L"filterCropY", MX_FILTER_CROP, Field::I2),
    Row(L"filterCropXPos", MX_FILTER_CROP_POS, Field::I1),
    Row(L"filterCropYPos", MX_FILTER_CROP_POS, Field::I2),
    Row(L"filterCropXf", MX_FILTER_CROPF, Field::F1),
    Row(L"filterCropYf", MX_FILTER_CROPF, Field::F2),
    Row(L"filterCropXfPos", MX_FILTER_CROPF_POS, Field::F1),
    Row(L"filterCropYfPos", MX_FILTER_CROPF_POS, Field::F2),
    Row(L"filterMotion", MX_FILTER_MOTION, Field::I1),
    Row(L"filterMotion10X", MX_FILTER_MOTION_10X, Field::I1),
    Row(L"filterMotionLevel", MX_FILTER_MOTION_LEVEL, Field::F1),
    Row(L"filterMotionLevel2", MX_FILTER_MOTION_LEVEL2, Field::F1),
    Row(L"filterMotionAR", MX_FILTER_MOTION_AUTO_RESET, Field::I1),
    Row(L"filterNSkip", MX_FILTER_NSKIP, Field::I1),
    Row(L"filterHistNW", MX_FILTER_HISTNW, Field::I1),
    Row(L"filterBwtF6Hi", MX_FILTER_BWT_F6_HI, Field::I1),
    Row(L"filterBwtF6Lo", MX_FILTER_BWT_F6_LO, Field::I1),
    Row(L"filterF6N", MX_FILTER_F6_N, Field::I1),
    Row(L"filterRingMemory", 0, Field::RingMemory),
    Row(L"filterCAMPOS", MX_FILTER_CAMPOS, Field::I1),
    Row(L"filterCONTOUR", MX_FILTER_CONTOUR, Field::I1),
    Row(L"filterCONTOUR_FACES", MX_FILTER_CONTOUR_FACES, Field::I1),
    Row(L"filterGPU", MX_FILTER_GPU, Field::I1),
    Row(L"filterGlobal", MX_FILTER_GLOBAL, Field::I1),
    Row(L"audioDelay", MX_VAR_AUDIO_DELAY, Field::F1),
    Row(L"audioPeriod", MX_VAR_AUDIO_PERIOD, Field::I1),
    Row(L"K", MX_VAR_K, Field::F1),
    Row(L"TH", MX_VAR_TH, Field::F1),
    Row(L"N0", MX_VAR_N0_RQST, Field::I1),
    {L"N1", MX_VAR_N1_RQST, Field::I1, MX_VAR_N1},
    {L"N2", MX_VAR_N2_RQST, Field::I1, MX_VAR_N2},
    Row(L"audioSensitivity", MX_VAR_AUDIO_SENSITIVITY, Field::F1),
    Row(L"FPS_PERIOD", MX_VAR_FPS_PERIOD, Field::F1),
    Row(L"FPSMAXF", MX_VAR_FPSMAXF, Field::F1),
    Row(L"FPSMAXR", MX_VAR_FPSMAXR, Field::F1),
    Row(L"FPS_TURBO", MX_VAR_FPS_TURBO, Field::I1),
    Row(L"statLD_Enable", MX_VAR_LD_ENABLE, Field::I1),
    Row(L"statLD_Mode", MX_VAR_LD_MODE, Field::I1),
    Row(L"statLD_ModeOpposite", MX_VAR_LD_MODE_OPPOSITE, Field::I1),
    Row(L"statLD_ModeCmp", MX_VAR_LD_MODE_CMP, Field::I1),
    Row(L"statLD_Period", MX_VAR_LD_PERIOD, Field::F1),
    Row(L"statLD_PeriodBase", MX_VAR_LD_PERIOD_BASE, Field::F1),
    Row(L"statLD_LTH", MX_VAR_LD_LTH, Field::F1),
    Row(L"srcColor", MX_MODE_COLOR, Field::I1),
    Row(L"statSin", MX_VAR_STAT_CFG_SIN, Field::F1),
    Row(L"histFn", MX_VAR_STAT_CFG_HISTFN, Field::I1),
    Row(L"virtualPosEnable", MX_VIRTUAL_POS_ENABLE, Field::I1),
    Row(L"macroEnable", MX_MACRO_ENABLE, Field::I1),
    Row(L"macroLevelL", MX_MACRO_LEVEL_L, Field::I1),
    Row(L"macroLevelS", MX_MACRO_LEVEL_S, Field::F1),
    Row(L"macroAura", MX_MACRO_AURA, Field::I1),
    Row(L"macroFace", MX_MACRO_FACE, Field::I1),
    Row(L"faceEnable", MX_FACE_ENABLE, Field::I1),
    Row(L"faceQuality", MX_FACE_QUALITY, Field::I1),
    Row(L"faceScale", MX_FACE_SCALE, Field::F1),
    Row(L"faceQualitySizeMin", MX_FACE_QUALITY_SIZE_MIN, Field::I1),
    Row(L"faceQualitySizeMax", MX_FACE_QUALITY_SIZE_MAX, Field::I1),
    Row(L"faceDraw", MX_FACE_DRAW, Field::I1),
    Row(L"faceSync", MX_FACE_MODE_SYNC, Field::I1),
    Row(L"facePath", MX_FACE_PATH, Field::Text),
    Row(L"facePath2", MX_FACE_PATH2, Field::Text),
    Row(L"filterDisableA", MX_FILTER_DISABLE_A, Field::I1),
    Row(L"filterDisableB", MX_FILTER_DISABLE_B, Field::I1),
    Row(L"filterDisablePROCF", MX_FILTER_DISABLE_PROCF, Field::I1),
    Row(L"filterDisable2X", MX_FILTER_DISABLE_2X, Field::I1),
    Row(L"filterDisableMX0", MX_FILTER_DISABLE_MX0, Field::I1),
    Row(L"filterDisableMX1", MX_FILTER_DISABLE_MX1, Field::I1),
    Row(L"filterDisableMX2", MX_FILTER_DISABLE_MX2, Field::I1),
    Row(L"filterDisableFFTU", MX_FILTER_DISABLE_FFT_UNUSED, Field::I1),
    Row(L"filterDisableEntr", MX_FILTER_DISABLE_ENTR, Field::I1),
    Row(L"filterDisableAudio", MX_FILTER_DISABLE_AUDIO, Field::I1),
    Row(L"filterDisableAutoDR", MX_FILTER_AUTODOWNRATE, Field::I1),
    Row(L"filterDisableP7", MX_FILTER_DISABLE_P7, Field::I1),
    Row(L"filterDisableP6", MX_FILTER_DISABLE_P6, Field::I1),
    Row(L"filterDisableF5X", MX_FILTER_DISABLE_F5X, Field::I1),
    Row(L"stateCritical", MX_VAR_STATE_CRITICAL, Field::F1),
    Row(L"stateCriticalL", MX_VAR_STATE_CRITICAL_LEV, Field::F1),
    Row(L"stateCustomerL", MX_VAR_STATE_CUSTOMER_LEV, Field::F1),
    Row(L"stateCriticalS", MX_VAR_STATE_CRITICAL_S, Field::F1),
    Row(L"stateCriticalK", MX_VAR_STATE_CRITICAL_K, Field::F1),
    Row(L"faceCapture", MX_FACE_INFO_DETECT_SAVE, Field::I1),
    Row(L"STAT_RES_P7_LEVEL", MX_VAR_STAT_RES_P7_LEVEL, Field::F1),
    Row(L"STAT_RES_P6_LEVEL", MX_VAR_STAT_RES_P6_LEVEL, Field::F1),
    Row(L"STAT_RES_F5X_LEVEL", MX_VAR_STAT_RES_F5X_LEVEL, Field::F1),
    // Read last, after the statistics settings.
    Row(L"modeRelax", MX_MODE_RELAX, Field::I1),
    Row(L"modeResult", MX_MODE_RESULT, Field::I1),
    Row(L"modeAura", MX_MODE_AURA, Field::I1),
    Row(L"audioTH", MX_VAR_AUDIO_TH, Field::F1),
    Row(L"bgColor", MX_MODE_WBG, Field::I1),
    Row(L"modeB", MX_MODE_B, Field::I1),
};

// Load stops this many rows before the end of the table, loads the packs and formulas, then takes
// the remaining rows. A row added at the end of the table, or one moved in or out of the tail,
// must change this count, or the wrong rows are read late.
constexpr int kLateRows = 6; // the "modeRelax" .. "modeB" rows
constexpr int kRowCount = static_cast<int>(std::size(kKeyTable));

// The order in which Save writes the keys, which is not the load order: "N0" and the mode keys
// come first here, while the mode keys are loaded last. Each name is looked up in kKeyTable, so
// the field and the source variable are kept in one place only.
constexpr const wchar_t* kSaveOrder[] = {
    L"N0",
    L"modeRelax",
    L"modeResult",
    L"modeAura",
    L"modeB",
    L"audioTH",
    L"bgColor",
    L"filterSP",
    L"filterDeltaLO",
    L"filterDeltaLOF",
    L"filterDeltaStretch",
    L"filterDeltaMSCONT",
    L"filterFPS2X",
    L"filterAM",
    L"filterCTf",
    L"filterBTf",
    L"filterFPSDIV",
    L"filterDISTORTION",
    L"filterStabX",
    L"filterStabY",
    L"dPt",
    L"filterMotion",
    L"filterMotion10X",
    L"filterMotionLevel",
    L"filterMotionLevel2",
    L"filterMotionAR",
    L"filterNSkip",
    L"filterHistNW",
    L"filterCropX",
    L"filterCropY",
    L"filterCropXPos",
    L"filterCropYPos",
    L"filterCropXf",
    L"filterCropYf",
    L"filterCropXfPos",
    L"filterCropYfPos",
    L"filterBwtF6Hi",
    L"filterBwtF6Lo",
    L"filterF6N",
    L"filterRingMemory",
    L"filterCAMPOS",
    L"filterCONTOUR",
    L"filterCONTOUR_FACES",
    L"filterGPU",
    L"filterGlobal",
    L"audioDelay",
    L"audioPeriod",
    L"K",
    L"TH",
    L"N1",
    L"N2",
    L"audioSensitivity",
    L"FPS_PERIOD",
    L"FPSMAXF",
    L"FPSMAXR",
    L"FPS_TURBO",
    L"statLD_Enable",
    L"statLD_Mode",
    L"statLD_ModeOpposite",
    L"statLD_ModeCmp",
    L"statLD_Period",
    L"statLD_PeriodBase",
    L"statLD_LTH",
    L"srcColor",
    L"statSin",
    L"histFn",
    L"virtualPosEnable",
    L"macroEnable",
    L"macroLevelL",
    L"macroLevelS",
    L"macroAura",
    L"macroFace",
    L"faceEnable",
    L"faceQuality",
    L"faceScale",
    L"faceQualitySizeMin",
    L"faceQualitySizeMax",
    L"faceDraw",
    L"faceSync",
    L"facePath",
    L"facePath2",
    L"filterDisableA",
    L"filterDisableB",
    L"filterDisablePROCF",
    L"filterDisable2X",
    L"filterDisableMX0",
    L"filterDisableMX1",
    L"filterDisableMX2",
    L"filterDisableFFTU",
    L"filterDisableEntr",
    L"filterDisableAudio",
    L"filterDisableAutoDR",
    L"filterDisableP7",
    L"filterDisableP6",
    L"filterDisableF5X",
    L"stateCritical",
    L"stateCriticalL",
    L"stateCustomerL",
    L"stateCriticalS",
    L"stateCriticalK",
    L"faceCapture",
    L"STAT_RES_P7_LEVEL",
    L"STAT_RES_P6_LEVEL",
    L"STAT_RES_F5X_LEVEL",
};
// Compares only the number of entries. A setting added to the table must also be added to the save
// order with exactly the same spelling, since the names themselves are matched at run time.
static_assert(std::size(kSaveOrder) == std::size(kKeyTable));

// Compares the characters, not the pointers, because equal literals in the two tables need not
// share an address. The search is linear, about a hundred rows per key, and runs only during a
// save.
const KeyRow& FindRow(const wchar_t* key) {
    for (const KeyRow& row : kKeyTable)
        if (std::wcscmp(row.key, key) == 0)
            return row;
    return kKeyTable[0]; // unreachable: kSaveOrder names only rows of the table
}

// Load walks from this id to the last one in steps of one, so the formula ids must stay
// consecutive.
constexpr int kFirstFormulaId = MX_VAR_STAT_RES_FN01;
constexpr int kLastFormulaId = MX_VAR_STAT_RES_FN10;

// Raises an atomic progress counter for a scope.
class ProgressHold {
public:
    // Raises the counter at once, so a holder that is declared before the check of the opposite
    // counter is already visible to the other side when that check is made.
    explicit ProgressHold(std::atomic<int>& counter) : counter_(counter) { counter_.fetch_add(1); }
    // Runs on every way out of the scope, so the early returns in Load and Save leave no count
    // behind.
    ~ProgressHold() { counter_.fetch_sub(1); }
    // A copy would lower the counter a second time for a single raise.
    ProgressHold(const ProgressHold&) = delete;
    ProgressHold& operator=(const ProgressHold&) = delete;

private:
    // Held by reference, so the counter must outlive the hold. Load and Save pass members of the
    // store they run on.
    std::atomic<int>& counter_;
};

} // namespace

// ---- profile access ----

namespace {
// Gives null both for a missing owner and for an owner without a host. The profile methods test
// only this result: reads then return their default or an empty block, and writes do nothing.
CMxEngineHost* HostOf(CMXEngineBaseRef* owner) {
    return owner != nullptr ? owner->GetHost() : nullptr;
}
} // namespace

// Asks the host twice: first with no buffer to learn the size, then with a buffer of that size. A
// missing host, or a size of zero or less, gives an empty block.
std::vector<std::uint8_t> CMXEngineConfigCPU::GetProfileBin(const wchar_t* key) {
    std::vector<std::uint8_t> data;
    CMxEngineHost* host = HostOf(owner_);
    if (host == nullptr)
        return data;
    const int size = host->GetProfileBinEx(kSection, key, nullptr, 0);
    if (size <= 0)
        return data;
    data.resize(static_cast<std::size_t>(size));
    // The second answer is clamped before it is used as a length. With 100 bytes announced, an
    // answer of 60 leaves 60 bytes, -1 leaves none, and 120 leaves 100.
    const int got = host->GetProfileBinEx(kSection, key, data.data(), size);
    // A host that delivers less than it announced leaves a shorter block, never garbage.
    data.resize(static_cast<std::size_t>(std::clamp(got, 0, size)));
    return data;
}

void CMXEngineConfigCPU::WriteProfileBin(const wchar_t* key, const void* data, int size) {
    if (CMxEngineHost* host = HostOf(owner_))
        host->WriteProfileBinEx(kSection, key, const_cast<void*>(data), size);
}

// Takes the contents from the caller: the vector is empty afterwards, even when there is no host
// to write to. An empty vector is passed on as a null pointer with size 0.
void CMXEngineConfigCPU::WriteProfileBinVector(const wchar_t* key, std::vector<std::uint8_t>& data) {
    WriteProfileBin(key, data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
    // Swapping with a temporary gives the memory back at once; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(data);
}

int CMXEngineConfigCPU::GetProfileInt(const wchar_t* key, int defaultValue) {
    CMxEngineHost* host = HostOf(owner_);
    return host != nullptr ? host->GetProfileIntEx(kSection, key, defaultValue) : defaultValue;
}

void CMXEngineConfigCPU::WriteProfileInt(const wchar_t* key, int value) {
    if (CMxEngineHost* host = HostOf(owner_))
        host->WriteProfileIntEx(kSection, key, value);
}

// A null default counts as an empty text, with or without a host.
std::wstring CMXEngineConfigCPU::GetProfileString(const wchar_t* key, const wchar_t* defaultValue) {
    CMxEngineHost* host = HostOf(owner_);
    if (host == nullptr)
        return defaultValue != nullptr ? defaultValue : L"";
    // Half a megabyte of wide characters, so it lives on the heap (settings are also read on small-stack
    // threads), once per thread: a load reads thousands of keys. The host sees an all-zero buffer every time,
    // because the text of each read is cleared again after it has been taken out.
    thread_local std::vector<wchar_t> buffer(kProfileTextChars, L'\0');
    host->GetProfileStringEx(kSection, key, buffer.data(), kProfileTextChars,
                             defaultValue != nullptr ? defaultValue : L"");
    // The last element is forced to zero, so building the string below stops inside the buffer
    // even if the host filled it completely. The longest text that can come back is therefore
    // 131071 characters.
    buffer.back() = L'\0';
    std::wstring text(buffer.data());
    // Clears only as many characters as were read, which avoids wiping the whole buffer for each
    // short setting.
    std::fill_n(buffer.begin(), text.size(), L'\0');
    return text;
}

void CMXEngineConfigCPU::WriteProfileString(const wchar_t* key, const wchar_t* value) {
    if (CMxEngineHost* host = HostOf(owner_))
        host->WriteProfileStringEx(kSection, key, value != nullptr ? value : L"");
}

// A stored "nan", "inf" or a number beyond the float range is no setting: carried into the results it would
// make them NaN or infinite for ever. It reads as the default, as a missing one does.
float CMXEngineConfigCPU::GetProfileFloat(const wchar_t* key, float defaultValue) {
    const std::wstring text = GetProfileString(key, L"");
    if (text.empty())
        return defaultValue;
    const double value = mx::ParseDoubleC(text);
    // The range is tested while the value is still a double. "1e39" is finite as a double but
    // above the largest float, about 3.4e38, so it has to be caught before the narrowing cast.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return defaultValue;
    return static_cast<float>(value);
}

void CMXEngineConfigCPU::WriteProfileFloat(const wchar_t* key, float value) {
    WriteProfileString(key, mx::FormatCW(L"%g", static_cast<double>(value)).c_str());
}

// ---- one field ----

void CMXEngineConfigCPU::LoadStr(int id, const wchar_t* key) {
    const std::wstring current = GetText(id);
    const std::wstring text = GetProfileString(key, current.c_str());
    PutStr(id, text.c_str(), true, 0, 0);
}

void CMXEngineConfigCPU::SaveStr(int id, const wchar_t* key) {
    // The marker "##" stands for a missing key. It differs from an empty text, so an empty current
    // text is still written when the key does not exist yet, while a text that is already stored
    // is not written again.
    const std::wstring stored = GetProfileString(key, L"##");
    const std::wstring current = GetText(id);
    if (stored != current)
        WriteProfileString(key, current.c_str());
}

// The four numeric loaders pass the present value as the default, which is why SetDefaults can
// fill the variables first and load over them: a key missing from the profile keeps its default.
// They write bank 0 and ask for no notification.
void CMXEngineConfigCPU::LoadI1(int id, const wchar_t* key) {
    PutI1(id, GetProfileInt(key, I1(id)), 0, false);
}
void CMXEngineConfigCPU::LoadI2(int id, const wchar_t* key) {
    PutI2(id, GetProfileInt(key, I2(id)), 0, false);
}
void CMXEngineConfigCPU::LoadF1(int id, const wchar_t* key) {
    PutF1(id, GetProfileFloat(key, F1(id)), 0, false);
}
void CMXEngineConfigCPU::LoadF2(int id, const wchar_t* key) {
    PutF2(id, GetProfileFloat(key, F2(id)), 0, false);
}
void CMXEngineConfigCPU::SaveI1(int id, const wchar_t* key) {
    WriteProfileInt(key, I1(id));
}
void CMXEngineConfigCPU::SaveI2(int id, const wchar_t* key) {
    WriteProfileInt(key, I2(id));
}
// Goes through SettingF1 rather than F1, so a save during turbo mode stores the operator's limit
// and not the zero that lifted it. The other numeric savers write the variable as it stands.
void CMXEngineConfigCPU::SaveF1(int id, const wchar_t* key) {
    WriteProfileFloat(key, SettingF1(id));
}

// A missing key keeps the present amount. A stored zero or negative number gives the default, so
// the amount loaded here is positive.
void CMXEngineConfigCPU::LoadRingMemory(const wchar_t* key) {
    const int mib = GetProfileInt(key, ringMemoryMiB_.load());
    ringMemoryMiB_.store(mib > 0 ? mib : DefaultRingMemoryMiB());
}

int CMXEngineConfigCPU::DefaultRingMemoryMiB() {
    // Half the machine's memory: the rings may take much of it, the rest of the system needs the remainder.
    const std::uint64_t half = mx::GetPhysicalMemoryBytes() / 2 / (1024 * 1024);
    // With 16 GiB of memory the result is 8192. The lower bound gives 256 to machines with less
    // than 512 MiB, and also when the memory size is reported as 0; the upper bound keeps the cast
    // to int in range.
    return static_cast<int>(std::clamp<std::uint64_t>(half, 256, std::numeric_limits<int>::max()));
}

// Remembers each limit that is not zero and writes 0 in its place. With the defaults,
// MX_VAR_FPSMAXR goes from 5 to 0 and 5 is remembered, while MX_VAR_FPSMAXF is already 0 and is
// passed over.
void CMXEngineConfigCPU::LiftRateLimits() {
    std::lock_guard hold(liftLock_);
    for (LiftedLimit& lifted : liftedLimits_) {
        const float limit = F1(lifted.id);
        // Besides having nothing to lift, a zero may come from an earlier call. Skipping it keeps
        // the value remembered then; otherwise a second call would replace the 5 with 0.
        if (limit == 0.0f)
            continue;
        PutF1(lifted.id, 0.0f, 0, true);
        lifted.value = limit;
        // Read after the zero has been written, so the stored number belongs to the lifted state.
        // Taken before the write, it would not match in SettingF1 and the zero would be saved.
        lifted.version = GetVersion(lifted.id);
    }
}

// The remembered value counts only while the variable still has the version recorded at the lift.
// After a lift from 5 this returns 5; once a later write has moved the version on, it returns what
// the variable holds, even if that is again 0.
float CMXEngineConfigCPU::SettingF1(int id) {
    std::lock_guard hold(liftLock_);
    for (const LiftedLimit& lifted : liftedLimits_)
        if (lifted.id == id && lifted.version == GetVersion(id))
            return lifted.value;
    return F1(id);
}
void CMXEngineConfigCPU::SaveF2(int id, const wchar_t* key) {
    WriteProfileFloat(key, F2(id));
}

// ---- whole set ----

namespace {

// Loads into row.id, whereas SaveRow reads row.saveId. For "N1" and "N2" these are different
// variables.
void LoadRow(CMXEngineConfigCPU& store, const KeyRow& row) {
    switch (row.field) {
    case Field::I1:
        store.LoadI1(row.id, row.key);
        break;
    case Field::I2:
        store.LoadI2(row.id, row.key);
        break;
    case Field::F1:
        store.LoadF1(row.id, row.key);
        break;
    case Field::F2:
        store.LoadF2(row.id, row.key);
        break;
    case Field::Text:
        store.LoadStr(row.id, row.key);
        break;
    // This row's id of 0 is only a filler and must not be used as a variable: the value lives in
    // ringMemoryMiB_.
    case Field::RingMemory:
        store.LoadRingMemory(row.key);
        break;
    }
}

void SaveRow(CMXEngineConfigCPU& store, const KeyRow& row) {
    switch (row.field) {
    case Field::I1:
        store.SaveI1(row.saveId, row.key);
        break;
    case Field::I2:
        store.SaveI2(row.saveId, row.key);
        break;
    case Field::F1:
        store.SaveF1(row.saveId, row.key);
        break;
    case Field::F2:
        store.SaveF2(row.saveId, row.key);
        break;
    case Field::Text:
        store.SaveStr(row.saveId, row.key);
        break;
    case Field::RingMemory:
        store.WriteProfileInt(row.key, store.RingMemoryMiB());
        break;
    }
}

} // namespace

// Reads the whole set over the present values, in a fixed order: table rows, packs, formulas, late
// rows, correlation, mask, filter pack. The packs are optional and are skipped when the core or
// the pack is absent.
void CMXEngineConfigCPU::Load() {
    ProgressHold loading(loadInProgress_);
    // Load and Save each raise their own counter first and then test the other's. If both start at
    // once, at least one sees the other and gives up, and possibly both do; the reverse order
    // could let both run and write half-loaded values to the profile.
    if (saveInProgress_.load() != 0)
        return;
    // Done only after the check above, so a refused load leaves the lock cell untouched. The cell
    // is a plain int, hence the atomic_ref for the store.
    if (owner_ != nullptr) {
        if (int* lockCell = owner_->GetLockCell())
            std::atomic_ref<int>(*lockCell).store(0, std::memory_order_relaxed);
    }
    CMXEngineProcCore* core = Core();

    for (int r = 0; r < kRowCount - kLateRows; ++r) {
        const KeyRow& row = kKeyTable[r];
        LoadRow(*this, row);
        // "N2" is the last of the three window rows, so all three requests have been read here.
        // The replacements 100, 10 and 2 equal those in SetDefaults, and are in place before the
        // packs load. Moving the "N0" or "N1" row behind "N2" would let a stored 0 through.
        if (std::wcscmp(row.key, L"N2") == 0) {
            // A window request of 0 would leave its source without frames.
            if (I1(MX_VAR_N0_RQST) == 0)
                PutI1(MX_VAR_N0_RQST, 100, 0, true);
            if (I1(MX_VAR_N1_RQST) == 0)
                PutI1(MX_VAR_N1_RQST, 10, 0, true);
            if (I1(MX_VAR_N2_RQST) == 0)
                PutI1(MX_VAR_N2_RQST, 2, 0, true);
        }
    }
    if (core != nullptr && core->ldPack)
        core->ldPack->Load();
    if (core != nullptr && core->avgPack)
        core->avgPack->LoadWindows(*this);

    // The formula texts have no table rows. Their keys are built from the variable's tag name with
    // "_str" appended, and a missing key sets the present text again.
    for (int id = kFirstFormulaId; id <= kLastFormulaId; ++id) {
        const std::wstring key = std::wstring(mxvars::TagName(id)) + L"_str";
        const std::wstring current = GetText(id);
        const std::wstring text = GetProfileString(key.c_str(), current.c_str());
        PutStr(id, text.c_str(), true, 0, 0); // parses the formula
    }

    for (int r = kRowCount - kLateRows; r < kRowCount; ++r)
        LoadRow(*this, kKeyTable[r]);

    // These modules read their own settings, after the late rows have been loaded.
    if (core != nullptr && core->correlation)
        core->correlation->LoadSettings();
    LoadMask();
    if (core != nullptr && core->filterPack)
        core->filterPack->Load();
}

// The mask is stored as a width, a height and a block with one byte per pixel. It is used only if
// the three agree; otherwise the stored mask keeps its contents and the working mask ends up
// empty.
void CMXEngineConfigCPU::LoadMask() {
    if (owner_ == nullptr)
        return;
    // The profile is read before the lock is taken, so the frame intake does not wait for the
    // host.
    const int w = GetProfileInt(L"srcMaskImgW", 0);
    const int h = GetProfileInt(L"srcMaskImgH", 0);
    const std::vector<std::uint8_t> data = GetProfileBin(L"srcMaskImg");
    // The frame intake reads the masks under the grey source's lock.
    CritSecGuard masks(*owner_->GetResultObject()->grey);
    std::shared_ptr<FRAME_IMG<unsigned char>> working = owner_->GetSrcMask();
    std::shared_ptr<FRAME_IMG<unsigned char>> stored = owner_->GetSrcMaskStore();
    // The width is widened before the multiplication, since the product of two ints can overflow:
    // 65536 by 65536 is 4294967296. A 640 by 480 mask needs exactly 307200 bytes. The size check
    // also guarantees that the copy below fills the image exactly.
    const bool usable = w > 0 && h > 0 && data.size() > 16 &&
                        static_cast<std::uint64_t>(data.size()) == static_cast<std::uint64_t>(w) * h;
    if (usable && stored) {
        stored->SetSize(w, h, true, 0);
        MxMemcpy(stored->GetImage()->data(), data.data(), data.size());
        ++stored->version;
        stored->Sync(true);
    }
    // Freed whether or not a mask was read, so a working mask from before the load does not
    // survive it. RebuildMask runs afterwards, still under the lock.
    if (working)
        working->Free();
    if (usable)
        owner_->RebuildMask();
}

// Without a working mask this writes 0, 0 and an empty block, which LoadMask rejects as unusable,
// so a removed mask stays removed after the next load.
void CMXEngineConfigCPU::SaveMask() {
    if (owner_ == nullptr)
        return;
    // Held until the block has been written, because the host is given a pointer straight into the
    // image.
    CritSecGuard masks(*owner_->GetResultObject()->grey);
    std::shared_ptr<FRAME_IMG<unsigned char>> working = owner_->GetSrcMask();
    const bool empty = !working || working->IsEmpty();
    const int w = empty ? 0 : working->Width();
    const int h = empty ? 0 : working->Height();
    WriteProfileInt(L"srcMaskImgW", w);
    WriteProfileInt(L"srcMaskImgH", h);
    WriteProfileBin(L"srcMaskImg", empty ? nullptr : working->GetImage()->data(), w * h);
}

void CMXEngineConfigCPU::Save() {
    ProgressHold saving(saveInProgress_);
    // MX_VAR_CFG_INIT is set at the end of SetDefaults, so a save before that point does nothing.
    // Otherwise values that had not been loaded yet would overwrite the stored settings.
    if (loadInProgress_.load() != 0 || I1(MX_VAR_CFG_INIT) == 0 || EngineLocked())
        return;
    CMXEngineProcCore* core = Core();
    for (const wchar_t* key : kSaveOrder)
        SaveRow(*this, FindRow(key));
    if (core != nullptr && core->filterPack)
        core->filterPack->Save();
    if (core != nullptr && core->ldPack)
        core->ldPack->Save();
    if (core != nullptr && core->avgPack)
        core->avgPack->SaveWindows(*this);
    SaveMask();
    if (core != nullptr && core->correlation)
        core->correlation->SaveSettings();
}

// Does nothing in this store. SetDefaults calls it once the variables and the correlation have
// their defaults, before the averaging pack is initialised and the profile is read.
void CMXEngineConfigCPU::SetDefaultsHook() {}

// Puts every default in place first and then calls Load, so the profile wins wherever it has a key
// and the default stays where it has none. A default added after the Load call would override the
// stored setting.
void CMXEngineConfigCPU::SetDefaults() {
    // A counter rather than a flag, so overlapping calls do not end each other's mark.
    std::atomic_ref<int> defaults(defaultsInProgress_);
    defaults.fetch_add(1);
    ringMemoryMiB_.store(DefaultRingMemoryMiB());

    // These shorthands write bank 0 with a notification, unlike the numeric loaders, which write
    // silently.
    auto i1 = [this](int id, int value) { PutI1(id, value, 0, true); };
    auto i2 = [this](int id, int value) { PutI2(id, value, 0, true); };
    auto f1 = [this](int id, float value) { PutF1(id, value, 0, true); };
    auto ff = [this](int id, float a, float b) { PutF(id, a, b, 0, true); };
    auto ii = [this](int id, int a, int b) { PutI(id, a, b, 0, true); };

    i1(MX_VAR_GROUP_BASE, -1);
    i1(MX_MODE_RELAX, 0);
    i1(MX_MODE_RESULT, 512);
    i1(MX_MODE_AURA, 771);
    i1(MX_MODE_B, 1);
    i1(MX_FILTER_DELTA_MSCONT, 0);
    i1(MX_FILTER_DELTA_STRETCH, 0);
    f1(MX_FILTER_DELTA_LO, 8.0f);
    f1(MX_FILTER_DELTA_LOF, 8.0f);
    i1(MX_FILTER_SP, 1);
    f1(MX_FILTER_AM, 16.0f);
    f1(MX_FILTER_CT, 4.0f);
    i1(MX_FILTER_BTFAST, 1);
    i1(MX_FILTER_FPSDIV, 0);
    i1(MX_FILTER_FPSDIV_RQST, 0);
    ff(MX_VAR_THERMAL_POS, 0.5140625f, 0.6875f);
    ff(MX_VAR_THERMAL_SIZE, 0.125f, 1.0f / 12.0f);
    ii(MX_FILTER_CROP, 0, 0);
    ii(MX_FILTER_CROP_POS, 0, 0);
    ff(MX_FILTER_CROPF, 0.0f, 0.0f);
    ff(MX_FILTER_CROPF_POS, 0.0f, 0.0f);
    i1(MX_FILTER_DISTORTION, 0);
    i1(MX_FILTER_STAB_X, 0);
    i1(MX_FILTER_STAB_Y, 0);
    f1(MX_FILTER_DPT, 5.0f);
    f1(MX_FILTER_MOTION_LEVEL, 0.1f);
    f1(MX_FILTER_MOTION_LEVEL2, 150.0f);
    i1(MX_FILTER_MOTION_10X, 1);
    i1(MX_FILTER_NSKIP, 20);
    i1(MX_FILTER_MOTION_SET, 0);
    i1(MX_FILTER_HISTNW, 1);
    i1(MX_FILTER_BWT_F6_HI, 10);
    i1(MX_FILTER_BWT_F6_LO, 0);
    i1(MX_FILTER_CAMPOS, 0);
    i1(MX_FILTER_CONTOUR, 0);
    i1(MX_FILTER_CONTOUR_FACES, 3);
    i1(MX_MODE_WBG, 0);
    f1(MX_VAR_AUDIO_SENSITIVITY, 5.0f);
    i1(MX_MODE_COLOR, 1);
    i1(MX_VAR_N0_RQST, 100);
    i1(MX_VAR_N1_RQST, 10);
    i1(MX_VAR_N2_RQST, 2);
    f1(MX_VAR_STAT_RES_P7_LEVEL, 0.8f);
    f1(MX_VAR_STAT_RES_P6_LEVEL, 0.8f);
    f1(MX_VAR_STAT_RES_F5X_LEVEL, 0.8f);
    i1(MX_VAR_N0_RQST, 100);
    i1(MX_FILTER_F6_N, 100);
    f1(MX_VAR_K, 1.0f);
    f1(MX_VAR_TH, 2.0f);
    f1(MX_VAR_FPS_PERIOD, 2.0f);
    // Zero means no limit, the same value LiftRateLimits writes, so only the other rate is limited
    // by default.
    f1(MX_VAR_FPSMAXF, 0.0f);
    f1(MX_VAR_FPSMAXR, 5.0f);
    i1(MX_VAR_FPS_TURBO, 0);
    i1(MX_VAR_AUDIO_PERIOD, 1000);
    f1(MX_VAR_AUDIO_TH, 0.3f);
    i1(MX_VAR_RESET, 0);
    i1(MX_VAR_LD_ENABLE, 0);
    f1(MX_VAR_LD_PERIOD, 10.0f);
    f1(MX_VAR_LD_PERIOD_BASE, 3.0f);
    f1(MX_VAR_LD_LTH, 0.25f);
    f1(MX_VAR_STAT_CFG_SIN, 1.0f);
    i1(MX_VAR_STAT_CFG_HISTFN, 0);
    f1(MX_VAR_STATE_CRITICAL_LEV, 0.6f);
    f1(MX_VAR_STATE_CUSTOMER_LEV, 0.0f);
    f1(MX_VAR_STATE_CRITICAL, 0.6f);
    i1(MX_MACRO_LEVEL_L, 150);
    f1(MX_MACRO_LEVEL_S, 5.0f);
    i1(MX_FACE_DRAW, 0);
    i1(MX_FACE_MODE_SYNC, 2);
    i1(MX_VIRTUAL_POS_ENABLE, 0);
    i1(MX_VIRTUAL_POS_POS, 600);
    i2(MX_VIRTUAL_POS_POS, 500);
    i1(MX_VIRTUAL_POS_SIZE, 1280);
    i2(MX_VIRTUAL_POS_SIZE, 1024);
    f1(MX_VIRTUAL_POS_INTEGR_LEVEL, 16.0f);
    i1(MX_MACRO_ENABLE, 0);
    i1(MX_MACRO_AURA, 1);
    i1(MX_MACRO_FACE, 0);
    i1(MX_FACE_ENABLE, 1);
    f1(MX_FACE_SCALE, 1.0f);
    i1(MX_FACE_QUALITY_SIZE_MIN, 200);
    i1(MX_FACE_QUALITY, 4);
    i1(MX_FACE_QUALITY_SIZE_MAX, 4000);
    i1(MX_FILTER_DISABLE_A, 0);
    i1(MX_FILTER_DISABLE_B, 0);
    i1(MX_FILTER_AUTODOWNRATE, 0);
    i1(MX_FILTER_GLOBAL, 0);
    i1(MX_FILTER_GPU, 0);

    // The program's own folder, with its trailing separator.
    std::wstring root = mx::GetExecutablePath();
    // Cuts behind the last separator of either kind: "/opt/app/engine" becomes "/opt/app/". A path
    // without a separator is kept whole.
    const std::size_t cut = root.find_last_of(L"/\\");
    if (cut != std::wstring::npos)
        root.resize(cut + 1);
    PutStr(MX_VAR_ROOT_PATH, root.c_str(), true, 0, 0);

    i1(MX_FILTER_DISABLE_PROCF, 1);
    i1(MX_FILTER_DISABLE_MX0, 0);
    i1(MX_FILTER_DISABLE_MX1, 0);
    i1(MX_FILTER_DISABLE_MX2, 0);
    i1(MX_FILTER_DISABLE_2X, 0);
    i1(MX_FILTER_DISABLE_FFT_UNUSED, 0);
    i1(MX_VAR_N1_RQST, 10);
    i1(MX_VAR_N2_RQST, 2);
    i1(MX_FILTER_MOTION, 0);
    i1(MX_FILTER_DISABLE_AUDIO, 1);
    i1(MX_FILTER_DISABLE_STATE, 0);
    f1(MX_VAR_STAT_RES_P36, -1.0f);
    i1(MX_VAR_HIST_C_A0_FFTP, 1);
    PutStr(MX_FACE_PATH, L".\\ocv\\ms_face.xml", true, 0, 0);
    PutStr(MX_FACE_PATH2, L".\\ocv\\haarcascade_profileface.xml", true, 0, 0);

    CMXEngineProcCore* core = Core();
    if (core != nullptr && core->correlation)
        core->correlation->SetDefaults();
    SetDefaultsHook();
    if (core != nullptr && core->avgPack)
        core->avgPack->Init();
    Load();
    // Set last, after the profile has been read, because it opens the way for Save.
    PutI1(MX_VAR_CFG_INIT, 1, 0, true);

    // Lowered by hand, not by a scope object, so a return added anywhere above would leave the
    // counter raised.
    defaults.fetch_sub(1);
}
