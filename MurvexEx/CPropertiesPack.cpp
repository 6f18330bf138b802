/*
 * Turns pack files into records that own their panes, and places those panes in the frame's
 * layout. LoadFile feeds elements to AddPane, which has CreatePane make the window and only then
 * replaces an earlier record of the same id. DockPanes follows in creation order, because the
 * first pane of a group becomes the head that later ones attach to. The records own the panes,
 * while the creation list holds ids and the group map plain pointers, so the three have to change
 * together. The frame must be set before loading, since no pane is made without one.
 */
#include "MurvexEx/CPropertiesPack.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "MurvexEx/CPropertiesWndProp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/image/IconFile.h"
#include "platform/window/WindowSystem.h"

namespace {

// A missing attribute reads as empty text, so callers need to test for empty only.
std::string Attribute(const pugi::xml_node& element, const char* name) {
    return element.attribute(name).as_string();
}

// The folder of a path up to and including its last separator; nothing for a bare name.
std::wstring FolderOf(const std::wstring& path) {
    // The separator stays on, so callers append a name directly: "packs/main/frame.xml" gives
    // "packs/main/".
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Empty parts are kept: "a,,b" gives three parts and "a," two, while an empty text gives none.
// Callers choose by the number of parts.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            return parts;
        at = next + 1;
    }
}

// A size part: pixels, or percent of the default when it ends with "%".
int SizePart(const std::string& part, int fallback) {
    // atoi stops at the percent sign, so "150%" with a default of 80 gives 80 * 150 / 100 = 120.
    // The product is formed in 64 bits because it can exceed int before the division. Text that
    // starts with no number counts as 0.
    const int number = std::atoi(part.c_str());
    if (!part.empty() && part.back() == '%')
        return static_cast<int>(static_cast<long long>(fallback) * number / 100);
    return number;
}

// Answers 0 for "float" and for unknown words alike; DockPanes tells the two apart by the text
// itself.
unsigned SideOf(const std::string& text) {
    if (text == "right")
        return mx::kDockRight;
    if (text == "top")
        return mx::kDockTop;
    if (text == "bottom")
        return mx::kDockBottom;
    if (text == "left")
        return mx::kDockLeft;
    return 0;
}

} // namespace

CPropertiesPack::~CPropertiesPack() {
    // Inside the destructor this runs the DeleteAll of this class, not an override. A layout given
    // to DockPanes must still exist here, because Discard calls it.
    DeleteAll();
}

bool CPropertiesPack::AttachCoreWindows() {
    for (auto& [id, record] : records_)
        if (record.pane)
            record.pane->AttachCoreWindow();
    return true;
}

void CPropertiesPack::DeleteAll() {
    // The windows go while the records still own their panes, and the group map's plain pointers
    // are cleared before the panes they point to.
    for (auto& [id, record] : records_)
        if (record.pane)
            Discard(*record.pane);
    groups_.clear();
    creation_.clear();
    records_.clear();
}

void CPropertiesPack::Discard(CPropertiesWndBase& pane) {
    // A pane that goes leaves the frame's layout first: the layout must not keep a window that is gone.
    if (dock_ != nullptr && dock_->HasPane(pane.IdText()))
        dock_->RemovePane(pane.IdText());
    if (pane.Handle() != nullptr)
        pane.Destroy();
}

bool CPropertiesPack::ReloadConfig() {
    for (CPropertiesWndBase* pane : Panes())
        pane->ReloadConfig();
    return true;
}

bool CPropertiesPack::Load(const wchar_t* path) {
    if (path == nullptr) {
        packPath_ = GetProgramFolder() + GetConfigFolder() + L"/frame.xml";
    } else {
        packPath_ = path;
        // A given path is stored before the file is read, so it is remembered even when loading
        // fails.
        WriteProfileStringEx(L"PropertiesPack", L"path", packPath_);
    }
    return LoadFile(packPath_, 0);
}

bool CPropertiesPack::LoadFile(const std::wstring& path, int depth) {
    // Stops files that include each other: depth 10 is still read, depth 11 is refused.
    if (depth > kMaxIncludeDepth)
        return false;
    pugi::xml_document document;
    if (!document.load_file(mx::ToFsPath(path).c_str()))
        return false;
    for (const pugi::xml_node& child : document.document_element().children()) {
        if (child.type() != pugi::node_element)
            continue;
        // The included path is relative to the folder of the file that names it. The result is not
        // looked at, so an include that cannot be read costs only its own panes.
        if (std::string(child.name()) == "include")
            LoadFile(FolderOf(path) + mx::Utf8ToWide(child.text().as_string()), depth + 1);
        else
            AddPane(child);
    }
    return true;
}

