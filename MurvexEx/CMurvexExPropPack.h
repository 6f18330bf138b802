// The program's pane pack: the pane kinds of the program, panes placed as tabs of the main view, and the
// pack's services bound to the current core (its language, settings, symbol tables and variables).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "MurvexEx/CPropertiesPack.h"

class CMurvexExPropPack : public CPropertiesPack {
public:
    // The panes the shell reaches directly: one per kind ("the" graph pane, "the" qt pane), and the user
    // database and measurement progress panes the main property pane names.
    enum class Role {
        None,
        Graph,
        Histogram,
        QualityTest,
        AiCollection,
        AiValues,
        QuestionTest,
        SV,
        QuestionResult,
        AiCapture,
        VideoPosition,
        Database,
        Measurement
    };

    ~CMurvexExPropPack() override;

    // The role a pane kind gives, and whether its first pane (not its last) keeps it.
    static Role RoleOfKind(const std::string& kind, bool* first = nullptr);

    bool CanLoadState() override;
    std::wstring GetConfigFolder() override;
    bool PlaceInView(PaneRecord& record) override;
    std::unique_ptr<CPropertiesWndBase> CreatePaneObject(const std::string& kind, int id,
                                                         const std::wstring& idText) override;
    int SourceKind(const std::string& source) override;
    bool PutItemValue(CPropertiesWnd::VALUE& value) override;
    bool PutItems(CPropertiesWnd::ITEM& item) override;
    bool GetItemValue(CPropertiesWnd::VALUE& value, mx::VARTYPE wanted) override;
    bool GetItems(std::vector<CPropertiesWnd::VALUE>& values, mx::VARTYPE wanted) override;
    int Tag2Id(const std::string& text) override;
    std::wstring LangGet(const std::wstring& key, const std::wstring& fallback) override;
    std::wstring LangGet(int textId, const std::wstring& fallback) override;
    int LangFind(const std::wstring& key) override;
    int GetProfileIntEx(const std::wstring& section, const std::wstring& key, int fallback) override;
    void WriteProfileIntEx(const std::wstring& section, const std::wstring& key, int value) override;
    std::wstring GetProfileStringEx(const std::wstring& section, const std::wstring& key,
                                    const std::wstring& fallback) override;
    void WriteProfileStringEx(const std::wstring& section, const std::wstring& key,
                              const std::wstring& value) override;
    bool HasSplitOption() override;
    void DeleteAll() override;

    // A pane the program made itself, owned by the pack from now on, with its role.
    CPropertiesWndBase& AddPane(std::unique_ptr<CPropertiesWndBase> pane, Role role = Role::None);
    CPropertiesWndBase* AddPane(const pugi::xml_node& element) override;
    // Makes the windows of the panes added by the program; the pack file's panes have theirs.
    bool CreatePanes(mx::Window& frame);
    void SetRole(Role role, CPropertiesWndBase* pane);
    CPropertiesWndBase* PaneWithRole(Role role) const;

    // The frame's names for the pack's broadcasts.
    bool UpdatePanes() { return AttachCoreWindows(); }
    void RefreshPanes() { RefreshValues(); }
    bool RebuildPanes() { return ReloadConfig(); }
    void DeletePanes() { DeleteAll(); }
    // Whether the pane stays shown in simple mode.
    bool IsAlwaysShown(const CPropertiesWndBase& pane) const { return pane.HasFlag(L"always"); }

protected:
    void Forget(const CPropertiesWndBase& pane) override;

private:
    std::map<Role, CPropertiesWndBase*> roles_;
};
