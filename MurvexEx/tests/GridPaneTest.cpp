// The property grid pane over a pack whose variables live in the test: rows read and written, edits ended
// with Enter, sorting, buttons, highlights, value lists, group states and the cells' pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "MurvexEx/CPropertiesPack.h"
#include "MurvexEx/CPropertiesWndProp.h"
#include "MurvexEx/tests/support/TagPack.h"
#include "platform/base/Text.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

namespace {

// A pack whose variables are an id-to-value map, so a test sets what the pane reads and inspects
// what it wrote. An id of zero or below is refused both ways. Reading an id that has no entry
// fails as well, which is how a test plays a variable that has not been reported yet. Settings go
// into a second map, so a saved state can be looked up directly.
class VariablePack : public murvex::test::TagPack {
public:
    // The wanted type is ignored and the value comes back in the type the test stored. Converting
    // it is therefore the pane's work: the text "42" stored for an int row has to show up there as
    // the integer 42.
    bool GetItemValue(CPropertiesWnd::VALUE& value, mx::VARTYPE) override {
        const auto found = variables.find(value.id);
        // On failure value.value stays as the caller passed it.
        if (value.id <= 0 || found == variables.end())
            return false;
        value.value = found->second;
        return true;
    }
    bool GetItems(std::vector<CPropertiesWnd::VALUE>& values, mx::VARTYPE wanted) override {
        bool any = false;
        // GetItemValue stands left of the || so that it runs for every value. With the operands
        // swapped, reading would stop after the first success and leave the later values unread.
        for (CPropertiesWnd::VALUE& value : values)
            any = GetItemValue(value, wanted) || any;
        return any;
    }
    bool PutItemValue(CPropertiesWnd::VALUE& value) override {
        if (value.id <= 0)
            return false;
        // The index operator creates a missing entry, so a pane can write an id the test never
        // set, as the check box row with id 13 does.
        variables[value.id] = value.value;
        writes.emplace_back(value.id, value.value);
        return true;
    }
    bool PutItems(CPropertiesWnd::ITEM& item) override {
        bool any = false;
        // As in GetItems, the call comes first in the || so that one successful write does not
        // skip the rest.
        for (CPropertiesWnd::VALUE& value : item.values)
            any = PutItemValue(value) || any;
        return any;
    }
    int GetProfileIntEx(const std::wstring& section, const std::wstring& key, int fallback) override {
        // Section and key are joined by a bar into one map key. A test looks a setting up in that
        // form, for example "Property\P|G1".
        const auto found = settings.find(section + L"|" + key);
        return found != settings.end() ? found->second : fallback;
    }
    void WriteProfileIntEx(const std::wstring& section, const std::wstring& key, int value) override {
        settings[section + L"|" + key] = value;
    }

