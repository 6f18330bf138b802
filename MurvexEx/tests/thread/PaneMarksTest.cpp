// Variable events mark a described pane's items on the framework's threads while the GUI thread rebuilds
// the pane from its description (a language change): the marks and the rebuild share the item lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MurvexEx/CPropertiesPack.h"
#include "platform/window/WindowSystem.h"

namespace {

class NumberPack : public CPropertiesPack {
public:
    int Tag2Id(const std::string& text) override { return std::atoi(text.c_str()); }
};

TEST(PaneMarks, FourThreadsMarkWhileThePaneIsRebuilt) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    {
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
        EXPECT_EQ(pane->ItemList().size(), 4u);
        EXPECT_GT(marked.load(), 0);
        pack.DeleteAll();
        frame.Destroy();
    }
    mx::StopWindowSystem();
}

} // namespace
