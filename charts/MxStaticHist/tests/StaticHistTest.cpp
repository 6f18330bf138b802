// The static histogram window drawn into pictures and checked by pixel and by the points of its curves: rows
// and the palette strip, the bridging of empty runs, the scales of a group, the colours, the updates and the
// repaint timer on the headless window system.
#include "charts/MxStaticHist/CMxStaticHist.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "charts/MxStaticHist/HistogramSet.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using mx::test::ColourAt;

constexpr mx::COLORREF kWhite = mx::RGB(255, 255, 255);
constexpr mx::COLORREF kGreen = mx::RGB(0, 150, 0);
constexpr mx::COLORREF kRed = mx::RGB(224, 0, 0);

// Answers the window's callbacks from tables the test fills. Give stores bins and a scale,
// UpdateHists carries them into the items through OnHistUpdate, and Render draws them; a Give
// without a following update changes nothing on screen. Set is made public so that tests can read
// the items behind the window.
class TestHist : public CMxStaticHist {
public:
    using CMxStaticHist::Set;
    using Bins = std::array<unsigned int, 256>;

    void OnHistUpdate(int group, int id, unsigned int* bins, float* scale, int window) override {
        calls.push_back({group, id});
        windows.push_back(window);
        // Read before the copy below, so it records what the set handed over and not what this
        // callback writes.
        seen[{group, id}] = bins[0];
        const auto found = data.find({group, id});
        // A histogram without an entry in data keeps its bins and scale.
        if (found != data.end()) {
            std::copy(found->second.first.begin(), found->second.first.end(), bins);
            *scale = found->second.second;
        }
    }
    int GetMinStep(int, int) override { return minStep; }
    unsigned long GetWndColor(int id) override {
        // Only the background id is replaced; other ids still go to the platform colours.
        return id == 6 ? background : CMxStaticHist::GetWndColor(id);
    }

    void Give(int group, int id, const std::vector<std::pair<int, unsigned>>& bins, float scale = 1.0f) {
        // Starts at zero, so bins the caller does not name are empty.
        Bins all{};
        for (const auto& [bin, count] : bins)
            all[static_cast<std::size_t>(bin)] = count;
        data[{group, id}] = {all, scale};
    }
    // Needs an earlier call that made the set, such as AddHist, because Set(false) is null before
    // that; at throws for an index past the last item.
    HistItem& Item(std::size_t n) { return *Set(false)->Items().at(n); }
    std::vector<int> PointXs(std::size_t n) {
        std::vector<int> xs;
        // Entries from pointCount on may be left from an earlier drawing, so the loop stops there.
        for (int i = 0; i < Item(n).pointCount; ++i)
            xs.push_back(Item(n).points[static_cast<std::size_t>(i)].x);
        return xs;
    }
    mx::Image Render(int width, int height) {
        // The canvas starts in a colour no test expects, so a pixel that Draw missed cannot pass
        // for background or curve.
        mx::Image picture = mx::test::Canvas(width, height, mx::RGB(1, 2, 3));
        mx::DrawContext dc(picture);
        answer = Draw(&dc, {0, 0, width, height});
        return picture;
    }

    std::map<std::pair<int, int>, std::pair<Bins, float>> data;
    std::map<std::pair<int, int>, unsigned> seen;
    std::vector<std::pair<int, int>> calls;
    std::vector<int> windows;
    int minStep = 0;
    unsigned long background = kWhite;
    bool answer = false;
};

// Red rises and blue falls with the index, so each entry is distinct and a shifted or mirrored
// strip would show. The initialiser follows RGBQUAD's order of blue, green, red.
std::vector<mx::RGBQUAD> Rainbow() {
    std::vector<mx::RGBQUAD> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[static_cast<std::size_t>(i)] = {static_cast<mx::BYTE>(255 - i), static_cast<mx::BYTE>(i / 2),
                                                static_cast<mx::BYTE>(i), 0};
    return palette;
}

TEST(StaticHist, DrawBeforeAnythingElseFillsCyanAndAnswersFalse) {
    TestHist hist;
    const mx::Image picture = hist.Render(40, 30);
    EXPECT_FALSE(hist.answer);
    EXPECT_EQ(mx::test::Count(picture, mx::RGB(0, 255, 255)), 40 * 30);
}

