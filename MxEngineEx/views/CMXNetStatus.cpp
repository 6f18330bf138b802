// The network status link: settings, the link's module, the event hook, the image queue and slots, and the
// three threads that send.
#include "MxEngineEx/views/CMXNetStatus.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxNetCtrl/MxNetCtrl.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"

namespace {

constexpr int kLastEngineVariable = 487;
constexpr std::size_t kWorkerStackBytes = 256 * 1024;
constexpr int kRecordsPerMessage = 8;
constexpr int kResultBits = 24;
constexpr int kIdlePassesBeforeSlowPolling = 500;
constexpr std::uint32_t kStopWaitMs = 5000;
constexpr int kHostTextChars = 2048;

// The link library's functions, looked up once per process; null members when it does not load.
struct NetCtrl {
    decltype(&mx_netctrl_TermConnect) termConnect = nullptr;
    decltype(&mx_netctrl_Disconnect) disconnect = nullptr;
    decltype(&mx_netctrl_SetExtVer) setExtVer = nullptr;
    decltype(&mx_netctrl_GetExtVer) getExtVer = nullptr;
    decltype(&mx_netctrl_AddTag) addTag = nullptr;
    decltype(&mx_netctrl_Id2Tag) id2Tag = nullptr;
    decltype(&mx_netctrl_PutVar) putVar = nullptr;
    decltype(&mx_netctrl_PutImage) putImage = nullptr;
    decltype(&mx_netctrl_SetCallbackOnVar) setCallbackOnVar = nullptr;
    decltype(&mx_netctrl_SetCallbackOnRqst) setCallbackOnRqst = nullptr;
    bool loaded = false;
};

void Report(mx::EventType type, const std::string& text) {
    mx::ReportEvent("MxEngineEx", type, "network status: " + text);
}

const NetCtrl& Library() {
    static NetCtrl api;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::wstring path = GetModuleFolder() + L"MxNetCtrl.dll";
        // Loaded for the rest of the process: modules and their threads may outlive any one core.
        mx::HMODULE library = mx::LoadLibraryW(path.c_str());
        if (library == nullptr) {
            Report(mx::EventType::Error, "the network link library does not load: " + mx::GetLastLoadError());
            return;
        }
        const auto find = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                mx::GetProcAddress(library, name));
            return function != nullptr;
        };
        api.loaded = find(api.termConnect, "mx_netctrl_TermConnect") &&
                     find(api.disconnect, "mx_netctrl_Disconnect") &&
                     find(api.setExtVer, "mx_netctrl_SetExtVer") &&
                     find(api.getExtVer, "mx_netctrl_GetExtVer") && find(api.addTag, "mx_netctrl_AddTag") &&
                     find(api.id2Tag, "mx_netctrl_Id2Tag") && find(api.putVar, "mx_netctrl_PutVar") &&
                     find(api.putImage, "mx_netctrl_PutImage") &&
                     find(api.setCallbackOnVar, "mx_netctrl_SetCallbackOnVar") &&
                     find(api.setCallbackOnRqst, "mx_netctrl_SetCallbackOnRqst");
        if (!api.loaded)
            Report(mx::EventType::Error, "the network link library lacks a function it must have");
    });
    return api;
}

std::wstring NetStatusGroup(CMxEngineExNS::CMxEngineExRegInterface& settings) {
    wchar_t group[1024];
    settings.RegCoreGroup(L"NetStatus", group, std::size(group));
    return group;
}

bool HasArea(const mx::RECT& rect) {
    return rect.left < rect.right && rect.top < rect.bottom;
}

