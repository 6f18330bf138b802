/*
 * Checks the conversions between wide text, UTF-8 and CESU-8, case mapping, replacing, printf-like
 * formatting, number parsing and Base64. Most tests run a table of inputs through a helper, and
 * the round-trip tables feed the result back through its opposite. Numbers have to come out the
 * same whatever locale the process or the thread has set. The tests that change a locale therefore
 * put the former one back at their end, since it is shared with the tests that run after them.
 */
#include "platform/base/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <locale.h>
#include <string>

namespace mx {
namespace {

using namespace std::string_literals;

TEST(TextTest, ValidTextRoundTrips) {
    // The cases cover characters of one to four UTF-8 bytes, with U+FFFF the last of three bytes
    // and U+10FFFF the last there is. The s suffix keeps the length of "a\0b"; a plain literal
    // would end at the null.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"", ""},
        {L"plain ASCII", "plain ASCII"},
        {L"a\0b"s, "a\0b"s},
        {L"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
        {L"\u20AC 5", "\xE2\x82\xAC 5"},
        {L"\uFFFF", "\xEF\xBF\xBF"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [wide, utf8] : cases) {
        EXPECT_EQ(WideToUtf8(wide), utf8);
        EXPECT_EQ(Utf8ToWide(utf8), wide);
    }
}

// Each broken sequence (its longest valid start) becomes one U+FFFD; the byte that broke it is read afresh.
TEST(TextTest, InvalidUtf8BecomesReplacementCharacters) {
    // E2 82 is a valid start of a three-byte character, so it counts as one broken sequence. After
    // E0 the byte 80 is not allowed, so E0 stands alone and 80 and AF follow as strays: three
    // replacements. Some literals are split because a hex escape takes in any hex digit after it:
    // "\xFFb" would be one escape.
    const std::pair<std::string, std::wstring> cases[] = {
        {"\x80", L"\uFFFD"},
        {"a\xFF"
         "b",
         L"a\uFFFD"
         L"b"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},           // overlong three-byte form
        {"\xF0\x80\x80\xAF", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // overlong four-byte form
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // surrogate U+D800
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF5\x80", L"\uFFFD\uFFFD"},
        {"\xE2\x82", L"\uFFFD"}, // truncated at the end
        {"\xF0\x9F\x98", L"\uFFFD"},
        {"\xE2\x82"
         "A",
         L"\uFFFD"
         L"A"}, // truncated by an ASCII byte
        {"\xC3\xC3\xA9", L"\uFFFD\u00E9"},
    };
    for (const auto& [utf8, wide] : cases) {
        EXPECT_EQ(Utf8ToWide(utf8), wide) << testing::PrintToString(utf8);
    }
}

// Writers that encode UTF-16 units one by one give a character above U+FFFF as two three-byte sequences.
TEST(TextTest, Cesu8PairsBecomeOneCharacter) {
    // ED A0 BD is the unit D83D and ED B8 80 is DE00. Joined they give 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600. A surrogate without its partner becomes one U+FFFD for its three bytes.
    const std::pair<std::string, std::wstring> cases[] = {
        {"\xED\xA0\xBD\xED\xB8\x80", L"\U0001F600"},
        {"a\xF0\x9F\x98\x80", L"a\U0001F600"},         // plain UTF-8 still reads
        {"\xED\xA0\xBDx", L"\uFFFDx"},                 // high surrogate without partner
        {"\xED\xB8\x80", L"\uFFFD"},                   // low surrogate alone
        {"\xED\xA0\xBD\xED\xA0\xBD", L"\uFFFD\uFFFD"}, // two high surrogates
        {"\xC3\xA9\x80", L"\u00E9\uFFFD"},
    };
    for (const auto& [bytes, wide] : cases) {
        EXPECT_EQ(Cesu8ToWide(bytes), wide) << testing::PrintToString(bytes);
    }
    // The strict reader does not join the pair: no surrogate is valid UTF-8, so each of the six
    // bytes is replaced by itself.
    EXPECT_EQ(Utf8ToWide("\xED\xA0\xBD\xED\xB8\x80"), std::wstring(6, L'\uFFFD'));
}

TEST(TextTest, CaseMappingCoversEveryLetterWhateverTheLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // In the "C" locale the C library's own mapping changes ASCII letters only, so the accented
    // letters show that the helpers do not depend on it. U+00DF stays as it is in both directions,
    // because its capital form would be two letters.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(UpperCase(L"abc x_srtpv!b1 \u00E4\u00DF\u00E9"), L"ABC X_SRTPV!B1 \u00C4\u00DF\u00C9");
    EXPECT_EQ(LowerCase(L"ABC X_SRTPV!B1 \u00C4\u00DF\u00C9"), L"abc x_srtpv!b1 \u00E4\u00DF\u00E9");
    EXPECT_TRUE(EqualsNoCase(L"Sitzungen-\u00C9", L"sitzungen-\u00E9"));
    EXPECT_TRUE(EndsWithNoCase(L"Sitzungen-\u00C9.MP4", L"-\u00E9.mp4"));
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(TextTest, ComparesAndReplacesWithTheCaseOfLettersAside) {
    struct Case {
        const wchar_t* text;
        const wchar_t* ending;
        bool ends;
    };
    // A text shorter than the ending ("mp4" against ".mp4") must give false without reading before
    // its start; an empty ending fits any text.
    for (const Case& c :
         {Case{L"clip.MP4", L".mp4", true}, Case{L"clip.mp4", L".MP4", true}, Case{L"mp4", L".mp4", false},
          Case{L"clip.mp4.txt", L".mp4", false}, Case{L"", L"", true}, Case{L"x", L"", true}})
        EXPECT_EQ(EndsWithNoCase(c.text, c.ending), c.ends) << c.text << " / " << c.ending;
    EXPECT_FALSE(EqualsNoCase(L"pwd1", L"pwd11"));
    EXPECT_TRUE(EqualsNoCase(L"PwdLock", L"pwdlock"));

    EXPECT_EQ(ReplaceAll(L"a{CORE}b{CORE}", L"{CORE}", L"2"), L"a2b2");
    // The first two letters become "b" and the search goes on behind them, where the single "a"
    // left is no match.
    EXPECT_EQ(ReplaceAll(L"aaa", L"aa", L"b"), L"ba") << "left to right, not overlapping";
    EXPECT_EQ(ReplaceAll(L"a", L"a", L"aa"), L"aa") << "a replacement holding the text is not searched again";
    // A search for an empty text succeeds at every position, so a replacing loop without a check
    // for it would not move on.
    EXPECT_EQ(ReplaceAll(L"abc", L"", L"x"), L"abc") << "an empty text to find changes nothing";
    EXPECT_EQ(ReplaceAll(L"abc", L"b", L""), L"ac");
}

TEST(TextTest, InvalidWideCharactersBecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    // A high surrogate alone, a low one alone, the first value past U+10FFFF and a negative
    // wchar_t: each gives one replacement, and the "x" after the low surrogate is kept.
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), replacement);
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC00)) + L"x"), replacement + "x");
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), replacement);
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(-1))), replacement);
    // A surrogate pair from UTF-16 units is one character.
    EXPECT_EQ(WideToUtf8(std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}),
              "\xF0\x9F\x98\x80");
}

