// The front over the real engine builds: variables, callbacks, host profile and the members with logic of
// their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/front/tests/support/EngineFront.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "platform/base/Sync.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Variables without side effects in the engine's change notification.
constexpr int kVar = MX_VAR_TFRAME_IN;
// A second variable, so that the callback test can tell events apart by id and see them in the
// order of the writes.
constexpr int kOtherVar = MX_VIRTUAL_POS_SIZE;

TEST(FrontEngine, FindsTheBuildBesideItAndHostsItsEngine) {
    EngineFront front;
    ASSERT_NE(front.Engine(), nullptr);
    // The engine must hold this very object as its host, because the profile tests below depend on
    // overrides being reached through it.
    EXPECT_EQ(front.Engine()->GetHost(), &front);
}

// ---- variables ----

struct WriteCase {
    const char* name;
    void (*write)(CMxEngine21& front, int id);
    tagMX_VAR expected; // the record after the write, starting from zeros
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs the same checks for each way of writing a variable; the cases differ only in the write and
// the record it should leave.
class FrontWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FrontWrites, StoreTheFieldsAndCountOneVersion) {
    EngineFront front;
    const WriteCase& c = GetParam();
    // Versions are compared with the count before the write rather than with a fixed number, so
    // writes made during set-up do not matter.
    const unsigned int before = front.GetVersion(kVar);
    c.write(front, kVar);
    // One call counts once however many fields it sets: PutF and PutI store two, PutVar four, and
    // each raises the version by 1.
    EXPECT_EQ(front.GetVersion(kVar), before + 1);
    // The whole record is checked first, which also shows that fields the call did not name stay
    // zero; it then serves as the reference for the single-field and pair getters.
    const tagMX_VAR v = front.GetVar(kVar);
    EXPECT_EQ(v.f1, c.expected.f1);
    EXPECT_EQ(v.f2, c.expected.f2);
    EXPECT_EQ(v.i1, c.expected.i1);
    EXPECT_EQ(v.i2, c.expected.i2);
    EXPECT_EQ(front.GetF1(kVar), v.f1);
    EXPECT_EQ(front.GetF2(kVar), v.f2);
    EXPECT_EQ(front.GetI1(kVar), v.i1);
    EXPECT_EQ(front.GetI2(kVar), v.i2);
    float f1 = 0, f2 = 0;
    front.GetF(kVar, f1, f2);
    EXPECT_EQ(f1, v.f1);
    EXPECT_EQ(f2, v.f2);
    int i1 = 0, i2 = 0;
    front.GetI(kVar, i1, i2);
    // GetI has separate overloads for int and long outputs, and both must deliver the same values.
    long l1 = 0, l2 = 0;
    front.GetI(kVar, l1, l2);
    EXPECT_EQ(i1, v.i1);
    EXPECT_EQ(i2, v.i2);
    EXPECT_EQ(l1, v.i1);
    EXPECT_EQ(l2, v.i2);
}