CPropertiesWndBase* CPropertiesPack::AddPane(const pugi::xml_node& element) {
    PaneRecord record;
    record.kind = element.name();
    record.size = DefaultPaneSize();
    record.iconFile = mx::Utf8ToWide(Attribute(element, "icon"));
    record.idText = Attribute(element, "id");
    record.title = Attribute(element, "title");
    record.align = Attribute(element, "align");
    record.tab = Attribute(element, "tab");
    // Panes without a tab attribute share the group "*", so the first of them becomes the head for
    // the others.
    if (record.tab.empty())
        record.tab = "*";
    // A number that is none counts as no extent.
    const float extent = element.attribute("xscroll").as_float(0);
    record.horizontalExtent = std::isfinite(extent) ? extent : 0;
    // "50%,200" sets width and height, "300" alone sets the height, and a missing text or one with
    // more than two parts keeps the default size.
    const std::vector<std::string> size = Split(Attribute(element, "size"), ',');
    if (size.size() == 2) {
        record.size.cx = SizePart(size[0], record.size.cx);
        record.size.cy = SizePart(size[1], record.size.cy);
    } else if (size.size() == 1) {
        record.size.cy = SizePart(size[0], record.size.cy);
    }
    if (record.idText.empty())
        return nullptr;
    record.id = Tag2Id(record.idText);
    if (!record.iconFile.empty()) {
        mx::Image icon;
        std::string error;
        const int small = mx::GetSystemMetrics(mx::SM_CXSMICON);
        // Icons are looked up beside the top pack file, also for elements of included files. An
        // icon that cannot be loaded leaves the record without one, and the pane is still made.
        if (mx::LoadIcon(FolderOf(packPath_) + L"images/" + record.iconFile, {small, small}, icon, error))
            record.icon = std::move(icon);
    }
    // The new pane is made before an earlier one with the same id is touched, so a failure here
    // keeps the earlier pane.
    CreatePane(element, record);
    // An id of 0 makes no entry. The default Tag2Id answers 0 for every text, so a pack has to
    // override it to keep panes from a file.
    if (record.id == 0 || !record.pane)
        return nullptr;
    CPropertiesWndBase* pane = record.pane.get();
    const int id = record.id;
    const bool known = records_.count(id) != 0;
    if (known) {
        // A later element with the same id takes the record over; the earlier pane goes with it.
        std::erase(creation_, id);
        // The old pane may be the head of a group. Its entries must go before the pane does, or
        // FindGroupPane would hand out a pointer to a destroyed object.
        for (auto it = groups_.begin(); it != groups_.end();)
            it = it->second == records_[id].pane.get() ? groups_.erase(it) : std::next(it);
        Forget(*records_[id].pane);
        Discard(*records_[id].pane);
    }
    // This assignment destroys the earlier pane object, which is why Forget and Discard come
    // first. The id then goes to the end of the creation order.
    records_[id] = std::move(record);
    creation_.push_back(id);
    return pane;
}

// Sets the record's pane as its last step, so any earlier return leaves it empty, and AddPane
// reads that as failure.
CPropertiesWndBase* CPropertiesPack::CreatePane(const pugi::xml_node& element, PaneRecord& record) {
    if (!AcceptElement(record.kind, "|" + Attribute(element, "flags") + "|"))
        return nullptr;
    std::unique_ptr<CPropertiesWndBase> pane =
        CreatePaneObject(record.kind, record.id, mx::Utf8ToWide(record.idText));
    if (!pane)
        return nullptr;
    const std::wstring title = mx::Utf8ToWide(record.title);
    if (frame_ == nullptr ||
        !pane->Create(frame_, {0, 0, record.size.cx, record.size.cy},
                      mx::WS_CHILD | mx::WS_VISIBLE | mx::WS_CLIPSIBLINGS | mx::WS_CLIPCHILDREN, record.id))
        return nullptr;
    pane->SetWindowText(LangGet(title, title));
    pane->LoadConfig(element);
    record.pane = std::move(pane);
    return record.pane.get();
}

