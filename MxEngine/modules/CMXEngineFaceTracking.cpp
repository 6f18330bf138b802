// The face module's slots: rectangles from the tracker, body rectangles, macro values, the published face
// records and the drawing of the faces.
#include <algorithm>
#include <cmath>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "platform/base/Clock.h"

namespace {

using mx::LONG;

constexpr std::uint32_t kSelectedColour = 0xFF0000;
constexpr std::uint32_t kLowColour = 0x4000FF;
constexpr std::uint32_t kNormalColour = 0x40E040;

// The right column and bottom row are left out of the area, matching the half-open loops that fill
// the histogram. The product is taken in 64 bits, and an all-zero rectangle (no body) adds 0.
long long Area(const mx::RECT& r) {
    return static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}

long long IntersectionArea(const mx::RECT& a, const mx::RECT& b) {
    const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both extents have to be positive before they are multiplied: rectangles apart in both
    // directions, say w = -10 and h = -5, would otherwise report 50 shared pixels. Rectangles that
    // merely touch share 0.
    return w > 0 && h > 0 ? w * h : 0;
}

// The record each thread is publishing right now, per variable: a listener can tell it from an address that
// someone else wrote into the variable.
thread_local const tagMX_FACE_INFO_DATA* t_published[2] = {nullptr, nullptr};

// Sets this thread's published record for one scope; index 0 stands for MX_FACE_INFO and 1 for
// MX_FACE_INFO_DETECT, as in PublishedRecord. The destructor clears it even when a listener
// throws, so no pointer to a record on a finished stack frame stays behind.
class PublishingMark {
public:
    PublishingMark(int index, const tagMX_FACE_INFO_DATA* record) : index_(index) {
        t_published[index] = record;
    }
    ~PublishingMark() { t_published[index_] = nullptr; }
    PublishingMark(const PublishingMark&) = delete;
    PublishingMark& operator=(const PublishingMark&) = delete;

private:
    int index_;
};

// Corners in order and inside 0..width - 2, 0..height - 2; false for an empty rectangle or a picture too
// small for an outline.
bool ClipForDrawing(mx::RECT& r, int width, int height) {
    if (r.left == r.right || r.top == r.bottom || width < 2 || height < 2)
        return false;
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    // The limit is width - 2, not width - 1, because DrawRect also paints the column right + 0 and
    // left + 1: with width 640 the largest left is 638, and left + 1 = 639 is still inside the
    // row. The rows follow the same rule.
    r.left = std::clamp<LONG>(r.left, 0, width - 2);
    r.right = std::clamp<LONG>(r.right, 0, width - 2);
    r.top = std::clamp<LONG>(r.top, 0, height - 2);
    r.bottom = std::clamp<LONG>(r.bottom, 0, height - 2);
    return true;
}

void DrawRect(std::uint32_t* pixels, int width, int height, mx::RECT r, std::uint32_t colour, bool thick,
              bool dashed) {
    // A thick outline is three thin ones, one pixel smaller, unchanged and one pixel larger. Each
    // thin edge is two pixels wide and they overlap, so the edge comes out four pixels wide. The
    // inner calls pass thick as false, which ends the recursion after one level.
    if (thick) {
        for (const int grow : {-1, 0, 1})
            DrawRect(pixels, width, height, {r.left - grow, r.top - grow, r.right + grow, r.bottom + grow},
                     colour, false, dashed);
        return;
    }
    if (!ClipForDrawing(r, width, height))
        return;
    const std::uint32_t inverted = colour ^ 0xFFFFFFu;
    const auto put = [&](int x, int y, int position) {
        // The test on bits 1 and 2 picks positions 0 and 1 of each run of eight for the inverted
        // colour; positions 2 to 7 keep the normal one. For 0x40E040 the inverted colour is
        // 0xBF1FBF.
        pixels[static_cast<std::size_t>(y) * width + x] = dashed && (position & 6) == 0 ? inverted : colour;
    };
    // ClipForDrawing can leave bottom at 0 when the rectangle lies below row 0, so bottom - 1 may
    // be -1; the y >= 0 test skips that row. The columns need the same test for right - 1.
    for (const int y : {r.top, r.top + 1, r.bottom - 1, r.bottom})
        if (y >= 0)
            for (int x = r.left; x < r.right; ++x)
                put(x, y, x);
    for (const int x : {r.left, r.left + 1, r.right - 1, r.right})
        if (x >= 0)
            for (int y = r.top; y < r.bottom; ++y)
                put(x, y, y - r.top);
}

// Mixes the colour half and half with what is already in the picture, leaving out the right column
// and bottom row.
void BlendRect(std::uint32_t* pixels, int width, int height, mx::RECT r, std::uint32_t colour) {
    if (!ClipForDrawing(r, width, height))
        return;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            std::uint32_t& p = pixels[static_cast<std::size_t>(y) * width + x];
            std::uint32_t out = 0;
            // Each of the four bytes is shifted down before adding, so a carry cannot run into its
            // neighbour: 0x40 and 0xE0 give 288 / 2 = 0x90. The top byte is averaged too.
            for (int shift = 0; shift < 32; shift += 8)
                out |= ((((p >> shift) & 0xFFu) + ((colour >> shift) & 0xFFu)) / 2) << shift;
            p = out;
        }
}

} // namespace

