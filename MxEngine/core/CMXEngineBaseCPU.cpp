// Engine object: construction, destruction, process-wide primary engine, result-buffer registry and
// accessors.
#include "MxEngine/core/CMXEngineBaseCPU.h"

#include <algorithm>
#include <cstring>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxProcessObjects.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/modules/CMXEngineAudio2.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CStatLDF_Pack.h"
#include "platform/base/Clock.h"
#include "platform/base/Cpu.h"
#include "platform/base/System.h"

namespace {

// Raised as the last part of construction and lowered in the destructor, so an engine whose
// construction failed is not counted. The value found by the raise decides whether a new engine
// becomes primary.
std::atomic<int> g_instanceCount{0};
// The primary engine: the first one created while no other lived. Cleared when it goes, so that slot 120
// never hands out a destroyed engine; the role is not passed on to a later engine.
std::atomic<CMXEngineBaseCPU*> g_primary{nullptr};

// Equals the header's kWorkerSlots, the size of the worker table. A larger MX_VAR_THREADS_MAX is
// ignored, not cut down to this.
constexpr int kMaxWorkers = 32;
constexpr int kMaxDefaultWorkers = 16;
constexpr double kStatWindowSeconds = 20.0;

// The cells are plain ints whose addresses are handed out, so each read goes through atomic_ref,
// which needs a non-const object. The relaxed load orders no other data.
int CellLoad(const int& cell) {
    return std::atomic_ref<int>(const_cast<int&>(cell)).load(std::memory_order_relaxed);
}

} // namespace

int CMXEngineBaseCPU::InstanceCount() {
    return g_instanceCount.load();
}

// The order matters: the store belongs to the core, and GetThreadCount and the modules made later
// need both. Everything that may throw comes before the count is raised.
CMXEngineBaseCPU::CMXEngineBaseCPU(CMxEngineHost* host, int threadHint)
    : host_(host), threadHint_(threadHint) {
    core_ = std::make_unique<CMXEngineProcCore>(this);
    store_ = core_->store.get();
    // Handed over as a callback, so the budget is worked out when it is asked for, not fixed here.
    core_->correlation->SetMemoryBudget([this] { return CorrelationMemoryBytes(); });
    periods_ = std::make_unique<CMXEngineProcDT>(
        this, sourceClock_,
        ProcDTVariables{MX_VAR_STAT_RES_F6, MX_VAR_STAT_RES_F8, MX_VAR_STAT_RES_F7, MX_FILTER_BWT_F6_HI,
                        MX_FILTER_BWT_F6_LO, MX_FILTER_F6_N, MX_VAR_STAT_RES_F9});

    srcGrey_ = MakeFrameImage<unsigned char>();
    srcColour_ = MakeFrameImage<mx::tagRGBTRIPLE>();
    srcMask_ = MakeFrameImage<unsigned char>();
    srcMaskStore_ = MakeFrameImage<unsigned char>();

    // The core and the audio module share this one object, so it has to exist before the audio
    // module is made.
    core_->ldPack = std::make_shared<CStatLDF_Pack>(this);
    audio_ = std::make_shared<CMXEngineAudio2>(this, core_->ldPack);

    threadCount_ = GetThreadCount();
    BuildDefaultPalette(palette_.data());
    ResetStatWindows();

    // The process sees the engine only once it is whole: a construction that fails before this point leaves
    // no registry entry, no count and no primary engine behind. The registry's entry is the last thing that
    // may fail.
    EngineRegistry().Add(this);
    // fetch_add gives the count before the raise: the first engine finds 0 and becomes primary
    // with number 1. Numbers can repeat: with engines 1 and 2 alive, destroying 1 and making
    // another gives the new one number 2, and it is not primary.
    const int before = g_instanceCount.fetch_add(1);
    primary_ = before == 0;
    instanceNumber_ = before + 1;
    store_->PutI2(MX_VAR_ENGINE_START, primary_ ? 1 : 0, 0, true);
    if (primary_)
        g_primary.store(this);
}

CMXEngineBaseCPU::~CMXEngineBaseCPU() {
    Stop(true);
    // The road's threads read the engine's members: they end before anything of the engine goes, also when
    // the host skipped the full stop it owes.
    ShutdownWorkers(true);
    // The count drops before the primary pointer is cleared, so an engine created in between may
    // already have made itself primary. The compare-exchange below leaves such a newcomer in
    // place, as it does when a secondary engine is destroyed.
    g_instanceCount.fetch_sub(1);
    CMXEngineBaseCPU* self = this;
    g_primary.compare_exchange_strong(self, nullptr);
    EngineRegistry().RemoveAll(this);
    // Members are destroyed in reverse order of declaration, which would end the core after most
    // of the others. Resetting it here ends it while they still exist; store_ points into it and
    // must not be used afterwards.
    core_.reset();
}

