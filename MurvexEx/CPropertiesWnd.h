// The base of every docking pane of the program, and the item model of the panes that an XML description
// fills with items bound to framework variables.
//
// A pane keeps its own copy of its description element. Variable events arrive on the framework's event
// threads and only mark items changed (under the item lock); the GUI thread's 40 ms timer reads the marked
// items. A rebuild raises the busy counter first, and marks that arrive meanwhile are dropped: the rebuilt
// items are read as they are made.
#pragma once

#include <pugixml.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MurvexEx/CNewVarEventMX.h"
#include "platform/draw/Font.h"
#include "platform/variant/Variant.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/DockManager.h"
#include "platform/window/Window.h"

class CPropertiesPack;

class CPropertiesWndBase : public mx::Window, public CNewVarEventMX {
public:
    // The timers every pane runs: the item refresh, the tab group's caption, the layout once start-up is
    // done.
    static constexpr mx::UINT_PTR kRefreshTimer = 100;
    static constexpr mx::UINT_PTR kCaptionTimer = 101;
    static constexpr mx::UINT_PTR kLayoutTimer = 102;
    // The command that has every pane store its settings.
    static constexpr int REG_SAVE = 32772;

    CPropertiesWndBase(CPropertiesPack* pack, std::wstring idText, int paneId = 0)
        : pack_(pack), idText_(std::move(idText)), paneId_(paneId) {}
    ~CPropertiesWndBase() override;

    const std::wstring& IdText() const { return idText_; }
    int PaneId() const { return paneId_; }
    CPropertiesPack* Pack() const { return pack_; }

    // The process's colour table by id (see GetWndColor's ids); an id the table lacks joins it as black.
    virtual mx::COLORREF GetColor(int id);
    // Reads "show", "flags" and the flag "simple"; false for an empty element, changing nothing.
    virtual bool LoadConfig(const pugi::xml_node& element);
    virtual bool ReloadConfig() { return false; }
    // The result panes take the current core's windows here.
    virtual bool AttachCoreWindow() { return true; }
    virtual void RefreshValues() {}
    std::wstring Translate(const std::wstring& key, const std::wstring& fallback) const;
    std::wstring TranslateId(int textId, const std::wstring& fallback) const;
    int FindText(const std::wstring& key) const;
    // The pane's remembered visibility, which a layout reset restores.
    virtual bool GetShow() const { return visible_; }
    bool IsVisibleFlag() const { return visible_; }
    void SetVisibleFlag(bool visible) { visible_ = visible; }
    // The caption of the pane's tab group (the translated title of the pane on its chosen tab): now, or on
    // timer 101 after 250 ms.
    virtual void UpdateCaption(bool now);
    // Every tab of the pane's tab group shows its icon only (or its caption too); nothing outside a group.
    virtual void UpdateTabs(bool iconOnly);
    // The pane's layout after a change of its window: the tabs icon-only, and the group laid out again on
    // timer 102 in 200 ms, once start-up is over. A call from inside one does nothing.
    void AdjustLayout();
    // The pane's tab group laid out again (the frame's docking layout); nothing outside a group.
    virtual void UpdateLayout();
    // The pane's own docking state (where it is and whether it shows) as the frame keeps it in its layout;
    // empty, keeping nothing, unless the pack allows saving.
    std::wstring SaveState(const mx::DockManager& dock) const;
    // Applies a kept state, and the pane's remembered visibility follows it; false, changing nothing,
    // unless the pack allows loading now (its host restores the layout) and the text is a state of this
    // pane.
    bool LoadState(mx::DockManager& dock, const std::wstring& state);
    // Whether the operator may change the target; every target here.
    virtual bool IsEditable(const void* /*target*/) { return true; }
    // The description's flags ("|"-separated) hold the flag, compared without regard to case.
    virtual bool HasFlag(const std::wstring& flag) const;
    bool IsSimple() const { return simple_; }
    // A pane shown as a tab of the main view is simple whatever its description says.
    void MakeSimple(bool simple = true) { simple_ = simple; }
    // Simple panes neither float, nor join tab groups, nor take other panes.
    bool CanFloat() const { return !simple_; }
    bool IsBusy() const { return busy_.load() > 0; }

    // The stored copy of the description element (empty before the first LoadConfig).
    pugi::xml_node Description() const { return description_.first_child(); }

protected:
    void OnTimer(mx::UINT_PTR id) override;
    // A pane shown or hidden may change what its group shows: the caption follows shortly.
    void OnShowWindow(bool show) override;
    // Keeps a deep copy of element as the pane's description, unless it is the stored copy already.
    void StoreDescription(const pugi::xml_node& element);

    CPropertiesPack* pack_;
    std::atomic<int> busy_{0};

private:
    std::wstring idText_;
    int paneId_;
    std::wstring flags_;
    int layoutDepth_ = 0;
    bool visible_ = true;
    bool simple_ = false;
    pugi::xml_document description_;
};

// The item model of a described pane; draws nothing itself (the grid pane shows the items).
class CPropertiesWnd : public CPropertiesWndBase {
public:
    struct ITEM;

