// The framework views' costs on a started core of the headless window system:
// - a menu refresh: GetMenuState of every command id the dispatcher knows;
// - a result window's poll of one 640 x 480 result, with and without its caption, beside a plain copy of the
//   pixels and cairo drawing the same text into a picture of that size;
// - the network status link's cost per frame on the thread that delivers the frame event (one 640 x 480
//   result with direct video), and the pictures a second it gets to a controller that reads slowly, beside
//   a plain loop of mx_netctrl_PutImage; with the process's memory before and after.
//   bench_views [--benchmark_...] [seconds of the link phases, default 5]
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/views/CMxExWndResult.h"
#include "MxNetCtrl/MxNetCtrl.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

CMxEngineExNS::CMxEngineEx21* g_facade = nullptr;
mx::Window* g_host = nullptr;

CMxExApp& Hub() {
    return *g_facade->Hub();
}

void FillResult(int bit) {
    CMxExImgResult::Slot& slot = Hub().imgResult.SlotAt(bit);
    std::lock_guard lock(slot.mutex);
    slot.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < slot.pixels.size(); ++i)
        slot.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
    slot.width = kWidth;
    slot.height = kHeight;
}

// Every id of the dispatcher's families and single commands.
std::vector<int> CommandIds() {
    std::vector<int> ids;
    const std::pair<int, int> ranges[] = {{44002, 44006}, {44009, 44024}, {44036, 44055}, {44060, 44062},
                                          {44090, 44099}, {44100, 44119}, {44250, 44263}, {44301, 44338},
                                          {44340, 44359}, {44363, 44378}, {44391, 44391}, {44400, 44499},
                                          {44500, 44599}, {44606, 44634}, {44720, 44735}, {44800, 44999},
                                          {47100, 47119}, {57607, 57607}, {57609, 57609}};
    for (const auto& [first, last] : ranges)
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
    return ids;
}

void MenuRefresh(benchmark::State& state) {
    std::vector<int> ids = CommandIds();
    // Without the 200 items of the default sets and question files, each of which lists its folder.
    if (state.range(0) == 0)
        std::erase_if(ids, [](int id) { return id >= 44400 && id <= 44599; });
    int known = 0;
    for (auto _ : state) {
        known = 0;
        for (const int id : ids) {
            int enabled = 0;
            int checked = 0;
            wchar_t text[256] = L"";
            known += Hub().menu.GetMenuState(id, enabled, checked, text) ? 1 : 0;
        }
        benchmark::DoNotOptimize(known);
    }
    state.counters["ids"] = static_cast<double>(ids.size());
    state.counters["known"] = known;
}
BENCHMARK(MenuRefresh)->Arg(1)->Arg(0)->ArgNames({"lists"})->Unit(benchmark::kMicrosecond);

// A result window that the benchmark marks as changed before each poll.
class ResultWindow : public CMxExWndResult {
public:
    using CMxExWndResult::CMxExWndResult;
    void Changed() { OnSize(kWidth, kHeight); }
};

// The caption's text: the shipped languages name no result image.
struct HintLanguage : CMxEngineExNS::CMxEngineExLangInterface {
    const wchar_t* Get(const wchar_t* id, const wchar_t* defaultText) override {
        return std::wcscmp(id, L"HINT_RECT_SRC_A") == 0 ? L"Source image" : defaultText;
    }
};

void ResultPoll(benchmark::State& state) {
    const bool caption = state.range(0) != 0;
    HintLanguage language;
    language.Connect(g_facade);
    Hub().frame->overlay.toolTipsMode.store(caption ? 3 : 2);
    FillResult(0);
    ResultWindow window(&Hub(), MX_RESULT_SRC_A);
    window.Create(Hub().frame.get(), {0, 0, kWidth, kHeight}, mx::WS_CHILD | mx::WS_VISIBLE);
    for (auto _ : state) {
        window.Changed();
        window.Poll();
    }
    state.SetLabel(caption ? "\"" + mx::WideToUtf8(window.CaptionText()) + "\"" : "no caption");
    window.Destroy();
    Hub().language.Connect(g_facade);
}
BENCHMARK(ResultPoll)->Arg(0)->Arg(1)->ArgNames({"caption"})->Unit(benchmark::kMicrosecond);

void PlainCopy(benchmark::State& state) {
    std::vector<std::uint32_t> from(static_cast<std::size_t>(kWidth) * kHeight, 7);
    std::vector<std::uint32_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMicrosecond);

