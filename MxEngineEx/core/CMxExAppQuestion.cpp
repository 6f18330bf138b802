// What the hub gives the question test: its main window, capture window, picture, graph and sound queue.
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Clock.h"

bool CMxExApp::IsCaptureActive() {
    // A recording replaces the preview: a test goes on while its video is recorded.
    return video.HasCaptureWindow() && (video.IsPreviewing() || video.IsCapturing());
}

void CMxExApp::ShowPicture(const std::wstring& path, std::uint64_t parameter) {
    WithFrame([&](CMxExFrame& main) { main.ShowPicture(path, parameter); });
}

void CMxExApp::RefreshColourTest() {
    WithFrame([](CMxExFrame& main) { main.overlay.RefreshColourTest(); });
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
