// The three chart libraries as their users link them: each exports its class and nothing else, and works
// through those exports alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/MXGraph/CMxGraphBase.h"
#include "charts/MxStatHist/CMxStatHist.h"
#include "charts/MxStaticHist/CMxStaticHist.h"
#include "platform/base/tests/DynamicSymbols.h"
#include "platform/draw/tests/DrawTestSupport.h"

namespace {

// Demangled names contain the class name even for entries such as the vtable, so a plain search is
// enough to tell the class's symbols from others.
TEST(ChartLibraries, EachExportsItsClassAlone) {
    const struct {
        const char* file;
        const char* name;
    } libraries[] = {{MX_STATHIST_FILE, "CMxStatHist"},
                     {MX_STATICHIST_FILE, "CMxStaticHist"},
                     {MX_GRAPH_FILE, "CMxGraphBase"}};
    for (const auto& library : libraries) {
        const std::vector<std::string> names =
            mx::test::DefinedDynamicSymbols(library.file, mx::test::SymbolNames::Demangled);
        // Without this an empty symbol list would pass, because the loop below would check
        // nothing.
        ASSERT_FALSE(names.empty()) << library.file;
        for (const std::string& name : names)
            EXPECT_NE(name.find(library.name), std::string::npos) << library.file << ": " << name;
    }
}

// Goes from adding and enabling a graph to pushing one value and reading the count back, without a
// window handle.
TEST(ChartLibraries, TheGraphStoreWorksThroughTheLibrary) {
    CMxGraphBase graph;
    graph.CreateDX(); // no window system in this program: the store alone
    EXPECT_EQ(graph.Handle(), nullptr);
    EXPECT_TRUE(graph.AddGraph(7, 0));
    EXPECT_TRUE(graph.Enable(7, true, 0));
    graph.OnShow(1, 0);
    EXPECT_TRUE(graph.PushVar(7, 1.0, 2.0f, 0));
    EXPECT_EQ(graph.GetCount(true), 1);
    EXPECT_EQ(graph.GetPeriod(), 60.0);
}

// Exercises the two remaining classes without a window system. Host supplies a null engine, so the
// values checked here are those the object gives without one. The static histogram is never
// created as a window: Draw needs just a context.
TEST(ChartLibraries, TheStatisticsObjectAndTheStaticWindowThroughTheirLibraries) {
    struct Host : CMxStatHist {
        CMxEngine21* GetEngine() override { return nullptr; }
    } host;
    EXPECT_EQ(host.MsgID(), 1125);
    EXPECT_EQ(CMxStatHist::GetMarkerColor(-5), 0x40FF40u);
    EXPECT_FALSE(host.IsStarted());
    EXPECT_EQ(host.GetHistR(-1, 0, nullptr), 0);

    CMxStaticHist hist;
    mx::Image picture = mx::test::Canvas(8, 8, 0);
    {
        // The inner block ends the drawing context before the picture is read.
        mx::DrawContext dc(picture);
        EXPECT_FALSE(hist.Draw(&dc, {0, 0, 8, 8}));
    }
    EXPECT_EQ(mx::test::ColourAt(picture, 4, 4), mx::RGB(0, 255, 255));
    EXPECT_TRUE(hist.AddHist(1, 1, 1, 0));
    // The refusal shows that the first add was kept.
    EXPECT_FALSE(hist.AddHist(1, 1, 1, 0));
}

} // namespace
