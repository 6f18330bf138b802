/*
 * Turns the engine's face records, the current frame and the result slots into capture jobs,
 * writes these to the session database and keeps their pictures for display. A user's capture is
 * built and saved on the calling thread; a critical one must pass the interval and the
 * CheckCritical hook and is then saved by a worker thread that owns its job. Saved pictures wait
 * as a pending entry until SetStatus accepts or drops it, and accepted entries stay until Purge
 * finds them too many or too old. Face records, entries and workers each have their own lock,
 * while the settings are atomics.
 */
#include "MxEngineEx/sessions/CMxExCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <sstream>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/CMxEngineExTools.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CaptureStamp.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

// The first capture after construction is never held back by the interval.
constexpr std::uint64_t kFirstCaptureLead = 600000;
// A face record older than this no longer describes the frame being captured.
constexpr std::uint64_t kFreshFaceMs = 1000;
constexpr int kSessionNameChars = 256;

// One picture of the image set: the text that follows the extension in the session file kind, and
// the single-bit mask that identifies the picture.
struct ImageSetRow {
    const wchar_t* pattern;
    int mask;
};
// The row order is the order of saving. Each mask has exactly one bit set, because MakeJob turns
// the bit's position into the result slot number: 0x100000 reads slot 20, 8192 reads slot 13.
// Entries hold their pictures by mask, so there the order is numeric instead.
constexpr ImageSetRow kImageSet[CMxExCaptureJob::kImageSetSize] = {
    {L"_*_src", 0x100000},  {L"_*_src_A", 1},      {L"_*_mx2_A", 4},     {L"_*_mx3_A", 8},
    {L"_*_mx1_A", 2},       {L"_*_delta_A", 16},   {L"_*_delta_FA", 32}, {L"_*_src_F", 256},
    {L"_*_mx2_F", 1024},    {L"_*_mx3_F", 2048},   {L"_*_mx1_F", 512},   {L"_*_delta_F", 4096},
    {L"_*_delta_FF", 8192}, {L"_*_fft", 0x200000},
};

// Position of the lowest set bit, so 0x200000 gives 21 and 1 gives 0; a mask without bits gives
// -1.
int LowestBit(int mask) {
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask >> bit) & 1)
            return bit;
    }
    return -1;
}

// The text is cut at 63 characters. It returns a string of its own, so c_str() on the result is
// good only until the end of the statement that uses it.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Null, empty, "OK" and "1" accept an entry; other texts, also "ok" in lower case, reject it.
bool AcceptedStatus(const char* status) {
    return status == nullptr || *status == '\0' || std::strcmp(status, "OK") == 0 ||
           std::strcmp(status, "1") == 0;
}

int FrameworkInt(CMxExHub& hub, int id) {
    return VariantToInt(hub.GetVar(id, 0, mx::VT_I4, 1));
}

} // namespace

// A state value of 85 gives 0.85. MakeJob compares the result with exactly -1 to fall back to the
// level of the capture, so the marker must stay that value.
float CaptureFace::Level() const {
    // The engine's record carries the face's state value times 100; a record without a face has none.
    return record.faces > 0 ? record.states[3] / 100.0f : -1.0f;
}

// The extension comes first in each kind: "PNG" makes "PNG_*_src" for mask 0x100000.
std::array<CaptureImageKind, CMxExCaptureJob::kImageSetSize>
CaptureImageKinds(const std::wstring& extension) {
    std::array<CaptureImageKind, CMxExCaptureJob::kImageSetSize> kinds;
    for (int i = 0; i < CMxExCaptureJob::kImageSetSize; ++i)
        kinds[i] = {kImageSet[i].mask, extension + kImageSet[i].pattern};
    return kinds;
}

// Rounds to the nearest step, halves upwards: level 0.37 in steps of 10 gives 3.7, rounded to 4,
// hence the folder "40\". The precision pads to two digits, so level 0.02 gives "00\", and level 1
// gives "100\".
std::wstring CaptureGroupPrefix(float level, int groupBy) {
    if (level < 0.0f || groupBy < 1 || groupBy > 100)
        return {};
    const float steps = std::round(level * 100.0f / static_cast<float>(groupBy));
    wchar_t prefix[32];
    std::swprintf(prefix, std::size(prefix), L"%0.2d\\", groupBy * static_cast<int>(steps));
    return prefix;
}

// Within the first ten minutes of the tick count the unsigned subtraction wraps, and the equally
// unsigned difference in OnCriticalState still yields the right elapsed time.
CMxExCapture::CMxExCapture() : lastCapture_(mx::GetTickCount64() - kFirstCaptureLead) {}

