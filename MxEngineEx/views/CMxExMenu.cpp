// The commands of the hub's dispatcher.
#include "MxEngineEx/views/CMxExMenu.h"

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InfoVariables.h"
#include "MxEngineEx/core/VariantConversion.h"

namespace {

constexpr mx::UINT_PTR kHistogramCycleTimer = 109;

} // namespace

void CMxExMenu::ToggleMeasurement() {
    if (app->frame)
        app->frame->KillTimer(kHistogramCycleTimer);
    CMxExMeasure& measure = app->measure;
    if (measure.IsStarted()) {
        measure.Finish();
        return;
    }
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr)
        return;
    const std::wstring id =
        VariantToText(app->Var().GetVar(MX_INFO_USER_DB, db->GetCurrentItem(), mx::VT_BSTR, 1));
    if (!db->CheckItemID(id.c_str(), false))
        return;
    app->qualityTest.Reset();
    measure.Start(true, -1);
}
