// The statistics histogram objects' host functions, and the statistics listener.
#include "MxEngineEx/views/CMxExStat.h"

#include <algorithm>
#include <cwchar>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/WindowSystem.h"

namespace {

// Answers the chart library's calls by forwarding them to the hub, and turns engine statistics
// events into framework events. The file and text calls fetch the hub's interface pointer anew on
// each call and report false or 0 when there is none. Variable reads pass through one helper that
// picks the store by id. The listener keeps one flag between events, so that it can tell the first
// event after a question test from later ones.
constexpr int kFirstStatistic = 169; // MX_VAR_STATE_CRITICAL
constexpr int kLastStatistic = 312;  // MX_VAR_STAT_RES_P12
constexpr int kLastEngineVariable = 487;
constexpr int kCurveR = 44361;
constexpr int kCurveG = 44362;
constexpr std::size_t kHistogramWindow = 3;

// The id alone picks the store: 487 goes to GetEngineVar, while 488 and also -1 go to GetInfoVar.
// index matters only for framework variables; engine reads drop it.
mx::Variant Variable(CMxExApp& hub, int id, int index, mx::VARTYPE type) {
    // 488 is past the engine's store: like every id above it, a framework variable.
    return id >= 0 && id <= kLastEngineVariable ? hub.Var().GetEngineVar(id, type, 1)
                                                : hub.Var().GetInfoVar(id, index, type, 1);
}

} // namespace

// The clock counts microseconds, so 2500000 becomes 2.5.
double CMxExStatHist::GetTimer() {
    return static_cast<double>(app->timer.GetTimeMKS()) / 1e6;
}

CMxEngine21* CMxExStatHist::GetEngine() {
    return &app->engine;
}

void CMxExStatHist::CloseFile(const wchar_t* key) {
    // The pointer is loaded once into a local, so the test and the call use the same value.
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
        db->CloseFile(key, true, true);
}

bool CMxExStatHist::WriteFile(const wchar_t* key, const void* data, unsigned len, bool flag, bool close) {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr)
        return false;
    const bool written = db->WriteFile(key, data, len, flag);
    // Closing does not depend on the write's success; the result still reports the write alone.
    if (close)
        db->CloseFile(key, true, false);
    return written;
}

unsigned CMxExStatHist::ReadFile(const wchar_t* key, void* buffer, unsigned len, bool flag) {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    return db != nullptr ? db->ReadFile(key, buffer, len, flag) : 0;
}

void CMxExStatHist::OnRClick(int row, mx::POINT* pt) {
    if (row >= 0 || pt == nullptr)
        return;
    // Whichever object was clicked, the menu is the histogram window's, and its H view takes the choice.
    CMxExStatHist& histogramWindow = app->stat.adapters[kHistogramWindow];
    const mx::HWND view = histogramWindow.GetWindow(L"H");
    mx::Window* owner = view != nullptr ? mx::Window::FromHandle(view) : nullptr;
    if (owner == nullptr)
        return;
    // SendMessage returns only after the H view has answered, so both states are known before the
    // menu opens.
    const auto shown = [&](int command) {
        return mx::SendMessage(view, static_cast<mx::UINT>(histogramWindow.MsgID()),
                               static_cast<mx::WPARAM>(command)) != 0;
    };
    mx::PopupMenu menu;
    menu.AppendItem(kCurveR, L"R", shown(kCurveR));
    menu.AppendItem(kCurveG, L"G", shown(kCurveG));
    menu.Track(mx::TPM_RIGHTBUTTON, *pt, owner);
}

// True means that the text exists, even for a null out or a size of 0, so a caller can merely ask.
// On false out is left untouched.
bool CMxExStatHist::GetLang(const wchar_t* key, wchar_t* out, int size) {
    CMxEngineExNS::CMxEngineExLangInterface* language = app->lang.load();
    const wchar_t* text = language != nullptr ? language->Get(key, nullptr) : nullptr;
    if (text == nullptr)
        return false;
    if (out != nullptr && size > 0) {
        // With size 4, "Start" becomes "Sta" and a terminator. The test size > 0 must come first,
        // or size - 1 would wrap to a huge count.
        const std::size_t length = std::min(std::wcslen(text), static_cast<std::size_t>(size) - 1);
        std::wmemcpy(out, text, length);
        out[length] = L'\0';
    }
    return true;
}

bool CMxExStatHist::SaveAsImage(unsigned index) {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr || db->IsStarted())
        return CMxStatHist::SaveAsImage(index);
    // The image is saved even if no session could be started, but only a session started here is
    // stopped here.
    const bool opened = db->StartSession(nullptr, nullptr);
    const bool saved = CMxStatHist::SaveAsImage(index);
    if (opened)
        db->StopSession(true);
    return saved;
}

int CMxExStatHist::GetI1(int id, int index) {
    return VariantToInt(Variable(*app, id, index, mx::VT_INT));
}

float CMxExStatHist::GetF1(int id, int index) {
    return VariantToFloat(Variable(*app, id, index, mx::VT_R4));
}

// Each element is built in place, so the this that its constructor hands to statInterface is the
// address of the array element and not of a temporary.
CMxExStat::CMxExStat(CMxExApp* hub)
    : app(hub), adapters{CMxExStatHist(hub), CMxExStatHist(hub), CMxExStatHist(hub), CMxExStatHist(hub),
                         CMxExStatHist(hub)} {}

int CMxExStat::GetCoreId() {
    return app->GetCoreId();
}

void CMxExStat::OnNewVar(int id, int) {
    // The statistics variable is the event's id; the events raised carry it as their index, and being
    // framework events themselves they do not come back here.
    if (id < kFirstStatistic || id > kLastStatistic)
        return;
    const bool running = app->engine.GetI1(MX_VAR_LD_STARTED) != 0;
    // Nothing is dispatched until the hub has started, but the flag below is still kept up to
    // date.
    const auto raise = [&](int event) {
        if (app->started.load())
            CNewVarEvent::Dispatch(app, event, id, app->GetCoreId());
    };
    raise(MX_INFO_STAT_VAR);
    // One more round after the question test ended, so that the tables lose its colours.
    if (!running && !testWasRunning_.load())
        return;
    for (const int event :
         {MX_INFO_STAT_VAR, MX_INFO_STAT_CMIN, MX_INFO_STAT_BMIN, MX_INFO_STAT_CMAX, MX_INFO_STAT_BMAX})
        raise(event);
    // After a test the first event finds running false and the flag true, raises the round and
    // stores false; the next event then returns early.
    testWasRunning_.store(running);
}
