// The question file: options, presets, questions, random selections and the mixing of sibling files.
#include "MxEngineEx/question/QuestionFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"

namespace {

// What one reading gives back: the result of the call, the question set and the presets, kept in
// the order in which they were applied.
struct Loaded {
    bool read = false;
    QuestionSet set;
    std::vector<std::pair<int, mx::Variant>> presets;
};

// Reads the XML text as a question file, with the given engine variables.
Loaded Read(const std::string& xml, int smartMeasure = 0, int turbo = 0) {
    // One generator with a fixed seed serves all calls. Being static, it carries on from load to
    // load, so repeated readings draw different choices; a generator made anew in each call would
    // repeat the first choice for ever. The state a test starts from depends on the tests run
    // before it in the same process.
    static std::mt19937 random(12345);
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(xml.c_str()));
    Loaded loaded;
    QuestionFileContext context;
    context.smartMeasure = smartMeasure;
    context.moduleFolder = L"/nowhere/";
    // Knows two tags and answers 0 for others, which the reader takes as unknown and skips.
    context.tagToId = [](const std::wstring& tag) {
        return tag == L"MX_VAR_FPSMAXR" ? 73 : tag == L"MX_VAR_LD_LTH" ? 121 : 0;
    };
    // Id 74 carries the turbo setting; other engine values read as 0.
    context.engineInt = [turbo](int id) { return id == 74 ? turbo : 0; };
    // Writes into the local result by reference, which is sound because the context ends with this
    // function.
    context.putVar = [&](int id, const mx::Variant& value) { loaded.presets.emplace_back(id, value); };
    context.random = &random;
    loaded.read = ReadQuestionDocument(document, context, loaded.set);
    return loaded;
}

// Copies the questions into a vector so that tests can index them. Because it copies, the set may
// belong to a temporary, as in Questions(Read(xml).set).
std::vector<LDQuestion> Questions(const QuestionSet& set) {
    return std::vector<LDQuestion>(set.questions.begin(), set.questions.end());
}

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so the file is complete when the function returns. The folder must exist already.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(QuestionFile, PlainItemsAlternateControlAndRelevantAndTakeRunningNumbers) {
    // The plain items take the kinds in turn, CQ first. The explicit RQ has its own number, so the
    // last item continues with 4 after 1, 2 and 3.
    const Loaded loaded = Read("<ld><Q>one</Q><Q>two</Q><Q>three</Q><RQ nq='17'>four</RQ><CQ>five</CQ></ld>");
    ASSERT_TRUE(loaded.read);
    const std::vector<LDQuestion> q = Questions(loaded.set);
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].kind, L"CQ");
    EXPECT_EQ(q[1].kind, L"RQ");
    EXPECT_EQ(q[2].kind, L"CQ");
    EXPECT_EQ(q[0].number, 1);
    EXPECT_EQ(q[1].number, 2);
    EXPECT_EQ(q[2].number, 3);
    EXPECT_EQ(q[3].number, 17);
    EXPECT_EQ(q[4].number, 4) << "an explicit number does not advance the running one";
    // The sign follows from the kind: 1 for a control question and -1 for a relevant one.
    EXPECT_EQ(q[1].sign, -1);
    EXPECT_EQ(q[0].sign, 1);
    EXPECT_EQ(q[0].startDelay, 0.0);
    EXPECT_EQ(q[0].startTime, -1.0);
    EXPECT_FALSE(q[0].HasFlag("skip"));
}

