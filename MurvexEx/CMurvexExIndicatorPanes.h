// The panes that show one value indicator following the current core's variables: the state value against
// its critical level (SV), the question test's result or verdict (LDR), the filling of the live AI
// collection window (AIT) and the video quality test with the measurement progress (QT). Variable events
// arrive on the framework's threads; the panes change the indicator's settings under its own lock and the
// indicator repaints on its timer.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "MurvexEx/CPropertiesWnd.h"
#include "platform/indicator/CColorProcress.h"
#include "platform/window/ToggleButton.h"

class CMurvexExIndicatorPane : public CPropertiesWndBase {
public:
    // segments: the indicator's value records (QT: the quality value and the progress).
    CMurvexExIndicatorPane(CPropertiesPack* pack, std::wstring idText, int paneId, int segments);
    ~CMurvexExIndicatorPane() override;

    // Reads the description, then hears variable events (which read the description's flags).
    bool LoadConfig(const pugi::xml_node& element) override;
    bool AttachCoreWindow() override;
    CColorProcress& Indicator() { return indicator_; }

protected:
    bool OnCreate() override;
    void OnSize(int width, int height) override;
    // The settings the indicator starts with.
    virtual void Configure(CColorProcress::Settings& settings) = 0;
    // Whether the pane takes the window colours of the current core (the LDR pane keeps its own).
    virtual bool FollowsWindowColors() const { return true; }
    // The rectangle the indicator fills.
    virtual mx::RECT IndicatorRect() { return ClientRect(); }
    // A float variable of the current core (index 0); 0 without one.
    static float Variable(int id);

    CColorProcress indicator_;

private:
    int segments_;
    bool listening_ = false;
};

class CMurvexExSV : public CMurvexExIndicatorPane {
public:
    CMurvexExSV(CPropertiesPack* pack, std::wstring idText, int paneId = 0)
        : CMurvexExIndicatorPane(pack, std::move(idText), paneId, 1) {}
    void OnNewVar(int id, int index) override;
    // The state value and the critical level as the pane shows them: percent, its bar colour.
    static void Show(CColorProcress::Settings& settings, float state, float critical);

protected:
    void Configure(CColorProcress::Settings& settings) override;
};

class CMurvexExLDR : public CMurvexExIndicatorPane {
public:
    CMurvexExLDR(CPropertiesPack* pack, std::wstring idText, int paneId = 0)
        : CMurvexExIndicatorPane(pack, std::move(idText), paneId, 1) {}
    void OnNewVar(int id, int index) override;
    static void Show(CColorProcress::Settings& settings, float result, const std::wstring& verdict);

protected:
    void Configure(CColorProcress::Settings& settings) override;
    bool FollowsWindowColors() const override { return false; }
};

class CMurvexExAIT : public CMurvexExIndicatorPane {
public:
    CMurvexExAIT(CPropertiesPack* pack, std::wstring idText, int paneId = 0)
        : CMurvexExIndicatorPane(pack, std::move(idText), paneId, 1) {}
    void OnNewVar(int id, int index) override;
    static void Show(CColorProcress::Settings& settings, float elapsed, float length);

protected:
    void Configure(CColorProcress::Settings& settings) override;
};

class CMurvexExQT : public CMurvexExIndicatorPane {
public:
    CMurvexExQT(CPropertiesPack* pack, std::wstring idText, int paneId = 0)
        : CMurvexExIndicatorPane(pack, std::move(idText), paneId, 2) {}
    bool LoadConfig(const pugi::xml_node& element) override;
    bool AttachCoreWindow() override;
    void OnNewVar(int id, int index) override;
    // 0 with "noqtw", else the current core's quality test switch.
    int IsQualityTestShown();
    void ApplyMode();
    void UpdateQuality();
    void SetQuality(float value, int type);
    // The measurement progress (0 to 1) as the pane shows it, the measurement's length in seconds.
    void ShowProgress(float progress, float period);
    int Mode() const { return mode_.load(); }
    // Button n from the attribute "btn" (n 0) or "btn<n>": "command tag/icon/pressed icon", the icons 64 x 64
    // from "<config base>/images/". Answers the number of entries, which may be empty.
    std::size_t AddButton(const pugi::xml_node& element, int n);
    std::size_t AddButtons(const pugi::xml_node& element);
    mx::ToggleButton* Button(std::size_t n) const {
        return n < buttons_.size() ? buttons_[n].get() : nullptr;
    }

protected:
    void Configure(CColorProcress::Settings& settings) override;
    void OnTimer(mx::UINT_PTR id) override;
    // A button's click goes to the main frame as its command.
    bool OnCommand(int id) override;
    // The buttons take squares along the longer side; the indicator the rest.
    mx::RECT IndicatorRect() override;

private:
    std::vector<std::unique_ptr<mx::ToggleButton>> buttons_;
    // Written by variable events and by the GUI thread's mode changes.
    std::atomic<int> mode_{0};
};
