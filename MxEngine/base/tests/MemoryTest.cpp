// The copy and fill routines against the library's memcpy and memset, the choice the dispatchers make, and
// the UTF-8 decoding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "MxEngine/base/MxMemory.h"
#include "platform/base/Cpu.h"

namespace {

// Room on both sides of every tested range, so that a stray write shows up in the comparison.
constexpr std::size_t kMargin = 128;

std::vector<unsigned char> Pattern(std::size_t n, unsigned seed) {
    std::vector<unsigned char> bytes(n);
    std::mt19937 random(seed);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// A buffer whose byte 0 lies on a 64-byte boundary, so that offsets 0..63 cover every alignment of both
// flavours.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t n) : bytes_(n + 64) {
        const auto address = reinterpret_cast<std::uintptr_t>(bytes_.data());
        base_ = bytes_.data() + ((64 - address % 64) % 64);
    }
    unsigned char* data() { return base_; }

private:
    std::vector<unsigned char> bytes_;
    unsigned char* base_;
};

bool VectorCopyUsable() {
#if MX_VECTOR_BITS == 256
    return mx::IsAvxUsable();
#else
    return mx::HasSse41And42();
#endif
}

class FastCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VectorCopyUsable())
            GTEST_SKIP() << "the processor cannot run this flavour's copy routine";
    }

    // Copies n bytes from source offset so to destination offset dof with FastMemcpy and with memcpy into
    // equal destinations, then compares the whole destinations (margins included).
    void ExpectCopyLikeMemcpy(std::size_t n, std::size_t so, std::size_t dof) {
        const std::size_t span = n + 2 * kMargin;
        if (source_.size() < span) {
            source_ = Pattern(span, 1);
            initial_ = Pattern(span, 2);
        }
        AlignedBuffer src(span);
        AlignedBuffer dst(span);
        std::memcpy(src.data(), source_.data(), span);
        std::memcpy(dst.data(), initial_.data(), span);
        std::vector<unsigned char> expected(initial_.begin(), initial_.begin() + span);
        std::memcpy(expected.data() + kMargin + dof, src.data() + kMargin + so, n);

        void* result = FastMemcpy(dst.data() + kMargin + dof, src.data() + kMargin + so, n);

        EXPECT_EQ(result, dst.data() + kMargin + dof);
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), span), 0)
            << "n " << n << ", source offset " << so << ", destination offset " << dof;
    }

private:
    std::vector<unsigned char> source_;
    std::vector<unsigned char> initial_;
};

TEST_F(FastCopyTest, EqualsMemcpyForEveryAlignmentOfShortRanges) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 511u, 512u, 513u, 1000u, 4095u,
                          4096u, 4097u}) {
        for (std::size_t so = 0; so < 64; ++so) {
            for (std::size_t dof = 0; dof < 64; ++dof) {
                ExpectCopyLikeMemcpy(n, so, dof);
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST_F(FastCopyTest, EqualsMemcpyAroundTheStreamingThreshold) {
    // Aligned pairs take the aligned routine up to 3 MiB and the streaming one above; the others stay
    // unaligned.
    const std::pair<std::size_t, std::size_t> offsets[] = {{0, 0}, {32, 0}, {16, 16},
                                                           {1, 0}, {0, 1},  {33, 5}};
    for (std::size_t n : {3145727u, 3145728u, 3145729u, 3145728u + 511u, 10000000u}) {
        for (const auto& [so, dof] : offsets)
            ExpectCopyLikeMemcpy(n, so, dof);
    }
}

TEST_F(FastCopyTest, SameSourceAndDestinationReturnAtOnce) {
    std::vector<unsigned char> bytes = Pattern(4096, 3);
    const std::vector<unsigned char> before = bytes;
    EXPECT_EQ(FastMemcpy(bytes.data() + 1, bytes.data() + 1, 4000), bytes.data() + 1);
    EXPECT_EQ(bytes, before);
}

class FastFillTest : public ::testing::Test {
protected:
    void SetUp() override {
#if MX_VECTOR_BITS == 256
        if (!mx::IsAvxUsable())
            GTEST_SKIP() << "the processor cannot run the 256-bit fill routine";
#endif
    }

    void ExpectFillLikeMemset(std::size_t n, std::size_t dof, int value) {
        const std::size_t span = n + 2 * kMargin;
        if (initial_.size() < span)
            initial_ = Pattern(span, 4);
        AlignedBuffer dst(span);
        std::memcpy(dst.data(), initial_.data(), span);
        std::vector<unsigned char> expected(initial_.begin(), initial_.begin() + span);
        std::memset(expected.data() + kMargin + dof, value, n);

        void* result = FastMemset(dst.data() + kMargin + dof, value, n);

        EXPECT_EQ(result, dst.data() + kMargin + dof);
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), span), 0)
            << "n " << n << ", offset " << dof << ", value " << value;
    }

private:
    std::vector<unsigned char> initial_;
};