void CPropertiesPack::DockPanes(mx::DockManager& dock) {
    dock_ = &dock;
    for (const int id : creation_) {
        PaneRecord& record = records_[id];
        CPropertiesWndBase& pane = *record.pane;
        // The text is "group" or "group/side". With "main" already headed, "main" becomes a tab of
        // the head and "main/right" docks at the head's right.
        const std::vector<std::string> tokens = Split(record.tab, '/');
        if (!PlaceInView(record)) {
            mx::PaneInfo info;
            info.name = pane.IdText();
            info.caption = pane.WindowText();
            // "show" is the visibility a layout reset restores; a pack's panes start shown unless hidden.
            info.shown = !pane.HasFlag(L"hidden");
            info.size = record.size;
            info.icon = record.icon;
            // "float" floats; any align the pack does not know docks left.
            const unsigned side = SideOf(record.align);
            info.side = record.align == "float" ? 0u : side != 0 ? side : mx::kDockLeft;
            const std::string group = tokens.empty() ? std::string() : tokens[0];
            CPropertiesWndBase* head = FindGroupPane(group);
            if (head != nullptr && tokens.size() == 1) {
                info.tabOf = head->IdText();
                info.iconOnlyTab = true;
            } else if (head != nullptr) {
                info.besideOf = head->IdText();
                info.besideSide = SideOf(tokens[1]);
            } else {
                // A text such as "/left" has an empty group name: no head is found and none is
                // recorded, so the pane stands by itself.
                if (!group.empty())
                    groups_[group] = &pane;
                // Centres on the frame: between 0 and 1000 a width of 300 gives left 500 - 150 =
                // 350 and right 650. A size with a zero side has nothing to centre and takes the
                // default rectangle, as a docked head does.
                if (info.side == 0 && record.size.cx != 0 && record.size.cy != 0 && frame_ != nullptr) {
                    const mx::RECT frame = frame_->WindowRect();
                    const int left = (frame.left + frame.right) / 2 - record.size.cx / 2;
                    const int top = (frame.top + frame.bottom) / 2 - record.size.cy / 2;
                    info.floating = {left, top, left + record.size.cx, top + record.size.cy};
                } else {
                    info.floating = kDefaultFloat;
                }
            }
            dock.AddPane(pane, info);
        }
        if (pane.HasFlag(L"hidden")) {
            pane.SetVisibleFlag(false);
            // A pane that PlaceInView took is not in the layout, so its window is hidden directly.
            if (dock.HasPane(pane.IdText()))
                dock.ShowPane(pane.IdText(), false);
            else
                pane.Show(mx::SW_HIDE);
        }
    }
    // The layout is brought up to date once, after the last pane, when heads and members are all
    // known to it.
    dock.Update();
}

CPropertiesWndBase* CPropertiesPack::FindPane(const std::wstring& idText) const {
    for (const int id : creation_) {
        const PaneRecord& record = records_.at(id);
        if (record.pane && record.pane->IdText() == idText)
            return record.pane.get();
    }
    return nullptr;
}

std::unique_ptr<CPropertiesWndBase> CPropertiesPack::CreatePaneObject(const std::string& kind, int id,
                                                                      const std::wstring& idText) {
    // Any other element name gives no object, so AddPane skips the element and the file is read
    // on.
    if (kind == "property")
        return std::make_unique<CPropertiesWndProp>(this, idText, id);
    return nullptr;
}

std::wstring CPropertiesPack::OptionText(const CPropertiesWnd::VALUE& value, int option) {
    // The shorter of the two lists sets the limit, and the first option with the value wins when
    // values repeat.
    for (std::size_t i = 0; i < value.optionValues.size() && i < value.optionTexts.size(); ++i)
        if (value.optionValues[i] == option)
            return value.optionTexts[i];
    return {};
}

int CPropertiesPack::OptionValue(const CPropertiesWnd::VALUE& value, const std::wstring& text) {
    for (std::size_t i = 0; i < value.optionValues.size() && i < value.optionTexts.size(); ++i)
        if (value.optionTexts[i] == text)
            return value.optionValues[i];
    // BuildNode also stores -1 for an option whose number it cannot find, so this answer alone
    // does not prove that the text is unknown.
    return -1;
}

mx::Variant CPropertiesPack::ScaleValue(const mx::Variant& value, const CPropertiesWnd::VALUE& binding,
                                        Direction direction) {
    mx::Variant scaled = value;
    const float scale = binding.scale;
    // A scale of 0 means unscaled, like 1; this also keeps the divisions below from dividing by
    // zero.
    if (scale == 1 || scale == 0 || !std::isfinite(scale))
        return scaled;
    const bool toSource = direction == Direction::ToSource;
    // Integers scale by the factor's whole part. A factor between -1 and 1 has none to divide by: such
    // integers scale by the factor itself, rounded to the nearest integer.
    const long long whole = static_cast<long long>(scale);
    const auto scaleInteger = [&](long long number) -> long long {
        // With scale 2.5 the whole part is 2, so 7 becomes 14 towards display and 3 towards the
        // source. With scale 0.5 it is 0, so 7 becomes 3.5, rounded to 4, towards display and 14
        // towards the source.
        if (whole != 0)
            return toSource ? number / whole : number * whole;
        const double exact =
            toSource ? number / static_cast<double>(scale) : number * static_cast<double>(scale);
        // The limits lie just inside the 64-bit range, because llround has no defined result for a
        // number beyond it.
        return std::llround(std::clamp(exact, -9.2e18, 9.2e18));
    };
    switch (value.vt()) {
    case mx::VT_I4:
    case mx::VT_INT:
        scaled = mx::Variant::Int(value.vt(), static_cast<std::int32_t>(scaleInteger(value.lVal())));
        break;
    case mx::VT_I8:
        scaled = mx::Variant::Int(mx::VT_I8, scaleInteger(value.llVal()));
        break;
    case mx::VT_R4:
        scaled = mx::Variant::Float(toSource ? value.fltVal() / scale : value.fltVal() * scale);
        break;
    case mx::VT_R8:
        scaled = mx::Variant::Double(toSource ? value.dblVal() / static_cast<double>(scale)
                                              : value.dblVal() * static_cast<double>(scale));
        break;
    default:
        break;
    }
    return scaled;
}

