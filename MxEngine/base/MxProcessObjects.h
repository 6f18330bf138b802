// Objects shared by every engine instance of the process: the registry of engines and the filter coefficient
// table. Each is made on first use and lives until the module unloads.
#pragma once

#include <list>
#include <map>
#include <mutex>

#include "platform/base/Sync.h"

class CMXEngineBaseRef;

// A list of pointers under its own critical section. Adding, removing and walking all hold the section, so a
// walk never meets an entry being unlinked. A walk's visitor must not add or remove entries.
template <class T> class PointerRegistry {
public:
    // A null pointer is not entered.
    void Add(T* entry) {
        if (entry == nullptr)
            return;
        std::lock_guard<mx::CriticalSection> lock(section_);
        entries_.push_back(entry);
    }

    // Removes every entry equal to entry.
    void RemoveAll(T* entry) {
        std::lock_guard<mx::CriticalSection> lock(section_);
        entries_.remove(entry);
    }

    // Calls visit(T*) for every entry in the order they were added, holding the section throughout.
    template <class Visit> void ForEach(Visit&& visit) {
        std::lock_guard<mx::CriticalSection> lock(section_);
        for (T* entry : entries_)
            visit(entry);
    }

private:
    mx::CriticalSection section_;
    std::list<T*> entries_;
};

struct BiquadCoefficients {
    float b0;
    float b1;
    float b2;
    float a0;
    float a1;
    float a2;
};

struct FilterCoefficients {
    BiquadCoefficients lowPass;
    BiquadCoefficients highPass;
};
static_assert(sizeof(FilterCoefficients) == 12 * sizeof(float));

// Coefficient sets of the fixed-table second-order sections, keyed by frequency in Hz. Every call takes the
// table's section; the filter that fills the table holds Section() across its emptiness check and its fill,
// so that two first constructions on two threads fill it once.
class CoefficientTable {
public:
    // The set of key; a key not in the table reads as all zeros.
    FilterCoefficients Get(int key) const;
    void Put(int key, const FilterCoefficients& coefficients);
    bool IsEmpty() const;
    // The entry whose key is nearest to key, a tie going to the smaller key; false when the table is empty.
    bool FindNearest(int key, int& foundKey, FilterCoefficients& coefficients) const;

    mx::CriticalSection& Section() const { return section_; }

private:
    mutable mx::CriticalSection section_;
    std::map<int, FilterCoefficients> entries_;
};

// The process-wide objects.
// Every engine object adds itself when built and removes itself when destroyed; synchronise-all walks the
// list.
PointerRegistry<CMXEngineBaseRef>& EngineRegistry();
CoefficientTable& FilterCoefficientTable();
