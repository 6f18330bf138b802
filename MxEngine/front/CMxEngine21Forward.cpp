// The members that pass a request on to the engine, and the few that add a little logic of their own. Without
// an engine each answers false, zero or null and does nothing.
#include <atomic>
#include <cstdint>
#include <memory>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/base/MxMemory.h"
#include "MxEngine/front/CMxEngine21.h"
#include "platform/base/Sync.h"

namespace {

// Size shared by the engine's palette and the array a caller hands to PutPal; the copy there
// relies on both holding this many entries.
constexpr int kPaletteEntries = 256;

// Reads an engine cell that other threads may write, as one relaxed atomic load: the value is
// whole but orders nothing else in memory. A null cell reads as zero, so IsLocked then answers
// false. The const_cast serves std::atomic_ref, which wants a non-const object; the load changes
// nothing.
template <class T> T LoadCell(const T* cell) {
    return cell != nullptr ? std::atomic_ref<T>(*const_cast<T*>(cell)).load(std::memory_order_relaxed) : T{};
}

// Counterpart of LoadCell; a write to a null cell is dropped. Being relaxed, it makes no two cells
// change together: a caller that needs that holds a lock, as SetCallbackOnImg8 does.
template <class T> void StoreCell(T* cell, T value) {
    if (cell != nullptr)
        std::atomic_ref<T>(*cell).store(value, std::memory_order_relaxed);
}

// The width is widened before the multiplication, so the product is formed in 64 bits: 50,000 x
// 50,000 gives 2,500,000,000, which a 32-bit int cannot hold.
template <class T> std::int64_t PixelCount(const FRAME_IMG<T>& image) {
    return static_cast<std::int64_t>(image.Width()) * image.Height();
}

} // namespace

// ---- statistics ----

bool CMxEngine21::GetStat(int id, float* minA, float* maxA, float* minB, float* maxB, float* rate,
                          int* result) {
    // With no engine the call is cut short and the output variables keep what the caller had in
    // them, so they mean something only after a true answer.
    return engine != nullptr && engine->GetStat(id, minA, maxA, minB, maxB, rate, result);
}

bool CMxEngine21::GetStatCalc(int id) {
    return engine != nullptr && engine->GetStatCalc(id);
}

// The id goes on unchecked, as in the other statistics members; unlike the variable accessors,
// they make no range test of their own. A zero may be a real rate or a front without an engine.
float CMxEngine21::GetStatRate1(int id) {
    return engine != nullptr ? engine->GetStatRate1(id) : 0.0f;
}

float CMxEngine21::GetStatRate2(int id) {
    return engine != nullptr ? engine->GetStatRate2(id) : 0.0f;
}

float CMxEngine21::GetStatRate1v(int id) {
    return engine != nullptr ? engine->GetStatRate1v(id) : 0.0f;
}

float CMxEngine21::GetStatRate2v(int id) {
    return engine != nullptr ? engine->GetStatRate2v(id) : 0.0f;
}

float CMxEngine21::GetStatLevel(int id) {
    return engine != nullptr ? engine->GetStatLevel(id) : 0.0f;
}

float CMxEngine21::GetStatRate1def(int id) {
    return engine != nullptr ? engine->GetStatRate1def(id) : 0.0f;
}

float CMxEngine21::GetStatRate2def(int id) {
    return engine != nullptr ? engine->GetStatRate2def(id) : 0.0f;
}

float CMxEngine21::GetStatLevelDef(int id) {
    return engine != nullptr ? engine->GetStatLevelDef(id) : 0.0f;
}

void CMxEngine21::PutStatCalc(int id, bool on) {
    if (engine != nullptr)
        engine->PutStatCalc(id, on);
}

void CMxEngine21::PutStatRate1(int id, float value) {
    if (engine != nullptr)
        engine->PutStatRate1(id, value);
}

void CMxEngine21::PutStatRate2(int id, float value) {
    if (engine != nullptr)
        engine->PutStatRate2(id, value);
}

void CMxEngine21::PutStatRate1v(int id, float value) {
    if (engine != nullptr)
        engine->PutStatRate1v(id, value);
}

void CMxEngine21::PutStatRate2v(int id, float value) {
    if (engine != nullptr)
        engine->PutStatRate2v(id, value);
}

void CMxEngine21::PutStatLevel(int id, float value) {
    if (engine != nullptr)
        engine->PutStatLevel(id, value);
}

int CMxEngine21::GetStatHistFFT(int id, float* spectrum, float* maxFreq, int bank) {
    return engine != nullptr ? engine->GetStatHistFFT(id, spectrum, maxFreq, bank) : 0;
}