    std::map<int, mx::Variant> variables;
    std::vector<std::pair<int, mx::Variant>> writes;
    std::map<std::wstring, int> settings;
};

// Gives each test a headless window system, one top-level frame and a pack bound to that frame.
// Tests put values into pack.variables, build panes from XML with Pane, and then drive them
// through their own methods or through window messages.
class GridPane : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp and gtest skips the test body, but TearDown still runs.
        ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        ASSERT_TRUE(frame.CreateTopLevel(L"frame", {0, 0, 600, 800}));
        pack.SetFrame(frame);
    }
    void TearDown() override {
        // The order matters: the panes go while their frame still exists, and the frame goes while
        // the window system is still running.
        pack.DeleteAll();
        frame.Destroy();
        mx::StopWindowSystem();
    }
    // Builds a pane from an XML description the way the pack does, then gives it a fixed size and
    // shows it. Values that the rows should have from the start must be in pack.variables before
    // this call.
    CPropertiesWndProp& Pane(const std::string& element) {
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns a reference. Loading also drops the nodes of the
        // description loaded before, since the fixture has one document.
        EXPECT_TRUE(document.load_string(element.c_str()));
        auto* pane = dynamic_cast<CPropertiesWndProp*>(pack.AddPane(document.document_element()));
        EXPECT_NE(pane, nullptr);
        // Pixel and scroll tests count on this width: with a name column of 100, the value cells
        // run from x = 100 to 400.
        pane->Move({0, 0, 400, 600});
        pane->Show(mx::SW_SHOW);
        return *pane;
    }
    // Searches by name on each call, so a test can ask again after a reload instead of keeping an
    // old reference. The first item with the name wins, so the names in a description should
    // differ.
    CPropertiesWndProp::Row& RowNamed(CPropertiesWndProp& pane, const std::wstring& name) {
        for (CPropertiesWnd::ITEM* item : pane.ItemList())
            if (item->name == name)
                return *pane.RowOf(item);
        // An unknown name fails the test without stopping it. The first top row is returned so
        // that the caller still has a valid reference, which needs a pane with at least one row.
        ADD_FAILURE() << mx::WideToUtf8(name);
        return *pane.TopRows().front();
    }
    // Returns the names in the order the grid shows them, and checks on the way that the pane's
    // own list agrees. The comparison suits flat descriptions, since the other side is the list of
    // top rows.
    std::vector<std::wstring> Order(const CPropertiesWndProp& pane) {
        std::vector<std::wstring> names;
        // The grid knows a row by an opaque key, which is the address of the pane's Row. Hence the
        // cast back here, and the row addresses passed to RowRect elsewhere.
        for (const mx::PropertyGrid::RowKey key : pane.Grid().ShownRows())
            names.push_back(static_cast<const CPropertiesWndProp::Row*>(key)->item->name);
        std::vector<std::wstring> model;
        for (const CPropertiesWndProp::Row* row : pane.TopRows())
            model.push_back(row->item->name);
        EXPECT_EQ(names, model) << "the grid shows the rows in the pane's order";
        return names;
    }
    // The colour at the middle of a cell of the shown row, as the grid drew it: the name cell's left part,
    // the value cell's.
    mx::COLORREF Cell(CPropertiesWndProp& pane, int row, int x) {
        // The picture holds the last drawing, so the grid is invalidated and the paint message
        // handled before a pixel is read. Without this a test would see the colours from before
        // its last change.
        pane.Grid().Invalidate(true);
        mx::ProcessPendingMessages();
        // The row number counts shown rows from 0, and at() throws when there are fewer.
        const mx::RECT r = pane.Grid().RowRect(pane.Grid().ShownRows().at(static_cast<std::size_t>(row)));
        return mx::test::ColourAt(pane.Grid().Picture(), x, (r.top + r.bottom) / 2);
    }

    mx::Window frame;
    VariablePack pack;
    pugi::xml_document document;
};