// A request names a variable by its number or its tag, with or without "mx_var_" in front (any case); the
// tags on the link have lost their "MX_VAR_".
int RequestedId(std::string tag) {
    static constexpr std::string_view kPrefix = "mx_var_";
    if (tag.size() >= kPrefix.size() &&
        std::equal(kPrefix.begin(), kPrefix.end(), tag.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        tag.erase(0, kPrefix.size());
    if (tag.empty())
        return -1;
    if (tag.find_first_not_of("0123456789") == std::string::npos)
        return CMxExSymbols::Tag2Id(tag.c_str(), false);
    // Looked up only: names from the network never join the symbol table.
    for (const std::string& name : {tag, "MX_VAR_" + tag})
        if (const int id = CMxExSymbols::Tag2Id(name.c_str(), false); id != 0)
            return id;
    return -1;
}

} // namespace

CMXNetStatus::CMXNetStatus(CMxExApp* hub, int coreIndex)
    : localPortTcp(coreIndex + 15223), extensionVersion(coreIndex + 1), core(coreIndex), app(hub) {}

CMXNetStatus::~CMXNetStatus() {
    stopped_.store(true);
    stopEvent_.Set();
    CloseModule();
    queueEvent_.Set();
    // The threads use this object: they end before it does.
    for (Worker* worker : {&queueWorker_, &imageWorker_, &varWorker_})
        worker->thread.Join();
}

// ---- settings ----

void CMXNetStatus::LoadSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    const std::wstring group = NetStatusGroup(*settings);
    std::lock_guard lock(settingsLock_);
    std::wstring host(kHostTextChars, L'\0');
    settings->GetProfileStringEx(group.c_str(), L"h00_ip", host.data(), kHostTextChars, host_.c_str());
    host.resize(std::wcslen(host.c_str()));
    host_ = host;
    // The host's ports are kept, so they are read back too; the local port keeps the start's rule.
    hostPortTcp_ = settings->GetProfileIntEx(group.c_str(), L"h00_portTCP", hostPortTcp_);
    hostPortUdp_ = settings->GetProfileIntEx(group.c_str(), L"h00_portUDP", hostPortUdp_);
    hostEnabled_ = settings->GetProfileIntEx(group.c_str(), L"h00_enabled", hostEnabled_);
    compression.store(settings->GetProfileIntEx(group.c_str(), L"bCompressed", compression.load()));
    enabled.store(settings->GetProfileIntEx(group.c_str(), L"bEnabled", enabled.load() ? 1 : 0) != 0);
}

void CMXNetStatus::SaveSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    const std::wstring group = NetStatusGroup(*settings);
    std::lock_guard lock(settingsLock_);
    settings->WriteProfileStringEx(group.c_str(), L"h00_ip", host_.c_str());
    settings->WriteProfileIntEx(group.c_str(), L"h00_portTCP", hostPortTcp_);
    settings->WriteProfileIntEx(group.c_str(), L"h00_portUDP", hostPortUdp_);
    settings->WriteProfileIntEx(group.c_str(), L"h00_enabled", hostEnabled_);
    settings->WriteProfileIntEx(group.c_str(), L"bCompressed", compression.load());
    settings->WriteProfileIntEx(group.c_str(), L"localTCP", localPortTcp.load());
    settings->WriteProfileIntEx(group.c_str(), L"bEnabled", enabled.load() ? 1 : 0);
}

std::wstring CMXNetStatus::HostText(int index) {
    std::lock_guard lock(settingsLock_);
    return index == 0 ? host_ : std::wstring();
}

void CMXNetStatus::SetHostText(int index, std::wstring host) {
    std::lock_guard lock(settingsLock_);
    if (index <= 0)
        host_ = std::move(host);
}

// ---- the link ----

void CMXNetStatus::CloseModule() {
    if (void* module = module_.exchange(nullptr))
        Library().disconnect(module, nullptr);
}

void CMXNetStatus::DisconnectLink() {
    CloseModule();
}