// The marks are per thread, so the answer is non-null only when asked on the publishing thread
// during the PutPtr call. The record must not be kept beyond that call, since it lives on the
// stack of CollectFaceStates.
const tagMX_FACE_INFO_DATA* CMXEngineFace::PublishedRecord(int id) {
    if (id == MX_FACE_INFO)
        return t_published[0];
    if (id == MX_FACE_INFO_DETECT)
        return t_published[1];
    return nullptr;
}

FaceSlot CMXEngineFace::Slot(int slot) {
    CritSecGuard hold(lockB_);
    return slot >= 0 && slot < kSlots ? slots_[static_cast<std::size_t>(slot)] : FaceSlot{};
}

// On success the murvex lock stays held on return, and the same thread must call EndMurvexWrite;
// after a null answer it must not. CalcFaceMacro waits for this lock while holding lock B, so a
// writer that asks for lock B before ending its write can deadlock.
std::int16_t* CMXEngineFace::BeginMurvexWrite(int width, int height) {
    murvexLock_.Enter();
    // The size is compared under the lock because SizeMurvexImage may change it; once the lock is
    // held, the returned pointer stays valid until EndMurvexWrite.
    if (width > 0 && height > 0 && murvex_.width() == width && murvex_.height() == height)
        return murvex_.data();
    murvexLock_.Leave();
    return nullptr;
}

void CMXEngineFace::EndMurvexWrite() {
    murvexLock_.Leave();
}

void CMXEngineFace::SizeMurvexImage(int width, int height) {
    CritSecGuard murvex(murvexLock_);
    // With an unchanged size the old values stay in place until the next write. A resize waits for
    // a writer that holds the lock, so it cannot pull the rows away from under it.
    if (width != murvex_.width() || height != murvex_.height())
        murvex_.SetSize(width, height, true);
}

// Face and body rectangles into the frame, right and bottom raised to at least left and top first.
void CMXEngineFace::ClipSlot(FaceSlot& s, int width, int height) const {
    // Left and top are clamped first because right and bottom are then measured against them. In a
    // frame 640 wide, -20..700 becomes 0..639, and 700..650 becomes the empty 639..639. Width and
    // height must be at least 1, or the clamp range would be inverted.
    const auto clip = [&](mx::RECT& r) {
        r.left = std::clamp<LONG>(r.left, 0, width - 1);
        r.right = std::min<LONG>(std::max(r.right, r.left), width - 1);
        r.top = std::clamp<LONG>(r.top, 0, height - 1);
        r.bottom = std::min<LONG>(std::max(r.bottom, r.top), height - 1);
    };
    clip(s.face);
    clip(s.body);
}