TEST(StaticHist, RowsShareTheHeightAboveThePaletteStripWhichCarriesThePalette) {
    TestHist hist;
    std::vector<mx::RGBQUAD> palette = Rainbow();
    hist.SetPal(palette.data());
    ASSERT_TRUE(hist.AddHist(1, 10, 1, 0));
    ASSERT_TRUE(hist.AddHist(2, 20, 1, 0));
    ASSERT_TRUE(hist.AddHist(3, 30, 1, 0));
    const mx::Image picture = hist.Render(512, 300);
    EXPECT_TRUE(hist.answer);
    for (std::size_t n = 0; n < 3; ++n) {
        const mx::RECT r = hist.Item(n).rect;
        EXPECT_EQ(r.top, static_cast<int>(n) * 94) << n;
        EXPECT_EQ(r.bottom - r.top, 94) << "(300 - 16) / 3";
        EXPECT_EQ(r.right, 512);
    }
    EXPECT_EQ(ColourAt(picture, 100, 282), kWhite) << "two rows of background above the strip";
    EXPECT_EQ(ColourAt(picture, 100, 283), kWhite);
    for (int x : {0, 1, 2, 3, 200, 511}) {
        // 256 entries over 512 pixels give each entry two columns, so column 200 shows entry 100.
        // Neighbouring columns 0 to 3 check that entries are repeated and not blended.
        const mx::RGBQUAD& entry = palette[static_cast<std::size_t>(x / 2)];
        for (int y : {284, 299})
            EXPECT_EQ(ColourAt(picture, x, y), mx::RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue)) << x;
    }
    hist.SetPal(nullptr);
    const mx::Image plain = hist.Render(512, 300);
    EXPECT_EQ(hist.Item(0).rect.bottom, 100) << "no strip: 300 / 3";
    EXPECT_EQ(ColourAt(plain, 100, 299), kWhite);
}

TEST(StaticHist, ANewGroupTakesTheLastRowAndAnIdOnceInEachGroup) {
    TestHist hist;
    EXPECT_TRUE(hist.AddHist(1, 5, 1, 0));
    EXPECT_TRUE(hist.AddHist(2, 5, 1, 0)) << "the same id in another group";
    // The different pen width does not matter: group and id alone decide whether the histogram is
    // already there.
    EXPECT_FALSE(hist.AddHist(1, 5, 3, 0)) << "the same group and id";
    EXPECT_TRUE(hist.AddHist(1, 6, 2, 0));
    ASSERT_EQ(hist.Set(false)->Items().size(), 3u);
    EXPECT_EQ(hist.Item(0).row, 0);
    EXPECT_EQ(hist.Item(1).row, 1);
    EXPECT_EQ(hist.Item(2).row, 1) << "the row of the newest group, not group 1's";
    EXPECT_EQ(hist.Item(2).order, 1);
    EXPECT_EQ(hist.Item(0).pen.colour, kGreen);
    EXPECT_EQ(hist.Item(2).pen.colour, kRed);
    EXPECT_EQ(hist.Item(2).pen.width, 2);
}

