// Build selection and loading. Every test lays out a folder of its own: a copy of the front (the probe build)
// and fake engine builds under the names the front looks for. The fakes log what happens to them into
// "calls.log" in that folder.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Feature bits as CPUID leaf 1 reports them in ECX. The system sets the OSXSAVE bit once it has
// enabled XSAVE, and only then can XCR0 be read.
constexpr std::uint32_t kSsse3 = 1u << 9;
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;
// Bits 1 and 2 of XCR0, 0x2 for the SSE registers and 0x4 for the upper AVX halves; both are
// needed before AVX code may run.
constexpr std::uint64_t kSseAndAvxState = 0x6;

const char* const kAvxFile = "libMxEngineAVX.so";
const char* const kSseFile = "libMxEngineSSE.so";

// Fake has everything the front asks for; WithoutFactory loads as a library but lacks the function
// that makes engines.
enum class Build { Fake, WithoutFactory };

// One folder with the front and the given engine builds, and the front loaded from it.
class FrontFolder {
public:
    FrontFolder() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X in
        // place.
        char pattern[] = "/tmp/mx_front_XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        folder_ = made != nullptr ? made : "";
    }
    ~FrontFolder() {
        // The front is unloaded before its folder goes, so nothing is still mapped from the files
        // when they are removed.
        if (probe_ != nullptr)
            dlclose(probe_);
        std::error_code ignored;
        // The overload with an error code does not throw for file system errors, which matters in
        // a destructor.
        fs::remove_all(folder_, ignored);
    }
    FrontFolder(const FrontFolder&) = delete;
    FrontFolder& operator=(const FrontFolder&) = delete;

    void AddBuild(const char* name, Build build = Build::Fake) {
        // The name decides which build the front takes the copy for; the contents are the same
        // fake under either name.
        fs::copy_file(build == Build::Fake ? FAKE_BUILD_FILE : FAKE_BUILD_WITHOUT_FACTORY_FILE,
                      folder_ / name);
    }

    // Loads the front through the given path (absolute unless a relative one is wanted).
    void LoadFront(const fs::path& loadPath = {}) {
        // The front is copied into the folder because it looks for builds beside itself. Each test
        // thus has a library file of its own, with its own static state, and no processor verdict
        // carries over from another test.
        const fs::path front = folder_ / "libMxEngine.so";
        fs::copy_file(FRONT_PROBE_FILE, front);
        const fs::path path = loadPath.empty() ? front : loadPath;
        probe_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Ends only this function when it fails; the function pointers below then stay null.
        ASSERT_NE(probe_, nullptr) << dlerror();
        setProcessor = Symbol<void (*)(std::uint32_t, std::uint64_t)>("ProbeSetProcessor");
        create = Symbol<void* (*)(int, int)>("ProbeCreate");
        hasEngine = Symbol<int (*)(void*)>("ProbeHasEngine");
        destroy = Symbol<void (*)(void*)>("ProbeDestroy");
        checkNeutral = Symbol<const char* (*)(void*)>("ProbeCheckNeutral");
    }

    // The processor bits stay the same and only the state saved by the system changes, so false
    // means an AVX processor whose system does not support it, and the front takes the SSE build.
    void SetAvxUsable(bool usable) { setProcessor(kSsse3 | kOsxsave | kAvx, usable ? kSseAndAvxState : 0); }

    // The events logged by the fake builds, in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        // Read afresh on each call, so a test can compare the log before and after a step. A
        // missing file gives an empty list, which is what the tests without any loaded build
        // expect.
        std::ifstream log(folder_ / "calls.log");
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    // The events of the builds' lifetimes (loading, unloading, engines made and deleted), without the slots.
    std::vector<std::string> Lifetime() const {
        // Loading, unloading and deleting are recognised by the end of the line. The line for a
        // new engine ends in a pointer, so it is searched for its name instead; Init, Stop and the
        // callback lines drop out.
        std::vector<std::string> lines;
        for (const std::string& line : Calls())
            if (line.ends_with(" load") || line.ends_with(" unload") || line.ends_with(" delete") ||
                line.find(" engineCreateBase ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    const fs::path& Folder() const { return folder_; }

    void (*setProcessor)(std::uint32_t, std::uint64_t) = nullptr;
    void* (*create)(int threads, int init) = nullptr;
    int (*hasEngine)(void* front) = nullptr;
    void (*destroy)(void* front) = nullptr;
    const char* (*checkNeutral)(void* front) = nullptr;

private:
    template <class F> F Symbol(const char* name) {
        void* address = dlsym(probe_, name);
        // Reports a missing probe function by name, since the null pointer would otherwise only
        // show when it is called.
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<F>(address);
    }

    fs::path folder_;
    void* probe_ = nullptr;
};

std::string Created(const char* file, int threads, void* host) {
    char text[160];
    // Must match the fake's log line character for character, including the way %p prints the host
    // pointer.
    std::snprintf(text, sizeof text, "%s engineCreateBase threads=%d host=%p", file, threads, host);
    return text;
}

std::string Event(const char* file, const char* event) {
    return std::string(file) + " " + event;
}

// What the processor and the system report, and the build to expect; a null expectedBuild means
// that none may be loaded.
struct ProcessorCase {
    const char* name;
    std::uint32_t leaf1Ecx;
    std::uint64_t xcr0;
    const char* expectedBuild;
};

void PrintTo(const ProcessorCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessorChoice : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorChoice, LoadsTheBuildTheProcessorAndSystemSupport) {
    const ProcessorCase& c = GetParam();
    FrontFolder folder;
    folder.AddBuild(kAvxFile);
    folder.AddBuild(kSseFile);
    folder.LoadFront();
    // Has to come before the first front is made, because the verdict reached then is kept.
    folder.setProcessor(c.leaf1Ecx, c.xcr0);

    // Two distinct arguments that can be traced in the log: 3 must reach the factory as the thread
    // count and 5 must reach Init.
    void* front = folder.create(3, 5);
    if (c.expectedBuild == nullptr) {
        EXPECT_EQ(folder.hasEngine(front), 0);
        EXPECT_THAT(folder.Calls(), IsEmpty());
    } else {
        EXPECT_EQ(folder.hasEngine(front), 1);
        // The full order of construction: the library is loaded, the engine made with the front as
        // its host, initialised, asked for its instance, and only then given the recorder
        // callback.
        EXPECT_THAT(folder.Calls(),
                    ElementsAre(Event(c.expectedBuild, "load"), Created(c.expectedBuild, 3, front),
                                Event(c.expectedBuild, "Init 5"), Event(c.expectedBuild, "GetInstance"),
                                Event(c.expectedBuild, "SetCallbackOnNewVar")));
    }
    folder.destroy(front);
}

// The three cases after the first each lack one condition for AVX: the processor bit, the OSXSAVE
// bit, or the AVX state, where 0x2 has the SSE bit without 0x4. All three fall back to the SSE
// build.
INSTANTIATE_TEST_SUITE_P(
    Front, ProcessorChoice,
    ::testing::Values(ProcessorCase{"AvxUsable", kSsse3 | kOsxsave | kAvx, kSseAndAvxState, kAvxFile},
                      ProcessorCase{"NoAvx", kSsse3 | kOsxsave, kSseAndAvxState, kSseFile},
                      ProcessorCase{"SystemWithoutXsave", kSsse3 | kAvx, kSseAndAvxState, kSseFile},
                      ProcessorCase{"SystemSavesNoAvxState", kSsse3 | kOsxsave | kAvx, 0x2, kSseFile},
                      // Without SSSE3 neither build can run: no build is loaded.
                      ProcessorCase{"NoSsse3", kOsxsave, kSseAndAvxState, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The missing AVX file is no obstacle, as the SSE build is tried next; the thread count of -1 is
// passed on unchanged.
TEST(FrontLoading, OnlyTheSseBuildPresentOnAnAvxProcessorLoadsIt) {
    FrontFolder folder;
    folder.AddBuild(kSseFile);
    folder.LoadFront();
    folder.SetAvxUsable(true);

    void* front = folder.create(-1, 0);
    EXPECT_EQ(folder.hasEngine(front), 1);
    folder.destroy(front);
    EXPECT_THAT(folder.Lifetime(), ElementsAre(Event(kSseFile, "load"), Created(kSseFile, -1, front),
                                               Event(kSseFile, "delete"), Event(kSseFile, "unload")));
}

TEST(FrontLoading, WithoutBuildsTheFrontHasNoEngineAndEveryMemberIsNeutral) {
    FrontFolder folder;
    folder.LoadFront();
    folder.SetAvxUsable(true);

    void* front = folder.create(-1, 0);
    EXPECT_EQ(folder.hasEngine(front), 0);
    EXPECT_STREQ(folder.checkNeutral(front), "");
    folder.destroy(front);
    // Nothing was logged, so the front neither loaded a build nor made an engine.
    EXPECT_THAT(folder.Calls(), IsEmpty());
}

// Falling back is for a build that cannot be loaded. Here the AVX file loads, so the choice is
// made, and the SSE build lying beside it stays untouched.
TEST(FrontLoading, ABuildWithoutTheFactoryGivesNoEngineAndNoOtherBuildIsTried) {
    FrontFolder folder;
    folder.AddBuild(kAvxFile, Build::WithoutFactory);
    folder.AddBuild(kSseFile);
    folder.LoadFront();
    folder.SetAvxUsable(true);

    void* front = folder.create(-1, 0);
    EXPECT_EQ(folder.hasEngine(front), 0);
    EXPECT_STREQ(folder.checkNeutral(front), "");
    folder.destroy(front);
    // The useless build must also be released again, at the latest when the front is destroyed.
    EXPECT_THAT(folder.Calls(), ElementsAre(Event(kAvxFile, "load"), Event(kAvxFile, "unload")));
}

TEST(FrontLoading, FrontsShareOneLoadAndTheLastOneUnloads) {
    FrontFolder folder;
    folder.AddBuild(kAvxFile);
    folder.AddBuild(kSseFile);
    folder.LoadFront();
    folder.SetAvxUsable(true);

    void* first = folder.create(-1, 0);
    void* second = folder.create(2, 0);
    EXPECT_EQ(folder.hasEngine(first), 1);
    EXPECT_EQ(folder.hasEngine(second), 1);
    folder.destroy(first);
    // One load line for two engines, and no unload yet: the second engine still runs code from the
    // library.
    EXPECT_THAT(folder.Lifetime(), ElementsAre(Event(kAvxFile, "load"), Created(kAvxFile, -1, first),
                                               Created(kAvxFile, 2, second), Event(kAvxFile, "delete")));
    // With the last front gone the unload follows the second delete; the other way round, the
    // engine's destructor would no longer be mapped.
    folder.destroy(second);
    EXPECT_THAT(folder.Lifetime(), ElementsAre(Event(kAvxFile, "load"), Created(kAvxFile, -1, first),
                                               Created(kAvxFile, 2, second), Event(kAvxFile, "delete"),
                                               Event(kAvxFile, "delete"), Event(kAvxFile, "unload")));
}

TEST(FrontLoading, DestructionRemovesTheRecorderCallbackBeforeDeletingTheEngine) {
    FrontFolder folder;
    folder.AddBuild(kAvxFile);
    folder.LoadFront();
    folder.SetAvxUsable(true);

    void* front = folder.create(-1, 0);
    // Marks the end of the construction events, so that only what destroy adds is compared.
    const std::size_t before = folder.Calls().size();
    folder.destroy(front);
    // The callback was registered with the front as its context, so it has to be removed while
    // both the front and the engine still exist.
    const std::vector<std::string> calls = folder.Calls();
    // The probe's owner stops the engine first, as the system's owners do.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                ElementsAre(Event(kAvxFile, "Stop"), Event(kAvxFile, "RemoveCallbackOnNewVar"),
                            Event(kAvxFile, "delete"), Event(kAvxFile, "unload")));
}

TEST(FrontLoading, AFrontMadeAfterTheLastOneWentLoadsAgainWithTheCachedVerdict) {
    FrontFolder folder;
    folder.AddBuild(kAvxFile);
    folder.AddBuild(kSseFile);
    folder.LoadFront();
    folder.SetAvxUsable(true);

    // A front made and destroyed at once, which runs through a whole load and unload and leaves
    // the verdict behind.
    folder.destroy(folder.create(-1, 0));
    // The processor is tested once per process: a changed answer is not asked for.
    folder.SetAvxUsable(false);
    void* again = folder.create(-1, 7);
    EXPECT_EQ(folder.hasEngine(again), 1);
    folder.destroy(again);
    const std::vector<std::string> lifetime = folder.Lifetime();
    // Two rounds of load, engine made, delete and unload: entries 0 to 3 belong to the first
    // front, 4 to 7 to the second. The AVX name in entry 4 shows that the changed answer was not
    // used.
    ASSERT_EQ(lifetime.size(), 8u);
    EXPECT_EQ(lifetime[3], Event(kAvxFile, "unload"));
    EXPECT_EQ(lifetime[4], Event(kAvxFile, "load"));
    EXPECT_EQ(lifetime[5], Created(kAvxFile, -1, again));
    EXPECT_EQ(lifetime[7], Event(kAvxFile, "unload"));
    const std::vector<std::string> calls = folder.Calls();
    // Only the second front was made with 7, so exactly one such line shows that the reloaded
    // build was initialised with the new argument.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Event(kAvxFile, "Init 7")), 1);
}

TEST(FrontLoading, AFrontLoadedThroughARelativePathFindsTheBuildsBesideIt) {
    FrontFolder folder;
    folder.AddBuild(kSseFile);
    // The current folder belongs to the whole process, so it is remembered here and put back for
    // the tests that follow.
    const fs::path previous = fs::current_path();
    // Moving to the parent makes the relative path below lead to the copied front.
    fs::current_path(folder.Folder().parent_path());
    folder.LoadFront(fs::path(".") / folder.Folder().filename() / "libMxEngine.so");
    folder.SetAvxUsable(false);

    void* front = folder.create(-1, 0);
    // Restored only after create, because the builds are looked up there and the relative path has
    // to be valid until then.
    fs::current_path(previous);
    EXPECT_EQ(folder.hasEngine(front), 1);
    folder.destroy(front);
}

} // namespace
