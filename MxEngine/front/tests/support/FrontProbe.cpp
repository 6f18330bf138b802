// A build of the front for the loading tests, exporting a few plain functions. Each test copies it into a
// folder of its own, so the front finds its engine builds there and starts with fresh process-wide state
// (instance count, loaded build, processor verdict).
#include <cstdint>
#include <cwchar>
#include <string>

#include "MxEngine/front/CMxEngine21.h"
#include "platform/base/Cpu.h"

// C linkage keeps the plain name that a lookup in the loaded library needs, and default visibility
// exports it even when the build hides symbols.
#define PROBE_API extern "C" __attribute__((visibility("default")))

namespace {

// Stands in for the real processor, so a test can choose which engine build the front considers
// usable on any machine.
class FixedProcessor final : public mx::CpuQuery {
public:
    // Both values start at 0, which reports no optional features.
    std::uint32_t leaf1Ecx = 0;
    std::uint64_t xcr0 = 0;

    // Leaves 0 and 1 are answered and higher ones refused, with the output zeroed in either case.
    // Features reported in leaf 7, for example, are therefore absent.
    bool Cpuid(std::uint32_t leaf, std::uint32_t, mx::CpuidResult& out) override {
        out = {};
        if (leaf == 1)
            out.ecx = leaf1Ecx;
        return leaf <= 1;
    }
    std::uint64_t Xgetbv(std::uint32_t index) override { return index == 0 ? xcr0 : 0; }
};

// Global because its address is handed over and must stay valid after the call that sets it.
FixedProcessor g_processor;

// Opens the inherited engine pointer to the tests, which otherwise see just the public members.
class ProbeFront : public CMxEngine21 {
public:
    using CMxEngine21::CMxEngine21;
    bool HasEngine() const { return engine != nullptr; }
};

// These two stay at 0 for the life of the process unless a front calls back, and a front without
// an engine is expected not to.
int g_newVarCalls = 0;
int g_img8Calls = 0;

void CountNewVar(void*, int, int) {
    ++g_newVarCalls;
}

void CountImg8(void*, const unsigned char*, int, int, double) {
    ++g_img8Calls;
}

bool IsZero(const tagMX_VAR& v) {
    return v.f1 == 0.0f && v.f2 == 0.0f && v.i1 == 0 && v.i2 == 0;
}

} // namespace

// CPUID leaf 1 ECX and XGETBV(0) of the processor the front is to see.
PROBE_API void ProbeSetProcessor(std::uint32_t leaf1Ecx, std::uint64_t xcr0) {
    // The values are filled in before the query is installed, so its first use already sees them.
    g_processor.leaf1Ecx = leaf1Ecx;
    g_processor.xcr0 = xcr0;
    mx::SetCpuQuery(&g_processor);
}

PROBE_API void* ProbeCreate(int threads, int init) {
    // Converts to the base before the pointer becomes void*, because the other functions convert
    // back to exactly that type. The caller owns the front and ends it with ProbeDestroy.
    return static_cast<CMxEngine21*>(new ProbeFront(threads, init));
}

PROBE_API int ProbeHasEngine(void* front) {
    // Reverses the two conversions of ProbeCreate, so it is valid just for pointers that came from
    // there.
    return static_cast<ProbeFront*>(static_cast<CMxEngine21*>(front))->HasEngine() ? 1 : 0;
}

PROBE_API void ProbeDestroy(void* front) {
    CMxEngine21* owned = static_cast<CMxEngine21*>(front);
    // Stopping comes first, while the object is still complete.
    owned->Stop(false);
    delete owned;
}

