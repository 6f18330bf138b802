// The question test of the hub.
// Placeholder: the question test comes with its own subsystem; until then no test runs and its switches and
// auto-marker lists are only kept.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/base/WinTypes.h"

class CMxExApp;

class CMxExLD {
public:
    explicit CMxExLD(CMxExApp* hub) : app(hub) {}

    // The question test's reaction to every variable event the hub handles.
    void OnInfoEvent(int) {}
    bool IsMarker(int) { return false; }
    mx::HWND GetWindow() const { return nullptr; }

    // The relevant-question (rq) or control-question auto-marker list as "%i:%i;" pairs.
    std::wstring AutoMarkers(bool rq) {
        std::lock_guard lock(mutex_);
        return rq ? autoMarkersRQ_ : autoMarkersCQ_;
    }
    void SetAutoMarkers(bool rq, std::wstring list) {
        std::lock_guard lock(mutex_);
        (rq ? autoMarkersRQ_ : autoMarkersCQ_) = std::move(list);
    }

    std::atomic<int> autoMarkersOn{0};
    std::atomic<int> smartMeasure{0}; // its sign is a mode, its size the setting
    std::atomic<int> mix{0};
    std::atomic<int> textSwitch{0};
    std::atomic<float> checkQuality{0};

private:
    CMxExApp* app;
    std::mutex mutex_;
    std::wstring autoMarkersRQ_;
    std::wstring autoMarkersCQ_;
};
