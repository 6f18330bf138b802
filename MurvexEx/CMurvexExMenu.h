// The main frame's menu bar, built from "menu.xml" of the edition's configuration folder whenever the frame
// asks: popups, commands named by the framework's command tags, separators, and lists that are filled from
// the framework's state (devices, languages, AI configurations, default sets, cores). The bar keeps a table
// from the ids it used to the framework's ids and to the language keys of their captions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/MenuBar.h"

namespace pugi {
class xml_node;
}

class CMurvexExMenu {
public:
    struct Command {
        int frameworkId;
        int nameIndex;    // the language's index of the "name" key
        int checkedIndex; // of the "cname" key
    };

    // The first id of the entries that repeat a command already in the bar.
    static constexpr int kDuplicateBase = 60000;

    // The bar of the frame window.
    bool Create(mx::Window& frame);
    void Destroy();
    bool Exists() const { return bar_ != nullptr; }
    mx::MenuBar* Bar() { return bar_.get(); }

    // Builds the menus from the description file (an empty bar when it does not load); an empty path means
    // the configuration folder's "menu.xml". Nothing without a current core or configuration folder.
    void CreateFromMenu(const std::wstring& file = {});
    // CreateFromMenu, then the frame's caption.
    void Reload();
    void Show(bool show);

    // The framework's id of an id of the bar (the id itself when the bar has no entry for it).
    int OriginalId(int id) const;
    // The language index of the command's caption: its checked caption when checked and it has one; 0 when
    // the bar has no entry for it.
    int TextIndex(int id, bool checked) const;
    // The commands the last build made, in order.
    const std::vector<int>& BasicCommands() const { return basicCommands_; }
    const std::map<int, Command>& Commands() const { return commands_; }

private:
    void BuildLevel(mx::Menu& menu, const pugi::xml_node& element, int level);
    void AppendList(mx::Menu& menu, const std::string& tag);

    std::unique_ptr<mx::MenuBar> bar_;
    std::vector<int> basicCommands_;
    std::map<int, Command> commands_;
};
