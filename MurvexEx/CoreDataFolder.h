// The folder of a core's own files (its text logs, its question texts): $XDG_STATE_HOME (by default
// ~/.local/state), "murvex" and the core's settings base (the settings key and the core index) as folders,
// made on first use and readable by the user alone.
#pragma once

#include <string>

#include "MxEngineEx/include/CMxEngineEx21.h"

// The folder with a trailing "/", made with its parents (mode 0700) when missing; empty when there is no
// state folder (neither XDG_STATE_HOME nor HOME is set) or it cannot be made.
std::wstring CoreDataFolder(CMxEngineExNS::CMxEngineEx21& engine);
// Makes the folder with its missing parents, each readable by the user alone; true when it exists.
bool MakePrivateFolders(const std::string& folder);