std::pair<int, int> CMXEngineBaseCPU::FrameSize() const {
    return {store_->I1(MX_VAR_SIZE), store_->I2(MX_VAR_SIZE)};
}

// ---- small slots ----

bool CMXEngineBaseCPU::IsBusy() {
    return inCall_.load() != 0;
}

int CMXEngineBaseCPU::GetSourceVar(int index) {
    if (index < 0 || index >= static_cast<int>(outputs_.size()))
        return -1;
    return store_->I1(outputs_[static_cast<std::size_t>(index)].countVariable);
}

// Null asks for the count alone. Otherwise the array must have room for one int per source slot,
// since no capacity is passed.
int CMXEngineBaseCPU::GetSourceVars(int* values) {
    const int n = static_cast<int>(outputs_.size());
    if (values != nullptr)
        for (int i = 0; i < n; ++i)
            values[i] = store_->I1(outputs_[static_cast<std::size_t>(i)].countVariable);
    return n;
}

void CMXEngineBaseCPU::Init(int) {
    deviceSelector_ = 0;
}

// The registry is looked up and changed under the result-buffer lock, which the drawing holds from its
// look-up to its last write: a host that registers a new buffer and frees the old one can free it only once
// no drawing uses it. The lock is recursive, so it is taken whatever the caller asks for.
bool CMXEngineBaseCPU::SetResultPtr(int resultId, std::uint32_t* pixels, int width, int height, bool) {
    CritSecGuard hold(locks_[kResultBufferLock]);
    // Repeating an identical registration with a buffer changes nothing: the result version is
    // kept, and the size is not compared with the frame's.
    auto it = resultBuffers_.find(resultId);
    if (it != resultBuffers_.end() && it->second.pixels == pixels && it->second.width == width &&
        it->second.height == height && pixels != nullptr)
        return true;
    ResultBuffer* entry = nullptr;
    WithoutThrowing([&] { entry = &resultBuffers_[resultId]; });
    if (entry == nullptr)
        return false; // no room for the entry: the id stays unregistered
    // Null takes the buffer away but keeps the entry with its old width and height, so
    // GetResultPtr still reports that size while returning false.
    entry->pixels = pixels;
    SetCell(resultVersion_, 0);
    if (pixels == nullptr)
        return false;
    entry->width = width;
    entry->height = height;
    // A buffer of another size stays registered though the answer is false: 320x240 against a
    // 640x480 frame is stored, and starts to match if the frame size becomes 320x240.
    const auto [w, h] = FrameSize();
    return width == w && height == h;
}

// True only for a registered buffer of the current frame size. An unknown id sets the pixel
// pointer to null and leaves width and height untouched; each output pointer may be null.
bool CMXEngineBaseCPU::GetResultPtr(int resultId, void** pixels, int* width, int* height) {
    CritSecGuard hold(locks_[kResultBufferLock]);
    auto it = resultBuffers_.find(resultId);
    if (it == resultBuffers_.end()) {
        if (pixels != nullptr)
            *pixels = nullptr;
        return false;
    }
    if (pixels != nullptr)
        *pixels = it->second.pixels;
    if (width != nullptr)
        *width = it->second.width;
    if (height != nullptr)
        *height = it->second.height;
    // A registration without a buffer is no buffer: drawing into it would write through a null pointer.
    if (it->second.pixels == nullptr)
        return false;
    const auto [w, h] = FrameSize();
    return it->second.width == w && it->second.height == h;
}

// A setting from 1 to 32 wins outright; otherwise the constructor's hint, or the processor count,
// is held to 1 to 16. So a setting of 24 gives 24, while a setting of 0 with a hint of 24 gives
// 16.
int CMXEngineBaseCPU::GetThreadCount() {
    const int limit = store_->I1(MX_VAR_THREADS_MAX);
    if (limit >= 1 && limit <= kMaxWorkers)
        return limit;
    const int n = threadHint_ >= 1 ? threadHint_ : mx::GetProcessorCount();
    return std::clamp(n, 1, kMaxDefaultWorkers);
}

void CMXEngineBaseCPU::EmptyVirtual() {}
void CMXEngineBaseCPU::Reserved65() {}

