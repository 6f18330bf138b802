// Saving a copy of the capture file: the progress object that writes each report into the window's status
// text, and the copy itself, which goes to a temporary name beside the target and takes the target's name
// only once it is complete, so that an aborted or failed copy leaves nothing behind.
#pragma once

#include <string>

#include "mxamcap/MediaType.h"

class CAMCapWndBase;

class CProgress {
public:
    explicit CProgress(CAMCapWndBase& window) : window_(window) {}
    // "Save File Progress: <percent>%" into the window's status text.
    HRESULT Progress(int percent);

private:
    CAMCapWndBase& window_;
};

// Copies from to to, reporting the percentage done after each piece; with allowEscapeAbort a held Escape key
// ends the copy. S_OK when copied, S_FALSE when aborted, E_FAIL when the source cannot be read or the copy
// cannot be written.
HRESULT CopyCaptureFile(const std::wstring& from, const std::wstring& to, bool allowEscapeAbort,
                        CProgress& progress);
