// Command ids and ranges: which handler takes an id, and what the update handlers say of it.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/CommandMap.h"

namespace mx {
namespace {

// Registers handlers for single command ids and for id ranges, then checks what Execute and Update
// answer for ids inside and outside them. The entry registered first wins where two cover the same
// id, and an id that no entry covers makes the call return false. Update handlers write into the
// CommandUI they are given, and the caller reads the outcome from that object.
TEST(CommandMap, TheFirstEntryThatCoversAnIdTakesIt) {
    CommandMap map;
    std::string ran;
    map.On(57601, [&] { ran = "single"; });
    map.OnRange(1, 100, [&](int id) { ran = "devices " + std::to_string(id); });
    map.OnRange(50, 60,
                [&](int id) { ran = "never " + std::to_string(id); }); // hidden by the range before it
    map.OnRange(9, 3, [&](int) { ran = "inverted"; });                 // ignored
    struct Case {
        int id;
        bool handled;
        std::string ran;
    };
    const Case cases[] = {
        {57601, true, "single"}, {1, true, "devices 1"}, {55, true, "devices 55"}, {100, true, "devices 100"},
        {101, false, ""},        {5, true, "devices 5"}, {0, false, ""},           {57602, false, ""},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so an id that nobody handles leaves "" and not the text of the
        // case before.
        ran.clear();
        EXPECT_EQ(map.Execute(c.id), c.handled) << c.id;
        EXPECT_EQ(ran, c.ran) << c.id;
    }
}

TEST(CommandMap, UpdateHandlersSetStateAndText) {
    CommandMap map;
    map.OnUpdate(44364, [](CommandUI& command) {
        command.checked = true;
        command.text = L"Stop";
    });
    // 44900 is below 44902 and stays enabled; 44902 is not, and ends up disabled.
    map.OnUpdateRange(44900, 44999, [](CommandUI& command) { command.enabled = command.id < 44902; });
    CommandUI measure{44364};
    EXPECT_TRUE(map.Update(measure));
    EXPECT_TRUE(measure.checked);
    EXPECT_EQ(measure.text, L"Stop");
    CommandUI first{44900}, third{44902}, unknown{1};
    EXPECT_TRUE(map.Update(first));
    EXPECT_TRUE(map.Update(third));
    EXPECT_TRUE(first.enabled);
    EXPECT_FALSE(third.enabled);
    // Without a handler the command keeps its defaults: enabled, and no text.
    EXPECT_FALSE(map.Update(unknown));
    EXPECT_TRUE(unknown.enabled);
    EXPECT_FALSE(unknown.text.has_value());
}

} // namespace
} // namespace mx