INSTANTIATE_TEST_SUITE_P(
    Front, FrontWrites,
    ::testing::Values(
        WriteCase{"PutF1", [](CMxEngine21& f, int id) { f.PutF1(id, 2.5f); }, {2.5f, 0, 0, 0}},
        WriteCase{"PutF2", [](CMxEngine21& f, int id) { f.PutF2(id, -1.25f); }, {0, -1.25f, 0, 0}},
        WriteCase{"PutF", [](CMxEngine21& f, int id) { f.PutF(id, 3.0f, 4.0f); }, {3.0f, 4.0f, 0, 0}},
        WriteCase{"PutI1", [](CMxEngine21& f, int id) { f.PutI1(id, -7); }, {0, 0, -7, 0}},
        WriteCase{"PutI2", [](CMxEngine21& f, int id) { f.PutI2(id, 9); }, {0, 0, 0, 9}},
        WriteCase{"PutI", [](CMxEngine21& f, int id) { f.PutI(id, 5, 6); }, {0, 0, 5, 6}},
        WriteCase{"PutVar",
                  [](CMxEngine21& f, int id) {
                      // The fields are given in the order f1, f2, i1, i2, the same order as the
                      // expected records of the other cases.
                      f.PutVar(id, {1.5f, 2.5f, 3, 4});
                  },
                  {1.5f, 2.5f, 3, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrontEngine, GetPtrJoinsI1AsTheLowAndI2AsTheHighHalf) {
    EngineFront front;
    // The top bit of the low half is set, so i1 is negative as an int. Widening it with its sign
    // would fill the high half with ones and spoil the 0x01234567 expected there.
    const int low = static_cast<int>(0x89ABCDEFu);
    const int high = 0x01234567;
    front.PutI(kVar, low, high);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(front.GetPtr(kVar)), std::uintptr_t{0x0123456789ABCDEFull});
}

TEST(FrontEngine, ReadsTheBankItIsGivenAndWritesBankZero) {
    EngineFront front;
    CMXEngineConfig* store = front.Engine()->GetConfig();
    // Banks 3 and 10 are filled directly in the engine's store, since the front's own Put calls
    // take no bank. The front then writes different values to the same variable, so a read from
    // the wrong bank shows up.
    store->PutF1(kVar, 4.5f, 3, false);
    store->PutI1(kVar, 12, 10, false);
    front.PutF1(kVar, 1.0f);
    front.PutI1(kVar, 2);
    EXPECT_EQ(front.GetF1(kVar, 3), 4.5f);
    EXPECT_EQ(front.GetI1(kVar, 10), 12);
    EXPECT_EQ(front.GetF1(kVar), 1.0f);
    EXPECT_EQ(front.GetI1(kVar, 0), 2);
    // Read from the store itself: the front's write of 1.0 to bank 0 must have left the 4.5 in
    // bank 3 alone.
    EXPECT_EQ(*store->GetF1(kVar, 3), 4.5f);
}

TEST(FrontEngine, IdsAndBanksOutsideTheStoreReadAsZeroAndWriteNothing) {
    EngineFront front;
    std::vector<int> seen;
    const MxNewVarCallback record = [](void* context, int id, int) {
        static_cast<std::vector<int>*>(context)->push_back(id);
    };
    front.SetCallbackOnNewVar(record, &seen);
    // Version of a valid variable before the bad calls; the comparison at the end shows that none
    // of them reached it.
    const unsigned int lastVersion = front.GetVersion(MX_VAR_LOG);
    // Covers both edges of the range, -1 just below the first id and MX_VAR_CNT just past the
    // last, and values far outside on either side.
    for (const int id : {-1, int{MX_VAR_CNT}, 100000, INT_MIN}) {
        SCOPED_TRACE(id);
        // Every kind of write is tried with the bad id. None may reach the callback, which is why
        // seen must still be empty after both loops.
        front.PutVar(id, {1, 2, 3, 4});
        front.PutF1(id, 1);
        front.PutF2(id, 1);
        front.PutF(id, 1, 2);
        front.PutI1(id, 1);
        front.PutI2(id, 1);
        front.PutI(id, 1, 2);
        front.PutStr(id, L"text", 0);
        const tagMX_VAR v = front.GetVar(id);
        EXPECT_TRUE(v.f1 == 0 && v.f2 == 0 && v.i1 == 0 && v.i2 == 0);
        EXPECT_EQ(front.GetF1(id), 0.0f);
        EXPECT_EQ(front.GetF2(id), 0.0f);
        EXPECT_EQ(front.GetI1(id), 0);
        EXPECT_EQ(front.GetI2(id), 0);
        EXPECT_EQ(front.GetPtr(id), nullptr);
        EXPECT_EQ(front.GetVersion(id), 0u);
        EXPECT_STREQ(front.GetStr(id), L"");
        // The outputs start at 7, so reading 0 afterwards proves that the getter wrote them and
        // did not just return early.
        float f1 = 7, f2 = 7;
        front.GetF(id, f1, f2);
        EXPECT_EQ(f1, 0.0f);
        EXPECT_EQ(f2, 0.0f);
        int i1 = 7, i2 = 7;
        front.GetI(id, i1, i2);
        EXPECT_EQ(i1, 0);
        EXPECT_EQ(i2, 0);
    }
    // Here the id is valid and only the bank is wrong, so the bank has to be checked separately
    // from the id.
    for (const int bank : {-1, int{MX_BANK_CNT}, INT_MAX}) {
        EXPECT_EQ(front.GetF1(kVar, bank), 0.0f);
        EXPECT_EQ(front.GetI1(kVar, bank), 0);
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(front.GetVersion(MX_VAR_LOG), lastVersion);
}

TEST(FrontEngine, TextsAreStoredAndTheirIndexTravelsWithTheNotification) {
    EngineFront front;
    std::vector<std::pair<int, int>> events;
    const MxNewVarCallback record = [](void* context, int id, int index) {
        static_cast<std::vector<std::pair<int, int>>*>(context)->emplace_back(id, index);
    };
    front.SetCallbackOnNewVar(record, &events);
    const unsigned int before = front.GetVersion(MX_VAR_APP_VER);
    // The last argument, 5, is not part of the text: it must arrive unchanged as the index of the
    // one event this write causes.
    front.PutStr(MX_VAR_APP_VER, L"10.2.3", 5);
    EXPECT_STREQ(front.GetStr(MX_VAR_APP_VER), L"10.2.3");
    EXPECT_EQ(front.GetVersion(MX_VAR_APP_VER), before + 1);
    EXPECT_THAT(events, ElementsAre(Pair(int{MX_VAR_APP_VER}, 5)));
}

TEST(FrontEngine, CallbacksRegisteredThroughTheFrontFireOncePerPairUntilRemoved) {
    EngineFront front;
    std::vector<std::pair<int, int>> events;
    const MxNewVarCallback record = [](void* context, int id, int index) {
        static_cast<std::vector<std::pair<int, int>>*>(context)->emplace_back(id, index);
    };
    front.SetCallbackOnNewVar(record, &events);
    // Registering the same function with the same context again must not add a second entry;
    // otherwise each write below would be recorded twice.
    front.SetCallbackOnNewVar(record, &events);
    front.PutF1(kVar, 1.0f);
    front.PutI(kOtherVar, 1, 2);
    // Removal needs the same pair of function and context that was registered. One call is enough
    // even though the pair was registered twice.
    front.RemoveCallbackOnNewVar(record, &events);
    front.PutF1(kVar, 2.0f);
    // Two events for three writes: the one after the removal is missing. PutI stores two numbers
    // yet notifies once, and numeric writes carry index 0.
    EXPECT_THAT(events, ElementsAre(Pair(kVar, 0), Pair(kOtherVar, 0)));
}

TEST(FrontEngine, TheImg8CallbackAndItsContextGoIntoTheEngineCells) {
    EngineFront front;
    const MxImg8Callback callback = [](void*, const unsigned char*, int, int, double) {};
    int context = 0;
    front.SetCallbackOnImg8(callback, &context);
    // The cells are the engine's own storage, read here directly, so the test needs no frame to
    // see what the front stored.
    EXPECT_EQ(*front.Engine()->GetImg8CallbackCell(), callback);
    EXPECT_EQ(*front.Engine()->GetImg8ContextCell(), &context);
    // Passing null takes the callback out again, leaving the cell empty.
    front.SetCallbackOnImg8(nullptr, nullptr);
    EXPECT_EQ(*front.Engine()->GetImg8CallbackCell(), nullptr);
}

// ---- host profile ----

// A host keeping its profile in memory, keyed "section\entry".
class ProfileHost : public EngineFront {
public:
    std::map<std::wstring, int> ints;
    std::map<std::wstring, std::wstring> texts;
    std::map<std::wstring, std::vector<unsigned char>> blocks;

    int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) override {
        const auto it = ints.find(Key(section, entry));
        return it != ints.end() ? it->second : defaultValue;
    }
    void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override {
        ints[Key(section, entry)] = value;
    }
    // Returns the number of characters copied, without the terminator; a missing entry gives the
    // default, or an empty text when the default is null.
    int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                           const wchar_t* defaultValue) override {
        const auto it = texts.find(Key(section, entry));
        const std::wstring text =
            it != texts.end() ? it->second : (defaultValue != nullptr ? defaultValue : L"");
        if (buffer == nullptr || size <= 0)
            return 0;
        // One place is kept for the terminator: a buffer of 4 receives "10." from "10.2.3", and
        // the result is 3.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::wmemcpy(buffer, text.data(), n);
        buffer[n] = L'\0';
        return static_cast<int>(n);
    }
    void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override {
        texts[Key(section, entry)] = value != nullptr ? value : L"";
    }
    int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size) override {
        const auto it = blocks.find(Key(section, entry));
        if (it == blocks.end())
            return 0;
        // A null buffer asks for the size of the stored block, so a caller can allocate before it
        // reads.
        if (buffer == nullptr)
            return static_cast<int>(it->second.size());
        // A block larger than the buffer is cut to the buffer's size, and the result is the number
        // of bytes copied.
        const int n = std::min(size, static_cast<int>(it->second.size()));
        std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(std::max(n, 0)));
        return n;
    }
    void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int size) override {
        auto* bytes = static_cast<unsigned char*>(data);
        // Null data or a negative size stores an empty block, so the end pointer never lies before
        // the start.
        blocks[Key(section, entry)].assign(bytes, bytes + (data != nullptr ? std::max(size, 0) : 0));
    }