void CMXNetStatus::ConnectLink(int) {
    if (Stopped())
        return;
    if (!enabled.load()) {
        CloseModule();
        return;
    }
    std::string peer;
    int hostTcp = 0;
    int hostUdp = 0;
    bool hostEnabled = false;
    {
        std::lock_guard lock(settingsLock_);
        if (host_.empty())
            return;
        peer = mx::WideToUtf8(host_) + "/" + std::to_string(core + 1);
        hostTcp = hostPortTcp_;
        hostUdp = hostPortUdp_;
        hostEnabled = hostEnabled_ != 0;
    }
    CloseModule();
    const NetCtrl& api = Library();
    if (!hostEnabled || !api.loaded)
        return;
    void* module = api.termConnect(nullptr, peer.c_str(), localPortTcp.load(), hostTcp, hostUdp);
    if (module == nullptr) {
        Report(mx::EventType::Warning,
               "no link to " + peer + " from local port " + std::to_string(localPortTcp.load()));
        return;
    }
    api.setExtVer(module, extensionVersion.load());
    api.setCallbackOnVar(module, &CMXNetStatus::OnVarCallback, this);
    api.setCallbackOnRqst(module, &CMXNetStatus::OnRqstCallback, this);
    for (const int id : {MX_VAR_STATE_VAR, MX_VAR_STATE_CRITICAL, MX_VAR_RESET, MX_MODE_RESULT})
        AddRemoteVar(module, id, 0);
    // A link made while another thread closed this one's for good goes too.
    if (void* previous = module_.exchange(module))
        api.disconnect(previous, nullptr);
    if (Stopped())
        CloseModule();
}

void CMXNetStatus::AddRemoteVar(void* module, int id, int trigger) {
    const wchar_t* tag = CMxExSymbols::Id2Tag(id);
    if (tag == nullptr) {
        Report(mx::EventType::Warning, "variable " + std::to_string(id) + " has no tag to be sent under");
        return;
    }
    Library().addTag(module, id, ("mx_var_" + mx::WideToUtf8(tag)).c_str());
    if (trigger != 0) {
        std::lock_guard lock(requestedLock_);
        requested_[id] = trigger;
    }
}

bool CMXNetStatus::Stopped() const {
    return stopped_.load() || app->stopping.load();
}

void CMXNetStatus::Reopen() {
    stopped_.store(false);
    stopEvent_.Reset();
}

void CMXNetStatus::Pause(std::uint32_t ms) {
    stopEvent_.Wait(ms);
}

void CMXNetStatus::DisconnectAll() {
    SaveSettings();
    stopped_.store(true);
    stopEvent_.Set();
    CloseModule();
    queueEvent_.Set();
    // The threads test the stop flags at every step; one that has not ended within the bound (a send that
    // hangs) is reported, and joined when the object goes.
    for (Worker* worker : {&queueWorker_, &imageWorker_, &varWorker_}) {
        if (worker->ended.Wait(kStopWaitMs))
            worker->thread.Join();
        else
            Report(mx::EventType::Error, "a sending thread of the link did not end in time");
    }
    EmptySlots();
}

bool CMXNetStatus::Suspend(bool on) {
    suspended.store(on);
    if (on) {
        std::lock_guard lock(slotLock_);
        EmptySlots();
    }
    return on;
}

void CMXNetStatus::EmptySlots() {
    for (Slot& slot : slots_) {
        std::lock_guard lock(slot.lock);
        slot.image.reset();
        slot.rect = {0, 0, 0, 0};
        slot.value = 0;
        slot.state.store(0);
    }
}

void CMXNetStatus::PutInfo(int number, int value, int index) {
    switch (number) {
    case MX_NETSTATUS_HOST_ENABLED: {
        {
            std::lock_guard lock(settingsLock_);
            hostEnabled_ = value;
        }
        ConnectLink(index);
        break;
    }
    case MX_NETSTATUS_HOST_PORT_TCP:
    case MX_NETSTATUS_HOST_PORT_UDP:
    case MX_NETSTATUS_LOCAL_PORT_TCP:
        break;
    case MX_NETSTATUS_ENABLED:
        enabled.store(value != 0);
        if (value == 0)
            CloseModule();
        else
            ConnectLink(0);
        break;
    case MX_NETSTATUS_DIRECT_VIDEO:
        directVideo.store(value);
        break;
    case MX_NETSTATUS_COMPRESSION:
        compression.store(value);
        break;
    case MX_INFO_EXT_VER:
        extensionVersion.store(value);
        if (void* module = module_.load(); module != nullptr)
            Library().setExtVer(module, value);
        break;
    default:
        return;
    }
    app->OnNewVar(number, index);
}

