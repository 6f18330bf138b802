// The pane pack and the described panes: pack files with their includes, sizes, groups and filters; the
// items a description builds, their change marks and the pane font.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "MurvexEx/CPropertiesPack.h"
#include "MurvexEx/tests/support/TagPack.h"
#include "platform/base/Text.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/WindowSystem.h"

namespace {

namespace fs = std::filesystem;

// Counts the pane elements it reads and answers /split as told.
class TestPack : public murvex::test::TagPack {
public:
    bool HasSplitOption() override { return split; }
    // The element is counted before the base class looks at it, so one that yields no pane counts
    // as well. The count runs on over several loads.
    CPropertiesWndBase* AddPane(const pugi::xml_node& element) override {
        ++paneElements;
        return CPropertiesPack::AddPane(element);
    }
    // Answers from the map by the value's id and in the type the pane asks for. An id that is not
    // in the map gives false and leaves the value untouched, but still counts as a read.
    bool GetItemValue(CPropertiesWnd::VALUE& value, mx::VARTYPE wanted) override {
        ++reads;
        const auto found = values.find(value.id);
        if (found == values.end())
            return false;
        value.value = mx::Variant::Int(wanted, found->second);
        return true;
    }

    std::map<int, int> values;
    bool split = false;
    int paneElements = 0;
    int reads = 0;
};

// gtest builds a new fixture for each test, so a test starts with an empty pack, /split off and a
// folder of its own.
class PanePack : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless system needs no display. A failed ASSERT in SetUp skips the test's body,
        // though TearDown still runs.
        ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        ASSERT_TRUE(frame.CreateTopLevel(L"frame", {0, 0, 1000, 800}));
        // The pack gets its frame before a test loads anything, so the frame is there when panes
        // are built.
        pack.SetFrame(frame);
        // The process id and the test's name keep runs at the same time out of each other's files.
        // The blank and the umlaut make the paths awkward on purpose, so each load also tests the
        // conversion of the path.
        folder = fs::temp_directory_path() /
                 ("mx-pane-pack-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + " ü");
        fs::create_directories(folder / "sub");
    }
    void TearDown() override {
        // The order runs from the inside out: the panes go before the frame they belong to, the
        // frame before the window system, and the files last.
        pack.DeleteAll();
        frame.Destroy();
        mx::StopWindowSystem();
        fs::remove_all(folder);
    }
    // Writing a name again replaces the file, which tests that call LoadPack twice rely on. The
    // name may contain the folder "sub", which SetUp has made. The result is the wide path that
    // Load takes.
    std::wstring Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return mx::Utf8ToWide((folder / name).string());
    }
    // One pack file of the elements, loaded.
    bool LoadPack(const std::string& elements) {
        // Nothing is emptied first: panes of an earlier load stay in the pack. The path is a
        // temporary that lives until Load has returned, so its c_str is valid for the whole call.
        return pack.Load(Write("pack.xml", "<pack>" + elements + "</pack>").c_str());
    }
    // Records are looked up by number, so the text id goes through Tag2Id first.
    const PaneRecord* Record(const std::string& id) { return pack.FindRecord(pack.Tag2Id(id)); }

    // The frame is declared before the pack, so the pack is destroyed first.
    mx::Window frame;
    TestPack pack;
    fs::path folder;
};