private:
    static std::wstring Key(const wchar_t* section, const wchar_t* entry) {
        // Joins the parts with one backslash, the same form the tests use when they read or set
        // entries directly.
        return std::wstring(section) + L"\\" + entry;
    }
};

TEST(FrontEngine, TheEngineKeepsItsSettingsThroughTheDerivedHostsProfile) {
    ProfileHost host;
    // Set before Start, because Start is what first reads the settings.
    host.ints[L"engine\\filterNSkip"] = 12;
    // Starting loads the settings; saving is possible only once they have been loaded.
    host.Start();
    EXPECT_EQ(host.GetI1(MX_FILTER_NSKIP), 12);

    host.PutI1(MX_FILTER_NSKIP, 33);
    host.RegSave();
    EXPECT_EQ(host.ints[L"engine\\filterNSkip"], 33);

    // Changed behind the engine's back after the save, so reading 5 proves that RegLoad goes to
    // the profile again and does not keep the 33.
    host.ints[L"engine\\filterNSkip"] = 5;
    host.RegLoad();
    EXPECT_EQ(host.GetI1(MX_FILTER_NSKIP), 5);
}

TEST(FrontEngine, ALockedEngineNeitherSavesNorLoadsSettings) {
    ProfileHost host;
    host.Start();
    // Emptied after Start, so that anything found in the maps later can only have been written
    // while the engine was locked.
    host.ints.clear();
    host.texts.clear();
    host.blocks.clear();

    host.Lock(1);
    EXPECT_TRUE(host.IsLocked());
    EXPECT_EQ(*host.Engine()->GetLockCell(), 1);
    // The lock covers the profile, not the variables: this write still takes effect, as the 33
    // read further down shows.
    host.PutI1(MX_FILTER_NSKIP, 33);
    host.RegSave();
    EXPECT_TRUE(host.ints.empty());
    EXPECT_TRUE(host.texts.empty());

    // The profile now offers 12 while the engine holds 33, so the value read next tells whether
    // the locked engine loaded it.
    host.ints[L"engine\\filterNSkip"] = 12;
    host.RegLoad();
    EXPECT_EQ(host.GetI1(MX_FILTER_NSKIP), 33);

    host.Lock(0);
    EXPECT_FALSE(host.IsLocked());
    // The same call with the same profile now takes the 12, which shows that the lock, and not a
    // missing entry, held the load back.
    host.RegLoad();
    EXPECT_EQ(host.GetI1(MX_FILTER_NSKIP), 12);
}

