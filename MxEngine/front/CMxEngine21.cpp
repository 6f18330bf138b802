// Build selection, loading and unloading, and the lifetime of a front and its engine.
#include "MxEngine/front/CMxEngine21.h"

#include <atomic>
#include <mutex>
#include <string>

#include "MxEngine/front/CStatStore.h"
#include "platform/base/Cpu.h"
#include "platform/base/System.h"

namespace {

// State shared by every front of the process. The framework makes its engine object while it builds its hub,
// but hosts of the flat interface and split cores may make and destroy fronts on several threads at once: the
// build's loading and unloading, the verdict and the primary engine are kept under one lock, so that no front
// loads the build a second time or finds it unloaded under its hands.
std::mutex g_frontLock;
std::atomic<int> g_instanceCount{0};
// The one engine build in use; every front of the process makes its engine with it.
mx::HMODULE g_buildModule = nullptr;
// -1 until first needed; the processor test runs once per process.
int g_avxVerdict = -1;
// The primary engine as the last engine made reported it (slot 120). Cleared when that engine goes.
CMXEngineBaseRef* g_primaryEngine = nullptr;

bool AvxUsable() {
    if (g_avxVerdict < 0)
        g_avxVerdict = mx::IsAvxUsable() ? 1 : 0;
    return g_avxVerdict == 1;
}

void LoadBuildUnlessLoaded(const std::wstring& path) {
    if (g_buildModule == nullptr)
        g_buildModule = mx::LoadLibraryW(path.c_str());
}

// The owner has stopped the engine; nothing of it runs any more.
void ReleaseFront(CMxEngine21* front, CMXEngineBaseRef* engine) {
    const std::lock_guard guard(g_frontLock);
    if (engine != nullptr) {
        engine->RemoveCallbackOnNewVar(&RecordNewVar, front);
        if (g_primaryEngine == engine)
            g_primaryEngine = nullptr;
        delete static_cast<CMXEngineBase*>(engine);
    }
    if (g_instanceCount.fetch_sub(1) == 1 && g_buildModule != nullptr) {
        mx::FreeLibrary(g_buildModule);
        g_buildModule = nullptr;
    }
}

} // namespace

CMxEngine21::CMxEngine21(int threads, int init) {
    // Everything that may throw comes before the count, so that a failed construction leaves no count behind.
    const std::wstring folder = mx::GetModuleFolder(reinterpret_cast<const void*>(&ReleaseFront));
    const std::wstring avxBuild = folder + L"MxEngineAVX.dll";
    const std::wstring sseBuild = folder + L"MxEngineSSE.dll";

    const std::lock_guard guard(g_frontLock);
    g_instanceCount.fetch_add(1);
    release_ = &ReleaseFront;

    // A build already loaded by an earlier front is used whatever the verdict says.
    if (AvxUsable())
        LoadBuildUnlessLoaded(avxBuild);
    // The other build is made for SSSE3: a processor without it gets a front without an engine, not an
    // illegal instruction.
    if (mx::HasSsse3())
        LoadBuildUnlessLoaded(sseBuild);
    if (g_buildModule == nullptr)
        return;
    const auto create =
        reinterpret_cast<EngineCreateBaseFn>(mx::GetProcAddress(g_buildModule, "engineCreateBase"));
    if (create == nullptr)
        return;
    engine = create(static_cast<CMxEngineHost*>(this), threads);
    if (engine == nullptr)
        return;
    engine->Init(init);
    g_primaryEngine = engine->GetInstance();
    engine->SetCallbackOnNewVar(&RecordNewVar, this);
}