int CMxEngine21::GetStatHist(int id, int* hist, float* scale, int arg) {
    return engine != nullptr ? engine->GetStatHist(id, hist, scale, arg) : 0;
}

// There is no return value to tell whether anything was written: without an engine, values keeps
// its former contents, so a caller that cares fills it first.
void CMxEngine21::GetStatPulseHR(float* values, bool amplitude) {
    if (engine != nullptr)
        engine->GetStatPulseHR(values, amplitude);
}

// Without an engine, count and pairs stay untouched and 0 comes back, which a caller cannot tell
// from two uncorrelated variables.
float CMxEngine21::GetCorrelation(int a, int b, float* pairs, int* count, int capacity) {
    return engine != nullptr ? engine->GetCorrelation(a, b, pairs, count, capacity) : 0.0f;
}

float CMxEngine21::GetAVG(int id, int* window, int bank) {
    return engine != nullptr ? engine->GetAVG(id, window, bank) : 0.0f;
}

void CMxEngine21::PutAVG(int id, int window, float value) {
    if (engine != nullptr)
        engine->PutAVG(id, window, value);
}

// Goes to the engine's own two-argument overload and does not make up a value for the
// three-argument one.
void CMxEngine21::PutAVG(int id, int window) {
    if (engine != nullptr)
        engine->PutAVG(id, window);
}

bool CMxEngine21::GetSumHist(int id, float* columns, float* rows, int group) {
    return engine != nullptr && engine->GetSumHist(id, columns, rows, group);
}

bool CMxEngine21::GetSrcLine(int x, int y, float* row, float* column) {
    return engine != nullptr && engine->GetSrcLine(x, y, row, column);
}

bool CMxEngine21::GetAura(int* out1, int* out2, int* out3, int* out4, int record, bool half, int capacity) {
    // The 0 before capacity is the aura group. It is fixed here, so callers of the front cannot
    // choose another.
    return engine != nullptr && engine->GetAura(out1, out2, out3, out4, record, half, 0, capacity);
}

// ---- settings ----

void CMxEngine21::RegLoad() {
    if (engine != nullptr)
        engine->RegLoad();
}

void CMxEngine21::RegSave() {
    if (engine != nullptr)
        engine->RegSave();
}

bool CMxEngine21::IsLocked() {
    // Anything but zero counts as locked: after Lock(2) or Lock(-1) this answers true.
    return engine != nullptr && LoadCell(engine->GetLockCell()) != 0;
}

// Stores the value and keeps no count, so a single Lock(0) undoes any number of earlier Lock(1)
// calls.
void CMxEngine21::Lock(int value) {
    if (engine != nullptr)
        StoreCell(engine->GetLockCell(), value);
}

// ---- images, masks and palette ----

bool CMxEngine21::GetResultPtr(int id, void** buffer, int* width, int* height) {
    return engine != nullptr && engine->GetResultPtr(id, buffer, width, height);
}

bool CMxEngine21::SetResultPtr(int id, void* buffer, int width, int height, bool lock) {
    // The engine works in 32-bit elements, so the untyped buffer must be aligned and sized for
    // them.
    return engine != nullptr &&
           engine->SetResultPtr(id, static_cast<std::uint32_t*>(buffer), width, height, lock);
}

// The token is the result lock itself: handing it back leaves the lock, whichever front takes it.
void* CMxEngine21::LockResult(bool lock, void* token) {
    // Handing back comes before any look at the engine, so it works on a front that has none. A
    // null token is ignored, which lets a caller return the result of a failed take without
    // testing it.
    if (!lock) {
        if (token != nullptr)
            static_cast<mx::CriticalSection*>(token)->Leave();
        return nullptr;
    }
    MXResultObject* results = engine != nullptr ? engine->GetResultObject() : nullptr;
    if (results == nullptr)
        return nullptr;
    // The lock stays held after the return, until the token comes back; meanwhile other threads
    // that want it wait. A null answer means that no lock was taken.
    results->result->Enter();
    return results->result;
}

unsigned int CMxEngine21::GetResultVer() {
    return engine != nullptr ? static_cast<unsigned int>(LoadCell(engine->GetResultVer())) : 0u;
}

