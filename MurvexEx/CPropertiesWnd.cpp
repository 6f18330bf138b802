/*
 * Builds a pane's items from its XML description and keeps their display up to date. LoadConfig
 * stores a copy of the element, and BuildNode walks that copy, creating the items and filing them
 * by the id of their first value. Changes are only marked and counted by the Mark methods; the
 * refresh timer started in OnCreate lets ProcessChanges do the updating later. The item map is
 * shared under a recursive lock, and marks and timer ticks are dropped while the pane is busy. The
 * base class handles flags, captions and layout, which it also puts off to timers.
 */
#include "MurvexEx/CPropertiesWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "MurvexEx/CPropertiesPack.h"
#include "MurvexEx/ShellState.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// A missing attribute reads as empty text and so counts as false.
bool IsTrueNoCase(const pugi::xml_attribute& attribute) {
    return mx::EqualsNoCase(mx::Utf8ToWide(attribute.as_string()), L"true");
}

bool StartsWith(const std::string& text, const char* start) {
    // Searching backwards from position 0 tests the start only, without scanning the rest of the
    // text.
    return text.rfind(start, 0) == 0;
}

// The pane colours by id, one table for the process, made at the first question.
class ColorTable {
public:
    mx::COLORREF Get(int id) {
        std::lock_guard<std::mutex> hold(lock_);
        // Filling and reading share one lock, so the first callers on two threads cannot both
        // build the table. The system colours are read this once; later changes to them do not
        // show here.
        if (colors_.empty()) {
            colors_[1] = mx::GetSysColor(mx::COLOR_GRAYTEXT);
            colors_[2] = mx::GetSysColor(mx::COLOR_BTNSHADOW);
            colors_[3] = mx::GetSysColor(mx::COLOR_3DDKSHADOW);
            colors_[4] = mx::GetSysColor(mx::COLOR_ACTIVECAPTION);
            colors_[5] = mx::GetSysColor(mx::COLOR_HIGHLIGHT);
            for (const int window : {6, 7, 8})
                colors_[window] = mx::GetSysColor(mx::COLOR_WINDOW);
            for (const int text : {9, 10})
                colors_[text] = mx::GetSysColor(mx::COLOR_WINDOWTEXT);
        }
        // An id that the table lacks is added with the value 0.
        return colors_[id];
    }

private:
    std::mutex lock_;
    std::map<int, mx::COLORREF> colors_;
};

