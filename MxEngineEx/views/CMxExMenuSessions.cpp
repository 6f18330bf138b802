// The measurement, question test and report commands: measurements and their options, the question test's
// period, result and markers, the histogram window's recordings, the engine's pause and reset, printing, the
// current images, the last session's folder and workbook, and the live AI configurations.
#include <algorithm>
#include <array>
#include <cmath>
#include <cwchar>
#include <filesystem>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/DelayedOpen.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/views/CMxExMenu.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"
#include "platform/image/ImageBuffer.h"
#include "platform/process/ShowInFolder.h"
#include "platform/window/WindowSystem.h"

namespace {

using Command = CMxExMenu::Command;
using State = CMxExMenu::State;
using Text = CMxExMenu::Text;

// The timer that ends a ten-second histogram. Starting or finishing a measurement and ResetHist
// all kill it, so a stale expiry cannot interfere with what was begun later.
constexpr unsigned kHistogramTimer = 109;
constexpr unsigned kHistogramTimerMs = 10000;
// One day in seconds, the upper limit for the graph's page when it is fitted to a played file.
constexpr double kLongestGraphPeriod = 86400.0;
constexpr float kNoMeasurementBeforeSeconds = 15.0f;
constexpr int kFirstQuestionFile = 44500;
constexpr int kFirstAiConfig = CMxExMenu::ID_AICFG_0;
// Counted in characters, not bytes; the database calls get this number along with the buffer.
constexpr int kPathChars = 1040;

// The pointer can be null, so callers test it before use. The exception is LastSessionFile, which
// relies on a file count above 0.
CMxEngineExNS::CMxEngineExDatabaseInterface* Database(CMxExMenu& menu) {
    return menu.Hub().db.load();
}

// ---- measurement items ----

// The measurement items are disabled while there is nothing to measure, while the question window holds a
// test and while a measurement is being finished.
void MeasurementEnabled(CMxExMenu& menu, const State& state) {
    // Assigns enabled outright, so it has to run first in a rule; MeasurementLimits and the later
    // tests can only take the permission away again.
    CMxExCapWnd* window = menu.CapWnd();
    state.enabled =
        window != nullptr && (window->IsPreviewing() || window->IsCapturing()) && !menu.Hub().ld.HasTest()
            ? 1
            : 0;
}

void MeasurementLimits(CMxExMenu& menu, const State& state) {
    CMxExApp& hub = menu.Hub();
    // A measurement whose completion is still counted, or a destroyed main window, disables the
    // items even when there is video.
    if (hub.measure.completionCount.load() != 0 || hub.mainWindowDestroyed.load() != 0)
        state.enabled = 0;
    // The live AI needs at least 30 s of measurement.
    if (menu.Ready() && !menu.Stopping() && menu.VarInt(MX_INFO_AI_LIVE) != 0) {
        // The period is rounded before the comparison: 29.4 s becomes 29 and disables the item,
        // 29.6 s becomes 30 and passes. A period of 0 is disabled too, while a negative one
        // passes.
        const long period = std::lround(menu.VarFloat(MX_INFO_M_PERIOD));
        if (period >= 0 && period <= 29)
            state.enabled = 0;
    }
}

void MeasurementState(CMxExMenu& menu, int, const State& state) {
    MeasurementEnabled(menu, state);
    state.checked = menu.MeasurementRunning() ? 1 : 0;
    MeasurementLimits(menu, state);
    // No measurement in the first 15 s of video, unless the engine runs in turbo mode.
    if (menu.VarInt(MX_VAR_FPS_TURBO) == 0 && menu.VarFloat(MX_INFO_TVIDEO) < kNoMeasurementBeforeSeconds)
        state.enabled = 0;
}

void PeriodMeasurementState(CMxExMenu& menu, float period, const State& state) {
    MeasurementEnabled(menu, state);
    state.checked = 0;
    if (menu.MeasurementRunning()) {
        // While a measurement runs, only the item with its period stays enabled, so that it can
        // finish it. With 180 s running, the 60 s item is unchecked and disabled. The 0.1 s
        // tolerance covers float rounding.
        state.checked = std::fabs(menu.VarFloat(MX_INFO_M_PERIOD) - period) < 0.1f ? 1 : 0;
        if (state.checked == 0)
            state.enabled = 0;
    }
    MeasurementLimits(menu, state);
}

// Both the action and the state rule ask here, so the item compares against the same period that a
// click would measure.
float FirstPeriod(CMxExMenu& menu) {
    return menu.VarInt(MX_INFO_MEASURE_FAST) != 0 ? 30.0f : 60.0f;
}

void MeasureFor(CMxExMenu& menu, float period) {
    menu.KillFrameTimer(kHistogramTimer);
    // Written before the toggle so that a starting measurement finds its period in place. If one
    // is already running, the toggle finishes it instead.
    menu.PutFloat(MX_INFO_M_PERIOD, period);
    menu.ToggleMeasurement();
}

// ---- the reset timer ----

void ResetTimerClick(CMxExMenu& menu, int id) {
    // Removes the first click's pending timer. Otherwise a double click would be followed by the
    // single click's reset as well.
    menu.KillFrameTimer(CMxExMenu::kResetTimer);
    // The dispatcher records the time after an action has ended, so during this call the value
    // still belongs to the previous click.
    const std::uint64_t last = menu.LastRun(id);
    const unsigned doubleClick = mx::GetDoubleClickTime();
    // With a double-click time of 500 ms, clicks 300 ms apart take the lower path, while clicks
    // 600 ms apart are two single ones. The 0 of a first click is tested separately, since the
    // tick count of a freshly started system could itself be below the limit.
    if (last == 0 || mx::GetTickCount64() - last >= doubleClick) {
        // A single click acts when no second one follows.
        menu.SetFrameTimer(CMxExMenu::kResetTimer, doubleClick);
        return;
    }
    // A double click also makes the graph's page as long as the played file.
    CMxExCapWnd* window = menu.CapWnd();
    // A file of 10800 s sets the page to 10800 s and one of 100000 s is cut to 86400 s. Without a
    // window the duration is 0 and the page keeps its length.
    const double duration = std::min(window != nullptr ? window->VideoDuration() : 0.0, kLongestGraphPeriod);
    if (duration > 0)
        menu.PutFloat(MX_INFO_GRAPH_PERIOD, static_cast<float>(duration));
    menu.ResetTimer(true);
}

// ---- the histogram window ----

CMxExStatHist& HistogramWindow(CMxExMenu& menu) {
    // Every histogram command goes through this one element, so the two histogram items share
    // their running state and either can stop what the other started.
    return menu.Hub().stat.adapters[3];
}

void StartHistogram(CMxExMenu& menu) {
    // The session is opened before the histogram starts, so the recording has somewhere to go.
    // Without a database the histogram still starts, only without a session.
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = Database(menu))
        db->StartSession(nullptr, nullptr);
    CMxExStatHist& histogram = HistogramWindow(menu);
    histogram.SetMaxT(0.0);
    histogram.Start(true, false, 0.0, -1.0);
}

