// The live client's records: the document of a completed window (session file kind "C5S_XML") and the AI
// log, one line per feature row while the host gives "/ailog", saved as XML and as a tab-separated table.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

#include "MxEngineEx/sessions/AiWindow.h"
#include "platform/base/TextHelpers.h"

// What a window document says besides its entries.
struct AiDataHeader {
    double result = 0.0;            // the window result
    std::vector<float> resultArray; // the window result of each output, as published (at most 20)
    std::size_t models = 0;
    double quality = 0.0; // the video quality test's value
    int n0 = 0;           // engine variable N0
    std::wstring src;     // the current document
    std::wstring profile; // the pack information text
};

// The window document's text: declaration, CR LF, the document indented by tabs. Entries in window order
// (the one that completed the window last); each item's text holds 41 feature values below "ver" 46, else 68.
std::string BuildAiDataText(const AiDataHeader& header, const AiWindow& window, int ver);

// The base name of the AI log files: the file-name part of "/out" when given (so a full path, as hosts pass
// it for session files, still names a file in the module folder), else "aiLog_" and the local time.
std::wstring AiLogBaseName(const std::wstring& out, const DateTime& now);

class AiLog {
public:
    // Appends a line (creating the document with "ver" on the first); the first line of a document names its
    // values.
    void Append(double time, double videoTime, const AiFeatureRow& row, double meanOutput,
                const AiPackSettings& settings, const std::wstring& doc, const std::wstring& db);
    // Whether the last line's video time lies after videoTime (the video went back).
    bool WentBack(double videoTime) const;
    bool Empty() const { return document_ == nullptr; }
    // Writes folder + base + ".txt" (table) and ".xml" (with byte-order mark) and drops the document; false
    // when a file could not be written (the document is dropped all the same).
    bool Save(const std::wstring& folder, const std::wstring& base);

private:
    std::unique_ptr<pugi::xml_document> document_;
};
