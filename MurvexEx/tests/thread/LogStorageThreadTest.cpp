// Threads writing to one text log while its writer thread and their own immediate writes flush it: every
// line reaches the file once, and each thread's lines keep their order.
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "MurvexEx/CMxLogStorage.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "platform/base/Text.h"

namespace {

TEST(LogStorageThreads, EveryLineOnceAndInOrderPerThread) {
    murvex::test::AppEnvironment environment;
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\LogThreads");
    app.m_cores.reserve(kMaxCores);
    app.CreateCores(1);
    CMxEngineExNS::CMxEngineEx21& engine = app.m_cores[0]->framework;
    engine.PutVar(MX_INFO_CAPTURE_LOG, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    engine.PutVar(MX_INFO_CAPTURE_LOG_FACE, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    CMxLogStorage log(0, &engine);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&log, t] {
            for (int n = 0; n < kLines; ++n) {
                log.Write(mx::FormatCW(L"t%d %d", t, n), n % 3 != 0);
                if (n % 50 == 0)
                    log.Check();
            }
        });
    for (std::thread& writer : writers)
        writer.join();

    std::map<int, int> next;
    int lines = 0;
    for (const std::wstring& text : murvex::test::LogLines(log)) {
        int t = -1, n = -1;
        if (mx::ScanCW(text.c_str(), L"t%d %d", &t, &n) != 2)
            continue; // the check lines
        EXPECT_EQ(n, next[t]) << "thread " << t;
        next[t] = n + 1;
        ++lines;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

} // namespace