// Bins 10, 12 and 20 are filled, at distances 2 and 8. Step 8 bridges both, step 3 bridges only
// the first, and step 1 bridges neither, so bin 11 appears as well. Bins 9 and 21 are the zeros
// that bring the curve down at its ends.
TEST(StaticHist, EmptyRunsUpToTheMinimumStepAreBridgedAndLongerOnesDropToZero) {
    TestHist hist;
    hist.AddHist(1, 1, 1, 0);
    hist.Give(1, 1, {{10, 5}, {12, 5}, {20, 5}});
    hist.UpdateHists();
    const struct {
        int minStep;
        std::vector<int> bins;
    } cases[] = {
        {3, {9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {8, {9, 10, 12, 20, 21}},
        {1, {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
    };
    for (const auto& c : cases) {
        hist.minStep = c.minStep;
        hist.Render(256, 100);
        std::vector<int> xs;
        for (int bin : c.bins)
            xs.push_back(bin * 256 / 255);
        EXPECT_EQ(hist.PointXs(0), xs) << "minimum step " << c.minStep;
    }
    hist.minStep = 0;
    hist.Render(256, 100);
    EXPECT_EQ(hist.Item(0).pointCount, 256) << "no bridging: every bin";

    hist.Give(1, 1, {{0, 4}, {255, 4}});
    hist.UpdateHists();
    // Larger than any distance between two bins, so the whole gap from 0 to 255 is bridged.
    hist.minStep = 300;
    hist.Render(256, 100);
    EXPECT_EQ(hist.PointXs(0), (std::vector<int>{0, 256})) << "the ends need no zero beyond them";
    hist.Give(1, 1, {{40, 4}});
    hist.UpdateHists();
    hist.Render(256, 100);
    EXPECT_EQ(hist.PointXs(0), (std::vector<int>{39 * 256 / 255, 40 * 256 / 255, 41 * 256 / 255}))
        << "a single bin keeps its peak";
}

// Both curves share one group, so their widths depend on each other: scales 2 and 1 in a 300 pixel
// row give extents 300 and 150. Heights do not: each curve is measured against its own largest
// bin, 40 for the first and 70 for the second, and both peaks reach y = -1.
TEST(StaticHist, VerticesFollowTheExtentAndEachCurveIsScaledToItsOwnPeak) {
    TestHist hist;
    hist.AddHist(1, 1, 1, 0);
    hist.AddHist(1, 2, 1, 0);
    hist.Give(1, 1, {{0, 10}, {100, 40}, {255, 20}}, 2.0f);
    hist.Give(1, 2, {{0, 7}, {128, 70}, {255, 7}}, 1.0f);
    hist.UpdateHists();
    const mx::Image picture = hist.Render(300, 100);
    const HistItem& wide = hist.Item(0);
    const HistItem& half = hist.Item(1);
    EXPECT_EQ(wide.extent, 300);
    EXPECT_EQ(half.extent, 150) << "half the group's largest scale, half the row";
    ASSERT_EQ(wide.pointCount, 256);
    for (int j : {0, 1, 100, 254, 255}) {
        const mx::POINT p = wide.points[static_cast<std::size_t>(j)];
        EXPECT_EQ(p.x, j * 300 / 255) << j;
        EXPECT_EQ(p.y, 100 - static_cast<int>(wide.bins[static_cast<std::size_t>(j)]) * 100 / 40 - 1) << j;
    }
    EXPECT_EQ(half.points[128].x, 128 * 150 / 255);
    EXPECT_EQ(half.points[128].y, -1) << "the peak touches the top";
    EXPECT_GT(mx::test::Count(picture, kGreen), 0);
    EXPECT_GT(mx::test::Count(picture, kRed), 0);
}

TEST(StaticHist, TheFirstAddedCurveLiesOnTop) {
    TestHist hist;
    hist.AddHist(1, 1, 1, 0);
    hist.AddHist(1, 2, 3, 0);
    std::vector<std::pair<int, unsigned>> bins;
    for (int j = 1; j < 256; ++j)
        bins.push_back({j, 5});
    // Bin 0 is the peak at 10, so the other bins, at 5, form a flat line at 100 - 5 * 100 / 10 - 1
    // = 49.
    bins.push_back({0, 10});
    hist.Give(1, 1, bins);
    hist.Give(1, 2, bins);
    hist.UpdateHists();
    const mx::Image picture = hist.Render(256, 100);
    for (int x : {20, 100, 200}) {
        EXPECT_EQ(ColourAt(picture, x, 49), kGreen) << x;
        EXPECT_EQ(ColourAt(picture, x, 48), kRed) << "the wider red pen shows around it";
    }
}

TEST(StaticHist, LargeBinsAreScaledWithoutOverflowAndZeroBinsDrawNothing) {
    TestHist hist;
    hist.AddHist(1, 1, 1, 0);
    hist.Give(1, 1, {{10, 0x40000000u}, {20, 0x20000000u}});
    hist.minStep = 300;
    hist.UpdateHists();
    hist.Render(256, 200);
    const HistItem& item = hist.Item(0);
    // The four points are bins 9, 10, 20 and 21, so points[1] is the peak and points[2] the bin at
    // half its height.
    ASSERT_EQ(item.pointCount, 4);
    EXPECT_EQ(item.points[1].y, -1) << "2^30 x 200 does not wrap";
    EXPECT_EQ(item.points[2].y, 200 - 100 - 1);

    // With every bin at zero the peak is 0, so the item gets no points and only the background is
    // painted.
    hist.Give(1, 1, {});
    hist.UpdateHists();
    const mx::Image picture = hist.Render(256, 200);
    EXPECT_EQ(hist.Item(0).pointCount, 0);
    EXPECT_EQ(mx::test::Count(picture, kWhite), 256 * 200);
}

// The histograms are added with group 2 before group 1, so a walk by group number would give the
// wrong order.
TEST(StaticHist, UpdatesAskEveryHistogramInOrderWithItsWindowAndItsShownBins) {
    TestHist hist;
    hist.AddHist(2, 7, 1, 1000);
    hist.AddHist(1, 3, 1, 200);
    hist.Give(2, 7, {{0, 9}});
    hist.UpdateHists();
    EXPECT_EQ(hist.calls, (std::vector<std::pair<int, int>>{{2, 7}, {1, 3}}));
    EXPECT_EQ(hist.windows, (std::vector<int>{1000, 200}));
    hist.UpdateHists();
    // Bin 0 was still 0 when the first update asked; the second finds the 9 which that update
    // stored.
    EXPECT_EQ((hist.seen[{2, 7}]), 9u) << "the buffer holds what the last update left";
}

// Each drawing fills with the colour fetched by the one before it, so the new background needs a
// second Render. The histogram has no counts, so no curve can cover the sampled pixel.
TEST(StaticHist, TheFirstDrawingIsWhiteAndLaterOnesTakeTheWindowColour) {
    TestHist hist;
    hist.background = mx::RGB(10, 20, 30);
    hist.AddHist(1, 1, 1, 0);
    EXPECT_EQ(ColourAt(hist.Render(20, 20), 5, 5), kWhite);
    EXPECT_EQ(ColourAt(hist.Render(20, 20), 5, 5), mx::RGB(10, 20, 30));
}

// Runs each test on a headless window system with a clock that moves only when the test advances
// it. Members are built before the constructor body, so the manual clock is in place when the
// window system starts. The constructor uses EXPECT because ASSERT returns a value-less result,
// which a constructor does not allow.
class StaticHistWindow : public ::testing::Test {
protected:
    StaticHistWindow() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 400, 300}));
    }
    ~StaticHistWindow() override { mx::StopWindowSystem(); }

    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow host;
};