void CMXEngineFace::UpdateSlots() {
    if (Refusing())
        return;
    WorkScope work(*this);
    // Held over the whole update, so another thread cannot read slots whose rectangles are new but
    // whose macros are old. CalcFaceMacro and GetFaceInfo enter lock B again on this thread, so it
    // has to stay a re-entrant lock.
    CritSecGuard hold(lockB_);
    std::vector<mx::RECT> rects;
    int keys[kSlots] = {};
    tracker_.GetRects(rects, keys);
    // The size of the last frame that PrepareDetectors accepted. It is 0 until the first one, and
    // then all slots are emptied below.
    const int w = preparedWidth_.load();
    const int h = preparedHeight_.load();
    const bool noBody = Store().I1(MX_MACRO_FACE) == 2;
    for (int i = 0; i < kSlots; ++i) {
        FaceSlot& s = slots_[static_cast<std::size_t>(i)];
        s.selected = false;
        // The last track is never copied: slot 10 stays empty.
        if (i == kSlots - 1 || w <= 0 || h <= 0) {
            s.present = false;
            s.face = {};
            s.body = {};
            continue;
        }
        const mx::RECT& r = rects[static_cast<std::size_t>(i)];
        s.key = keys[i];
        // Presence is judged by the tracker's rectangle before clipping, so a track that is
        // clipped to zero width still counts as present.
        s.present = r.left != r.right;
        s.face.left = std::clamp<LONG>(r.left, 0, w - 1);
        s.face.right = std::min<LONG>(std::max(r.right, s.face.left), w - 1);
        s.face.top = std::clamp<LONG>(r.top, 0, h - 1);
        s.face.bottom = std::min<LONG>(std::max(r.bottom, s.face.top), h - 1);
        const LONG fw = s.face.right - s.face.left;
        const LONG fh = s.face.bottom - s.face.top;
        // A face much narrower than it is high gets no body. RunDetectors stores a 90 x 90
        // detection as 90 x 120, and 3 * 120 / 4 = 90 just passes; the same face cut off at the
        // side of the frame is narrower than 90 and loses its body.
        if (fw < (3 * fh) / 4 || noBody) {
            s.body = {};
        } else {
            // From the lower edge of the face down four face heights, widened by three quarters of the face
            // width on each side.
            const LONG e = (3 * fw) / 4;
            // Example in a 640 x 480 frame: a face at 100..180 by 300..400 has fw = 80, fh = 100
            // and e = 60, so the body spans 40..240 by 0..300. Rows count from the bottom of the
            // picture, so going down means smaller values. Body and face meet at row 300 without
            // sharing it.
            s.body.left = std::clamp<LONG>(s.face.left - e, 0, w - 1);
            s.body.right =
                std::min<LONG>(std::max<LONG>(std::min<LONG>(s.face.right + e, w), s.body.left), w - 1);
            s.body.top = std::clamp<LONG>(s.face.top - 4 * fh, 0, h - 1);
            s.body.bottom = std::min<LONG>(std::max<LONG>(std::min<LONG>(s.face.top, h), s.body.top), h - 1);
        }
    }
    int lastPresent = -1;
    // A loop of its own, because CalcFaceMacro weighs a slot against the rectangles of the others:
    // all of them must be from this update first. It also clears the selected flag, so the
    // selection has to follow the loop.
    for (int i = 0; i < kSlots; ++i) {
        CalcFaceMacro(i);
        if (slots_[static_cast<std::size_t>(i)].present)
            lastPresent = i;
    }
    // The largest face when the tracks are sorted by area; otherwise the last present face. (Its macro value
    // does not decide: with the macros on every present face has one of 0 or more, with them off every one
    // has -1, and a face must be selected either way to be drawn and published.)
    const int selected = tracker_.StartTrack() == 0 ? 0 : lastPresent;
    if (selected >= 0)
        slots_[static_cast<std::size_t>(selected)].selected = true;
    // Called for its effect: it stores the parts of the newly selected face. If slot 0 was
    // selected but holds no face, it stores zeros.
    GetFaceInfo();
}

