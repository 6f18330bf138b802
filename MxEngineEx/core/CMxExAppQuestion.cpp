// What the hub gives the question test: its main window, capture window, picture, graph and sound queue.
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Clock.h"

bool CMxExApp::IsCaptureActive() {
    // A recording replaces the preview: a test goes on while its video is recorded.
    return video.HasCaptureWindow() && (video.IsPreviewing() || video.IsCapturing());
}

void CMxExApp::ShowPicture(const std::wstring& path, std::uint64_t parameter) {
    // The colour test of the question whose picture this is, read before the main window's lock.
    std::lock_guard order(colourTestMutex_);
    std::optional<CMxExColourTest> test = ld.CurrentColourTest();
    WithFrame([&](CMxExFrame& main) {
        main.ShowPicture(path, parameter);
        main.overlay.SetColourTest(std::move(test));
    });
}

void CMxExApp::RefreshColourTest() {
    std::lock_guard order(colourTestMutex_);
    std::optional<CMxExColourTest> test = ld.CurrentColourTest();
    WithFrame([&](CMxExFrame& main) { main.overlay.SetColourTest(std::move(test)); });
}

void CMxExApp::ResetGraphTime() {
    const auto now = static_cast<unsigned long long>(timer.GetTimeMKS());
    WithFrame([now](CMxExFrame& main) { main.graph.Reset(now); });
}

void CMxExApp::SetGraphPeriod(double seconds) {
    if (WithFrame([&](CMxExFrame& main) { main.graph.SetPeriod(seconds); }))
        CNewVarEvent::Dispatch(this, MX_INFO_GRAPH_PERIOD, 0, GetCoreId());
}

void CMxExApp::PlaySoundFile(const std::wstring& path) {
    sound.Push(0, 0.0f, 0.0f, path, mx::GetTickCount64());
}

void CMxExApp::ForEachChildHub(const std::function<void(CMxExHub&)>& visit) {
    ForEachChild([&](CMxExApp& child) { visit(child); });
}
