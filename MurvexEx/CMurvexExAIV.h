// The AI value pane: one indicator per live AI model of the current core, side by side or one above the
// other, each with the model's name and value, coloured against the evaluation threshold. Variable events
// only count work; the pane's 50 ms timer lays out, refreshes and shows or hides the pane.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "MurvexEx/CPropertiesWnd.h"
#include "platform/indicator/CColorProcress.h"

class CMurvexExAIV : public CPropertiesWndBase {
public:
    static constexpr mx::UINT_PTR kWorkTimer = 1;
    // A first value of this marks where the models with results end.
    static constexpr float kNoMoreModels = -1000.0f;

    CMurvexExAIV(CPropertiesPack* pack, std::wstring idText, int paneId = 0);
    ~CMurvexExAIV() override;

    // Lays the indicators out for the current core's model count; true.
    bool AttachCoreWindow() override;
    void OnNewVar(int id, int index) override;
    // 1 in the single engine-variable mode, else the number of loaded models (at least 1).
    virtual int IndicatorCount();
    int EnsureIndicators();
    void UpdateValues();
    // A variable of the current core as a float; the model's name (empty when it has none).
    virtual float Read(int id, int index);
    virtual std::wstring ModelName(int model);
    // The indicator of a model; null when there is none.
    CColorProcress* IndicatorOf(int model);

protected:
    bool OnCreate() override;
    void OnSize(int width, int height) override;
    void OnPaint(mx::DrawContext& dc) override;
    void OnTimer(mx::UINT_PTR id) override;

private:
    std::recursive_mutex lock_;
    std::map<int, std::unique_ptr<CColorProcress>> indicators_;
    std::atomic<int> layoutPending_{0};
    std::atomic<int> valuesPending_{0};
    std::atomic<int> showPending_{0};
};
