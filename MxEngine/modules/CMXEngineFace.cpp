// The face module's detection: detector preparation, the detection thread, the custom
// detector and the timed rectangles.
#include "MxEngine/modules/CMXEngineFace.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxMemory.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/FaceLibrary.h"
#include "MxEngine/modules/ImageBuffer.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

constexpr int kMinFrameSide = 65;
constexpr int kMaxFrameSide = 65535;
constexpr std::size_t kDetectionStackBytes = 262144;
constexpr std::uint32_t kWorkWaitMs = 250;
constexpr std::uint64_t kLibraryWindowMs = 250;
// The library detector looks for faces of at most this smallest size, whatever the setting asks.
constexpr int kMinSizeCap = 50;
constexpr std::size_t kConfigTextChars = 2048;
constexpr const wchar_t* kDefaultFacePath = L".\\ocv\\ms_face.xml";

int CellValue(int* cell) {
    return cell != nullptr ? std::atomic_ref<int>(*cell).load(std::memory_order_relaxed) : 0;
}

} // namespace

CMXEngineFace::CMXEngineFace(CMXEngineBaseRef* engine)
    : engine_(engine), customLibraries_(EngineLibraryFolder()) {
    tracker_.SetWindow(CMXFaceTracker::kInitialWindowMs);
    CMXEngineConfig& store = Store();
    const wchar_t* path = store.GetStr(MX_FACE_PATH);
    if (path == nullptr || path[0] == L'\0')
        store.PutStr(MX_FACE_PATH, kDefaultFacePath, true, 0, 0);
}

CMXEngineFace::~CMXEngineFace() {
    RequestStop();
    // The detection thread sees the stop event at once.
    detectionThread_.Join();
    WaitIdle();
    for (int i = 0; i < 2; ++i)
        DropDetector(i);
}

CMXEngineConfig& CMXEngineFace::Store() const {
    return *engine_->GetConfig();
}

bool CMXEngineFace::EngineHalted() const {
    return CellValue(engine_->GetStateCell1()) != 0 || CellValue(engine_->GetStateCell2()) != 0;
}

void CMXEngineFace::RequestStop() {
    stop_.store(true);
    stopEvent_.Set();
}

void CMXEngineFace::RequestShutdown() {
    shutdown_.store(true);
    RequestStop();
}

bool CMXEngineFace::WaitDetectionEnd(std::uint32_t timeoutMs) {
    if (!detectionEnded_.Wait(timeoutMs))
        return false;
    detectionThread_.Join();
    return true;
}

namespace {

// The work scopes the calling thread holds, per module.
thread_local std::vector<std::pair<const CMXEngineFace*, int>> t_work;

} // namespace

void CMXEngineFace::EnterWork() {
    inCall_.fetch_add(1);
    for (auto& [module, depth] : t_work)
        if (module == this) {
            ++depth;
            return;
        }
    t_work.emplace_back(this, 1);
}

void CMXEngineFace::LeaveWork() {
    for (auto it = t_work.begin(); it != t_work.end(); ++it)
        if (it->first == this) {
            if (--it->second == 0)
                t_work.erase(it);
            break;
        }
    inCall_.fetch_sub(1);
    std::lock_guard hold(idleLock_);
    idle_.notify_all();
}

int CMXEngineFace::OwnWork() const {
    for (const auto& [module, depth] : t_work)
        if (module == this)
            return depth;
    return 0;
}

bool CMXEngineFace::WaitIdle(std::uint32_t timeoutMs) {
    const int own = OwnWork();
    std::unique_lock hold(idleLock_);
    return mx::GetClock().WaitFor(
        hold, idle_, timeoutMs, [&] { return inCall_.load() <= own && taken_.load() == handedOver_.load(); });
}

// ---- frames in ----

