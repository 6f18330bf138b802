// The adapter: starting and stopping the instance on the engine thread, and the framework's callbacks handed
// to the owner's hooks.
#include "MxEngineExAPI/CMxEngineExAPIRef.h"

#include <climits>
#include <cwchar>

#include "MxEngineExAPI/CMxEngineExAPI.h"
#include "platform/base/Clock.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

// Runs one framework instance on the engine thread and stands between its callbacks and the host's
// hooks. Start publishes the instance, opens its window on the engine thread and waits for pump
// rounds; stop closes the window there, stops the instance and then lets the reference go.
// lifecycleLock_ orders starts and stops, while frameworkLock_ guards just the pointer, so other
// calls can take a reference during either. Database callbacks that create or write ask canWrite
// first, then offer the work to the host and fall back to the framework. This per-thread depth
// lets Start and Stop recognise a call from inside a hook.
thread_local int hookDepth = 0;

// Marks the calling thread as being in a hook for a scope.
struct HookScope {
    // A counter rather than a flag: when a scope opens inside another, the depth goes from 2 back
    // to 1 and the thread still counts as being in a hook.
    HookScope() { ++hookDepth; }
    ~HookScope() { --hookDepth; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
};

// Framework instances of the process are made and destroyed one at a time: the engine front keeps state of
// the process that its constructor and destructor change. The last reference to an instance may go on any
// host thread.
std::shared_ptr<CEngineExAPI> NewInstance() {
    // The mutex is allocated and not freed, so the deleter below can still lock it when a last
    // reference goes during static destruction.
    static std::mutex* lifetimes = new std::mutex; // used until the process ends
    std::lock_guard lock(*lifetimes);
    return std::shared_ptr<CEngineExAPI>(new CEngineExAPI, [](CEngineExAPI* framework) {
        std::lock_guard lock(*lifetimes);
        delete framework;
    });
}

// An empty text in a buffer that has room for one.
void Empty(wchar_t* buffer, int size) {
    if (buffer != nullptr && size > 0)
        buffer[0] = L'\0';
}

} // namespace

CMxEngineExAPIRef::~CMxEngineExAPIRef() {
    // The owner's destructor has normally stopped the instance already; a second stop finds no
    // window and no instance and changes nothing.
    StopEngine();
}

bool CMxEngineExAPIRef::InHook() {
    return hookDepth > 0;
}

std::shared_ptr<CEngineExAPI> CMxEngineExAPIRef::Framework() {
    std::lock_guard lock(frameworkLock_);
    return framework_;
}

bool CMxEngineExAPIRef::StartEngine() {
    std::lock_guard lifecycle(lifecycleLock_);
    // StopEngine takes lifecycleLock_ again on this thread, so that lock must stay a recursive
    // one.
    StopEngine();
    // The count must be back at 0 before the pump begins, or rounds of an earlier instance would
    // end the wait below at once.
    pumpRounds_.store(0);
    std::shared_ptr<CEngineExAPI> framework = NewInstance();
    if (framework->Hub() == nullptr)
        return false;
    {
        // The instance is published before it starts, so calls made while it is starting already
        // find it through Framework().
        std::lock_guard lock(frameworkLock_);
        framework_ = framework;
    }
    bool started = false;
    if (!mxapi::EngineThread::Run([&] { started = StartOnEngineThread(*framework); }) || !started) {
        // An instance that gave no window has stopped itself.
        Release();
        return false;
    }
    // The engine thread counts the rounds, so waiting here on that thread would not end. The
    // window test ends the wait if the window is closed meanwhile.
    while (pumpRounds_.load() < kStartRounds && window_.load() != nullptr)
        mx::Sleep(1);
    return true;
}