// Counts the murvex values inside the slot's face and body, rates how strong and how widespread
// those at or above the configured level are, and lowers the result for overlap with other faces.
// A call also deselects the slot, so a caller that needs a selection must set it afterwards.
float CMXEngineFace::CalcFaceMacro(int i) {
    if (Refusing() || i < 0 || i >= kSlots)
        return 0.0f;
    WorkScope work(*this);
    CritSecGuard hold(lockB_);
    FaceSlot& s = slots_[static_cast<std::size_t>(i)];
    CMXEngineConfig& store = Store();
    s.selected = false;
    const int w = store.I1(MX_VAR_SIZE);
    const int h = store.I2(MX_VAR_SIZE);
    if (!s.present || w <= 0 || h <= 0) {
        s.histogram.fill(0);
        s.levelPart = s.sharePart = s.areaPercent = s.macro = 0.0;
        return 0.0f;
    }
    ClipSlot(s, w, h);
    const long long area = Area(s.face) + Area(s.body);
    // Face and body together must cover at least 1/1024 of the frame: in 640 x 480 that is 300
    // pixels, and a smaller slot gets the macro value 0.
    if (area < static_cast<long long>(w) * h / 1024) {
        s.levelPart = s.sharePart = s.areaPercent = s.macro = 0.0;
        return 0.0f;
    }
    s.histogram.fill(0);
    {
        // Taken inside lock B, the permitted order. This waits while the aura step is writing, so
        // the histogram is not built from a half-written image.
        CritSecGuard murvex(murvexLock_);
        // Only the part of a rectangle that the image holds is counted.
        const auto count = [&](const mx::RECT& r) {
            const int right = std::min<int>(r.right, murvex_.width());
            const int bottom = std::min<int>(r.bottom, murvex_.height());
            // The image may be smaller than the configured frame size that ClipSlot used, so the
            // bounds are checked against the image itself. Values below 0 are counted in bin 0 and
            // values above 255 in bin 255.
            for (int y = std::max<int>(r.top, 0); y < bottom; ++y)
                for (int x = std::max<int>(r.left, 0); x < right; ++x)
                    ++s.histogram[static_cast<std::size_t>(std::clamp<int>(murvex_(x, y), 0, 255))];
        };
        count(s.face);
        count(s.body);
    }
    const int level = store.I1(MX_MACRO_LEVEL_L);
    // The least number of pixels that must reach the level, as a percentage of the area rounded to
    // a whole number: 0.5 percent of 10000 pixels gives 50.
    const float threshold =
        std::trunc(static_cast<float>(area) * (store.F1(MX_MACRO_LEVEL_S) / 100.0f) + 0.5f);
    std::uint32_t sum = 0;
    std::uint32_t total = 0;
    // A level outside 0..255 would index past the histogram. It leaves sum at 0, and the macro
    // value is then 0 when macros are enabled.
    if (level >= 0 && level <= 255)
        for (int v = level; v <= 255; ++v) {
            sum += static_cast<std::uint32_t>(s.histogram[static_cast<std::size_t>(v)]);
            total += static_cast<std::uint32_t>(v) *
                     static_cast<std::uint32_t>(s.histogram[static_cast<std::size_t>(v)]);
        }
    long long overlap = 0;
    for (int j = 0; j < kSlots - 1; ++j) {
        const FaceSlot& o = slots_[static_cast<std::size_t>(j)];
        if (j == i || !o.present)
            continue;
        // A missing body is all 0 and adds nothing. An area covered by two other faces is counted
        // twice, so crowding lowers the macro value further.
        overlap += IntersectionArea(s.face, o.face) + IntersectionArea(s.face, o.body) +
                   IntersectionArea(s.body, o.face) + IntersectionArea(s.body, o.body);
    }
    if (store.I1(MX_MACRO_ENABLE) == 0) {
        s.levelPart = s.sharePart = s.areaPercent = 0.0;
        s.macro = -1.0;
    } else {
        // The mean is a whole number. It cannot exceed 255, so at level 255 the comparison below
        // fails and the division by 255 - level is not reached.
        const std::uint32_t mean = sum != 0 ? total / sum : 0;
        s.levelPart = static_cast<int>(mean) > level
                          ? static_cast<double>(static_cast<int>(mean) - level) / (255 - level)
                          : 0.0;
        s.sharePart = sum != 0 && static_cast<double>(sum) > threshold
                          ? (static_cast<double>(sum) - threshold) / sum
                          : 0.0;
        s.areaPercent = static_cast<double>(sum) * 100.0 / static_cast<double>(area);
        // Example: area 10000, level 105, threshold 50, and 200 pixels with mean 180. The level
        // part is 75 / 150 = 0.5, the share part 150 / 200 = 0.75, their average 0.625. With an
        // overlap of 2500 the factor is 10000 / 12500 = 0.8, so the macro value is 0.5.
        s.macro = level >= 255 || sum == 0 || static_cast<double>(sum) < threshold
                      ? 0.0
                      : (s.levelPart + s.sharePart) * 0.5 * static_cast<double>(area) /
                            static_cast<double>(area + overlap);
    }
    // The early returns above do not get here: an absent or too small slot does not by itself
    // cause a publication.
    infoChanged_ = true;
    return static_cast<float>(s.macro);
}

