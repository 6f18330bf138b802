// A watched set of setting files in a folder: the default setting sets (bundles in "defaults" beside the
// framework library), and with another pattern the question files. The listing is made afresh for every
// name asked for, in title order; while the hub is started a change of the folder is announced with event
// 44202, so that menus listing the sets are rebuilt.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "MxEngineEx/sessions/CMxExDirWatch.h"

class CMxExApp;

class CMxExDefaults : public CMxExDirWatch {
public:
    // The most names a menu lists.
    static constexpr int kMaxSets = 200;

    explicit CMxExDefaults(CMxExApp* hub);
    ~CMxExDefaults() override;

    void SetPattern(std::wstring pattern);
    std::wstring Pattern();
    // The title (file name without folder and extension) of the n-th file of the listing in title order
    // (capitals first), and its full path when asked; empty for n of 200 or more or past the listing. Starts
    // the folder watch when it does not run.
    std::wstring GetSetName(int n, std::wstring* path = nullptr);
    // The title of the set loaded last (setting "default_set").
    std::wstring CurrentTitle();
    void SetCurrentTitle(std::wstring title);
    // The title of a path or name (no folder, no extension) is the current title, compared without case.
    bool IsCurrentFile(const std::wstring& pathOrName);
    // The file's title (the part after the last separator, without its extension) becomes the current title.
    void SetCurrentFile(const std::wstring& path);
    // Ends the folder watch and waits for its thread.
    void StopWatching() { StopThread(); }

    void OnChange() override;
    bool IsStopping() override;
    // The folder the pattern lists: a change there is what changes the listing.
    std::wstring GetPath() override;

private:
    CMxExApp* const app;
    std::mutex mutex_; // guards the pattern and the current title
    std::wstring pattern_;
    std::wstring currentTitle_;
};
