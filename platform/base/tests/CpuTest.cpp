/*
 * Checks which instruction sets the CPU helpers report, first against a scripted processor and
 * then against the machine running the tests. The fake installs itself as the query source for its
 * lifetime, so each table row builds one, asks the helpers and lets it go before the next row. The
 * last two tests use the real query and therefore need no fake to be installed.
 */
#include "platform/base/Cpu.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

// Bit positions in ECX of CPUID leaf 1.
constexpr std::uint32_t kSsse3 = 1u << 9;
constexpr std::uint32_t kSse41 = 1u << 19;
constexpr std::uint32_t kSse42 = 1u << 20;
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;

// A processor described by its leaf-1 ECX and XCR0, counting the XGETBV calls.
class FakeProcessor final : public CpuQuery {
public:
    FakeProcessor(bool hasLeaf1, std::uint32_t ecx, std::uint64_t xcr0)
        : hasLeaf1_(hasLeaf1), ecx_(ecx), xcr0_(xcr0) {
        SetCpuQuery(this);
    }
    // Uninstalls the fake so that the helpers are not left with a pointer to a destroyed object.
    ~FakeProcessor() override { SetCpuQuery(nullptr); }

    bool Cpuid(std::uint32_t leaf, std::uint32_t, CpuidResult& out) override {
        // Without leaf 1 only leaf 0 is answered. The fake does not fill in a highest leaf number,
        // so the return value is what tells the caller that a leaf is missing.
        if (leaf > (hasLeaf1_ ? 1u : 0u)) {
            return false;
        }
        out = CpuidResult{};
        out.ecx = leaf == 1 ? ecx_ : 0;
        return true;
    }
    std::uint64_t Xgetbv(std::uint32_t) override {
        ++xgetbvCalls;
        return xcr0_;
    }

    int xgetbvCalls = 0;

private:
    bool hasLeaf1_;
    std::uint32_t ecx_;
    std::uint64_t xcr0_;
};

struct AvxCase {
    const char* what;
    bool hasLeaf1;
    std::uint32_t ecx;
    std::uint64_t xcr0;
    bool usable;
    // XGETBV is an invalid instruction unless OSXSAVE is set, so rows without that bit, or without
    // leaf 1, must show no call at all.
    bool readsXcr0;
};

TEST(CpuTest, AvxNeedsTheProcessorAndTheOperatingSystem) {
    // AVX needs both XCR0 bit 1 (SSE state) and bit 2 (AVX state): 0x7 has both, 0x3 lacks bit 2
    // and 0x4 lacks bit 1.
    const AvxCase cases[] = {
        {"AVX enabled by the system", true, kOsxsave | kAvx, 0x7, true, true},
        {"AVX without OSXSAVE", true, kAvx, 0x7, false, false},
        {"XCR0 lacks the AVX state", true, kOsxsave | kAvx, 0x3, false, true},
        {"XCR0 lacks the SSE state", true, kOsxsave | kAvx, 0x4, false, true},
        {"OSXSAVE without AVX", true, kOsxsave, 0x7, false, false},
        {"no leaf 1", false, kOsxsave | kAvx, 0x7, false, false},
    };
    for (const AvxCase& c : cases) {
        FakeProcessor processor(c.hasLeaf1, c.ecx, c.xcr0);
        EXPECT_EQ(IsAvxUsable(), c.usable) << c.what;
        if (c.readsXcr0) {
            EXPECT_GT(processor.xgetbvCalls, 0) << c.what;
        } else {
            EXPECT_EQ(processor.xgetbvCalls, 0) << c.what;
        }
    }
}

TEST(CpuTest, SseLevelsNeedAllTheirBits) {
    const struct {
        std::uint32_t ecx;
        bool sse41And42;
        bool ssse3;
    } cases[] = {
        {kSsse3 | kSse41 | kSse42, true, true},
        {kSse41, false, false},
        {kSse42, false, false},
        {kSsse3, false, true},
        {0, false, false},
    };
    for (const auto& c : cases) {
        FakeProcessor processor(true, c.ecx, 0);
        // SSE4.1 and SSE4.2 count only as a pair, so either bit alone must give false.
        EXPECT_EQ(HasSse41And42(), c.sse41And42) << std::hex << c.ecx;
        EXPECT_EQ(HasSsse3(), c.ssse3) << std::hex << c.ecx;
    }
}

// The compiler's own feature detection reads the same bits (and XCR0 for AVX) independently of our query.
TEST(CpuTest, RealProcessorAgreesWithTheCompilersDetection) {
    __builtin_cpu_init();
    EXPECT_EQ(IsAvxUsable(), __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(HasSse41And42(), __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2"));
    EXPECT_EQ(HasSsse3(), __builtin_cpu_supports("ssse3") != 0);
}

TEST(CpuTest, RealQueryRefusesLeavesAboveTheHighest) {
    CpuidResult highest;
    ASSERT_TRUE(GetCpuQuery().Cpuid(0, 0, highest));
    EXPECT_GE(highest.eax, 1u);
    CpuidResult beyond;
    // The processor may answer a leaf above its highest with another leaf's data, so the query has
    // to refuse it.
    EXPECT_FALSE(GetCpuQuery().Cpuid(highest.eax + 1, 0, beyond));
}

} // namespace
} // namespace mx
