// The session database's items: the base folder and the root, the item table, the description files and the
// database mode, and the watcher's answers.
#include "MxEngineEx/sessions/CMxExDB.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>

#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/SettingsTransfer.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

constexpr int MX_EVENT_DB_CHANGED = 44203;
constexpr int kGroupChars = 1024;
constexpr int kBasePathChars = 2048;

// A leading separator of either kind decides; an empty path counts as relative.
bool IsAbsolute(std::wstring_view path) {
    return !path.empty() && (path.front() == L'/' || path.front() == L'\\');
}

bool StartsWithDotSeparator(std::wstring_view path) {
    return path.size() >= 2 && path[0] == L'.' && (path[1] == L'\\' || path[1] == L'/');
}

// Element names as XML allows them (no namespaces): a letter or "_" first, then letters, digits, "-", "."
// and "_".
bool IsXmlName(std::wstring_view key) {
    if (key.empty())
        return false;
    const auto letter = [](wchar_t c) {
        // Characters from 0x80 up pass as letters without a further check; below that the C locale
        // functions decide.
        return c == L'_' || c >= 0x80 || std::iswalpha(static_cast<wint_t>(c));
    };
    if (!letter(key.front()))
        return false;
    // Digits, "-" and "." are accepted from the second character on: "eye-2.left" passes, "2eye"
    // fails on its first character.
    return std::all_of(key.begin() + 1, key.end(), [&](wchar_t c) {
        return letter(c) || c == L'-' || c == L'.' || (c >= L'0' && c <= L'9');
    });
}

void Report(mx::EventType type, const std::string& text) {
    mx::ReportEvent("MxEngineEx", type, text);
}

} // namespace

std::atomic<int> CMxExDB::runningDataWrites_{0};

// The watcher reports the names changing in the root and the folder names changing in each item's folder.
// Changes of folder names anywhere on the root's whole drive cannot be asked for here (inotify watches single
// folders): the root and the level below it, where the database makes and moves its folders, are the nearest.
CMxExDB::CMxExDB(CMxEngineExNS::CMxEngineEx21* facade)
    : CMxExDirWatch(true), programFolder_(GetProgramFolder()) {
    // Without a hub the object still works: the methods test Hub() for null and fall back to
    // defaults, such as the program folder's "database".
    if (facade != nullptr && facade->Hub() != nullptr)
        Connect(facade);
}

CMxExDB::~CMxExDB() {
    // The watcher calls this object: it goes first.
    StopThread();
    if (started_.load()) {
        // The abort mark is set before the wake-up, so that the data-write thread finds it when it
        // wakes.
        aborted_.store(true);
        wake_.Set();
        writerDone_.Wait();
        started_.store(false);
    }
    // This also covers a thread still finishing a session that has already ended. The event is set
    // while no thread runs, so the wait returns at once then.
    writerDone_.Wait();
    writer_.Join();
    ItemLock lock(*this);
    // Indexes start at 0, so -1 finds no entry: a changed description is saved and the current
    // item becomes none before the entries are destroyed.
    SelectItemLocked(-1);
    items_.clear();
}

// Calls that another database in the hub's chain may answer go through here. Without a hub, or
// with an empty chain, this object answers itself; the cast is needed because the method is const.
CMxEngineExNS::CMxEngineExDatabaseInterface* CMxExDB::Head() const {
    CMxEngineExNS::CMxEngineExDatabaseInterface* head = Hub() != nullptr ? Hub()->db.load() : nullptr;
    return head != nullptr ? head : const_cast<CMxExDB*>(this);
}

bool CMxExDB::HubBusy() const {
    return Hub() != nullptr && (Hub()->startInProgress.load() != 0 || SettingsTransfers().load() != 0);
}

// May leave current_ null, because the hub is busy, the folder cannot be made or the chain's head
// is another database. Callers test current_ again afterwards.
void CMxExDB::MakeDefaultItem() {
    if (!HubBusy())
        Head()->NewItem(L"_default");
}

void CMxExDB::QueueItemEvent(std::function<void()> event) {
    itemEvents_.push_back(std::move(event));
}

// ---- base folder and root ----