// Follows values both ways: from the pack into rows of several types, and from an ended edit or a
// double click back into the pack. It closes with a hidden row that appears once its variable is
// reported.
TEST_F(GridPane, RowsReadTheirVariablesAndWriteEdits) {
    // Set before the pane exists: the checks below find the values in the rows without any
    // MarkChanged or ProcessChanges.
    pack.variables[10] = mx::Variant::Double(0.25);
    pack.variables[11] = mx::Variant::Text(L"42");
    CPropertiesWndProp& pane = Pane(R"(<property id="P">
        <item name="f" id="10" type="float" format="%.2f" edit="true"/>
        <item name="i" id="11" type="int" edit="true"/>
        <item name="ro" id="12" type="int" flags="x"/>
        <item name="b" id="13" type="bool"/>
        <item name="late" id="14" type="int" hidden="true"/>
      </property>)");
    EXPECT_EQ(pane.FormatProperty(RowNamed(pane, L"f")), L"0.25");
    EXPECT_EQ(RowNamed(pane, L"i").value.lVal(), 42) << "a text converted to the row's integer";
    EXPECT_EQ(pane.EditItem(RowNamed(pane, L"ro")), 0) << "a row without edit";
    EXPECT_EQ(pane.EditItem(RowNamed(pane, L"b")), 0) << "a check box is not edited in place";
    ASSERT_EQ(pane.EditItem(RowNamed(pane, L"i")), 1);
    // The variable changes to 5 behind the open edit. UpdateItem has to refuse to read it, or it
    // would replace what the user is typing.
    pack.variables[11] = mx::Variant::Int(mx::VT_INT, 5);
    EXPECT_FALSE(pane.UpdateItem(RowNamed(pane, L"i").item, false, true)) << "no reads while editing";
    const mx::Variant typed = mx::Variant::Text(L"77");
    EXPECT_TRUE(pane.EndEditItem(true, &typed, false));
    EXPECT_EQ(pack.variables[11].vt(), mx::VT_INT);
    EXPECT_EQ(pack.variables[11].lVal(), 77);

    // Variable 13 has no entry yet, so the first double click goes from unset to true and the
    // second back to false. The check asks for nonzero and does not depend on which number stands
    // for true.
    pane.DoubleClick(RowNamed(pane, L"b"));
    EXPECT_NE(pack.variables[13].boolVal(), 0) << "a check box toggles on a double click";
    pane.DoubleClick(RowNamed(pane, L"b"));
    EXPECT_EQ(pack.variables[13].boolVal(), 0);

    EXPECT_FALSE(RowNamed(pane, L"late").shown);
    // Nothing was marked, so this pass must leave the hidden row alone.
    pane.ProcessChanges();
    EXPECT_FALSE(RowNamed(pane, L"late").shown) << "not before its variable is reported";
    // A row the grid does not show has a rectangle whose bottom is 0, which serves here as the
    // sign that it has no place.
    EXPECT_EQ(pane.Grid().RowRect(&RowNamed(pane, L"late")).bottom, 0) << "nor in the grid";
    pack.variables[14] = mx::Variant::Int(mx::VT_INT, 3);
    // A change takes two steps: MarkChanged notes the id, and ProcessChanges then updates the rows
    // that use it. The value must be in the pack before the second step.
    pane.MarkChanged(14, 0);
    pane.ProcessChanges();
    EXPECT_TRUE(RowNamed(pane, L"late").shown);
    EXPECT_GT(pane.Grid().RowRect(&RowNamed(pane, L"late")).bottom, 0);
    EXPECT_EQ(RowNamed(pane, L"late").value.lVal(), 3);
}

// Ends an edit in a middle row, in the last row and without Enter. With five rows, r2 leads to r3
// and r4 wraps round to r0.
TEST_F(GridPane, EnterMovesToTheNextRowAndWrapsAtTheEnd) {
    CPropertiesWndProp& pane = Pane(R"(<property id="P">
        <item name="r0" id="20" type="int" edit="true"/><item name="r1" id="21" type="int" edit="true"/>
        <item name="r2" id="22" type="int" edit="true"/><item name="r3" id="23" type="int" edit="true"/>
        <item name="r4" id="24" type="int" edit="true"/></property>)");
    struct Case {
        const wchar_t* edited;
        bool enter;
        // Null means that no row is selected afterwards.
        const wchar_t* selected;
    };
    for (const Case& c : {Case{L"r2", true, L"r3"}, Case{L"r4", true, L"r0"}, Case{L"r1", false, nullptr}}) {
        // Clears the selection left by the case before. The second case ends on r0, and without
        // this line the third would find r0 selected where it expects nothing.
        pane.Select(nullptr);
        ASSERT_EQ(pane.EditItem(RowNamed(pane, c.edited)), 1);
        // A null value means the test hands over no typed text of its own; the last argument tells
        // whether Enter ended the edit.
        EXPECT_TRUE(pane.EndEditItem(true, nullptr, c.enter));
        const CPropertiesWndProp::Row* expected =
            c.selected != nullptr ? &RowNamed(pane, c.selected) : nullptr;
        EXPECT_EQ(pane.Selected(), expected) << mx::WideToUtf8(c.edited);
    }
}

