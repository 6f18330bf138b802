// The video position pane: a slider over the current core's video length in milliseconds and a button that
// shows the position in seconds and switches between the two play states. Everything goes through the
// framework variables of the video's length, position and play state; the pane keeps only a position the
// operator has just chosen and that is not yet applied.
#pragma once

#include "MurvexEx/CMurvexExPropPack.h"
#include "platform/window/Button.h"
#include "platform/window/Slider.h"

class CMurvexExVPos : public CPropertiesWndBase {
public:
    static constexpr int kSliderId = 1;
    static constexpr int kButtonId = 4;
    static constexpr int kNoPending = -1;
    static constexpr int kDragging = -2;

    CMurvexExVPos(CPropertiesPack* pack, std::wstring id) : CPropertiesWndBase(pack, std::move(id)) {}
    ~CMurvexExVPos() override;

    // Seconds as whole milliseconds for the slider: a length or position that is no number or not positive
    // counts as none, one beyond what the slider holds as the slider's end.
    static int Milliseconds(float seconds);

    mx::Slider& PositionSlider() { return slider_; }
    mx::Button& StateButton() { return button_; }
    bool IsButtonChecked() const { return button_.checked; }
    int Pending() const { return pending_; }

protected:
    bool OnCreate() override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    bool OnEraseBackground(mx::DrawContext& dc) override;
    bool OnCommand(int id) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;

private:
    // A push button drawn pressed while it is checked.
    class StateButtonWindow : public mx::Button {
    public:
        bool checked = false;

    protected:
        void OnPaint(mx::DrawContext& dc) override;
    };

    void LayOut();
    // The button's caption, enable state and check mark.
    void UpdateButton();

    mx::Slider slider_;
    StateButtonWindow button_;
    int pending_ = kNoPending;
};
