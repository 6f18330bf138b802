/*
 * Relays capture failures to the host, loading the base pointer once so that test and call use the
 * same object.
 */
#include "MxEngineEx/core/CMxExAMCapWnd.h"

#include "MxEngineEx/core/CMxExApp.h"

void CMxExAMCapWnd::OnError(int code, unsigned short kind, const wchar_t* text) {
    if (code < 0)
        code = app->GetCoreId();
    if (CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load())
        host->OnError(code, kind, text);
}