// ---- intake ----

TEST(FrontEngine, SoundIsTakenWhileTheEngineIsIdleAndRefusedWhileItIsBusy) {
    EngineFront front;
    // 16-bit mono PCM at 44100 samples a second: 2 bytes a sample make 88200 bytes a second. The
    // 441 samples below are 10 ms of sound, 882 bytes.
    const mx::WAVEFORMATEX format{1, 1, 44100, 88200, 2, 16, 0};
    std::vector<short> samples(441, 1000);
    const int bytes = static_cast<int>(samples.size() * sizeof(short));
    EXPECT_TRUE(front.AddSound(&format, 1.0, samples.data(), bytes));
    // The counter must read 0 after the accepted call and again after the refused one: neither way
    // out may leave it raised.
    EXPECT_EQ(*front.Engine()->GetAudioCounter(), 0);
    EXPECT_EQ(front.GetF1(MX_VAR_AUDIO_LEVEL), 0.0f);

    front.Stop(true);
    // An assertion that ends the test, since a refusal would say nothing about the busy state if
    // the engine were not in it.
    ASSERT_TRUE(front.Engine()->IsBusy());
    EXPECT_FALSE(front.AddSound(&format, 2.0, samples.data(), bytes));
    EXPECT_EQ(*front.Engine()->GetAudioCounter(), 0);
}

// ---- images, masks, palette and locks ----

template <class T> void Fill(FRAME_IMG<T>& image, int width, int height, int first) {
    image.SetSize(width, height);
    // Numbers the bytes rather than the pixels, so each channel of a colour pixel gets its own
    // value: a 2 by 1 colour picture filled from 40 holds 40 to 45. Values wrap at 256.
    auto* bytes = reinterpret_cast<unsigned char*>(image.GetImage()->data());
    for (std::size_t i = 0; i < static_cast<std::size_t>(width * height) * sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(first + static_cast<int>(i));
}

TEST(FrontEngine, GetImgSrcBeforeAnyFrameGivesNothingAndLeavesTheOutputs) {
    EngineFront front;
    // Recognisable values in all outputs: with no picture the call returns 0 and must not touch
    // them, so a caller has to look at the result before using the sizes.
    int width = 7, height = 7;
    unsigned char buffer[3] = {9, 9, 9};
    EXPECT_EQ(front.GetImgSrc(&width, &height, buffer), 0);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 7);
    EXPECT_EQ(buffer[0], 9);
}