void TenSecondHistogram(CMxExMenu& menu, int) {
    menu.KillFrameTimer(kHistogramTimer);
    // A second click ends the recording early through ResetHist, which also saves the pictures and
    // closes the session. Only a fresh start sets the ten-second timer.
    if (HistogramWindow(menu).IsStarted()) {
        menu.ResetHist();
        return;
    }
    StartHistogram(menu);
    menu.SetFrameTimer(kHistogramTimer, kHistogramTimerMs);
}

void HistogramState(CMxExMenu& menu, int, const State& state) {
    CMxExCapWnd* window = menu.CapWnd();
    state.enabled = window != nullptr && (window->IsPreviewing() || window->IsCapturing()) ? 1 : 0;
    state.checked = HistogramWindow(menu).IsStarted() ? 1 : 0;
}

// ---- engine ----

void Print(CMxExMenu& menu, int id) {
    CMxExEngine& engine = menu.Hub().engine;
    // Kept so that the engine returns to its former state afterwards: one that the operator had
    // paused stays paused after printing.
    const int paused = engine.GetI1(MX_FILTER_PAUSE);
    engine.PutI1(MX_FILTER_PAUSE, 1);
    // The print and its preview run synchronously, while the engine rests.
    if (menu.Hub().frame)
        mx::SendMessage(menu.Hub().frame->Handle(), mx::WM_COMMAND, static_cast<mx::WPARAM>(id));
    engine.PutI1(MX_FILTER_PAUSE, paused != 0 ? 1 : 0);
}