// Walks one edit field through its life: a click puts it over the value cell, typing starts the
// edit, and Enter, Escape or a new selection ends it. The steps build on each other, since each
// relies on the selection and values left by the one before.
TEST_F(GridPane, TheFieldOverTheSelectedRowTakesTypingAndEnterWritesAndMovesOn) {
    // The values are 3, 4 and 5. One digit each, so a single backspace empties the field in the
    // typing below.
    for (const int id : {20, 21, 22})
        pack.variables[id] = mx::Variant::Int(mx::VT_INT, id - 17);
    CPropertiesWndProp& pane = Pane(R"(<property id="P" c1_width="120">
        <item name="r0" id="20" type="int" edit="true"/><item name="r1" id="21" type="int" edit="true"/>
        <item name="ro" id="22" type="int"/></property>)");
    CPropertiesWndProp::Row& r0 = RowNamed(pane, L"r0");
    CPropertiesWndProp::Row& r1 = RowNamed(pane, L"r1");
    mx::PropertyGrid& grid = pane.Grid();
    // Plays a variable that changes from outside: store the value, mark the id, let the pane
    // process it.
    const auto report = [&](int id, int value) {
        pack.variables[id] = mx::Variant::Int(mx::VT_INT, value);
        pane.MarkChanged(id, 0);
        pane.ProcessChanges();
    };

    // A click on the value cell selects the row and puts the field over that cell.
    mx::RECT cell = grid.RowRect(&r0);
    // The click lands 30 pixels inside the value cell, halfway down the row.
    mx::testing::InjectMouse(grid, {mx::MouseAction::LeftDown,
                                    {grid.NameWidth() + 30, (cell.top + cell.bottom) / 2},
                                    mx::MK_LBUTTON,
                                    0});
    ASSERT_EQ(pane.Selected(), &r0);
    mx::Edit* field = grid.Field();
    ASSERT_NE(field, nullptr);
    // The field's place in the grid's client area.
    const auto place = [&] {
        // Both rectangles are in screen coordinates, so subtracting the grid's corner gives the
        // field's place inside the grid.
        const mx::RECT screen = field->WindowRect();
        const mx::RECT origin = grid.WindowRect();
        return mx::RECT{screen.left - origin.left, screen.top - origin.top, screen.right - origin.left,
                        screen.bottom - origin.top};
    };
    EXPECT_EQ(place().top, cell.top);
    EXPECT_EQ(place().bottom, cell.bottom);
    EXPECT_EQ(place().left, grid.NameWidth()) << "over the value cell, not the name";
    EXPECT_EQ(field->Text(), L"3");
    EXPECT_TRUE(field->HasFocus());
    report(20, 4);
    EXPECT_EQ(field->Text(), L"4") << "a row only selected keeps showing its variable";

    // The backspace removes the 4 reported just before, which leaves exactly "17".
    mx::testing::TypeText(*field, L"\b17");
    EXPECT_EQ(grid.Editing(), &r0) << "the first change starts the edit";
    // From here the variable holds 9 while the field shows 17, so the 17 found in the pack after
    // Enter can come from nothing but that write.
    report(20, 9);
    EXPECT_EQ(field->Text(), L"17") << "what the user types stays";
    mx::testing::TypeText(*field, L"\r");
    EXPECT_EQ(pack.variables[20].lVal(), 17) << "Enter writes the typed value";
    EXPECT_EQ(grid.Editing(), nullptr);
    EXPECT_EQ(pane.Selected(), &r1) << "and moves on to the next row";
    // The grid moves the same field instead of making a new one, so the pointer taken after the
    // click stays good for the steps below.
    ASSERT_EQ(grid.Field(), field);
    EXPECT_EQ(place().top, grid.RowRect(&r1).top) << "the field goes with the selection";
    EXPECT_EQ(field->Text(), L"4");

    // The 4 is replaced by 8, and then Escape has to drop the 8 from the field without writing it.
    mx::testing::TypeText(*field, L"\b8\x1b");
    EXPECT_EQ(pack.variables[21].lVal(), 4) << "Escape writes nothing";
    EXPECT_EQ(field->Text(), L"4") << "and puts the value back";
    EXPECT_EQ(grid.Editing(), nullptr);

    // Leaves an edit open on r1 so that the selection change on the next line has something to
    // end.
    mx::testing::TypeText(*field, L"\b6");
    pane.Select(&r0);
    EXPECT_EQ(pack.variables[21].lVal(), 6) << "moving away ends the edit with the typed text";
    EXPECT_EQ(pane.Selected(), &r0) << "without Enter nothing moves on";

    // Field() turns null here, so the field pointer must not be used after this line.
    pane.Select(&RowNamed(pane, L"ro"));
    EXPECT_EQ(grid.Field(), nullptr) << "a row the user may not edit has no field";
}