TEST(TextTest, FormatsLikePrintf) {
    EXPECT_EQ(FormatC("%d|%s|%5.2f|%x", -7, "ab", 3.14159, 255u), "-7|ab| 3.14|ff");
    // In a wide format %s takes a narrow text, which is read as UTF-8 here, while %ls takes a wide
    // one.
    EXPECT_EQ(FormatCW(L"%ls %s %i", L"wide \u00E9", "narrow \xC3\xA9", 12), L"wide \u00E9 narrow \u00E9 12");
    // The "a" is plain text after the conversion; the precision of 2 turns 7 into "07".
    EXPECT_EQ(FormatCW(L"%s\\%0.2ia", "dir", 7), L"dir\\07a");
    // Long enough to outgrow a small first buffer. The wide case matters in its own right:
    // vswprintf reports a full buffer as an error and does not tell the length needed, as
    // vsnprintf does.
    const std::string longText(10000, 'x');
    EXPECT_EQ(FormatC("<%s>", longText.c_str()), "<" + longText + ">");
    const std::wstring longWide(10000, L'y');
    EXPECT_EQ(FormatCW(L"<%ls>", longWide.c_str()), L"<" + longWide + L">");
}

TEST(TextTest, UnconvertibleArgumentGivesEmptyText) {
    // FF does not occur in UTF-8, so the argument cannot be widened, and the whole result is empty
    // rather than cut off at that point. A null format gives empty text too.
    EXPECT_EQ(FormatCW(L"%s", "\xFF"), L"");
    EXPECT_EQ(FormatC(nullptr), "");
    EXPECT_EQ(FormatCW(nullptr), L"");
}

