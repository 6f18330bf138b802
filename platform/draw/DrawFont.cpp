// The draw fonts: the private font file is registered by the first holder of the process and removed by the
// last; every font is made under the process's font lock.
#include "platform/draw/DrawFont.h"

#include <mutex>

#include "platform/base/System.h"
#include "platform/draw/PrivateFont.h"

namespace {

struct FontRegistration {
    std::mutex lock;
    int holders = 0;
    std::wstring file; // registered while holders > 0
    std::wstring face; // the registered file's family; empty when it could not be registered
    std::wstring testFile;
};

FontRegistration& Registration() {
    static FontRegistration* registration = new FontRegistration; // lives until the process ends
    return *registration;
}

} // namespace

DrawFont::DrawFont() {
    FontRegistration& shared = Registration();
    std::lock_guard lock(shared.lock);
    if (shared.holders++ == 0) {
        shared.file =
            shared.testFile.empty()
                ? mx::GetModuleFolder(reinterpret_cast<const void*>(&Registration)) + L"ARIALUNI.TTF"
                : shared.testFile;
        shared.face = mx::AddPrivateFont(shared.file);
    }
}

DrawFont::~DrawFont() {
    FontRegistration& shared = Registration();
    std::lock_guard lock(shared.lock);
    font_.reset();
    if (--shared.holders == 0) {
        if (!shared.face.empty())
            mx::RemovePrivateFont(shared.file);
        shared.face.clear();
    }
}

void DrawFont::CreateDrawFont(int height, int weight) {
    FontRegistration& shared = Registration();
    std::lock_guard lock(shared.lock);
    if (font_ && height_ == height)
        return;
    height_ = height;
    // A face that is not installed still gives a font: the lookup falls back to its nearest match.
    font_.emplace(mx::FontRequest{height, weight, shared.face.empty() ? L"Arial Unicode MS" : shared.face});
}

void DrawFont::ReleaseDrawFont() {
    std::lock_guard lock(Registration().lock);
    font_.reset();
}

void DrawFont::SetFontFileForTesting(std::wstring path) {
    std::lock_guard lock(Registration().lock);
    Registration().testFile = std::move(path);
}

std::wstring DrawFont::PrivateFace() {
    std::lock_guard lock(Registration().lock);
    return Registration().face;
}