// Unsorted rows keep their own order and stand first; the sorted ones follow by value. The first
// pane sorts downwards and is switched by a variable, the second sorts by absolute value and is
// switched by a call.
TEST_F(GridPane, SortedRowsFollowTheirValuesAfterTheUnsorted) {
    // The sort switch starts off, so the first pane must open unsorted.
    pack.variables[30] = mx::Variant::Bool(false);
    // The values are a = -5, b = 2, c = 3 and d = 2. The tie between b and d tests the order of
    // equals, and the negative a tells signed from absolute sorting.
    for (const auto& [id, value] : std::vector<std::pair<int, double>>{{31, -5}, {32, 2}, {33, 3}, {34, 2}})
        pack.variables[id] = mx::Variant::Double(value);
    const char* rows = R"(
        <item name="switch" id="30" type="bool"/>
        <item name="a" id="31" type="float" sorted="true"/><item name="b" id="32" type="float" sorted="true"/>
        <item name="plain" id="35" type="int"/>
        <item name="c" id="33" type="float" sorted="true"/><item name="d" id="34" type="float" sorted="true"/>)";
    CPropertiesWndProp& descending =
        Pane(std::string(R"(<property id="P" sort_switch="30" sort_mode="desc">)") + rows + "</property>");
    EXPECT_FALSE(descending.IsAlphabetic());
    pack.variables[30] = mx::Variant::Bool(true);
    descending.MarkChanged(30, 0);
    descending.ProcessChanges();
    EXPECT_TRUE(descending.IsAlphabetic()) << "the sort switch turns sorting on";
    // Downwards the values read 3, 2, 2, -5. The rows b and d tie at 2, and b was created first.
    EXPECT_EQ(Order(descending), (std::vector<std::wstring>{L"switch", L"plain", L"c", L"b", L"d", L"a"}))
        << "equal values by creation order";

    CPropertiesWndProp& absolute =
        Pane(std::string(R"(<property id="Q" sort_abs="TRUE">)") + rows + "</property>");
    // This description names no sort switch, so sorting is turned on directly.
    absolute.SetAlphabetic(true);
    // By absolute value the order is 2, 2, 3, 5, which puts a last. With the sign counted, its -5
    // would come first.
    EXPECT_EQ(Order(absolute), (std::vector<std::wstring>{L"switch", L"plain", L"b", L"d", L"c", L"a"}));
    // Compares each pair of different rows in both directions. The tied rows b and d are the
    // critical pair: a sort needs one consistent answer for them as well.
    const auto& top = absolute.TopRows();
    for (std::size_t i = 0; i < top.size(); ++i)
        for (std::size_t j = 0; j < top.size(); ++j) {
            if (i != j) {
                EXPECT_EQ(absolute.CompareRows(*top[i], *top[j]), -absolute.CompareRows(*top[j], *top[i]))
                    << "a strict order: ties do not answer 1 both ways";
            }
        }
}

