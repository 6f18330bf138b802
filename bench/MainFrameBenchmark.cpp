// The program's main frame (run by hand on a display: xvfb-run -a build/bin/bench_main_frame): a rebuild of
// the menu bar from menu.xml with the framework's texts, and one pass that asks the state of every menu item
// and toolbar button, beside a plain wxFrame with an AUI manager and the same menu bar built and updated by
// wxWidgets alone; the memory the process holds after 1000 rebuilds; the GUI thread's CPU while idle and
// while a 25 frames/s video shows; one save of a core's engine settings.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/aui/framemanager.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExView.h"
#include "MxEngine/front/CMxEngine21.h"
#include "bench/FreshHome.h"
#include "bench/ProcessMemory.h"
#include "platform/settings/Registry.h"
#include "platform/window/MenuBar.h"
#include "platform/window/WindowSystem.h"

namespace {

// One started program frame with one core, made once for every benchmark, on the display when there is one.
class ProgramFrame {
public:
    ProgramFrame() {
        app_.SetRegistryKey(L"Bench\\Base");
        app_.m_strRegBase = L"Bench\\Base";
        app_.m_cores.reserve(kMaxCores);
        app_.CreateCores(1);
        app_.CreateCores(-1);
        app_.m_nStart = app_.GetProfileInt(L"Start", L"nStart", 1);
        frame_ = std::make_unique<CMurvexExFrame>(app_);
        started_ = frame_->CreateFrame();
        if (started_) {
            document_.OnNewDocument();
            if (frame_->View() != nullptr)
                frame_->View()->OnInitialUpdate();
            // As the program's start ends: from here the core takes its video's frames.
            app_.FinishStartup();
            mx::RunMessageLoopUntil([this] { return app_.m_nSettingsReady != 0; }, 60000);
            started_ = app_.m_nSettingsReady != 0 && frame_->Menu().Bar() != nullptr;
        }
    }
    ~ProgramFrame() {
        frame_.reset();
        app_.m_cores.clear();
        mx::StopWindowSystem();
    }

    bool Started() const { return started_; }
    bool OnDisplay() const { return onDisplay_; }
    CMurvexExFrame& Frame() { return *frame_; }
    CMurvexExApp& App() { return app_; }

private:
    static bool StartWindows() {
        const char* display = std::getenv("DISPLAY");
        const bool onDisplay = display != nullptr && *display != '\0';
        return mx::StartWindowSystem(onDisplay ? mx::WindowSystemChoice::Display
                                               : mx::WindowSystemChoice::Headless) &&
               mx::CurrentWindowSystem() == mx::WindowSystemKind::Display;
    }

