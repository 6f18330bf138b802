// The hub's sound queue and alerts.
// Placeholder: sounds come with the window layer's issue; until then no sound is queued.
#pragma once

class CMxExApp;

class CMxExSound {
public:
    explicit CMxExSound(CMxExApp* hub) : app(hub) {}
    // The sound handler of the hub's events.
    void OnNewVar(int, int) {}
    // Ends the delivery thread and waits for it.
    void StopDelivery() {}

private:
    CMxExApp* app;
};
