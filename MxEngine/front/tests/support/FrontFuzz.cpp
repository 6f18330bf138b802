/*
 * Drives one engine front from three threads with seeded random calls, then checks that it still
 * works. RunFrontFuzz builds a Fuzz whose calling thread makes the counted operations, while a
 * second thread sends pictures and a third starts, stops, pauses and locks the same front. Calls
 * on all three go through Guard, which turns an exception into a count and a first-failure text in
 * the shared report. When the operations are done the two helper threads are joined, and Recovers
 * then puts the front back into a known state and waits for a processed frame.
 */
#include "MxEngine/front/tests/support/FrontFuzz.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"

namespace {

// Bounds the random pictures, the result buffers and the buffer that receives a source picture, so
// the three must change together.
constexpr int kLargestFrameSide = 256;
// Every per-row or per-column output gets this many entries: more than any frame side the fuzz sends.
constexpr int kLineEntries = 4096;

// Mixes ordinary values with edge cases, all drawn from one seed. It has no lock, so each thread
// owns one; the host's is used under the host's lock. A seed repeats the draws of a thread but not
// the way the threads interleave.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    // Both ends are included, and lo must not exceed hi.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
    // The draw is 0 to 99, so 90 succeeds for 0 to 89, 0 never succeeds and 100 always does.
    bool Chance(int percent) { return Int(0, 99) < percent; }
    template <class T, std::size_t N> T Pick(const T (&values)[N]) { return values[Int(0, N - 1)]; }

    // One id in ten lies outside 0 to 487, starting with the direct neighbours -1 and 488 and
    // going out to the ends of int.
    int AnyId() { return Chance(90) ? Int(0, 487) : Pick({-1, -1000, 488, 489, 100000, INT_MIN, INT_MAX}); }
    int AnyBank() { return Chance(85) ? Int(0, 10) : Pick({-1, 11, 12, 1000, INT_MIN}); }
    // Half the values are small; the others are picked for comparisons, sizes and sums that go
    // wrong near zero, at powers of two or at the ends of int.
    int AnyInt() {
        if (Chance(50))
            return Int(-10, 300);
        return Pick({0, 1, -1, 2, 3, 4, 8, 16, 100, 5000, 5001, 65536, 100000, 1 << 20, INT_MAX, INT_MIN});
    }
    float AnyFloat() {
        if (Chance(50))
            return std::uniform_real_distribution<float>(-300.0f, 300.0f)(engine_);
        // NaN fails every ordered comparison, so a range check written as two comparisons can let
        // it through; the infinities and 3.4e38 overflow in later sums.
        const float inf = std::numeric_limits<float>::infinity();
        return Pick({0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, 1e30f, -1e30f, 3.4e38f, inf, -inf,
                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()});
    }
    std::wstring AnyText() {
        static const wchar_t* const kTexts[] = {
            L"",
            L"nan",
            L"inf",
            L"-1e39",
            L"1e30",
            L"abc",
            L"0",
            L"-5",
            L"12.5xyz",
            L"((((",
            L"A1+*/",
            L"MX_VAR_STAT_RES_A1*2+MX_VAR_STAT_RES_F1",
            L"MX_VAR_STAT_RES_A1/0",
            L"1/0",
            L")))(((",
            L"--1",
            L"MX_VAR_K",
            L"MX_VAR_STAT_RES_FN01",
            L"1+2+3+4+5+6+7+8+9*2*3*4*5*6*7*8",
            L"\\..\\..\\x.png",
        };
        if (Chance(80))
            return Pick(kTexts);
        // One text in five is random. One in ten of those may reach 20000 characters, so about 2%
        // of all texts can be long; the others have at most 40.
        std::wstring text(static_cast<std::size_t>(Int(1, Chance(10) ? 20000 : 40)), L'x');
        // Characters start at 1, so no terminator falls inside the text and c_str() passes its
        // full length.
        for (wchar_t& c : text)
            c = static_cast<wchar_t>(Int(1, Chance(90) ? 127 : 0x10FFFF));
        return text;
    }

private:
    std::mt19937_64 engine_;
};

