// Numeric command ids and their handlers, single ids or ranges, with the update handlers that tell whether a
// command is enabled or checked and what its text is. Entries are tried in the order they were added; the
// first that covers an id takes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mx {

struct CommandUI {
    explicit CommandUI(int commandId = 0) : id(commandId) {}

    int id;
    bool enabled = true;
    bool checked = false;
    std::optional<std::wstring> text; // set when the handler names the command
    bool remove = false;              // a menu item leaves the menu that shows it
};

class CommandMap {
public:
    void On(int id, std::function<void()> handler);
    void OnRange(int first, int last, std::function<void(int id)> handler);
    void OnUpdate(int id, std::function<void(CommandUI&)> update);
    void OnUpdateRange(int first, int last, std::function<void(CommandUI&)> update);

    // Runs the handler of the id; false when none covers it.
    bool Execute(int id) const;
    // Runs the update handler of command.id; false (command unchanged) when none covers it.
    bool Update(CommandUI& command) const;

private:
    struct Entry {
        int first;
        int last;
        std::function<void(int)> handler;
    };
    struct UpdateEntry {
        int first;
        int last;
        std::function<void(CommandUI&)> update;
    };
    std::vector<Entry> handlers_;
    std::vector<UpdateEntry> updates_;
};

} // namespace mx