bool CMxExDB::GetBasePath(wchar_t* buffer, int size) {
    const std::wstring fallback = programFolder_ + L"database";
    std::wstring path = fallback;
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = Hub() != nullptr ? Hub()->reg.load() : nullptr) {
        wchar_t group[kGroupChars];
        settings->RegCoreGroup(L"DB", group, kGroupChars);
        // A host that keeps no such value leaves the buffer as it is: the default.
        std::wstring value(kBasePathChars, L'\0');
        // The default is put into the buffer before the setting is read over it; the text is then
        // cut at its first terminator.
        value.replace(0, fallback.size(), fallback);
        settings->RegLoad(group, L"path", value.data(), kBasePathChars);
        value.resize(std::wcslen(value.c_str()));
        path = value;
    }
    // The default already carries the program folder and must not get it twice. A stored "./data"
    // becomes "data" and then the program folder plus "data".
    if (path != fallback && !IsAbsolute(path)) {
        if (StartsWithDotSeparator(path))
            path.erase(0, 2);
        path = programFolder_ + path;
    }
    path = AddTrailingBackslash(path);
    // The copy comes before the folder is made, so a buffer the path cannot be copied to leaves no
    // new folder behind.
    if (!CopyWholeText(path, buffer, size))
        return false;
    return CreateFolderPath(path, FolderAccess::OwnerOnly);
}

bool CMxExDB::SetBasePath(wchar_t* path) {
    if (path == nullptr)
        return false;
    std::wstring text = path;
    if (StartsWithDotSeparator(text)) {
        // Repeated prefixes all go: ".\./data" ends as "data" before the program folder is put in
        // front.
        while (StartsWithDotSeparator(text))
            text.erase(0, 2);
        text = programFolder_ + text;
    }
    const std::wstring absolute = GetAbsolutePath(text);
    // parent_path() here just removes the trailing separator. With the program folder "/opt/app/",
    // "/opt/app/data" is stored as "data" and "/srv/db" as "../../srv/db"; GetBasePath puts the
    // program folder back in front of either.
    const std::filesystem::path relative =
        mx::ToFsPath(absolute).lexically_relative(mx::ToFsPath(programFolder_).parent_path());
    const std::wstring stored = relative.empty() ? absolute : mx::FromFsPath(relative);
    // The folder is made before the setting is written, so a path that cannot be made leaves the
    // stored one unchanged.
    if (!CreateFolderPath(absolute, FolderAccess::OwnerOnly)) {
        Report(mx::EventType::Warning, "the database folder " + mx::WideToUtf8(absolute) + " cannot be made");
        return false;
    }
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = Hub() != nullptr ? Hub()->reg.load() : nullptr) {
        wchar_t group[kGroupChars];
        settings->RegCoreGroup(L"DB", group, kGroupChars);
        settings->WriteProfileStringEx(group, L"path", stored.c_str());
    }
    // Reload answers -1 while a session runs, so false can also mean that the new path is stored
    // but the items were not read again.
    return Reload() >= 0;
}

std::wstring CMxExDB::GetRootPath() {
    const std::wstring out = Hub() != nullptr ? Hub()->GetOptionText(L"/out", 1) : std::wstring();
    if (!out.empty()) {
        // A value such as "../results/run1" is taken from the program folder; other values keep
        // the folder part they were given. The size test guards the look at the third character.
        const bool aboveProgram =
            out.size() >= 3 && out.compare(0, 2, L"..") == 0 && (out[2] == L'\\' || out[2] == L'/');
        return (aboveProgram ? programFolder_ : std::wstring()) + GetFolderPart(out);
    }
    wchar_t base[kPathChars] = {};
    // An empty result means that there is no root; Reload then answers -1 and starts no watcher.
    if (!Head()->GetBasePath(base, kPathChars))
        return {};
    return base;
}

// ---- the item table ----

CMxExDB::Item* CMxExDB::FindItem(int index) {
    const auto found = items_.find(index);
    return found != items_.end() ? found->second.get() : nullptr;
}

// Both names are compared in upper case. The map runs in index order, so of several matches the
// lowest index wins.
CMxExDB::Item* CMxExDB::FindItemNamed(std::wstring_view name) {
    const std::wstring wanted = mx::UpperCase(name);
    for (const auto& [index, item] : items_) {
        if (mx::UpperCase(item->name) == wanted)
            return item.get();
    }
    return nullptr;
}

