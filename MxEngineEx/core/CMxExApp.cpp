// The hub's construction, ownership and destruction, and the answers of its own listeners.
#include "MxEngineEx/core/CMxExApp.h"

#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <cwchar>

namespace {

constexpr std::uint32_t kDataWriteWaitStepMs = 100;
constexpr std::size_t kDocumentChars = 4096;

// The parents and children of all hubs, and the child walks in progress. One lock for the process, so that
// a parent and a child that go at the same time never reach each other's freed state; it is held only for
// moments, never while a child is visited.
struct Family {
    std::mutex mutex;
    std::condition_variable walkEnded;
    std::uint64_t lastTicket = 0;
    std::vector<const CMxExApp::ChildWalk*> walks;
};

Family& TheFamily() {
    static Family* family = new Family; // used by hubs until the process ends
    return *family;
}

} // namespace

CMxExApp::ChildWalk::ChildWalk(CMxExApp& hub) : hub_(hub) {
    Family& family = TheFamily();
    std::lock_guard lock(family.mutex);
    ticket_ = ++family.lastTicket;
    children_.assign(hub.children_.begin(), hub.children_.end());
    family.walks.push_back(this);
}

CMxExApp::ChildWalk::~ChildWalk() {
    Family& family = TheFamily();
    {
        std::lock_guard lock(family.mutex);
        family.walks.erase(std::find(family.walks.begin(), family.walks.end(), this));
    }
    family.walkEnded.notify_all();
}

void CMxExApp::ForEachChild(const std::function<void(CMxExApp&)>& visit) {
    const ChildWalk walk(*this);
    for (CMxExApp* child : walk.Children())
        visit(*child);
}

void CMxExApp::SetParent(CMxExApp* parentHub) {
    std::lock_guard lock(TheFamily().mutex);
    if (parentHub == nullptr || parent_.load() != nullptr)
        return;
    for (const CMxExApp* above = parentHub; above != nullptr; above = above->parent_.load()) {
        if (above == this)
            return;
    }
    parentHub->children_.push_back(this);
    parent_.store(parentHub);
}

void CMxExApp::LeaveFamily() {
    Family& family = TheFamily();
    std::unique_lock lock(family.mutex);
    CMxExApp* const formerParent = parent_.exchange(nullptr);
    if (formerParent != nullptr)
        formerParent->children_.remove(this);
    for (CMxExApp* child : children_)
        child->parent_.store(nullptr);
    children_.clear();
    // Walks that begin from now on no longer find this hub; the ones that did may still be visiting it.
    const std::uint64_t cut = family.lastTicket;
    family.walkEnded.wait(lock, [&] {
        return std::none_of(family.walks.begin(), family.walks.end(), [&](const ChildWalk* walk) {
            return walk->ticket_ <= cut && (&walk->hub_ == formerParent || &walk->hub_ == this);
        });
    });
}

CMxExApp::CMxExApp(CMxEngineExNS::CMxEngineEx21* owner, int gpu, int coreIndex)
    : CMxExHub(owner), keyHook(this), video(this), engine(this, gpu), engineCore(this), sound(this),
      qualityTest(this), var_(std::make_unique<CMxExVar>(this)), menu(this), ld(this), imgResult(this),
      stat(this), measure(this), autoStart(this), netStatus(this, coreIndex), defaults(this),
      questionFiles(this), measureInterface(this), ldwInterface(this), database(owner) {
    CMxExSymbols::Fill();
    facade->app = this;
    database.Connect(facade);
    defaultBase.Connect(facade);
    defaultReg.Connect(facade);
    language.Connect(facade);
    capture.Connect(facade);
    questionFiles.SetPattern(GetModuleFolder() + L"*.ldq");
    liveAI = std::make_shared<CMXAILive5s>(this);
    // Only now is every part there for the events.
    Listen();
    imgResult.Listen();
    stat.Listen();
    measure.Listen();
}

CMxExApp::~CMxExApp() {
    // A parent's walks visit this hub from other threads: none may reach it once anything here has gone.
    LeaveFamily();
    // Capture workers still saving use the database and the engine: they finish before anything goes.
    capture.StopWorkers();
    // A window its host kept (it pumped the messages itself) goes first, while the parts it uses are there.
    ReplaceFrame(nullptr);
    measure.StopListening();
    stat.StopListening();
    imgResult.StopListening();
    StopListening();
    while (CMxExDB::RunningDataWrites() != 0)
        mx::Sleep(kDataWriteWaitStepMs);
    // The database's folder watcher reads the hub until it ends, and the hub is about to be forgotten.
    database.StopThread();
    std::lock_guard lock(linksMutex_);
    for (CMxExApp** link : links_) {
        if (*link == this)
            *link = nullptr;
    }
    links_.clear();
}

void CMxExApp::RememberLink(CMxExApp** link) {
    std::lock_guard lock(linksMutex_);
    links_.insert(link);
}

void CMxExApp::ForgetLink(CMxExApp** link) {
    std::lock_guard lock(linksMutex_);
    links_.erase(link);
}

int CMxExApp::GetCoreId() {
    return VariantToInt(Var().GetVar(10002, 0, mx::VT_INT, 1)); // MX_INFO_CORE_ID
}

std::wstring CMxExApp::CurrentDocument() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load();
    if (settings == nullptr)
        return {};
    wchar_t group[1024];
    settings->RegCoreGroup(L"Settings0", group, std::size(group));
    std::wstring document(kDocumentChars, L'\0');
    settings->GetProfileStringEx(group, L"Document", document.data(), static_cast<int>(document.size()), L"");
    document.resize(std::wcslen(document.c_str()));
    return document;
}

void CMxExApp::ReplaceFrame(std::unique_ptr<CMxExFrame> made) {
    std::unique_ptr<CMxExFrame> old;
    {
        std::lock_guard lock(frameMutex_);
        old = std::exchange(frame, std::move(made));
    }
}

CMxExHub* HubOf(CMxExApp* app) {
    return app;
}

// The hub's listeners answer for the hub's core.
int CMxExMeasure::GetCoreId() {
    return app->GetCoreId();
}