void SwitchLdPeriod(CMxExMenu& menu, int) {
    CMxExApp& hub = menu.Hub();
    // Read before the mode may be changed below, so the flip follows the state from before the
    // command.
    const int started = hub.engine.GetI1(MX_VAR_LD_STARTED);
    // The mode is set to 1 only if neither the engine's mode nor the answer mode is 1 already.
    if (hub.engine.GetI1(MX_VAR_LD_MODE) != 1 && hub.ld.AnswerMode() != 1)
        hub.engine.PutI1(MX_VAR_LD_MODE, 1);
    // Starting writes -1 and stopping writes 0; any value other than 0 counts as started.
    hub.engine.PutI1(MX_VAR_LD_STARTED, started == 0 ? -1 : 0);
}

void QuestionTestResult(CMxExMenu& menu, int) {
    CMxExApp& hub = menu.Hub();
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = Database(menu);
    // True only when this call opened the session itself. A session that was already running is
    // used as it is and stays open at the end, so its owner can go on writing to it.
    const bool opened = db != nullptr && !db->IsStarted() && db->StartSession(nullptr, nullptr);
    // The measurement is stopped before the result is formatted, and both happen while the session
    // is open.
    hub.measure.Stop(true, false);
    hub.ld.FormatGlobalResult(true, false);
    if (opened)
        db->StopSession(true);
}

void SwitchQualityTest(CMxExMenu& menu, int) {
    // Worked out once, before any write. The second write of MX_INFO_QTEST therefore repeats the
    // same state after the test value and type have been cleared, instead of flipping it back.
    const int on = menu.VarInt(MX_INFO_QTEST) != 0 ? 0 : 1;
    menu.PutInt(MX_INFO_QTEST, on);
    menu.PutFloat(MX_INFO_CHQ_TEST_VALUE, 0.0f);
    menu.PutInt(MX_INFO_CHQ_TEST_TYPE, 0);
    menu.PutInt(MX_INFO_QTEST, on);
}

// ---- markers ----

CMxEngineExNS::CMxEngineExBaseInterface* Base(CMxExMenu& menu) {
    return menu.Hub().base.load();
}

// Question markers count downwards from -4, which keeps them apart from the markers 0-9: id 44345
// gives -9.
int QuestionMarker(int id) {
    return 44336 - id;
}

// ---- question files ----