bool CPropertiesPack::AcceptElement(const std::string& kind, const std::string& flags) {
    if (kind != "property")
        return true;
    // CreatePane puts bars around the flags, so "a|split" arrives as "|a|split|" and only a whole
    // flag matches. Upper and lower case differ here.
    return flags.find("|split|") == std::string::npos || HasSplitOption();
}

std::wstring CPropertiesPack::DefaultFormat(int typeCode) {
    // The codes are those of CPropertiesWnd::TypeCode: selections (7 and 8) show their option's
    // text and so take "%s", while the bool types (5 and 6) print as numbers.
    switch (typeCode) {
    case 2:
    case 3:
        return L"%f";
    case 4:
    case 7:
    case 8:
        return L"%s";
    case 0:
    case 1:
    case 5:
    case 6:
        return L"%d";
    default:
        return {};
    }
}

mx::SIZE CPropertiesPack::DefaultPaneSize() {
    mx::Image scratch;
    // The one-pixel image only provides a context to measure text with. Digits measuring 60 by 15
    // give a pane of 240 by 300.
    scratch.Create(1, 1, 32);
    mx::DrawContext dc(scratch);
    const mx::SIZE digits = dc.GetTextExtent(L"0123456789");
    return {4 * digits.cx, 20 * digits.cy};
}

CPropertiesWndBase* CPropertiesPack::FindGroupPane(const std::string& group) const {
    const auto found = groups_.find(group);
    return group.empty() || found == groups_.end() ? nullptr : found->second;
}

void CPropertiesPack::RefreshValues() {
    for (CPropertiesWndBase* pane : Panes())
        pane->RefreshValues();
}

const PaneRecord* CPropertiesPack::FindRecord(int id) const {
    const auto found = records_.find(id);
    return found != records_.end() ? &found->second : nullptr;
}

void CPropertiesPack::ResetVisibility() {
    for (CPropertiesWndBase* pane : Panes())
        pane->Show(pane->GetShow() ? mx::SW_SHOWNOACTIVATE : mx::SW_HIDE);
}

void CPropertiesPack::SaveAllStates() {
    // Goes through the records in id order, not in creation order, and reaches the panes by a
    // WM_COMMAND message.
    for (auto& [id, record] : records_)
        if (record.pane && record.pane->Handle() != nullptr)
            mx::SendMessage(record.pane->Handle(), mx::WM_COMMAND, CPropertiesWndBase::REG_SAVE, 0);
}

std::vector<CPropertiesWndBase*> CPropertiesPack::Panes() const {
    std::vector<CPropertiesWndBase*> panes;
    // Uses at() because each listed id must have a record; code that removes a record has to
    // remove its id here too.
    for (const int id : creation_)
        if (const PaneRecord& record = records_.at(id); record.pane)
            panes.push_back(record.pane.get());
    return panes;
}

PaneRecord& CPropertiesPack::Adopt(std::unique_ptr<CPropertiesWndBase> pane, const std::string& kind) {
    // Counts down from 0, so the first adopted pane gets -1 and the next -2.
    const int id = --adoptedIds_;
    PaneRecord& record = records_[id];
    record.id = id;
    record.kind = kind;
    record.idText = mx::WideToUtf8(pane->IdText());
    // The pane's own id serves as its group name, which makes it the head in DockPanes unless an
    // earlier pane already took that name. The pane must not be null, since its id is read before
    // it is moved in.
    record.tab = record.idText;
    record.align = "left";
    record.size = {200, 200};
    record.pane = std::move(pane);
    creation_.push_back(id);
    // The reference stays valid while other records are added, since map elements do not move, and
    // ends with DeleteAll.
    return record;
}
