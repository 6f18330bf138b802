// The ranking of a question test's main phase while the measurement goes on sampling: the ranking scans a
// copy of the sample ring while another thread appends to it, and the positions table is read meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MxEngineEx/tests/support/QuestionHub.h"

TEST_F(QuestionHub, RankingWhileTheMeasurementAppendsSamples) {
    {
        std::lock_guard lock(ld.window.lock);
        for (int number = 1; number <= 4; ++number) {
            LDQuestion& asked = ld.window.history.emplace_back();
            asked.number = number;
            asked.sign = 1;
            asked.answerCode = number % 2 == 0 ? 6 : 7;
        }
    }
    std::atomic<bool> done{false};
    std::atomic<int> appended{0};
    std::thread sampler([&] {
        // A bounded number of samples: the ring (2 KB a sample) must not grow without end under the
        // sanitizer.
        for (int i = 0; (!done.load() && i < 3000) || i < 200; ++i) {
            MeasureSample sample;
            sample.time = i * 0.04;
            sample.question = 1 + (i / 50) % 4;
            sample.questionStart = 0;
            sample.values.assign(kMeasureVariableCount, 0.0f);
            sample.values[MX_VAR_STAT_RES_IP] = static_cast<float>(i % 13);
            hub.measure.PushSampleForTesting(sample);
            appended.fetch_add(1);
        }
    });
    std::thread reader([&] {
        while (!done.load()) {
            const QuestionPositionTable table = ld.QuestionPositions();
            for (const auto& [number, values] : table)
                EXPECT_EQ(values.size(), 13u) << number;
            ld.QuestionPairs();
        }
    });
    std::size_t ranked = 0;
    for (int i = 0; i < 20; ++i) {
        ranked = ld.RankQuestions().size();
        ld.BuildQuestionPositions();
    }
    done.store(true);
    sampler.join();
    reader.join();
    EXPECT_GE(appended.load(), 200);
    hub.measure.UpdateQuestionRefs();
    ranked = ld.RankQuestions().size();
    EXPECT_EQ(ranked, 2u) << "four questions and their references: two pairs";
    EXPECT_EQ(ld.QuestionPositions().size(), 4u);
}