TEST_F(FastFillTest, EqualsMemsetForEveryAlignmentOfShortRanges) {
    // 0x1FF stores 0xFF bytes; 0x100 stores zero bytes through the non-zero routines.
    for (int value : {0, 0x5A, 0x1FF, 0x100}) {
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 513u, 4095u, 4096u, 4097u}) {
            for (std::size_t dof = 0; dof < 64; ++dof) {
                ExpectFillLikeMemset(n, dof, value);
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST_F(FastFillTest, EqualsMemsetAroundTheStreamingThreshold) {
    for (int value : {0, 0xA7}) {
        for (std::size_t n : {3145728u, 3145729u, 3145728u + 31u + 1u, 10000000u}) {
            for (std::size_t dof : {0u, 32u, 16u, 1u, 31u})
                ExpectFillLikeMemset(n, dof, value);
        }
    }
}

// Presents a processor with exactly the given leaf-1 ECX bits and XCR0.
class FakeProcessor final : public mx::CpuQuery {
public:
    FakeProcessor(std::uint32_t ecx, std::uint64_t xcr0) : ecx_(ecx), xcr0_(xcr0) {}

    bool Cpuid(std::uint32_t leaf, std::uint32_t /*subleaf*/, mx::CpuidResult& out) override {
        out = {};
        if (leaf == 0) {
            out.eax = 1;
            return true;
        }
        if (leaf == 1) {
            out.ecx = ecx_;
            return true;
        }
        return false;
    }
    std::uint64_t Xgetbv(std::uint32_t /*index*/) override { return xcr0_; }

private:
    std::uint32_t ecx_;
    std::uint64_t xcr0_;
};

constexpr std::uint32_t kSse41 = 1u << 19;
constexpr std::uint32_t kSse42 = 1u << 20;
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;

const MemcpyRoutine kLibraryCopy = &std::memcpy;
const MemsetRoutine kLibraryFill = &std::memset;

// Re-arms both pointers with their dispatchers around each case and restores the real processor afterwards.
class DispatchTest : public ::testing::Test {
protected:
    void TearDown() override {
        mx::SetCpuQuery(nullptr);
        Rearm();
    }

    static void Rearm() {
        MxCopyPointer.store(&MemcpyDispatch);
        MxFillPointer.store(&MemsetDispatch);
    }

    // Runs a first copy and a first fill on the given processor and reports what the pointers settled on.
    void FirstCallsOn(FakeProcessor& processor, MemcpyRoutine& copy, MemsetRoutine& fill) {
        mx::SetCpuQuery(&processor);
        Rearm();
        const char text[] = "dispatched";
        char copied[sizeof text] = {};
        EXPECT_EQ(MxMemcpy(copied, text, sizeof text), copied);
        EXPECT_STREQ(copied, text);
        char filled[8] = {};
        EXPECT_EQ(MxMemset(filled, 0x41, 7), filled);
        EXPECT_STREQ(filled, "AAAAAAA");
        copy = MxCopyPointer.load();
        fill = MxFillPointer.load();
    }
};

TEST_F(DispatchTest, ProcessorWithoutTheFeatureGetsTheLibraryRoutines) {
    MemcpyRoutine copy = nullptr;
    MemsetRoutine fill = nullptr;
#if MX_VECTOR_BITS == 256
    // AVX reported but the operating system does not save the AVX registers; then no OS support at all.
    FakeProcessor noYmmState(kOsxsave | kAvx | kSse41 | kSse42, 0x2);
    FirstCallsOn(noYmmState, copy, fill);
    EXPECT_EQ(copy, kLibraryCopy);
    EXPECT_EQ(fill, kLibraryFill);
    FakeProcessor noOsxsave(kAvx | kSse41 | kSse42, 0x6);
    FirstCallsOn(noOsxsave, copy, fill);
    EXPECT_EQ(copy, kLibraryCopy);
    EXPECT_EQ(fill, kLibraryFill);
#else
    // The 128-bit fill needs nothing beyond baseline x86-64 and is taken without a test.
    FakeProcessor onlySse41(kSse41, 0);
    FirstCallsOn(onlySse41, copy, fill);
    EXPECT_EQ(copy, kLibraryCopy);
    EXPECT_EQ(fill, &FastMemset);
#endif
}

TEST_F(DispatchTest, ProcessorWithTheFeatureGetsTheVectorRoutines) {
    if (!VectorCopyUsable())
        GTEST_SKIP() << "the vector routines cannot run here";
    MemcpyRoutine copy = nullptr;
    MemsetRoutine fill = nullptr;
#if MX_VECTOR_BITS == 256
    FakeProcessor avx(kOsxsave | kAvx, 0x6);
#else
    FakeProcessor avx(kSse41 | kSse42, 0);
#endif
    FirstCallsOn(avx, copy, fill);
    EXPECT_EQ(copy, &FastMemcpy);
    EXPECT_EQ(fill, &FastMemset);
}

TEST_F(DispatchTest, TheChoiceIsMadeOnceAndKept) {
    FakeProcessor bare(0, 0);
    MemcpyRoutine copy = nullptr;
    MemsetRoutine fill = nullptr;
    FirstCallsOn(bare, copy, fill);
    // Later calls run the chosen routine even when the processor query would now answer otherwise.
    mx::SetCpuQuery(nullptr);
    char out[4] = {};
    MxMemcpy(out, "abc", 4);
    EXPECT_EQ(MxCopyPointer.load(), copy);
    EXPECT_EQ(MxFillPointer.load(), fill);
}

struct Utf8Case {
    std::string bytes;
    std::wstring expected;
};

TEST(Utf8ToWStringTest, DecodesTheTable) {
    // wchar_t holds 32 bits here, so a code point above U+FFFF is kept whole (F0 9F 98 80 is U+1F600) rather
    // than cut to its low 16 bits.
    const Utf8Case cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xC3\xA9", std::wstring(1, wchar_t(0xE9))},
        {"\x41\x80\x42", {wchar_t(0x41), wchar_t(0x20), wchar_t(0x42)}},
        {"\xE2\x82\xAC", std::wstring(1, wchar_t(0x20AC))},
        {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
        {"\xF8\xFF", {wchar_t(0x20), wchar_t(0x20)}},
        // Continuation bytes give their low six bits whatever their top bits hold.
        {"\xC3\x29", std::wstring(1, wchar_t((0x03 << 6) | 0x29))},
    };
    for (const Utf8Case& c : cases)
        EXPECT_EQ(Utf8ToWString(c.bytes.c_str()), c.expected) << "input of " << c.bytes.size() << " bytes";
    EXPECT_EQ(Utf8ToWString(nullptr), L"");
}

TEST(Utf8ToWStringTest, SequenceCutShortEndsTheTextWithoutReadingPastTheZero) {
    // Each text ends with its zero byte on the last readable byte of a page, followed by a page that may not
    // be read: a decoder that looked past the zero would fault.
    const long page = sysconf(_SC_PAGESIZE);
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapping);
    ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);

    const Utf8Case cases[] = {
        {"A\xC3", L"A"},
        {"A\xE2\x82", L"A"},
        {"AB\xF0\x9F\x98", L"AB"},
        {"\xF0", L""},
    };
    for (const Utf8Case& c : cases) {
        char* text = reinterpret_cast<char*>(bytes + page - c.bytes.size() - 1);
        std::memcpy(text, c.bytes.c_str(), c.bytes.size() + 1);
        EXPECT_EQ(Utf8ToWString(text), c.expected);
    }
    munmap(mapping, 2 * page);
}

} // namespace