float CMXEngineFace::GetFaceInfo() {
    if (Refusing())
        return 0.0f;
    WorkScope work(*this);
    CMXEngineConfig& store = Store();
    for (int i = 0; i < kSlots; ++i) {
        CritSecGuard hold(lockB_);
        const FaceSlot& s = slots_[static_cast<std::size_t>(i)];
        if (s.selected && s.present) {
            store.PutF1(MX_VAR_STAT_RES_P13, static_cast<float>(s.levelPart), 0, true);
            store.PutF1(MX_VAR_STAT_RES_P14, static_cast<float>(s.sharePart), 0, true);
            store.PutF1(MX_VAR_STAT_RES_P15, static_cast<float>(s.areaPercent), 0, true);
            return static_cast<float>(s.macro);
        }
    }
    // Without a selected, present face the three values are overwritten, so those of an earlier
    // face do not linger.
    store.PutF1(MX_VAR_STAT_RES_P13, 0.0f, 0, true);
    store.PutF1(MX_VAR_STAT_RES_P14, 0.0f, 0, true);
    store.PutF1(MX_VAR_STAT_RES_P15, 0.0f, 0, true);
    return 0.0f;
}

void CMXEngineFace::CollectFaceStates(bool publish) {
    {
        CritSecGuard hold(lockB_);
        if (!publish) {
            infoChanged_ = true;
            return;
        }
        if (!infoChanged_)
            return;
        // Cleared before publishing, so a change that arrives while the listeners run marks the
        // information again for the next call.
        infoChanged_ = false;
    }
    if (stop_.load())
        return;
    WorkScope work(*this);
    CMXEngineConfig& store = Store();
    // The pictures the record points at stay still while the listeners look at them.
    CritSecGuard frame(frameLock_);
    // The frame lock and this colour lock stay held until the function returns, so a slow listener
    // holds up Submit's frame copy. The frame lock comes before lock B here; code holding lock B
    // must therefore not ask for the frame lock.
    MXResultObject* locks = engine_->GetResultObject();
    std::unique_lock<mx::CriticalSection> colourHold;
    if (locks != nullptr && locks->colour != nullptr)
        colourHold = std::unique_lock<mx::CriticalSection>(*locks->colour);
    tagMX_FACE_INFO_DATA record{};
    const std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> colour = engine_->GetSrcColour();
    // This is the latest frame handed over by the frame road, which may be newer than the one the
    // rectangles were found in.
    record.framePixels = frameCopy_.data();
    record.colourPixels =
        colour ? reinterpret_cast<const unsigned char*>(colour->GetImage()->data()) : nullptr;
    record.width = frameCopy_.width();
    record.height = frameCopy_.height();
    record.tick = mx::GetTickCount64();
    record.slot = -1;
    int present = 0;
    int largest = -1;
    bool selectedFound = false;
    for (int i = 0; i < kSlots; ++i) {
        CritSecGuard hold(lockB_);
        const FaceSlot& s = slots_[static_cast<std::size_t>(i)];
        if (!s.present)
            continue;
        ++present;
        // Despite its name, largest is the slot with the highest macro value, not the biggest
        // area; on a tie the lower slot stays. It supplies the rectangle when no slot is selected.
        if (largest < 0 || s.macro > slots_[static_cast<std::size_t>(largest)].macro)
            largest = i;
        std::copy(s.states.begin(), s.states.end(), record.states);
        record.key = s.key;
        if (s.selected) {
            record.left = s.face.left;
            record.top = s.face.top;
            record.right = s.face.right;
            record.bottom = s.face.bottom;
            record.macro = static_cast<float>(s.macro);
            selectedFound = true;
        }
    }
    if (!selectedFound && largest >= 0) {
        CritSecGuard hold(lockB_);
        const FaceSlot& s = slots_[static_cast<std::size_t>(largest)];
        record.left = s.face.left;
        record.top = s.face.top;
        record.right = s.face.right;
        record.bottom = s.face.bottom;
        record.macro = static_cast<float>(s.macro);
    }
    // The frame copy is filled only by asynchronous Submit calls, so nothing is published before
    // the first such frame.
    if (record.height <= 0)
        return;
    // The summary goes out even with 0 faces, which tells listeners that the faces are gone. Its
    // slot is -1; the records per face that follow carry their slot number.
    record.faces = present;
    {
        PublishingMark mark(0, &record);
        store.PutPtr(MX_FACE_INFO, reinterpret_cast<std::int64_t>(&record), 0, true);
    }
    // The record lives on this stack: the variable keeps no address of it once the listeners have it.
    store.PutPtr(MX_FACE_INFO, 0, 0, false);
    // Lock B is released before each PutPtr, so other threads can use the slots while a listener
    // handles the record.
    for (int i = 0; i < kSlots; ++i) {
        {
            CritSecGuard hold(lockB_);
            FaceSlot& s = slots_[static_cast<std::size_t>(i)];
            if (!s.present)
                continue;
            record.left = s.face.left;
            record.top = s.face.top;
            record.right = s.face.right;
            record.bottom = s.face.bottom;
            record.macro = static_cast<float>(s.macro);
            record.slot = i;
            s.states = {100.0f * store.F1(MX_VAR_STAT_RES_P7, i), 100.0f * store.F1(MX_VAR_STAT_RES_P6, i),
                        100.0f * store.F1(MX_VAR_STAT_RES_F5X, i), 100.0f * store.F1(MX_VAR_STATE_VAR, i)};
        }
        PublishingMark mark(1, &record);
        store.PutPtr(MX_FACE_INFO_DETECT, reinterpret_cast<std::int64_t>(&record), 0, true);
    }
    if (present > 0)
        store.PutPtr(MX_FACE_INFO_DETECT, 0, 0, true);
}

