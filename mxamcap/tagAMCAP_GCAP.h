// The capture window's shared capture state: the graph and its device filters, the device monikers, and the
// flags and settings that the graph builders, the running code and the interface read. The window holds it
// through a shared holder that others may keep alive. Fields that the streaming threads read or write are
// atomic; the capture file name is read there too and is kept under the window's lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "mxamcap/CaptureSource.h"
#include "mxamcap/DeviceMoniker.h"
#include "mxamcap/FilterGraph.h"
#include "mxamcap/GstHandles.h"
#include "mxamcap/PlaybackSource.h"
#include "platform/v4l2/V4l2Device.h"
#include "platform/window/WindowTypes.h"

class CCrossbar;

// The property dialog kinds, in the order in which the dialog lists give them positions.
enum DialogKind {
    kDialogVideoFormat,
    kDialogVideoSource,
    kDialogVideoDisplay,
    kDialogAudioFilter,
    kDialogVideoFilter,
    kDialogVideoCaptureFormat,
    kDialogVideoPreviewFormat,
    kDialogVideoCrossbar,
    kDialogSecondCrossbar,
    kDialogTvTuner,
    kDialogAudioCaptureFormat,
    kDialogTvAudio,
    kDialogKinds
};

struct tagAMCAP_GCAP {
    static constexpr int kSlots = 100;

    std::wstring playFile;    // file or address being played
    std::wstring captureFile; // target of a capture; under the window's lock
    unsigned short captureFileAllocMb = 0;

    // What is in the graph, and the graph (which goes first, stopping every stream).
    std::shared_ptr<CaptureSource> videoCapture;
    std::shared_ptr<CaptureSource> audioCapture;
    std::unique_ptr<PlaybackSource> sourceFilter; // of a played file or stream address
    std::shared_ptr<mx::V4l2Device> cameraNode;   // the video capture device's node: its controls and inputs
    amcap::ElementRef mux;      // the multiplexer of a capture file (with its writer inside for ".wmv")
    amcap::ElementRef fileSink; // the file writer
    std::shared_ptr<CCrossbar> crossbar;
    std::unique_ptr<FilterGraph> graph;

    std::array<std::shared_ptr<DeviceMoniker>, kSlots> videoMonikers;
    std::array<std::shared_ptr<DeviceMoniker>, kSlots> audioMonikers;
    std::shared_ptr<DeviceMoniker> selectedVideo;
    std::shared_ptr<DeviceMoniker> selectedAudio;

    int masterStream = 1; // 0 video, 1 audio, -1 none
    int restart = 0;
    std::atomic<int> playback{0}; // a file or address is being played
    std::atomic<int> thermal{0};  // the current video frame has a thermal image
    int playbackRequested = 0;    // a file is to be played (no preview graph of the device)
    int compressor = 0;           // negative: MJPEG of that quality; 1: 8-bit grey; else "encoder"
    int renderAudio = 0;
    int captureGraphBuilt = 0;
    int previewGraphBuilt = 0;
    std::atomic<int> capturing{0};
    std::atomic<int> previewState{0}; // 0 stopped, 1 running, 2 paused
    int captureAudio = 1;
    int captureCC = 0;
    int ccAvailable = 0;
    int audioRelevant = 0;
    bool devicesEnumerated = false;
    double frameRate = 15.0; // frames per second
    int useFrameRate = 0;
    int wantPreview = 0;
    unsigned long captureStartMs = 0;
    unsigned long captureStopMs = 0;
    std::wstring friendlyName; // of the open video device
    int useTimeLimit = 0;
    unsigned timeLimit = 0; // seconds
    int bitDepth = 24;      // 0, 8, 16, 24 or 32
    int preferredStandard = 16;
    int preferredInput = -1;
    int crossbarInputs = 0;
    int crossbarFirst = -1; // the dialog position before the crossbar's inputs
    std::array<int, kDialogKinds> dialogPositions{};
    float fpsIPBase = 0.0f;
    double startPosition = 0.0;  // seconds into a played file; negative: none
    std::int64_t streamTime = 0; // where a held capture stream stops, in 100 ns units
    long droppedBaseline = 0;    // frames the camera had dropped when the capture started
    long notDroppedBaseline = 0; // and those it had delivered
    std::atomic<bool> captureAborted{false};
};

struct tagAMCAP_GLOBALS {
    std::atomic<mx::HWND> notifyWindow{nullptr}; // the capture window
    std::atomic<mx::HWND> drainWindow{nullptr};  // receives the capture window's mouse input
    tagAMCAP_GCAP gcap;
};
