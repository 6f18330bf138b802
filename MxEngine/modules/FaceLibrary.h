// The face library as the engine reaches it: detectors of the outside library CvBridge, loaded by name
// ("CvBridge.dll") from the folder that holds the engine's own library when the first detector is needed.
// Without the library the engine runs without faces: no detector can be made.
//
// The library is never unloaded: detectors handed to the host (engine slot 160) are code of it, and the host
// may keep them as long as the process lives.
#pragma once

#include <memory>
#include <string>

#include "platform/CvBridge/COCV_Face.h"

class CFaceLibrary {
public:
    virtual ~CFaceLibrary() = default;
    // A new detector; null when none can be made. Released with delete.
    virtual std::unique_ptr<COCV_Face> CreateDetector() = 0;
};

// The library in use: the one set by SetFaceLibrary, else CvBridge loaded on the first call (null, with an
// event-log entry once, when it cannot be loaded).
CFaceLibrary* GetFaceLibrary();
// Tests put a library of their own in place of CvBridge (not owned); null goes back to CvBridge.
void SetFaceLibrary(CFaceLibrary* library);

// Folder of the engine's own library, ending with "/": where its outside libraries are looked for.
std::wstring EngineLibraryFolder();

// Source name of the engine's event-log entries.
inline constexpr const char* kEngineLogSource = "MxEngine";
