// A plain wxWidgets program that shows one frame and ends once the frame is painted: the start-up the
// program's own is set against.
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

class PlainFrameApp final : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "plain", wxDefaultPosition, wxSize(1024, 768));
        frame->Bind(wxEVT_PAINT, [frame](wxPaintEvent&) {
            wxPaintDC dc(frame);
            frame->CallAfter([frame] { frame->Close(true); });
        });
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(PlainFrameApp);