std::wstring FileNamePart(const std::wstring& path) {
    // Accepts both kinds of slash, and a path without one is returned whole.
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void OpenQuestionFile(CMxExMenu& menu, int id) {
    CMxExDefaults& files = menu.Hub().questionFiles;
    std::wstring path;
    // One call returns the title and fills in the path.
    const std::wstring name = files.GetSetName(id - kFirstQuestionFile, &path);
    // The title is set before the document is opened, and also when the path is empty and nothing
    // gets opened.
    files.SetCurrentTitle(name);
    if (!path.empty())
        menu.Hub().OpenDocument(path.c_str());
}

void QuestionFileState(CMxExMenu& menu, int id, const State& state) {
    CMxExApp& hub = menu.Hub();
    const std::wstring current = FileNamePart(hub.ld.QuestionFilePath());
    const std::wstring name = FileNamePart(hub.questionFiles.GetSetName(id - kFirstQuestionFile));
    // Compares the loaded file's name without its last extension with the entry's name: "set1.txt"
    // matches "set1". A name without a dot is compared whole, since a failed search makes substr
    // take everything.
    state.checked = current.substr(0, current.rfind(L'.')) == name ? 1 : 0;
    if (name.empty()) {
        state.enabled = -1;
    } else if (state.text != nullptr) {
        // A caller with a text buffer gets the full answer, and IsCurrentFile replaces the
        // comparison by name made above. Without a buffer only that first comparison is reported,
        // and enabled stays as the caller set it.
        state.SetText(name);
        state.enabled = !menu.Locked() ? 1 : 0;
        state.checked = hub.questionFiles.IsCurrentFile(name) ? 1 : 0;
    }
}

// ---- the last session's files ----

std::wstring BasePath(CMxExMenu& menu) {
    // An empty result covers both a missing database and a failed query. The state rules use it to
    // disable the folder and workbook items.
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = Database(menu);
    wchar_t path[kPathChars] = {};
    if (db == nullptr || !db->GetBasePath(path, kPathChars))
        return {};
    return path;
}

unsigned LastSessionFileCount(CMxExMenu& menu) {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = Database(menu);
    // Index -1 with no buffer asks for the number of files instead of a path. Without a database
    // the count is 0, so the loops over it do not run.
    return db != nullptr ? db->GetLastSessionFiles(-1, nullptr, 0) : 0;
}

std::wstring LastSessionFile(CMxExMenu& menu, unsigned index) {
    // The buffer starts zeroed, so a call that writes nothing yields an empty path. The caller
    // must stay below LastSessionFileCount, which also guarantees that there is a database.
    wchar_t path[kPathChars] = {};
    Database(menu)->GetLastSessionFiles(static_cast<int>(index), path, kPathChars);
    return path;
}

void BrowseForResults(CMxExMenu& menu, int) {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = Database(menu);
    if (db == nullptr)
        return;
    wchar_t text[kPathChars] = {};
    std::wstring folder;
    // The folder is looked for in three places, each tried only while the earlier ones gave
    // nothing: the session's base, the current item's folder and the database's base path.
    if (db->GetSessionFilePath(L"BASE", text, kPathChars))
        folder = text;
    if (folder.empty() && db->GetItemBasePath(db->GetCurrentItem(), text, kPathChars))
        folder = text;
    if (folder.empty())
        folder = BasePath(menu);
    // Trailing separators go, so "D:\data\" becomes "D:\data", the same form that parent has
    // below.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();

    // The files that still exist, shown selected in the folder of the first of them.
    std::vector<std::wstring> files;
    std::wstring parent;
    const unsigned count = LastSessionFileCount(menu);
    for (unsigned i = 0; i < count; ++i) {
        const std::wstring path = LastSessionFile(menu, i);
        std::error_code error;
        // The overload with an error code does not throw, so a drive that cannot be reached counts
        // as a missing file instead of ending the command.
        if (path.empty() || !std::filesystem::exists(mx::ToFsPath(path), error))
            continue;
        // Only the first existing file sets the folder. Files that have been deleted since are
        // skipped, and if none is left the folder found above is shown without a selection.
        if (parent.empty())
            parent = path.substr(0, path.find_last_of(L"\\/"));
        files.push_back(path);
    }
    std::string reason;
    // A failure goes to the event log only; the operator gets no message box.
    if (!mx::ShowFolderItems(parent.empty() ? folder : parent, files, &reason))
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "The session folder could not be shown: " + reason);
}

void OpenLastWorkbook(CMxExMenu& menu, int) {
    const unsigned count = LastSessionFileCount(menu);
    for (unsigned i = 0; i < count; ++i) {
        const std::wstring path = LastSessionFile(menu, i);
        const std::size_t dot = path.rfind(L'.');
        const std::size_t slash = path.find_last_of(L"\\/");
        // The last dot counts only when it comes after the last slash. For "D:\run.1\data" the dot
        // belongs to the folder, so the file has no extension.
        const std::wstring extension =
            dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) ? path.substr(dot + 1)
                                                                                      : L"";
        // The first workbook in the session's order is opened and the search ends, so further
        // workbooks are ignored. Case does not matter: "XLSX" matches too.
        if (mx::EqualsNoCase(extension, L"xlsx") || mx::EqualsNoCase(extension, L"xlsm")) {
            ShellExecuteDelayed(nullptr, 200, menu.Hub().frame ? menu.Hub().frame->Handle() : nullptr,
                                L"open", path.c_str());
            return;
        }
    }
}