// The table's size is the next index, which stays unique as long as entries go all together, as in
// DropItems. The map owns the item on the heap, so the returned reference survives later additions
// until the table is cleared.
CMxExDB::Item& CMxExDB::AddItem(std::wstring name, std::wstring folder) {
    auto item = std::make_unique<Item>();
    item->index = static_cast<int>(items_.size());
    item->name = std::move(name);
    item->folder = std::move(folder);
    Item& added = *item;
    items_[added.index] = std::move(item);
    return added;
}

void CMxExDB::DropItems() {
    // A description changed in memory is written before its entry goes.
    if (current_ != nullptr && current_->modified)
        SaveItemInfo(*current_);
    // current_ points into the table, so it is cleared before the entries are destroyed.
    current_ = nullptr;
    items_.clear();
}

int CMxExDB::Reload() {
    if (started_.load() || WriterRunning())
        return -1;
    BusyScope busy(busyItemOps_);
    // The watcher is stopped and started outside the item lock: its change handler may want the lock. It
    // watches again before the folder is read, so that a name changing meanwhile is read or told, not lost.
    StopThread();
    if (mode_.load() == 1 && !GetRootPath().empty())
        StartThread();
    {
        ItemLock lock(*this);
        // Tested again under the lock, since SetDBMode stores the mode before it takes the lock.
        // In another mode the items made in this run stay as they are.
        if (mode_.load() != 1)
            return static_cast<int>(items_.size());
        // The current item is remembered by its folder: its entry is about to be destroyed, and
        // its index may differ after the new listing.
        const std::wstring remembered =
            current_ != nullptr ? mx::UpperCase(current_->folder) : std::wstring();
        DropItems();
        const std::wstring root = GetRootPath();
        if (root.empty())
            return -1;
        const std::wstring rootFolder = AddTrailingBackslash(root);
        // Added first, so that the root gets index 0.
        AddItem(L"*", rootFolder);
        std::vector<std::wstring> names;
        std::error_code error;
        // The error-code forms do not throw for a folder that cannot be read: the loop ends and
        // the names found so far are used.
        for (std::filesystem::directory_iterator entry(mx::ToFsPath(rootFolder), error), end;
             !error && entry != end; entry.increment(error)) {
            // An error code of its own lets one entry that cannot be examined be skipped without
            // ending the listing.
            std::error_code kind;
            if (entry->is_directory(kind))
                names.push_back(mx::FromFsPath(entry->path().filename()));
        }
        // Directory order is unspecified; sorting gives the same folders the same indexes. "b" and
        // "a" become items 2 and 1.
        std::sort(names.begin(), names.end());
        for (std::wstring& name : names) {
            std::wstring folder = rootFolder + name + L"/";
            // Compared before the folder text is moved into the entry. The restored item's
            // description is not read here: GetItemData and SetItemData load it when they find it
            // empty.
            const bool wasCurrent = !remembered.empty() && mx::UpperCase(folder) == remembered;
            Item& item = AddItem(std::move(name), std::move(folder));
            if (wasCurrent)
                current_ = &item;
        }
    }
    ItemLock lock(*this);
    return static_cast<int>(items_.size());
}

int CMxExDB::GetItemCount() {
    ItemLock lock(*this);
    return static_cast<int>(items_.size());
}

bool CMxExDB::GetItemBasePath(int item, wchar_t* buffer, int size) {
    ItemLock lock(*this);
    const Item* entry = FindItem(item);
    return entry != nullptr && CopyWholeText(entry->folder, buffer, size);
}

int CMxExDB::GetCurrentItem() {
    ItemLock lock(*this);
    return current_ != nullptr ? current_->index : -1;
}

bool CMxExDB::SelectItem(int item, int) {
    // The table is always read under its lock, whatever the caller asks.
    ItemLock lock(*this);
    return SelectItemLocked(item);
}

// Selecting the current item again succeeds without reading its file, so unsaved changes stay. An
// unknown index leaves no item current and answers false.
bool CMxExDB::SelectItemLocked(int index) {
    if (current_ != nullptr && current_->index == index)
        return true;
    if (current_ != nullptr && current_->modified)
        SaveItemInfo(*current_);
    current_ = FindItem(index);
    // The item stays current even when its description cannot be loaded; false then tells of the
    // description, not of the selection.
    return current_ != nullptr && LoadItemInfo(*current_);
}