TEST_F(PanePack, SizesGroupsAndFiltersFromThePackFile) {
    const mx::SIZE standard = pack.DefaultPaneSize();
    // The sizes below are shares of the default. If it were zero, 50% of it would be zero too and
    // the checks could not tell a right answer from a wrong one.
    ASSERT_GT(standard.cx, 0);
    ASSERT_GT(standard.cy, 0);
    ASSERT_TRUE(LoadPack(R"(
        <property id="half" size="50%"/>
        <property id="mixed" size="300,40%"/>
        <property id="three" size="1,2,3"/>
        <property id="none" size="abc"/>
        <property title="no id"/>
        <unknown id="strange"/>
        <property id="hidden" flags="hidden|split"/>
        <property id="wide" xscroll="2.5"/>
        <property id="nan" xscroll="nan"/>)"));
    struct Case {
        const char* id;
        mx::SIZE size;
    };
    // A single size is the height, and the width stays at the default. With a default height of
    // 600, "50%" gives 300 and the "40%" of the mixed pane 240. Three parts void the whole text
    // and leave the default size, while "abc" counts as a height of 0. The product is formed
    // before the division because 50 / 100 in integers would be 0.
    for (const Case& c :
         {Case{"half", {standard.cx, standard.cy * 50 / 100}}, Case{"mixed", {300, standard.cy * 40 / 100}},
          Case{"three", standard}, Case{"none", {standard.cx, 0}}}) {
        const PaneRecord* record = Record(c.id);
        ASSERT_NE(record, nullptr) << c.id;
        EXPECT_EQ(record->size.cx, c.size.cx) << c.id;
        EXPECT_EQ(record->size.cy, c.size.cy) << c.id;
        EXPECT_EQ(record->tab, "*") << "no tab is the group *";
    }
    EXPECT_EQ(pack.FindPane(L"strange"), nullptr) << "a kind the factory does not know";
    EXPECT_EQ(pack.FindPane(L"hidden"), nullptr) << "split panes need /split";
    EXPECT_EQ(pack.FindPane(L"nobody"), nullptr);
    EXPECT_FLOAT_EQ(Record("wide")->horizontalExtent, 2.5f);
    EXPECT_EQ(Record("nan")->horizontalExtent, 0.0f) << "a number that is none";
    // Nine elements leave six panes: the one without an id, the unknown kind and the split pane
    // without /split make none.
    EXPECT_EQ(pack.Panes().size(), 6u);

    pack.split = true;
    ASSERT_TRUE(LoadPack(R"(<property id="hidden" flags="hidden|split"/>)"));
    CPropertiesWndBase* hidden = pack.FindPane(L"hidden");
    ASSERT_NE(hidden, nullptr) << "with /split";
    // The dock manager is local to the test and gone before TearDown runs, so the DeleteAll there
    // would come too late for it.
    mx::DockManager dock(frame);
    pack.DockPanes(dock);
    EXPECT_FALSE(dock.IsPaneShown(L"hidden")) << "and it starts hidden";
    EXPECT_FALSE(hidden->IsVisible());
    // The panes leave the layout before it goes.
    pack.DeleteAll();
    EXPECT_FALSE(dock.HasPane(L"hidden"));
}

TEST_F(PanePack, IncludesResolveAgainstTheIncludingFileAndStopBelowTenLevels) {
    // The file includes itself, so without a limit on the depth the load would not end.
    Write("self.xml", "<p><property id=\"again\"/><include>self.xml</include></p>");
    EXPECT_TRUE(pack.Load(mx::Utf8ToWide((folder / "self.xml").string()).c_str()));
    // The file itself is depth 0 and ten nested includes follow, each reading the one property: 1
    // + 10 = 11. Reaching the limit is no error, since Load still answered true.
    EXPECT_EQ(pack.paneElements, 11) << "depths 0 to 10";
    EXPECT_EQ(pack.RecordCount(), 1u) << "the same id replaces its record";

    // The inner file names "deeper.xml" without a folder. It lies in "sub" and not beside
    // pack.xml, so it is found only if the path is taken from the including file.
    Write("sub/inner.xml", "<p><include>deeper.xml</include><property id=\"inner\"/></p>");
    Write("sub/deeper.xml", "<p><property id=\"deeper\"/></p>");
    Write("bad.xml", "<p><property");
    ASSERT_TRUE(LoadPack("<property id=\"first\"/><include>sub/inner.xml</include><include>gone.xml</include>"
                         "<include>bad.xml</include><property id=\"last\"/>"));
    std::vector<std::wstring> order;
    for (CPropertiesWndBase* pane : pack.Panes())
        order.push_back(pane->IdText());
    // "again" is left from the first load and stays in front. "deeper" comes before "inner"
    // because the include stands ahead of the property in inner.xml.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"again", L"first", L"deeper", L"inner", L"last"}))
        << "an include's panes at its place; a missing include loses only its own";

    // The file handed to Load is judged more strictly than an include: missing or malformed, it
    // makes the whole load fail, whereas gone.xml and bad.xml above were passed over.
    EXPECT_FALSE(pack.Load(mx::Utf8ToWide((folder / "missing.xml").string()).c_str()));
    EXPECT_FALSE(pack.Load(Write("broken.xml", "<pack><property id=").c_str()));
    EXPECT_TRUE(pack.Load(Write("empty.xml", "<pack/>").c_str())) << "no children: no panes, success";
}

TEST_F(PanePack, ScalesOptionsAndFormats) {
    CPropertiesWnd::VALUE binding;
    binding.scale = 2;
    const auto display = CPropertiesPack::Direction::ToDisplay;
    const auto source = CPropertiesPack::Direction::ToSource;
    // Towards the display a value is multiplied by the factor, towards the source divided by it.
    // With a factor of 2 an integer 5 becomes 10 one way and 5 / 2 = 2 the other, while a double
    // keeps its 2.5. Text passes through unchanged.
    EXPECT_EQ(pack.ScaleValue(mx::Variant::Int(mx::VT_I4, 5), binding, display).lVal(), 10);
    EXPECT_EQ(pack.ScaleValue(mx::Variant::Int(mx::VT_I8, 5), binding, source).llVal(), 2)
        << "integers divide by the whole factor";
    EXPECT_DOUBLE_EQ(pack.ScaleValue(mx::Variant::Double(5.0), binding, source).dblVal(), 2.5);
    EXPECT_FLOAT_EQ(pack.ScaleValue(mx::Variant::Float(1.5f), binding, display).fltVal(), 3.0f);
    EXPECT_EQ(pack.ScaleValue(mx::Variant::Text(L"5"), binding, display).bstrVal(), L"5");
    // The whole part of 0.5 is 0, so integer division by it is impossible and the factor itself is
    // used: 5 / 0.5 = 10.
    binding.scale = 0.5f;
    EXPECT_EQ(pack.ScaleValue(mx::Variant::Int(mx::VT_INT, 5), binding, source).lVal(), 10)
        << "a factor with no whole part scales by itself, not by zero";
    EXPECT_EQ(pack.ScaleValue(mx::Variant::Int(mx::VT_INT, 5), binding, display).lVal(), 3) << "2.5 rounded";
    // A factor of 0 leaves the value as it is, which also keeps the division towards the source
    // from dividing by zero.
    binding.scale = 0;
    EXPECT_EQ(pack.ScaleValue(mx::Variant::Int(mx::VT_INT, 5), binding, source).lVal(), 5);

    // The two lists run in parallel: the text at a position belongs to the value at the same
    // position. A value without an option gives an empty text, a text without one gives -1, and
    // the comparison minds upper and lower case.
    binding.optionTexts = {L"low", L"high"};
    binding.optionValues = {3, 9};
    EXPECT_EQ(pack.OptionText(binding, 9), L"high");
    EXPECT_EQ(pack.OptionText(binding, 4), L"");
    EXPECT_EQ(pack.OptionValue(binding, L"low"), 3);
    EXPECT_EQ(pack.OptionValue(binding, L"LOW"), -1);

    // The codes are those of the type names below: 3 is float2, 6 is bool2 and 8 is select2, which
    // shows its option's text and so takes a string format. 9 lies beyond the codes listed there
    // and gives an empty format.
    for (const auto& [code, format] :
         std::vector<std::pair<int, std::wstring>>{{0, L"%d"}, {3, L"%f"}, {8, L"%s"}, {6, L"%d"}, {9, L""}})
        EXPECT_EQ(pack.DefaultFormat(code), format) << code;

    // A final 2 picks the code for the second field, one above the plain type's, and "intx2" shows
    // that text in between does not matter. Names without a code of their own, the empty one
    // included, share code 4 with string.
    for (const auto& [type, code] : std::vector<std::pair<std::string, int>>{{"", 4},
                                                                             {"group", 4},
                                                                             {"vlist5", 4},
                                                                             {"string", 4},
                                                                             {"float", 2},
                                                                             {"float2", 3},
                                                                             {"int", 0},
                                                                             {"int2", 1},
                                                                             {"bool", 5},
                                                                             {"bool2", 6},
                                                                             {"select", 7},
                                                                             {"select2", 8},
                                                                             {"table", 4},
                                                                             {"intx2", 1},
                                                                             {"file", 4}})
        EXPECT_EQ(CPropertiesWnd::TypeCode(type), code) << type;
}

// A described pane of the pack, built from the pane element's text.
CPropertiesWnd& Describe(TestPack& pack, mx::Window& frame, const std::string& element) {
    pack.SetFrame(frame);
    // The document ends with this function, so the pane must have taken all it needs from the
    // element while it was being built.
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(element.c_str()));
    CPropertiesWndBase* pane = pack.AddPane(document.document_element());
    EXPECT_NE(pane, nullptr);
    // A cast to a reference throws if the pane is of another class, so a test cannot go on with a
    // wrong one.
    return dynamic_cast<CPropertiesWnd&>(*pane);
}

