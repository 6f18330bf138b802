// The program's main property pane: a property grid pane that hears the current core's variable events and
// adds the program's own rows: the user database's items, password changes, switches, and editing only as
// far as the framework, the command line and the settings lock allow.
#pragma once

#include "MurvexEx/CPropertiesWndProp.h"

class CMurvexExProp : public CPropertiesWndProp {
public:
    CMurvexExProp(CPropertiesPack* pack, std::wstring idText, int paneId = 0);
    ~CMurvexExProp() override;

    bool IsEditable(const void* target) override;
    ITEM* BuildNode(ITEM* parent, const pugi::xml_node& element) override;
    bool OnItemDblClick(ITEM* item) override;
    bool OnItemClick(ITEM* item) override;
    void OnItemSelected(ITEM* item) override;
    void OnNewVar(int id, int index) override;

private:
    // The password rows: the change dialog for the start or the lock password. False for other rows.
    bool ChangePassword(ITEM& item);
};
