// The question file's reading beside a plain parse of the same document, the verdicts of a 40-question
// test, and the end of a 24-question test over a 30-minute measurement (positions scan, pair ranking, MI
// document built and serialised) beside a plain pugixml build and save of a document of the same rows; the
// frame step of a running 40-question test on the delivering thread, and the question window's drawing of a
// question at 1280 x 200 beside a plain Pango drawing of its lines (headless window system).
#include <benchmark/benchmark.h>

#include <pango/pangocairo.h>
#include <pugixml.hpp>

#include <fstream>
#include <memory>

#include <random>
#include <sstream>
#include <string>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/question/CMxExLDWindow.h"
#include "MxEngineEx/question/QuestionFile.h"
#include "MxEngineEx/question/QuestionPairs.h"
#include "MxEngineEx/question/QuestionPositions.h"
#include "MxEngineEx/question/QuestionScoring.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "MxEngineEx/tests/support/OwnFolders.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "bench/ProcessMemory.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// Builds a question document of the given number of items, each with a picture name, a flag and a
// text of two lines. Single quotes around the attributes spare escaping in the C++ strings.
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

// The parse is timed here too, so the difference from PlainParse is what turning the document into
// questions costs.
void QuestionLoad(benchmark::State& state) {
    const std::string xml = FileOf(static_cast<int>(state.range(0)));
    // Made outside the loop, so seeding is not timed; the context holds a pointer to it, and it
    // outlives every context. Its sequence runs on from one iteration to the next.
    std::mt19937 random(1);
    for (auto _ : state) {
        pugi::xml_document document;
        document.load_buffer(xml.data(), xml.size());
        QuestionFileContext context;
        context.moduleFolder = L"/nowhere/";
        context.random = &random;
        // A new set for each iteration, so a reading never starts from the questions of the last
        // one.
        QuestionSet set;
        ReadQuestionDocument(document, context, set);
        benchmark::DoNotOptimize(set.questions.size());
    }
}
BENCHMARK(QuestionLoad)->Arg(500);

// Scores 20 questions of each of the two types beforehand, 40 in all, so that the loop times only
// the forming of the verdicts.
void Verdicts(benchmark::State& state) {
    QuestionLists lists;
    for (int i = 0; i < 20; ++i)
        for (int type : {kRQ, kCQ}) {
            QuestionScore score;
            for (int s = 0; s < 300; ++s) {
                ResponseSample sample;
                // 300 samples at 30 a second cover just under 10 s, the last at 9.97.
                sample.t = s / 30.0;
                // The step differs with question and type, and the modulo keeps the values within
                // 0 to 96.
                sample.p5 = static_cast<float>((s * (i + type)) % 97);
                score.samples.push_back(sample);
            }
            ComputeQuestionScore(score);
            lists[static_cast<std::size_t>(type)].push_back(score);
        }
    for (auto _ : state) {
        // Tally and report start empty each time, so nothing adds up over the iterations.
        VerdictTally tally;
        std::wstring report;
        benchmark::DoNotOptimize(FormatMaxResult(lists, false, tally, report));
    }
}
BENCHMARK(Verdicts);

// 30 minutes at 25 samples a second, 24 questions of 75 s each, every sample with all engine values.
constexpr int kQuestions = 24;
// 45,000 samples, or 1875 for each of the 24 questions, which is 75 s at 25 a second.
constexpr int kSamples = 30 * 60 * 25;

// Built on the first call and kept; later callers share the same ring, so only the first pays for
// filling it. Callers that measure memory or time fetch it before they begin.
const mxex::mmx_ring<MeasureSample>& LongRing() {
    static const mxex::mmx_ring<MeasureSample> ring = [] {
        mxex::mmx_ring<MeasureSample> made;
        for (int i = 0; i < kSamples; ++i) {
            MeasureSample s;
            s.time = i / 25.0;
            s.videoTime = s.time;
            // Integer division cuts the samples into equal runs: 0 to 1874 give question 1, 1875
            // gives 2, and 44,999 gives 24. The largest product is about 1.08 million, well within
            // an int.
            s.question = 1 + i * kQuestions / kSamples;
            s.questionStart = 0;
            s.questionFlags = L"|yn|";
            // The list must have its full length before single values are set by index below.
            s.values.assign(kMeasureVariableCount, 0.0f);
            // The three values repeat after 101, 17 and 23 samples; these lengths share no factor,
            // so the values do not fall into step. The first runs from 0 to 10.
            s.values[MX_VAR_STAT_RES_IP] = static_cast<float>((i * 7) % 101) / 10;
            s.values[MX_VAR_STAT_RES_IE2] = static_cast<float>(i % 17);
            s.values[MX_VAR_STAT_RES_II2] = static_cast<float>(i % 23);
            made.Push(s);
        }
        return made;
    }();
    return ring;
}