// The names come in the order the items were created, whatever order the pane lists them in.
// Children of groups are included. The sort works on a local copy of the pointers, so the pane's
// own list is untouched.
std::vector<std::wstring> Names(const CPropertiesWnd& pane) {
    std::vector<CPropertiesWnd::ITEM*> items = pane.ItemList();
    std::sort(items.begin(), items.end(),
              [](auto* a, auto* b) { return a->creationOrder < b->creationOrder; });
    std::vector<std::wstring> names;
    for (const CPropertiesWnd::ITEM* item : items)
        names.push_back(item->name);
    return names;
}

TEST_F(PanePack, TemplatesPushesAndValuesBuildTheItems) {
    // A push builds the current template's items with its id put in place of the tag, which is the
    // percent sign unless the template names another. Push 1 gives the name "t1", the id 1 and the
    // description "d1". The second template takes over from the first, so push 5 builds "h5 100%"
    // and no "t5". The pushed quote ends the attribute early, which leaves text that is not XML.
    CPropertiesWnd& pane = Describe(pack, frame, R"(
      <property id="P" show="True" flags="a|SIMPLE">
        <push id="early"/>
        <template><item name="t%" id="%" description="d%"/></template>
        <push id="1"/><push id="2"/>
        <template tag="#"><item name="h# 100%" id="7" id2="#"/></template>
        <push id="5"/>
        <push id="&quot;"/>
        <item name="tbl" type="table"><item name="never"/></item>
        <item name="sel" type="select" id="9"><option title="one" id="1"/><option title="two">2</option>
          <option title="none"/></item>
        <item name="vals" id="3"><value id="4" type="float"/><value id="5" format="%x"/></item>
        <item name="sw" id="6" flags="switch" type="bool"/>
      </property>)");
    EXPECT_FALSE(pane.GetShow()) << "\"show\" is exactly true";
    EXPECT_TRUE(pane.IsSimple()) << "flags are read without regard to case";
    EXPECT_EQ(Names(pane),
              (std::vector<std::wstring>{L"t1", L"t2", L"h5 100%", L"tbl", L"sel", L"vals", L"sw"}))
        << "a push before the template builds nothing; one that does not parse neither";
    EXPECT_EQ(pane.FindItem(7, 5)->name, L"h5 100%") << "the hash is the tag, the percent stays";
    EXPECT_EQ(pane.FindItem(1, 0)->description, L"d1") << "inside attributes too";
    // The two items of the first template carry a description and the others have none.
    EXPECT_EQ(pane.DescriptionCount(), 2);
    // The table has no id, so it is found under id 0 and index 0. Its inner item is not built,
    // which is also why "never" is missing from the names above.
    const CPropertiesWnd::ITEM* table = pane.FindItem(0, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->kind, "");
    EXPECT_TRUE(table->children.empty());
    const CPropertiesWnd::VALUE& select = pane.FindItem(9, 0)->values[0];
    // An option's value is its id attribute, failing that the number in its text, and -1 if it has
    // neither.
    EXPECT_EQ(select.optionValues, (std::vector<int>{1, 2, -1}));
    EXPECT_EQ(select.optionTexts, (std::vector<std::wstring>{L"one", L"two", L"none"}));
    // The item is written with id 3 but found under 4, because its value children take the place
    // of its own binding. The size of 2 confirms that no third value remains for the 3.
    const CPropertiesWnd::ITEM* values = pane.FindItem(4, 0);
    ASSERT_NE(values, nullptr) << "the first value child replaces the item's own";
    ASSERT_EQ(values->values.size(), 2u);
    EXPECT_EQ(values->values[0].typeCode, 2);
    // No format is given for the float value, so it gets the default of its type.
    EXPECT_EQ(values->values[0].format, L"%f");
    EXPECT_EQ(values->values[1].id, 5);
    const CPropertiesWnd::ITEM* toggle = pane.FindItem(6, 0);
    ASSERT_EQ(toggle->values.size(), 2u) << "a switch gets its state value";
    EXPECT_EQ(toggle->values[1].format, L"%d");
    EXPECT_TRUE(toggle->editable) << "bool items are editable";
}

