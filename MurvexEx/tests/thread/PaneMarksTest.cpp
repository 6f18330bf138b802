// Variable events mark a described pane's items on the framework's threads while the GUI thread rebuilds
// the pane from its description (a language change): the marks and the rebuild share the item lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <filesystem>
#include <fstream>

#include "MurvexEx/CPropertiesPack.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// Sets marking and rebuilding against each other twice: on one pane with four numbered items, then
// on a set of panes over two cores. In both, four threads run until a stop flag is set, while the
// test's own thread does a fixed number of rebuilds and so decides when the race ends. Item counts
// are read after the threads are joined and must match the pushes in the description. The pack
// turns a tag's digits into the id itself, so the first test can mark items by plain number.
class NumberPack : public CPropertiesPack {
public:
    int Tag2Id(const std::string& text) override { return std::atoi(text.c_str()); }
};

TEST(PaneMarks, FourThreadsMarkWhileThePaneIsRebuilt) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    {
        // The inner block destroys the pack and the frame before the window system is stopped.
        mx::Window frame;
        ASSERT_TRUE(frame.CreateTopLevel(L"frame", {0, 0, 800, 600}));
        NumberPack pack;
        pack.SetFrame(frame);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(R"(<property id="77"><template><item name="%" id="%"/></template>
            <push id="1"/><push id="2"/><push id="3"/><push id="4"/></property>)"));
        auto* pane = dynamic_cast<CPropertiesWnd*>(pack.AddPane(document.document_element()));
        ASSERT_NE(pane, nullptr);
        std::atomic<bool> stop{false};
        std::atomic<int> marked{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // Thread t marks id 1 + t, so each of the four pushed items has a thread of its
                // own. The returned counts are summed to prove that some marks met an item.
                while (!stop)
                    marked += pane->MarkChanged(1 + t, 0);
            });
        for (int i = 0; i < 200; ++i) {
            pane->ReloadConfig();
            pane->ProcessChanges();
        }
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        // One item per push after 200 reloads: none lost and none doubled.
        EXPECT_EQ(pane->ItemList().size(), 4u);
        EXPECT_GT(marked.load(), 0);
        pack.DeleteAll();
        frame.Destroy();
    }
    mx::StopWindowSystem();
}

// The program's panes on two real cores: events of both cores arrive from four threads while the GUI thread
// reloads every pane (a language change) and switches the current core.
TEST(PaneMarks, EventsFromFourThreadsDuringReloadsAndCoreSwitches) {
    murvex::test::FrameRig rig({}, 2);
    auto& frame = rig.Create();
    rig.Start();
    const std::filesystem::path file = rig.environment.folder / "panes.xml";
    std::ofstream(file, std::ios::binary) << R"(<pack>
      <property id="ID_MAIN" tab="m"><template><item name="v%" id="%" src="engine" type="int"/></template>
        <push id="MX_INFO_M_PERIOD"/><push id="MX_INFO_M_EXTERNAL"/></property>
      <sv id="ID_SV" tab="s"/><qt id="ID_QT" tab="q" flags="noqtw"/><aiv id="ID_AIV" tab="a"/>
    </pack>)";
    ASSERT_TRUE(frame.Panes().Load(mx::Utf8ToWide(file.string()).c_str()));
    frame.Panes().DockPanes(*frame.Docking());
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // The first two ids are items of ID_MAIN; the others are not in its description.
    const int ids[] = {MX_INFO_M_PERIOD,   MX_INFO_M_EXTERNAL, MX_VAR_STATE_VAR,
                       MX_INFO_M_PROGRESS, MX_INFO_AI_P37,     MX_INFO_QTEST};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Threads start at different offsets: at n = 0, thread 2 sends ids[2] for core 0 while
            // thread 3 sends ids[3] for core 1.
            for (int n = 0; !stop; ++n)
                CNewVarEventMX::Dispatch(ids[(n + t) % 6], 0, (n + t) % 2);
        });
    for (int i = 0; i < 40; ++i) {
        frame.Panes().RebuildPanes();
        rig.app.SetCurrentCore(i % 2);
        // Follows the core switch, so the windows are attached with the new current core already
        // set.
        frame.Panes().AttachCoreWindows();
        rig.Advance(50, 50);
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    auto* main = dynamic_cast<CPropertiesWnd*>(frame.Panes().FindPane(L"ID_MAIN"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->ItemList().size(), 2u);
}

} // namespace