std::wstring CMxExDB::ItemFolder(const std::wstring& root, std::wstring_view name) const {
    const std::wstring rootFolder = AddTrailingBackslash(root);
    // These names stand for the root itself, so no folder is added below it.
    if (name.empty() || name == L"*" || name == L".")
        return rootFolder;
    // Separators and the other characters a folder name cannot hold become "_"; so do the dots of a name
    // made of dots only, which would stand for the root or the folder above it.
    static constexpr std::wstring_view kReplaced = L"\\/><*|:\"'";
    // For example "a:b/c" becomes "a_b_c" and ".." becomes "__".
    std::wstring folder(name);
    for (wchar_t& c : folder) {
        if (kReplaced.find(c) != std::wstring_view::npos || c < 0x20 || c == 0x7F)
            c = L'_';
    }
    if (folder.find_first_not_of(L'.') == std::wstring::npos)
        folder.assign(folder.size(), L'_');
    return rootFolder + folder + L"/";
}

int CMxExDB::NewItem(const wchar_t* name) {
    const std::wstring text = name != nullptr ? name : L"";
    BusyScope busy(busyItemOps_);
    int index = -1;
    {
        ItemLock lock(*this);
        // An empty name asks for whatever is current; with no current item it is looked up as the
        // root's entry "*".
        if (text.empty() && current_ != nullptr)
            return current_->index;
        if (Item* found = FindItemNamed(text.empty() ? L"*" : text)) {
            SelectItemLocked(found->index);
            return found->index;
        }
        // The watcher keeps running while the folder is made: the change is announced below in any case.
        if (mode_.load() != 1)
            DropItems();
        const std::wstring folder = ItemFolder(GetRootPath(), text);
        if (!CreateFolderPath(folder, FolderAccess::OwnerOnly)) {
            Report(mx::EventType::Error, "the item folder " + mx::WideToUtf8(folder) + " cannot be made");
            return -1;
        }
        Item& item = AddItem(text, folder);
        const std::wstring infoFile = InfoFileName();
        // An info file already in the folder is left alone, and its content is read when the item
        // is selected below.
        if (!infoFile.empty() && GetPathType(folder + infoFile) != 1) {
            item.description.append_child("info").append_child("name").text().set(
                mx::WideToUtf8(text).c_str());
            // Must come before the selection: SelectItemLocked loads the description from the file
            // and discards what is in memory.
            SaveItemInfo(item);
        }
        SelectItemLocked(item.index);
        // The listeners run when the outermost lock is released. When GetItemData makes the
        // default item, that is as GetItemData returns, not at the end of this block.
        QueueItemEvent([this] { OnChange(); });
        index = item.index;
    }
    if (mode_.load() == 1)
        StartThread();
    return index;
}

// ---- descriptions ----

std::wstring CMxExDB::InfoFileName() {
    wchar_t name[kPathChars] = {};
    // A buffer left untouched gives an empty name, which LoadItemInfo and SaveItemInfo answer with
    // false.
    Head()->GetSessionFilePath(L"INFO_XML", name, kPathChars);
    return name;
}

bool CMxExDB::LoadItemInfo(Item& item) {
    if (item.folder.empty())
        return true;
    const std::wstring infoFile = InfoFileName();
    if (infoFile.empty())
        return false;
    // Whatever was changed in memory is discarded from here on, so changes worth keeping must be
    // saved before the call.
    item.modified = false;
    item.description.reset();
    const std::wstring path = item.folder + infoFile;
    // There are three outcomes: a parsed file; a missing file, which answers false but may be
    // written later; and any other failure, an empty file included, which marks the item
    // unreadable.
    const pugi::xml_parse_result parsed = item.description.load_file(mx::ToFsPath(path).c_str());
    // A description that exists and cannot be read is kept as it is: nothing is written over it.
    item.unreadable = !parsed && parsed.status != pugi::status_file_not_found;
    if (item.unreadable) {
        // pugixml keeps the nodes it parsed before an error; they are dropped so that no partial
        // description is served.
        item.description.reset();
        Report(mx::EventType::Warning, "the item description " + mx::WideToUtf8(path) +
                                           " cannot be read and is kept as it is: " + parsed.description());
    }
    // The index is captured by value because the entry may be gone when the event runs. The event
    // is queued for a missing or unreadable file too.
    QueueItemEvent([this, index = item.index] {
        if (Hub() != nullptr)
            Hub()->PutVarInt(MX_INFO_USER_DB, index, 0);
    });
    return static_cast<bool>(parsed);
}

