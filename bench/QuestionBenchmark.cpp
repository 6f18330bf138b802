// The question file's reading beside a plain parse of the same document, the verdicts of a 40-question
// test, and the end of a 24-question test over a 30-minute measurement (positions scan, pair ranking, MI
// document built and serialised) beside a plain pugixml build and save of a document of the same rows.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <random>
#include <sstream>
#include <string>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/question/QuestionFile.h"
#include "MxEngineEx/question/QuestionPairs.h"
#include "MxEngineEx/question/QuestionPositions.h"
#include "MxEngineEx/question/QuestionScoring.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "bench/ProcessMemory.h"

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

// 30 minutes at 25 samples a second, 24 questions of 75 s each, every sample with all engine values.
constexpr int kQuestions = 24;
constexpr int kSamples = 30 * 60 * 25;

const mxex::mmx_ring<MeasureSample>& LongRing() {
    static const mxex::mmx_ring<MeasureSample> ring = [] {
        mxex::mmx_ring<MeasureSample> made;
        for (int i = 0; i < kSamples; ++i) {
            MeasureSample s;
            s.time = i / 25.0;
            s.videoTime = s.time;
            s.question = 1 + i * kQuestions / kSamples;
            s.questionStart = 0;
            s.questionFlags = L"|yn|";
            s.values.assign(kMeasureVariableCount, 0.0f);
            s.values[MX_VAR_STAT_RES_IP] = static_cast<float>((i * 7) % 101) / 10;
            s.values[MX_VAR_STAT_RES_IE2] = static_cast<float>(i % 17);
            s.values[MX_VAR_STAT_RES_II2] = static_cast<float>(i % 23);
            made.Push(s);
        }
        return made;
    }();
    return ring;
}

std::vector<LDQuestion> AskedQuestions() {
    std::vector<LDQuestion> history(kQuestions);
    for (int i = 0; i < kQuestions; ++i) {
        history[static_cast<std::size_t>(i)].number = i + 1;
        history[static_cast<std::size_t>(i)].sign = i % 3 == 0 ? -1 : 1;
        history[static_cast<std::size_t>(i)].answerCode = i % 2 == 0 ? 6 : 7;
    }
    return history;
}

void TestEnd(benchmark::State& state) {
    const mxex::mmx_ring<MeasureSample>& ring = LongRing();
    const std::vector<LDQuestion> history = AskedQuestions();
    const std::vector<double> references(kQuestions, 0.5);
    std::list<AnswerLogEntry> answers;
    for (int i = 0; i < kQuestions; ++i) {
        AnswerLogEntry& e = answers.emplace_back();
        e.type = i % 2 == 0 ? L"CQ" : L"RQ";
        e.reactionTime = 1 + i % 5 * 0.3;
        e.answer = i % 3 == 0 ? L"NO" : L"YES";
        e.sign = 1;
    }
    std::size_t bytes = 0;
    bench::ResetPeakMemory();
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    for (auto _ : state) {
        const QuestionScan scan = ScanQuestionPositions(PositionSamples(ring));
        PairScoring scoring =
            ScoreQuestionPairs({scan.dp, history, kQuestions, references, DefaultYesNoTable()});
        RankBySortPairs(scoring);
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("stat");
        WriteAnswerPairs(root.append_child("YN"), answers);
        WritePositionsBlock(root, scan.entries);
        bytes = SerializeMIDocument(document).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    state.counters["peak_MB"] =
        static_cast<double>(bench::MemoryBytes("VmHWM:") - std::min(before, bench::MemoryBytes("VmHWM:"))) /
        1e6;
}
BENCHMARK(TestEnd)->Unit(benchmark::kMillisecond);

// What the scan holds the measurement's ring lock for: the copy of its part of the samples.
void RingCopy(benchmark::State& state) {
    const mxex::mmx_ring<MeasureSample>& ring = LongRing();
    for (auto _ : state)
        benchmark::DoNotOptimize(PositionSamples(ring).size());
}
BENCHMARK(RingCopy)->Unit(benchmark::kMillisecond);

// The same rows built and saved with pugixml alone.
void PlainTestEnd(benchmark::State& state) {
    LongRing();
    std::size_t bytes = 0;
    bench::ResetPeakMemory();
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    for (auto _ : state) {
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("stat");
        pugi::xml_node yn = root.append_child("YN");
        for (int i = 0; i < kQuestions / 2; ++i) {
            pugi::xml_node item = yn.append_child("item");
            for (const char* name :
                 {"n", "tC", "tR", "dT", "R", "xR", "cAns", "rAns", "tAns", "icAns", "irAns"})
                AppendNumber(item, name, i);
        }
        pugi::xml_node positions = root.append_child("logPV");
        for (int q = 0; q < kQuestions; ++q) {
            pugi::xml_node item = positions.append_child("item");
            for (const char* name :
                 {"DP", "E1", "E2", "I1", "I2", "P1", "P2", "dPos", "dt1", "dt2", "nq", "pos1", "pos2"})
                AppendNumber(item, name, q * 0.5);
        }
        std::ostringstream text;
        document.save(text, "\t", pugi::format_indent | pugi::format_no_declaration);
        bytes = text.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    state.counters["peak_MB"] =
        static_cast<double>(bench::MemoryBytes("VmHWM:") - std::min(before, bench::MemoryBytes("VmHWM:"))) /
        1e6;
}
BENCHMARK(PlainTestEnd)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