bool CMXEngineFace::Submit(const unsigned char* pixels, int width, int height, bool synchronous) {
    if (Refusing() || Store().I1(MX_VAR_STOP_RQST) != 0)
        return false;
    WorkScope work(*this);
    if (stop_.load() || shutdown_.load())
        return false;
    if (synchronous) {
        if (!PrepareDetectors(pixels, width, height)) {
            tracker_.Update();
            return false;
        }
        if (customDetect_[0] != nullptr || customDetect_[1] != nullptr)
            return RunCustomDetector();
        return RunDetectors(width, height);
    }
    // Sized by the frame road's hand-over only: the aura step fills it for the frames of that road.
    SizeMurvexImage(width, height);
    if (!detectionRunning_.load()) {
        detectionThread_.Join();
        detectionRunning_.store(true);
        detectionEnded_.Reset();
        const bool highest = engine_->GetThreadCount() >= 2;
        if (!detectionThread_.Start([this] { DetectionThreadProc(); }, kDetectionStackBytes,
                                    highest ? mx::ThreadPriority::Highest : mx::ThreadPriority::Normal)) {
            detectionRunning_.store(false);
            detectionEnded_.Set();
        }
    }
    if (pixels != nullptr && width > 0 && height > 0) {
        CritSecGuard frame(frameLock_);
        frameCopy_.SetSize(width, height);
        if (frameCopy_.data() != nullptr)
            MxMemcpy(frameCopy_.data(), pixels, static_cast<std::size_t>(width) * height);
    }
    // Until the detection thread takes the frame, the module counts as working: a caller waiting for the
    // frame's pass (the synchronous face mode) waits for this one, however late the thread wakes, so the
    // road need not wait here for the thread to take it.
    if (detectionRunning_.load())
        handedOver_.fetch_add(1);
    workEvent_.Set();
    return true;
}

void CMXEngineFace::DetectionThreadProc() {
    struct EndMark {
        CMXEngineFace& face;
        ~EndMark() {
            face.detectionRunning_.store(false);
            // A frame handed over that this thread never took has no pass to wait for.
            {
                std::lock_guard hold(face.idleLock_);
                face.taken_.store(face.handedOver_.load());
                face.idle_.notify_all();
            }
            face.detectionEnded_.Set();
        }
    } ended{*this};
    mx::Event* wake[2] = {&stopEvent_, &workEvent_};
    while (!stop_.load() && !shutdown_.load()) {
        const int fired = mx::WaitAny(wake, 2, kWorkWaitMs);
        if (EngineHalted() || shutdown_.load() || stop_.load())
            break;
        if (fired == mx::WAIT_TIMEOUT_INDEX)
            continue;
        if (fired == 0) {
            stop_.store(true);
            break;
        }
        // The pass counts as work from the moment the frames handed over so far are taken: a waiter for them
        // never sees the module idle in between. A frame handed over after the event is reset signals again.
        WorkScope work(*this);
        workEvent_.Reset();
        taken_.store(handedOver_.load());
        // The road may copy the next frame meanwhile: the pass works on a copy of its own.
        int width = 0;
        int height = 0;
        {
            CritSecGuard frame(frameLock_);
            width = frameCopy_.width();
            height = frameCopy_.height();
            detectionFrame_.SetSize(width, height);
            if (detectionFrame_.data() != nullptr)
                MxMemcpy(detectionFrame_.data(), frameCopy_.data(), static_cast<std::size_t>(width) * height);
        }
        try {
            Submit(detectionFrame_.data(), width, height, true);
        } catch (const std::exception&) {
            // A pass whose buffers cannot be had finds nothing; the next frame tries again.
        }
    }
}

// ---- detectors ----

std::wstring CMXEngineFace::ResolvePath(int id) const {
    const wchar_t* text = Store().GetStr(id);
    std::wstring path = text != nullptr ? mx::NormalizePath(text) : std::wstring();
    if (path.empty() || path.front() == L'/')
        return path;
    const wchar_t* root = Store().GetStr(MX_VAR_ROOT_PATH);
    std::wstring joined = mx::NormalizePath(std::wstring(root != nullptr ? root : L"") + L"/" + path);
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(mx::ToFsPath(joined), error);
    // Without a full form the joined path is used as it is.
    return error ? joined : mx::FromFsPath(full.lexically_normal());
}

int CMXEngineFace::MinFaceSize(int height) const {
    int minSize = Store().I1(MX_FACE_QUALITY_SIZE_MIN);
    if (minSize < 0)
        minSize = static_cast<int>(static_cast<long long>(height) * minSize / -100);
    return std::min(minSize, kMinSizeCap);
}

void CMXEngineFace::DropDetector(int index) {
    Detector& d = detectors_[static_cast<std::size_t>(index)];
    d.face.reset();
    d.configText.clear();
    d.faceCount = 0;
}