TEST(QuestionFile, OptionsOfTheRoot) {
    // One number sets both ends of the scale. An empty element gives -1, a missing one leaves 0,
    // and of three numbers the third is ignored.
    const struct {
        const char* range;
        int min, max;
    } ranges[] = {
        {"<range>5</range>", 5, 5}, {"<range/>", -1, -1}, {"", 0, 0}, {"<range>2;7;9</range>", 2, 7}};
    for (const auto& row : ranges) {
        const Loaded loaded = Read(std::string("<ld>") + row.range + "</ld>");
        EXPECT_EQ(loaded.set.scaleMin, row.min) << row.range;
        EXPECT_EQ(loaded.set.scaleMax, row.max) << row.range;
    }
    std::string nine, eight;
    // Spaces around the comma and a carriage return at the line's end are part of the trial: the
    // key must still be found as "k3".
    for (int i = 1; i <= 9; ++i)
        nine += "k" + std::to_string(i) + " , " + std::to_string(i * 10) + "\r\n";
    for (int i = 1; i <= 8; ++i)
        eight += "k" + std::to_string(i) + "," + std::to_string(i) + "\n";
    // Eight entries count as no table at all, and nothing of them is kept.
    EXPECT_TRUE(Read("<ld><ynDef>" + eight + "</ynDef></ld>").set.yesNoDefaults.empty());
    // Lines without exactly one comma are skipped and do not spoil the nine good ones.
    const Loaded defaults = Read("<ld><ynDef>" + nine + "bad line\na,b,c</ynDef></ld>");
    EXPECT_EQ(defaults.set.yesNoDefaults.size(), 9u);
    EXPECT_EQ(defaults.set.yesNoDefaults.at("k3"), 30);

    // The two bytes C3 A9 are one letter in UTF-8 and must arrive as the single character U+00E9.
    const Loaded options = Read("<ld flags='O75|x'><MANUAL/><AUDIO/><template>r\xC3\xA9.xlsm</template>"
                                "<mtemplate>m.xlsm</mtemplate><buttons>a//b</buttons><nographs/></ld>");
    EXPECT_EQ(options.set.answerMode, 2) << "MANUAL wins over AUDIO";
    EXPECT_TRUE(options.set.HasFileFlag("O75"));
    // Flags match as whole names; "O7" is only the beginning of "O75" and must not be found.
    EXPECT_FALSE(options.set.HasFileFlag("O7"));
    EXPECT_EQ(options.set.reportTemplate, L"r\u00E9.xlsm");
    EXPECT_EQ(options.set.measureTemplate, L"m.xlsm");
    // Two slashes in a row leave an empty button text, so the later buttons keep their places.
    EXPECT_THAT(options.set.buttonTexts, ::testing::ElementsAre(L"a", L"", L"b"));
    EXPECT_TRUE(options.set.noGraphs);
    EXPECT_EQ(options.set.questions.size(), 2u) << "AUDIO and MANUAL are question items too";
}

TEST(QuestionFile, PresetsApplyBeforeTheQuestionsAndKeepTheFrameRateLimitInTurbo) {
    // Three kinds of input at once: a decimal comma, a number with trailing letters, of which the
    // 7 counts, and a tag without an id, which is dropped.
    const std::string xml = "<ld><setF tag='MX_VAR_FPSMAXR'>12,5</setF><setI tag='MX_VAR_LD_LTH'>7x</setI>"
                            "<setI tag='NO_SUCH'>1</setI><Q>a</Q></ld>";
    // With a turbo value of 2 the frame rate preset is left out and only the other one, id 121, is
    // applied.
    const Loaded turbo = Read(xml, 0, 2);
    ASSERT_EQ(turbo.presets.size(), 1u);
    EXPECT_EQ(turbo.presets[0].first, 121);
    EXPECT_EQ(turbo.presets[0].second.lVal(), 7);
    // A turbo value of 1 does not hold the limit back, so both presets arrive, in the order of the
    // file.
    const Loaded plain = Read(xml, 0, 1);
    ASSERT_EQ(plain.presets.size(), 2u);
    EXPECT_EQ(plain.presets[0].first, 73);
    EXPECT_FLOAT_EQ(plain.presets[0].second.fltVal(), 12.5f);
}

TEST(QuestionFile, DurationsAndThePlannedTotal) {
    // 30 characters at 12 a second.
    const Loaded loaded = Read("<ld><Q delay='2' length='10'>123456789012345678901234567890</Q>"
                               "<Q delay='3'/><Q delay='1' length='4' text_length='-1'>abc</Q></ld>");
    const std::vector<LDQuestion> q = Questions(loaded.set);
    ASSERT_EQ(q.size(), 3u);
    // 30 / 12 = 2.5 seconds for the text, added to the given 10, makes a length of 12.5.
    EXPECT_DOUBLE_EQ(q[0].textLength, 2.5);
    EXPECT_DOUBLE_EQ(q[0].length, 12.5);
    EXPECT_DOUBLE_EQ(q[1].length, 0.0);
    EXPECT_DOUBLE_EQ(q[2].length, 4.0) << "a negative text length adds nothing";
    // The second question has neither text nor length. Its own length stays 0, but the plan counts
    // it with 15 seconds. The total is 14.5 + 18 + 5 = 37.5.
    EXPECT_DOUBLE_EQ(loaded.set.summedDuration, (2 + 12.5) + (3 + 15) + (1 + 4));
    EXPECT_EQ(loaded.set.plannedCount, 3);
    EXPECT_DOUBLE_EQ(GraphPeriod(62.3), 65.0);
    // A time that is already a multiple of five still moves up to the next one, so the graph is
    // longer than the test.
    EXPECT_DOUBLE_EQ(GraphPeriod(60.0), 65.0);
}