    bench::FreshHome home_;
    bool onDisplay_ = StartWindows();
    CMurvexExApp app_;
    CMurvexExDoc document_{app_};
    std::unique_ptr<CMurvexExFrame> frame_;
    bool started_ = false;
};

// Made at its first use and ended before the process's exit begins, while the toolkit is still whole.
std::unique_ptr<ProgramFrame> g_program;

ProgramFrame& Program() {
    if (!g_program)
        g_program = std::make_unique<ProgramFrame>();
    return *g_program;
}

bool Ready(benchmark::State& state) {
    if (!Program().Started()) {
        state.SkipWithError("the program's frame did not start");
        return false;
    }
    state.SetLabel(Program().OnDisplay() ? "display" : "headless");
    return true;
}

void AskEveryPopup(mx::MenuBar& bar, mx::Menu& menu) {
    for (mx::MenuItem& item : menu.Items())
        if (item.kind == mx::MenuItem::Kind::Popup && item.popup) {
            bar.OpenPopup(*item.popup);
            AskEveryPopup(bar, *item.popup);
        }
}

void BM_ProgramMenuRebuild(benchmark::State& state) {
    if (!Ready(state))
        return;
    CMurvexExMenu& menu = Program().Frame().Menu();
    for (auto _ : state) {
        menu.CreateFromMenu();
        mx::ProcessPendingMessages();
    }
    state.counters["items"] = static_cast<double>(menu.Commands().size());
}
BENCHMARK(BM_ProgramMenuRebuild)->Unit(benchmark::kMicrosecond);

void BM_ProgramUpdateUiPass(benchmark::State& state) {
    if (!Ready(state))
        return;
    CMurvexExFrame& frame = Program().Frame();
    mx::MenuBar& bar = *frame.Menu().Bar();
    for (auto _ : state) {
        AskEveryPopup(bar, bar.GetMenu());
        for (CMurvexExToolBar* toolbar : {frame.StandardToolBar(), frame.SecondToolBar()})
            if (toolbar != nullptr)
                toolbar->Bar().UpdateStates();
    }
}
BENCHMARK(BM_ProgramUpdateUiPass)->Unit(benchmark::kMicrosecond);

void BM_ProgramMemoryAfter1000Rebuilds(benchmark::State& state) {
    if (!Ready(state))
        return;
    CMurvexExMenu& menu = Program().Frame().Menu();
    menu.CreateFromMenu();
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    for (auto _ : state)
        for (int rebuild = 0; rebuild < 1000; ++rebuild) {
            menu.CreateFromMenu();
            mx::ProcessPendingMessages();
        }
    state.counters["rss_before_KiB"] = static_cast<double>(before) / 1024;
    state.counters["rss_after_KiB"] = static_cast<double>(bench::MemoryBytes("VmRSS:")) / 1024;
}
BENCHMARK(BM_ProgramMemoryAfter1000Rebuilds)->Iterations(1)->Unit(benchmark::kMillisecond);

// The GUI thread's CPU time as a share of one core while the loop runs for the time with nothing to do but
// the frames' timers, paints and idle work.
double GuiShare(std::uint32_t milliseconds = 1000) {
    const auto cpu = [] {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpu();
    const auto start = std::chrono::steady_clock::now();
    mx::RunMessageLoopUntil([] { return false; }, milliseconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (cpu() - before) / wall;
}

void BM_ProgramIdleGuiCpu(benchmark::State& state) {
    if (!Ready(state))
        return;
    double share = 0;
    for (auto _ : state)
        share = GuiShare();
    state.counters["gui_cpu_share"] = share;
}
BENCHMARK(BM_ProgramIdleGuiCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// One save of the core's engine settings (every value of every filter and statistics stage, some 7000), as
// each core's stop makes it, through the program's settings store. The start has written them all once
// already, so this is the cost of a save that changes nothing.
void BM_ProgramEngineSettingsSave(benchmark::State& state) {
    if (!Ready(state))
        return;
    CoreRecord* core = Program().App().CurrentCore();
    CMxEngine21* engine = core != nullptr ? core->framework.GetEngine() : nullptr;
    if (engine == nullptr) {
        state.SkipWithError("the core has no engine");
        return;
    }
    for (auto _ : state)
        engine->RegSave();
}
BENCHMARK(BM_ProgramEngineSettingsSave)->Unit(benchmark::kMillisecond);

// The plain side: the program's menu model copied into a wxMenuBar of a wxFrame that has an AUI manager,
// every command answered by one update-UI handler. The toolkit takes ids below 32767 only: the commands are
// numbered in order from 1000.
wxMenu* PlainMenu(const mx::Menu& model, int& nextId) {
    auto* menu = new wxMenu;
    for (const mx::MenuItem& item : model.Items()) {
        if (item.kind == mx::MenuItem::Kind::Separator)
            menu->AppendSeparator();
        else if (item.kind == mx::MenuItem::Kind::Popup && item.popup)
            menu->AppendSubMenu(PlainMenu(*item.popup, nextId), wxString(item.text));
        else
            menu->Append(nextId++, wxString(item.text));
    }
    return menu;
}

wxMenuBar* PlainMenuBar(const mx::Menu& model) {
    auto* bar = new wxMenuBar;
    int nextId = 1000;
    for (const mx::MenuItem& item : model.Items())
        if (item.kind == mx::MenuItem::Kind::Popup && item.popup)
            bar->Append(PlainMenu(*item.popup, nextId), wxString(item.text));
    return bar;
}

class PlainFrame {
public:
    PlainFrame()
        : frame_(new wxFrame(nullptr, wxID_ANY, "plain", wxDefaultPosition, wxSize(1024, 768))),
          pane_(new wxWindow(frame_, wxID_ANY)) {
        manager_.SetManagedWindow(frame_);
        manager_.AddPane(pane_, wxAuiPaneInfo().CenterPane());
        manager_.Update();
        frame_->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) {
            event.Enable(event.GetId() % 2 == 0);
            event.Check(false);
        });
        frame_->Show();
    }
    ~PlainFrame() {
        manager_.UnInit();
        frame_->Destroy();
        mx::ProcessPendingMessages();
    }
    wxFrame& Frame() { return *frame_; }
    wxWindow* Pane() { return pane_; }

private:
    wxFrame* frame_;
    wxWindow* pane_;
    wxAuiManager manager_;
};

bool PlainReady(benchmark::State& state) {
    if (!Ready(state))
        return false;
    if (!Program().OnDisplay()) {
        state.SkipWithError("the plain frame needs a display: run it under xvfb-run -a");
        return false;
    }
    return true;
}

void BM_PlainMenuRebuild(benchmark::State& state) {
    if (!PlainReady(state))
        return;
    const mx::Menu& model = Program().Frame().Menu().Bar()->GetMenu();
    PlainFrame plain;
    for (auto _ : state) {
        wxMenuBar* old = plain.Frame().GetMenuBar();
        plain.Frame().SetMenuBar(PlainMenuBar(model));
        delete old;
        mx::ProcessPendingMessages();
    }
}
BENCHMARK(BM_PlainMenuRebuild)->Unit(benchmark::kMicrosecond);

void BM_PlainUpdateUiPass(benchmark::State& state) {
    if (!PlainReady(state))
        return;
    PlainFrame plain;
    plain.Frame().SetMenuBar(PlainMenuBar(Program().Frame().Menu().Bar()->GetMenu()));
    for (auto _ : state)
        plain.Frame().GetMenuBar()->UpdateMenus();
}
BENCHMARK(BM_PlainUpdateUiPass)->Unit(benchmark::kMicrosecond);

void BM_PlainMemoryAfter1000Rebuilds(benchmark::State& state) {
    if (!PlainReady(state))
        return;
    const mx::Menu& model = Program().Frame().Menu().Bar()->GetMenu();
    PlainFrame plain;
    plain.Frame().SetMenuBar(PlainMenuBar(model));
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    for (auto _ : state)
        for (int rebuild = 0; rebuild < 1000; ++rebuild) {
            wxMenuBar* old = plain.Frame().GetMenuBar();
            plain.Frame().SetMenuBar(PlainMenuBar(model));
            delete old;
            mx::ProcessPendingMessages();
        }
    state.counters["rss_before_KiB"] = static_cast<double>(before) / 1024;
    state.counters["rss_after_KiB"] = static_cast<double>(bench::MemoryBytes("VmRSS:")) / 1024;
}
BENCHMARK(BM_PlainMemoryAfter1000Rebuilds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlainIdleGuiCpu(benchmark::State& state) {
    if (!PlainReady(state))
        return;
    // The program's frame stays, hidden, so that only the plain one is in sight.
    Program().Frame().Show(mx::SW_HIDE);
    PlainFrame plain;
    plain.Frame().SetMenuBar(PlainMenuBar(Program().Frame().Menu().Bar()->GetMenu()));
    double share = 0;
    for (auto _ : state)
        share = GuiShare();
    state.counters["gui_cpu_share"] = share;
    Program().Frame().Show(mx::SW_SHOW);
}
BENCHMARK(BM_PlainIdleGuiCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// A clip of 640 x 480 at 25 frames/s, a minute long, made by ffmpeg; empty when it could not be made.
std::filesystem::path ClipAt25Fps() {
    static const std::filesystem::path clip = [] {
        char pattern[] = "/tmp/mx_bench_clip_XXXXXX";
        const char* folder = ::mkdtemp(pattern);
        if (folder == nullptr)
            return std::filesystem::path();
        const std::filesystem::path file = std::filesystem::path(folder) / "clip.avi";
        const std::string command = "ffmpeg -loglevel error -f lavfi -i testsrc=size=640x480:rate=25 -t 60 "
                                    "-c:v mjpeg '" +
                                    file.string() + "'";
        return std::system(command.c_str()) == 0 ? file : std::filesystem::path();
    }();
    return clip;
}

float VideoSeconds(CoreRecord& core) {
    return core.framework.GetVar(MX_INFO_TIME_VIDEO_POS, 0, mx::VT_R4, 1).fltVal();
}

// The GUI thread while the core plays the clip and its framework window shows every frame. Run it on its
// own (--benchmark_filter=25Fps): the clip goes on playing behind the benchmarks after it.
void BM_ProgramGuiCpuAt25Fps(benchmark::State& state) {
    if (!PlainReady(state))
        return;
    CoreRecord* core = Program().App().CurrentCore();
    const std::filesystem::path clip = ClipAt25Fps();
    if (core == nullptr || clip.empty()) {
        state.SkipWithError("no core, or ffmpeg could not make the clip");
        return;
    }
    Program().App().OpenDocumentInCore(core->index, clip.wstring());
    if (!mx::RunMessageLoopUntil([&] { return VideoSeconds(*core) > 1.0f; }, 60000)) {
        state.SkipWithError("the clip did not play");
        return;
    }
    double share = 0;
    const float from = VideoSeconds(*core);
    for (auto _ : state)
        share = GuiShare(3000);
    state.counters["gui_cpu_share"] = share;
    state.counters["video_s_per_s"] = (VideoSeconds(*core) - from) / 3.0;
}
BENCHMARK(BM_ProgramGuiCpuAt25Fps)->Iterations(1)->Unit(benchmark::kMillisecond);

// The plain side: a picture of the clip's size drawn into a pane of the plain frame 25 times a second.
void BM_PlainGuiCpuAt25Fps(benchmark::State& state) {
    if (!PlainReady(state))
        return;
    Program().Frame().Show(mx::SW_HIDE);
    PlainFrame plain;
    plain.Frame().SetMenuBar(PlainMenuBar(Program().Frame().Menu().Bar()->GetMenu()));
    wxImage image(640, 480);
    wxBitmap picture(image);
    int shown = 0;
    wxWindow* pane = plain.Pane();
    pane->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(pane);
        dc.DrawBitmap(picture, 0, 0);
    });
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // A new picture for each frame, as a video gives.
        const unsigned char level = static_cast<unsigned char>(++shown * 7);
        std::fill_n(image.GetData(), 640 * 480 * 3, level);
        picture = wxBitmap(image);
        pane->Refresh(false);
    });
    timer.Start(40);
    double share = 0;
    for (auto _ : state)
        share = GuiShare(3000);
    timer.Stop();
    state.counters["gui_cpu_share"] = share;
    state.counters["frames_per_s"] = shown / 3.0;
    Program().Frame().Show(mx::SW_SHOW);
}
BENCHMARK(BM_PlainGuiCpuAt25Fps)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_program.reset();
    benchmark::Shutdown();
    return 0;
}