    // One bound variable of an item.
    struct VALUE {
        ITEM* item = nullptr;
        std::string idText;
        int id = 0;
        std::string indexText;
        int index = 0;
        std::string typeText;
        int typeCode = 4;
        float scale = 1;
        std::string sourceText;
        int sourceKind = 0;
        mx::Variant value;
        std::wstring format;
        std::vector<std::wstring> optionKeys;
        std::vector<std::wstring> optionTexts;
        std::vector<int> optionValues;
    };

    struct ITEM {
        ITEM(CPropertiesWnd* pane, ITEM* parentItem) : owner(pane), parent(parentItem) {}
        virtual ~ITEM() = default;
        ITEM(const ITEM&) = delete;
        ITEM& operator=(const ITEM&) = delete;
        // Back to the state the item was made in.
        virtual void Reset();

        CPropertiesWnd* owner;
        // The grid's row of the item; null while nothing shows it.
        void* control = nullptr;
        ITEM* parent;
        std::vector<ITEM*> children;
        std::string kind;
        std::vector<VALUE> values;
        // Raised by variable events on other threads.
        std::atomic<int> notifications{0};
        int valueListLength = 0;
        bool hidden = false;
        bool isGroup = false;
        bool changed = true;
        int gridIndex = -1;
        int creationOrder = 0;
        float progressMin = 0;
        float progressMax = 0;
        mx::COLORREF progressColor = 0x00E000;
        std::string elementName;
        std::string flags;
        std::wstring name;
        int nameTextId = -1;
        std::wstring button;
        std::wstring description;
        int descriptionTextId = -1;
        bool editable = false;
        std::mutex lock;
        int colorChildId = 0;
        mx::COLORREF switchColor = 0;
        mx::COLORREF nameBackground = 0, valueBackground = 0, nameColor = 0, valueColor = 0;
        bool sorted = false;

        bool HasItemFlag(const char* flag) const;
    };

    using Items = std::multimap<int, ITEM*>;

    CPropertiesWnd(CPropertiesPack* pack, std::wstring idText, int paneId = 0)
        : CPropertiesWndBase(pack, std::move(idText), paneId) {}
    ~CPropertiesWnd() override;

    bool LoadConfig(const pugi::xml_node& element) override;
    bool ReloadConfig() override;
    void RefreshValues() override { MarkAllChanged(); }

    // The value type code of a type text: 0 int, 1 int2, 2 float, 3 float2, 4 text, 5 bool, 6 bool2,
    // 7 select, 8 select2.
    static int TypeCode(const std::string& typeText);
    // A value shown by a printf format: integers as int, floats as double, texts as text (the text itself
    // without a format); any other type as nothing.
    virtual std::wstring FormatValue(const mx::Variant& value, const std::wstring& format);
    virtual void ParseValue(VALUE& value, const pugi::xml_node& element);
    virtual void ParseValues(ITEM* item, const pugi::xml_node& element);
    virtual ITEM* CreateItem(ITEM* parent, const pugi::xml_node& element);
    virtual ITEM* NewItem(ITEM* parent, const std::string& type, const pugi::xml_node& element);
    virtual ITEM* BuildNode(ITEM* parent, const pugi::xml_node& element);
    ITEM* FindItemByIndex(int gridIndex) const;
    ITEM* FindItem(int id, int index) const;
    // Marks the items of variable id whose index is index (all of id's items when index is 0, or when none
    // has that index); answers how many were marked. Any thread.
    virtual int MarkChanged(int id, int index);
    // Answers the change counter.
    virtual int MarkAllChanged();
    virtual void ClearItems();
    // Reads (or with write, writes) the item's values; the plain model shows nothing and answers true.
    virtual bool UpdateItem(ITEM* item, bool write, bool lock);
    virtual void SetupControls() { SetupFont(); }
    // The pane font from the menu font and the description's "font" text: a number (a sign adds to the menu
    // height), "x" and a factor, trailing "b" (weight doubled), "i" (italic), "u" (underline).
    virtual void SetupFont();
    static mx::FontSpec FontFromText(const std::string& text, const mx::FontSpec& menuFont);
    virtual void ProcessChanges();

    const mx::FontSpec& PaneFontSpec() const { return fontSpec_; }
    const mx::Font& PaneFont() const { return font_; }
    int ChangeCount() const { return changes_.load(); }
    int DescriptionCount() const { return descriptionCount_; }
    const std::string& PaneIdText() const { return paneIdText_; }
    // A copy of the item map's order, for the GUI thread (the items stay the pane's).
    std::vector<ITEM*> ItemList() const;

protected:
    bool OnCreate() override;
    // A pane's new size may change the others' too: each lays itself out again.
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnDestroy() override;
    // One more change for the next ProcessChanges.
    void CountChange() { ++changes_; }
    // The lock over the item map: event threads mark items while the GUI thread may clear them.
    mutable std::recursive_mutex itemsLock_;
    Items items_;

private:
    void Mark(ITEM& item);

    std::atomic<int> changes_{0};
    std::string paneIdText_;
    std::string templateText_;
    std::string templateTag_ = "%";
    int descriptionCount_ = 0;
    mx::FontSpec fontSpec_;
    mx::Font font_;
};
