// The symbol table's two maps and its standard content.
#include "MxEngineEx/core/CMxExSymbols.h"

#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"

namespace CMxExSymbols {

namespace {

struct Symbol {
    const char* name;
    int id;
};

// Toolbar and control-bar styles with the values host layout files were written with.
constexpr Symbol kStyleConstants[] = {
    {"TBSTYLE_FLAT", 0x0800},         {"CBRS_ALIGN_LEFT", 0x1000},     {"CBRS_ALIGN_TOP", 0x2000},
    {"CBRS_ALIGN_RIGHT", 0x4000},     {"CBRS_ALIGN_BOTTOM", 0x8000},   {"CBRS_ALIGN_ANY", 0xF000},
    {"CBRS_BORDER_LEFT", 0x0100},     {"CBRS_BORDER_TOP", 0x0200},     {"CBRS_BORDER_RIGHT", 0x0400},
    {"CBRS_BORDER_BOTTOM", 0x0800},   {"CBRS_BORDER_ANY", 0x0F00},     {"CBRS_TOOLTIPS", 0x0010},
    {"CBRS_FLYBY", 0x0020},           {"CBRS_FLOAT_MULTI", 0x0040},    {"CBRS_BORDER_3D", 0x0080},
    {"CBRS_HIDE_INPLACE", 0x0008},    {"CBRS_SIZE_DYNAMIC", 0x0004},   {"CBRS_SIZE_FIXED", 0x0002},
    {"CBRS_FLOATING", 0x0001},        {"CBRS_GRIPPER", 0x00400000},    {"CBRS_ORIENT_HORZ", 0xA000},
    {"CBRS_ORIENT_VERT", 0x5000},     {"CBRS_ORIENT_ANY", 0xF000},     {"CBRS_ALL", 0x0040FFFF},
    {"CBRS_NOALIGN", 0x0000},         {"CBRS_LEFT", 0x1400},           {"CBRS_TOP", 0x2800},
    {"CBRS_RIGHT", 0x4100},           {"CBRS_BOTTOM", 0x8200},         {"TBSTATE_CHECKED", 0x01},
    {"TBSTATE_PRESSED", 0x02},        {"TBSTATE_ENABLED", 0x04},       {"TBSTATE_HIDDEN", 0x08},
    {"TBSTATE_INDETERMINATE", 0x10},  {"TBSTATE_WRAP", 0x20},          {"TBSTATE_ELLIPSES", 0x40},
    {"TBSTATE_MARKED", 0x80},         {"TBSTYLE_BUTTON", 0x0000},      {"TBSTYLE_SEP", 0x0001},
    {"TBSTYLE_CHECK", 0x0002},        {"TBSTYLE_GROUP", 0x0004},       {"TBSTYLE_CHECKGROUP", 0x0006},
    {"TBSTYLE_DROPDOWN", 0x0008},     {"TBSTYLE_AUTOSIZE", 0x0010},    {"TBSTYLE_NOPREFIX", 0x0020},
    {"TBSTYLE_TOOLTIPS", 0x0100},     {"TBSTYLE_WRAPABLE", 0x0200},    {"TBSTYLE_ALTDRAG", 0x0400},
    {"TBSTYLE_FLAT", 0x0800},         {"TBSTYLE_LIST", 0x1000},        {"TBSTYLE_CUSTOMERASE", 0x2000},
    {"TBSTYLE_REGISTERDROP", 0x4000}, {"TBSTYLE_TRANSPARENT", 0x8000},
};

// The standard commands of the application framework the host's layout files name.
constexpr Symbol kStandardCommands[] = {
    {"ID_APP_EXIT", 0xE141},          {"ID_FILE_NEW", 0xE100},           {"ID_FILE_OPEN", 0xE101},
    {"ID_FILE_CLOSE", 0xE102},        {"ID_FILE_SAVE", 0xE103},          {"ID_FILE_SAVE_AS", 0xE104},
    {"ID_FILE_PAGE_SETUP", 0xE105},   {"ID_FILE_PRINT_SETUP", 0xE106},   {"ID_FILE_PRINT", 0xE107},
    {"ID_FILE_PRINT_DIRECT", 0xE108}, {"ID_FILE_PRINT_PREVIEW", 0xE109}, {"ID_FILE_UPDATE", 0xE10A},
    {"ID_FILE_SAVE_COPY_AS", 0xE10B}, {"ID_FILE_SEND_MAIL", 0xE10C},     {"ID_FILE_NEW_FRAME", 0xE10D},
    {"ID_VIEW_TOOLBAR", 59392},
};

// The application's commands, before the view-mode triples.
constexpr Symbol kCommandsBeforeViewModes[] = {
    {"ID_FILE_SAVESETTINGS", 44002},
    {"ID_FILE_LOADSETTINGS", 44003},
    {"ID_FILE_IMAGECAPTURE", 44006},
    {"ID_FILE_AVICAPTURE", 44005},
    {"ID_VIEW_APPLOOK_WIN_2000", 44070},
    {"ID_VIEW_APPLOOK_OFF_XP", 44071},
    {"ID_VIEW_APPLOOK_WIN_XP", 44072},
    {"ID_VIEW_APPLOOK_OFF_2003", 44073},
    {"ID_VIEW_APPLOOK_VS_2005", 44074},
    {"ID_VIEW_APPLOOK_VS_2008", 44075},
    {"ID_VIEW_APPLOOK_OFF_2007_BLUE", 44076},
    {"ID_VIEW_APPLOOK_OFF_2007_BLACK", 44077},
    {"ID_VIEW_APPLOOK_OFF_2007_SILVER", 44078},
    {"ID_VIEW_APPLOOK_OFF_2007_AQUA", 44079},
    {"ID_VIEW_CUSTOMIZE", 44058},
    {"ID_VIEW_TOOLBAR", 59392},
    {"ID_VIEW_OVERVIEW", 44339},
    {"ID_VIEW_RESETVIEW", 44740},
    {"ID_SETTINGS_LOCK", 1029},
    {"ID_VIEWPRESET_MX", 44053},
    {"ID_VIEWPRESET_AV", 44052},
    {"ID_VIEWPRESET_AR", 44054},
    {"ID_VIEWPRESET_LD", 44055},
    {"ID_VIEWPRESET_RELAX", 44051},
    {"ID_VIEW_HISTR", 44361},
    {"ID_VIEW_HISTG", 44362},
    {"ID_VIEW_MODE_TOOLBAR", 41002},
    {"ID_VIEW_MODE_TOOLBAR_MX", 41001},
    {"ID_VIEWMODESRC_AURA0", 44302},
    {"ID_VIEWMODESRC_AURAA", 44303},
    {"ID_VIEWMODESRC_AURAB", 44304},
};

// The application's commands after the view-mode triples, up to the device list.
constexpr Symbol kCommandsBeforeDevices[] = {
    {"ID_VIEWMODE_MODEA", 44335},
    {"ID_VIEWMODE_MODEB", 44336},
    {"ID_VIEWMODE_TITLE", 44337},
    {"ID_VIEWMODE_TOOLTIPS", 44338},
};

constexpr Symbol kVideoCommands[] = {
    {"ID_VIDEOSETTINGS0_ANYCAM", 44040},
    {"ID_VIDEOSETTINGS0_LIST", 44378},
    {"ID_VIDEOSETTINGS0_ROTATECW", 44041},
    {"ID_VIDEOSETTINGS0_ROTATECCW", 44042},
    {"ID_VIDEOSETTINGS0_MIRROR_X", 44061},
    {"ID_VIDEOSETTINGS0_MIRROR_Y", 44060},
    {"ID_VIDEOSETTINGS0_SAVESETTINGS", 44043},
    {"ID_SETTINGS_AUTOSTART", 44044},
    {"ID_SETTINGS_SMART_MEASURE_MIN", 44369},
    {"ID_SETTINGS_SMART_MEASURE_MAX", 44370},
    {"ID_SETTINGS_N25", 44371},
    {"ID_SETTINGS_N50", 44372},
    {"ID_SETTINGS_N100", 44373},
    {"ID_SETTINGS_TURBO", 44391},
    {"ID_SETTINGS_OPEN_XLSM", 44375},
    {"ID_SETTINGS_OPEN_HTML", 44376},
    {"ID_SETTINGS_SAVE_PHOTO", 44377},
    {"ID_SETTINGS_AI20", 44062},
    {"ID_SETTINGS_LDQ_MIX", 44045},
    {"ID_SETTINGS_SETPASSWORD", 44046},
    {"ID_SETTINGS_ENABLE_QT", 44363},
    {"ID_SETTINGS_MEASURE_FAST", 44368},
    {"ID_SETTINGS_USER_INFO", 44374},
    {"ID_SETTINGS_MASK_LOAD", 44050},
    {"ID_SETTINGS_MASK_EXPORT", 44047},
    {"ID_SETTINGS_MASK_RESET", 44048},
    {"ID_SETTINGS_MASK_EDIT", 44049},
};

constexpr Symbol kCommandsAfterDevices[] = {
    {"ID_VIDEOSETTINGS0_STOP", 44037},
    {"ID_VIDEOSETTINGS0_RBG8FILTER", 44036},
    {"ID_VIDEOSETTINGS0_AVI", 44038},
    {"ID_VIDEOSETTINGS0_AVINOSOUND", 44039},
    {"ID_AUDIOSETTINGS0_DISABLE", 44607},
    {"ID_MX_EVENT_UPDATE_MENU_VIDEO", 44200},
    {"ID_MX_EVENT_UPDATE_MENU_AUDIO", 44201},
    {"ID_MX_EVENT_UPDATE_MENU", 44202},
    {"ID_PANE_HIST", 44059},
    {"ID_ACTION_RESETTIMER", 44090},
    {"ID_ACTION_RESETMX", 44091},
    {"ID_ACTION_PAUSE", 44094},
    {"ID_ACTION_MEASUREMENT", 44364},
    {"ID_ACTION_MEASUREMENT1", 44365},
    {"ID_ACTION_MEASUREMENT2", 44366},
    {"ID_ACTION_MEASUREMENT_AI", 44367},
    {"ID_ACTION_LDSTART", 44093},
    {"ID_ACTION_BROWSEFORRESULTS", 44095},
    {"ID_ACTION_BROWSEFORRESULTS1", 44098},
    {"ID_ACTION_HIST10", 44096},
    {"ID_ACTION_HIST", 44099},
    {"ID_ACTION_LDRESULT", 44097},
};

constexpr Symbol kCaptureAndHelpCommands[] = {
    {"ID_CAPTURE_SRC", 44250},     {"ID_CAPTURE_SRCA", 44251},        {"ID_CAPTURE_SRCB", 44252},
    {"ID_CAPTURE_MX0", 44253},     {"ID_CAPTURE_MX1", 44254},         {"ID_CAPTURE_MX2", 44255},
    {"ID_CAPTURE_MX0B", 44256},    {"ID_CAPTURE_MX1B", 44257},        {"ID_CAPTURE_MX2B", 44258},
    {"ID_CAPTURE_DELTA", 44259},   {"ID_CAPTURE_DELTAB", 44260},      {"ID_CAPTURE_DELTAF", 44261},
    {"ID_CAPTURE_DELTAFB", 44262}, {"ID_CAPTURE_FFT", 44263},         {"ID_HELP_ABOUT", 41003},
    {"ID_HELP_HELP", 41004},       {"ID_SETTINGS_DEFAULTS_X", 44606},
};

constexpr Symbol kResultFlagsAndModes[] = {
    {"MX_RESULT_SRC_A", 1},
    {"MX_RESULT_MX0_A", 2},
    {"MX_RESULT_MX1_A", 4},
    {"MX_RESULT_MX2_A", 8},
    {"MX_RESULT_DELTA_A", 16},
    {"MX_RESULT_DELTA_FA", 32},
    {"MX_RESULT_SRC_B", 256},
    {"MX_RESULT_MX0_B", 512},
    {"MX_RESULT_MX1_B", 1024},
    {"MX_RESULT_MX2_B", 2048},
    {"MX_RESULT_DELTA_B", 4096},
    {"MX_RESULT_DELTA_FB", 8192},
    {"MX_RESULT_SRC_0", 0x100000},
    {"MX_RESULT_FFT_0", 0x200000},
    {"MX_RESULT_SRC_MASK", 0x100101},
    {"MX_RESULT_DELTA_MASK", 0x1010},
    {"MX_RESULT_A_MASK", 0xFF},
    {"MX_RESULT_B_MASK", 0xFF00},
    {"MX_MODE_LD_AUDIO", 0},
    {"MX_MODE_LD_MANUAL", 1},
    {"MX_MODE_LD_AUTO", 2},
    {"MX_MODE_LD_CMP_DISABLED", 0},
    {"MX_MODE_LD_CMP_CAP", 2},
    {"MX_MODE_FACE_DRAW_DISABLED", 0},
    {"MX_MODE_FACE_DRAW_YES", 1},
    {"MX_MODE_FACE_DRAW_ALL", 2},
    {"SNDM_OFF", 0},
    {"SNDM_HG", 1},
    {"SNDM_HR", 2},
    {"SNDM_SR", 3},
    {"SNDM_SG", 4},
    {"SNDM_CG", 5},
    {"SNDM_CR", 6},
};

constexpr Symbol kHostWindows[] = {
    {"ID_INFO_WND_CONFIG", 49001},    {"ID_INFO_WND_CORREL", 49002}, {"ID_INFO_WND_GRAPH", 49003},
    {"ID_GRAPH_WND", 49004},          {"ID_INFO_WND_LD", 49005},     {"ID_INFO_WND_M", 49006},
    {"ID_INFO_WND_NET", 49007},       {"ID_INFO_WND_STAT", 49008},   {"ID_INFO_WND_DB", 49009},
    {"ID_INFO_WND_USER", 49010},      {"ID_INFO_WND_V4", 49011},     {"ID_HIST_WND", 49012},
    {"ID_INFO_WND_QT", 49013},        {"ID_INFO_WND_AIT", 49014},    {"ID_INFO_WND_AIV", 49015},
    {"ID_INFO_WND_PROGRESS", 49016},  {"ID_LDW_WND", 49017},         {"ID_INFO_WND_SV", 49018},
    {"ID_INFO_WND_AUTOIMAGE", 49019}, {"ID_INFO_WND_LDR", 49020},    {"ID_INFO_WND_VPOS", 49021},
    {"ID_INFO_WND_USERINFO", 49022},  {"ID_INFO_WND_Q_TXT", 49023},
};

// One registered number: its name as the host wrote it and as wide text. The texts live in an append-only
// store, so a pointer handed out stays valid when the number is registered again.
struct Entry {
    const std::wstring* wide = nullptr;
    std::string narrow;
};

class Table {
public:
    // Every reader and writer holds it. Recursive, as adding names nests inside the fill.
    std::recursive_mutex mutex;
    std::map<std::string, int> ids;
    std::map<int, Entry> names;
    std::deque<std::wstring> texts;
    bool filled = false;
    int nextNewId = kFirstNewId;