// A press on a row's button writes the row's id into the variable named by the last part of
// "onbutton". With "selected" given, the row whose id that variable holds is highlighted.
TEST_F(GridPane, TheButtonWritesTheRowsIdAndTheHighlightFollowsIt) {
    // Turns the tag into its id through the same pack the pane uses, so the test can find the
    // written variable.
    const int target = pack.Tag2Id("MX_PICK");
    CPropertiesWndProp& pane = Pane(R"(<property id="P" onbutton="engine:1:MX_PICK" selected="yes">
        <item name="one" id="41" type="int"/><item name="two" id="42" id2="7" type="int"/>
        <item name="check" id="43" type="bool"/></property>)");
    EXPECT_TRUE(pane.OnItemButton(RowNamed(pane, L"two").item));
    ASSERT_EQ(pack.variables.count(target), 1u);
    // The row also has id2="7", and it is the first id that gets written.
    EXPECT_EQ(pack.variables[target].lVal(), 42);
    EXPECT_FALSE(pane.OnItemButton(RowNamed(pane, L"check").item)) << "bool rows keep the grid's button";
    EXPECT_TRUE(pane.IsItemHighlighted(RowNamed(pane, L"two").item));
    EXPECT_FALSE(pane.IsItemHighlighted(RowNamed(pane, L"one").item));
    // Row 1 is "two", the second shown row, and x = 1 lies at the left edge of its name cell.
    EXPECT_EQ(Cell(pane, 1, 1), pane.GetColor(4)) << "the highlighted row's name cell";
    EXPECT_NE(Cell(pane, 0, 1), pane.GetColor(4));

    // The picked variable still holds 42 from the press above, and this row has id 42. The missing
    // "selected" is therefore the one reason for no highlight.
    CPropertiesWndProp& plain = Pane(R"(<property id="Q" onbutton="engine:1:MX_PICK">
        <item name="two" id="42" type="int"/></property>)");
    EXPECT_FALSE(plain.IsItemHighlighted(plain.TopRows()[0]->item)) << "no highlight without \"selected\"";
    CPropertiesWndProp& broken = Pane(R"(<property id="R" onbutton="engine:MX_PICK">
        <item name="two" id="42" type="int"/></property>)");
    EXPECT_FALSE(broken.OnItemButton(broken.TopRows()[0]->item)) << "two parts do nothing";
}

// Covers three displays that rest on the description: progress bars drawn in the value cell, a
// list row that joins several values, and groups whose open state is saved and restored.
TEST_F(GridPane, ProgressValueListsAndGroupStates) {
    // A quarter of the range from 0 to 1, followed by a value far above its maximum.
    pack.variables[50] = mx::Variant::Double(0.25);
    pack.variables[51] = mx::Variant::Double(7);
    // The five list variables hold 1 to 5.
    for (int id = 61; id <= 65; ++id)
        pack.variables[id] = mx::Variant::Int(mx::VT_INT, id - 60);
    const std::string description = R"(<property id="P" c1_width="100">
        <item name="bar" id="50" type="float" progress_min="0" progress_max="1"/>
        <item name="over" id="51" type="float" progress_min="0" progress_max="1"/>
        <item name="list" type="vlist3"><item id="61" type="int"/><item id="62" type="int"/>
          <item id="63" type="int"/><item id="64" type="int"/><item id="65" type="int"/></item>
        <item name="g" id="G1" type="group" expanded="false"><item name="in" id="66" type="int"/></item>
        <item name="h" type="group"><item name="in2" id="67" type="int"/></item>
      </property>)";
    CPropertiesWndProp& pane = Pane(description);
    // The list has five values, but "vlist3" shows the first three, parted by two spaces.
    EXPECT_EQ(pane.FormatProperty(RowNamed(pane, L"list")), L"1  2  3");
    // The value cell runs from 100 to 400: a quarter of it is the bar.
    EXPECT_EQ(Cell(pane, 0, 101), 0x00E000u);
    // The cell is 300 pixels wide, so 0.25 fills 75 of them, up to x = 175. The pixel at 300 lies
    // well beyond the bar and shows the plain background.
    EXPECT_EQ(Cell(pane, 0, 300), RowNamed(pane, L"bar").item->valueBackground);
    EXPECT_EQ(Cell(pane, 1, 390), 0x00E000u) << "above the maximum a full bar";

    EXPECT_FALSE(RowNamed(pane, L"g").expanded) << "expanded=false without a saved state";
    EXPECT_TRUE(RowNamed(pane, L"h").expanded);
    // Both groups are turned to the opposite of what the description gives them. After the reload
    // their states can then come from the saved settings alone.
    pane.Expand(RowNamed(pane, L"g"), true);
    pane.Expand(RowNamed(pane, L"h"), false);
    mx::SendMessage(pane.Handle(), mx::WM_COMMAND, CPropertiesWnd::REG_SAVE);
    EXPECT_EQ(pack.settings[L"Property\\P|G1"], 1);
    EXPECT_EQ(pack.settings[L"Property\\P|h"], 0) << "a group without id by its name";
    // The reload reads the groups again, and the rows are looked up by name afterwards instead of
    // being kept across it.
    pane.ReloadConfig();
    EXPECT_TRUE(RowNamed(pane, L"g").expanded);
    EXPECT_FALSE(RowNamed(pane, L"h").expanded) << "the saved state outlives the reload";
}

