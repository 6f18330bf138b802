// The view and settings commands: which result images the engine shows and how, the result windows' display
// mode, the source mask, languages, the named default setting sets and the processing rate presets.
#include <array>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/views/CMxExMenu.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"
#include "platform/window/FileDialog.h"

namespace {

using Command = CMxExMenu::Command;
using State = CMxExMenu::State;
using Text = CMxExMenu::Text;

// Ids are mapped to table rows and set numbers by subtracting these bases, so a base, the ranges
// in kCommands and the table sizes must change together.
constexpr int kFirstResultView = 44305;
constexpr int kFirstDefaultSet = 44400;
// The sets proper take 44400 to 44498, numbers 0 to 98; this last id of the block is handled apart
// in ApplyDefaultSet.
constexpr int kMixDefaultSet = 44499;
constexpr int kFirstLanguage = 44100;
constexpr int kFirstCore = 44800;
// The presets compare the shown images without the two layout bits.
constexpr int kLayoutBits = 0xC000;
// Used twice for each set applied: as the length of the sleep and as the argument of the engine's
// Sync.
constexpr std::uint32_t kDefaultSetPauseMs = 250;

// Common to both mask dialogs; each adds its own must-exist flags.
constexpr mx::DWORD kDialogFlags = mx::OFN_EXPLORER | mx::OFN_ENABLESIZING | mx::OFN_HIDEREADONLY;

// The flag of each row of result-image views, whose SHOW, AURA and WBG commands follow one another.
constexpr std::array<int, 10> kViewFlags = {
    MX_RESULT_MX2_A, MX_RESULT_MX2_B,   MX_RESULT_MX1_A,   MX_RESULT_MX1_B,    MX_RESULT_MX0_A,
    MX_RESULT_MX0_B, MX_RESULT_DELTA_A, MX_RESULT_DELTA_B, MX_RESULT_DELTA_FA, MX_RESULT_DELTA_FB};
// The engine variable each of the three commands of a row toggles the flag in.
constexpr std::array<int, 3> kViewVariables = {MX_MODE_RESULT, MX_MODE_AURA, MX_MODE_WBG};

// One row for each source view command, found by id - 44301, so the order of kSourceViews is the
// order of the ids.
struct SourceView {
    int flag;
    bool aura; // the source is drawn with its aura (else without)
};
constexpr std::array<SourceView, 4> kSourceViews = {
    {{MX_RESULT_FFT_0, false}, {MX_RESULT_SRC_0, false}, {MX_RESULT_SRC_A, true}, {MX_RESULT_SRC_B, true}}};

struct RatePreset {
    // PresetOf finds the row by this id, so it must equal the id of the command in kCommands.
    int id;
    int turbo;
    // Written as the requested count, but the check mark compares it with the count in force.
    int frames;
    float maxRate;
    float depth;
};
constexpr std::array<RatePreset, 4> kRatePresets = {{{44371, 0, 25, 10.0f, 5.0f},
                                                     {44372, 0, 50, 10.0f, 5.0f},
                                                     {44373, 0, 100, 10.0f, 5.0f},
                                                     {44391, 3, 75, 0.0f, 5.0f}}};

// Reads from the engine on each call and keeps no copy here, so the menu states follow mode
// changes made elsewhere.
int Mode(CMxExMenu& menu, int variable) {
    return menu.Hub().engine.GetI1(variable);
}

void SetMode(CMxExMenu& menu, int variable, int value) {
    menu.Hub().engine.PutI1(variable, value);
}

// XOR touches only the given bits, so the other images in the same variable keep their setting.
// The read and the write are two separate engine calls.
void ToggleBits(CMxExMenu& menu, int variable, int bits) {
    SetMode(menu, variable, Mode(menu, variable) ^ bits);
}

// Any non-zero value counts as on and goes to 0; the value written is 0 or 1.
void FlipMode(CMxExMenu& menu, int variable) {
    SetMode(menu, variable, Mode(menu, variable) == 0 ? 1 : 0);
}

// Overwrites enabled whatever it held, so a condition that disables the item has to be applied
// after this call.
void EnabledUnlessLocked(CMxExMenu& menu, const State& state) {
    state.enabled = !menu.Locked() ? 1 : 0;
}

// Only ever lowers enabled, and therefore must follow EnabledUnlessLocked, which would otherwise
// set it back to 1.
void DisableForChild(CMxExMenu& menu, const State& state) {
    if (menu.ChildCore())
        state.enabled = 0;
}

// The state of a command with no check mark: enabled unless locked, disabled for a child core.
void PlainState(CMxExMenu& menu, int, const State& state) {
    EnabledUnlessLocked(menu, state);
    DisableForChild(menu, state);
    state.checked = 0;
}

// The A or B image set: a single image of the other set becomes its twin.
void SwitchImageSet(CMxExMenu& menu, int setB) {
    // The set is switched even when the shown image has no twin to change to.
    SetMode(menu, MX_MODE_B, setB);
    static constexpr std::array<std::pair<int, int>, 4> kTwins = {{{MX_RESULT_SRC_A, MX_RESULT_SRC_B},
                                                                   {MX_RESULT_MX0_A, MX_RESULT_MX0_B},
                                                                   {MX_RESULT_MX1_A, MX_RESULT_MX1_B},
                                                                   {MX_RESULT_MX2_A, MX_RESULT_MX2_B}}};
    const int shown = Mode(menu, MX_MODE_RESULT);
    for (const auto& [a, b] : kTwins) {
        // The whole mode value must equal one image. With set B chosen, MX_RESULT_MX0_A alone
        // becomes MX_RESULT_MX0_B, while two images shown together match no pair and stay as they
        // are.
        if (shown == (setB != 0 ? a : b)) {
            SetMode(menu, MX_MODE_RESULT, setB != 0 ? b : a);
            return;
        }
    }
}

// A preset of one image of the current set (g for set A, twin for set B), drawn with or without its aura.
void ApplyPreset(CMxExMenu& menu, int imageA, int imageB, bool aura) {
    // The set in force at the moment of the command picks the image, so the same command can show
    // A now and B after a switch.
    const int image = Mode(menu, MX_MODE_B) != 0 ? imageB : imageA;
    const int auras = Mode(menu, MX_MODE_AURA);
    // Only this image's aura bit changes; those of the other images are kept. By the time the
    // image is shown, its aura bit already has the wanted value.
    SetMode(menu, MX_MODE_AURA, aura ? auras | image : auras & ~image);
    // Replaces the whole value, so other shown images and the layout bits are dropped.
    SetMode(menu, MX_MODE_RESULT, image);
}

// The counterpart of ApplyPreset: checked when the image of the current set is the one shown and
// its aura bit agrees with the preset. Two presets of the same image, with and without aura, are
// thus never checked together.
void PresetState(CMxExMenu& menu, int imageA, int imageB, bool aura, const State& state) {
    const bool setB = Mode(menu, MX_MODE_B) != 0;
    const int shown = Mode(menu, MX_MODE_RESULT);
    const int image = setB ? imageB : imageA;
    const bool auraSet = (Mode(menu, MX_MODE_AURA) & image) != 0;
    // Set A is compared with the 0xC000 bits masked off; set B is compared on the whole value.
    const bool shows = setB ? shown == image : (shown & ~kLayoutBits) == image;
    state.checked = shows && auraSet == aura ? 1 : 0;
    EnabledUnlessLocked(menu, state);
}

// ---- source mask ----

void LoadMask(CMxExMenu& menu, int) {
    std::wstring filter = menu.Lang(L"STR_FILE_FILTER_IMG_ALL");
    // With no translated filter the built-in English one is used, made of label and pattern pairs
    // separated by bars.
    if (filter.empty())
        filter = L"All formats(*.png; *.bmp; *.jpg; *.gif) | *.png; *.bmp; *.jpg; *.gif | PNG files(*.png) | "
                 L"*.png | "
                 L"BMP files(*.bmp) | *.bmp | JPG files(*.jpg) | *.jpg | GIF files(*.gif) | *.gif | All "
                 L"files(*.*) | *.* |";
    const std::optional<std::wstring> path = mx::ShowFileDialog(
        mx::FileDialogKind::Open, filter, kDialogFlags | mx::OFN_PATHMUSTEXIST | mx::OFN_FILEMUSTEXIST,
        menu.Hub().frame.get());
    // Without a path from the dialog the current mask is left alone.
    if (path)
        menu.Hub().engine.SrcMaskLoad(path->c_str());
}

void ExportMask(CMxExMenu& menu, int) {
    std::wstring filter = menu.Lang(L"STR_FILE_FILTER_IMG_ALL");
    if (filter.empty())
        filter = L"All formats (*.png;*.bmp;*.jpg;*.gif)|*.png;*.bmp;*.jpg;*.gif|PNG files (*.png)|*.png|BMP "
                 L"files "
                 L"(*.bmp)|*.bmp|JPG files (*.jpg)|*.jpg|GIF files (*.gif)|*.gif|All files (*.*)|*.*|";
    // Unlike the open dialog this one does not demand an existing file, so a new name can be
    // given.
    const std::optional<std::wstring> path = mx::ShowFileDialog(
        mx::FileDialogKind::Save, filter, kDialogFlags | mx::OFN_PATHMUSTEXIST, menu.Hub().frame.get());
    // The extension is settled here, after the dialog, so the file written can have a longer name
    // than the one chosen.
    if (path)
        menu.Hub().engine.SrcMaskSave(CMxExMenu::MaskExportPath(*path).c_str());
}

// ---- default setting sets ----

CMxExDefaults& DefaultSets(CMxExMenu& menu) {
    return menu.Hub().defaults;
}

// Item 44403 asks for set 3. A set without a name gets enabled = -1, a value apart from the usual
// 0 and 1, and its text and check are not touched; with no text to fill, a named set's state is
// left untouched too.
void DefaultSetState(CMxExMenu& menu, int id, const State& state) {
    const std::wstring name = DefaultSets(menu).GetSetName(id - kFirstDefaultSet);
    if (name.empty()) {
        state.enabled = -1;
    } else if (state.text != nullptr) {
        state.SetText(name);
        EnabledUnlessLocked(menu, state);
        state.checked = DefaultSets(menu).IsCurrentFile(name) ? 1 : 0;
    }
}

// The entries (0-98) whose title is the hub's default set name, compared without case.
bool IsDefaultSetEntry(CMxExMenu& menu, const std::wstring& wanted, int n, std::wstring* name) {
    *name = DefaultSets(menu).GetSetName(n);
    // The name is handed back even when it does not match. The test for empty keeps unnamed
    // entries from matching an empty title.
    return !name->empty() && mx::UpperCase(*name) == mx::UpperCase(wanted);
}

// The reference points into the constant table and stays valid. An unknown id yields the first
// preset, so a new command row needs its own table row.
const RatePreset& PresetOf(int id) {
    for (const RatePreset& preset : kRatePresets)
        if (preset.id == id)
            return preset;
    return kRatePresets.front();
}

void ApplyRatePreset(CMxExMenu& menu, int id) {
    // In this order, each in the variable's own kind.
    const RatePreset& preset = PresetOf(id);
    CMxExVar& variables = menu.Hub().Var();
    // For 44391 the four writes are turbo 3, frames 75, maximum rate 0 and depth 5.
    variables.PutVar(MX_VAR_FPS_TURBO, 0, mx::Variant::Int(mx::VT_INT, preset.turbo), 1);
    variables.PutVar(MX_VAR_N0_RQST, 0, mx::Variant::Int(mx::VT_INT, preset.frames), 1);
    variables.PutVar(MX_VAR_FPSMAXR, 0, mx::Variant::Float(preset.maxRate), 1);
    variables.PutVar(MX_FILTER_DPT, 0, mx::Variant::Float(preset.depth), 1);
}

void RatePresetState(CMxExMenu& menu, int id, const State& state) {
    // The frames in force, not the request the command wrote.
    const RatePreset& preset = PresetOf(id);
    state.enabled = !menu.Locked() ? 1 : 0;
    // Both values are needed: the turbo setting must agree as well as the frame count. The maximum
    // rate and depth are not compared, so changing them alone does not clear the check.
    state.checked =
        menu.Hub().engine.GetI1(MX_VAR_N0) == preset.frames && menu.VarInt(MX_VAR_FPS_TURBO) == preset.turbo
            ? 1
            : 0;
}

// A row holds the first and last id it serves, one handler that runs the command and one that
// fills in its menu state. Handlers of a range compute their index from the id without a bounds
// check, so a range must not outgrow its table.
const Command kCommands[] = {
    // The four source views.
    {44301, 44304, true, Text::Untouched,
     [](CMxExMenu& menu, int id) {
         const SourceView& view = kSourceViews[static_cast<std::size_t>(id - 44301)];
         const int auras = Mode(menu, MX_MODE_AURA);
         // The aura bit is brought to the row's value whether the toggle below shows the image or
         // hides it. For 44303, index 2, the bit of MX_RESULT_SRC_A is set.
         SetMode(menu, MX_MODE_AURA, view.aura ? auras | view.flag : auras & ~view.flag);
         ToggleBits(menu, MX_MODE_RESULT, view.flag);
     },
     [](CMxExMenu& menu, int id, const State& state) {
         EnabledUnlessLocked(menu, state);
         state.checked =
             (Mode(menu, MX_MODE_RESULT) & kSourceViews[static_cast<std::size_t>(id - 44301)].flag) != 0;
     }},
    // SHOW, AURA and WBG of each result image.
    {kFirstResultView, kFirstResultView + 29, true, Text::Untouched,
     [](CMxExMenu& menu, int id) {
         // Three ids make a row. For 44312 the offset is 7, so row 2 and kind 1: the aura of
         // MX_RESULT_MX1_A. The last offset, 29, gives row 9 and kind 2.
         const int row = (id - kFirstResultView) / 3;
         const int kind = (id - kFirstResultView) % 3;
         ToggleBits(menu, kViewVariables[static_cast<std::size_t>(kind)],
                    kViewFlags[static_cast<std::size_t>(row)]);
     },
     [](CMxExMenu& menu, int id, const State& state) {
         const int row = (id - kFirstResultView) / 3;
         const int kind = (id - kFirstResultView) % 3;
         const bool set = (Mode(menu, kViewVariables[static_cast<std::size_t>(kind)]) &
                           kViewFlags[static_cast<std::size_t>(row)]) != 0;
         EnabledUnlessLocked(menu, state);
         // The SHOW items are visibility items: 3 shown, 2 hidden.
         state.checked = kind == 0 ? (set ? 3 : 2) : (set ? 1 : 0);
     }},
    // ID_VIEWMODE_MODEA, ID_VIEWMODE_MODEB
    {44335, 44336, true, Text::Untouched, [](CMxExMenu& menu, int id) { SwitchImageSet(menu, id - 44335); },
     [](CMxExMenu& menu, int id, const State& state) {
         EnabledUnlessLocked(menu, state);
         // Any non-zero mode counts as set B, so exactly one of the two items is checked.
         state.checked = (Mode(menu, MX_MODE_B) != 0) == (id == 44336) ? 1 : 0;
     }},
    // ID_VIEWPRESET_RELAX
    {44051, 44051, true, Text::Untouched, [](CMxExMenu& menu, int) { FlipMode(menu, MX_MODE_RELAX); },
     [](CMxExMenu& menu, int, const State& state) {
         EnabledUnlessLocked(menu, state);
         state.checked = Mode(menu, MX_MODE_RELAX) != 0 ? 1 : 0;
     }},
    // ID_VIEWPRESET_AV: the first murvex image with its aura; ID_VIEWPRESET_MX: without; ID_VIEWPRESET_AR:
    // the source with its aura.
    {44052, 44052, true, Text::Empty,
     [](CMxExMenu& menu, int) { ApplyPreset(menu, MX_RESULT_MX0_A, MX_RESULT_MX0_B, true); },
     [](CMxExMenu& menu, int, const State& state) {
         PresetState(menu, MX_RESULT_MX0_A, MX_RESULT_MX0_B, true, state);
     }},
    {44053, 44053, true, Text::Empty,
     [](CMxExMenu& menu, int) { ApplyPreset(menu, MX_RESULT_MX0_A, MX_RESULT_MX0_B, false); },
     [](CMxExMenu& menu, int, const State& state) {
         PresetState(menu, MX_RESULT_MX0_A, MX_RESULT_MX0_B, false, state);
     }},
    {44054, 44054, true, Text::Empty,
     [](CMxExMenu& menu, int) { ApplyPreset(menu, MX_RESULT_SRC_A, MX_RESULT_SRC_B, true); },
     [](CMxExMenu& menu, int, const State& state) {
         PresetState(menu, MX_RESULT_SRC_A, MX_RESULT_SRC_B, true, state);
     }},
    // ID_VIEWPRESET_LD
    {44055, 44055, true, Text::Empty,
     [](CMxExMenu& menu, int) { SetMode(menu, MX_MODE_RESULT, MX_RESULT_SRC_0); },
     [](CMxExMenu& menu, int, const State& state) {
         // Neither the aura nor the A or B set matters to this preset. The command writes the bare
         // image, but layout bits added later do not clear the check.
         state.checked = (Mode(menu, MX_MODE_RESULT) & ~kLayoutBits) == MX_RESULT_SRC_0 ? 1 : 0;
         EnabledUnlessLocked(menu, state);
     }},
    // ID_VIEWMODE_TITLE, ID_VIEWMODE_TOOLTIPS: the result windows' captions and tooltips.
    {44337, 44338, true, Text::Untouched,
     [](CMxExMenu& menu, int id) { menu.Hub().frame->overlay.toolTipsMode.fetch_xor(id == 44337 ? 1 : 2); },
     [](CMxExMenu& menu, int id, const State& state) {
         // Bit 1 belongs to 44337 and bit 2 to 44338. The command flips its bit with one atomic
         // step, so the other item's bit is not disturbed.
         state.checked = (menu.Hub().frame->overlay.toolTipsMode.load() & (id == 44337 ? 1 : 2)) != 0 ? 1 : 0;
         EnabledUnlessLocked(menu, state);
     }},
    // ID_SETTINGS_MASK_LOAD, _EXPORT, _RESET, _EDIT
    {44050, 44050, true, Text::Empty, LoadMask, PlainState},
    {44047, 44047, false, Text::Empty, ExportMask,
     [](CMxExMenu& menu, int, const State& state) {
         // Depends on a mask being set and not on the lock, unlike the neighbouring mask commands.
         state.enabled = menu.Hub().engine.SrcMaskIsSet() ? 1 : 0;
         DisableForChild(menu, state);
         state.checked = 0;
     }},
    {44048, 44048, true, Text::Empty, [](CMxExMenu& menu, int) { menu.Hub().engine.SrcMaskErase(-1, -1); },
     PlainState},
    {44049, 44049, true, Text::Empty, [](CMxExMenu& menu, int) { FlipMode(menu, MX_MODE_MASK_EDIT); },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = Mode(menu, MX_MODE_MASK_EDIT) != 0 ? 1 : 0;
         EnabledUnlessLocked(menu, state);
         DisableForChild(menu, state);
     }},
    // ID_SETTINGS_SETPASSWORD: the host's.
    {44046, 44046, true, Text::Empty, [](CMxExMenu&, int) {}, PlainState},
    // ID_SETTINGS_AUTOSTART
    {44044, 44044, true, Text::Empty,
     [](CMxExMenu& menu, int) {
         menu.PutInt(MX_INFO_AUTO_CAPTURE, menu.VarInt(MX_INFO_AUTO_CAPTURE) != 0 ? 0 : 1);
     },
     [](CMxExMenu& menu, int, const State& state) {
         // The stored value is passed on as it is; the command itself writes only 0 or 1.
         state.checked = menu.VarInt(MX_INFO_AUTO_CAPTURE);
         EnabledUnlessLocked(menu, state);
     }},
    // ID_FILE_SAVESETTINGS, ID_FILE_LOADSETTINGS: the host saves and loads the settings bundles.
    {44002, 44003, true, Text::Empty, [](CMxExMenu&, int) {},
     [](CMxExMenu& menu, int, const State& state) {
         EnabledUnlessLocked(menu, state);
         state.checked = 0;
     }},
    // ID_SETTINGS_N25, ID_SETTINGS_N50, ID_SETTINGS_N100
    {44371, 44373, true, Text::Empty, ApplyRatePreset, RatePresetState},
    // ID_SETTINGS_TURBO
    {44391, 44391, true, Text::Empty, ApplyRatePreset, RatePresetState},
    // ID_LANGUAGE_0 ... ID_LANGUAGE_19
    {kFirstLanguage, kFirstLanguage + 19, true, Text::Untouched,
     [](CMxExMenu& menu, int id) {
         // The pointer is loaded once, so the test and the call use the same object. With no
         // language object nothing is selected, but the button texts are still refreshed.
         if (CMxEngineExNS::CMxEngineExLangInterface* language = menu.Hub().lang.load())
             language->Select(id - kFirstLanguage);
         // Comes after Select, so that the refresh runs with the new choice in place.
         menu.Hub().ld.UpdateButtonTexts();
     },
     [](CMxExMenu& menu, int id, const State& state) {
         CMxEngineExNS::CMxEngineExLangInterface* language = menu.Hub().lang.load();
         EnabledUnlessLocked(menu, state);
         // With no language object none of the twenty items is checked.
         state.checked = language != nullptr && language->IsSelected(id - kFirstLanguage) ? 1 : 0;
     }},
    // "ID_SETTINGS_CORES*": the host shows the core's tab.
    {kFirstCore, kFirstCore + 99, true, Text::Untouched, [](CMxExMenu&, int) {},
     [](CMxExMenu& menu, int id, const State& state) {
         EnabledUnlessLocked(menu, state);
         // Core 3 checks item 44803; a core number outside 0 to 99 checks none.
         state.checked = id == kFirstCore + menu.VarInt(MX_INFO_CORE_ID) ? 1 : 0;
     }},
    // "ID_SETTINGS_DEFAULTS_%i"
    {kFirstDefaultSet, kMixDefaultSet, true, Text::Own,
     [](CMxExMenu& menu, int id) { menu.ApplyDefaultSet(id); }, DefaultSetState},
    // ID_SETTINGS_DEFAULTS_X: every set whose title is the default set name.
    {44606, 44606, true, Text::Own,
     [](CMxExMenu& menu, int) {
         // Taken as a copy before the loop, because ApplyDefaultSet stores a new current title
         // with each set it applies.
         const std::wstring wanted = DefaultSets(menu).CurrentTitle();
         std::wstring name;
         // Does not stop at the first match: matching sets are loaded in ascending number, each
         // with its own pause, so where two write the same setting the later one prevails.
         for (int n = 0; n < kMixDefaultSet - kFirstDefaultSet; ++n)
             if (IsDefaultSetEntry(menu, wanted, n, &name))
                 menu.ApplyDefaultSet(kFirstDefaultSet + n);
     },
     [](CMxExMenu& menu, int, const State& state) {
         // The item starts disabled and stays so when no set matches or there is no text to fill.
         state.enabled = 0;
         state.checked = 0;
         const std::wstring wanted = DefaultSets(menu).CurrentTitle();
         std::wstring name;
         for (int n = 0; n < kMixDefaultSet - kFirstDefaultSet; ++n) {
             if (IsDefaultSetEntry(menu, wanted, n, &name)) {
                 if (state.text != nullptr) {
                     state.SetText(name);
                     EnabledUnlessLocked(menu, state);
                 }
                 // The first match is enough for the caption, although the command applies all
                 // matches.
                 return;
             }
         }
     }},
};

} // namespace