TEST(QuestionFile, IntervalDelaysFollowTheSmartMeasureSetting) {
    const std::string xml = "<ld><Q delay='imin' sdelay='4'>a</Q><Q delay='imax' sdelay='4'>b</Q></ld>";
    const std::vector<LDQuestion> minimum = Questions(Read(xml, -1).set);
    // With the setting at -1 the delay comes from sdelay.
    EXPECT_EQ(minimum[0].delay, 4.0);
    EXPECT_EQ(minimum[0].delayKind, L"imin");
    const std::vector<LDQuestion> maximum = Questions(Read(xml, 2).set);
    // This item asks for "imin" in the file, yet with the setting at 2 it becomes "imax": the
    // setting decides, not the attribute.
    EXPECT_EQ(maximum[0].delayKind, L"imax");
    const std::vector<LDQuestion> fixed = Questions(Read(xml, 0).set);
    // With the setting at 0 there is no interval to wait for, so fixed delays stand in, 10 for
    // "imin" and 5 for "imax". The sdelay is not used and the kind is empty.
    EXPECT_EQ(fixed[0].delay, 10.0);
    EXPECT_EQ(fixed[1].delay, 5.0);
    EXPECT_EQ(fixed[1].delayKind, L"");
}

TEST(QuestionFile, TextsVariantsAndPictures) {
    // The quotes are escaped twice. The XML parser turns "&amp;laquo;" into "&laquo;", and the
    // reader has to decode that once more and then trim the text.
    const Loaded loaded =
        Read("<ld><Q img='pics/a.png'>  &amp;laquo;x&amp;raquo; \r\n</Q><Q>\xF0\x9F\x98\x80 emoji</Q></ld>");
    const std::vector<LDQuestion> q = Questions(loaded.set);
    EXPECT_EQ(q[0].text, L"\u00ABx\u00BB");
    // Slashes in a picture path become backslashes.
    EXPECT_EQ(q[0].picture, L"pics\\a.png");
    EXPECT_EQ(q[1].text, L"\U0001F600 emoji");
    // The emoji, the space and five letters are 7 characters, at 12 a second.
    EXPECT_DOUBLE_EQ(q[1].textLength, 7 * 2.5 / 30) << "characters above U+FFFF count once";

    // Over many loads each variant is chosen; the second variant's picture carries its number.
    std::set<std::wstring> texts;
    // A single load shows one variant of the list, so many loads are needed before all three have
    // turned up.
    for (int load = 0; load < 200; ++load) {
        const Loaded variants = Read("<ld><Q img='pics/a.png'>A\n B \nC</Q><Q img='noext'>A\nB</Q></ld>");
        const std::vector<LDQuestion> v = Questions(variants.set);
        texts.insert(v[0].text);
        // The full text keeps the lines as written, spaces included, while the chosen variant is
        // trimmed to "B".
        EXPECT_EQ(v[0].fullText, L"A\n B \nC");
        EXPECT_EQ(v[0].variants.size(), 3u);
        // The first variant keeps the plain name. From the second on, the number goes in front of
        // the extension, or at the end if the name has none.
        const std::wstring expected[] = {L"pics\\a.png", L"pics\\a_2.png", L"pics\\a_3.png"};
        EXPECT_EQ(v[0].picture, expected[v[0].variantIndex]);
        EXPECT_EQ(v[1].picture, v[1].variantIndex == 1 ? L"noext_2" : L"noext");
        // Within one load a repeated variant list avoids a used variant when an unused one is drawn.
        EXPECT_EQ(*std::next(v[0].variants.begin(), v[0].variantIndex), v[0].text);
    }
    // Collected over all loads, exactly the three trimmed variants appear, and no untrimmed text.
    EXPECT_THAT(texts, ::testing::UnorderedElementsAre(L"A", L"B", L"C"));
}

