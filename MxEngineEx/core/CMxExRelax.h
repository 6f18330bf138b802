// The relax pictures: while the engine's relax mode is on during a measurement, calming pictures are shown
// over the main window one after another in random order, each for about five seconds. Every picture is
// shown once per pass; each pass has an order of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CMxExApp;

class CMxExRelax {
public:
    static constexpr std::uint64_t kShowMs = 5000;

    // Finds the ".png", ".jpg" and ".bmp" files (any case) of folder, by default "images/Relax/" beside the
    // framework library; sub-folders are not searched.
    explicit CMxExRelax(CMxExApp* hub, std::wstring folder = {});
    ~CMxExRelax();
    CMxExRelax(const CMxExRelax&) = delete;
    CMxExRelax& operator=(const CMxExRelax&) = delete;

    // Shows the next picture; true while more pictures remain in this pass.
    bool ShowNext();
    // The periodic step: a new pass when none runs, the next picture when the last one has been up 5 s.
    void Tick();
    // Ends the pass and removes the shown picture.
    void Clear();
    bool Restart();

    const std::vector<std::wstring>& Pictures() const { return all_; }

private:
    void Refill();
    void Show(const std::wstring& path);

    CMxExApp* const app;
    std::recursive_mutex mutex_;
    std::vector<std::wstring> all_;
    std::vector<std::wstring> playList_; // taken from the end
    std::uint64_t lastShown_ = 0;
};
