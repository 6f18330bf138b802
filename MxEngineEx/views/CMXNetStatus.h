// The hub's network status links to other installations.
// Placeholder: the links come with the network library; until then no link is made and the switches are
// only kept.
#pragma once

#include <atomic>

class CMxExApp;

class CMXNetStatus {
public:
    CMXNetStatus(CMxExApp* hub, int coreIndex) : app(hub), localPortTcp(15223 + coreIndex), core(coreIndex) {}

    void ConnectLink(int) {}
    // Ends the current link and forgets it.
    void DisconnectLink() { link.store(nullptr); }
    int DisconnectAll() { return 0; }
    void LoadSettings() {}
    void SaveSettings() {}
    void OnResult(int, int) {}

    CMxExApp* const app;
    std::atomic<void*> link{nullptr}; // the network library's module of the current link
    std::atomic<bool> globalSwitch{false};
    std::atomic<bool> suspended{false};
    std::atomic<int> localPortTcp;
    const int core;
};