// A front whose host answers the engine's settings reads with garbage now and then.
class GarbageHost : public CMxEngine21 {
public:
    explicit GarbageHost(std::uint64_t seed) : CMxEngine21(2, 0), random_(seed) {}
    // Stops the engine while this class is still whole. Later, the lock and the generator would be
    // gone and a settings read from an engine thread would no longer reach the overrides below.
    ~GarbageHost() override { Stop(false); }

    // From now on every settings read answers the default, as a host with nothing stored does.
    void BeHonest() { honest_.store(true); }

    int GetProfileIntEx(const wchar_t*, const wchar_t*, int defaultValue) override {
        // Settings may be read from several threads at once, and drawing a number changes the
        // generator.
        std::lock_guard hold(lock_);
        return honest_.load() || random_.Chance(70) ? defaultValue : random_.AnyInt();
    }
    int GetProfileStringEx(const wchar_t*, const wchar_t*, wchar_t* buffer, int size,
                           const wchar_t* defaultValue) override {
        std::lock_guard hold(lock_);
        // A null default becomes an empty text, because building a std::wstring from null is
        // undefined.
        const std::wstring text = random_.Chance(60)
                                      ? std::wstring(defaultValue != nullptr ? defaultValue : L"")
                                      : random_.AnyText();
        if (buffer == nullptr || size <= 0)
            return 0;
        // Leaves room for the terminator: a size of 8 takes at most 7 characters, and a size of 1
        // gives an empty text and the answer 0.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::copy_n(text.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<int>(n);
    }
    int GetProfileBinEx(const wchar_t*, const wchar_t*, void* buffer, int size) override {
        std::lock_guard hold(lock_);
        // A null buffer asks for the stored length. The answer is either 0, for nothing stored, or
        // a length unrelated to what the caller expects.
        if (buffer == nullptr)
            return honest_.load() || random_.Chance(70) ? 0
                                                        : random_.Pick({1, 16, 17, 64, 768, 3072, 100000});
        // One random byte value fills the whole buffer. A negative size is cut to 0, as its
        // conversion to size_t would make it huge.
        std::memset(buffer, random_.Int(0, 255), static_cast<std::size_t>(std::max(size, 0)));
        return size;
    }

private:
    // Atomic because it is set without taking the lock.
    std::atomic<bool> honest_{false};
    std::mutex lock_;
    Random random_;
};

// One picture with its claimed shape. The sides may be zero or negative, and then the pixels hold
// just a spare byte.
struct Frame {
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
    int bits = 8;
};

// Builds a picture whose buffer matches its claimed sides and depth, even where those make no
// sense.
Frame AnyFrame(Random& random) {
    Frame f;
    f.width = random.Chance(90) ? random.Int(1, kLargestFrameSide) : random.Pick({0, -8, 7, 8});
    f.height = random.Chance(90) ? random.Int(1, kLargestFrameSide) : random.Pick({0, -8, 7, 8});
    f.bits = random.Chance(90) ? random.Pick({8, 24, 16}) : random.Pick({0, 1, 7, 32});
    const long long pixels = static_cast<long long>(std::max(f.width, 0)) * std::max(f.height, 0);
    // Bits are rounded up to whole bytes, with at least one: 7 gives 1, 16 gives 2 and 0 is raised
    // to 1. The extra byte keeps data() usable for an empty picture. A 10 by 10 picture at 24 bits
    // gets 301 bytes.
    f.pixels.resize(static_cast<std::size_t>(pixels * std::max((f.bits + 7) / 8, 1) + 1));
    const int level = random.Int(0, 255);
    // Adds 0 to 12 to the base level, a faint texture rather than a flat picture. The cast wraps:
    // level 250 plus 12 becomes 6.
    for (std::size_t i = 0; i < f.pixels.size(); ++i)
        f.pixels[i] = static_cast<unsigned char>(level + i * 7 % 13);
    return f;
}

