// The hub's network status links to other installations.
// Placeholder: the links come with the network library; until then no link is made, and the links' settings
// and switches are only kept.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

class CMxExHub;

class CMXNetStatus {
public:
    static constexpr int kLinks = 10;

    CMXNetStatus(CMxExHub* hub, int coreIndex)
        : app(hub), localPortTcp(15223 + coreIndex), extensionVersion(coreIndex), core(coreIndex) {
        links_[0].host = L"127.0.0.1";
    }

    void ConnectLink(int) {}
    // Ends the current link and forgets it.
    void DisconnectLink() { link.store(nullptr); }
    int DisconnectAll() { return 0; }
    void LoadSettings() {}
    void SaveSettings() {}
    void OnResult(int, int) {}

    // The host text of a link; empty for a link number out of range.
    std::wstring HostText(int index);
    void SetHostText(int index, std::wstring host);
    // The integer of a link value (10148 to 10156) of link index, as the links report it to a peer.
    int GetRemoteValue(int number, int index);
    // Sets a link value; for the numbers the links act on, the hub's own handler then hears of it.
    void SetLinkValue(int number, int value, int index);

    CMxExHub* const app;
    std::atomic<void*> link{nullptr}; // the network library's module of the current link
    std::atomic<bool> globalSwitch{false};
    std::atomic<bool> suspended{false};
    std::atomic<int> localPortTcp;
    std::atomic<int> directVideo{0};
    std::atomic<int> compression{0};
    std::atomic<int> extensionVersion;
    const int core;

private:
    struct Link {
        std::wstring host;
        int enabled = 1;
        int portTcp = 15221;
        int portUdp = 15222;
    };
    std::mutex mutex_;
    std::array<Link, kLinks> links_{};
};