TEST(TextTest, FormattingRestoresTheThreadsLocale) {
    const locale_t own = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(own, nullptr);
    // uselocale returns the locale that was set before, and with a null argument it just tells the
    // current one. The formatting calls must leave the thread on "own", not on the process's
    // locale.
    const locale_t before = uselocale(own);
    EXPECT_EQ(FormatC("%g", 0.5), "0.5");
    EXPECT_EQ(FormatCW(L"%g", 0.5), L"0.5");
    EXPECT_EQ(uselocale(nullptr), own);
    // The thread has to leave the locale before it is freed.
    uselocale(before);
    freelocale(own);
}

// A process whose locale writes "1,5" still writes and reads "1.5".
TEST(TextTest, NumbersUseTheDecimalPointUnderACommaLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Either locale will do, as both write a decimal comma. A failed setlocale changes nothing, so
    // the skip has nothing to put back.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(FormatC("%g", 1.5), "1.5");
    EXPECT_EQ(FormatC("%.16f", 0.1), "0.1000000000000000");
    EXPECT_EQ(FormatCW(L"%g %f", 2.25, 0.5), L"2.25 0.500000");
    std::size_t consumed = 0;
    EXPECT_EQ(ParseDoubleC("2.75", &consumed), 2.75);
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(ParseDoubleC(L"2.75", &consumed), 2.75);
    EXPECT_EQ(consumed, 4u);
    float f = 0;
    int i = 0;
    EXPECT_EQ(ScanCW(L"3.25;7", L"%f;%i", &f, &i), 2);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(i, 7);
    // The calls above must not have reached their result by changing the process's locale, which
    // other threads share.
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(TextTest, ParsesTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
        std::size_t consumed;
    } cases[] = {
        {"  1.5abc", 1.5, 5},    {"abc", 0.0, 0}, {"", 0.0, 0},
        {"-2.5e3x", -2500.0, 6}, {"1,5", 1.0, 1}, {" \t7", 7.0, 3},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so a count left unwritten shows up, also where nothing was
        // read.
        std::size_t consumed = 99;
        EXPECT_EQ(ParseDoubleC(std::string_view(c.text), &consumed), c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
        const std::wstring wide(c.text, c.text + std::char_traits<char>::length(c.text));
        consumed = 99;
        EXPECT_EQ(ParseDoubleC(std::wstring_view(wide), &consumed), c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    EXPECT_EQ(ParseDoubleC(std::string_view("4.5")), 4.5);
}

TEST(TextTest, ParsesLongsAndClampsThem) {
    const struct {
        const wchar_t* text;
        long value;
        std::size_t consumed;
    } cases[] = {
        {L" 42x", 42, 3},
        {L"abc", 0, 0},
        {L"-17", -17, 3},
        {L"3.9", 3, 1},
        {L"99999999999999999999", LONG_MAX, 20},
        {L"-99999999999999999999", LONG_MIN, 21},
    };
    for (const auto& c : cases) {
        std::size_t consumed = 99;
        EXPECT_EQ(ParseLongC(c.text, &consumed), c.value);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(Base64, BytesTable) {
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {std::string("\xFF\xFE\0", 3), "//4A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes.data(), c.bytes.size()), c.text) << c.text;
        const auto back = Base64Decode(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(std::string(back->begin(), back->end()), c.bytes) << c.text;
    }
}

TEST(Base64, TextsThatAreNotBase64GiveNothing) {
    // A stray character must not turn into bytes: a picture decoded from it would be silently wrong.
    for (const char* text : {"YWJ", "Y*Jj", "YW=j", "=YWJ", "YQ=\x80", "Y\xC3\xA9j", "YWJj\n", "YWJj===="})
        EXPECT_FALSE(Base64Decode(text)) << text;
}

} // namespace
} // namespace mx