// Advances the caller's clock by 0.04 on each call, even when it answers with an odd time, so the
// next ordinary time carries on as if nothing had happened.
double AnyTime(Random& random, double& clock) {
    clock += 0.04;
    if (random.Chance(95))
        return clock;
    return random.Pick({0.0, -1.0, clock, clock - 1.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()});
}

// Owns the front together with what the calls hand to it. The buffer, id and store lists are
// touched on the calling thread alone and therefore have no lock.
class Fuzz {
public:
    // The host's seed is altered so that its answers do not follow the same sequence as the
    // operations; the two helper threads use offsets for the same reason.
    Fuzz(std::uint64_t seed, FuzzReport& report)
        : seed_(seed), random_(seed), report_(report), front_(seed ^ 0x5eed), folder_(MakeFolder(seed)) {}
    ~Fuzz() { std::filesystem::remove_all(folder_); }

    // Starts the front once before any other thread exists, so the values saved for Recovers are
    // those of an undisturbed start.
    void Run(long operations) {
        front_.Start();
        for (int id = 0; id < MX_VAR_CNT; ++id)
            started_[static_cast<std::size_t>(id)] = front_.GetVar(id);
        std::atomic<bool> done{false};
        std::thread frames([&] {
            Random random(seed_ + 11);
            double clock = 0.0;
            while (!done.load()) {
                // Frames come from this thread only: the engine takes one frame at a time and leaves
                // serialising its callers to the host. A null picture ends the source.
                const Frame f = AnyFrame(random);
                const bool ending = random.Chance(2);
                // Each thread writes counters of its own, so plain longs do; the joins make them
                // visible to the caller.
                ++report_.frames;
                // An accepted picture adds 1. The failure text carries the bit depth in place of a
                // call number, as in "from frame 24".
                report_.framesTaken += Guard("frame", f.bits, [&] {
                    return front_.AddImage(ending ? nullptr : const_cast<unsigned char*>(f.pixels.data()),
                                           f.width, f.height, f.bits, AnyTime(random, clock));
                });
            }
        });
        std::thread control([&] {
            Random random(seed_ + 23);
            while (!done.load()) {
                ++report_.controls;
                // Kinds 0 to 6 have a case each and 7 falls to the default.
                const int kind = random.Int(0, 7);
                Guard("control", kind, [&] { Control(kind, random); });
                std::this_thread::yield();
            }
        });
        // This loop sets the length of the run: the helper threads go on until it ends. With zero
        // operations the recovery check still takes place.
        for (long i = 0; i < operations; ++i) {
            ++report_.operations;
            const int kind = random_.Int(0, 17);
            Guard("operation", kind, [&] { Operation(kind); });
        }
        // Recovers sends pictures itself and needs the front to stay started, so both helper
        // threads must have ended before it begins.
        done.store(true);
        frames.join();
        control.join();
        report_.recovered = Recovers();
    }

private:
    static std::filesystem::path MakeFolder(std::uint64_t seed) {
        // The seed is in the name, so runs with different seeds do not share files; two
        // simultaneous runs with one seed would.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("mx_front_fuzz_" + std::to_string(seed));
        std::filesystem::create_directories(folder);
        // A real signature followed by noise gets past a check of the file type and reaches the
        // code that reads the contents.
        std::ofstream(folder / "noise.png") << "\x89PNG\r\n\x1a\n garbage";
        std::ofstream(folder / "noise.gif") << "GIF89a\xff\xff\xff\xff\x80";
        // Opening the stream is enough to create a file of zero bytes.
        std::ofstream(folder / "empty.bmp");
        return folder;
    }

