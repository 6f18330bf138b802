// The pane pack: reads an XML pack file (and the pack files it includes) into the frame's docking panes,
// keeps one record per pane and is every pane's channel to its host. The services it offers the panes
// (texts, settings, variable ids, values) answer neutral defaults here; the program's pack binds them to the
// current core.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MurvexEx/CPropertiesWnd.h"
#include "platform/image/Image.h"
#include "platform/window/DockManager.h"

struct PaneRecord {
    std::unique_ptr<CPropertiesWndBase> pane;
    int id = 0;
    std::string idText;
    std::string title;
    std::string kind;
    std::string align;
    std::string tab = "*";
    std::optional<mx::Image> icon;
    std::wstring iconFile;
    mx::SIZE size{0, 0};
    float horizontalExtent = 0;
};

class CPropertiesPack {
public:
    // The deepest include: the top file is read at depth 0.
    static constexpr int kMaxIncludeDepth = 10;
    // Where a float pane without a size floats.
    static constexpr mx::RECT kDefaultFloat{100, 100, 500, 500};

    enum class Direction { ToSource, ToDisplay };

    CPropertiesPack() = default;
    virtual ~CPropertiesPack();
    CPropertiesPack(const CPropertiesPack&) = delete;
    CPropertiesPack& operator=(const CPropertiesPack&) = delete;

    // The frame whose children the panes are.
    void SetFrame(mx::Window& frame) { frame_ = &frame; }
    mx::Window* Frame() const { return frame_; }
    // The layout the panes were docked in (null before DockPanes).
    mx::DockManager* Docking() const { return dock_; }

    virtual bool AttachCoreWindows();
    virtual void DeleteAll();
    virtual bool CanLoadState() { return true; }
    virtual bool CanSaveState() { return true; }
    virtual bool ReloadConfig();
    virtual std::wstring GetConfigFolder() { return L"config"; }
    // Reads the pack file (null: "frame.xml" in the program's configuration folder); false, making no pane,
    // when the top file is missing or malformed.
    virtual bool Load(const wchar_t* path);
    virtual bool LoadFile(const std::wstring& path, int depth);
    virtual CPropertiesWndBase* AddPane(const pugi::xml_node& element);
    virtual CPropertiesWndBase* CreatePane(const pugi::xml_node& element, PaneRecord& record);
    // Places every pane in the frame's layout: group heads by their align, later members of a group as its
    // tabs or beside its head, float panes centred on the frame.
    virtual void DockPanes(mx::DockManager& dock);
    virtual bool PlaceInView(PaneRecord& /*record*/) { return false; }
    CPropertiesWndBase* FindPane(const std::wstring& idText) const;
    virtual std::unique_ptr<CPropertiesWndBase> CreatePaneObject(const std::string& kind, int id,
                                                                 const std::wstring& idText);
    virtual int SourceKind(const std::string& /*source*/) { return 0; }
    virtual bool PutItemValue(CPropertiesWnd::VALUE& /*value*/) { return false; }
    virtual bool PutItems(CPropertiesWnd::ITEM& /*item*/) { return false; }
    virtual bool GetItemValue(CPropertiesWnd::VALUE& /*value*/, mx::VARTYPE /*wanted*/) { return false; }
    virtual bool GetItems(std::vector<CPropertiesWnd::VALUE>& /*values*/, mx::VARTYPE /*wanted*/) {
        return false;
    }
    virtual std::wstring OptionText(const CPropertiesWnd::VALUE& value, int option);
    virtual int OptionValue(const CPropertiesWnd::VALUE& value, const std::wstring& text);
    // The value times the binding's scale towards display, divided by it towards the source. Integers take
    // the scale's whole part; a scale between -1 and 1 scales them by itself, the result rounded.
    virtual mx::Variant ScaleValue(const mx::Variant& value, const CPropertiesWnd::VALUE& binding,
                                   Direction direction);
    virtual bool AcceptElement(const std::string& kind, const std::string& flags);
    virtual std::wstring DefaultFormat(int typeCode);
    virtual int Tag2Id(const std::string& /*text*/) { return 0; }
    // Four times the width and twenty times the height of "0123456789" in the desktop's font.
    virtual mx::SIZE DefaultPaneSize();
    virtual std::wstring LangGet(const std::wstring& /*key*/, const std::wstring& fallback) {
        return fallback;
    }
    virtual std::wstring LangGet(int /*textId*/, const std::wstring& fallback) { return fallback; }
    virtual int LangFind(const std::wstring& /*key*/) { return -1; }
    virtual int GetProfileIntEx(const std::wstring& /*section*/, const std::wstring& /*key*/, int fallback) {
        return fallback;
    }
    virtual void WriteProfileIntEx(const std::wstring& /*section*/, const std::wstring& /*key*/,
                                   int /*value*/) {}
    virtual std::wstring GetProfileStringEx(const std::wstring& /*section*/, const std::wstring& /*key*/,
                                            const std::wstring& fallback) {
        return fallback;
    }
    virtual void WriteProfileStringEx(const std::wstring& /*section*/, const std::wstring& /*key*/,
                                      const std::wstring& /*value*/) {}
    virtual CPropertiesWndBase* FindGroupPane(const std::string& group) const;
    virtual void RefreshValues();
    // Whether the program was started with "/split" (the program's pack asks its command line).
    virtual bool HasSplitOption() { return false; }

    const PaneRecord* FindRecord(int id) const;
    // Every pane in creation order shown or hidden by its remembered visibility.
    void ResetVisibility();
    // Every pane whose window exists stores its settings.
    void SaveAllStates();

    const std::wstring& PackPath() const { return packPath_; }
    // The panes in creation order.
    std::vector<CPropertiesWndBase*> Panes() const;
    std::size_t RecordCount() const { return records_.size(); }

protected:
    // The pane is about to go (a later element took its record over).
    virtual void Forget(const CPropertiesWndBase& /*pane*/) {}
    // Records a pane that the program made itself (no pack element), as the head of a group of its own.
    PaneRecord& Adopt(std::unique_ptr<CPropertiesWndBase> pane, const std::string& kind);

private:
    std::wstring packPath_;
    std::map<int, PaneRecord> records_;
    std::vector<int> creation_;
    // Takes the pane out of the layout and destroys its window.
    void Discard(CPropertiesWndBase& pane);

    mx::Window* frame_ = nullptr;
    mx::DockManager* dock_ = nullptr;
    std::map<std::string, CPropertiesWndBase*> groups_;
    // Ids for the program's own panes, below every id a pack file gives.
    int adoptedIds_ = 0;
};
