// The synthetic test picture that stands in for the camera while test mode is on: a disc of a wave or ring
// pattern on a flat grey background, whose centre oscillates, which may swing around a pivot above it and
// whose contrast may pulse. Its parameters are the framework variables 10186 to 10211.
//
// The hub renders a picture after every processed frame and copies the newest whole picture over every camera
// frame of the same size, so the engine always sees the picture of the previous frame. Rendering fills a
// back picture in sixteen row bands on persistent worker threads; only a finished picture replaces the one
// the camera frames get, so a frame never receives half a picture.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/HelperRoutines.h"

class CMxExHub;

class CMxExTestImage {
public:
    static constexpr int kBands = 16;

    explicit CMxExTestImage(CMxExHub* hub);
    // Stops the workers.
    ~CMxExTestImage();
    CMxExTestImage(const CMxExTestImage&) = delete;
    CMxExTestImage& operator=(const CMxExTestImage&) = delete;

    // Test mode (MX_INFO_TEST_MODE) is not 0.
    bool IsEnabled();
    // The size the next picture is rendered at (the engine's frame size).
    int Width();
    int Height();
    bool Resize(int width, int height);
    // Renders the next picture at the set size; once it is whole it is what camera frames get.
    void Render();
    // Renders one picture of width x height 24-bit pixels (rows of width * 3 bytes) into buffer. Returns
    // early, the picture unfinished, when the hub stops meanwhile. Always true.
    bool Render(std::uint8_t* buffer, int width, int height);
    // Copies the newest whole picture over a camera frame of the same size and 24 bits per pixel while test
    // mode is on; false (the frame untouched) otherwise.
    bool CopyOnto(std::uint8_t* pixels, int width, int height, int bitsPerPixel);
    // The rows [first, end) worker k draws of a picture height rows high: height / 16 each, the rest to the
    // last.
    static std::pair<int, int> BandRows(int worker, int height);
    // Pictures rendered so far.
    std::uint64_t ImageCount();

    // The parameters in the core's settings group "Settings", keyed by their tags: integers as integers,
    // numbers as "%.16f" texts, texts as they are. SaveAll and LoadAll work only while the hub is started;
    // LoadAll ends by giving the engine the loaded test mode.
    void SaveVar(int id);
    void LoadVar(int id);
    void SaveAll();
    void LoadAll();

    // Read and written by the variable access under the store's own lock; every parameter exists from
    // construction on.
    InfoValueStore parameters;

private:
    // What one render computes before the bands are drawn; the workers read it between the start and done
    // events.
    struct Frame {
        std::uint8_t* output = nullptr;
        int width = 0;
        int height = 0;
        int mode = 0;
        double background = 0;
        double radius = 0;
        double centreX = 0;
        double centreY = 0;
        double angle = 0;
        double sine = 0;
        double cosine = 1;
        double pivot = 0;
        double contrast = 1;
    };

    void PrepareFrame(std::uint8_t* buffer, int width, int height);
    void StartWorkers();
    void RunWorker(WorkerState& state);
    void DrawRows(int first, int end);
    double PixelValue(int row, int column) const;
    bool HubStopping() const;
    CMxEngineExNS::CMxEngineExRegInterface* SettingsOf(int id, const wchar_t*& tag, std::wstring& group);

    CMxExHub* const app;
    std::recursive_mutex renderLock_; // one render at a time
    std::uint64_t imageCount_ = 0;
    std::vector<float> grey_; // the values of the last picture, kept between renders
    int greyWidth_ = 0;
    int greyHeight_ = 0;
    std::vector<std::uint8_t> back_;
    int width_ = 0;
    int height_ = 0;
    Frame frame_;
    std::vector<WorkerSlot> workers_;

    std::mutex frontLock_; // the picture camera frames get
    std::vector<std::uint8_t> front_;
    int frontWidth_ = 0;
    int frontHeight_ = 0;
};
