// The front's own bodies of the host callbacks: an engine hosted by the bare front starts from its built-in
// defaults and forgets every change when it ends.
#include "MxEngine/front/CMxEngine21.h"

#include "MxEngine/include/CMXEngineBaseRef.h"

CMxEngine21::CMxEngine21(HostOnly) {}

int CMxEngine21::GetProfileIntEx(const wchar_t*, const wchar_t*, int defaultValue) {
    return defaultValue;
}

void CMxEngine21::WriteProfileIntEx(const wchar_t*, const wchar_t*, int) {}

int CMxEngine21::GetProfileStringEx(const wchar_t*, const wchar_t*, wchar_t*, int, const wchar_t*) {
    return 0;
}

void CMxEngine21::WriteProfileStringEx(const wchar_t*, const wchar_t*, const wchar_t*) {}

int CMxEngine21::GetProfileBinEx(const wchar_t*, const wchar_t*, void*, int) {
    return 0;
}

void CMxEngine21::WriteProfileBinEx(const wchar_t*, const wchar_t*, void*, int) {}

int CMxEngine21::ReadURL(const wchar_t*, wchar_t*, void*, int) {
    return 0;
}

int CMxEngine21::md5(const char*, unsigned char*) {
    return 0;
}

void* CMxEngine21::CreateFaceEngine(const wchar_t* cascadePath) {
    return engine != nullptr ? engine->CreateFaceEngine(cascadePath) : nullptr;
}

int CMxEngine21::FaceDetect(void* faceEngine, int* x, int* y, int* width, int* height, int* extra,
                            unsigned char* bits, long imageWidth, long imageHeight, long bitsPerPixel) {
    if (engine == nullptr)
        return 0;
    return engine->FaceDetect(faceEngine, x, y, width, height, extra, bits, static_cast<int>(imageWidth),
                              static_cast<int>(imageHeight), static_cast<int>(bitsPerPixel),
                              kMaxDetectedFaces);
}

// A front gives back what its constructor took. A host-only object's engine belongs to the derived host,
// which has deleted it by now.
CMxEngine21::~CMxEngine21() {
    if (release_ != nullptr)
        release_(this, engine);
}