void CairoText(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 16);
    for (auto _ : state) {
        cairo_move_to(cr, 0, 16);
        cairo_set_source_rgb(cr, 0, 224 / 255.0, 0);
        cairo_show_text(cr, "Source [01:02:05]");
        cairo_surface_flush(surface);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(CairoText)->Unit(benchmark::kMicrosecond);

// A controller that reads its pictures slowly: a TCP listener that takes 64 KB each 2 ms, and a UDP socket
// for the variables. Counts the bytes and pictures it took.
class SlowController {
public:
    SlowController() {
        tcp_ = Listen(SOCK_STREAM);
        udp_ = Listen(SOCK_DGRAM);
        listen(tcp_, 16);
        thread_ = std::thread([this] { Serve(); });
        datagrams_ = std::thread([this] {
            char buffer[65536];
            while (running_.load())
                if (recv(udp_, buffer, sizeof buffer, 0) <= 0)
                    break;
        });
    }
    ~SlowController() {
        running_.store(false);
        shutdown(tcp_, SHUT_RDWR);
        shutdown(udp_, SHUT_RDWR);
        close(tcp_);
        close(udp_);
        thread_.join();
        datagrams_.join();
    }
    int TcpPort() const { return Port(tcp_); }
    int UdpPort() const { return Port(udp_); }
    std::uint64_t Pictures() const { return pictures_.load(); }

private:
    static int Listen(int type) {
        const int fd = socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }
    static int Port(int fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    void Serve() {
        std::vector<char> buffer(65536);
        while (running_.load()) {
            const int connection = accept(tcp_, nullptr, nullptr);
            if (connection < 0)
                return;
            while (read(connection, buffer.data(), buffer.size()) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            close(connection);
            pictures_.fetch_add(1);
        }
    }

    int tcp_ = -1;
    int udp_ = -1;
    std::atomic<bool> running_{true};
    std::atomic<std::uint64_t> pictures_{0};
    std::thread thread_;
    std::thread datagrams_;
};

SlowController* g_controller = nullptr;

void LinkPerFrame(benchmark::State& state) {
    CMXNetStatus& link = Hub().netStatus;
    for (auto _ : state)
        link.OnNewVar(MX_VAR_NFRAME, 0);
}
BENCHMARK(LinkPerFrame)->Unit(benchmark::kMicrosecond);

double MiB(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// The link sending to the slow controller for a while: pictures a second and the memory it takes.
void LinkThroughput(double seconds) {
    CMXNetStatus& link = Hub().netStatus;
    const std::uint64_t before = g_controller->Pictures();
    const std::uint64_t memoryBefore = mx::GetProcessMemoryBytes();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int frames = 0;
    while (std::chrono::steady_clock::now() < end) {
        link.OnNewVar(MX_VAR_NFRAME, 0);
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    std::printf(
        "link at 25 frames a second for %.0f s: %.1f pictures a second taken; memory %.1f MiB before, "
        "%.1f MiB after (%d frames)\n",
        seconds, (g_controller->Pictures() - before) / seconds, MiB(memoryBefore),
        MiB(mx::GetProcessMemoryBytes()), frames);
}

// The same pictures through the link library alone.
void PlainPutImage(double seconds) {
    mx::Image picture;
    picture.Create(kWidth, kHeight, 32);
    {
        CMxExImgResult::Slot& slot = Hub().imgResult.SlotAt(0);
        std::lock_guard lock(slot.mutex);
        std::memcpy(picture.Bits(), slot.pixels.data(), slot.pixels.size() * 4);
    }
    std::vector<std::uint8_t> jpeg;
    ImageSaveToMemory(picture, jpeg, 1);
    SlowController controller;
    const std::string peer = "127.0.0.1/1";
    void* module =
        mx_netctrl_TermConnect(nullptr, peer.c_str(), -1, controller.TcpPort(), controller.UdpPort());
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        mx_netctrl_PutImage(module, jpeg.data(), static_cast<int>(jpeg.size()), nullptr, 0);
        ++sent;
    }
    mx_netctrl_Disconnect(module, nullptr);
    std::printf("plain mx_netctrl_PutImage of the same %zu-byte JPEG: %.1f pictures a second (%.1f taken)\n",
                jpeg.size(), sent / seconds, controller.Pictures() / seconds);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!mx::StartWindowSystem(mx::WindowSystemChoice::Headless)) {
        std::fprintf(stderr, "no window system\n");
        return 1;
    }
    mx::Window host;
    host.CreateTopLevel(L"views benchmark", {0, 0, 960, 720});
    g_host = &host;
    CMxEngineExNS::CMxEngineEx21 facade(0, 0);
    g_facade = &facade;
    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    if (facade.Start(host.Handle()) == nullptr) {
        std::fprintf(stderr, "the main window could not be made\n");
        return 1;
    }
    mx::RunMessageLoopUntil([] { return false; }, 500);

    // The link with direct video: every frame event queues the result picture.
    SlowController controller;
    g_controller = &controller;
    CMXNetStatus& link = facade.Hub()->netStatus;
    link.enabled.store(true);
    link.localPortTcp.store(-1);
    // The hub keeps its result buffers at the engine's frame size; they are filled once they have settled.
    facade.Hub()->engine.PutI(MX_VAR_SIZE, kWidth, kHeight);
    facade.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, MX_RESULT_SRC_A), 1);
    mx::RunMessageLoopUntil([] { return false; }, 300);
    facade.Hub()->engine.PutI1(MX_VAR_NFRAME, 5);
    FillResult(0);
    facade.Hub()->engine.PutI1(MX_FILTER_PAUSE, 1);
    {
        // The controller's ports, as the settings would give them.
        struct Ports : CMxEngineExNS::CMxEngineExRegInterface {
            int tcp, udp;
            int GetProfileIntEx(const wchar_t*, const wchar_t* entry, int value) override {
                return std::wcscmp(entry, L"h00_portTCP") == 0   ? tcp
                       : std::wcscmp(entry, L"h00_portUDP") == 0 ? udp
                                                                 : value;
            }
        } ports;
        ports.tcp = controller.TcpPort();
        ports.udp = controller.UdpPort();
        ports.Connect(&facade);
        link.LoadSettings();
        ports.Connect(nullptr);
    }
    link.SetHostText(0, L"127.0.0.1");
    link.ConnectLink(0);

    benchmark::RunSpecifiedBenchmarks();
    LinkThroughput(seconds);
    PlainPutImage(seconds);
    link.DisconnectAll();
    facade.Stop();
    mx::StopWindowSystem();
    return 0;
}
