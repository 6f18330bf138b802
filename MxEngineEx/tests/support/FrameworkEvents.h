// A listener that records the framework events of every core in order (id and index), for the tests of
// what the views raise.
#pragma once

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "MxEngineEx/include/CNewVarEvent.h"

class FrameworkEvents : public CNewVarEvent {
public:
    FrameworkEvents() { Listen(); }
    ~FrameworkEvents() override { StopListening(); }
    void OnNewVar(int id, int index) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(id, index);
    }
    int GetCoreId() override { return -1; }

    // Each of the following takes every event heard since the last call.
    std::vector<std::pair<int, int>> Take() {
        std::lock_guard lock(mutex_);
        return std::move(events_);
    }
    // The indexes of the events of one id, in order.
    std::vector<int> Take(int id) {
        std::vector<int> indexes;
        for (const auto& [heard, index] : Take())
            if (heard == id)
                indexes.push_back(index);
        return indexes;
    }
    // The ids heard, in order, that are among wanted.
    std::vector<int> TakeIds(const std::vector<int>& wanted) {
        std::vector<int> ids;
        for (const auto& [heard, index] : Take())
            if (std::find(wanted.begin(), wanted.end(), heard) != wanted.end())
                ids.push_back(heard);
        return ids;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, int>> events_;
};