namespace {

// Writes the picture's size and, with a buffer, its pixels as 3 bytes each; 0 when it is empty. The caller
// holds the picture's lock.
template <class Pixel>
int CopySourcePicture(FRAME_IMG<Pixel>& picture, int* width, int* height, void* buffer) {
    // Tested before anything is written, so an empty picture leaves the caller's sizes alone and
    // GetImgSrc can go on to the grey one.
    if (picture.IsEmpty())
        return 0;
    if (width != nullptr)
        *width = picture.Width();
    if (height != nullptr)
        *height = picture.Height();
    // Counts pixels, not bytes: 640 x 480 gives 307,200, for which the buffer must hold 921,600
    // bytes.
    const std::int64_t pixels = PixelCount(picture);
    if (buffer != nullptr) {
        // Decided at compile time from the pixel type. Colour pixels already have the 3-byte
        // layout and go over in one block, which relies on rows following each other without
        // padding.
        if constexpr (sizeof(Pixel) == 3) {
            MxMemcpy(buffer, picture.GetImage()->data(), static_cast<std::size_t>(pixels) * 3);
        } else {
            const unsigned char* source = picture.GetImage()->data();
            auto* out = static_cast<unsigned char*>(buffer);
            // Each grey byte fills three neighbours: pixel 2 with value 120 sets bytes 6, 7 and 8
            // to 120.
            for (std::int64_t i = 0; i < pixels; ++i) {
                out[3 * i] = source[i];
                out[3 * i + 1] = source[i];
                out[3 * i + 2] = source[i];
            }
        }
    }
    return static_cast<int>(pixels);
}

} // namespace

// The colour picture when there is one, else the grey one; each is read under the lock its writer holds.
int CMxEngine21::GetImgSrc(int* width, int* height, void* buffer) {
    MXResultObject* results = engine != nullptr ? engine->GetResultObject() : nullptr;
    if (results == nullptr)
        return 0;
    // The local shared pointer keeps the picture alive during the copy, even if the engine
    // replaces its own meanwhile. This lock ends with the block, so the colour and grey locks are
    // not held together here.
    if (const std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> colour = engine->GetSrcColour()) {
        mx::CritSecLock hold(*results->colour);
        // Zero means that the colour picture exists but is empty; control then falls through to
        // the grey one.
        if (const int pixels = CopySourcePicture(*colour, width, height, buffer); pixels != 0)
            return pixels;
    }
    const std::shared_ptr<FRAME_IMG<unsigned char>> grey = engine->GetSrcGrey();
    if (!grey)
        return 0;
    mx::CritSecLock hold(*results->grey);
    return CopySourcePicture(*grey, width, height, buffer);
}

float* CMxEngine21::GetImgMX(int index) {
    std::vector<MXSourceSlot>* images = engine != nullptr ? engine->GetImagesMX() : nullptr;
    // The negative test must come before the index is turned into an unsigned size below.
    if (images == nullptr || index < 0 || index >= static_cast<int>(images->size()))
        return nullptr;
    const std::shared_ptr<FRAME_IMG<float>>& planes = (*images)[static_cast<std::size_t>(index)].floatPlanes;
    // A slot without float planes answers null too. The picture keeps ownership of the pixels; the
    // caller must not free them.
    return planes ? planes->GetImage()->data() : nullptr;
}

bool CMxEngine21::SrcMaskLoad(const wchar_t* path) {
    if (engine == nullptr)
        return false;
    // The engine has a separate overload without a path, so null is sorted out here. SrcMaskSave
    // passes its path on as it is.
    return path != nullptr ? engine->SrcMaskLoad(path) : engine->SrcMaskLoad();
}

bool CMxEngine21::SrcMaskSave(const wchar_t* path) {
    return engine != nullptr && engine->SrcMaskSave(path);
}

bool CMxEngine21::SrcMaskErase(int x, int y) {
    return engine != nullptr && engine->SrcMaskErase(x, y);
}

bool CMxEngine21::SrcMaskIsSet() {
    if (engine == nullptr)
        return false;
    const std::shared_ptr<FRAME_IMG<unsigned char>> mask = engine->GetSrcMask();
    const std::shared_ptr<FRAME_IMG<unsigned char>> grey = engine->GetSrcGrey();
    if (!mask || mask->IsEmpty() || !grey)
        return false;
    // Coverage is judged by pixel count: a mask of 320 x 240 (76,800) no longer counts as set once
    // the source is 640 x 480 (307,200).
    return PixelCount(*mask) == PixelCount(*grey);
}

mx::RGBQUAD* CMxEngine21::GetPal() {
    return engine != nullptr ? engine->GetPal() : nullptr;
}