// Checks the conversion by itself, one pair of types at a time, including values that do not fit
// the target.
TEST_F(GridPane, ConvertsValuesToTheRowsType) {
    struct Case {
        // "like" supplies the target type. Its own value matters when the source is empty: then it
        // comes back, as in the last case with 9.
        mx::Variant source, like;
        const wchar_t* expect;
    };
    // Puts the type in front of the value, so one comparison checks both: "int 12" differs from
    // "text 12". The two 32-bit integer types share one name and either passes.
    const auto shown = [](const mx::Variant& v) {
        switch (v.vt()) {
        case mx::VT_INT:
        case mx::VT_I4:
            return mx::FormatCW(L"int %d", v.lVal());
        case mx::VT_R8:
            return mx::FormatCW(L"double %g", v.dblVal());
        case mx::VT_BOOL:
            return std::wstring(v.boolVal() != 0 ? L"true" : L"false");
        case mx::VT_BSTR:
            return L"text " + v.bstrVal();
        default:
            return std::wstring(L"other");
        }
    };
    // Doubles lose their fraction towards zero, so -2.7 gives -2, and 1e30 stops at the largest
    // int. NaN counts as true, as it is not equal to zero. Text gives its leading number, 12 from
    // "12abc", and the text "0" is false although it is not empty. The 64-bit case, 2 to the power
    // of 40, would be lost on a way through 32 bits. True becomes the double 1.
    for (const Case& c :
         {Case{mx::Variant::Double(-2.7), mx::Variant::Int(mx::VT_INT, 0), L"int -2"},
          Case{mx::Variant::Double(1e30), mx::Variant::Int(mx::VT_INT, 0), L"int 2147483647"},
          Case{mx::Variant::Double(0.5), mx::Variant::Text(L""), L"text 0.5"},
          Case{mx::Variant::Double(std::nan("")), mx::Variant::Bool(false), L"true"},
          Case{mx::Variant::Text(L"12abc"), mx::Variant::Int(mx::VT_INT, 0), L"int 12"},
          Case{mx::Variant::Text(L"2.5"), mx::Variant::Double(0), L"double 2.5"},
          Case{mx::Variant::Text(L"0"), mx::Variant::Bool(true), L"false"},
          Case{mx::Variant::Int(mx::VT_I8, 1LL << 40), mx::Variant::Text(L""), L"text 1099511627776"},
          Case{mx::Variant::Bool(true), mx::Variant::Double(0), L"double 1"},
          Case{mx::Variant(), mx::Variant::Int(mx::VT_INT, 9), L"int 9"}})
        EXPECT_EQ(shown(ConvertVariant(c.source, c.like)), c.expect) << mx::WideToUtf8(c.expect);
}