bool CMXEngineBaseCPU::ShouldSkipFrame() {
    return UpdateMotion(false) != 0 || store_->I1(MX_VAR_NFRAME) < store_->I1(MX_FILTER_NSKIP);
}

// Both values must be at or below the threshold. A NaN fails the comparison, so it counts as not
// flat.
bool CMXEngineBaseCPU::IsSignalFlat() {
    return store_->F1(MX_VAR_STAT_INTEGR0A) <= 1e-4f && store_->F1(MX_VAR_STAT_INTEGR0B) <= 1e-4f;
}

bool CMXEngineBaseCPU::IsHistAvailable() {
    return true;
}
bool CMXEngineBaseCPU::IsFaceEnabled() {
    return store_->I1(MX_FACE_ENABLE) != 0;
}
bool CMXEngineBaseCPU::IsStarted() {
    return !outputs_.empty();
}

bool CMXEngineBaseCPU::IsStarting() {
    return startCounter_.load() != 0 || store_->I1(MX_VAR_ENGINE_START) != 0;
}

// Tests the feature bits of CPUID leaf 1: EDX 25 and 26 for SSE and SSE2, ECX 0 and 28 for SSE3
// and AVX. A failed query answers false.
bool CMXEngineBaseCPU::HasAvx() {
    mx::CpuidResult leaf1;
    if (!mx::GetCpuQuery().Cpuid(1, 0, leaf1))
        return false;
    const bool sse = (leaf1.edx >> 25) & 1u;
    const bool sse2 = (leaf1.edx >> 26) & 1u;
    const bool sse3 = leaf1.ecx & 1u;
    const bool avx = (leaf1.ecx >> 28) & 1u;
    return sse && sse2 && sse3 && avx;
}

void CMXEngineBaseCPU::ResetStatWindows() {
    for (auto& ring : statWindows_) {
        // Assigning a fresh ring drops the old samples and its window length too, so the length
        // has to be set after it.
        ring = c_tbuf<c_tbuf_var<float>>();
        ring.window = kStatWindowSeconds;
    }
}

// Zero counts as 1; other values, negative ones included, pass unchanged.
int CMXEngineBaseCPU::GetFpsTurbo() {
    const int turbo = store_->I1(MX_VAR_FPS_TURBO);
    return turbo == 0 ? 1 : turbo;
}

// ---- accessors ----

CMXEngineBaseRef* CMXEngineBaseCPU::GetInstance() {
    return g_primary.load();
}

CMXEngineProcCore* CMXEngineBaseCPU::GetInstanceCore() {
    CMXEngineBaseCPU* primary = g_primary.load();
    return primary != nullptr ? primary->core_.get() : nullptr;
}

int* CMXEngineBaseCPU::GetResultVer() {
    return &resultVersion_;
}
MXResultObject* CMXEngineBaseCPU::GetResultObject() {
    return &resultObject_;
}
CMXEngineConfig* CMXEngineBaseCPU::GetConfig() {
    return store_;
}
// This cell counts its holders, so it can exceed 1: test it against zero, and never store to it
// plainly, which would undo another holder's raise.
int* CMXEngineBaseCPU::GetStateCell1() {
    return &stopFlag_;
}
int* CMXEngineBaseCPU::GetStateCell2() {
    return &stopRequest_;
}
// The same cell as GetLockCell returns, so a change through either pointer shows in both.
int* CMXEngineBaseCPU::GetLockCell2() {
    return &lockFlag_;
}
int* CMXEngineBaseCPU::GetLockCell() {
    return &lockFlag_;
}
std::shared_ptr<FRAME_IMG<unsigned char>> CMXEngineBaseCPU::GetSrcGrey() {
    return srcGrey_;
}
std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> CMXEngineBaseCPU::GetSrcColour() {
    return srcColour_;
}
std::shared_ptr<FRAME_IMG<unsigned char>> CMXEngineBaseCPU::GetSrcMask() {
    return srcMask_;
}
std::shared_ptr<FRAME_IMG<unsigned char>> CMXEngineBaseCPU::GetSrcMaskStore() {
    return srcMaskStore_;
}
std::vector<MXSourceSlot>* CMXEngineBaseCPU::GetImagesMX() {
    return &outputs_;
}
std::vector<StatLineSetGroup>* CMXEngineBaseCPU::GetMainStatSets() {
    return &mainStatSets_;
}
std::vector<StatLineSetGroup>* CMXEngineBaseCPU::GetAuraStatSets() {
    return &auraStatSets_;
}
mx::RGBQUAD* CMXEngineBaseCPU::GetPal() {
    return palette_.data();
}
CMxEngineHost* CMXEngineBaseCPU::GetHost() {
    return host_;
}
std::shared_ptr<CMXEngineAudio2> CMXEngineBaseCPU::GetAudio() {
    return audio_;
}
int* CMXEngineBaseCPU::GetAudioCounter() {
    return &soundCounter_;
}
void** CMXEngineBaseCPU::GetImg8ContextCell() {
    return &img8Context_;
}
MxImg8Callback* CMXEngineBaseCPU::GetImg8CallbackCell() {
    return &img8Callback_;
}
CMXEngineProcCore* CMXEngineBaseCPU::GetCore() {
    return core_.get();
}