void CMxEngine21::PutPal(const mx::RGBQUAD* palette) {
    // Going through GetPal covers a missing engine and a missing palette with one test, so engine
    // can be used below without another.
    mx::RGBQUAD* enginePalette = GetPal();
    if (enginePalette == nullptr)
        return;
    if (palette != nullptr)
        MxMemcpy(enginePalette, palette, kPaletteEntries * sizeof(mx::RGBQUAD));
    else
        engine->BuildDefaultPalette(enginePalette);
}

// ---- processing ----

bool CMxEngine21::IsStarted() {
    return engine != nullptr && engine->IsStarted();
}

void CMxEngine21::Start() {
    if (engine != nullptr)
        engine->Start();
}

void CMxEngine21::Stop(bool quick) {
    if (engine != nullptr)
        engine->Stop(quick);
}

void CMxEngine21::Pause(bool pause) {
    if (engine != nullptr)
        engine->Pause(pause);
}

void CMxEngine21::Reset() {
    // The engine's flag is fixed to false; callers of the front have no way to ask for the other
    // kind of reset.
    if (engine != nullptr)
        engine->Reset(false);
}

void CMxEngine21::NewSource() {
    if (engine != nullptr)
        engine->NewSource();
}

void CMxEngine21::Sync(int count) {
    if (engine != nullptr)
        engine->Sync(true, count);
}

// Does the same as Sync: the count reaches this front's own engine only.
void CMxEngine21::SyncGlobal(int count) {
    Sync(count);
}

bool CMxEngine21::AddImage(void* bits, int width, int height, int bitsPerPixel, double time) {
    // The busy test keeps the frame from being handed over at all. False can also mean no engine
    // or a refusal by the engine itself; the caller cannot tell these apart.
    if (engine == nullptr || engine->IsBusy())
        return false;
    return engine->AddImage(static_cast<const unsigned char*>(bits), width, height, bitsPerPixel, time, 0);
}

bool CMxEngine21::AddThermal(mx::DWORD* data, int width, int height, int format, double time1, double time2) {
    if (engine == nullptr || engine->IsBusy())
        return false;
    return engine->AddThermal(data, width, height, format, time1, time2);
}

bool CMxEngine21::AddSound(const mx::WAVEFORMATEX*, double, void*, int) {
    // Must stay ahead of the counter, so that a refused call never leaves it raised.
    if (engine == nullptr || engine->IsBusy())
        return false;
    // The counter tells the engine that sound intake is under way while its sound module is held. The module
    // reports silence and takes no samples, so nothing is handed to it.
    int* counter = engine->GetAudioCounter();
    if (counter != nullptr)
        std::atomic_ref<int>(*counter).fetch_add(1);
    { const std::shared_ptr<CMXEngineAudio2> soundModule = engine->GetAudio(); }
    // The inner braces have released the module by now, so this call holds no reference to it once
    // the count drops. The decrement has the same null test as the increment, which keeps the two
    // paired.
    if (counter != nullptr)
        std::atomic_ref<int>(*counter).fetch_sub(1);
    return true;
}

// ---- callbacks ----

void CMxEngine21::SetCallbackOnNewVar(MxNewVarCallback callback, void* context) {
    // The front remembers nothing itself: a registration made without an engine is lost.
    if (engine != nullptr)
        engine->SetCallbackOnNewVar(callback, context);
}

void CMxEngine21::RemoveCallbackOnNewVar(MxNewVarCallback callback, void* context) {
    if (engine != nullptr)
        engine->RemoveCallbackOnNewVar(callback, context);
}

void CMxEngine21::SetCallbackOnImg8(MxImg8Callback callback, void* context) {
    if (engine == nullptr)
        return;
    // The frame road reads the pair under the grey source's lock: it sees the old pair or the new one, never
    // one half of each.
    MXResultObject* results = engine->GetResultObject();
    std::lock_guard<mx::CriticalSection> hold(*results->grey);
    // Both stores may be relaxed because the lock orders them for readers that hold it. With a
    // null callback the context is still replaced.
    StoreCell(engine->GetImg8ContextCell(), context);
    StoreCell(engine->GetImg8CallbackCell(), callback);
}

// ---- face members with fixed answers ----

bool CMxEngine21::ValidateFace(void*, int, int, int, const mx::RECT&) {
    // Neither the image nor the rectangle is looked at, so true says nothing about the face.
    return true;
}

void CMxEngine21::setFace(int, int, int, unsigned long, int) {}

// The output variables are not written; a caller must set them beforehand. Values given to
// SetFilter do not come back here.
void CMxEngine21::GetFilter(int, int, float*, float*, int*, int*) {}

void CMxEngine21::SetFilter(int, int, float, float, int, int) {}
