// The question file's reading beside a plain parse of the same document, and the verdicts of a 40-question
// test.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <random>
#include <string>

#include "MxEngineEx/question/QuestionFile.h"
#include "MxEngineEx/question/QuestionScoring.h"

namespace {

std::string FileOf(int items) {
    std::string xml = "<ld flags='NOGR'><range>1;5</range>";
    for (int i = 0; i < items; ++i)
        xml += "<Q delay='2' length='10' img='pics/q" + std::to_string(i) +
               ".png' flags='yn'>Question number " + std::to_string(i) + "\nits second variant</Q>";
    return xml + "</ld>";
}

void PlainParse(benchmark::State& state) {
    const std::string xml = FileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(xml.data(), xml.size()));
    }
}
BENCHMARK(PlainParse)->Arg(500);

void QuestionLoad(benchmark::State& state) {
    const std::string xml = FileOf(static_cast<int>(state.range(0)));
    std::mt19937 random(1);
    for (auto _ : state) {
        pugi::xml_document document;
        document.load_buffer(xml.data(), xml.size());
        QuestionFileContext context;
        context.moduleFolder = L"/nowhere/";
        context.random = &random;
        QuestionSet set;
        ReadQuestionDocument(document, context, set);
        benchmark::DoNotOptimize(set.questions.size());
    }
}
BENCHMARK(QuestionLoad)->Arg(500);

void Verdicts(benchmark::State& state) {
    QuestionLists lists;
    for (int i = 0; i < 20; ++i)
        for (int type : {kRQ, kCQ}) {
            QuestionScore score;
            for (int s = 0; s < 300; ++s) {
                ResponseSample sample;
                sample.t = s / 30.0;
                sample.p5 = static_cast<float>((s * (i + type)) % 97);
                score.samples.push_back(sample);
            }
            ComputeQuestionScore(score);
            lists[static_cast<std::size_t>(type)].push_back(score);
        }
    for (auto _ : state) {
        VerdictTally tally;
        std::wstring report;
        benchmark::DoNotOptimize(FormatMaxResult(lists, false, tally, report));
    }
}
BENCHMARK(Verdicts);

} // namespace

BENCHMARK_MAIN();