tagMX_VAR CMXNetStatus::GetRemoteVar(int id, int index) {
    tagMX_VAR value{};
    if (id >= 0 && id <= kLastEngineVariable)
        return app->engine.GetVar(id);
    int i1 = 0;
    switch (id) {
    case MX_NETSTATUS_HOST_N:
        i1 = index + 1;
        break;
    case MX_NETSTATUS_HOST_ENABLED: {
        std::lock_guard lock(settingsLock_);
        i1 = hostEnabled_;
        break;
    }
    case MX_NETSTATUS_HOST_PORT_TCP: {
        std::lock_guard lock(settingsLock_);
        i1 = hostPortTcp_;
        break;
    }
    case MX_NETSTATUS_HOST_PORT_UDP: {
        std::lock_guard lock(settingsLock_);
        i1 = hostPortUdp_;
        break;
    }
    case MX_NETSTATUS_LOCAL_PORT_TCP:
        i1 = localPortTcp.load();
        break;
    case MX_NETSTATUS_ENABLED:
        i1 = enabled.load() ? 1 : 0;
        break;
    case MX_NETSTATUS_DIRECT_VIDEO:
        i1 = directVideo.load();
        break;
    case MX_NETSTATUS_COMPRESSION:
        i1 = compression.load();
        break;
    case MX_INFO_EXT_VER: {
        void* module = module_.load();
        i1 = module != nullptr ? Library().getExtVer(module) : extensionVersion.load();
        break;
    }
    default:
        return value;
    }
    value.i1 = i1;
    return value;
}

// ---- from the controller ----

void CMXNetStatus::OnVarCallback(void* user, void*, const char*, const int* ids, const tagMX_VAR* values,
                                 int count) {
    auto* self = static_cast<CMXNetStatus*>(user);
    if (self->suspended.load() || ids == nullptr || values == nullptr)
        return;
    for (int n = 0; n < count; ++n)
        if (ids[n] >= 0 && ids[n] <= kLastEngineVariable)
            self->app->engine.PutVar(ids[n], values[n]);
}

void CMXNetStatus::OnRqstCallback(void* user, void* module, const char*, const char* record, int value) {
    auto* self = static_cast<CMXNetStatus*>(user);
    if (module == nullptr || record == nullptr)
        return;
    const std::string tag(record, strnlen(record, 80));
    const int id = RequestedId(tag);
    if (id < 0) {
        Report(mx::EventType::Warning, "a request for the unknown variable \"" + tag + "\" is refused");
        return;
    }
    self->AddRemoteVar(module, id, value != 0 ? MX_VAR_NFRAME : 0);
}

// ---- to the controller ----

void CMXNetStatus::OnNewVar(int id, int index) {
    if (Stopped() || !enabled.load())
        return;
    CMxExEngine& engine = app->engine;
    // Only the engine's own notification is read: the variable itself holds an address anyone can write.
    if (id == MX_FACE_INFO)
        OnFaceRecord(engine.GetFaceInfoRecord(MX_FACE_INFO));
    QueueVar(id, index);
    // Variables asked for with this id as their trigger are sent again.
    std::vector<int> triggered;
    {
        std::lock_guard lock(requestedLock_);
        for (const auto& [requested, trigger] : requested_)
            if (trigger == id)
                triggered.push_back(requested);
    }
    for (const int requested : triggered)
        QueueVar(requested, 0);
    if ((id == MX_VAR_NFRAME || (directVideo.load() != 0 && id == MX_VAR_NFRAME_IN)) &&
        engine.GetI1(MX_VAR_NFRAME) > 3)
        SendResults();
}

