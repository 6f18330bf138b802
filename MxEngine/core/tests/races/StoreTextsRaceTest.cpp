// A store text read on one thread while another keeps replacing it: the reader's text is always one of the
// written ones, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

TEST(StoreTexts, AReaderKeepsAWholeTextWhileAnotherThreadReplacesIt) {
    TestHost host;
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig* store = host.Engine()->GetConfig();
    // Texts of very different lengths, so that a replacement reallocates the stored text.
    const std::wstring shortText = L"a";
    const std::wstring longText(4096, L'b');
    store->PutStr(MX_VAR_LOG, shortText.c_str(), false, 0, 0);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            store->PutStr(MX_VAR_LOG, (i % 2 == 0 ? longText : shortText).c_str(), false, 0, 0);
        done = true;
    });
    int torn = 0;
    while (!done) {
        const wchar_t* text = store->GetStr(MX_VAR_LOG);
        // Let the writer run on between the call and the reading of the text.
        std::this_thread::yield();
        const std::wstring seen = text;
        if (seen != shortText && seen != longText)
            ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
