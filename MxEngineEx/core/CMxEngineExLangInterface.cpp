// The Language interface's defaults: no texts, no languages.
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"

namespace CMxEngineExNS {

// Supplies harmless answers for a language object that overrides nothing: empty text from both
// lookups, -1 for a search, null for a name, false for selection. Construction and later
// reconnects both go through Connect, which offers the object for the hub's lang slot.
CMxEngineExLangInterface::CMxEngineExLangInterface(CMxEngineEx21* facade) {
    Connect(facade);
}

// Destroying the object does not disconnect it; its hub only forgets it.
CMxEngineExLangInterface::~CMxEngineExLangInterface() {
    LinkToHub(app, nullptr);
}

void CMxEngineExLangInterface::Connect(CMxEngineEx21* facade) {
    ConnectInterface(this, app, &CMxExApp::lang, facade);
}

const wchar_t* CMxEngineExLangInterface::Get(int, const wchar_t*) {
    return L"";
}

const wchar_t* CMxEngineExLangInterface::Get(const wchar_t*, const wchar_t*) {
    return L"";
}

int CMxEngineExLangInterface::Find(const wchar_t*) {
    return -1;
}

const wchar_t* CMxEngineExLangInterface::Name(int) {
    return nullptr;
}

// The caller's own pointer comes back, so the result lives no longer than the argument and is null
// for null.
const wchar_t* CMxEngineExLangInterface::Rename(const wchar_t* text) {
    return text;
}

bool CMxEngineExLangInterface::IsSelected(int) {
    return false;
}

bool CMxEngineExLangInterface::Select(int) {
    return false;
}

void CMxEngineExLangInterface::Init(const wchar_t*) {}

} // namespace CMxEngineExNS