void CMXNetStatus::OnFaceRecord(const tagMX_FACE_INFO_DATA* face) {
    if (face == nullptr)
        return;
    const mx::RECT rect{face->left, face->top, face->right, face->bottom};
    if (face->framePixels == nullptr || face->width < 1 || face->width > 9999 || face->height < 1 ||
        face->height > 9999 || !HasArea(rect))
        return;
    CMxExEngine& engine = app->engine;
    {
        std::lock_guard lock(faceLock_);
        faceRect_ = rect;
        faceValue_ = face->macro;
        faceFrame_ = engine.GetI1(MX_VAR_NFRAME);
    }
    if (engine.GetF1(MX_VAR_STATE_VAR) >= engine.GetF1(MX_VAR_STATE_CRITICAL))
        StoreImage(face->framePixels, face->width, face->height, 8, compression.load(), rect, face->macro);
}

void CMXNetStatus::QueueVar(int id, int index) {
    const NetCtrl& api = Library();
    void* module = module_.load();
    if (!api.loaded || module == nullptr || api.id2Tag(module, id) == nullptr)
        return;
    const tagMX_VAR value = GetRemoteVar(id, index);
    {
        std::lock_guard lock(pendingLock_);
        if (!pending_)
            pending_ = std::make_unique<std::map<int, std::map<int, tagMX_VAR>>>();
        (*pending_)[id][index] = value;
    }
    StartWorker(varWorker_, &CMXNetStatus::VarSendThread);
}

void CMXNetStatus::SendResults() {
    CMxExEngine& engine = app->engine;
    void* token = engine.LockResult(true, nullptr);
    const int results = engine.GetI1(MX_MODE_RESULT);
    const bool critical = engine.GetF1(MX_VAR_STATE_VAR) >= engine.GetF1(MX_VAR_STATE_CRITICAL);
    for (int bit = 0; bit < kResultBits; ++bit) {
        if ((results & (1 << bit)) == 0)
            continue;
        CMxExImgResult::Slot& result = app->imgResult.SlotAt(bit);
        std::lock_guard lock(result.mutex);
        if (result.pixels.empty() || !(directVideo.load() != 0 || critical))
            continue;
        mx::RECT rect{0, 0, 0, 0};
        float value = 0;
        {
            // The face goes with the results of the frame after the one it was found in.
            std::lock_guard face(faceLock_);
            if (faceFrame_ + 1 == engine.GetI1(MX_VAR_NFRAME)) {
                rect = faceRect_;
                value = faceValue_;
            }
        }
        QueueImage(result.pixels.data(), result.width, result.height, rect, value);
    }
    engine.LockResult(false, token);
}

void CMXNetStatus::QueueImage(const std::uint32_t* pixels, int width, int height, const mx::RECT& rect,
                              float value) {
    if (width < 1 || height < 1)
        return;
    {
        std::lock_guard lock(queueLock_);
        if (static_cast<int>(queue_.size()) > kMaxQueuedImages || Stopped())
            return;
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        queue_.push_back({width, height, compression.load(),
                          std::vector<std::uint32_t>(pixels, pixels + count), rect, value});
    }
    StartWorker(queueWorker_, &CMXNetStatus::ImageQueueThread);
    queueEvent_.Set();
}

void CMXNetStatus::StoreImage(const void* pixels, int width, int height, int bits, int imageCompression,
                              const mx::RECT& rect, float value) {
    if (Stopped() || !enabled.load() || suspended.load())
        return;
    {
        std::lock_guard lock(settingsLock_);
        if (hostEnabled_ == 0)
            return;
    }
    Slot* slot = nullptr;
    for (Slot& candidate : slots_) {
        int expected = 0;
        if (candidate.state.compare_exchange_strong(expected, 1)) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr)
        return; // every slot waits to be sent: the picture is dropped
    auto image = std::make_shared<mx::Image>();
    if (!image->Create(width, height, bits)) {
        slot->state.store(0);
        return;
    }
    // Row by row: the picture's rows are padded to 4 bytes, the source's are not.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bits / 8);
    const auto* source = static_cast<const std::uint8_t*>(pixels);
    for (int row = 0; row < height; ++row)
        std::memcpy(image->Bits() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image->Stride()),
                    source + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    {
        std::lock_guard lock(slot->lock);
        slot->image = std::move(image);
        slot->rect = HasArea(rect) ? rect : mx::RECT{0, 0, 0, 0};
        slot->value = value;
        slot->compression = imageCompression;
    }
    StartWorker(imageWorker_, &CMXNetStatus::ImageSendThread);
    slot->state.store(2);
}

