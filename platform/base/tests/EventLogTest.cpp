/*
 * Checks that event log entries go, in call order, to the sink set for testing, and no longer once
 * an empty sink is set. The sink fills a vector on the test's own stack, so it has to be removed
 * before that vector goes.
 */
#include "platform/base/EventLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mx {
namespace {

// Owns its strings, since the sink is handed views whose text need not outlive the call.
struct Entry {
    std::string source;
    EventType type;
    std::string text;
};

TEST(EventLogTest, EntriesGoToTheSinkWhileOneIsSet) {
    std::vector<Entry> entries;
    SetEventSinkForTesting([&entries](std::string_view source, EventType type, std::string_view text) {
        entries.push_back({std::string(source), type, std::string(text)});
    });
    ReportEvent("MXAI", EventType::Error, "model refused");
    ReportEvent("MxNetCtrl", EventType::Information, "");
    SetEventSinkForTesting({});
    // Back on syslog: this one must not reach the old sink.
    ReportEvent("MXAI", EventType::Warning, "to syslog");

    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source, "MXAI");
    EXPECT_EQ(entries[0].type, EventType::Error);
    EXPECT_EQ(entries[0].text, "model refused");
    EXPECT_EQ(entries[1].source, "MxNetCtrl");
    EXPECT_EQ(entries[1].type, EventType::Information);
    EXPECT_EQ(entries[1].text, "");
}

} // namespace
} // namespace mx