    // Runs one call; an exception out of the front is a fault, reported with what was called.
    template <class Call> auto Guard(const char* what, int kind, Call&& call) -> decltype(call()) {
        try {
            return call();
        } catch (const std::exception& e) {
            Fail(what, kind, e.what());
        } catch (...) {
            Fail(what, kind, "unknown exception");
        }
        // After an exception a call with a result answers its zero value, so a picture that threw
        // does not count as taken. A void call has nothing to return, and the branch must not be
        // compiled for it.
        if constexpr (!std::is_void_v<decltype(call())>)
            return {};
    }
    // All three threads can come here, hence the lock. The old count is tested, so the first
    // exception alone sets the text, for example "std::bad_alloc from operation 5".
    void Fail(const char* what, int kind, const char* exception) {
        std::lock_guard hold(reportLock_);
        if (report_.escapedExceptions++ == 0)
            report_.firstFailure = std::string(exception) + " from " + what + " " + std::to_string(kind);
    }

    // Leaves the front in whatever state the last draws produced, perhaps paused, stopped or
    // locked; Recovers undoes that.
    void Control(int kind, Random& random) {
        switch (kind) {
        case 0:
            front_.Start();
            break;
        case 1:
            front_.Stop(random.Chance(80));
            break;
        case 2:
            front_.NewSource();
            break;
        case 3:
            front_.Pause(random.Chance(50));
            break;
        case 4:
            front_.Reset();
            break;
        case 5:
            front_.Sync(random.Int(0, 3));
            break;
        case 6:
            front_.SyncGlobal(random.Int(0, 3));
            break;
        default:
            front_.Lock(random.Chance(20) ? 1 : 0);
            break;
        }
    }