TEST(QuestionFile, GroupQuestionsWaitForTheSecondPhase) {
    const Loaded loaded =
        Read("<ld><Q>a</Q><Q>b</Q><Q group='4.1' delay='8'>g1</Q><Q group='4.2' delay='3'>g2</Q>"
             "<Q group='5.1' delay='3'>h</Q><GQ/><GQ>text</GQ></ld>");
    const std::vector<LDQuestion> q = Questions(loaded.set);
    // Left in the main list are a, b and the GQ with text. The three group questions and the empty
    // GQ go to the groups.
    ASSERT_EQ(q.size(), 3u) << "the GQ with text stays a plain question";
    // The delay of the first group question moves to the plain question before it, so the pause
    // comes after "b" and not again when the group is asked.
    EXPECT_EQ(q[1].pauseAfter, 8.0);
    EXPECT_EQ(GroupKey(L"7"), 7u);
    // The first number counts thousands and the second is added: 7 * 1000 + 3. A third number does
    // not change the key, so "7.3" and "7.3.2" share a group.
    EXPECT_EQ(GroupKey(L"7.3"), 7003u);
    EXPECT_EQ(GroupKey(L"7.3.2"), 7003u);
    const auto& groups = loaded.set.groups;
    ASSERT_EQ(groups.count(4001), 1u);
    // Both members of family 4 lose their delay, including the second, whose 3 is not added to the
    // pause of 8.
    EXPECT_EQ(groups.at(4001)[0].delay, 0.0);
    EXPECT_EQ(groups.at(4002)[0].delay, 0.0);
    EXPECT_EQ(groups.at(5001)[0].delay, 3.0) << "another family keeps its delay";
    // The empty GQ is filed under a key of its own instead of one made from a group attribute.
    ASSERT_EQ(groups.count(kClosingGroupKey), 1u);
    EXPECT_EQ(groups.at(kClosingGroupKey).size(), 1u);
    EXPECT_EQ(loaded.set.plannedCount, 6) << "doubled with groups";
}

// The "rnd2" pairs and the "rnd3" triples over many loads: one of each kept, each member equally often.
TEST(QuestionFile, RandomSelectionsKeepOneOfEachSetEvenly) {
    std::map<std::wstring, int> kept;
    const int loads = 1000;
    for (int load = 0; load < loads; ++load) {
        const Loaded loaded =
            Read("<ld><Q>a</Q><Q group='3.1' flags='rnd2'>p1</Q><Q group='3.2' flags='rnd2'>p2</Q>"
                 "<Q group='2.5.1' flags='rnd3'>t1</Q><Q group='2.5.2' flags='rnd3'>t2</Q>"
                 "<Q group='2.5.3' flags='rnd3|x'>t3</Q><Q group='2.5.5' flags='rnd3'>out</Q></ld>");
        int pairs = 0, triples = 0;
        for (const auto& [key, group] : loaded.set.groups)
            for (const LDQuestion& question : group) {
                // The counts run over all loads, while the two tallies start anew each time. The
                // first letter tells pairs from triples, and "out" adds to neither.
                ++kept[question.text];
                pairs += question.text[0] == L'p';
                triples += question.text[0] == L't';
            }
        // Checked in each load, because the right totals could also come from one load keeping two
        // questions and another none.
        ASSERT_EQ(pairs, 1);
        ASSERT_EQ(triples, 1);
    }
    EXPECT_EQ(kept[L"out"], loads) << "a position outside the choice stays in the test";
    // Chi-square of the counts against equal shares, by the reference implementation.
    const std::string command = "/usr/bin/python3 -c \"from scipy.stats import chisquare; import sys; "
                                "print(min(chisquare([" +
                                std::to_string(kept[L"p1"]) + "," + std::to_string(kept[L"p2"]) +
                                "]).pvalue, "
                                "chisquare([" +
                                std::to_string(kept[L"t1"]) + "," + std::to_string(kept[L"t2"]) + "," +
                                std::to_string(kept[L"t3"]) + "]).pvalue))\"";
    FILE* pipe = popen(command.c_str(), "r");
    // The pipe opens even if Python cannot be started, since a shell runs the command. Such a
    // failure shows only as no output, in the check after the read.
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    // Closed before the checks, so a failing one does not leave the pipe open.
    pclose(pipe);
    ASSERT_TRUE(got) << command;
    EXPECT_GT(std::stod(line), 0.001)
        << "p1 " << kept[L"p1"] << " t1 " << kept[L"t1"] << " t2 " << kept[L"t2"];
}

