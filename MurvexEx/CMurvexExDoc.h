// The program's document: the file open in the current core (a video, an image set, a device), whose name
// the frame shows in its caption.
#pragma once

#include <string>

#include "MurvexEx/CNewVarEventMX.h"

class CMurvexExApp;

class CMurvexExDoc : public CNewVarEventMX {
public:
    // The title the window framework gives a document without a name.
    static constexpr const wchar_t* kUntitled = L"Untitled";

    explicit CMurvexExDoc(CMurvexExApp& app);
    ~CMurvexExDoc() override;

    // Empty while the document has no title: event-log lines then carry none.
    const std::wstring& GetTitle() const { return title_; }
    // The frame's caption follows; the untitled text (or none) leaves the document's name out of it.
    void SetTitle(const std::wstring& title);
    // With a delay the frame's timer 2 does it later; with 0 the title becomes the current core's document.
    void UpdateTitle(unsigned delayMs);
    // Opens the file in the current core; counts as opened whatever the core makes of it.
    bool OnOpenDocument(const std::wstring& path);
    // The current core stops its video.
    void DeleteContents();
    // The frame's timer 4 opens every core's video source once the start has completed.
    bool OnNewDocument();

protected:
    // The title follows the framework's file-open and stop commands.
    void OnNewVar(int id, int index) override;

private:
    CMurvexExApp& app_;
    std::wstring title_;
};