TEST_F(GridPane, AWideGridScrollsByLinesAndStaysWhereTheScrollEnds) {
    CPropertiesWndProp& pane = Pane(R"(<property id="P" xscroll="2"><item name="a" id="1" type="int"/>
      </property>)");
    // At a width of 300, xscroll="2" makes the grid 600 wide, which leaves 600 - 300 = 300 to
    // scroll.
    pane.Move({0, 0, 300, 500});
    EXPECT_EQ(pane.ScrollMaximum(), 300) << "twice the pane's width";
    EXPECT_EQ(pane.Grid().WindowRect().right - pane.Grid().WindowRect().left, 600);
    // Packs the message as WM_HSCROLL expects it, with the code in the low word and the thumb
    // position in the high word.
    const auto scroll = [&](mx::WORD code, mx::WORD position = 0) {
        mx::SendMessage(pane.Handle(), mx::WM_HSCROLL, mx::MAKEWPARAM(code, position), 0);
        return pane.ScrollPosition();
    };
    // Each step starts where the one before ended, so their order counts. A line moves 15 and a
    // page 50, as from 200 to 250. The position is kept between 0 and 300: line left at 0 stays at
    // 0, and a thumb at 9000 stops at 300.
    struct Step {
        mx::WORD code;
        mx::WORD position;
        int expected;
    };
    // Line right twice, the end of the scroll, line left, past the left end, the thumb, a page, past the
    // right end.
    for (const Step& step :
         {Step{1, 0, 15}, Step{1, 0, 30}, Step{8, 0, 30}, Step{0, 0, 15}, Step{0, 0, 0}, Step{0, 0, 0},
          Step{5, 200, 200}, Step{3, 0, 250}, Step{7, 0, 265}, Step{5, 9000, 300}})
        EXPECT_EQ(scroll(step.code, step.position), step.expected) << step.code << " " << step.position;
    // The last step left the position at 300, so the grid's left edge lies 300 pixels outside the
    // pane.
    const mx::POINT origin = pane.ScreenToClient({pane.Grid().WindowRect().left, 0});
    EXPECT_EQ(origin.x, -300) << "the grid moved left by the position";

    // Without "xscroll" the grid takes the pane's width and there is nothing to scroll, so line
    // right must change nothing.
    CPropertiesWndProp& narrow = Pane(R"(<property id="Q"><item name="a" id="1" type="int"/></property>)");
    EXPECT_EQ(narrow.ScrollMaximum(), 0);
    mx::SendMessage(narrow.Handle(), mx::WM_HSCROLL, mx::MAKEWPARAM(1, 0), 0);
    EXPECT_EQ(narrow.ScrollPosition(), 0) << "a grid as wide as the pane does not scroll";
}

// One item with a description is enough to show the area for the whole pane; the second pane has
// none and goes without it.
TEST_F(GridPane, TheDescriptionAreaShowsWhenItemsHaveDescriptions) {
    CPropertiesWndProp& described = Pane(R"(<property id="P">
        <item name="a" id="1" type="int" description="What a is"/><item name="b" id="2" type="int"/>
      </property>)");
    EXPECT_TRUE(described.Grid().DescriptionShown());
    // The area shows the texts of the selected row, so a row must be selected before the drawing
    // is searched.
    described.Select(described.TopRows()[0]);
    described.Grid().Invalidate(true);
    mx::ProcessPendingMessages();
    const mx::Image& picture = described.Grid().Picture();
    const int bottom = picture.Height() - 1;
    // Samples the bottom right corner, away from the text, to find the area's background colour.
    EXPECT_EQ(mx::test::ColourAt(picture, picture.Width() - 2, bottom - 1),
              mx::GetSysColor(mx::COLOR_BTNFACE));
    bool written = false;
    // Looks through the left part of the bottom three row heights for a pixel that differs from
    // the background. Any such pixel counts as text, so the test does not depend on the font; both
    // loops end at the first hit.
    for (int y = picture.Height() - 3 * described.RowHeight(); y < bottom && !written; ++y)
        for (int x = 0; x < 150 && !written; ++x)
            written = mx::test::ColourAt(picture, x, y) != mx::GetSysColor(mx::COLOR_BTNFACE);
    EXPECT_TRUE(written) << "the selected row's name and description";

    CPropertiesWndProp& plain = Pane(R"(<property id="Q"><item name="a" id="1" type="int"/></property>)");
    EXPECT_FALSE(plain.Grid().DescriptionShown());
}

} // namespace