TEST_F(PanePack, MarksFollowIdAndIndex) {
    CPropertiesWnd& pane = Describe(pack, frame, R"(
      <property id="P"><item name="a" id="7"/><item name="b" id="7" id2="1"/><item name="c" id="8" type="group">
        <item name="d" id="9"/></item></property>)");
    // Freshly built items are processed once before anything is counted.
    pane.ProcessChanges();
    // Resets the flags by hand between the cases. The pane's change count and the items'
    // notification counts are not touched and run on through the test.
    const auto clear = [&] {
        for (CPropertiesWnd::ITEM* item : pane.ItemList())
            item->changed = false;
    };
    struct Case {
        int id, index, answer;
        std::vector<std::wstring> marked;
    };
    // Index 0 reaches both items with id 7. A non-zero index that an item carries reaches that
    // item alone, as 7,1 does with "b". An index that none carries, as in 7,3, falls back to all
    // items of the id. The answer counts the items that matched and not the group marked along
    // with them: 9,0 answers 1 although "c" and "d" are both marked.
    for (const Case& c : {Case{7, 3, 2, {L"a", L"b"}}, Case{7, 1, 1, {L"b"}}, Case{7, 0, 2, {L"a", L"b"}},
                          Case{8, 0, 1, {L"c"}}, Case{10, 0, 0, {}}, Case{9, 0, 1, {L"c", L"d"}}}) {
        clear();
        EXPECT_EQ(pane.MarkChanged(c.id, c.index), c.answer) << c.id << "," << c.index;
        std::vector<std::wstring> marked;
        // The outer loop follows creation order, so the marked names come out in the order in
        // which the cases list them.
        for (const std::wstring& name : Names(pane))
            for (CPropertiesWnd::ITEM* item : pane.ItemList())
                if (item->name == name && item->changed)
                    marked.push_back(name);
        EXPECT_EQ(marked, c.marked) << c.id << "," << c.index << ": a child marks its group";
    }
    clear();
    const int before = pane.ChangeCount();
    pane.MarkChanged(8, 0);
    pane.MarkChanged(8, 0);
    EXPECT_EQ(pane.ChangeCount(), before + 1) << "marked again: counted once";
    // One notification comes from the case 8,0 above and two from the calls just made. The mark
    // that "c" received through its child in the case 9,0 is not among them.
    EXPECT_EQ(pane.FindItem(8, 0)->notifications, 2 + 1) << "but every notification is";
}