// A switch that is a framework variable.
void FlipVariable(CMxExMenu& menu, int variable, int on, int off) {
    // Any value other than off is switched to off. With on 1 and off 0, a stored 2 becomes 0, not
    // 1.
    menu.PutInt(variable, menu.VarInt(variable) == off ? on : off);
}

// Rows that are not lockable stay usable while the settings are locked, which keeps measurements,
// question tests and histograms running then; their state rules therefore do not ask for the lock.
const Command kCommands[] = {
    {CMxExMenu::ID_ACTION_MEASUREMENT, CMxExMenu::ID_ACTION_MEASUREMENT, false, Text::Untouched,
     [](CMxExMenu& menu, int) { menu.ToggleMeasurement(); }, MeasurementState},
    // ID_ACTION_MEASUREMENT1: 30 s with fast measurement, else 60 s.
    {44365, 44365, false, Text::Untouched, [](CMxExMenu& menu, int) { MeasureFor(menu, FirstPeriod(menu)); },
     [](CMxExMenu& menu, int, const State& state) {
         PeriodMeasurementState(menu, FirstPeriod(menu), state);
     }},
    // ID_ACTION_MEASUREMENT2
    {44366, 44366, false, Text::Untouched, [](CMxExMenu& menu, int) { MeasureFor(menu, 180.0f); },
     [](CMxExMenu& menu, int, const State& state) { PeriodMeasurementState(menu, 180.0f, state); }},
    // ID_ACTION_MEASUREMENT_AI: an evaluation of the live AI now.
    {CMxExMenu::ID_ACTION_MEASUREMENT_AI, CMxExMenu::ID_ACTION_MEASUREMENT_AI, true, Text::Untouched,
     [](CMxExMenu& menu, int) { menu.Hub().liveAI->RequestMeasurement(); },
     [](CMxExMenu& menu, int, const State& state) {
         // The live AI is only asked when the hub is ready, is not stopping and has the AI
         // switched on; otherwise the check mark keeps the caller's value.
         if (menu.Ready() && !menu.Stopping() && menu.VarInt(MX_INFO_AI_LIVE) != 0) {
             state.checked = menu.Hub().liveAI->IsCollecting() ? 1 : 0;
             state.enabled = !menu.Locked() ? 1 : 0;
         } else {
             state.enabled = 0;
         }
         // Comes last because it can only disable. Unlike the measurement toggle, this command has
         // no exception for turbo mode.
         if (menu.VarFloat(MX_INFO_TIME_VIDEO) < kNoMeasurementBeforeSeconds)
             state.enabled = 0;
     }},
    // ID_SETTINGS_MEASURE_FAST
    {44368, 44368, true, Text::Untouched,
     [](CMxExMenu& menu, int) { FlipVariable(menu, MX_INFO_MEASURE_FAST, 1, 0); },
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         state.checked = menu.VarInt(MX_INFO_MEASURE_FAST);
     }},
    // ID_SETTINGS_SMART_MEASURE_MIN, ID_SETTINGS_SMART_MEASURE_MAX
    {44369, 44370, true, Text::Own,
     [](CMxExMenu& menu, int id) {
         // Ids 44369 and 44370 give the modes 1 and 2. Choosing the active mode writes 0 and so
         // switches it off; choosing the other replaces it, so the two are never on together.
         const int mode = id - 44368;
         menu.PutInt(MX_INFO_SMART_MEASURE, menu.VarInt(MX_INFO_SMART_MEASURE) == mode ? 0 : mode);
     },
     [](CMxExMenu& menu, int id, const State& state) {
         const int mode = id - 44368;
         state.checked = menu.VarInt(MX_INFO_SMART_MEASURE) == mode ? 1 : 0;
         state.enabled = !menu.Locked() ? 1 : 0;
         state.SetText(menu.Lang(L"MENU_SETTINGS_SMART_MEASURE") + (mode == 1 ? L" min" : L" max"));
     }},
    // ID_ACTION_RESETTIMER
    {44090, 44090, true, Text::Empty, ResetTimerClick,
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         state.checked = 0;
     }},
    // ID_ACTION_RESETMX
    {44091, 44091, true, Text::Empty,
     [](CMxExMenu& menu, int) {
         // The action repeats its rule's condition because the dispatcher only enforces the
         // settings lock. Without it, a reset could reach the engine in the middle of a
         // measurement.
         if (menu.MeasurementRunning())
             return;
         menu.Hub().engine.Reset();
         menu.Hub().qualityTest.Reset();
     },
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() && !menu.MeasurementRunning() ? 1 : 0;
         state.checked = 0;
     }},
    // ID_ACTION_PAUSE
    {44094, 44094, true, Text::Empty,
     [](CMxExMenu& menu, int) {
         CMxExEngine& engine = menu.Hub().engine;
         engine.PutI1(MX_FILTER_PAUSE, engine.GetI1(MX_FILTER_PAUSE) == 0 ? 1 : 0);
     },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = menu.Hub().engine.GetI1(MX_FILTER_PAUSE) != 0 ? 1 : 0;
         state.enabled = !menu.Locked() ? 1 : 0;
     }},
    // ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW
    {57607, 57607, true, Text::Empty, Print,
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         state.checked = 0;
     }},
    {57609, 57609, true, Text::Empty, Print,
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         state.checked = 0;
     }},
    // ID_FILE_IMAGECAPTURE: the current image set, saved.
    {CMxExMenu::ID_FILE_IMAGECAPTURE, CMxExMenu::ID_FILE_IMAGECAPTURE, false, Text::Empty,
     [](CMxExMenu& menu, int) {
         // The pointer is loaded once and then tested and used, so a change in between cannot turn
         // a passed test into a null call.
         if (CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture = menu.Hub().autoCapture.load())
             capture->OnImageSave(false, -1.0f);
     },
     [](CMxExMenu& menu, int, const State& state) {
         // The engine's size goes straight into enabled: 0, no image, disables the item and any
         // other size enables it.
         state.enabled = menu.Hub().engine.GetI1(MX_VAR_SIZE);
         state.checked = 0;
     }},
    // ID_ACTION_LDSTART
    {44093, 44093, false, Text::Untouched, SwitchLdPeriod,
     [](CMxExMenu& menu, int, const State& state) {
         CMxExEngine& engine = menu.Hub().engine;
         state.enabled = engine.GetI1(MX_VAR_LD_ENABLE) != 0 && engine.GetI1(MX_VAR_LD_MODE_CMP) != 2 ? 1 : 0;
         state.checked = engine.GetI1(MX_VAR_LD_STARTED) != 0 ? 1 : 0;
     }},
    // ID_ACTION_LDRESULT
    {44097, 44097, false, Text::Untouched, QuestionTestResult,
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = menu.Hub().engine.GetI1(MX_VAR_LD_ENABLE) != 0 ? 1 : 0;
         state.checked = 0;
     }},
    // ID_SETTINGS_ENABLE_QT
    {44363, 44363, true, Text::Untouched, SwitchQualityTest,
     [](CMxExMenu& menu, int, const State& state) {
         state.enabled = !menu.Locked() ? 1 : 0;
         state.checked = menu.VarInt(MX_INFO_QTEST);
     }},
    // ID_SETTINGS_LDQ_MIX
    {44045, 44045, true, Text::Empty, [](CMxExMenu& menu, int) { FlipVariable(menu, MX_INFO_LDQ_MIX, 1, 0); },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = menu.VarInt(MX_INFO_LDQ_MIX) != 0 ? 1 : 0;
         state.enabled = !menu.Locked() ? 1 : 0;
     }},
    // ID_MARKERS_Q0 ... ID_MARKERS_Q9: the question markers -4 ... -13, through the host's Base object.
    {44340, 44349, false, Text::Untouched,
     [](CMxExMenu& menu, int id) {
         if (CMxEngineExNS::CMxEngineExBaseInterface* base = Base(menu))
             base->OnMarker(QuestionMarker(id));
     },
     [](CMxExMenu& menu, int id, const State& state) {
         CMxEngineExNS::CMxEngineExBaseInterface* base = Base(menu);
         // Depends on the running question test alone. Without a Base object the item can be
         // enabled, but the action then does nothing.
         state.enabled = menu.Hub().ld.IsRunning() ? 1 : 0;
         state.checked = base != nullptr && base->IsMarker(QuestionMarker(id)) ? 1 : 0;
     }},
    // ID_MARKERS_S0 ... ID_MARKERS_S9: the markers 0 ... 9.
    {44350, 44359, true, Text::Untouched,
     [](CMxExMenu& menu, int id) {
         if (CMxEngineExNS::CMxEngineExBaseInterface* base = Base(menu))
             base->OnMarker(id - 44350);
     },
     [](CMxExMenu& menu, int, const State& state) { state.enabled = !menu.Locked() ? 1 : 0; }},
    // "ID_LOAD_LD_%i"
    {kFirstQuestionFile, kFirstQuestionFile + 99, true, Text::Own, OpenQuestionFile, QuestionFileState},
    // ID_ACTION_HIST, ID_ACTION_HIST10
    {44099, 44099, false, Text::Untouched, [](CMxExMenu& menu, int) { menu.ResetHist(); }, HistogramState},
    {44096, 44096, false, Text::Untouched, TenSecondHistogram, HistogramState},
    // ID_ACTION_BROWSEFORRESULTS
    {44095, 44095, false, Text::Untouched, BrowseForResults,
     [](CMxExMenu& menu, int, const State& state) { state.enabled = !BasePath(menu).empty() ? 1 : 0; }},
    // ID_ACTION_BROWSEFORRESULTS1
    {44098, 44098, false, Text::Untouched, OpenLastWorkbook,
     [](CMxExMenu& menu, int,
        const State&
            state) { state.enabled = !BasePath(menu).empty() && LastSessionFileCount(menu) >= 1 ? 1 : 0; }},
    // ID_SETTINGS_OPEN_XLSM, ID_SETTINGS_OPEN_HTML: the host's settings.
    {44375, 44376, false, Text::Empty, [](CMxExMenu&, int) {},
     [](CMxExMenu&, int, const State& state) {
         // Both fields are written so that the items appear disabled and unchecked, in line with
         // the empty action.
         state.enabled = 0;
         state.checked = 0;
     }},
    // ID_SETTINGS_SAVE_PHOTO
    {44377, 44377, true, Text::Empty,
     [](CMxExMenu& menu, int) { FlipVariable(menu, MX_INFO_SAVE_PHOTO, 1, 0); },
     [](CMxExMenu& menu, int, const State& state) {
         state.checked = menu.VarInt(MX_INFO_SAVE_PHOTO) == 1 ? 1 : 0;
         state.enabled = !menu.Locked() ? 1 : 0;
     }},
    // ID_SETTINGS_AI20
    {44062, 44062, true, Text::Empty,
     [](CMxExMenu& menu, int) { menu.PutInt(MX_INFO_AI_AVG20, menu.VarInt(MX_INFO_AI_AVG20) == 5 ? 20 : 5); },
     [](CMxExMenu& menu, int, const State& state) {
         // The average is either 5 or 20. The action writes 20 only when it finds exactly 5, so
         // any other value returns to 5 first.
         state.checked = menu.VarInt(MX_INFO_AI_AVG20) == 20 ? 1 : 0;
         state.enabled = !menu.Locked() ? 1 : 0;
     }},
    // ID_AICFG_0 ... ID_AICFG_19
    {kFirstAiConfig, kFirstAiConfig + CMxExMenu::kAiConfigCommands - 1, true, Text::Untouched,
     [](CMxExMenu& menu, int id) { menu.Hub().liveAI->SelectConfig(id - kFirstAiConfig); },
     [](CMxExMenu& menu, int id, const State& state) {
         CMXAILive5s& live = *menu.Hub().liveAI;
         // Held to the end of the rule, so the index is read while no other holder of this lock
         // can be changing it.
         std::lock_guard lock(live.Lock());
         state.enabled = !menu.Locked() ? 1 : 0;
         state.checked = id - kFirstAiConfig == live.ConfigIndex() ? 1 : 0;
     }},
};

} // namespace