// Whether the green curve's peak lies within two columns of x.
bool GreenPeakNear(const mx::Image& picture, int x) {
    // A peak lies at y = -1, just above the row, so the search covers the top few lines, where the
    // pen and the steep flanks show.
    for (int column = x - 2; column <= x + 2; ++column)
        for (int y = 0; y < 4; ++y)
            if (ColourAt(picture, column, y) == kGreen)
                return true;
    return false;
}

// The peak moves from bin 128 to bin 64, at columns 128 and 64 of a 256 pixel window, so the
// picture tells which update was painted last.
TEST_F(StaticHistWindow, TheTimerRepaintsOnlyAfterAChange) {
    TestHist hist;
    EXPECT_FALSE(hist.StartUpdate(true, 100)) << "no window yet";
    ASSERT_TRUE(hist.Create(&host, {0, 0, 256, 100}, mx::WS_CHILD | mx::WS_VISIBLE));
    hist.AddHist(1, 1, 2, 0);
    hist.Give(1, 1, {{128, 5}});
    hist.UpdateHists();
    // Reaches the first tick of the 40 ms timer that OnCreate started.
    clock.clock.AdvanceMs(40);
    mx::ProcessPendingMessages();
    EXPECT_TRUE(GreenPeakNear(hist.Picture(), 128)) << "drawn at the tick after the update";
    hist.Give(1, 1, {{64, 5}});
    hist.UpdateHists();
    // Stops the repaint timer itself. The update above has already raised the change count, but
    // nothing asks for it until a timer runs again.
    hist.KillTimer(1);
    clock.clock.AdvanceMs(200);
    mx::ProcessPendingMessages();
    EXPECT_TRUE(GreenPeakNear(hist.Picture(), 128)) << "no tick, no repaint";
    EXPECT_FALSE(GreenPeakNear(hist.Picture(), 64));
    EXPECT_TRUE(hist.StartUpdate(true, 100));
    // One full period of the restarted timer, whose tick finds the change and draws bin 64.
    clock.clock.AdvanceMs(100);
    mx::ProcessPendingMessages();
    EXPECT_TRUE(GreenPeakNear(hist.Picture(), 64));
    EXPECT_FALSE(GreenPeakNear(hist.Picture(), 128));
}

} // namespace