bool CMxEngineExAPIRef::StartOnEngineThread(CEngineExAPI& framework) {
    // Both chains are connected before Start, so callbacks raised during the start can already be
    // passed on to the instance.
    CMxEngineExBaseInterface::Connect(&framework);
    CMxEngineExDatabaseInterface::Connect(&framework);
    const mx::HWND window = framework.Start(nullptr);
    if (window == nullptr)
        return false;
    if (mx::Window* frame = mx::Window::FromHandle(window))
        frame->Show(mx::SW_HIDE);
    // The window is stored before the adapter joins the pump, so a stop that follows finds
    // something to close.
    window_.store(window);
    mxapi::EngineThread::Add(this);
    return true;
}

void CMxEngineExAPIRef::PumpRound() {
    ProcessMessages();
    // The round is counted after its messages have been handled, so the number covers finished
    // rounds.
    pumpRounds_.fetch_add(1);
}

void CMxEngineExAPIRef::CloseOnEngineThread() {
    // Leaving the pump comes first, so no further round is run for a window that is going away.
    // The exchange then empties window_, which makes a repeated stop skip the closing.
    mxapi::EngineThread::Remove(this);
    const mx::HWND window = window_.exchange(nullptr);
    mx::SendMessage(window, mx::WM_CLOSE);
    mx::ProcessPendingMessages();
    // The handle is looked up again because WM_CLOSE may already have destroyed the window.
    if (mx::Window* frame = mx::Window::FromHandle(window))
        frame->Destroy();
    mx::ProcessPendingMessages();
}

void CMxEngineExAPIRef::StopEngine() {
    std::lock_guard lifecycle(lifecycleLock_);
    if (window_.load() != nullptr) {
        // On the engine thread the closing runs directly, since handing it over would make the
        // thread wait for itself.
        if (mxapi::EngineThread::IsCurrent())
            CloseOnEngineThread();
        else
            mxapi::EngineThread::Run([this] { CloseOnEngineThread(); });
    }
    if (const std::shared_ptr<CEngineExAPI> framework = Framework())
        framework->Stop();
    Release();
}

void CMxEngineExAPIRef::Release() {
    std::shared_ptr<CEngineExAPI> framework;
    {
        std::lock_guard lock(frameworkLock_);
        // The pointer is swapped out under the lock but released at the end of the function, after
        // both chains are cut. A destructor that calls back into Framework() therefore does not
        // meet a held frameworkLock_.
        framework.swap(framework_);
    }
    if (!framework)
        return;
    // The database chain must not lead into the instance once it is gone.
    CMxEngineExBaseInterface::Connect(nullptr);
    CMxEngineExDatabaseInterface::Connect(nullptr);
}

const wchar_t* CMxEngineExAPIRef::GetVarStr(int id, int index, int flag) {
    const std::shared_ptr<CEngineExAPI> framework = Framework();
    if (!framework)
        return nullptr;
    // The variable is read before textLock_ is taken, so a slow read does not block other texts.
    // The text is then copied into the slot of its id and index, because value ends with this
    // call.
    const mx::Variant value = framework->GetVar(id, index, mx::VT_BSTR, flag);
    std::lock_guard lock(textLock_);
    std::wstring& slot = texts_[id][index];
    slot = value.bstrVal();
    return slot.c_str();
}

void CMxEngineExAPIRef::OnNewVar(int id, int index) {
    HookScope hook;
    owner_.OnNewVar(id, index);
}

int CMxEngineExAPIRef::OnVideoFrame(double time, unsigned char* data, long size, void* format) {
    {
        HookScope hook;
        // A frame taken by the host ends here with 0. Otherwise the hook scope closes first, so
        // the framework's own processing does not count as being in a hook.
        if (owner_.OnVideoFrame(time, data, size, format) != 0)
            return 0;
    }
    return CMxEngineExBaseInterface::OnVideoFrame(time, data, size, format);
}

bool CMxEngineExAPIRef::IsOptionSet(const wchar_t* name, int) {
    return name != nullptr && std::wcscmp(name, L"/noaudio") == 0;
}