// Calls every member of a front without an engine; returns the names of those that did not answer false,
// zero, null or an empty text (or, for the members that need no engine, their fixed answer), one per line.
PROBE_API const char* ProbeCheckNeutral(void* front) {
    // Static so that the returned text outlives the call. The next call overwrites it, so a caller
    // must read or copy it before then, and two threads must not call this together.
    static std::string failures;
    failures.clear();
    // Collects failures instead of ending at the first, so one run names all members that
    // misbehave.
    auto expect = [](bool ok, const char* member) {
        if (!ok)
            failures += std::string(member) + "\n";
    };
    CMxEngine21& f = *static_cast<CMxEngine21*>(front);
    const int id = MX_FILTER_NSKIP;

    expect(IsZero(f.GetVar(id)), "GetVar");
    expect(f.GetF1(id) == 0.0f && f.GetF1(id, 1) == 0.0f && f.GetF2(id) == 0.0f, "GetF1/GetF2");
    expect(f.GetI1(id) == 0 && f.GetI1(id, 1) == 0 && f.GetI2(id) == 0, "GetI1/GetI2");
    expect(f.GetPtr(id) == nullptr, "GetPtr");
    // 7 marks an output as untouched. GetF and GetI must replace it with 0, whereas many later
    // members must refuse and leave it in place.
    float f1 = 7.0f, f2 = 7.0f;
    f.GetF(id, f1, f2);
    expect(f1 == 0.0f && f2 == 0.0f, "GetF");
    int i1 = 7, i2 = 7;
    f.GetI(id, i1, i2);
    long l1 = 7, l2 = 7;
    f.GetI(id, l1, l2);
    expect(i1 == 0 && i2 == 0 && l1 == 0 && l2 == 0, "GetI");
    expect(f.GetVersion(id) == 0, "GetVersion");
    // The null test comes first, so a null answer is recorded rather than read.
    expect(f.GetStr(id) != nullptr && f.GetStr(id)[0] == L'\0', "GetStr");

    // Registered before the writes, so a notification from any of them would be counted, and
    // removed once they are done.
    f.SetCallbackOnNewVar(&CountNewVar, nullptr);
    f.PutVar(id, tagMX_VAR{1, 2, 3, 4});
    f.PutF1(id, 1);
    f.PutF2(id, 1);
    f.PutF(id, 1, 2);
    f.PutI1(id, 1);
    f.PutI2(id, 1);
    f.PutI(id, 1, 2);
    f.PutStr(id, L"text", 0);
    expect(g_newVarCalls == 0 && f.GetVersion(id) == 0, "Put*");
    f.RemoveCallbackOnNewVar(&CountNewVar, nullptr);
    expect(f.CanEdit(id), "CanEdit");
    expect(std::wcscmp(CMxEngine21::Tag(MX_VAR_LOG), L"MX_VAR_LOG") == 0, "Tag");
    expect(f.Tag2Id(L"MX_VAR_LOG") == MX_VAR_LOG && f.GetID(L"MX_VAR_LOG") == MX_VAR_LOG, "Tag2Id/GetID");

    float a = 7, b = 7, c = 7, d = 7, e = 7;
    int result = 7;
    expect(!f.GetStat(id, &a, &b, &c, &d, &e, &result) && a == 7 && result == 7, "GetStat");
    expect(!f.GetStatCalc(id), "GetStatCalc");
    expect(f.GetStatRate1(id) == 0 && f.GetStatRate2(id) == 0 && f.GetStatRate1v(id) == 0 &&
               f.GetStatRate2v(id) == 0 && f.GetStatLevel(id) == 0,
           "GetStatRate*/GetStatLevel");
    expect(f.GetStatRate1def(id) == 0 && f.GetStatRate2def(id) == 0 && f.GetStatLevelDef(id) == 0,
           "GetStat*def");
    f.PutStatCalc(id, true);
    f.PutStatRate1(id, 1);
    f.PutStatRate2(id, 1);
    f.PutStatRate1v(id, 1);
    f.PutStatRate2v(id, 1);
    f.PutStatLevel(id, 1);
    // The initialiser sets element 0 to 7 and the others to 0, which is why the checks look at
    // element 0.
    float spectrum[256] = {7};
    int hist[256] = {7};
    expect(f.GetStatHistFFT(id, spectrum, &a, 0) == 0 && spectrum[0] == 7, "GetStatHistFFT");
    expect(f.GetStatHist(id, hist, &a, 0) == 0 && hist[0] == 7, "GetStatHist");
    f.GetStatPulseHR(spectrum, true);
    expect(spectrum[0] == 7, "GetStatPulseHR");
    int count = 7;
    expect(f.GetCorrelation(1, 2, spectrum, &count, 256) == 0 && count == 7, "GetCorrelation");
    int window = 7;
    expect(f.GetAVG(id, &window, 0) == 0 && window == 7, "GetAVG");
    f.PutAVG(id, 10, 1.0f);
    f.PutAVG(id, 10);
    expect(!f.GetSumHist(0, spectrum, spectrum, 0), "GetSumHist");
    expect(!f.GetSrcLine(0, 0, spectrum, spectrum), "GetSrcLine");
    expect(!f.GetAura(hist, hist, hist, hist, 0, false, 256), "GetAura");

    f.RegLoad();
    f.RegSave();
    // Asking for a lock must have no effect here, so IsLocked still answers false.
    f.Lock(1);
    expect(!f.IsLocked(), "Lock/IsLocked");

    // Any non-null address serves as the mark, since the refused call must leave it as it was.
    void* buffer = &a;
    int width = 7, height = 7;
    expect(!f.GetResultPtr(1, &buffer, &width, &height) && buffer == &a && width == 7, "GetResultPtr");
    expect(!f.SetResultPtr(1, hist, 16, 16, true), "SetResultPtr");
    expect(f.LockResult(true) == nullptr && f.LockResult(false, nullptr) == nullptr, "LockResult");
    expect(f.GetResultVer() == 0, "GetResultVer");
    expect(f.GetImgSrc(&width, &height, hist) == 0 && width == 7 && hist[0] == 7, "GetImgSrc");
    expect(f.GetImgMX(0) == nullptr, "GetImgMX");
    expect(!f.SrcMaskLoad(L"mask.png") && !f.SrcMaskLoad(nullptr), "SrcMaskLoad");
    expect(!f.SrcMaskSave(L"mask.png"), "SrcMaskSave");
    expect(!f.SrcMaskErase(0, 0), "SrcMaskErase");
    expect(!f.SrcMaskIsSet(), "SrcMaskIsSet");
    expect(f.GetPal() == nullptr, "GetPal");
    mx::RGBQUAD palette[256] = {};
    f.PutPal(palette);
    f.PutPal(nullptr);

    expect(!f.IsStarted(), "IsStarted");
    // Called before the media is offered, so the refusals below are not merely those of a front
    // nobody started.
    f.Start();
    f.Pause(true);
    f.Reset();
    f.NewSource();
    f.Sync(0);
    f.SyncGlobal(0);
    // 4 by 4 pixels at 24 bits take 48 bytes.
    unsigned char pixels[48] = {};
    expect(!f.AddImage(pixels, 4, 4, 24, 1.0), "AddImage");
    mx::DWORD thermal[16] = {};
    expect(!f.AddThermal(thermal, 4, 4, 32, 1.0, 2.0), "AddThermal");
    // A consistent format: one channel of 2-byte samples at 44100 per second makes 88200 bytes per
    // second. A refusal thus cannot be blamed on the format.
    const mx::WAVEFORMATEX format{1, 1, 44100, 88200, 2, 16, 0};
    expect(!f.AddSound(&format, 1.0, pixels, sizeof pixels), "AddSound");
    f.SetCallbackOnImg8(&CountImg8, nullptr);
    f.SetCallbackOnImg8(nullptr, nullptr);
    expect(g_img8Calls == 0, "SetCallbackOnImg8");
    f.Stop(true);

    // Expected to answer true, like CanEdit above, unlike the neutral false of most members.
    expect(f.ValidateFace(pixels, 4, 4, 24, mx::RECT{0, 0, 2, 2}), "ValidateFace");
    f.setFace(1, 1, 2, 100, 0);
    f.GetFilter(id, 0, &a, &b, &result, &count);
    expect(a == 7 && result == 7, "GetFilter");
    f.SetFilter(id, 0, 1.0f, 2.0f, 0, 1);

    // No store can be captured, so the store members that follow get the null handle a caller
    // would be holding.
    expect(f.StoreCapture() == nullptr, "StoreCapture");
    f.StoreStart(nullptr);
    f.StoreStop(nullptr);
    f.StoreSetLen(10.0, nullptr);
    expect(f.StoreGetLen(nullptr) == 0.0, "StoreGetLen");
    double times[4] = {7};
    tagMX_VAR values[4] = {};
    expect(f.StoreGetData(id, 0.0, times, values, nullptr, 4) == 0 && times[0] == 7, "StoreGetData");
    expect(IsZero(f.StoreGetVar(id, 0.0, nullptr)), "StoreGetVar");
    f.StoreFree(nullptr);

    expect(f.CreateFaceEngine(L"face.xml") == nullptr, "CreateFaceEngine");
    int x[4] = {7};
    expect(f.FaceDetect(nullptr, x, x, x, x, x, pixels, 4, 4, 24) == 0 && x[0] == 7, "FaceDetect");
    // An empty text means that all checks passed; two failures would read "GetVar\nGetPtr\n".
    return failures.c_str();
}