void CMXNetStatus::StartWorker(Worker& worker, void (CMXNetStatus::*body)()) {
    std::lock_guard lock(startLock_);
    if (worker.running.load() || Stopped())
        return;
    worker.thread.Join(); // a thread that ended by itself
    worker.running.store(true);
    worker.ended.Reset();
    if (!worker.thread.Start(
            [this, &worker, body] {
                (this->*body)();
                worker.running.store(false);
                worker.ended.Set();
            },
            kWorkerStackBytes)) {
        worker.running.store(false);
        worker.ended.Set();
    }
}

void CMXNetStatus::ImageQueueThread() {
    while (!Stopped()) {
        if (!queueEvent_.Wait(1000))
            continue;
        queueEvent_.Reset();
        std::list<QueuedImage> taken;
        {
            std::lock_guard lock(queueLock_);
            taken.swap(queue_);
        }
        for (const QueuedImage& image : taken)
            StoreImage(image.pixels.data(), image.width, image.height, 32, image.compression, image.rect,
                       image.value);
    }
}

void CMXNetStatus::ImageSendThread() {
    const NetCtrl& api = Library();
    int idlePasses = 0;
    while (!Stopped()) {
        if (suspended.load()) {
            Pause(10);
            continue;
        }
        bool sent = false;
        {
            std::lock_guard lock(slotLock_);
            for (Slot& slot : slots_) {
                if (slot.state.load() != 2)
                    continue;
                std::shared_ptr<mx::Image> image;
                mx::RECT rect;
                float value;
                int kind;
                {
                    std::lock_guard own(slot.lock);
                    image = std::move(slot.image);
                    rect = slot.rect;
                    value = slot.value;
                    kind = slot.compression;
                    slot.state.store(0);
                }
                std::vector<std::uint8_t> bytes;
                if (suspended.load() || image == nullptr || !api.loaded ||
                    !ImageSaveToMemory(*image, bytes, kind == 1 || kind == 2 ? kind : 0))
                    continue;
                // The name carries the face: its rectangle and value.
                std::uint8_t name[20] = {};
                const bool face = HasArea(rect);
                if (face) {
                    const std::int32_t corners[4] = {rect.left, rect.top, rect.right, rect.bottom};
                    std::memcpy(name, corners, 16);
                    std::memcpy(name + 16, &value, 4);
                }
                api.putImage(module_.load(), bytes.data(), static_cast<int>(bytes.size()),
                             face ? name : nullptr, face ? 20 : 0);
                sent = true;
            }
        }
        idlePasses = sent ? 0 : idlePasses + 1;
        Pause(idlePasses < kIdlePassesBeforeSlowPolling ? 2 : 200);
    }
}

void CMXNetStatus::VarSendThread() {
    const NetCtrl& api = Library();
    while (!Stopped()) {
        std::unique_ptr<std::map<int, std::map<int, tagMX_VAR>>> taken;
        if (!suspended.load()) {
            std::lock_guard lock(pendingLock_);
            taken = std::move(pending_);
        }
        if (!taken) {
            Pause(5);
            continue;
        }
        // In id and index order, at most eight records a message; the index itself is not sent.
        std::vector<int> ids;
        std::vector<tagMX_VAR> values;
        const auto send = [&] {
            if (!ids.empty())
                api.putVar(module_.load(), nullptr, ids.data(), values.data(), static_cast<int>(ids.size()));
            ids.clear();
            values.clear();
        };
        for (const auto& [id, indexes] : *taken) {
            for (const auto& [index, value] : indexes) {
                ids.push_back(id);
                values.push_back(value);
                if (static_cast<int>(ids.size()) == kRecordsPerMessage)
                    send();
            }
        }
        send();
    }
}
