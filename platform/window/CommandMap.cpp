/*
 * Maps command ids to handlers through two separate lists, one for running a command and one for
 * describing its state. Single ids are stored as ranges of one, so Execute and Update need only a
 * range test.
 */
#include "platform/window/CommandMap.h"

#include <utility>

namespace mx {

void CommandMap::On(int id, std::function<void()> handler) {
    if (handler)
        handlers_.push_back({id, id, [h = std::move(handler)](int) { h(); }});
}

void CommandMap::OnRange(int first, int last, std::function<void(int id)> handler) {
    // An empty function or a reversed range such as 5 to 3 is dropped without notice.
    if (handler && first <= last)
        handlers_.push_back({first, last, std::move(handler)});
}

void CommandMap::OnUpdate(int id, std::function<void(CommandUI&)> update) {
    OnUpdateRange(id, id, std::move(update));
}

void CommandMap::OnUpdateRange(int first, int last, std::function<void(CommandUI&)> update) {
    if (update && first <= last)
        updates_.push_back({first, last, std::move(update)});
}

bool CommandMap::Execute(int id) const {
    for (const Entry& entry : handlers_) {
        if (id >= entry.first && id <= entry.last) {
            entry.handler(id);
            return true;
        }
    }
    return false;
}

bool CommandMap::Update(CommandUI& command) const {
    for (const UpdateEntry& entry : updates_) {
        if (command.id >= entry.first && command.id <= entry.last) {
            // The handler changes the caller's object in place.
            entry.update(command);
            return true;
        }
    }
    return false;
}

} // namespace mx
