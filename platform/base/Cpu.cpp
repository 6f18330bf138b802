#include "platform/base/Cpu.h"

#include <atomic>
#include <cpuid.h>

namespace mx {

namespace {

constexpr std::uint32_t kSsse3Bit = 1u << 9;
constexpr std::uint32_t kSse41Bit = 1u << 19;
constexpr std::uint32_t kSse42Bit = 1u << 20;
constexpr std::uint32_t kOsxsaveBit = 1u << 27;
constexpr std::uint32_t kAvxBit = 1u << 28;
// XCR0: the operating system saves the SSE (bit 1) and AVX (bit 2) register state.
constexpr std::uint64_t kXmmAndYmmState = 0x6;

class ProcessorQuery final : public CpuQuery {
public:
    bool Cpuid(std::uint32_t leaf, std::uint32_t subleaf, CpuidResult& out) override {
        return __get_cpuid_count(leaf, subleaf, &out.eax, &out.ebx, &out.ecx, &out.edx) != 0;
    }

    std::uint64_t Xgetbv(std::uint32_t index) override {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
        return (static_cast<std::uint64_t>(high) << 32) | low;
    }
};

std::atomic<CpuQuery*> g_query{nullptr};

// ECX of leaf 1, 0 when the processor does not offer that leaf.
std::uint32_t FeatureBits() {
    CpuidResult result;
    return GetCpuQuery().Cpuid(1, 0, result) ? result.ecx : 0;
}

bool HasAll(std::uint32_t bits, std::uint32_t wanted) {
    return (bits & wanted) == wanted;
}

} // namespace

CpuQuery& GetCpuQuery() {
    static ProcessorQuery processor;
    CpuQuery* query = g_query.load(std::memory_order_acquire);
    return query != nullptr ? *query : processor;
}

void SetCpuQuery(CpuQuery* query) {
    g_query.store(query, std::memory_order_release);
}

bool IsAvxUsable() {
    // XGETBV faults where the operating system has not enabled it, which OSXSAVE tells.
    return HasAll(FeatureBits(), kOsxsaveBit | kAvxBit) &&
           (GetCpuQuery().Xgetbv(0) & kXmmAndYmmState) == kXmmAndYmmState;
}

bool HasSse41And42() {
    return HasAll(FeatureBits(), kSse41Bit | kSse42Bit);
}

bool HasSsse3() {
    return HasAll(FeatureBits(), kSsse3Bit);
}

} // namespace mx