void CMXEngineFace::DrawFaces(std::uint32_t* pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0 || Refusing())
        return;
    WorkScope work(*this);
    CMXEngineConfig& store = Store();
    const int mode = store.I1(MX_FACE_DRAW);
    if (store.I1(MX_FACE_ENABLE) == 0 || mode == 0)
        return;
    std::array<FaceSlot, kSlots> slots;
    {
        CritSecGuard hold(lockB_);
        // Drawing works on a copy, so lock B is not held while pixels are written and all outlines
        // come from the same moment.
        slots = slots_;
    }
    const float critical = store.F1(MX_VAR_STATE_CRITICAL);
    const float low = store.F1(MX_VAR_STATE_CUSTOMER_LEV);
    const int marked = store.I1(MX_FACE_MAX);
    const int present = static_cast<int>(
        std::count_if(slots.begin(), slots.end(), [](const FaceSlot& s) { return s.present; }));
    std::array<float, kSlots> state{};
    const auto baseColour = [&](const FaceSlot& s) {
        return s.macro < low ? kLowColour : s.macro >= critical ? kSelectedColour : kNormalColour;
    };
    if (mode >= 2) {
        for (int i = 0; i < kSlots; ++i)
            state[static_cast<std::size_t>(i)] = store.F1(MX_VAR_STATE_VAR, i);
        // The unselected faces are drawn first, so the selected one lies on top where they cross.
        // In mode 1 only the selected face is drawn.
        for (int i = 0; i < kSlots; ++i) {
            const FaceSlot& s = slots[static_cast<std::size_t>(i)];
            if (s.present && !s.selected)
                DrawRect(pixels, width, height, s.face, baseColour(s), false, present > 1 && i == marked);
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        const FaceSlot& s = slots[static_cast<std::size_t>(i)];
        if (!s.present || !s.selected)
            continue;
        std::uint32_t colour = baseColour(s);
        bool thick = false;
        // The outline turns thick by the state variable of the slot's bank, not by the macro value
        // that baseColour uses; the body is outlined only in this case.
        if (store.F1(MX_VAR_STATE_VAR, i) >= critical) {
            colour = kSelectedColour;
            thick = true;
        }
        DrawRect(pixels, width, height, s.face, colour, thick, present > 1 && i == marked);
        if (thick && mode >= 2 && s.body.left != s.body.right)
            DrawRect(pixels, width, height, s.body, colour, thick, present > 1 && i == marked);
    }
    if (mode >= 2 && groups_.load() > 1)
        for (int i = 0; i < kSlots; ++i) {
            const FaceSlot& s = slots[static_cast<std::size_t>(i)];
            if (!s.present)
                continue;
            const float v = state[static_cast<std::size_t>(i)];
            const std::uint32_t colour = v >= critical       ? 0xE00000u
                                         : v >= critical / 2 ? 0xE0E000u
                                                             : 0x00E000u;
            // The bar grows with the state: a face 80 wide at 0.5 gets 40 pixels. At state 0, or
            // in a picture under 40 rows where height / 40 is 0, the rectangle is empty and
            // BlendRect draws nothing.
            const LONG length =
                static_cast<LONG>(std::trunc(static_cast<float>(s.face.right - s.face.left) * v));
            BlendRect(pixels, width, height,
                      {s.face.left, s.face.top - height / 40, s.face.left + length, s.face.top}, colour);
        }
}

