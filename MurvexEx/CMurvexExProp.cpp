/*
 * Ties a property grid pane to the current core: rows are built from XML, checked for editing
 * against the framework and the program's options, and marked for refresh by variable events.
 * While rows are built, the pane may register itself with the pack as the database or the
 * measurement pane. Clicks go first to the password dialog; a double click may also flip a switch
 * row and write it through the pack. Without a current core nothing is editable and the database
 * element gives no rows.
 */
#include "MurvexEx/CMurvexExProp.h"

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDialogs.h"
#include "MurvexEx/CMurvexExPropPack.h"
#include "MurvexEx/CoreRecord.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Clock.h"

CMurvexExProp::CMurvexExProp(CPropertiesPack* pack, std::wstring idText, int paneId)
    : CPropertiesWndProp(pack, std::move(idText), paneId) {
    Listen();
}

// Listening ends in this body, while the object is still whole and OnNewVar still resolves to this
// class.
CMurvexExProp::~CMurvexExProp() {
    StopListening();
}

// One value that the framework refuses locks the whole row. The target must really be an ITEM, as
// the cast from void cannot check it.
bool CMurvexExProp::IsEditable(const void* target) {
    const ITEM* item = static_cast<const ITEM*>(target);
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = app != nullptr ? app->CurrentCore() : nullptr;
    if (item == nullptr || item->values.empty() || core == nullptr)
        return false;
    for (const VALUE& value : item->values)
        if (!core->framework.CanEdit(value.id))
            return false;
    if (app->m_bClosing.load() > 0 && app->m_cmdInfo.Has(L"/measure"))
        return false;
    return !app->m_cmdInfo.Has(L"/nowrite") && !app->IsSettingsWriteLocked();
}

CPropertiesWnd::ITEM* CMurvexExProp::BuildNode(ITEM* parent, const pugi::xml_node& element) {
    auto* pack = dynamic_cast<CMurvexExPropPack*>(pack_);
    const std::string id = element.attribute("id").as_string();
    if (id == "MX_INFO_USER_DB") {
        if (pack != nullptr)
            pack->SetRole(CMurvexExPropPack::Role::Database, this);
        CMurvexExApp* app = CMurvexExApp::Get();
        CoreRecord* core = app != nullptr ? app->CurrentCore() : nullptr;
        CMxEngineExNS::CMxEngineExDatabaseInterface* database =
            core != nullptr ? core->framework.GetDB() : nullptr;
        ITEM* last = nullptr;
        // One row per database item; the element is the pane's own copy, so the index can be written into it.
        pugi::xml_node row = element;
        const int count = database != nullptr ? database->GetItemCount() : 0;
        for (int index = 0; index < count; ++index) {
            pugi::xml_attribute second =
                row.attribute("id2") ? row.attribute("id2") : row.append_attribute("id2");
            second = std::to_string(index).c_str();
            // The qualified call skips this override: the id is still the database's, so a virtual
            // call would come back here without end. With three items the same element is built
            // with id2 "0", "1" and "2".
            last = CPropertiesWndProp::BuildNode(parent, row);
        }
        return last;
    }
    ITEM* item = CPropertiesWndProp::BuildNode(parent, element);
    if (id == "MX_INFO_M_PROGRESS" && pack != nullptr)
        pack->SetRole(CMurvexExPropPack::Role::Measurement, this);
    return item;
}

// True means that the row was a password row, whatever the dialog's outcome. m_tLockActivity holds
// -1 while the dialog is open and the current tick count afterwards.
bool CMurvexExProp::ChangePassword(ITEM& item) {
    if (item.values.size() != 1)
        return false;
    const int id = item.values[0].id;
    if (id != MX_INFO_START_PWD1 && id != MX_INFO_LOCK_PWD1)
        return false;
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr)
        app->m_tLockActivity = -1;
    CPwdDlg2 dialog(id == MX_INFO_START_PWD1 ? MX_INFO_START_PWD_OK : MX_INFO_LOCK_PWD_OK);
    dialog.DoModal(this);
    if (app != nullptr)
        app->m_tLockActivity = static_cast<std::int64_t>(mx::GetTickCount64());
    return true;
}

bool CMurvexExProp::OnItemDblClick(ITEM* item) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (item == nullptr || (app != nullptr && app->IsSettingsWriteLocked()))
        return false;
    if (ChangePassword(*item))
        return true;
    if (!item->HasItemFlag("switch") || item->values.size() < 2)
        return false;
    // The XOR swaps 0 and 0xF08080, so the colour doubles as the switch's state: from 0 the value
    // becomes 1, from 0xF08080 it becomes 0.
    item->switchColor ^= 0xF08080;
    item->values[1].value = mx::Variant::Int(mx::VT_INT, item->switchColor != 0 ? 1 : 0);
    if (pack_ != nullptr)
        pack_->PutItems(*item);
    Invalidate(false);
    return true;
}

bool CMurvexExProp::OnItemClick(ITEM* item) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (item == nullptr || (app != nullptr && app->IsSettingsWriteLocked()))
        return false;
    return ChangePassword(*item);
}

void CMurvexExProp::OnItemSelected(ITEM* item) {
    if (item == nullptr || item->values.empty() || item->values[0].id != MX_INFO_USER_DB)
        return;
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = app != nullptr ? app->CurrentCore() : nullptr;
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* database =
            core != nullptr ? core->framework.GetDB() : nullptr)
        database->SelectItem(item->values[0].index, 1);
    MarkAllChanged();
}

// Events that come before the window exists are dropped.
void CMurvexExProp::OnNewVar(int id, int index) {
    if (Handle() != nullptr)
        MarkChanged(id, index);
}
