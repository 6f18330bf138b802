/*
 * Chooses the source of face detectors: GetFaceLibrary returns the override if one is set and
 * otherwise the bridge, which LoadCvBridge loads. The outcome of that load is kept, null included,
 * so a failed load is not tried again.
 */
#include "MxEngine/modules/FaceLibrary.h"

#include <atomic>
#include <mutex>

#include "platform/base/EventLog.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"

namespace {

class CvBridgeLibrary final : public CFaceLibrary {
public:
    explicit CvBridgeLibrary(CvBridgeCreateFaceFn create) : create_(create) {}
    std::unique_ptr<COCV_Face> CreateDetector() override { return std::unique_ptr<COCV_Face>(create_()); }

private:
    CvBridgeCreateFaceFn create_;
};

std::atomic<CFaceLibrary*> g_override{nullptr};

CFaceLibrary* LoadCvBridge() {
    const std::wstring path = EngineLibraryFolder() + L"CvBridge.dll";
    mx::HMODULE module = mx::LoadLibraryW(path.c_str());
    void* create = module != nullptr ? mx::GetProcAddress(module, kCvBridgeCreateFace) : nullptr;
    if (create == nullptr) {
        mx::ReportEvent(kEngineLogSource, mx::EventType::Warning,
                        "face library " + mx::WideToUtf8(path) + " not usable (" + mx::GetLastLoadError() +
                            "): the engine runs without faces");
        return nullptr;
    }
    static CvBridgeLibrary library(reinterpret_cast<CvBridgeCreateFaceFn>(create));
    return &library;
}

} // namespace

std::wstring EngineLibraryFolder() {
    // The function's own address identifies the module that contains this code, which may differ
    // from the host program's.
    return mx::GetModuleFolder(reinterpret_cast<const void*>(&EngineLibraryFolder));
}

CFaceLibrary* GetFaceLibrary() {
    if (CFaceLibrary* library = g_override.load())
        return library;
    // Initialisation of a local static runs once even when several threads arrive together; while
    // an override is set, this line is not reached.
    static CFaceLibrary* const cvBridge = LoadCvBridge();
    return cvBridge;
}

void SetFaceLibrary(CFaceLibrary* library) {
    g_override.store(library);
}