bool CMxEngineExAPIRef::GetBasePath(wchar_t* buffer, int size) {
    HookScope hook;
    if (!owner_.canWrite(nullptr)) {
        // A refused request leaves an empty text, so a caller that ignores the result does not
        // read stale characters.
        Empty(buffer, size);
        return false;
    }
    return owner_.GetBasePath(buffer, size) || CMxEngineExDatabaseInterface::GetBasePath(buffer, size);
}

bool CMxEngineExAPIRef::GetItemBasePath(int item, wchar_t* buffer, int size) {
    HookScope hook;
    if (!owner_.canWrite(nullptr)) {
        Empty(buffer, size);
        return false;
    }
    return owner_.GetItemBasePath(item, buffer, size) ||
           CMxEngineExDatabaseInterface::GetItemBasePath(item, buffer, size);
}

bool CMxEngineExAPIRef::GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size) {
    HookScope hook;
    if (!owner_.canWrite(kind)) {
        Empty(buffer, size);
        return false;
    }
    return owner_.GetSessionFilePath(kind, buffer, size) ||
           CMxEngineExDatabaseInterface::GetSessionFilePath(kind, buffer, size);
}

bool CMxEngineExAPIRef::SelectItem(int item, int lock) {
    HookScope hook;
    return owner_.canWrite(nullptr) && CMxEngineExDatabaseInterface::SelectItem(item, lock);
}

int CMxEngineExAPIRef::NewItem(const wchar_t* name) {
    HookScope hook;
    if (!owner_.canWrite(nullptr))
        return -1;
    constexpr int kNameSize = 1024;
    wchar_t replaced[kNameSize] = {};
    if (owner_.NewItemName(name, replaced, kNameSize)) {
        // The end is forced in case the host filled the whole buffer; a replaced name has at most
        // 1023 characters.
        replaced[kNameSize - 1] = L'\0';
        return CMxEngineExDatabaseInterface::NewItem(replaced);
    }
    return CMxEngineExDatabaseInterface::NewItem(name);
}

bool CMxEngineExAPIRef::StartSession(const wchar_t* prefix, const wchar_t* suffix) {
    HookScope hook;
    if (!owner_.canWrite(nullptr))
        return false;
    // A host that answers true has taken over the start, and the framework's database starts no
    // session of its own.
    return owner_.OnSessionStart() || CMxEngineExDatabaseInterface::StartSession(prefix, suffix);
}

bool CMxEngineExAPIRef::StopSession(bool lock) {
    HookScope hook;
    return owner_.canWrite(nullptr) && CMxEngineExDatabaseInterface::StopSession(lock);
}

bool CMxEngineExAPIRef::AbortSession(bool wait) {
    {
        HookScope hook;
        // An abort is not subject to canWrite: the host is told first, and the framework's abort
        // follows whatever canWrite would say.
        owner_.OnSessionAbort();
    }
    return CMxEngineExDatabaseInterface::AbortSession(wait);
}

bool CMxEngineExAPIRef::OnSessionStopped(const wchar_t* session) {
    {
        HookScope hook;
        owner_.OnSessionStopped(session);
    }
    return CMxEngineExDatabaseInterface::OnSessionStopped(session);
}

bool CMxEngineExAPIRef::OnSessionClosed(const wchar_t* kind) {
    {
        HookScope hook;
        owner_.OnSessionClosed(kind);
    }
    return CMxEngineExDatabaseInterface::OnSessionClosed(kind);
}

bool CMxEngineExAPIRef::WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock) {
    HookScope hook;
    if (!owner_.canWrite(kind))
        return false;
    // The host's writer takes sizes up to the largest int.
    if (size <= static_cast<unsigned>(INT_MAX) && owner_.WriteFile(kind, data, static_cast<int>(size), lock))
        return true;
    return CMxEngineExDatabaseInterface::WriteFile(kind, data, size, lock);
}