    // Makes one group of related calls. Answers are mostly discarded, since what is tested is that
    // the calls return. Output buffers are fresh in each case and large enough for what is asked.
    void Operation(int kind) {
        Random& r = random_;
        switch (kind) {
        case 0:
            front_.PutF1(r.AnyId(), r.AnyFloat());
            break;
        case 1:
            front_.PutI1(r.AnyId(), r.AnyInt());
            break;
        case 2:
            front_.PutI(r.AnyId(), r.AnyInt(), r.AnyInt());
            front_.PutF(r.AnyId(), r.AnyFloat(), r.AnyFloat());
            break;
        case 3:
            front_.PutVar(r.AnyId(), tagMX_VAR{r.AnyFloat(), r.AnyFloat(), r.AnyInt(), r.AnyInt()});
            break;
        case 4: {
            const int id = r.AnyId();
            (void)front_.GetVar(id);
            (void)front_.GetF1(id, r.AnyBank());
            (void)front_.GetI1(id, r.AnyBank());
            (void)front_.GetPtr(id);
            (void)front_.GetVersion(id);
            // Walking to the terminator reads the whole text, so a pointer to freed or
            // unterminated memory has a chance to show itself.
            const wchar_t* text = front_.GetStr(id);
            if (text != nullptr)
                (void)std::wcslen(text);
            break;
        }
        case 5: {
            // Mostly the formula variables, whose texts are parsed.
            const int id = r.Chance(70) ? r.Int(284, 293) : r.AnyId();
            const std::wstring text = r.AnyText();
            front_.PutStr(id, r.Chance(5) ? nullptr : text.c_str(), r.AnyInt());
            break;
        }
        case 6: {
            (void)CMxEngine21::Tag(r.AnyId());
            const std::wstring text = r.AnyText();
            (void)front_.Tag2Id(text.c_str());
            (void)front_.GetID(r.Chance(10) ? nullptr : text.c_str());
            break;
        }
        case 7: {
            const int id = r.AnyId();
            float values[5];
            int result = 0;
            (void)front_.GetStat(id, &values[0], &values[1], &values[2], &values[3], &values[4], &result);
            (void)front_.GetStatCalc(id);
            front_.PutStatCalc(id, r.Chance(50));
            front_.PutStatRate1(id, r.AnyFloat());
            front_.PutStatLevel(id, r.AnyFloat());
            std::vector<int> hist(256);
            std::vector<float> spectrum(256);
            float scale = 0.0f;
            (void)front_.GetStatHist(r.Chance(50) ? r.Int(126, 148) : id, hist.data(), &scale, r.AnyBank());
            (void)front_.GetStatHistFFT(id, spectrum.data(), &scale, r.AnyBank());
            front_.GetStatPulseHR(spectrum.data(), r.Chance(50));
            int window = 0;
            (void)front_.GetAVG(id, &window, r.AnyBank());
            front_.PutAVG(id, r.AnyInt());
            const int capacity = r.Int(0, 64);
            // A pair takes two floats, and two spare ones keep the pointer usable when the
            // capacity is 0: a capacity of 64 gives 130 entries.
            std::vector<float> pairs(static_cast<std::size_t>(capacity) * 2 + 2);
            int count = 0;
            (void)front_.GetCorrelation(id, r.AnyId(), pairs.data(), &count, capacity);
            break;
        }
        case 8: {
            std::vector<float> a(kLineEntries), b(kLineEntries);
            (void)front_.GetSumHist(r.Int(-2, 8), a.data(), b.data(), r.AnyBank());
            (void)front_.GetSrcLine(r.AnyInt(), r.AnyInt(), a.data(), b.data());
            // The last argument of GetAura is drawn up to the length of these arrays, never above
            // it.
            std::vector<int> o1(kLineEntries), o2(kLineEntries), o3(kLineEntries), o4(kLineEntries);
            (void)front_.GetAura(o1.data(), o2.data(), o3.data(), o4.data(), r.AnyInt(), r.Chance(50),
                                 r.Int(0, kLineEntries));
            break;
        }
        case 9:
            if (r.Chance(50))
                front_.RegLoad();
            else
                front_.RegSave();
            (void)front_.IsLocked();
            break;
        case 10: {
            const int w = r.Chance(80) ? r.Int(0, kLargestFrameSide) : r.AnyInt();
            const int h = r.Chance(80) ? r.Int(0, kLargestFrameSide) : r.AnyInt();
            // A side such as 300 or INT_MAX makes the request an unregistration with null and zero
            // sizes, so no huge allocation is tried.
            const bool sized = w > 0 && h > 0 && w <= kLargestFrameSide && h <= kLargestFrameSide;
            // Growing the list moves just the owning pointers, so the pixels stay at the address
            // that was registered.
            auto buffer = std::make_unique<std::vector<std::uint32_t>>(
                sized ? static_cast<std::size_t>(w) * static_cast<std::size_t>(h) : 0);
            const int id = r.Chance(70) ? r.Pick({32, 8192, 2, 512, 1, 256}) : r.AnyInt();
            // A buffer is registered only with the size it has; it is kept until no registration names it.
            front_.SetResultPtr(id, sized ? buffer->data() : nullptr, sized ? w : 0, sized ? h : 0,
                                r.Chance(50));
            registered_.push_back(id);
            buffers_.push_back(std::move(buffer));
            // Caps the memory held: a buffer takes at most 256 * 256 * 4 bytes, or 256 KiB, and
            // the 65th triggers the release of all of them.
            if (buffers_.size() > 64)
                UnregisterBuffers();
            void* registered = nullptr;
            int rw = 0, rh = 0;
            (void)front_.GetResultPtr(r.AnyInt(), &registered, &rw, &rh);
            // The token goes back within the same case, so no result lock is carried over into a
            // later registration or release.
            void* token = front_.LockResult(true);
            (void)front_.GetResultVer();
            front_.LockResult(false, token);
            break;
        }
        case 11: {
            int w = 0, h = 0;
            // Three bytes for each pixel of the largest picture, 196608 in all.
            std::vector<unsigned char> picture(static_cast<std::size_t>(kLargestFrameSide) *
                                               kLargestFrameSide * 3);
            (void)front_.GetImgSrc(&w, &h, r.Chance(50) ? picture.data() : nullptr);
            (void)front_.GetImgMX(r.Int(-2, 5));
            break;
        }
        case 12: {
            // Saving can pick any of these names, so a noise file may later hold a real mask and
            // the missing one may exist.
            const std::filesystem::path path = folder_ / r.Pick({"noise.png", "noise.gif", "empty.bmp",
                                                                 "missing.png", "saved.png", "saved.bmp"});
            const std::wstring wide = path.wstring();
            switch (r.Int(0, 3)) {
            case 0:
                (void)front_.SrcMaskLoad(r.Chance(20) ? nullptr : wide.c_str());
                break;
            case 1:
                (void)front_.SrcMaskSave(wide.c_str());
                break;
            case 2:
                (void)front_.SrcMaskErase(r.AnyInt(), r.AnyInt());
                break;
            default:
                (void)front_.SrcMaskIsSet();
                break;
            }
            break;
        }
        case 13: {
            mx::RGBQUAD* palette = front_.GetPal();
            std::vector<mx::RGBQUAD> own(256, mx::RGBQUAD{1, 2, 3, 4});
            // Half of the time the engine's own 256 entries are copied, so that it may be handed
            // its current palette back.
            if (palette != nullptr && r.Chance(50))
                own.assign(palette, palette + 256);
            front_.PutPal(r.Chance(30) ? nullptr : own.data());
            break;
        }
        case 14: {
            const int w = r.Int(-2, 64), h = r.Int(-2, 64);
            // Negative sides count as 0, and the spare element keeps the pointer usable: -2 by 64
            // gives one element, 64 by 64 gives 4097.
            std::vector<mx::DWORD> thermal(static_cast<std::size_t>(std::max(w, 0) * std::max(h, 0)) + 1);
            (void)front_.AddThermal(thermal.data(), w, h, r.AnyInt(), r.AnyFloat(), r.AnyFloat());
            std::vector<unsigned char> samples(256);
            // All fields are zero, including channels, rate and block size, which would break a
            // division by them.
            mx::WAVEFORMATEX format{};
            (void)front_.AddSound(r.Chance(30) ? nullptr : &format, r.AnyFloat(), samples.data(),
                                  static_cast<int>(samples.size()));
            break;
        }
        case 15: {
            // Reads the front from inside its own notification, so a lock held around the callback
            // that cannot be taken again would hang here. Being static, the pointer is the same
            // when it is removed.
            static const MxNewVarCallback reader = [](void* front, int id, int) {
                (void)static_cast<CMxEngine21*>(front)->GetF1(id);
            };
            // Touches the last byte that the sides promise, index 15 for 4 by 4, so a buffer that
            // is too short can be noticed.
            static const MxImg8Callback img8 = [](void*, const unsigned char* grey, int w, int h, double) {
                if (grey != nullptr && w > 0 && h > 0)
                    (void)grey[static_cast<std::size_t>(w) * static_cast<std::size_t>(h) - 1];
            };
            if (r.Chance(50))
                front_.SetCallbackOnNewVar(reader, &front_);
            else
                front_.RemoveCallbackOnNewVar(reader, &front_);
            front_.SetCallbackOnImg8(r.Chance(50) ? img8 : nullptr, nullptr);
            break;
        }
        case 16: {
            // An empty list forces a capture, which keeps the index range below from becoming 0 to
            // -1.
            if (stores_.empty() || r.Chance(20))
                stores_.push_back(front_.StoreCapture());
            void* store = stores_[static_cast<std::size_t>(r.Int(0, static_cast<int>(stores_.size()) - 1))];
            const int capacity = r.Int(0, 32);
            std::vector<double> times(static_cast<std::size_t>(capacity) + 1);
            std::vector<tagMX_VAR> values(static_cast<std::size_t>(capacity) + 1);
            switch (r.Int(0, 5)) {
            case 0:
                front_.StoreStart(store);
                break;
            case 1:
                front_.StoreStop(store);
                break;
            case 2:
                front_.StoreSetLen(r.AnyFloat(), r.Chance(10) ? nullptr : store);
                break;
            case 3:
                (void)front_.StoreGetData(r.AnyId(), r.AnyFloat(), times.data(), values.data(),
                                          r.Chance(10) ? nullptr : store, capacity);
                break;
            case 4:
                (void)front_.StoreGetVar(r.AnyId(), r.AnyFloat(), store);
                break;
            default:
                front_.StoreFree(store);
                // Drops every copy of the freed handle, so it is neither used again nor freed a
                // second time by Recovers.
                std::erase(stores_, store);
                break;
            }
            break;
        }
        default: {
            float rate = 0, cutoff = 0;
            int highPass = 0, active = 0;
            front_.GetFilter(r.AnyId(), r.AnyInt(), &rate, &cutoff, &highPass, &active);
            front_.SetFilter(r.AnyId(), r.AnyInt(), r.AnyFloat(), r.AnyFloat(), r.AnyInt(), r.AnyInt());
            break;
        }
        }
    }