mx::RECT CMXEngineFace::GetFaceRect(int slot) {
    if (slot >= kSlots)
        return {};
    if (slot >= 0) {
        CritSecGuard hold(lockB_);
        const FaceSlot& s = slots_[static_cast<std::size_t>(slot)];
        return s.present ? s.face : mx::RECT{};
    }
    mx::RECT best{};
    // Starts below 0 so that a present face clipped to zero area can still be chosen.
    long long bestArea = -1;
    for (int i = 0; i < kSlots; ++i) {
        CritSecGuard hold(lockB_);
        const FaceSlot& s = slots_[static_cast<std::size_t>(i)];
        if (s.present && Area(s.face) > bestArea) {
            bestArea = Area(s.face);
            best = s.face;
        }
    }
    return best;
}

bool CMXEngineFace::IsEmpty(int slot) {
    if (slot >= kSlots)
        return true;
    if (slot >= 0) {
        CritSecGuard hold(lockB_);
        return !slots_[static_cast<std::size_t>(slot)].present;
    }
    // The lock is taken anew for each slot, so the answer is not a snapshot of one moment if an
    // update runs in between.
    for (int i = 0; i < kSlots; ++i) {
        CritSecGuard hold(lockB_);
        if (slots_[static_cast<std::size_t>(i)].present)
            return false;
    }
    return true;
}

void CMXEngineFace::Reset() {
    CritSecGuard hold(lockB_);
    for (FaceSlot& s : slots_) {
        s.present = false;
        s.face = {};
        s.body = {};
    }
    // Cleared while lock B is held: UpdateSlots reads the tracker under the same lock, so it
    // cannot copy the old tracks back between the two steps. The selected flags may stay set,
    // since the readers also test present.
    tracker_.Clear();
}