// ---- buffers ----

namespace {

std::uint64_t BlockBytes(const AuraStatBlock& b) {
    return b.leftEdges.ReservedBytes() + b.rightEdges.ReservedBytes() + b.lines.ReservedBytes() +
           b.rowsByColour.ReservedBytes() + b.values.ReservedBytes() + b.meansByColour.ReservedBytes() +
           b.segmentValues.ReservedBytes();
}

// sizeof covers each set's own object, and the ReservedBytes sums add the memory its arrays hold.
std::uint64_t SetsBytes(const std::vector<StatLineSetGroup>& groups) {
    std::uint64_t bytes = 0;
    for (const StatLineSetGroup& group : groups)
        for (const StatLineSet& set : group)
            bytes += sizeof(StatLineSet) + BlockBytes(set.a) + BlockBytes(set.b) +
                     set.columnA.values.ReservedBytes() + set.rowA.values.ReservedBytes() +
                     set.columnB.values.ReservedBytes() + set.rowB.values.ReservedBytes();
    return bytes;
}

} // namespace

// The two locks are taken one after the other, never nested, so the aura figure may belong to a
// slightly later moment than the rest. The main sets are assigned first and the aura sets added to
// them.
CMXEngineBaseCPU::BufferBytes CMXEngineBaseCPU::BufferUse() {
    BufferBytes use;
    {
        CritSecGuard ring(locks_[kRingLock]);
        for (const FrameRing* r : {&frameRing_, &deltaRing_})
            for (const auto& entry : *r)
                use.rings += entry->GetImage()->ReservedBytes();
        for (const MXSourceSlot& slot : outputs_)
            use.planes +=
                slot.floatPlanes->GetImage()->ReservedBytes() + slot.shortPlanes->GetImage()->ReservedBytes();
        for (const AuraChangeCounts& counts : changeCounts_)
            use.changeCounts += counts.Bytes();
        use.statSets = SetsBytes(mainStatSets_);
    }
    CritSecGuard snapshot(snapshotLock_);
    use.statSets += SetsBytes(auraStatSets_);
    return use;
}

// ---- settings ----

// The store's Save and Load take the LD statistics' settings with all the others.
void CMXEngineBaseCPU::RegSave() {
    WithoutThrowing([&] {
        // A non-zero lock flag turns both saving and loading into a silent no-op.
        if (CellLoad(lockFlag_) != 0)
            return;
        store_->Save();
    });
}

void CMXEngineBaseCPU::RegLoad() {
    WithoutThrowing([&] {
        if (CellLoad(lockFlag_) != 0)
            return;
        store_->Load();
    });
}

// ---- default palette ----

void CMXEngineBaseCPU::BuildDefaultPalette(mx::RGBQUAD* out) {
    if (out == nullptr)
        return;
    for (int i = 0; i < 256; ++i) {
        mx::RGBQUAD q{};
        if (i == 0) {
        } else if (i <= 51) {
            q = {255, 0, static_cast<mx::BYTE>(255 - 5 * i), 0};
        } else if (i <= 102) {
            // Entry 101 is the one exception to the ramp: the formula would give 5 * 50 = 250, but
            // the table holds 251.
            q = {255, static_cast<mx::BYTE>(i == 101 ? 251 : 5 * (i - 51)), 0, 0};
        } else if (i <= 153) {
            q = {static_cast<mx::BYTE>(255 - 5 * (i - 102)), 255, 0, 0};
        } else if (i <= 204) {
            q = {0, 255, static_cast<mx::BYTE>(5 * (i - 153)), 0};
        } else {
            q = {0, static_cast<mx::BYTE>(255 - 5 * (i - 204)), 255, 0};
        }
        out[i] = q;
    }
}
