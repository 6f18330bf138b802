// The hub's language object.
// Placeholder: the language files come with the framework settings; until then every text is the
// interface's default.
#pragma once

#include "MxEngineEx/include/CMxEngineExInterfaces.h"

class CMxExLang : public CMxEngineExNS::CMxEngineExLangInterface {
public:
    CMxExLang() = default;
};