std::span<const CMxExMenu::Command> SessionCommands() {
    return kCommands;
}

void CMxExMenu::ToggleMeasurement() {
    // Killed on both paths. If the timer expired later and ran ResetHist, that would stop the
    // session in the middle of a measurement.
    KillFrameTimer(kHistogramTimer);
    CMxExApp& hub = Hub();
    if (MeasurementRunning()) {
        hub.measure.Finish();
        return;
    }
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = hub.db.load();
    if (db == nullptr)
        return;
    const int item = db->GetCurrentItem();
    // With no current item (a negative index) the id stays empty and is still passed on, so
    // CheckItemID decides whether that is acceptable.
    const std::wstring id =
        item < 0 ? std::wstring() : VariantToText(hub.Var().GetVar(MX_INFO_USER_DB, item, mx::VT_BSTR, 1));
    // A rejected id ends the command before anything has been reset or started.
    if (!db->CheckItemID(id.c_str(), false))
        return;
    // Cleared before the start, so the new measurement does not begin with the previous one's
    // quality test.
    hub.qualityTest.Reset();
    hub.measure.Start(true, -1.0);
}

void CMxExMenu::ResetTimer(bool restartFile) {
    // Also needed when this is called from elsewhere: a click still waiting in the timer would
    // otherwise reset everything a second time.
    KillFrameTimer(kResetTimer);
    CMxExApp& hub = Hub();
    if (restartFile)
        hub.video.RestartAvi(0.0);
    hub.ld.LoadQuestions();
    hub.ResetGraphTime();
}

