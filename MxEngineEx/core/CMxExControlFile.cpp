// The control file: the path from the option, the ownership checks, the one-shot read and delete, and the
// entries.
#include "MxEngineEx/core/CMxExControlFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <pugixml.hpp>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "platform/base/EventLog.h"
#include "platform/base/Files.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Turns a dropped XML file into menu commands and variable writes. Poll is a chain of gates:
// option text, facts about the path, ownership of folder and file, a bounded read, the parse, the
// root's name and the deletion. A gate that fails returns before the first entry is carried out.
// Refusals pass through Refuse, whose remembered text lasts from one call to the next until a file
// is accepted.
constexpr int kOptionChars = 1024;

// A number when every character is a decimal digit, else the symbol table's number of the name; 0 for an
// unknown name.
int ResolveId(const char* id) {
    const std::size_t length = std::strlen(id);
    // The whole name must be digits: "10098" becomes 10098, while "-5" or "12a" goes to the symbol
    // table.
    if (std::strspn(id, "0123456789") == length) {
        // strtol sets errno on overflow but never clears it, so an old ERANGE would turn a good
        // number into INT_MAX.
        errno = 0;
        const long value = std::strtol(id, nullptr, 10);
        return errno == ERANGE || value > INT_MAX ? INT_MAX : static_cast<int>(value);
    }
    return std::max(CMxExSymbols::Tag2Id(id, false), 0);
}

// The leading integer of a text, clamped to the range of int.
int ToInt(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

} // namespace

void CMxExControlFile::Refuse(const std::string& reason) {
    // Only the latest reason is kept, so another file name or another cause is logged again.
    if (reason == lastRefusal_)
        return;
    lastRefusal_ = reason;
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning, "control file refused: " + reason);
}

CMxExControlFile::Result CMxExControlFile::Poll() {
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    std::wstring option(kOptionChars, L'\0');
    if (host == nullptr || !host->GetOption(L"/control_file", 1, option.data(), kOptionChars))
        option.clear();
    // The buffer is zero-filled and 1024 characters long; this cuts it to the text before the
    // first zero.
    option.resize(std::wcslen(option.c_str()));
    // Each end is stripped on its own until no quote is left, so an option of quotes alone ends as
    // NoOption.
    while (!option.empty() && (option.front() == L'"' || option.front() == L'\''))
        option.erase(option.begin());
    while (!option.empty() && (option.back() == L'"' || option.back() == L'\''))
        option.pop_back();
    if (option.empty())
        return Result::NoOption;

    const std::filesystem::path path = mx::ToFsPath(option);
    const mx::PathFacts file = mx::LookAtPath(option);
    if (file.kind == mx::PathKind::Missing || file.kind == mx::PathKind::Folder)
        return Result::Nothing;
    const std::string name = path.string();
    // A bare file name has no parent path, so the current directory is checked in its place.
    const mx::PathFacts folder =
        mx::LookAtPath(path.has_parent_path() ? mx::FromFsPath(path.parent_path()) : L".");
    if (folder.kind != mx::PathKind::Folder || !folder.ownedByUser || folder.othersHaveRights) {
        Refuse(name + ": its folder must be the user's own, with no rights for others (mode 0700)");
        return Result::Nothing;
    }
    if (file.kind != mx::PathKind::File || !file.ownedByUser) {
        Refuse(name + ": not a regular file of the user's own");
        return Result::Nothing;
    }
    // The file read is checked once open, no link followed: one put in its place meanwhile is not read.
    std::vector<char> text;
    switch (mx::ReadOwnFile(option, kMaxBytes, text)) {
    case mx::OwnFileRead::Read:
        break;
    case mx::OwnFileRead::TooLarge:
        Refuse(name + ": larger than a control file can be");
        return Result::Nothing;
    case mx::OwnFileRead::NotOwnRegularFile:
    case mx::OwnFileRead::Unreadable:
        return Result::Nothing;
    }

    pugi::xml_document document;
    if (!document.load_buffer(text.data(), text.size()))
        return Result::Nothing;
    pugi::xml_node root;
    for (pugi::xml_node child : document.children()) {
        if (child.type() == pugi::node_element) {
            root = child;
            break;
        }
    }
    if (!root || std::strcmp(root.name(), "mx_set") != 0)
        return Result::Nothing;
    // Only a file that is gone is carried out, so that it runs once.
    std::error_code removed;
    // remove also returns false without an error when the file is already gone, and then nothing
    // is carried out either. The entries are already in the parsed document, so deleting the file
    // first loses none of them.
    if (!std::filesystem::remove(path, removed))
        return Result::Nothing;
    // With the memory emptied, a later refusal for the same reason is logged anew.
    lastRefusal_.clear();

    for (pugi::xml_node entry : root.children()) {
        if (entry.type() != pugi::node_element)
            continue;
        const char* id = entry.attribute("id").value();
        if (*id == '\0')
            continue;
        // An unknown name gives 0, which both the command and the set branch skip without stopping
        // the entries after it.
        const int number = ResolveId(id);
        if (std::strcmp(entry.name(), "command") == 0) {
            if (number > 0)
                app->menu.OnMenu(number);
            continue;
        }
        if (std::strcmp(entry.name(), "set") != 0 || number < 1)
            continue;
        const std::string type = entry.attribute("type").value();
        const char* value = entry.text().get();
        CMxExVar& variables = app->Var();
        // A type other than these three writes nothing, and the result is still Done. For "int",
        // "12abc" writes 12 and "abc" writes 0.
        if (type == "int")
            variables.PutVar(number, 0, mx::Variant::Int(mx::VT_INT, ToInt(value)), 1);
        else if (type == "float")
            variables.PutVarFloat(number, static_cast<float>(mx::ParseDoubleC(std::string_view(value))));
        else if (type == "string")
            variables.PutVar(number, 0, mx::Variant::Text(mx::Utf8ToWide(value)), 1);
    }
    return Result::Done;
}