bool CMxExDB::SaveItemInfo(Item& item) {
    BusyScope busy(busyFileOps_);
    const std::wstring infoFile = InfoFileName();
    if (infoFile.empty())
        return false;
    // The mark is cleared before the writing, so a failed save is reported but not repeated by the
    // next selection.
    item.modified = false;
    if (item.folder.empty())
        return true;
    const std::wstring path = item.folder + infoFile;
    if (item.unreadable) {
        Report(mx::EventType::Warning, "the item description " + mx::WideToUtf8(path) + " is not replaced");
        return false;
    }
    std::ostringstream text;
    // The whole text is built in memory first, so that the file is replaced in one call.
    item.description.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    std::string error;
    if (ReplaceFileBytes(path, text.str(), &error))
        return true;
    Report(mx::EventType::Error, error);
    return false;
}

bool CMxExDB::GetItemData(const wchar_t* key, wchar_t* buffer, int size) {
    ItemLock lock(*this);
    if (current_ == nullptr)
        MakeDefaultItem();
    if (current_ == nullptr || key == nullptr)
        return false;
    // Covers an item that Reload made current without reading it, and one whose file was missing
    // at the last attempt.
    if (!current_->description.document_element())
        LoadItemInfo(*current_);
    // With an empty description pugixml answers null nodes all the way, so the test below covers a
    // missing root as well as a missing key.
    const pugi::xml_node value = current_->description.document_element().child(mx::WideToUtf8(key).c_str());
    if (!value)
        return false;
    return CopyWholeText(mx::Utf8ToWide(value.text().get()), buffer, size);
}

bool CMxExDB::SetItemData(const wchar_t* key, const wchar_t* value) {
    // The key becomes an element name; one that XML does not allow would make the saved file
    // unreadable at the next load.
    if (key == nullptr || !IsXmlName(key))
        return false;
    ItemLock lock(*this);
    // An empty value is no reason to make an item.
    if (current_ == nullptr && value != nullptr && *value != L'\0')
        MakeDefaultItem();
    if (current_ == nullptr)
        return false;
    // The description is read first, so that the values already kept are not lost.
    if (!current_->description.document_element())
        LoadItemInfo(*current_);
    // SaveItemInfo would refuse to write this item, so the value is refused now instead of being
    // lost later.
    if (current_->unreadable)
        return false;
    pugi::xml_node root = current_->description.document_element();
    if (!root)
        root = current_->description.append_child("info");
    // An existing element is overwritten, so a key keeps one value. A null value empties the
    // element without removing it.
    XmlChildOrAppend(root, mx::WideToUtf8(key).c_str())
        .text()
        .set(mx::WideToUtf8(value != nullptr ? value : L"").c_str());
    // Nothing is written yet: the file follows when another item is selected, the table is dropped
    // or the database is destroyed.
    current_->modified = true;
    return true;
}

// ---- mode and photo ----

int CMxExDB::GetDBMode() {
    CMxEngineExNS::CMxEngineExBaseInterface* host = Hub() != nullptr ? Hub()->base.load() : nullptr;
    // The option is looked up while the mode is not 0, and the change is stored, so it lasts until
    // SetDBMode. The item table is not dropped here.
    if (mode_.load() != 0 && host != nullptr && host->IsOptionSet(L"/measure", 1))
        mode_.store(0);
    return mode_.load();
}

void CMxExDB::SetDBMode(int mode) {
    // Stored before the lock is taken, so that a Reload about to list the folders sees the new
    // mode.
    mode_.store(mode);
    ItemLock lock(*this);
    // The table is left empty, also for mode 1; listing the folders takes a Reload.
    DropItems();
    QueueItemEvent([this] { OnChange(); });
}

bool CMxExDB::GetSavePhoto() {
    return savePhoto_.load();
}

bool CMxExDB::SetSavePhoto(bool save) {
    savePhoto_.store(save);
    // The answer is the new setting, not a success flag: switching off returns false.
    return save;
}

// ---- the watcher ----

void CMxExDB::OnChange() {
    // Changes seen before the hub has started are not announced.
    if (Hub() != nullptr && Hub()->started.load())
        CNewVarEvent::Dispatch(Hub(), MX_EVENT_DB_CHANGED, 0, Hub()->GetCoreId());
}

bool CMxExDB::IsStopping() {
    // Either the hub's shutdown or the watcher's own stop request ends the watching.
    return (Hub() != nullptr && Hub()->stopping.load()) || CMxExDirWatch::IsStopping();
}