// The workers have to end first: a running save still uses this object's settings, locks and
// lists.
CMxExCapture::~CMxExCapture() {
    StopWorkers();
    Purge();
}

CMxExHub* CMxExCapture::Hub() {
    return HubOf(app);
}

// The pointer is read anew at each call, so an interface exchanged while running takes effect at
// the next hook. CheckCritical, OnImageSave and SetStatus go through here wherever a host may
// override them.
CMxEngineExNS::CMxEngineExAutoCaptureInterface& CMxExCapture::Current() {
    CMxExHub* hub = Hub();
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* current =
        hub != nullptr ? hub->autoCapture.load() : nullptr;
    return current != nullptr ? *current : *this;
}

void CMxExCapture::StopWorkers() {
    std::list<Worker> running;
    {
        std::lock_guard lock(workersLock_);
        // Set under the same lock that OnCriticalState holds while it starts a thread, so no
        // worker can be added after the list has been taken over.
        workersStopped_ = true;
        // Splicing moves the list nodes without copying them. Each running worker holds a pointer
        // to its Worker and sets done through it, so the address must not change.
        running.splice(running.end(), workers_);
    }
    // Joined without the lock, so that an OnCriticalState on another thread is refused at once
    // instead of waiting for the saves to finish.
    for (Worker& worker : running) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

// ---- settings ----

float CMxExCapture::GetDT() {
    return static_cast<float>(intervalMs_.load()) / 1000.0f;
}
// Stored in whole milliseconds, the fraction cut off. Zero makes IsAutoCapture report false, while
// in OnCriticalState it means that no time has to pass between captures.
void CMxExCapture::SetDT(float seconds) {
    intervalMs_.store(static_cast<std::int64_t>(seconds * 1000.0f));
}
// Whole seconds only: after SetHideT(2.5) the stored value is 2500 and this returns 2.
int CMxExCapture::GetHideT() {
    return lifeTimeMs_.load() / 1000;
}
void CMxExCapture::SetHideT(float seconds) {
    lifeTimeMs_.store(static_cast<int>(seconds * 1000.0f));
}
int CMxExCapture::GetImageCountMax() {
    return maxEntries_.load();
}
// A lower limit does not drop entries here; the next Purge does. Zero also keeps SaveImageSet from
// making new entries, though it still writes the files.
void CMxExCapture::SetImageCountMax(int count) {
    maxEntries_.store(count);
}
bool CMxExCapture::IsAutoCapture() {
    return intervalMs_.load() != 0;
}
bool CMxExCapture::GetFileCapture() {
    return fileCapture_.load();
}
void CMxExCapture::SetFileCapture(bool on) {
    fileCapture_.store(on);
}
bool CMxExCapture::GetFileCaptureXML() {
    return fileXml_.load();
}
void CMxExCapture::SetFileCaptureXML(bool on) {
    fileXml_.store(on);
}
bool CMxExCapture::GetFileCaptureFace() {
    return fileFace_.load();
}
void CMxExCapture::SetFileCaptureFace(bool on) {
    fileFace_.store(on);
}
bool CMxExCapture::GetFileCaptureOriginal() {
    return fileOriginal_.load();
}
void CMxExCapture::SetFileCaptureOriginal(bool on) {
    fileOriginal_.store(on);
}
bool CMxExCapture::GetFilePrintSuspect() {
    return printSuspect_.load();
}
void CMxExCapture::SetFilePrintSuspect(bool on) {
    printSuspect_.store(on);
}
int CMxExCapture::GetFileCaptureGroupBy() {
    return groupBy_.load();
}
void CMxExCapture::SetFileCaptureGroupBy(int groupBy) {
    groupBy_.store(groupBy);
}

// Each key is read with the present setting as its fallback value. The two times are held in
// milliseconds, unlike the seconds of SetDT and SetHideT. Without a hub or settings interface
// nothing changes.
void CMxExCapture::RegLoad() {
    CMxExHub* hub = Hub();
    CMxEngineExNS::CMxEngineExRegInterface* settings = hub != nullptr ? hub->reg.load() : nullptr;
    if (settings == nullptr)
        return;
    wchar_t group[1024] = {};
    settings->RegCoreGroup(L"Capture", group, std::size(group));
    const auto read = [&](const wchar_t* key, int current) {
        return settings->GetProfileIntEx(group, key, current);
    };
    lifeTimeMs_.store(read(L"tImageAutoLifeTime", lifeTimeMs_.load()));
    maxEntries_.store(read(L"nImageAuto", maxEntries_.load()));
    intervalMs_.store(read(L"dImageAuto", static_cast<int>(intervalMs_.load())));
    fileCapture_.store(read(L"bImageFile", fileCapture_.load()) != 0);
    fileXml_.store(read(L"bImageFileXML", fileXml_.load()) != 0);
    fileOriginal_.store(read(L"bImageFileOriginal", fileOriginal_.load()) != 0);
    fileFace_.store(read(L"bImageFileFace", fileFace_.load()) != 0);
    printSuspect_.store(read(L"bImagePrintSuspect", printSuspect_.load()) != 0);
    // Despite the "b" in its key this is a number, the step in percent, and is not reduced to a
    // switch like the values above.
    groupBy_.store(read(L"bFileCaptureGroupBy", groupBy_.load()));
}

// Writes the same keys in the same units as RegLoad reads; a key or unit changed in one has to
// change in the other.
void CMxExCapture::RegSave() {
    CMxExHub* hub = Hub();
    CMxEngineExNS::CMxEngineExRegInterface* settings = hub != nullptr ? hub->reg.load() : nullptr;
    if (settings == nullptr)
        return;
    wchar_t group[1024] = {};
    settings->RegCoreGroup(L"Capture", group, std::size(group));
    settings->WriteProfileIntEx(group, L"tImageAutoLifeTime", lifeTimeMs_.load());
    settings->WriteProfileIntEx(group, L"nImageAuto", maxEntries_.load());
    settings->WriteProfileIntEx(group, L"dImageAuto", static_cast<int>(intervalMs_.load()));
    settings->WriteProfileIntEx(group, L"bImageFile", fileCapture_.load());
    settings->WriteProfileIntEx(group, L"bImageFileXML", fileXml_.load());
    settings->WriteProfileIntEx(group, L"bImageFileOriginal", fileOriginal_.load());
    settings->WriteProfileIntEx(group, L"bImageFileFace", fileFace_.load());
    settings->WriteProfileIntEx(group, L"bImagePrintSuspect", printSuspect_.load());
    settings->WriteProfileIntEx(group, L"bFileCaptureGroupBy", groupBy_.load());
}

// Finds the format by comparing the framework's id with the ids of the tags "png" and "bmp"; a
// format that is neither counts as "jpg". The text is lower case for encoding, and MakeJob makes
// its own upper-case copy for the file kinds.
const wchar_t* CMxExCapture::GetImageExt() {
    // One constant text per format: a caller on another thread keeps reading the text it was given.
    CMxExHub* hub = Hub();
    if (hub == nullptr)
        return L"png";
    const int format = FrameworkInt(*hub, MX_INFO_IMAGE_FORMAT);
    if (format == hub->facade->Tag2Id(L"png", true))
        return L"png";
    if (format == hub->facade->Tag2Id(L"bmp", true))
        return L"bmp";
    return L"jpg";
}

// Accepts every picture. The hook exists for a host's interface, which can refuse a critical
// capture here before a job is built.
bool CMxExCapture::CheckCritical(mx::Image&, float) {
    return true;
}

// ---- face records ----

void CMxExCapture::OnFaceDetected(tagMX_FACE_INFO_DATA* face) {
    std::lock_guard lock(faceLock_);
    if (face == nullptr) {
        ++resetRequests_;
        return;
    }
    CaptureFace copy;
    copy.record = *face;
    copy.record.framePixels = nullptr;
    copy.record.colourPixels = nullptr;
    // Stamped before the two sorts of record part below, so frame records and listed faces both
    // carry a time.
    copy.arrival = mx::GetTickCount64();
    // A negative slot marks the record of the whole frame: it replaces lastFrame_ and may bring
    // the picture, but does not join the list of faces.
    if (face->slot < 0) {
        if (face->colourPixels != nullptr && facePicture_.Create(face->width, face->height, 24)) {
            // The engine's rows are packed at three bytes per pixel, while the picture advances by
            // its own stride. The two may differ, so the rows are copied one by one.
            const std::size_t row = static_cast<std::size_t>(face->width) * 3;
            for (int y = 0; y < face->height; ++y) {
                // The engine's rows run bottom-up, as the picture stores them.
                std::memcpy(facePicture_.Bits() + static_cast<std::size_t>(y) * facePicture_.Stride(),
                            face->colourPixels + static_cast<std::size_t>(y) * row, row);
            }
        }
        lastFrame_ = copy;
        return;
    }
    if (resetRequests_ != 0)
        faces_.clear();
    faces_.push_back(copy);
}

// ---- jobs ----

std::unique_ptr<CMxExCaptureJob> CMxExCapture::MakeJob(bool critical, float level) {
    auto job = std::make_unique<CMxExCaptureJob>();
    CMxExHub* hub = Hub();
    job->critical = critical;
    job->level = level;
    job->imageSetSwitch = fileCapture_.load();
    job->wholeFrameSwitch = fileOriginal_.load();
    std::wstring extension = GetImageExt();
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towupper(c));
    job->extension = extension;
    job->kinds = CaptureImageKinds(extension);
    // Created before the early return, so that info is a valid node also in a job made without a
    // hub. Such a job has no frame, face or result pictures.
    job->info = job->description.append_child("img_info");
    if (hub == nullptr)
        return job;
    CMxEngine21& engine = hub->Engine();
    job->groupBy = FrameworkInt(*hub, MX_INFO_IMAGE_AUTO_GROUP_BY);
    job->criticalLevel = engine.GetF1(MX_VAR_STATE_CRITICAL);
    job->customerLevel = engine.GetF1(MX_VAR_STATE_CUSTOMER_LEV);

    // -1 stands for "no face found"; the stamp below then takes the framework's averages instead.
    float bestA = -1.0f;
    float bestS = -1.0f;
    float bestT = -1.0f;
    {
        std::lock_guard lock(faceLock_);
        job->wantedFace = FrameworkInt(*hub, MX_FACE_MAX);
        // The frame record is the default, and the wanted face replaces it only if it is in the
        // list. That choice has consequences: SaveCapture draws the rectangle and cuts out the
        // face only for a record with a negative index.
        job->chosen = lastFrame_;
        if (job->wantedFace >= 0) {
            const auto wanted = std::find_if(faces_.begin(), faces_.end(), [&](const CaptureFace& f) {
                return f.Index() == job->wantedFace;
            });
            if (wanted != faces_.end())
                job->chosen = *wanted;
        }
        // Copied under faceLock_, because OnFaceDetected writes into the same picture from the
        // engine's notification.
        ImageClone(facePicture_, job->face);

        float bestScore = -1.0f;
        for (const CaptureFace& f : faces_) {
            // Only a strictly higher score replaces the best, so of equal faces the first one
            // stays.
            if (f.Score() > bestScore) {
                bestScore = f.Score();
                bestA = f.A();
                bestS = f.S();
                bestT = f.T();
            }
            // Tested after the best face is updated, since the stamp needs its values even when no
            // description is written.
            if (!fileXml_.load())
                continue;
            const tagMX_FACE_INFO_DATA& r = f.record;
            // A face without a state level of its own is described with the level of the capture.
            const float faceLevel = f.Level() != -1.0f ? f.Level() : level;
            pugi::xml_node node = job->info.append_child("face");
            char rect[64];
            std::snprintf(rect, sizeof rect, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
            node.append_attribute("face_rect") = rect;
            node.append_attribute("level") = Format("%g", faceLevel).c_str();
            node.append_attribute("p19") = Format("%g", level).c_str();
            char size[32];
            std::snprintf(size, sizeof size, "%d,%d", r.width, r.height);
            node.append_attribute("img_size") = size;
            // The level is read back from its printed form, so that SV agrees with the "level"
            // attribute: 0.734 is written as 0.734 and as SV 73.4.
            const float levelRead = std::strtof(Format("%g", faceLevel).c_str(), nullptr);
            const std::pair<const char*, float> values[] = {
                {"A", f.A()}, {"S", f.S()}, {"T", f.T()}, {"SV", levelRead * 100.0f}};
            for (const auto& [name, value] : values)
                node.append_child(name).text() = Format("%g", value).c_str();
        }
    }

    // Done after faceLock_ is released, so that copying the frame does not hold up the engine's
    // face notifications.
    hub->CopyCurrentPicture(job->frame);

    const bool stamp = printSuspect_.load();
    CaptureLevelTexts texts;
    if (stamp) {
        // A face's own value is used as it stands from zero upwards; otherwise the framework's
        // average is scaled to percent, 0.42 becoming 42.
        const auto average = [&](int id, float own) {
            return own >= 0.0f ? own : VariantToFloat(hub->GetVar(MX_INFO_AVG, id, mx::VT_R4, 1)) * 100.0f;
        };
        texts.level = (level >= 0.0f ? level : engine.GetF1(MX_VAR_STAT_RES_P19)) * 100.0;
        texts.withValues = engine.GetI1(MX_MACRO_ENABLE) == 0;
        texts.tsa = {average(MX_VAR_STAT_RES_F5X, bestT), average(MX_VAR_STAT_RES_P6, bestS),
                     average(MX_VAR_STAT_RES_P7, bestA)};
    }
    for (int i = 0; i < CMxExCaptureJob::kImageSetSize; ++i) {
        CMxExResultSlot& slot = hub->ResultSlot(LowestBit(job->kinds[i].mask));
        auto picture = std::make_shared<mx::Image>();
        {
            // Size and pixels are checked and copied under one lock, so that they belong to the
            // same result.
            std::lock_guard lock(slot.mutex);
            // Pixels are four bytes each. An empty slot, one with fewer pixels than its size asks
            // for, or a failed Create leaves the job's picture null, and SaveImageSet passes over
            // it.
            const std::size_t count =
                static_cast<std::size_t>(slot.width) * static_cast<std::size_t>(slot.height);
            if (count == 0 || slot.pixels.size() < count || !picture->Create(slot.width, slot.height, 32))
                continue;
            std::memcpy(picture->Bits(), slot.pixels.data(), count * 4);
        }
        // Stamps the job's own copy after the slot is unlocked; the engine's pixels stay unmarked.
        if (stamp)
            StampLevels(*picture, texts);
        job->pictures[i] = std::move(picture);
    }
    return job;
}

// ---- captures ----

bool CMxExCapture::OnImageSave(bool critical, float level) {
    // False tells SaveCapture to go on and save a critical capture itself. A user's capture is
    // saved right here with askHook off, which keeps SaveCapture from calling back into this
    // method.
    if (critical)
        return false;
    CMxExHub* hub = Hub();
    std::unique_ptr<CMxExCaptureJob> job = MakeJob(false, level);
    // Once the hub is stopping nothing is written, yet the request still counts as handled.
    if (hub == nullptr || !hub->stopping.load())
        SaveCapture(*job, false);
    return true;
}

bool CMxExCapture::OnCriticalState(int state, float level) {
    CMxExHub* hub = Hub();
    if (hub == nullptr)
        return false;
    // Published before the checks below, so the state variable follows the hub even when no
    // capture is taken.
    hub->Engine().PutI1(MX_VAR_STATE_FLAG_CS, state);
    const std::uint64_t now = mx::GetTickCount64();
    const std::uint64_t last = lastCapture_.load();
    // With an interval of 5000 and the last capture at 100000, tick 104999 is refused and 105000
    // passes. A stored tick of 0 refuses as well.
    if (last == 0 || now - last < static_cast<std::uint64_t>(intervalMs_.load()))
        return false;
    // The hook gets a copy of its own. MakeJob copies the frame again, so changes a host makes to
    // this picture do not reach the saved one.
    mx::Image current;
    hub->CopyCurrentPicture(current);
    if (!Current().CheckCritical(current, level))
        return false;
    std::unique_ptr<CMxExCaptureJob> job = MakeJob(true, level);
    {
        std::lock_guard lock(workersLock_);
        if (workersStopped_)
            return false;
        // Finished workers are collected here, when the next one is due. Since done is the last
        // thing a worker sets, the join waits only for its thread to end.
        workers_.remove_if([](Worker& worker) {
            if (!worker.done.load())
                return false;
            worker.thread.join();
            return true;
        });
        Worker& worker = workers_.emplace_back();
        // The lock refers to the mutex itself, so moving the pointer on the next line does not
        // disturb it. It keeps the worker waiting at its first step until the thread handle is
        // stored.
        std::lock_guard jobLock(job->lock);
        worker.thread = std::thread(&CMxExCapture::RunWorker, this, std::move(job), &worker);
    }
    // Only a capture whose worker was started begins a new interval; one refused by the hook
    // leaves the old time. The time counted is that of the check above, not the end of the save.
    lastCapture_.store(now);
    return true;
}

void CMxExCapture::RunWorker(std::unique_ptr<CMxExCaptureJob> job, Worker* worker) {
    {
        // SaveCapture locks the same job again on this thread, which works only because the mutex
        // is recursive.
        std::lock_guard lock(job->lock);
        CMxExHub* hub = Hub();
        bool save = hub != nullptr;
        // Validation runs only when it is switched on and there is a frame. If the engine then
        // rejects the chosen face, the capture is dropped without being written.
        if (save && FrameworkInt(*hub, MX_INFO_IMAGE_AUTO_FACE_VALIDATE) != 0 && !job->frame.IsNull()) {
            const tagMX_FACE_INFO_DATA& r = job->chosen.record;
            const mx::RECT face{r.left, r.top, r.right, r.bottom};
            save = hub->Engine().ValidateFace(job->frame.Bits(), job->frame.Width(), job->frame.Height(),
                                              job->frame.BitsPerPixel(), face);
        }
        if (save)
            SaveCapture(*job, true);
    }
    // The job owns the mutex, so it is released only after the block above has unlocked it, and
    // before done allows the worker to be collected.
    job.reset();
    worker->done.store(true);
}

// The file name serves only to pass the extension. False means a null image or a failed encoding;
// the error text is dropped.
bool CMxExCapture::Encode(const mx::Image& image, const std::wstring& extension,
                          std::vector<std::uint8_t>& bytes) {
    std::string error;
    return !image.IsNull() && image.Encode(L"capture." + extension, bytes, error);
}

void CMxExCapture::SaveCapture(CMxExCaptureJob& job, bool askHook) {
    CMxExHub* hub = Hub();
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = hub != nullptr ? hub->db.load() : nullptr;
    if (db == nullptr)
        return;
    // Stops automatic captures when the database has started but the hub's capture is not active.
    // Captures the user asks for go on.
    if (job.critical && db->IsStarted() && !hub->IsCaptureActive())
        return;
    std::lock_guard jobLock(job.lock);
    // True means that the interface has taken the capture over, and nothing more is written here.
    if (askHook && Current().OnImageSave(job.critical, job.level))
        return;
    // Remembers whether the session was opened for this capture alone; a session that was already
    // there is left open at the end.
    bool ownSession = false;
    if (!db->GetSessionName(nullptr, 0) && !db->IsStarted()) {
        const std::wstring prefix = CaptureGroupPrefix(job.level, job.groupBy);
        ownSession = db->StartSession(prefix.empty() ? nullptr : prefix.c_str(), L"");
    }
    const std::wstring extension = GetImageExt();
    const std::uint64_t now = mx::GetTickCount64();
    const auto writeAndClose = [&](const wchar_t* kind, const std::vector<std::uint8_t>& bytes) {
        db->WriteFile(kind, bytes.data(), static_cast<unsigned>(bytes.size()), true);
        db->CloseFile(kind, true, false);
    };
    std::vector<std::uint8_t> bytes;
    // Has to come before the rectangle below, which is drawn into this same frame. Encoding stands
    // last in the condition, so it is done only when its result is wanted.
    if (!job.frame.IsNull() && job.wholeFrameSwitch && Encode(job.frame, extension, bytes))
        writeAndClose(L"IMG_ORIGINAL", bytes);

    const CaptureFace& face = job.chosen;
    // With an arrival at 10000, tick 10999 is still fresh and 11000 is not.
    const bool fresh = face.arrival != 0 && now - face.arrival < kFreshFaceMs;
    // The WriteFile without data comes before the drawing; if it returns false, the frame is
    // neither marked nor encoded for this kind.
    if (job.critical && face.Index() < 0 && fresh && db->WriteFile(L"IMG_FACE_RECT", nullptr, 0, true) &&
        job.level != 0.0f && !job.frame.IsNull()) {
        // With a critical level of 0.75 and a customer level of 0.5, level 0.8 gives 0xff0000, 0.4
        // gives 0xff and 0.6 gives 0. If the two ranges overlap, both parts are set.
        const unsigned long colour = (job.level > job.criticalLevel ? 0xff0000UL : 0UL) |
                                     (job.level < job.customerLevel ? 0xffUL : 0UL);
        const mx::RECT rect{face.record.left, face.record.top, face.record.right, face.record.bottom};
        CMxEngineExNS::CMxEngineExTools::rectangle(job.frame.Bits(), job.frame.Width(), job.frame.Height(),
                                                   job.frame.BitsPerPixel(), rect, colour);
        if (Encode(job.frame, extension, bytes))
            writeAndClose(L"IMG_FACE_RECT", bytes);
    }

    // Only the frame record carries an arrival time of its own: a face-list record counts as too old.
    if (fileFace_.load() && !job.face.IsNull() && face.Index() < 0 && fresh) {
        const tagMX_FACE_INFO_DATA& r = face.record;
        const int height = r.height;
        const int m = (r.right - r.left) / 4;
        // The rows are stored bottom-up, so top and bottom are mirrored, and a quarter of the
        // face's width is added on each side. In a picture 480 high, a face at 100,50,180,150 has
        // a margin of 20 and gives the crop 80,309,200,449.
        mx::RECT crop{r.left - m, height - r.bottom - m - 1, r.right + m, height - r.top - 1 + m};
        mx::Image copy;
        if (ImageCropScaled(job.face, crop, copy, 1.0) && Encode(copy, extension, bytes))
            writeAndClose(L"IMG_FACE", bytes);
    }

    // Runs before the description is written, because it adds a "file" node there for each picture
    // it saves.
    SaveImageSet(job);

    if (fileXml_.load()) {
        std::ostringstream text;
        job.description.save(text, "\t", pugi::format_default | pugi::format_no_declaration);
        const std::string xml = text.str();
        db->WriteFile(L"IMG_XML", xml.data(), static_cast<unsigned>(xml.size()), true);
        db->CloseFile(L"IMG_XML", true, false);
    }
    if (ownSession)
        db->StopSession(true);
}

// Needs a hub with a database, which SaveCapture has checked; neither is tested again here.
void CMxExCapture::SaveImageSet(CMxExCaptureJob& job) {
    CMxExHub* hub = Hub();
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = hub->db.load();
    const std::wstring extension = GetImageExt();
    // The capture's entry is made whole here and joins the pending list in one step: saves on other threads
    // and statuses settling entries never meet an entry that is still being filled.
    Entry entry;
    for (int i = 0; i < CMxExCaptureJob::kImageSetSize; ++i) {
        std::shared_ptr<mx::Image>& picture = job.pictures[i];
        if (!picture)
            continue;
        const wchar_t* kind = job.kinds[i].kind.c_str();
        std::vector<std::uint8_t> bytes;
        Encode(*picture, extension, bytes);
        // A user's capture always writes its pictures; a critical one does so only if the
        // image-set switch was on when the job was made.
        if (!job.critical || job.imageSetSwitch) {
            db->WriteFile(kind, bytes.data(), static_cast<unsigned>(bytes.size()), true);
            db->CloseFile(kind, true, false);
            const wchar_t* last = db->GetLastFile(kind);
            std::wstring path = last != nullptr ? last : L"";
            // The description names the file without its folders: "a\b.png" becomes "b.png", and a
            // path without a separator stays whole.
            const std::size_t slash = path.find_last_of(L"\\/");
            if (slash != std::wstring::npos)
                path.erase(0, slash + 1);
            pugi::xml_node file = job.info.append_child("file");
            file.append_attribute("tag") = mx::WideToUtf8(job.kinds[i].kind).c_str();
            file.append_attribute("path") = mx::WideToUtf8(path).c_str();
        }
        if (maxEntries_.load() == 0)
            continue;
        // Moves the picture out of the job, so a second save of the same job would no longer find
        // it.
        entry.images[job.kinds[i].mask] = std::move(picture);
        entry.tick = mx::GetTickCount64();
        wchar_t name[kSessionNameChars] = {};
        db->GetSessionName(name, kSessionNameChars);
        entry.session = name;
    }
    if (entry.images.empty())
        return;
    std::wstring oldest;
    {
        std::lock_guard lock(listLock_);
        pending_.push_back(std::move(entry));
        // The entry that makes 101 pushes out the oldest pending one, so captures that never get a
        // status cannot pile up without limit.
        if (static_cast<int>(pending_.size()) <= kMaxPending)
            return;
        oldest = pending_.front().session;
    }
    // Called after the list is unlocked, since a host's interface may answer it and should not run
    // under the lock.
    Current().SetStatus(oldest.c_str(), "FAIL");
}

// ---- entries ----

void CMxExCapture::SetStatus(const wchar_t* session, const char* status) {
    const std::wstring name = session != nullptr ? session : L"";
    bool found = false;
    bool purged = false;
    {
        std::lock_guard lock(listLock_);
        // Settles the oldest pending entry of that session name and no other; two captures saved
        // in one session need two calls.
        const auto entry =
            std::find_if(pending_.begin(), pending_.end(), [&](const Entry& e) { return e.session == name; });
        if (entry != pending_.end()) {
            found = true;
            if (AcceptedStatus(status)) {
                entry->status = status != nullptr ? status : "";
                // Moves the node, so the pictures keep their addresses. Accepted entries therefore
                // stand in the order of their statuses, which need not be the order in which they
                // were taken.
                captured_.splice(captured_.end(), pending_, entry);
            } else {
                pending_.erase(entry);
            }
        }
        // Purge locks the list again, which the recursive mutex allows.
        purged = Purge();
    }
    // The event goes out after the list is unlocked, so listeners on other threads can read the
    // entries.
    if (found || purged)
        FireCapturedChanged();
}

bool CMxExCapture::Purge() {
    std::lock_guard lock(listLock_);
    // Read under the lock, so that no listed entry has a later tick and the unsigned age below
    // cannot wrap.
    const std::uint64_t now = mx::GetTickCount64();
    bool removed = false;
    // Entries go from the front only. With a limit of 3, five entries lose two; with a life of
    // 30000 ms, one saved at tick 1000 goes at 31001. Age counts from the save, not from the
    // acceptance, and a negative life time counts as zero.
    while (!captured_.empty() &&
           (static_cast<int>(captured_.size()) > maxEntries_.load() ||
            now - captured_.front().tick > static_cast<std::uint64_t>(std::max(lifeTimeMs_.load(), 0)))) {
        captured_.pop_front();
        removed = true;
    }
    return removed;
}

// Marks the strip for repainting only if an entry went. Unlike SetStatus, it sends no change
// event.
void CMxExCapture::CheckAndPurge() {
    if (Purge())
        strip_.Mark(CMxExCaptureWnd::kErase);
}

// Listeners are told only while the hub reports itself started.
void CMxExCapture::FireCapturedChanged() {
    CMxExHub* hub = Hub();
    if (hub != nullptr && hub->started.load())
        CNewVarEvent::Dispatch(hub, MX_INFO_IMAGE_AUTO_CAPTURE, 0, hub->GetCoreId());
}

// Counts accepted entries, not their pictures; an entry can hold up to fourteen.
int CMxExCapture::GetImageCount() {
    std::lock_guard lock(listLock_);
    return static_cast<int>(captured_.size());
}

int CMxExCapture::PendingCount() {
    std::lock_guard lock(listLock_);
    return static_cast<int>(pending_.size());
}

// Index 0 is the entry at the front. A negative mask asks for the entry's picture with the lowest
// mask; a mask the entry does not have gives null, as does an index out of range.
mx::HBITMAP CMxExCapture::GetImage(int index, int mask) {
    std::lock_guard lock(listLock_);
    if (index < 0 || index >= static_cast<int>(captured_.size()))
        return nullptr;
    const Entry& entry = *std::next(captured_.begin(), index);
    if (entry.images.empty())
        return nullptr;
    const auto image = mask < 0 ? entry.images.begin() : entry.images.find(mask);
    return image != entry.images.end() ? reinterpret_cast<mx::HBITMAP>(image->second.get()) : nullptr;
}

// The arrays are filled per picture, up to count, but the result is the number of entries: three
// full entries fill 42 places and return 3. The flags are written only when images or times are
// asked for too.
int CMxExCapture::GetCaptured(mx::HBITMAP* images, unsigned long long* times, mx::DWORD* flags, int count) {
    std::lock_guard lock(listLock_);
    if (images != nullptr || times != nullptr) {
        int i = 0;
        for (const Entry& entry : captured_) {
            for (const auto& [mask, image] : entry.images) {
                // Leaves only the inner loop; the index stays at count, so the remaining entries
                // add nothing.
                if (i >= count)
                    break;
                if (images != nullptr)
                    images[i] = reinterpret_cast<mx::HBITMAP>(image.get());
                if (times != nullptr)
                    times[i] = entry.tick;
                if (flags != nullptr)
                    flags[i] = static_cast<mx::DWORD>(mask);
                ++i;
            }
        }
    }
    return static_cast<int>(captured_.size());
}

// Searches by address and never dereferences the handle, so one whose picture has been purged
// gives null. Pending entries are not searched.
std::shared_ptr<const mx::Image> CMxExCapture::SharedImage(mx::HBITMAP handle) {
    std::lock_guard lock(listLock_);
    for (const Entry& entry : captured_) {
        for (const auto& [mask, image] : entry.images) {
            if (reinterpret_cast<mx::HBITMAP>(image.get()) == handle)
                return image;
        }
    }
    return nullptr;
}

// The returned references keep the pictures alive after the lock is released, even if a purge
// drops their entries.
std::vector<std::shared_ptr<const mx::Image>> CMxExCapture::CapturedImages() {
    std::lock_guard lock(listLock_);
    std::vector<std::shared_ptr<const mx::Image>> images;
    for (const Entry& entry : captured_) {
        for (const auto& [mask, image] : entry.images)
            images.push_back(image);
    }
    return images;
}

mx::HWND CMxExCapture::GetWindow() {
    // The strip's first parent is the framework main window; the host moves it on from there.
    CMxExHub* hub = Hub();
    const mx::HWND main = hub != nullptr && hub->facade != nullptr ? hub->facade->GetWindow() : nullptr;
    return strip_.Open(main != nullptr ? mx::Window::FromHandle(main) : nullptr);
}
