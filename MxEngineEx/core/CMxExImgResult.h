// The hub's result images: one pixel buffer per result image the engine makes, kept at the engine's frame
// size and registered with the engine whenever the selection of result images (MX_MODE_RESULT) or the frame
// size changes, so that the engine draws each result straight into the buffer the windows show.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MxEngineEx/include/CMxExHub.h"

class CMxExApp;

class CMxExImgResult : public CNewVarEvent {
public:
    // One result image: slot i stands for the result flag 2^i.
    using Slot = CMxExResultSlot;

    static constexpr int kThermalSlot = 15; // 0x8000: filled by the frame intake from a thermal camera
    static constexpr int kBlankSlot = 14;   // 0x4000: keeps no pixels of its own

    explicit CMxExImgResult(CMxExApp* hub) : app(hub) {}
    ~CMxExImgResult() override { StopListening(); }

    // 3 (MX_VAR_SIZE) always refreshes; 14 (MX_MODE_RESULT) when the selection or the size changed.
    void OnNewVar(int id, int index) override;
    int GetCoreId() override;

    // The slot of bit index i (0-31).
    Slot& SlotAt(int index) { return slots_[static_cast<std::size_t>(index)]; }
    // Registers and unregisters the buffers for the engine's present selection and size.
    void Refresh();

    CMxExApp* const app;

private:
    std::array<Slot, 32> slots_;
    // What the last refresh applied; read and written by the event threads one at a time (3 and 14 are
    // delivered serially) and guarded for the readers on other threads.
    std::mutex appliedMutex_;
    int appliedFlags_ = -1;
    int appliedWidth_ = -1;
    int appliedHeight_ = -1;
};