bool CMXEngineFace::PrepareLibraryDetector(int index, const std::wstring& path, const unsigned char* pixels,
                                           int width, int height) {
    Detector& d = detectors_[static_cast<std::size_t>(index)];
    customDetect_[index] = nullptr;
    if (!d.face) {
        CFaceLibrary* library = GetFaceLibrary();
        if (library == nullptr)
            return false;
        d.face = library->CreateDetector();
        d.configText.clear();
        if (!d.face)
            return false;
    }
    CMXEngineConfig& store = Store();
    const float scale = store.F1(MX_FACE_SCALE);
    const int quality = store.I1(MX_FACE_QUALITY);
    const int minSize = MinFaceSize(height);
    const int maxSize = store.I1(MX_FACE_QUALITY_SIZE_MAX);
    std::wstring text =
        mx::FormatCW(L"%ls %f %i %i %i", path.c_str(), static_cast<double>(scale), quality, minSize, maxSize);
    if (text.size() > kConfigTextChars)
        text.resize(kConfigTextChars);
    if (text != d.configText) {
        // The detector then finds nothing until the path or the settings change.
        if (!d.face->SetPath(path.c_str()))
            mx::ReportEvent(kEngineLogSource, mx::EventType::Warning,
                            "face cascade " + mx::WideToUtf8(path) + " refused by the face library");
        d.face->Configure(scale, quality, minSize, maxSize);
        d.configText = std::move(text);
    }
    d.face->SetImage(pixels, width, height, 8);
    return true;
}

void CMXEngineFace::CopyForCustomDetector(const unsigned char* pixels, int width, int height) {
    std::uint8_t* bits = PrepareImageBuffer(customImage_, width, height, 8);
    if (bits == nullptr)
        return;
    const int stride = customImage_.Stride();
    for (int y = 0; y < height; ++y)
        std::memcpy(bits + static_cast<std::size_t>(y) * stride, pixels + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width));
}

bool CMXEngineFace::PrepareDetectors(const unsigned char* pixels, int width, int height) {
    if (pixels == nullptr || width < kMinFrameSide || height < kMinFrameSide || width > kMaxFrameSide ||
        height > kMaxFrameSide)
        return false;
    WorkScope work(*this);
    preparedWidth_.store(width);
    preparedHeight_.store(height);
    const std::wstring path1 = ResolvePath(MX_FACE_PATH);
    const std::wstring path2 = ResolvePath(MX_FACE_PATH2);
    const auto isCustom = [&](const std::wstring& path) {
        return !path.empty() && (customLibraries_.Holds(path) || IsCustomFaceFile(path));
    };

    if (isCustom(path1)) {
        customDetect_[0] = customLibraries_.Find(path1).detect;
        CopyForCustomDetector(pixels, width, height);
        if (detectors_[0].face)
            DropDetector(0);
    } else if (!path1.empty()) {
        PrepareLibraryDetector(0, path1, pixels, width, height);
    } else {
        customDetect_[0] = nullptr;
        if (detectors_[0].face)
            DropDetector(0);
    }

    if (path2.empty() || path2 == path1) {
        customDetect_[1] = nullptr;
        if (detectors_[1].face)
            DropDetector(1);
        return true;
    }
    if (!isCustom(path2)) {
        PrepareLibraryDetector(1, path2, pixels, width, height);
        return true;
    }
    customDetect_[1] = customLibraries_.Find(path2).detect;
    CopyForCustomDetector(pixels, width, height);
    if (detectors_[1].face)
        DropDetector(1);
    return true;
}

bool CMXEngineFace::RunDetectors(int width, int height) {
    WorkScope work(*this);
    const int startTrack = StartSlot();
    int timed = 0;
    {
        CritSecGuard timedLock(lockA_);
        for (const auto& [id, entry] : timedRects_) {
            tracker_.Add(startTrack, entry.rect, entry.id);
            ++timed;
        }
    }
    bool libraryUsed = false;
    if (timed == 0) {
        libraryUsed = true;
        const int frame = Store().I1(MX_VAR_NFRAME);
        const int window = Store().I1(MX_VAR_N0);
        for (Detector& d : detectors_)
            d.visited = false;
        // One detector after the other: each pass already runs on every processor (the face library's own
        // parallel search), and two side by side shared them worse than one after the other.
        for (Detector& d : detectors_) {
            const int sinceFound = frame - d.lastFoundFrame;
            d.visited = true;
            d.faceCount = 0;
            if (d.face && !stop_.load()) {
                d.faceCount = d.face->Process(0);
                if (d.faceCount > 0)
                    d.lastFoundFrame = frame;
            }
            // While the first detector keeps finding faces, the second one rests.
            if (sinceFound <= window)
                break;
        }
    }
    // Only the detectors this pass ran count: a resting one would report its last pass's faces again.
    int count = timed;
    for (const Detector& d : detectors_)
        if (d.visited)
            count += d.faceCount;
    if (stop_.load() || shutdown_.load())
        return false;
    tracker_.SetWindow(kLibraryWindowMs);
    tracker_.Update();
    if (count <= 0)
        return false;
    if (libraryUsed) {
        const int w = width;
        const int h = height;
        for (Detector& d : detectors_) {
            const int n = d.visited && d.face ? d.faceCount : 0;
            for (int j = 0; j < n; ++j) {
                int x = 0, y = 0, fw = 0, fh = 0, key = 0;
                if (!d.face->GetFace(j, x, y, fw, fh, key))
                    continue;
                // The library's box counts y from the top; the stored rows count from the bottom, and the
                // box is widened upward in the picture by a third of its height.
                const mx::RECT r{std::clamp(x, 0, w - 1), std::clamp(h - 1 - y - fh, 0, h - 1),
                                 std::clamp(x + fw, 0, w - 1), std::clamp(h - 1 - y + fh / 3, 0, h - 1)};
                tracker_.Add(startTrack, r, key);
            }
        }
    }
    return !(stop_.load() || shutdown_.load());
}