    void Register(int id, const std::string& name) {
        ids[name] = id;
        Entry& entry = names[id];
        entry.narrow = name;
        texts.push_back(mx::Utf8ToWide(name));
        entry.wide = &texts.back();
    }

    void Register(const Symbol* symbols, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            Register(symbols[i].id, symbols[i].name);
    }
    template <std::size_t N> void Register(const Symbol (&symbols)[N]) { Register(symbols, N); }

    // "<prefix><n><suffix>" for n = 0 to count - 1 as first + n.
    void RegisterRange(const char* prefix, int count, int first, const char* suffix = "") {
        for (int n = 0; n < count; ++n)
            Register(first + n, std::string(prefix) + std::to_string(n) + suffix);
    }

    void FillOnce();
    int NewId();
};

Table& TheTable() {
    static Table table;
    return table;
}

// The engine's variables and the framework's own are named by their fixed tables, whatever is registered.
bool HasFixedName(int id) {
    return (id >= 1 && id <= 487) || (id >= MX_INFO_CORE_ID && id <= MX_INFO_TEST_END);
}

const wchar_t* FixedName(int id) {
    return id <= 487 ? CMxEngine21::Tag(id) : InfoTag(id);
}

void Table::FillOnce() {
    if (filled)
        return;
    filled = true;
    Register(kStyleConstants);
    Register(kStandardCommands);
    Register(kCommandsBeforeViewModes);
    // The view-mode triples: SHOW, AURA and WBG of each result image in turn.
    int id = 44305;
    for (const char* image : {"MX2A", "MX2B", "MX1A", "MX1B", "MX0A", "MX0B"}) {
        for (const char* part : {"_SHOW", "_AURA", "_WBG"})
            Register(id++, std::string("ID_VIEWMODE") + image + part);
    }
    for (const char* image : {"DELTA_A", "DELTA_B", "DELTA_FA", "DELTA_FB"}) {
        for (const char* part : {"_SHOW", "_AURA", "_WBG"})
            Register(id++, std::string("ID_VIEWMODE") + image + part);
    }
    Register(kCommandsBeforeDevices);
    RegisterRange("ID_MARKERS_Q", 10, 44340);
    RegisterRange("ID_MARKERS_S", 10, 44350);
    Register(kVideoCommands);
    RegisterRange("ID_VIDEOSETTINGS0_", 16, 44009);
    Register(44379, "ID_VIEW_CPULOAD");
    RegisterRange("ID_VIDEOSETTINGS0_DEVICE", 100, 44900);
    Register(kCommandsAfterDevices);
    RegisterRange("ID_AICFG_", 20, 47100);
    RegisterRange("ID_LANGUAGE_", 20, 44100);
    Register(kCaptureAndHelpCommands);
    RegisterRange("ID_SETTINGS_DEFAULTS_", 100, 44400);
    RegisterRange("ID_LOAD_LD_", 100, 44500);
    for (int variable = 1; variable <= 487; ++variable) {
        if (const wchar_t* tag = CMxEngine21::Tag(variable))
            Register(variable, mx::WideToUtf8(tag));
    }
    // 10001 and the numbers the framework table leaves out get the empty name.
    for (int variable = MX_INFO_START; variable <= MX_INFO_TEST_END; ++variable) {
        const wchar_t* tag = HasFixedName(variable) ? FixedName(variable) : nullptr;
        Register(variable, tag != nullptr ? mx::WideToUtf8(tag) : std::string());
    }
    Register(kResultFlagsAndModes);
    Register(kHostWindows);
    for (int n = 1; n <= 12; ++n)
        Register(49023 + n, mx::FormatC("MX_INFO_Q_TXT_%02d", n));
}

int Table::NewId() {
    while (names.count(nextNewId) != 0)
        ++nextNewId;
    return nextNewId++;
}

} // namespace

void Fill() {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    table.FillOnce();
}

int AddId(int id, const wchar_t* name) {
    if (name == nullptr)
        return id;
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    table.FillOnce();
    table.Register(id, mx::WideToUtf8(name));
    return id;
}

int Tag2Id(const char* name, bool add) {
    if (name == nullptr || *name == '\0')
        return 0;
    const std::string text(name);
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        const long number = mx::ParseLongC(mx::Utf8ToWide(text));
        return static_cast<int>(number > INT_MAX ? INT_MAX : number);
    }
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    table.FillOnce();
    const auto found = table.ids.find(text);
    if (found != table.ids.end())
        return found->second;
    if (!add)
        return 0;
    const int id = table.NewId();
    table.Register(id, text);
    return id;
}

const wchar_t* Id2Tag(int id) {
    if (HasFixedName(id))
        return FixedName(id);
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    table.FillOnce();
    const auto found = table.names.find(id);
    return found != table.names.end() ? found->second.wide->c_str() : nullptr;
}

} // namespace CMxExSymbols
