// The commands of the hub's dispatcher.
#include "MxEngineEx/views/CMxExMenu.h"

#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"

namespace {

constexpr std::uintptr_t kHistogramCycleTimer = 109;

} // namespace

void CMxExMenu::ToggleMeasurement() {
    app->KillMainWindowTimer(kHistogramCycleTimer);
    CMxExMeasure& measure = app->Measure();
    if (measure.IsStarted()) {
        measure.Finish();
        return;
    }
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (db == nullptr)
        return;
    const std::wstring id = VariantToText(app->GetVar(MX_INFO_USER_DB, db->GetCurrentItem(), mx::VT_BSTR, 1));
    if (!db->CheckItemID(id.c_str(), false))
        return;
    app->ResetQualityTest();
    measure.Start(true, -1);
}
