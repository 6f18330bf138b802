// The command line as the shell reads it: tokens in order, "-x" as "/x", the one look-up behind presence,
// value and removal, and the host interface's option answers.
#include "MurvexEx/CCmdl.h"
#include "MurvexEx/CMurvexExApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Checks how CCmdl stores arguments and answers look-ups on them, and how CMurvexExApp derives a
// process role and a delay from option texts. Tokens form one flat list in which an option's value
// is simply the token after it, so an option in last place is present but has no value. Names
// match without regard to case. Most rules stand as rows of a table, and a new rule is best added
// as a row.
TEST(CommandLine, TokensKeepTheirOrderAndAMinusIsStoredAsASlash) {
    const char* argv[] = {"MurvexEx", "-measure", "/tmp/a b.avi", "/Split", "3", "-", "plain", "/home/x.avi"};
    // The program name is dropped, so eight arguments give seven tokens. A leading minus alone is
    // rewritten: a lone "-" becomes "/", while paths that begin with a slash stay as they are and
    // look just like options.
    const CCmdl line = CCmdl::FromArguments(8, argv);
    EXPECT_THAT(line.Tokens(),
                ElementsAre(L"/measure", L"/tmp/a b.avi", L"/Split", L"3", L"/", L"plain", L"/home/x.avi"));
}

TEST(CommandLine, LookUps) {
    struct Case {
        std::vector<std::wstring> tokens;
        const wchar_t* option;
        bool has;
        std::wstring value;
        // The leading decimal digits of the value, or 0 without any: "60s" gives 60, "x" and "/3"
        // give 0.
        long number;
    };
    const Case cases[] = {
        {{L"-measure", L"f.avi"}, L"/measure", true, L"f.avi", 0},
        {{L"/MEASURE", L"f.avi"}, L"/measure", true, L"f.avi", 0},
        {{L"/split", L"2", L"/split", L"5"}, L"/split", true, L"2", 2}, // the first occurrence
        {{L"/x", L"/split"}, L"/split", true, L"", 0},                  // the last token has no value
        {{L"/split", L"-3"}, L"/split", true, L"/3", 0},                // "-3" is an option, not a number
        {{L"/delay", L"x"}, L"/delay", true, L"x", 0},
        {{L"/kill", L"60s"}, L"/kill", true, L"60s", 60},
        {{}, L"/ghost", false, L"", 0},
        {{L"/ghost2"}, L"/ghost", false, L"", 0},
    };
    for (const Case& c : cases) {
        const CCmdl line(c.tokens);
        // Has is true even when no value follows, so code that needs the value has to test Value
        // as well.
        EXPECT_EQ(line.Has(c.option), c.has) << c.option;
        EXPECT_EQ(line.Value(c.option), c.value) << c.option;
        EXPECT_EQ(line.Number(c.option), c.number) << c.option;
    }
}

TEST(CommandLine, RemovalEmptiesTheOptionAndItsValueInPlace) {
    CCmdl line({L"/a", L"/waitforpid", L"12", L"/b"});
    EXPECT_TRUE(line.Remove(L"/WaitForPid"));
    // The two tokens become empty strings instead of being erased, so the tokens behind them keep
    // their positions.
    EXPECT_THAT(line.Tokens(), ElementsAre(L"/a", L"", L"", L"/b"));
    EXPECT_FALSE(line.Has(L"/waitforpid"));
    EXPECT_FALSE(line.Remove(L"/b")) << "an option without a value stays";
}

TEST(CommandLine, TheHostsOptionAnswers) {
    const CCmdl line({L"/out", L"r.xml", L"/camera"});
    wchar_t buffer[8] = L"junk";
    // The number counts tokens from the option onwards, itself included: "/camera" is the last of
    // three, so 1 fits and 2 does not, while "/out" has one token more behind it.
    EXPECT_FALSE(line.IsOptionSet(L"/camera", 2));
    EXPECT_TRUE(line.IsOptionSet(L"/camera", 1));
    EXPECT_TRUE(line.IsOptionSet(L"/OUT", 2));
    // With a name the index counts from that option, so 1 is its value; with a null name, as
    // below, it counts from the start of the line.
    EXPECT_TRUE(line.GetOption(L"/out", 1, buffer, 8));
    EXPECT_STREQ(buffer, L"r.xml");
    // A null buffer merely asks whether there is an answer.
    EXPECT_TRUE(line.GetOption(L"/out", 1, nullptr, 0));
    // Set, but with nothing after it: an empty value.
    EXPECT_TRUE(line.GetOption(L"/camera", 1, buffer, 8));
    EXPECT_STREQ(buffer, L"");
    EXPECT_FALSE(line.GetOption(L"/camera", 2, buffer, 8));
    EXPECT_TRUE(line.GetOption(nullptr, 0, buffer, 8));
    EXPECT_STREQ(buffer, L"/out");
    // The size includes the terminating NUL, so four places hold three characters.
    EXPECT_TRUE(line.GetOption(nullptr, 1, buffer, 4));
    EXPECT_STREQ(buffer, L"r.x") << "cut to the buffer";
    // Index 3 is one past the last token; a failed call also empties the buffer, which still held
    // "r.x".
    EXPECT_FALSE(line.GetOption(nullptr, 3, buffer, 8));
    EXPECT_STREQ(buffer, L"");
    EXPECT_FALSE(CCmdl().IsOptionSet(L"/out", 0));
}

TEST(CommandLine, TheRoleOfAProcess) {
    struct Case {
        std::vector<std::wstring> tokens;
        ProcessRole role;
    };
    // Read together, the rows give an order: "/u" wins over "/launcher" with a value, which in
    // turn wins over "/r", and "/r" wins over "/ghost".
    const Case cases[] = {
        {{L"/ghost"}, ProcessRole::Launcher},
        {{L"-GHOST", L"/split", L"2"}, ProcessRole::Launcher},
        {{L"/ghost", L"/launcher"}, ProcessRole::Launcher}, // "/launcher" as the last token does not count
        {{L"/ghost", L"/noghost"}, ProcessRole::Program},
        {{L"/ghost", L"/load_config", L"b.xml"}, ProcessRole::Program},
        {{L"/ghost", L"/launcher", L"3"}, ProcessRole::Program},
        {{L"/ghost", L"/r"}, ProcessRole::Registration},
        {{L"/r"}, ProcessRole::Registration},
        {{L"/u", L"/launcher", L"3"}, ProcessRole::Registration},
        {{L"/r", L"/launcher", L"3"}, ProcessRole::Program}, // a child of a launcher ignores "/r"
        {{}, ProcessRole::Program},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMurvexExApp::DecideRole(CCmdl(c.tokens)), c.role) << c.tokens.size();
}

TEST(CommandLine, TheDelaysWait) {
    struct Case {
        std::wstring value;
        std::uint64_t ms;
    };
    // A final "s" in either case multiplies by 1000 and a lower-case "0x" marks hexadecimal, so
    // "0x1s" is 1 * 1000. Unreadable and negative values give 0, and large ones are cut to
    // 86400000 ms, which is one day.
    const Case cases[] = {
        {L"2s", 2000}, {L"3S", 3000}, {L"0x10", 16}, {L"0x1s", 1000}, {L"500", 500},
        {L"", 0},      {L"x", 0},     {L"-5", 0},    {L"0X10", 0},    {L"999999999999s", 86400000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMurvexExApp::ParseDelay(c.value), c.ms) << std::string(c.value.begin(), c.value.end());
}

} // namespace