std::span<const CMxExMenu::Command> ViewCommands() {
    // The table has static storage, so the span stays valid after the call.
    return kCommands;
}

// Applies one set by its command id: holds the video source, waits, records the title and loads
// the settings file. The calling thread is blocked for the pause.
void CMxExMenu::ApplyDefaultSet(int id) {
    CMxExApp& hub = Hub();
    // The video source hands the engine no frames while a set loads.
    struct Busy {
        std::atomic<int>& counter;
        // A count instead of a flag, because the mix entry calls this method again: the count goes
        // up by two and is back only when the outer call ends. The destructor gives it back on
        // each way out.
        explicit Busy(std::atomic<int>& c) : counter(c) { counter.fetch_add(1); }
        ~Busy() { counter.fetch_sub(1); }
    } busy(hub.halt);
    CMxExDefaults& sets = hub.defaults;
    if (id == kMixDefaultSet) {
        for (int n = 0; n < kMixDefaultSet - kFirstDefaultSet; ++n) {
            // The mix id has no settings of its own here; it stands for the first set whose name
            // contains this text in any case. If there is none, nothing is changed.
            if (mx::LowerCase(sets.GetSetName(n)).find(L"mix_zq") != std::wstring::npos) {
                // The id passed is at most 44498, never the mix id again, so the recursion is one
                // level deep.
                ApplyDefaultSet(kFirstDefaultSet + n);
                return;
            }
        }
        return;
    }
    // The wait and the Sync come after the hold is taken and before the title or any setting
    // changes; keep that order.
    mx::Sleep(kDefaultSetPauseMs);
    hub.engine.Sync(static_cast<int>(kDefaultSetPauseMs));
    std::wstring path;
    const std::wstring name = sets.GetSetName(id - kFirstDefaultSet, &path);
    // Stored before loading, and also when the set has no path or there is no settings object. The
    // 44606 command looks up its sets by this title.
    sets.SetCurrentTitle(name);
    CMxEngineExNS::CMxEngineExRegInterface* settings = hub.reg.load();
    // The path stays empty unless GetSetName fills it in; then no load is tried.
    if (!path.empty() && settings != nullptr)
        settings->LoadSettings(path.c_str(), nullptr);
}

// Makes sure the export name ends in one of the kept extensions, and appends .png otherwise. A
// path ending in .png in any case is returned unchanged, while mask.gif becomes mask.gif.png.
std::wstring CMxExMenu::MaskExportPath(std::wstring path) {
    static constexpr const wchar_t* kKept[] = {L".png", L".jpg", L".tif", L".bmp"};
    // Each kept extension has four characters, so five means that something stands before it. A
    // bare .png is not taken as an extension and becomes .png.png.
    if (path.size() >= 5) {
        for (const wchar_t* kept : kKept)
            if (mx::EndsWithNoCase(path, kept))
                return path;
    }
    return path + L".png";
}
