// The twelve question texts of a core in "qText.txt": marks, trimming, one entry per line however long, the
// round trip of a text that starts like a mark, and an edit from outside seen at the next read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "MurvexEx/CUserQText.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/UploadServers.h"
#include "platform/base/Text.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::ReadAll;

// Drives the question texts of one core through a real file, with the helpers working on both ends
// of it. Write replaces the file behind the object's back, Text and Marked read one entry through
// GetValue, and PutValue changes an entry and saves the file. The type asked for or given selects
// the part of the entry: a string means the text, a bool or an integer means the mark. Entries are
// addressed by id, counted from FirstId of the core's framework, so the fixture creates the core
// before a test can ask for anything.
class QuestionTexts : public ::testing::Test {
protected:
    QuestionTexts() {
        app.SetRegistryKey(L"Test\\Questions");
        app.m_cores.reserve(kMaxCores);
        app.CreateCores(1);
    }
    CUserQText& Texts() { return *app.m_cores[0]->questions; }
    int Id(int k) { return CUserQText::FirstId(app.m_cores[0]->framework) + k; }
    std::string File() { return mx::WideToUtf8(Texts().FilePath()); }
    // Binary mode keeps "\r\n" and stray bytes as given, and truncation leaves nothing of a longer
    // earlier file.
    void Write(const std::string& text) { std::ofstream(File(), std::ios::binary | std::ios::trunc) << text; }
    std::wstring Text(int k) { return Texts().GetValue(Id(k), mx::VT_BSTR).bstrVal(); }
    bool Marked(int k) { return Texts().GetValue(Id(k), mx::VT_BOOL).boolVal() != 0; }

    AppEnvironment environment;
    CMurvexExApp app;
};

// A line counts as marked when it starts with an asterisk and, as the second line shows, also when
// it starts with a tab. Blanks around the text and the carriage return are dropped.
TEST_F(QuestionTexts, MarksAndTextsOfAThreeLineFileAndTheTwelveLinesWritten) {
    ASSERT_FALSE(File().empty());
    Write("*  first? \r\n\tsecond\nthird  \n");
    Texts().Load();
    EXPECT_TRUE(Marked(0));
    EXPECT_EQ(Text(0), L"first?");
    EXPECT_TRUE(Marked(1));
    EXPECT_EQ(Text(1), L"second");
    EXPECT_FALSE(Marked(2));
    EXPECT_EQ(Text(2), L"third");
    for (int k = 3; k < 12; ++k) {
        EXPECT_FALSE(Marked(k)) << k;
        EXPECT_EQ(Text(k), L"") << k;
    }
    EXPECT_EQ(Texts().GetValue(Id(0), mx::VT_I4).intVal(), 1);
    EXPECT_EQ(Texts().GetValue(Id(0), mx::VT_I4).vt(), mx::VT_I4);

    EXPECT_TRUE(Texts().PutValue(Id(3), mx::Variant::Text(L"  Frage vier ✓ ")));
    // Saving rewrites the whole file in one form: the tab mark of the second line has become an
    // asterisk, and the eight unused entries are written as empty lines, which makes twelve lines
    // in all.
    EXPECT_EQ(ReadAll(File()), "*first?\n*second\nthird\nFrage vier ✓\n\n\n\n\n\n\n\n\n");
    EXPECT_TRUE(Texts().PutValue(Id(3), mx::Variant::Bool(true)));
    EXPECT_TRUE(Marked(3));
    Texts().Load();
    EXPECT_EQ(Text(3), L"Frage vier ✓") << "the spaces went with the save";
    EXPECT_TRUE(Texts().PutValue(Id(3), mx::Variant::Int(mx::VT_I4, 0)));
    EXPECT_FALSE(Marked(3));
}

// Written plainly, "*abc" would load as a marked "abc". The saved line has to differ from that for
// the text to come back whole and without a mark.
TEST_F(QuestionTexts, TextStartingLikeAMarkComesBackUnmarked) {
    ASSERT_TRUE(Texts().PutValue(Id(0), mx::Variant::Text(L"*abc")));
    Texts().Load();
    EXPECT_FALSE(Marked(0));
    EXPECT_EQ(Text(0), L"*abc");
}

TEST_F(QuestionTexts, ALongLineIsOneEntryAndLaterLinesKeepTheirPlaces) {
    const std::string longText(1500, 'x');
    // Three lines and then "4" to "12" fill the twelve entries, so index 11 holds "12" and the
    // thirteenth line is ignored. Had the long line been split into pieces, "second" would no
    // longer be entry 1.
    Write(longText + "\nsecond\n" + std::string("\xff\xfe bad\n") +
          "4\n5\n6\n7\n8\n9\n10\n11\n12\n13 too many\n");
    Texts().Load();
    EXPECT_EQ(Text(0), std::wstring(1500, L'x'));
    EXPECT_EQ(Text(1), L"second");
    EXPECT_FALSE(Text(2).empty()) << "bytes that are not UTF-8 still give an entry";
    EXPECT_EQ(Text(11), L"12");
    EXPECT_EQ(Texts().GetValue(Id(12), mx::VT_BSTR).vt(), mx::VT_EMPTY) << "only twelve";
    // Index -1 is the id just below the first one, so both ends of the range are checked.
    EXPECT_EQ(Texts().GetValue(Id(-1), mx::VT_BSTR).vt(), mx::VT_EMPTY);
    EXPECT_FALSE(Texts().PutValue(Id(12), mx::Variant::Text(L"x")));
}

TEST_F(QuestionTexts, AnOutsideEditIsSeenAtTheNextRead) {
    ASSERT_TRUE(Texts().PutValue(Id(0), mx::Variant::Text(L"ours")));
    EXPECT_EQ(Text(0), L"ours");
    Write("theirs\n");
    // The same size would do as well: the stamp holds the modification time.
    std::filesystem::last_write_time(File(),
                                     std::filesystem::last_write_time(File()) + std::chrono::seconds(1));
    EXPECT_EQ(Text(0), L"theirs");
    std::filesystem::remove(File());
    EXPECT_EQ(Text(0), L"") << "a file that is gone gives empty entries";
    EXPECT_EQ(Texts().GetFileStamp(), -1);
}

TEST_F(QuestionTexts, CoreLevelAccessAndStamp) {
    EXPECT_TRUE(PutUserQText(0, Id(5), mx::Variant::Text(L"six")));
    EXPECT_EQ(GetUserQText(0, Id(5), mx::VT_BSTR).bstrVal(), L"six");
    // The fixture created core 0 alone. For a core that does not exist, writing returns false and
    // reading gives an empty variant.
    EXPECT_FALSE(PutUserQText(3, Id(5), mx::Variant::Text(L"no core")));
    EXPECT_EQ(GetUserQText(3, Id(5), mx::VT_BSTR).vt(), mx::VT_EMPTY);
    struct stat facts {};
    ASSERT_EQ(::stat(File().c_str(), &facts), 0);
    const std::int64_t modified = 116444736000000000LL +
                                  static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 10000000LL +
                                  facts.st_mtim.tv_nsec / 100;
    // The modification time is counted in steps of 100 ns, and each byte of the size adds as much
    // as one second. With only "six" stored the file has 3 letters and 12 line ends, so its 15
    // bytes add 150000000.
    EXPECT_EQ(Texts().GetFileStamp(), static_cast<std::int64_t>(facts.st_size) * 10000000LL + modified);
    EXPECT_EQ(CUserQText::TrimBoth(" \t\v\f a b\r\n"), "a b");
    EXPECT_EQ(CUserQText::TrimRight(" a \n"), " a");
}

} // namespace