ColorTable& Colors() {
    static ColorTable table;
    return table;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CPropertiesWndBase

CPropertiesWndBase::~CPropertiesWndBase() {
    // Repeats what a derived destructor has done already and then changes nothing. Relying on this
    // call alone would be too late for a derived class, whose members are gone by now.
    StopListening();
}

mx::COLORREF CPropertiesWndBase::GetColor(int id) {
    return Colors().Get(id);
}

bool CPropertiesWndBase::LoadConfig(const pugi::xml_node& element) {
    // An empty element leaves the earlier settings as they are.
    if (!element)
        return false;
    // Only the exact text "true" shows the pane: "True" or a missing attribute does not.
    visible_ = std::string(element.attribute("show").as_string()) == "true";
    flags_ = mx::Utf8ToWide(element.attribute("flags").as_string());
    simple_ = HasFlag(L"simple");
    return true;
}

std::wstring CPropertiesWndBase::Translate(const std::wstring& key, const std::wstring& fallback) const {
    return pack_ != nullptr ? pack_->LangGet(key, fallback) : fallback;
}

std::wstring CPropertiesWndBase::TranslateId(int textId, const std::wstring& fallback) const {
    return pack_ != nullptr ? pack_->LangGet(textId, fallback) : fallback;
}

int CPropertiesWndBase::FindText(const std::wstring& key) const {
    return pack_ != nullptr ? pack_->LangFind(key) : -1;
}

void CPropertiesWndBase::UpdateTabs(bool iconOnly) {
    if (mx::DockManager* dock = pack_ != nullptr ? pack_->Docking() : nullptr)
        dock->SetIconOnlyTabs(IdText(), iconOnly);
}

void CPropertiesWndBase::AdjustLayout() {
    // OnSize calls this method, so a resize set off by UpdateTabs would lead back here; the depth
    // count ends that circle.
    if (layoutDepth_ > 0 || Handle() == nullptr)
        return;
    ++layoutDepth_;
    UpdateTabs(true);
    // The layout itself follows from OnTimer, outside the size handling that may have led here.
    SetTimer(kLayoutTimer, 200);
    --layoutDepth_;
}

void CPropertiesWndBase::UpdateLayout() {
    mx::DockManager* dock = pack_ != nullptr ? pack_->Docking() : nullptr;
    if (Handle() != nullptr && dock != nullptr && dock->InTabGroup(IdText()))
        dock->Update();
}

void CPropertiesWndBase::UpdateCaption(bool now) {
    // Callers inside window handling pass false, which only starts the timer; OnTimer then comes
    // back with true.
    if (!now) {
        SetTimer(kCaptionTimer, 250);
        return;
    }
    // The timer would go on ticking otherwise, and one caption update is enough for each request.
    KillTimer(kCaptionTimer);
    UpdateTabs(true);
    mx::DockManager* dock = pack_ != nullptr ? pack_->Docking() : nullptr;
    if (dock == nullptr || !dock->HasPane(IdText()))
        return;
    // The group shows the caption of its chosen pane: that pane's title in the current language, or none
    // when the pane or its record cannot be found.
    const std::wstring chosen = dock->ActiveTab(IdText());
    // The chosen tab may belong to another pane than this one. The pack cannot be null here, since
    // the layout was obtained through it.
    const CPropertiesWndBase* pane = pack_->FindPane(chosen);
    const PaneRecord* record = pane != nullptr ? pack_->FindRecord(pane->PaneId()) : nullptr;
    const std::wstring title = record != nullptr ? mx::Utf8ToWide(record->title) : std::wstring();
    dock->SetCaption(chosen, record != nullptr ? Translate(title, title) : std::wstring());
    dock->Update();
}

void CPropertiesWndBase::OnShowWindow(bool show) {
    mx::Window::OnShowWindow(show);
    UpdateCaption(false);
}

std::wstring CPropertiesWndBase::SaveState(const mx::DockManager& dock) const {
    if (pack_ == nullptr || !pack_->CanSaveState())
        return {};
    return dock.SavePaneState(IdText());
}

bool CPropertiesWndBase::LoadState(mx::DockManager& dock, const std::wstring& state) {
    if (pack_ == nullptr || !pack_->CanLoadState() || !dock.LoadPaneState(IdText(), state))
        return false;
    // The remembered visibility follows the restored layout; without this the two could disagree
    // after a load.
    visible_ = dock.IsPaneShown(IdText());
    return true;
}

bool CPropertiesWndBase::HasFlag(const std::wstring& flag) const {
    // Bars around both texts make only whole flags match: "hidden|simple" becomes
    // "|hidden|simple|", which contains "|simple|" but not "|sim|".
    return (L"|" + mx::LowerCase(flags_) + L"|").find(L"|" + mx::LowerCase(flag) + L"|") !=
           std::wstring::npos;
}

void CPropertiesWndBase::OnTimer(mx::UINT_PTR id) {
    // The timers are left running on this return, so a later tick carries out the work.
    if (IsBusy())
        return;
    if (id == kCaptionTimer) {
        UpdateCaption(true);
    } else if (id == kLayoutTimer && ShellIsReady()) {
        // The layout waits for the shell's start to be over: the frame is still being built before.
        KillTimer(kLayoutTimer);
        UpdateLayout();
    }
}

void CPropertiesWndBase::StoreDescription(const pugi::xml_node& element) {
    // ReloadConfig passes the stored element itself, which needs no second copy.
    if (element == description_.first_child())
        return;
    // The element may belong to a document that goes away: the pane keeps its own copy.
    pugi::xml_document copy;
    copy.append_copy(element);
    // Replaced only after the copy is complete, because the element could lie inside the old
    // description and would vanish with it.
    description_.reset(copy);
}

// ---------------------------------------------------------------------------------------------------------
// CPropertiesWnd

void CPropertiesWnd::ITEM::Reset() {
    // Drops the values but keeps their bindings. The pane's change counter is not raised here, and
    // ProcessChanges looks at that counter first.
    changed = true;
    notifications = 0;
    for (VALUE& value : values)
        value.value.Clear();
}

bool CPropertiesWnd::ITEM::HasItemFlag(const char* flag) const {
    // NewItem stores the flags with bars around them, which this search depends on. Unlike the
    // pane's HasFlag it tells upper from lower case.
    return flags.find(std::string("|") + flag + "|") != std::string::npos;
}

CPropertiesWnd::~CPropertiesWnd() {
    // Has to come before the items go: a handler on another thread could still be using them, and
    // this call waits for it.
    StopListening();
    ClearItems();
}

bool CPropertiesWnd::LoadConfig(const pugi::xml_node& element) {
    CPropertiesWndBase::LoadConfig(element);
    // Holds off marks and timer work while the items are torn down and built again.
    ++busy_;
    StoreDescription(element);
    // Read back from the stored copy, not from the argument, which may no longer be valid once the
    // description has been replaced.
    const pugi::xml_node description = Description();
    paneIdText_ = description.attribute("id").as_string();
    ClearItems();
    descriptionCount_ = 0;
    BuildNode(nullptr, description);
    SetupFont();
    --busy_;
    return true;
}

bool CPropertiesWnd::ReloadConfig() {
    // Builds the items anew from the stored copy; the pack file is not read again.
    return LoadConfig(Description());
}

int CPropertiesWnd::TypeCode(const std::string& type) {
    // A final 2 picks the second code of a pair: "float" gives 2 and "float2" gives 3. The text
    // types are tested first, so "vlist2" still gives 4, as does any unknown type.
    const bool second = !type.empty() && type.back() == '2';
    if (type.empty() || type == "group" || StartsWith(type, "vlist") || type == "string")
        return 4;
    if (StartsWith(type, "float"))
        return second ? 3 : 2;
    if (StartsWith(type, "int"))
        return second ? 1 : 0;
    if (StartsWith(type, "bool"))
        return second ? 6 : 5;
    if (StartsWith(type, "select"))
        return second ? 8 : 7;
    return 4;
}

std::wstring CPropertiesWnd::FormatValue(const mx::Variant& value, const std::wstring& format) {
    // A format from the description is used only when its one conversion takes what the value is; any other
    // falls back to the plain form of the value's kind.
    const auto chosen = [&](wchar_t kind, const wchar_t* plain) {
        // A conversion that does not fit its argument is undefined in printf-style formatting.
        // With "%.2f" the float 1.5 becomes "1.50", while the integer 3 falls back to "%d" and
        // becomes "3".
        return mx::SingleConversion(format) == kind ? format : std::wstring(plain);
    };
    switch (value.vt()) {
    case mx::VT_I4:
    case mx::VT_INT:
        return mx::FormatCW(chosen(L'd', L"%d").c_str(), value.lVal());
    case mx::VT_R4:
        return mx::FormatCW(chosen(L'f', L"%f").c_str(), static_cast<double>(value.fltVal()));
    case mx::VT_R8:
        return mx::FormatCW(chosen(L'f', L"%f").c_str(), value.dblVal());
    case mx::VT_I8: {
        // The description's formats are written for int: the conversion takes the 64-bit width.
        std::size_t at = 0;
        std::wstring wide = L"%lld";
        // The position is that of the conversion letter, so "%5d" becomes "%5lld".
        if (mx::SingleConversion(format, &at) == L'd')
            wide = format.substr(0, at) + L"ll" + format.substr(at);
        return mx::FormatCW(wide.c_str(), static_cast<long long>(value.llVal()));
    }
    case mx::VT_BSTR:
        if (format.empty() || mx::SingleConversion(format) != L's')
            return value.bstrVal();
        // The "%s" of these formats takes narrow text, so the string is passed as UTF-8.
        return mx::FormatCW(format.c_str(), mx::WideToUtf8(value.bstrVal()).c_str());
    default:
        return {};
    }
}

void CPropertiesWnd::ParseValue(VALUE& value, const pugi::xml_node& element) {
    value.idText = element.attribute("id").as_string();
    value.id = pack_ != nullptr ? pack_->Tag2Id(value.idText) : 0;
    value.indexText = element.attribute("id2").as_string();
    value.index = pack_ != nullptr ? pack_->Tag2Id(value.indexText) : 0;
    value.typeText = element.attribute("type").as_string();
    value.typeCode = TypeCode(value.typeText);
    value.format = mx::Utf8ToWide(element.attribute("format").as_string());
    if (value.format.empty() && pack_ != nullptr)
        value.format = pack_->DefaultFormat(value.typeCode);
    const pugi::xml_attribute scale = element.attribute("scale");
    // A missing scale means 1. Text that is no number gives 0, which ScaleValue treats as unscaled
    // too.
    value.scale = scale ? scale.as_float(0) : 1.0f;
    if (!std::isfinite(value.scale))
        value.scale = 0;
    value.sourceText = element.attribute("src").as_string();
    value.sourceKind = pack_ != nullptr ? pack_->SourceKind(value.sourceText) : 0;
}

void CPropertiesWnd::ParseValues(ITEM* item, const pugi::xml_node& element) {
    std::size_t n = 0;
    for (const pugi::xml_node& child : element.children("value")) {
        // NewItem has already filled the first value from the item element itself, so the first
        // value child overwrites it and only further ones add entries. Adding can move the values
        // in memory; do not keep a reference to one across this loop.
        if (item->values.size() <= n) {
            item->values.emplace_back();
            item->values.back().item = item;
        }
        ParseValue(item->values[n], child);
        ++n;
    }
}

CPropertiesWnd::ITEM* CPropertiesWnd::CreateItem(ITEM* parent, const pugi::xml_node& element) {
    // The pane's root element ends here, so BuildNode passes a null parent on and its direct
    // children become top-level items.
    if (std::string(element.name()) != "item")
        return nullptr;
    ITEM* item = NewItem(parent, element.attribute("type").as_string(), element);
    for (const VALUE& value : item->values) {
        // One bound value is enough to have the item updated now and marked for the next refresh;
        // further values would only count it again.
        if (value.id > 0) {
            UpdateItem(item, false, true);
            item->changed = true;
            ++changes_;
            break;
        }
    }
    return item;
}

CPropertiesWnd::ITEM* CPropertiesWnd::NewItem(ITEM* parent, const std::string& type,
                                              const pugi::xml_node& element) {
    ITEM* item = new ITEM(this, parent);
    // The parent's list only refers to the item. Ownership lies with the item map, where BuildNode
    // enters it once its children are built.
    if (parent != nullptr)
        parent->children.push_back(item);
    {
        std::lock_guard<std::recursive_mutex> hold(itemsLock_);
        item->creationOrder = static_cast<int>(items_.size());
    }
    item->elementName = element.name();
    item->colorChildId = pack_ != nullptr ? pack_->Tag2Id(element.attribute("color_child").as_string()) : 0;
    item->values.emplace_back();
    item->values[0].item = item;
    item->hidden = IsTrueNoCase(element.attribute("hidden"));
    item->name = mx::Utf8ToWide(element.attribute("name").as_string());
    item->nameTextId = FindText(item->name);
    item->description = mx::Utf8ToWide(element.attribute("description").as_string());
    item->descriptionTextId = FindText(item->description);
    // A "bool" item can be edited without the attribute; "bool2" needs it.
    item->editable = IsTrueNoCase(element.attribute("edit")) || type == "bool";
    item->flags = std::string("|") + element.attribute("flags").as_string() + "|";
    item->sorted = IsTrueNoCase(element.attribute("sorted"));
    item->button = mx::Utf8ToWide(element.attribute("button").as_string());
    item->kind = StartsWith(type, "table") ? std::string() : type;
    if (StartsWith(type, "vlist")) {
        // Reads the digits after the five letters: "vlist20" gives 20, while "vlist" and "vlist0"
        // give 100.
        const int length = std::atoi(type.c_str() + 5);
        item->valueListLength = length > 0 ? length : 100;
    }
    item->nameBackground = GetColor(7);
    item->valueBackground = GetColor(8);
    item->nameColor = GetColor(9);
    item->valueColor = GetColor(10);
    ParseValue(item->values[0], element);
    ParseValues(item, element);
    if (item->HasItemFlag("switch") && item->values.size() == 1) {
        // The second value is a copy of the first with the same binding, read as an integer
        // whatever the item's type. If the read fails, the switch colour stays 0.
        VALUE state = item->values[0];
        state.typeText = "int";
        state.format = L"%d";
        state.typeCode = 0;
        state.value = mx::Variant::Int(mx::VT_INT, 0);
        const bool read = pack_ != nullptr && pack_->GetItemValue(state, mx::VT_INT);
        item->switchColor = read && state.value.lVal() != 0 ? 0xF08080 : 0;
        item->values.push_back(std::move(state));
    }
    const auto bound = [&](const char* name) {
        const float number = element.attribute(name).as_float(0);
        // The number parser can accept words such as "nan" or "inf"; the progress range must stay
        // finite, so these count as 0.
        return std::isfinite(number) ? number : 0.0f;
    };
    item->progressMin = bound("progress_min");
    item->progressMax = bound("progress_max");
    if (!item->description.empty())
        ++descriptionCount_;
    return item;
}

CPropertiesWnd::ITEM* CPropertiesWnd::BuildNode(ITEM* parent, const pugi::xml_node& element) {
    const std::string type = element.attribute("type").as_string();
    ITEM* item = CreateItem(parent, element);
    // Only containers are searched for further items; an item nested in a plain value type is not
    // built.
    if (type.empty() || type == "group" || StartsWith(type, "vlist")) {
        for (const pugi::xml_node& child : element.children()) {
            const std::string name = child.name();
            if (name == "item") {
                BuildNode(item, child);
            } else if (name == "template") {
                std::ostringstream text;
                child.print(text, "", pugi::format_raw);
                // Kept for the push elements that follow, so a template has to stand before its
                // first push, and a later one replaces it.
                templateText_ = text.str();
                const pugi::xml_attribute tag = child.attribute("tag");
                templateTag_ = tag ? tag.as_string() : "%";
            } else if (name == "push") {
                // With the tag "%" and the id "AXIS1", a template item with the id "%_POS" becomes
                // one with the id "AXIS1_POS". The result is parsed as XML again, and a push that
                // does not parse adds nothing.
                const std::wstring filled =
                    mx::ReplaceAll(mx::Utf8ToWide(templateText_), mx::Utf8ToWide(templateTag_),
                                   mx::Utf8ToWide(child.attribute("id").as_string()));
                pugi::xml_document pushed;
                if (pushed.load_string(mx::WideToUtf8(filled).c_str()))
                    for (const pugi::xml_node& c : pushed.document_element().children())
                        BuildNode(item, c);
            }
        }
    } else if ((type == "select" || type == "select2") && item != nullptr) {
        // A selection over the second field lists its options as the one over the first does.
        VALUE& value = item->values[0];
        for (const pugi::xml_node& option : element.children("option")) {
            const std::wstring title = mx::Utf8ToWide(option.attribute("title").as_string());
            const std::wstring shown = Translate(title, L"");
            const std::string id = option.attribute("id").as_string();
            int number = pack_ != nullptr && !id.empty() ? pack_->Tag2Id(id) : -1;
            // The option's number comes from its id attribute, or from its text when the id is
            // missing or answers -1.
            if (id.empty() || number == -1) {
                const std::string text = option.text().as_string();
                number = pack_ != nullptr && !text.empty() ? pack_->Tag2Id(text) : -1;
            }
            // The three lists grow together, one entry per option, so that one position means the
            // same option in each. The key keeps the untranslated title.
            value.optionTexts.push_back(shown.empty() ? title : shown);
            value.optionValues.push_back(number);
            value.optionKeys.push_back(title);
        }
    }
    if (item != nullptr) {
        std::lock_guard<std::recursive_mutex> hold(itemsLock_);
        // Several items may share an id, such as 0 for those without a binding, so lookups go
        // through the whole range of an id.
        items_.emplace(item->values[0].id, item);
    }
    return item;
}

CPropertiesWnd::ITEM* CPropertiesWnd::FindItemByIndex(int gridIndex) const {
    std::lock_guard<std::recursive_mutex> hold(itemsLock_);
    for (const auto& [id, item] : items_)
        if (item->gridIndex == gridIndex)
            return item;
    return nullptr;
}

CPropertiesWnd::ITEM* CPropertiesWnd::FindItem(int id, int index) const {
    std::lock_guard<std::recursive_mutex> hold(itemsLock_);
    const auto [first, last] = items_.equal_range(id);
    // The index has to match exactly; 0 is no wildcard here, as it is in MarkChanged.
    for (auto it = first; it != last; ++it)
        if (it->second->values[0].index == index)
            return it->second;
    return nullptr;
}

void CPropertiesWnd::Mark(ITEM& item) {
    // An item is counted once per refresh, however often it is marked. The test for 0 covers an
    // item that the last ProcessChanges left marked: the counter must rise again, or no refresh
    // would reach it. Callers hold the items lock.
    if (!item.changed || changes_.load() == 0) {
        if (item.parent != nullptr)
            item.parent->changed = true;
        item.changed = true;
        ++changes_;
    }
    ++item.notifications;
}

int CPropertiesWnd::MarkChanged(int id, int index) {
    if (IsBusy())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(itemsLock_);
    const auto [first, last] = items_.equal_range(id);
    int marked = 0;
    for (auto it = first; it != last; ++it) {
        // Index 0 marks all items of the id. For id 7 with items at index 1 and 2, a call with
        // index 2 marks one of them.
        if (index == 0 || it->second->values[0].index == index) {
            Mark(*it->second);
            ++marked;
        }
    }
    if (marked > 0)
        return marked;
    // No item has this index, so all items of the id are marked: index 5 in the same example marks
    // both.
    for (auto it = first; it != last; ++it) {
        Mark(*it->second);
        ++marked;
    }
    return marked;
}

int CPropertiesWnd::MarkAllChanged() {
    if (IsBusy())
        return 0;
    std::lock_guard<std::recursive_mutex> hold(itemsLock_);
    for (auto& [id, item] : items_)
        item->changed = true;
    // One step is enough, since ProcessChanges only asks whether the counter is 0. The answer is
    // the counter, not the number of items.
    return ++changes_;
}

void CPropertiesWnd::ClearItems() {
    std::lock_guard<std::recursive_mutex> hold(itemsLock_);
    // Deletes through the map alone; the children lists hold the same pointers and must not be
    // deleted from as well.
    for (auto& [id, item] : items_)
        delete item;
    items_.clear();
}

bool CPropertiesWnd::UpdateItem(ITEM*, bool, bool) {
    return true;
}

mx::FontSpec CPropertiesWnd::FontFromText(const std::string& text, const mx::FontSpec& menuFont) {
    mx::FontSpec font = menuFont;
    const int h = menuFont.height;
    std::size_t end = text.size();
    // Reads style letters from the end until another character comes: "14bi" is bold and italic
    // with the body "14". Each b doubles the weight, so 400 becomes 800.
    for (; end > 0; --end) {
        const char c = text[end - 1];
        if (c == 'b')
            font.weight *= 2;
        else if (c == 'i')
            font.italic = true;
        else if (c == 'u')
            font.underline = true;
        else
            break;
    }
    const std::string body = text.substr(0, end);
    if (!body.empty() && body[0] == 'x') {
        // A factor of the menu font: "x1.5" with height -12 gives -18. A result that is not finite
        // or reaches 10000 keeps the menu font's height.
        const double factor = mx::ParseDoubleC(std::string_view(body).substr(1));
        const double height = std::trunc(factor * h);
        font.height = std::isfinite(height) && std::abs(height) < 10000 ? static_cast<int>(height) : h;
        return font;
    }
    int n = static_cast<int>(std::clamp(std::strtol(body.c_str(), nullptr, 10), -10000L, 10000L));
    // The number takes the sign of the menu font's height, so that a plus always enlarges. With
    // -12, "14" gives -14, "+2" gives -12 - 2 = -14 and "-2" gives -10.
    if (h < 0)
        n = -n;
    font.height = !body.empty() && (body[0] == '+' || body[0] == '-') ? h + n : n;
    return font;
}

void CPropertiesWnd::SetupFont() {
    const mx::FontSpec menu = mx::GetDesktopMetrics().menuFont;
    const pugi::xml_attribute text = Description().attribute("font");
    fontSpec_ = text ? FontFromText(text.as_string(), menu) : menu;
    font_ = mx::Font(mx::FontRequest{fontSpec_.height, fontSpec_.weight, {}});
}

void CPropertiesWnd::ProcessChanges() {
    // Checked without the lock, so a tick with nothing to do does not wait for other threads.
    if (changes_.load() == 0)
        return;
    std::lock_guard<std::recursive_mutex> hold(itemsLock_);
    // An item without a control, or one whose update answers false, stays marked for a later pass.
    for (auto& [id, item] : items_)
        if (item->changed && item->control != nullptr && UpdateItem(item, false, true))
            item->changed = false;
    // Reset while the lock is still held: MarkChanged needs the same lock, so its marks cannot
    // fall between the loop and this line and be lost.
    changes_ = 0;
}

std::vector<CPropertiesWnd::ITEM*> CPropertiesWnd::ItemList() const {
    std::lock_guard<std::recursive_mutex> hold(itemsLock_);
    // The list is a copy, so the caller can go through it without the lock, but its items last
    // only until ClearItems.
    std::vector<ITEM*> list;
    for (const auto& [id, item] : items_)
        list.push_back(item);
    return list;
}

bool CPropertiesWnd::OnCreate() {
    UpdateLayout();
    AdjustLayout();
    // Marked changes are picked up at the next tick, so many marks within 40 ms lead to one update
    // per item.
    SetTimer(kRefreshTimer, 40);
    return true;
}

void CPropertiesWnd::OnSize(int width, int height) {
    CPropertiesWndBase::OnSize(width, height);
    AdjustLayout();
    // A new size here sends the pack's other panes through AdjustLayout too; those without a
    // window return at once.
    if (pack_ != nullptr)
        for (CPropertiesWndBase* pane : pack_->Panes())
            pane->AdjustLayout();
}

void CPropertiesWnd::OnTimer(mx::UINT_PTR id) {
    if (IsBusy())
        return;
    // The refresh timer is not stopped after a pass, as it serves the pane for as long as the
    // window exists.
    if (id == kRefreshTimer)
        ProcessChanges();
    else
        CPropertiesWndBase::OnTimer(id);
}

void CPropertiesWnd::OnDestroy() {
    // Only the items go; the stored description stays, and ReloadConfig builds from that.
    ClearItems();
    CPropertiesWndBase::OnDestroy();
}