TEST(FrontEngine, GetImgSrcTriplesAGreySourceAndCopiesAColourOne) {
    EngineFront front;
    Fill(*front.Engine()->GetSrcGrey(), 3, 2, 10);
    int width = 0, height = 0;
    // Without a buffer the call still reports the size and the pixel count, 3 * 2 = 6, from which
    // the caller gets the 18 bytes it needs for three channels.
    EXPECT_EQ(front.GetImgSrc(&width, &height, nullptr), 6);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    std::vector<unsigned char> pixels(18, 0);
    EXPECT_EQ(front.GetImgSrc(nullptr, nullptr, pixels.data()), 6);
    EXPECT_THAT(pixels, ElementsAre(10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));

    // The grey picture is still in place, so the size of 2 by 1 returned below also shows that a
    // colour source is preferred to a grey one.
    Fill(*front.Engine()->GetSrcColour(), 2, 1, 40);
    std::vector<unsigned char> colour(6, 0);
    EXPECT_EQ(front.GetImgSrc(&width, &height, colour.data()), 2);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_THAT(colour, ElementsAre(40, 41, 42, 43, 44, 45));
}

// Frames of two sizes, each filled with a value of its own, arrive while the host copies the source picture:
// every copy is one whole frame of one size, never a picture freed or resized under the copy.
TEST(FrontEngine, GetImgSrcCopiesWholeFramesWhileTheFrameSizeChanges) {
    EngineFront front;
    front.Start();
    front.PutI1(MX_VAR_THREADS_MAX, 2);
    front.PutI1(MX_FILTER_FPSDIV_RQST, 1);
    struct Size {
        int width, height;
        unsigned char value;
    };
    const Size sizes[] = {{64, 48, 10}, {96, 64, 200}};
    std::vector<unsigned char> frames[2];
    for (int i = 0; i < 2; ++i)
        frames[i].assign(static_cast<std::size_t>(sizes[i].width * sizes[i].height * 3), sizes[i].value);
    // Shared without a lock: this thread advances it only before the feeder starts, and afterwards
    // the feeder alone uses it.
    double time = 0.0;
    // Until its first frames the engine shows a blank picture of its set-up size.
    for (int n = 0; n < 5; ++n)
        ASSERT_TRUE(front.AddImage(frames[0].data(), sizes[0].width, sizes[0].height, 24, time += 0.04));

    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int n = 0; n < 600; ++n) {
            // Switches size every ten frames: n from 0 to 9 sends the small one, 10 to 19 the
            // large one, which makes 60 runs over the 600 frames.
            const int i = n / 10 % 2;
            // The result is ignored on purpose of the check: only the copies are judged, so a
            // frame that is not taken does not fail the test.
            front.AddImage(frames[i].data(), sizes[i].width, sizes[i].height, 24, time += 0.04);
        }
        done = true;
    });
    // Sized for the larger frame, 96 * 64 * 3 = 18432 bytes, because either size can arrive on any
    // call.
    std::vector<unsigned char> buffer(96 * 64 * 3);
    int copies = 0;
    int faults = 0;
    while (!done) {
        int width = 0, height = 0;
        const int pixels = front.GetImgSrc(&width, &height, buffer.data());
        ++copies;
        // A width that matches neither frame also selects the second size and then fails the
        // comparison below, so it counts as a fault.
        const Size* size = width == sizes[0].width ? &sizes[0] : &sizes[1];
        // The sizes are compared before the bytes are counted: once they match, 3 * pixels is at
        // most the length of the buffer and the count stays inside it. One byte of the other
        // frame's value makes the copy a fault.
        const bool whole = pixels == width * height && width == size->width && height == size->height &&
                           std::count(buffer.begin(), buffer.begin() + 3 * pixels, size->value) == 3 * pixels;
        faults += whole ? 0 : 1;
    }
    // The thread uses locals of this test by reference, so it must have ended before they go out
    // of scope.
    feeder.join();
    EXPECT_EQ(faults, 0) << "of " << copies << " copies";
    // Without at least one copy the absence of faults would prove nothing.
    EXPECT_GT(copies, 0);
}