// Numbers start at 1 to match those in LongRing, so entry i describes question i + 1. Every third
// question has the sign -1, and the answer codes alternate.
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
    // Fetched before the memory is reset and read, so the ring counts in the starting figure and
    // not in the peak.
    const mxex::mmx_ring<MeasureSample>& ring = LongRing();
    const std::vector<LDQuestion> history = AskedQuestions();
    const std::vector<double> references(kQuestions, 0.5);
    std::list<AnswerLogEntry> answers;
    // The types alternate, so 24 answers make 12 of each, matching the 12 answer rows PlainTestEnd
    // writes.
    for (int i = 0; i < kQuestions; ++i) {
        AnswerLogEntry& e = answers.emplace_back();
        e.type = i % 2 == 0 ? L"CQ" : L"RQ";
        e.reactionTime = 1 + i % 5 * 0.3;
        e.answer = i % 3 == 0 ? L"NO" : L"YES";
        e.sign = 1;
    }
    std::size_t bytes = 0;
    // The peak is reset before the starting size is read; the difference below then covers only
    // what follows.
    bench::ResetPeakMemory();
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    for (auto _ : state) {
        // One scan feeds both later steps: its dp goes to the pair scoring, its entries to the
        // positions block.
        const QuestionScan scan = ScanQuestionPositions(PositionSamples(ring));
        PairScoring scoring =
            ScoreQuestionPairs({scan.dp, history, kQuestions, references, DefaultYesNoTable()});
        // The ranking is here for its cost; the scoring is not written into the document.
        RankBySortPairs(scoring);
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("stat");
        WriteAnswerPairs(root.append_child("YN"), answers);
        WritePositionsBlock(root, scan.entries);
        bytes = SerializeMIDocument(document).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    // The sizes are unsigned, so the smaller of start and peak is taken off to keep the result
    // from wrapping: start 100 MB and peak 120 MB give 20, a peak below the start gives 0.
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
    // The ring is not read here. Calling this makes the process hold the same samples as in
    // TestEnd, whichever benchmark runs first or alone.
    LongRing();
    std::size_t bytes = 0;
    bench::ResetPeakMemory();
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    for (auto _ : state) {
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("stat");
        pugi::xml_node yn = root.append_child("YN");
        // 12 rows of 11 numbers, followed below by 24 rows of 13.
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

// A started framework instance on the headless window system with a previewing camera and a running test
// of 40 long questions; made once for every benchmark that needs it.
struct RunningTest {
    // The steps build on each other: the window system before the host window, the framework
    // started before its frame is shown, and the camera and question file in place before the test
    // starts.
    RunningTest() {
        mx::StartWindowSystem(mx::WindowSystemChoice::Headless);
        host.CreateTopLevel(L"host", {0, 0, 1280, 480});
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
        facade.Start(host.Handle());
        hub.frame->Move({0, 0, 1280, 480});
        hub.frame->Show(mx::SW_SHOW);
        capture.Change([](TestCapWnd::Answers& answers) { answers.previewing = true; });
        hub.video.SetCapWndForTesting(&capture);
        // The condition never holds, so messages are handled until the limit is reached, before
        // the test is set up.
        mx::RunMessageLoopUntil([] { return false; }, 1200);
        std::string xml = "<ld>";
        for (int i = 0; i < 40; ++i)
            xml += "<Q delay='0' text_length='5000' length='10000'>Question " + std::to_string(i) + "</Q>";
        const std::filesystem::path file = program.Path() / "bench.ldq";
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before it is read.
        std::ofstream(file) << xml << "</ld>";
        hub.ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
        hub.ld.SetTextSwitch(true);
        hub.ld.window.StartTest();
    }
    // The result is formed while the framework still runs. The camera pointer is taken back after
    // the stop but before the capture member dies, and the window system goes last.
    ~RunningTest() {
        hub.ld.FormatGlobalResult(true, true);
        facade.Stop();
        hub.video.SetCapWndForTesting(nullptr);
        mx::StopWindowSystem();
    }

    // Member order matters: the scope needs the program folder's path and hub refers into the
    // facade. Destruction runs the other way, so the facade goes before the folders.
    OwnFolders ownFolders;
    mx::test::TempFolder program;
    sessiontest::ProgramFolderScope scope{program.Path()};
    mx::Window host;
    CMxEngineExNS::CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    TestCapWnd capture;
};

// Ended by main before the program's statics go: the instance's stop uses some of them.
std::unique_ptr<RunningTest> rig;

// Made on first use, so a run whose filter picks neither FrameStep nor DrawQuestion never starts
// the framework. Callers fetch it before their loop, which keeps the set-up out of the time.
RunningTest& Rig() {
    if (!rig)
        rig = std::make_unique<RunningTest>();
    return *rig;
}

void FrameStep(benchmark::State& state) {
    CMxExLD& ld = Rig().hub.ld;
    // Each iteration calls the event handler once, directly on this thread.
    for (auto _ : state)
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    // Shows which question the test had reached when the loop ended.
    state.counters["questions"] = static_cast<double>(ld.window.GetCurrentQuestion().number);
}
BENCHMARK(FrameStep);

// The question of three lines with a header and a second column, read to 0.75.
void DrawQuestion(benchmark::State& state) {
    RunningTest& rig = Rig();
    CMxExLDWindow* view = rig.hub.ld.window.View();
    view->Move({0, 0, 1280, 200});
    view->Show(mx::SW_SHOW);
    {
        // The lock covers only the change of the question and is released before the layout. The
        // rig is shared, so the changed first question stays for whatever runs later.
        std::lock_guard guard(rig.hub.ld.window.lock);
        LDQuestion& q = rig.hub.ld.window.set.questions.front();
        q.text = L"Who?^Why?|Left";
        q.header = L"Intro";
        q.divide = 2;
        q.progress = 0.75;
    }
    // The layout is worked out again after the text and size have changed, and before the first
    // draw.
    view->LayoutControls();
    mx::Image picture;
    picture.Create(1280, 200, 32);
    mx::DrawContext dc(picture);
    for (auto _ : state)
        benchmark::DoNotOptimize(view->DrawQuestion(dc, {0, 0, 1280, 200}));
}
BENCHMARK(DrawQuestion)->Unit(benchmark::kMicrosecond);

// The same lines drawn plainly: white, then each line once in its colour, a split line twice clipped.
void PlainPangoLines(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1280, 200);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is given in Pango units, so 40 pixels are multiplied by PANGO_SCALE.
    pango_font_description_set_absolute_size(font, 40 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // The shares match the 0.75 in DrawQuestion: of two lines, 0.75 is 1.5 lines, so the first is
    // fully read and the second half.
    const struct {
        const char* text;
        int x, y;
        double green; // the read share
    } lines[] = {{"3. Intro", 200, 0, 0}, {"Who?", 200, 37, 1}, {"Why?", 200, 75, 0.5}, {"Left", 900, 0, 0}};
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const auto& line : lines) {
            pango_layout_set_text(layout, line.text, -1);
            int width = 0;
            int height = 0;
            pango_layout_get_pixel_size(layout, &width, &height);
            // Part 0 is the read share in green, part 1 the rest in black. With a share of 0.5 and
            // a width of 80 they cover 0 to 40 and 40 to 80; at 0 or 1 one part is empty and is
            // skipped.
            for (int part = 0; part < 2; ++part) {
                const double from = part == 0 ? 0 : line.green * width;
                const double to = part == 0 ? line.green * width : width;
                if (to <= from)
                    continue;
                // Clips only ever narrow, so without the save and restore the next part would be
                // cut to the overlap with this one.
                cairo_save(cr);
                cairo_rectangle(cr, line.x + from, line.y, to - from, height);
                cairo_clip(cr);
                cairo_set_source_rgb(cr, 0, part == 0 ? 0.75 : 0, 0);
                // Both parts start the text at the same point and only the clip differs, so the
                // halves join without a shift.
                cairo_move_to(cr, line.x, line.y);
                pango_cairo_show_layout(cr, layout);
                cairo_restore(cr);
            }
        }
        cairo_surface_flush(surface);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(PlainPangoLines)->Unit(benchmark::kMicrosecond);

} // namespace

// Written out in place of BENCHMARK_MAIN so that the rig can be ended between the last benchmark
// and the return.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program here, before a benchmark could create the rig.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    rig.reset();
    benchmark::Shutdown();
    return 0;
}
