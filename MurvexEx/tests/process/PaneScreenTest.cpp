// The program's frame with one core on the virtual display, its panes from the edition's frame layout, the
// core showing a clip: for every kind of pane, with its tab chosen, the display's own screen grab
// (ImageMagick's import) shows the pane inside the frame, and in it what the pane and the windows it holds
// painted: the indicators' bars, the grid's cells, the framework's graph, histogram, question, faces and
// statistics windows taken into their panes. The overview's tile shows the engine's result image pixel for
// pixel.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "MurvexEx/CMurvexExHostPanes.h"
#include "MurvexEx/CMurvexExIndicatorPanes.h"
#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/CPropertiesWndProp.h"
#include "MurvexEx/tests/process/ProgramFrame.h"
#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/question/CMxExLDWindow.h"

namespace {

using namespace murvex::test;

bool Inside(const mx::RECT& inner, const mx::RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

std::string Text(const mx::RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + ")";
}

class PaneScreen : public ProgramFrame {
protected:
    void SetUp() override { Start(1); }

    CPropertiesWndBase& Pane(const wchar_t* id) {
        CPropertiesWndBase* pane = frame_->Panes().FindPane(id);
        EXPECT_NE(pane, nullptr) << mx::WideToUtf8(id);
        return *pane;
    }

    // The pane's tab chosen in its group of the frame, the layout done and drawn.
    void Choose(const wchar_t* id) {
        ASSERT_TRUE(frame_->Docking()->SelectTab(id)) << mx::WideToUtf8(id);
        frame_->Docking()->Update();
        mx::RunMessageLoopUntil([] { return false; }, 300);
    }

    // Every window painted by the layer, from this one down, on the screen as it painted itself: the windows
    // of the toolkit inside it (the grid) are left to the toolkit, and text fields, whose caret blinks, too.
    // Windows that were repainting meanwhile are given a few more grabs.
    void ExpectOnScreen(mx::Window& window, const std::string& label) {
        std::string fault = "no grab";
        for (int attempt = 0; attempt < 5 && !fault.empty(); ++attempt) {
            if (attempt > 0)
                mx::RunMessageLoopUntil([] { return false; }, 300);
            const mx::Image screen = GrabScreen();
            ASSERT_FALSE(screen.IsNull()) << "import grabs the screen";
            fault.clear();
            int painted = 0;
            std::function<void(mx::Window&)> compare = [&](mx::Window& shown) {
                std::vector<mx::RECT> children;
                for (mx::Window* child : shown.Children())
                    if (child->IsVisible())
                        children.push_back(child->WindowRect());
                if (!shown.Picture().IsNull()) {
                    ++painted;
                    const long different =
                        DifferentPixels(screen, shown.ClientToScreen({0, 0}), shown.Picture(), children);
                    if (different != 0 && fault.empty())
                        fault = std::to_string(different) + " pixels differ at " + Text(shown.WindowRect());
                }
                for (mx::Window* child : shown.Children())
                    if (child->IsVisible() && child->ClassName() != L"Edit")
                        compare(*child);
            };
            compare(window);
            if (painted == 0)
                fault = "nothing painted";
        }
        EXPECT_EQ(fault, "") << label << ": the screen shows what the window painted";
    }

    // The pane shows inside the frame, the other panes of its group do not.
    void ExpectShownAlone(const wchar_t* id, std::initializer_list<const wchar_t*> group) {
        CPropertiesWndBase& pane = Pane(id);
        EXPECT_TRUE(pane.IsVisible()) << mx::WideToUtf8(id);
        EXPECT_TRUE(Inside(pane.WindowRect(), frame_->WindowRect()))
            << mx::WideToUtf8(id) << " at " << Text(pane.WindowRect()) << " in "
            << Text(frame_->WindowRect());
        for (const wchar_t* other : group) {
            if (std::wstring(other) == id)
                continue;
            EXPECT_FALSE(Pane(other).IsVisible())
                << mx::WideToUtf8(other) << " behind " << mx::WideToUtf8(id);
        }
    }

    // The current core's framework window taken into the pane: its child, over the pane's whole client
    // area, and on the screen as it painted itself.
    mx::Window* ExpectHosted(const wchar_t* id) {
        auto* pane = dynamic_cast<CMurvexExHostPane*>(&Pane(id));
        EXPECT_NE(pane, nullptr) << mx::WideToUtf8(id);
        if (pane == nullptr)
            return nullptr;
        mx::Window* hosted = mx::Window::FromHandle(pane->HostedWindow(*app_.CurrentCore()));
        EXPECT_NE(hosted, nullptr) << mx::WideToUtf8(id) << ": the core has the window";
        if (hosted == nullptr)
            return nullptr;
        EXPECT_EQ(pane->Hosted(), hosted->Handle()) << mx::WideToUtf8(id);
        EXPECT_EQ(hosted->Parent(), pane) << mx::WideToUtf8(id) << ": taken into the pane";
        EXPECT_TRUE(hosted->IsVisible()) << mx::WideToUtf8(id);
        const mx::POINT origin = pane->ClientToScreen({0, 0});
        const mx::RECT client = pane->ClientRect();
        EXPECT_EQ(Text(hosted->WindowRect()),
                  Text({origin.x, origin.y, origin.x + client.right, origin.y + client.bottom}))
            << mx::WideToUtf8(id) << ": over the pane's client area";
        ExpectOnScreen(*hosted, mx::WideToUtf8(id));
        return hosted;
    }
};

TEST_F(PaneScreen, EveryKindOfPaneShowsOnTheScreenWhatItPaintedInsideTheFrame) {
    HoldTheClip();
    mx::DockManager& dock = *frame_->Docking();

    // The indicators on the right: each pane's bar, coloured by the core's values, as the indicator drew it.
    const auto indicators = {L"ID_INFO_WND_QT", L"ID_INFO_WND_SV", L"ID_INFO_WND_LDR", L"ID_INFO_WND_AIT"};
    for (const wchar_t* id : indicators) {
        Choose(id);
        ExpectShownAlone(id, indicators);
        auto* pane = dynamic_cast<CMurvexExIndicatorPane*>(&Pane(id));
        ASSERT_NE(pane, nullptr) << mx::WideToUtf8(id);
        CColorProcress& bar = pane->Indicator();
        ASSERT_TRUE(bar.IsVisible()) << mx::WideToUtf8(id);
        EXPECT_TRUE(Inside(bar.WindowRect(), pane->WindowRect())) << mx::WideToUtf8(id);
        ASSERT_FALSE(bar.Picture().IsNull()) << mx::WideToUtf8(id);
        EXPECT_TRUE(HasSeveralColours(bar.Picture()))
            << mx::WideToUtf8(id) << ": the indicator drew its value";
        ExpectOnScreen(*pane, mx::WideToUtf8(id));
    }
    // The quality test's and the state value's bars on the screen: from the left edge, in a colour of the
    // indicator's, as far as the value lies between minimum and maximum.
    for (const wchar_t* id : {L"ID_INFO_WND_QT", L"ID_INFO_WND_SV"}) {
        Choose(id);
        CColorProcress& bar = dynamic_cast<CMurvexExIndicatorPane&>(Pane(id)).Indicator();
        std::string fault = "no grab";
        for (int attempt = 0; attempt < 3 && !fault.empty(); ++attempt) {
            mx::RunMessageLoopUntil([] { return false; }, attempt > 0 ? 300 : 0);
            const mx::Image screen = GrabScreen();
            ASSERT_FALSE(screen.IsNull());
            const CColorProcress::Settings shown = bar.Current();
            const CColorProcress::ValueRecord& value = shown.values[0];
            const double fraction =
                std::clamp((value.value - value.minimum) / (value.maximum - value.minimum), 0.0f, 1.0f);
            const mx::RECT place = bar.WindowRect();
            ASSERT_TRUE(Inside(place, {0, 0, screen.Width(), screen.Height()})) << Text(place);
            const int y = place.top + 2;
            const mx::COLORREF colour = PixelAt(screen, place.left + 1, y);
            int run = 1;
            while (place.left + 1 + run < place.right && PixelAt(screen, place.left + 1 + run, y) == colour)
                ++run;
            const int wanted = static_cast<int>(fraction * (place.right - place.left));
            bool known = colour == shown.barColour;
            for (const auto& [threshold, thresholdColour] : shown.thresholds)
                known = known || colour == thresholdColour;
            fault.clear();
            if (fraction < 0.02 ? colour != shown.backgroundColour
                                : (!known || std::abs(run + 1 - wanted) > 3))
                fault = "value " + std::to_string(value.value) + " of " + std::to_string(value.minimum) +
                        ".." + std::to_string(value.maximum) + ": a run of " + std::to_string(run + 1) +
                        " pixels in colour " + std::to_string(colour) + ", " + std::to_string(wanted) +
                        " wanted";
        }
        EXPECT_EQ(fault, "") << mx::WideToUtf8(id);
    }
    ASSERT_TRUE(dock.IsPaneShown(L"ID_INFO_WND_AIV"));
    ExpectOnScreen(Pane(L"ID_INFO_WND_AIV"), "AI values");

    // The property grids on the left: every row of the pane's where the grid puts it, in the pane's colour
    // for the row's name.
    const auto grids = {L"ID_INFO_WND_PROPERTIES", L"ID_INFO_WND_V4"};
    for (const wchar_t* id : grids) {
        Choose(id);
        ExpectShownAlone(id, grids);
        auto* pane = dynamic_cast<CPropertiesWndProp*>(&Pane(id));
        ASSERT_NE(pane, nullptr) << mx::WideToUtf8(id);
        const mx::PropertyGrid& grid = pane->Grid();
        const mx::Image screen = GrabScreen();
        int rows = 0;
        for (mx::PropertyGrid::RowKey key : grid.ShownRows()) {
            const auto* row = static_cast<const CPropertiesWndProp::Row*>(key);
            if (row->item == nullptr)
                continue;
            const mx::RECT place = grid.RowRect(key);
            const mx::POINT left = grid.ClientToScreen({place.left, (place.top + place.bottom) / 2});
            const mx::POINT right = grid.ClientToScreen({place.right - 3, (place.top + place.bottom) / 2});
            ASSERT_TRUE(Inside({left.x, left.y, right.x, right.y + 1}, pane->WindowRect()))
                << mx::WideToUtf8(id) << " row " << rows << " at " << Text(place);
            // The name cell in the row's name colour for a good stretch, the value cell's end in its own.
            const mx::COLORREF name = row == pane->Selected() ? pane->GetColor(5) : row->item->nameBackground;
            int named = 0;
            for (int x = left.x; x < right.x; ++x)
                named += PixelAt(screen, x, left.y) == name;
            EXPECT_GE(named, 20) << std::hex << mx::WideToUtf8(id) << " row " << rows << " name colour "
                                 << name;
            EXPECT_EQ(PixelAt(screen, right.x, right.y), row->item->valueBackground)
                << std::hex << mx::WideToUtf8(id) << " row " << rows;
            ++rows;
        }
        EXPECT_GE(rows, 2) << mx::WideToUtf8(id);
    }

    // The framework's windows at the bottom: the graph, the histogram and the question window, each taken
    // into its pane while its tab is chosen; the faces beside them.
    const auto results = {L"ID_INFO_WND_GRAPH", L"ID_INFO_WND_HIST", L"ID_INFO_WND_LD"};
    for (const wchar_t* id : results) {
        Choose(id);
        ExpectShownAlone(id, results);
        ExpectHosted(id);
    }
    {
        // The question window waits for a test: its name field shows inside the pane, the answers do not.
        auto* question = dynamic_cast<CMxExLDWindow*>(ExpectHosted(L"ID_INFO_WND_LD"));
        ASSERT_NE(question, nullptr);
        const mx::RECT pane = Pane(L"ID_INFO_WND_LD").WindowRect();
        EXPECT_TRUE(question->NameField().IsVisible());
        EXPECT_TRUE(Inside(question->NameField().WindowRect(), pane))
            << Text(question->NameField().WindowRect()) << " in " << Text(pane);
        EXPECT_FALSE(question->YesButton().IsVisible());
        EXPECT_FALSE(question->NoButton().IsVisible());
        ExpectOnScreen(*question, "question window");
    }
    ASSERT_TRUE(dock.IsPaneShown(L"ID_INFO_WND_AI"));
    ExpectHosted(L"ID_INFO_WND_AI");

    // The main view's tabs: the video position pane, then the statistics histogram, which takes the core's
    // window only while its tab is the active one.
    CMurvexExView& view = *frame_->View();
    ASSERT_TRUE(view.ActivateTab(view.FindTab(Pane(L"ID_INFO_WND_VPOS")), true));
    mx::RunMessageLoopUntil([] { return false; }, 300);
    ExpectShownAlone(L"ID_INFO_WND_VPOS", {L"ID_INFO_WND_VPOS", L"ID_INFO_WND_HISTSTAT"});
    ExpectOnScreen(Pane(L"ID_INFO_WND_VPOS"), "video position");
    auto& statistics = dynamic_cast<CMurvexExHostPane&>(Pane(L"ID_INFO_WND_HISTSTAT"));
    EXPECT_EQ(mx::Window::FromHandle(statistics.HostedWindow(*app_.CurrentCore()))->IsVisible(), false)
        << "not while another tab is active";
    ASSERT_TRUE(view.ActivateTab(view.FindTab(statistics), true));
    mx::RunMessageLoopUntil([] { return false; }, 300);
    ExpectShownAlone(L"ID_INFO_WND_HISTSTAT", {L"ID_INFO_WND_VPOS", L"ID_INFO_WND_HISTSTAT"});
    ExpectHosted(L"ID_INFO_WND_HISTSTAT");
}

// The overview's one tile of the core, sized so that the result image fits its image area exactly: the screen
// there shows the engine's result buffer pixel for pixel, and the tile with its bar as they painted
// themselves.
TEST_F(PaneScreen, TheOverviewsTileShowsTheEnginesResultImage) {
    HoldTheClip();
    CMurvexExOverview* overview = CMurvexExOverview::Open(app_, true);
    ASSERT_NE(overview, nullptr);
    overview->CheckModes();
    ASSERT_EQ(overview->Tiles().size(), 1u) << "the core shows one result image";
    const unsigned result = overview->Tiles()[0].second;
    CMxEngine21& engine = *app_.CurrentCore()->framework.GetEngine();
    const auto resultImage = [&](std::vector<std::uint8_t>& pixels) {
        void* token = engine.LockResult(true);
        void* bits = nullptr;
        int width = 0, height = 0;
        if (engine.GetResultPtr(static_cast<int>(result), &bits, &width, &height) && bits != nullptr)
            pixels.assign(static_cast<const std::uint8_t*>(bits),
                          static_cast<const std::uint8_t*>(bits) + std::size_t{4} * width * height);
        engine.LockResult(false, token);
        return std::pair(width, height);
    };
    std::vector<std::uint8_t> pixels;
    const auto [width, height] = resultImage(pixels);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    bool pictured = false;
    for (std::size_t i = 4; i < pixels.size() && !pictured; i += 4)
        pictured = std::memcmp(pixels.data() + i, pixels.data(), 3) != 0;
    ASSERT_TRUE(pictured) << "the result image shows the clip";

    // A tile takes the four fifths of the client area left of the strip; its image area is inset by a
    // thirtieth of the smaller side, and its lowest eighth holds the bar.
    mx::SIZE client{0, 0};
    for (int h = height; h < 3 * height && client.cx == 0; ++h)
        for (int w = width; w < 3 * width && client.cx == 0; ++w) {
            const int tile = w - w / 5;
            const int m = std::min(tile / 30, h / 30);
            const int bottom = (h - m) - ((h - m) - m) / 8;
            if (tile - 2 * m == width && bottom - m == height)
                client = {w, h};
        }
    ASSERT_GT(client.cx, 0) << "a client size whose tile holds the image unscaled";
    overview->Move({0, 0, client.cx, client.cy});
    ASSERT_EQ(overview->ClientRect().right, client.cx);
    ASSERT_EQ(overview->ClientRect().bottom, client.cy);
    mx::Window& tile = *overview->Bar(0)->Parent();
    const int m = std::min(tile.ClientRect().right / 30, client.cy / 30);
    const mx::POINT image = tile.ClientToScreen({m, m});

    std::string fault = "no grab";
    for (int attempt = 0; attempt < 5 && !fault.empty(); ++attempt) {
        mx::RunMessageLoopUntil([] { return false; }, 300);
        const mx::Image screen = GrabScreen();
        ASSERT_FALSE(screen.IsNull());
        const auto now = resultImage(pixels);
        ASSERT_EQ(now, std::pair(width, height)) << "the result image keeps its size";
        ASSERT_TRUE(Inside({image.x, image.y, image.x + width, image.y + height},
                           {0, 0, screen.Width(), screen.Height()}));
        long different = 0;
        // The buffer's rows go from the bottom up.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* pixel =
                    pixels.data() + 4 * (std::size_t{1} * (height - 1 - y) * width + x);
                different +=
                    PixelAt(screen, image.x + x, image.y + y) != mx::RGB(pixel[2], pixel[1], pixel[0]);
            }
        fault = different == 0 ? "" : std::to_string(different) + " pixels differ from the engine's buffer";
    }
    EXPECT_EQ(fault, "");
    ExpectOnScreen(tile, "overview tile");
    CMurvexExOverview::Close();
}

} // namespace
