// Processor feature queries (CPUID and XGETBV) behind a replaceable query, so that tests can present any
// processor.
#pragma once

#include <cstdint>

namespace mx {

struct CpuidResult {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

class CpuQuery {
public:
    virtual ~CpuQuery() = default;
    // False when the leaf lies above the highest leaf the processor offers.
    virtual bool Cpuid(std::uint32_t leaf, std::uint32_t subleaf, CpuidResult& out) = 0;
    // Extended control register; only meaningful when CPUID leaf 1 reports OSXSAVE.
    virtual std::uint64_t Xgetbv(std::uint32_t index) = 0;
};

// The query in use; SetCpuQuery(nullptr) restores the real processor.
CpuQuery& GetCpuQuery();
void SetCpuQuery(CpuQuery* query);

// Leaf 1: OSXSAVE (ECX 27) and AVX (ECX 28) set and XGETBV(0) bits 1 and 2 set. XGETBV only runs with
// OSXSAVE.
bool IsAvxUsable();
// Leaf 1: SSE4.1 (ECX 19) and SSE4.2 (ECX 20).
bool HasSse41And42();
// Leaf 1: SSSE3 (ECX 9).
bool HasSsse3();

} // namespace mx