bool CMXEngineFace::RunCustomDetector() {
    const CustomFaceDetectFn detect = customDetect_[0] != nullptr ? customDetect_[0] : customDetect_[1];
    if (detect == nullptr)
        return false;
    WorkScope work(*this);
    const int minSize = Store().I1(MX_FACE_QUALITY_SIZE_MIN);
    const int maxSize = Store().I1(MX_FACE_QUALITY_SIZE_MAX);
    std::array<mx::RECT, kCustomCapacity> rects{};
    std::array<int, kCustomCapacity> keys{};
    if (customImage_.IsNull())
        return false;
    const int found =
        detect(PrepareImageBuffer(customImage_, -1, -1, -1), customImage_.Width(), customImage_.Height(),
               customImage_.BitsPerPixel(), rects.data(), keys.data(), kCustomCapacity, minSize, maxSize);
    // The library says how many it found, which may be more than it could write.
    const int n = std::clamp(found, 0, kCustomCapacity);
    const int startTrack = StartSlot();
    tracker_.Update();
    for (int i = 0; i < n; ++i) {
        const long long width = static_cast<long long>(rects[static_cast<std::size_t>(i)].right) -
                                rects[static_cast<std::size_t>(i)].left;
        if (minSize <= width && width <= maxSize)
            tracker_.Add(startTrack, rects[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(i)]);
    }
    return n > 0;
}

bool CMXEngineFace::DetectInRect(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                 const mx::RECT& area) {
    if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return false;
    std::vector<unsigned char> grey;
    const unsigned char* picture = pixels;
    const std::size_t n = static_cast<std::size_t>(width) * height;
    if (bitsPerPixel == 24) {
        grey.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char b = pixels[3 * i];
            const unsigned char g = pixels[3 * i + 1];
            const unsigned char r = pixels[3 * i + 2];
            grey[i] = std::max({g, static_cast<unsigned char>(b / 2), static_cast<unsigned char>(r / 2)});
        }
        picture = grey.data();
    } else if (bitsPerPixel != 8) {
        return false;
    }
    tracker_.Clear();
    if (!Submit(picture, width, height, true))
        return false;
    std::vector<mx::RECT> rects;
    tracker_.GetRects(rects, nullptr);
    for (const mx::RECT& r : rects)
        if (r.left != r.right && r.top != r.bottom && area.right >= r.left && r.right >= area.left &&
            area.bottom >= r.top && r.bottom >= area.top)
            return true;
    return false;
}

void CMXEngineFace::SetTimedRect(int centreX, int centreY, int side, unsigned durationMs, int id) {
    CritSecGuard timedLock(lockA_);
    const std::uint64_t now = mx::GetTickCount64();
    // The host's values reach here unchecked: the corners are worked out in 64 bits and kept in int range.
    const long long half = side / 2;
    const auto corner = [](long long v) {
        return static_cast<mx::LONG>(std::clamp<long long>(v, std::numeric_limits<mx::LONG>::min(),
                                                           std::numeric_limits<mx::LONG>::max()));
    };
    timedRects_[id] = {
        {corner(centreX - half), corner(centreY - half), corner(centreX + half), corner(centreY + half)},
        id,
        now + durationMs};
    std::erase_if(timedRects_, [now](const auto& entry) { return entry.second.expiry < now; });
}