TEST(FrontEngine, GetImgMXGivesTheFloatPlanesOfAnOutputImageAndNullOutside) {
    EngineFront front;
    EXPECT_EQ(front.GetImgMX(0), nullptr);
    std::vector<MXSourceSlot>& images = *front.Engine()->GetImagesMX();
    // The slot is added straight to the engine's list, so the pointer can be checked without
    // running any frames.
    images.emplace_back();
    images[0].floatPlanes->SetSize(4, 16);
    EXPECT_EQ(front.GetImgMX(0), images[0].floatPlanes->GetImage()->data());
    // Rules out that the comparison above passed only because both pointers were null.
    EXPECT_NE(front.GetImgMX(0), nullptr);
    EXPECT_EQ(front.GetImgMX(-1), nullptr);
    EXPECT_EQ(front.GetImgMX(1), nullptr);
}

TEST(FrontEngine, AMaskIsSetOnlyWhenItCoversTheSourcePicture) {
    EngineFront front;
    FRAME_IMG<unsigned char>& mask = *front.Engine()->GetSrcMask();
    FRAME_IMG<unsigned char>& grey = *front.Engine()->GetSrcGrey();
    grey.SetSize(4, 2);
    EXPECT_FALSE(front.SrcMaskIsSet());
    mask.SetSize(4, 2);
    EXPECT_TRUE(front.SrcMaskIsSet());
    // The same 8 pixels in another shape still count as covered, so width and height need not
    // match; the 8 by 2 picture below has 16 and does not.
    grey.SetSize(2, 4);
    EXPECT_TRUE(front.SrcMaskIsSet());
    grey.SetSize(8, 2);
    EXPECT_FALSE(front.SrcMaskIsSet());
}

TEST(FrontEngine, PutPalCopiesAPaletteAndNullRestoresTheDefault) {
    EngineFront front;
    mx::RGBQUAD* palette = front.GetPal();
    ASSERT_EQ(palette, front.Engine()->GetPal());
    // A copy is needed: GetPal gives the engine's live palette, which PutPal overwrites in place.
    const std::vector<mx::RGBQUAD> original(palette, palette + 256);
    EXPECT_EQ(original[1].rgbBlue, 255);
    EXPECT_EQ(original[1].rgbRed, 250);

    std::vector<mx::RGBQUAD> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[static_cast<std::size_t>(i)] = {static_cast<mx::BYTE>(i), static_cast<mx::BYTE>(i),
                                             static_cast<mx::BYTE>(i), 0};
    front.PutPal(grey.data());
    // 256 entries of 4 bytes each are 1024 bytes. The pointer taken at the start is used again, so
    // the palette must also have stayed at its address.
    EXPECT_EQ(std::memcmp(palette, grey.data(), 1024), 0);
    front.PutPal(nullptr);
    EXPECT_EQ(std::memcmp(palette, original.data(), 1024), 0);
}

TEST(FrontEngine, ATokenHoldsTheResultLockUntilItIsHandedBack) {
    EngineFront front;
    mx::CriticalSection* resultLock = front.Engine()->GetResultObject()->result;
    // Tries the lock from a thread of its own, because a lock that lets its owner enter again
    // would look free to the thread that holds it.
    const auto freeOnAnotherThread = [resultLock] {
        bool entered = false;
        std::thread([&] {
            entered = resultLock->TryEnter();
            // A successful try has to be undone before the thread ends, or the lock would stay
            // taken and spoil the next check.
            if (entered)
                resultLock->Leave();
        }).join();
        return entered;
    };
    void* token = front.LockResult(true);
    ASSERT_NE(token, nullptr);
    EXPECT_FALSE(freeOnAnotherThread());
    // Handing the token back releases the lock and yields null, so the caller is left with no
    // token to use twice.
    EXPECT_EQ(front.LockResult(false, token), nullptr);
    EXPECT_TRUE(freeOnAnotherThread());
    // Releasing without a token is allowed and also gives null.
    EXPECT_EQ(front.LockResult(false, nullptr), nullptr);
}

TEST(FrontEngine, GetResultVerReadsTheEnginesCounter) {
    EngineFront front;
    *front.Engine()->GetResultVer() = 41;
    // The value was written directly into the engine's counter, so reading 41 shows that the front
    // keeps no copy of its own.
    EXPECT_EQ(front.GetResultVer(), 41u);
}

} // namespace