    // Result buffers may be drawn into until no registration names them any more.
    void UnregisterBuffers() {
        // All registrations go before any buffer is freed; the other order would leave the engine
        // drawing into freed memory.
        for (const int id : registered_)
            front_.SetResultPtr(id, nullptr, 0, 0, true);
        registered_.clear();
        buffers_.clear();
    }

    // Once the host answers with sound settings again and the variables the fuzz wrote hold what they held
    // after the first start, a start makes the engine take good frames and process them.
    bool Recovers() {
        front_.BeHonest();
        // Restoring comes before the start, so the engine does not begin with the random values
        // written during the run.
        for (int id = 0; id < MX_VAR_CNT; ++id)
            front_.PutVar(id, started_[static_cast<std::size_t>(id)]);
        for (void* store : stores_)
            front_.StoreFree(store);
        stores_.clear();
        UnregisterBuffers();
        // The control thread may have left the front locked or paused.
        front_.Lock(0);
        front_.Start();
        front_.Pause(false);
        // These two must follow the restore above, which writes all variables and would replace
        // them.
        front_.PutI1(MX_FILTER_FPSDIV_RQST, 1);
        front_.PutI1(MX_VAR_THREADS_MAX, 2);
        // The engine takes frames on its own threads and may drop those that come while it is busy, so frames
        // go on until one has been processed; an engine that never processes one again has not recovered.
        std::vector<unsigned char> frame(64 * 48, 100);
        double time = 1000.0;
        // A steady clock keeps the limit at 20 seconds even if the system time is changed.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
            // The pattern runs from 80 to 119 and shifts by 3 per frame, so consecutive pictures
            // differ: the first pixel is 80, then 83, and after 119 it wraps to 82.
            for (std::size_t k = 0; k < frame.size(); ++k)
                frame[k] = static_cast<unsigned char>(80 + (k + static_cast<std::size_t>(i) * 3) % 40);
            front_.AddImage(frame.data(), 64, 48, 8, time += 0.04);
            // The first ten frames go out back to back. From the eleventh on the counter is read
            // after each frame, with a 5 ms pause that gives the engine's threads time to work.
            if (i >= 10 && front_.GetI1(MX_VAR_NFRAME_OUTF) > 0)
                return true;
            if (i >= 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::uint64_t seed_;
    Random random_;
    // Belongs to the caller and must outlive this object.
    FuzzReport& report_;
    std::mutex reportLock_;
    GarbageHost front_;
    std::filesystem::path folder_;
    // Declared after the front and therefore destroyed before it. Recovers has emptied the list by
    // then, so the front is not left with a registered buffer that is gone.
    std::vector<std::unique_ptr<std::vector<std::uint32_t>>> buffers_;
    // Ids in the order they were registered, repeats included.
    std::vector<int> registered_;
    std::array<tagMX_VAR, MX_VAR_CNT> started_{};
    std::vector<void*> stores_;
};

} // namespace

FuzzReport RunFrontFuzz(std::uint64_t seed, long operations) {
    FuzzReport report;
    // The report is declared first because the fuzz keeps a reference to it until its destructor
    // has run.
    Fuzz fuzz(seed, report);
    fuzz.Run(operations);
    return report;
}
