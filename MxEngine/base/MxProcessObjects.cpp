/*
 * Looks up and stores filter coefficient sets under a lock, and hands out the two process-wide
 * objects. Each table call holds the section for its whole length and copies results out, so no
 * caller keeps a reference into the map. The accessors rely on function-local statics, whose first
 * construction the language makes thread-safe.
 */
#include "MxEngine/base/MxProcessObjects.h"

#include <cstdint>

FilterCoefficients CoefficientTable::Get(int key) const {
    std::lock_guard<mx::CriticalSection> lock(section_);
    const auto found = entries_.find(key);
    return found == entries_.end() ? FilterCoefficients{} : found->second;
}

void CoefficientTable::Put(int key, const FilterCoefficients& coefficients) {
    std::lock_guard<mx::CriticalSection> lock(section_);
    entries_[key] = coefficients;
}

bool CoefficientTable::IsEmpty() const {
    std::lock_guard<mx::CriticalSection> lock(section_);
    return entries_.empty();
}

bool CoefficientTable::FindNearest(int key, int& foundKey, FilterCoefficients& coefficients) const {
    std::lock_guard<mx::CriticalSection> lock(section_);
    const std::pair<const int, FilterCoefficients>* best = nullptr;
    std::int64_t bestDistance = 0;
    for (const auto& entry : entries_) {
        // Widened to 64 bits because the difference of two int keys can overflow an int.
        const std::int64_t difference = static_cast<std::int64_t>(entry.first) - key;
        const std::int64_t distance = difference < 0 ? -difference : difference;
        // The map runs in ascending key order and the comparison is strict, so the smaller key
        // wins a tie: with keys 40 and 50, a request for 45 finds 40.
        if (best == nullptr || distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    if (best == nullptr)
        return false;
    foundKey = best->first;
    coefficients = best->second;
    return true;
}

PointerRegistry<CMXEngineBaseRef>& EngineRegistry() {
    static PointerRegistry<CMXEngineBaseRef> registry;
    return registry;
}

CoefficientTable& FilterCoefficientTable() {
    static CoefficientTable table;
    return table;
}