void CMxExMenu::ResetHist() {
    // Covers a manual stop before the ten seconds are over; the timer left running would call for
    // a second toggle and might start a new recording.
    KillFrameTimer(kHistogramTimer);
    CMxExStatHist& histogram = HistogramWindow(*this);
    if (!histogram.IsStarted()) {
        StartHistogram(*this);
        return;
    }
    // The recording is stopped before its pictures are saved, and the session is closed last,
    // because the pictures and the screenshot are written while it is open.
    histogram.Stop(0, false);
    histogram.SaveAsImage(0);
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = Hub().db.load();
    // Without a database the histogram has still been stopped and its pictures requested; only the
    // screenshot and the closing of the session fall away.
    if (db == nullptr)
        return;
    // A picture of the host's main window beside the histograms.
    CMxEngineExNS::CMxEngineExBaseInterface* base = Hub().base.load();
    const mx::HWND main = base != nullptr ? base->GetMainWnd() : nullptr;
    mx::Image screen;
    std::vector<std::uint8_t> png;
    // Each step runs only if the one before it succeeded. A missing window or a failed capture
    // costs just the screenshot, and the session is still closed below.
    if (main != nullptr && mx::CaptureWindow(main, screen) && mx::ImageSaveToMemory(screen, png, 2)) {
        db->WriteFile(L"SS_PNG", png.data(), static_cast<unsigned>(png.size()), true);
        // Uses the same key as the write, which is what ties the two calls to one file.
        db->CloseFile(L"SS_PNG", true, false);
    }
    db->StopSession(true);
}
