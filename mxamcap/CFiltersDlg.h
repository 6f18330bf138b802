// The modal dialog in which the operator chooses the video compressor of the capture window's recordings and
// configures it: a list of "Uncompressed (RGB)" and the system's compressors, an OK button (1) and a
// Configure button (9000). A selection is stored at once as the window's "encoder"; Configure opens the
// chosen compressor's settings in a property frame.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "mxamcap/GstHandles.h"
#include "platform/window/Button.h"
#include "platform/window/Dialog.h"
#include "platform/window/ListView.h"

class CAMCapWndBase;

class CFiltersDlg final : public mx::Dialog {
public:
    static constexpr int kConfigureId = 9000;
    static constexpr int kListId = 9001;
    static constexpr const wchar_t* kUncompressed = L"Uncompressed (RGB)";

    CFiltersDlg(CAMCapWndBase& owner, std::vector<std::wstring> compressorNames);

    // Runs the dialog over the owner until it is closed.
    int DoModal();

    std::wstring titleText = L"Filters";
    std::wstring okText = L"&Ok";
    std::wstring cancelText = L"&Cancel"; // kept for the callers; the dialog has no cancel button
    std::wstring configureText = L"Configure...";

    mx::ListView& List() { return list_; }
    mx::Button& ConfigureButton() { return configure_; }
    mx::Button& OkButton() { return ok_; }
    GstElement* Compressor() const { return compressorFilter_.get(); }

protected:
    bool OnInitDialog() override;
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }
    bool OnDialogCommand(int id) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;

private:
    void Rebind();
    void UpdateConfigure();
    void Configure();
    void Close();

    CAMCapWndBase& owner_;
    std::vector<std::wstring> compressorNames_;
    mx::ListView list_;
    mx::Button ok_;
    mx::Button configure_;
    amcap::GstRef<GstElementFactory> compressorMoniker_;
    amcap::ElementRef compressorFilter_;
    bool initialising_ = false;
};
