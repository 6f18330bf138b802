// A host Base object that records the ids of the events it hears, for the tests of what a write announces.
#pragma once

#include <mutex>
#include <vector>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"

class EventRecorder : public CMxEngineExNS::CMxEngineExBaseInterface {
public:
    void OnNewVar(int id, int) override {
        std::lock_guard lock(mutex_);
        ids_.push_back(id);
    }
    // The ids heard since the last call, in order.
    std::vector<int> Take() {
        std::lock_guard lock(mutex_);
        return std::move(ids_);
    }

private:
    std::mutex mutex_;
    std::vector<int> ids_;
};
