// A watched set of setting files in a folder (the default setting sets, the question files).
// Placeholder: listing and watching come with the framework settings; until then only the pattern is kept.
#pragma once

#include <string>

class CMxExDefaults {
public:
    void SetPattern(std::wstring pattern) { pattern_ = std::move(pattern); }
    const std::wstring& Pattern() const { return pattern_; }
    // Ends the folder watch and waits for its thread.
    void StopWatching() {}

private:
    std::wstring pattern_;
};
