// What the parts of one framework instance (its sessions, views and question test) reach of the instance's
// hub: the owning facade, the current interface objects, whether the hub runs, its engine and its result
// images. The hub is the one implementation; the parts hold it by this class, so that they build below it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CNewVarEvent.h"

class CMxEngine21;
class CMxExApp;

// One result image of the hub: slot i stands for the result flag 2^i.
struct CMxExResultSlot {
    std::mutex mutex; // held by readers that copy the pixels
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
};

class CMxExHub : public CNewVarEvent {
public:
    explicit CMxExHub(CMxEngineExNS::CMxEngineEx21* owner) : facade(owner) {}

    // The engine front of this core.
    virtual CMxEngine21& Engine() = 0;
    // The result image of bit index i (0-31) of the result flags.
    virtual CMxExResultSlot& ResultSlot(int index) = 0;

    // 2. The owning facade.
    CMxEngineExNS::CMxEngineEx21* const facade;
    // 3. The current interface objects (not owned): the host's once connected, else the hub's own.
    std::atomic<CMxEngineExNS::CMxEngineExBaseInterface*> base{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExRegInterface*> reg{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExDatabaseInterface*> db{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExLangInterface*> lang{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExAutoCaptureInterface*> autoCapture{nullptr};
    // While the hub stops, and between a finished Start and the next Stop.
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
};

// The hub an interface object is connected to (its hub pointer names the hub's own class, which the parts
// cannot see); null for null.
CMxExHub* HubOf(CMxExApp* app);
