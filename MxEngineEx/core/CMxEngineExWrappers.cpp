// The interface classes that hand hosts a part of the hub: the question window, the measurement, the
// statistics histograms, the graph and histogram strips and the engine's face detector.
#include <algorithm>
#include <cstring>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/views/CMxGraph.h"

namespace CMxEngineExNS {

namespace {

// A null buffer is skipped: 0. Otherwise the buffer is emptied, then gets text when it is shorter than size:
// 0. A text that does not fit gives its length + 1 (the size needed).
int CopyWhenItFits(const std::string& text, char* buffer, int size) {
    // A null buffer gives the same 0 as a successful copy, so GetResultXML goes on to its next
    // step.
    if (buffer == nullptr)
        return 0;
    // The terminator itself needs one byte, so nothing is written when size is 0 or negative.
    if (size > 0)
        buffer[0] = '\0';
    // The comparison keeps room for the terminator: 10 characters fit a size of 11, while a size
    // of 10 returns 11. A negative size counts as 0, where even an empty text does not fit and
    // returns 1.
    if (text.size() >= static_cast<std::size_t>(std::max(size, 0)))
        return static_cast<int>(text.size()) + 1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

} // namespace

// ---- question window ----

CMxEngineExLDWInterface::~CMxEngineExLDWInterface() = default;

mx::HWND CMxEngineExLDWInterface::GetWindow() {
    // Without a hub the answer is null, the same as when the question window itself has none to
    // give.
    return app != nullptr ? app->ld.GetWindow() : nullptr;
}

// ---- measurement ----

void CMxEngineExMeasureInterface::Start(double duration) {
    // A duration of zero or less leaves the stored period as it is. The period is written before
    // the menu command runs, so that whatever the command starts can already read it.
    if (duration > 0)
        app->Var().PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Float(static_cast<float>(duration)), 1);
    app->menu.OnMenu(CMxExMenu::ID_ACTION_MEASUREMENT);
}

void CMxEngineExMeasureInterface::Stop(bool flag) {
    app->measure.Stop(true, flag);
}

// Each series set is emptied first, from 0 to kSeriesSets - 1, and the measurement is reset after
// that.
void CMxEngineExMeasureInterface::Clear() {
    for (int set = 0; set < CMxExMeasure::kSeriesSets; ++set)
        app->measure.ClearSeries(set);
    app->measure.Reset();
}

bool CMxEngineExMeasureInterface::IsReady() {
    return app->measure.IsReady();
}

bool CMxEngineExMeasureInterface::IsStarted() {
    return app->measure.IsStarted();
}

// The result has three meanings: 0 when the measurement gives no result, the size needed when a
// buffer is too small, else the XML's length without its terminator. With 500 characters of XML,
// an xmlSize of 400 returns 501 and an xmlSize of 501 goes on to the log. Null for both buffers
// returns 500, one less than the size to allocate.
int CMxEngineExMeasureInterface::GetResultXML(char* xml, int xmlSize, char* log, int logSize, bool flag) {
    std::string xmlText;
    std::string logText;
    if (!app->measure.GetResultXML(flag, xmlText, logText))
        return 0;
    // When the XML does not fit, the log buffer is left untouched.
    if (const int needed = CopyWhenItFits(xmlText, xml, xmlSize); needed != 0)
        return needed;
    // A size returned from here is the log's, and the XML has already been copied by then.
    if (const int needed = CopyWhenItFits(logText, log, logSize); needed != 0)
        return needed;
    return static_cast<int>(xmlText.size());
}

// ---- statistics histograms ----

int CMxEngineExStatInterface::MsgID() {
    return hist != nullptr ? hist->MsgID() : 0;
}

int CMxEngineExStatInterface::GetPulsmarkXML(char* buffer, int size) {
    // The cast is unchecked: a hist that is set must point to a CMxExStatHist.
    return hist != nullptr ? static_cast<CMxExStatHist*>(hist)->GetPulsmarkXML(buffer, size) : 0;
}

mx::HWND CMxEngineExStatInterface::GetWindow(const wchar_t* name) {
    return hist != nullptr ? hist->GetWindow(name) : nullptr;
}

// ---- graph strip ----

void CMxEngineExGraphInterface::RegSave(int id) {
    // SaveSettings and LoadSettings are reached through CMxGraph, so graph must really be one; the
    // cast does not test it.
    static_cast<CMxGraph*>(graph)->SaveSettings(id);
}

void CMxEngineExGraphInterface::RegLoad(int id) {
    static_cast<CMxGraph*>(graph)->LoadSettings(id);
}

int CMxEngineExGraphInterface::OnMouseWheel(unsigned flags, short delta, mx::POINT point) {
    return graph->OnMouseWheel(flags, delta, point);
}

bool CMxEngineExGraphInterface::SetMarker(int code, mx::DWORD colour, const wchar_t*) {
    graph->SetMarker(code, colour, nullptr);
    return true;
}

bool CMxEngineExGraphInterface::Enable(int id, bool on) {
    return graph->Enable(id, on, 0);
}

bool CMxEngineExGraphInterface::IsSet(int id) {
    return graph->IsSet(id);
}

bool CMxEngineExGraphInterface::IsEnabled(int id) {
    return graph->IsEnabled(id, 0);
}

// The type of the time argument alone chooses between the two PushVar overloads. A plain int
// converts equally well to either, so callers need an unsigned long long or a double.
bool CMxEngineExGraphInterface::PushVar(int id, unsigned long long timeMks, float value, int flags) {
    return graph->PushVar(id, timeMks, value, flags);
}

bool CMxEngineExGraphInterface::PushVar(int id, double timeSeconds, float value, int flags) {
    return graph->PushVar(id, timeSeconds, value, flags);
}

bool CMxEngineExGraphInterface::GetMinMax(int id, float* min, float* max) {
    return graph->GetMinMax(id, min, max);
}

bool CMxEngineExGraphInterface::SetMinMax(int id, float min, float max, bool automatic) {
    return graph->SetMinMax(id, min, max, automatic);
}

bool CMxEngineExGraphInterface::SetDiffPeriod(int id, double period) {
    return graph->SetDiffPeriod(id, period);
}

bool CMxEngineExGraphInterface::SetDiffMode(int id, bool on) {
    return graph->SetDiffMode(id, on);
}

double CMxEngineExGraphInterface::GetDiffPeriod(int id) {
    return graph->GetDiffPeriod(id);
}

bool CMxEngineExGraphInterface::GetDiffMode(int id) {
    return graph->GetDiffMode(id);
}

const wchar_t* CMxEngineExGraphInterface::GetTag(int id) {
    return graph->GetTag(id);
}

bool CMxEngineExGraphInterface::SetTag(int id, const wchar_t* tag) {
    return graph->SetTag(id, tag);
}

const wchar_t* CMxEngineExGraphInterface::GetName(int id) {
    return graph->GetName(id);
}

bool CMxEngineExGraphInterface::SetName(int id, const wchar_t* name) {
    return graph->SetName(id, name);
}

double CMxEngineExGraphInterface::GetPeriod() {
    return graph->GetPeriod();
}

void CMxEngineExGraphInterface::SetPeriod(double seconds) {
    graph->SetPeriod(seconds);
}

void CMxEngineExGraphInterface::RemoveAll() {
    graph->RemoveAll();
}

int CMxEngineExGraphInterface::GetCount(bool all) {
    return graph->GetCount(all);
}

int CMxEngineExGraphInterface::GetID(int n, bool all) {
    return graph->GetID(n, all);
}

bool CMxEngineExGraphInterface::AddGraph(int id, int flags) {
    // The window is made on first need, here or in GetWindow, whichever is called first; the
    // handle test keeps the second call from making another.
    if (graph->Handle() == nullptr)
        graph->CreateDX();
    return graph->AddGraph(id, flags);
}

mx::HWND CMxEngineExGraphInterface::GetWindow() {
    if (graph->Handle() == nullptr)
        graph->CreateDX();
    // The handle is read again after CreateDX, so the caller gets the window just made.
    return graph->Handle();
}

// ---- histogram strip ----

bool CMxEngineExHistInterface::AddHist(int a, int b, int c, int d) {
    return hist != nullptr && hist->AddHist(a, b, c, d);
}

// The strip's window is made at the first call: a hidden child of the framework window, 256 x 100.
mx::HWND CMxEngineExHistInterface::GetWindow() {
    if (hist == nullptr)
        return nullptr;
    // Creation needs the framework window as parent. Before Start has made it, the handle is
    // returned as it stands, and a later call tries again.
    if (hist->Handle() == nullptr && app != nullptr && app->frame)
        hist->Create(app->frame.get(), {0, 0, 256, 100}, mx::WS_CHILD, 0);
    return hist->Handle();
}

// ---- engine ----

// The engine's own face detector, which the framework's hosts share with the engine: it is the face library's
// detector, made and run in the order the library needs.
void* CMxEngineCore::CreateFaceEngine(const wchar_t* path) {
    // The hub declares engineCore after engine, so the engine is built before this object and
    // destroyed after it.
    return app->engine.CreateFaceEngine(path);
}

int CMxEngineCore::FaceDetect(void* detector, int* x, int* y, int* width, int* height, int* extra,
                              unsigned char* pixels, long imageWidth, long imageHeight, long bitsPerPixel) {
    return app->engine.FaceDetect(detector, x, y, width, height, extra, pixels, imageWidth, imageHeight,
                                  bitsPerPixel);
}

CMxEngineCore::~CMxEngineCore() = default;

void* CMxEngineCore::LockResult(bool lock, void* token) {
    // No lock state is kept here: both arguments and the returned pointer pass through unchanged,
    // so pairing the calls is up to the caller.
    return app->engine.LockResult(lock, token);
}

int CMxEngineCore::GetStatHist(int id, int* hist, float* scale, int arg) {
    return app->engine.GetStatHist(id, hist, scale, arg);
}

bool CMxEngineCore::GetResultPtr(int id, void** buffer, int* width, int* height) {
    // Nothing is written to the outputs at this level; whatever they hold afterwards comes from
    // the engine.
    return app->engine.GetResultPtr(id, buffer, width, height);
}

} // namespace CMxEngineExNS