TEST(QuestionFile, SiblingFilesMixPositionByPosition) {
    mx::test::TempFolder folder;
    // The folder name has a letter outside ASCII, so the path must survive the way from UTF-8 to
    // wide text and back to the file system.
    const std::filesystem::path base = folder.Path() / "Fr\xC3\xA4gen";
    std::filesystem::create_directories(base);
    for (int i = 1; i <= 3; ++i)
        WriteFile(base / ("t" + std::to_string(i) + ".ldq"), "<ld flags='NOGR'><Q>f" + std::to_string(i) +
                                                                 "a</Q><Q>f" + std::to_string(i) +
                                                                 "b</Q></ld>");
    // Same folder and same number of items, but other element names, so this file must stay out of
    // the mix.
    WriteFile(base / "t4.ldq", "<ld><RQ>other</RQ><RQ>shape</RQ></ld>");
    const std::wstring path = mx::Utf8ToWide((base / "t2.ldq").string());
    // The signature lists the root and its items by name in capitals. Files with equal signatures
    // are mixed.
    EXPECT_EQ(QuestionFileSignature(path), L"LD;Q;Q");
    std::set<std::string> seen;
    for (int load = 0; load < 60; ++load) {
        pugi::xml_document document;
        ASSERT_TRUE(LoadQuestionDocument(document, path, true));
        const pugi::xml_node root = document.document_element();
        // A missing attribute reads as an empty string, so this passes whether the flags were
        // removed or emptied.
        EXPECT_STREQ(root.attribute("flags").value(), "") << "a mixed test has no file flags";
        std::vector<std::string> items;
        for (pugi::xml_node item : root.children())
            items.push_back(item.text().get());
        ASSERT_EQ(items.size(), 2u);
        // An item may come from any of the three files but keeps its place: the "a" texts stay
        // first and the "b" texts second.
        EXPECT_EQ(items[0].back(), 'a');
        EXPECT_EQ(items[1].back(), 'b');
        seen.insert(items[0]);
        seen.insert(items[1]);
        EXPECT_EQ(seen.count("other"), 0u);
    }
    // Three files with two items each give six texts, and over 60 loads all of them must have
    // appeared.
    EXPECT_EQ(seen.size(), 6u) << "every file gives items";

    pugi::xml_document document;
    EXPECT_TRUE(LoadQuestionDocument(document, path, false));
    // Mixing does not help a file that is missing or has no extension; the load still fails.
    EXPECT_FALSE(LoadQuestionDocument(document, mx::Utf8ToWide((base / "none.ldq").string()), true));
    EXPECT_FALSE(LoadQuestionDocument(document, mx::Utf8ToWide((base / "noext").string()), true));
}

TEST(QuestionFile, BadFilesLeaveNothingAndAreLogged) {
    mx::test::TempFolder folder;
    mx::test::EventLogCapture log;
    WriteFile(folder.Path() / "broken.ldq", "<ld><Q>open");
    WriteFile(folder.Path() / "empty.ldq", "");
    WriteFile(folder.Path() / "huge.ldq", "<ld><Q>a</Q></ld>");
    // Grows the file to 17 MiB by adding zero bytes. The valid question at its start must not be
    // enough to have it accepted.
    std::filesystem::resize_file(folder.Path() / "huge.ldq", 17u << 20);
    for (const char* name : {"broken.ldq", "empty.ldq", "missing.ldq", "huge.ldq"}) {
        pugi::xml_document document;
        EXPECT_FALSE(LoadQuestionDocument(document, mx::Utf8ToWide((folder.Path() / name).string()), false))
            << name;
        // The parser can leave a partial tree after an error, such as the open Q of the first
        // file, so the loader has to clear the document.
        EXPECT_FALSE(document.document_element()) << name << ": nothing read in part is kept";
    }
    pugi::xml_document empty;
    QuestionSet set;
    QuestionFileContext context;
    // A document without a root is refused, and the set stays empty.
    EXPECT_FALSE(ReadQuestionDocument(empty, context, set));
    EXPECT_TRUE(set.questions.empty());
    // One entry for each of the four bad files.
    EXPECT_EQ(log.Take().size(), 4u);
    // Numbers that are none read as 0.
    EXPECT_EQ(ReadInteger(L"x1"), 0);
    // Leading space and sign are accepted, and reading stops at the first letter.
    EXPECT_EQ(ReadInteger(L" -12abc"), -12);
    // A number too large for an int is held at the largest one instead of wrapping round.
    EXPECT_EQ(ReadInteger(L"99999999999"), 2147483647);
    EXPECT_DOUBLE_EQ(ReadDecimal(L"2,5"), 2.5);
    EXPECT_DOUBLE_EQ(ReadDecimal(L"abc"), 0.0);
    // A relative path is put behind the folder with its backslashes unchanged. A leading backslash
    // or a drive letter marks a path as absolute, and it is returned as it is.
    EXPECT_EQ(AbsoluteQuestionPath(L"pics\\a.png", L"/m/"), L"/m/pics\\a.png");
    EXPECT_EQ(AbsoluteQuestionPath(L"\\abs", L"/m/"), L"\\abs");
    EXPECT_EQ(AbsoluteQuestionPath(L"c:x", L"/m/"), L"c:x");
}
