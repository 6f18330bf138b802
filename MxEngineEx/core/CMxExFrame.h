// The framework main window.
// Placeholder: the main window comes with the window layer; until then Start makes none.
#pragma once

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "platform/base/WinTypes.h"

class CMxExFrame {
public:
    mx::HWND GetSafeHwnd() const { return nullptr; }
    CMxEngineExNS::CMxEngineExHistInterface* HistInterface() { return nullptr; }
    CMxEngineExNS::CMxEngineExGraphInterface* GraphInterface() { return nullptr; }
};