TEST_F(PanePack, TheFontTextChangesTheMenuFont) {
    const mx::FontSpec menu{-12, mx::FW_NORMAL, false, false};
    struct Case {
        const char* text;
        int height, weight;
        bool italic, underline;
    };
    // Heights are negative, so a larger font has a lower number. A sign adds to the menu's size or
    // takes from it: "+2" turns -12 into -14 and "-3" into -9. An x multiplies, 12 * 1.5 = 18, and
    // a bare number replaces the size. Each b doubles the weight, so "bb" gives four times the
    // normal one, and without any number the height is 0. A factor too large to use leaves the
    // height alone.
    for (const Case& c :
         {Case{"+2b", -14, 2 * mx::FW_NORMAL, false, false}, Case{"x1.5", -18, mx::FW_NORMAL, false, false},
          Case{"10i", -10, mx::FW_NORMAL, true, false}, Case{"bb", 0, 4 * mx::FW_NORMAL, false, false},
          Case{"+0u", -12, mx::FW_NORMAL, false, true}, Case{"-3", -9, mx::FW_NORMAL, false, false},
          Case{"x1e300", -12, mx::FW_NORMAL, false, false}}) {
        const mx::FontSpec font = CPropertiesWnd::FontFromText(c.text, menu);
        EXPECT_EQ(font.height, c.height) << c.text;
        EXPECT_EQ(font.weight, c.weight) << c.text;
        EXPECT_EQ(font.italic, c.italic) << c.text;
        EXPECT_EQ(font.underline, c.underline) << c.text;
    }
}

TEST_F(PanePack, FormatsComeFromTheDescriptionOnlyWhenTheyFitTheValue) {
    // The empty pane is needed because FormatValue is called on a pane; its items play no part.
    CPropertiesWnd& pane = Describe(pack, frame, R"(<property id="P"/>)");
    struct Case {
        mx::Variant value;
        const wchar_t* format;
        const wchar_t* shown;
    };
    // A format is used if it takes exactly one value of the right kind; otherwise the value
    // appears in its type's default form. So "%s" on an integer gives a plain 42, and "%n", which
    // in printf writes to memory, gives 0.500000. The 64-bit case shows 2 to the 40th in full
    // although the format says "%d". Text without a format is not itself read as one, so "a%b"
    // survives. A bool has no text form here and stays empty.
    for (const Case& c :
         {Case{mx::Variant::Int(mx::VT_I4, 42), L"%03d s", L"042 s"},
          Case{mx::Variant::Int(mx::VT_I4, 42), L"%s", L"42"},
          Case{mx::Variant::Double(0.5), L"%.2f %%", L"0.50 %"},
          Case{mx::Variant::Double(0.5), L"%n", L"0.500000"},
          Case{mx::Variant::Int(mx::VT_I8, 1LL << 40), L"%d B", L"1099511627776 B"},
          Case{mx::Variant::Text(L"a%b"), L"", L"a%b"}, Case{mx::Variant::Text(L"ü"), L"[%s]", L"[ü]"},
          Case{mx::Variant::Text(L"x"), L"%s%s", L"x"}, Case{mx::Variant::Bool(true), L"%d", L""}})
        EXPECT_EQ(pane.FormatValue(c.value, c.format), c.shown) << c.format;
}

} // namespace
