// The engine's host callbacks over the hub's settings interface, the platform's HTTP client and the system's
// MD5.
#include "MxEngineEx/core/CMxExEngine.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "platform/base/MxMD5.h"
#include "platform/base/Text.h"
#include "platform/net/HttpClient.h"

namespace {

// Answers the engine's host callbacks with services the engine does not have itself. Every
// settings call takes one path: CoreGroup turns the section into this core's group name in a
// buffer on the caller's stack, and the same-named member of the settings interface gets that
// group. The interface is loaded from the hub at each call, so until the hub has one, reads fall
// back and writes are dropped. ReadURL and md5 use no settings and write only to the buffers they
// are given.
constexpr int kErrorTextChars = 1024;

} // namespace

CMxExEngine::CMxExEngine(CMxExApp* hub, int gpu) : CMxEngine21(-1, gpu) {
    // The base constructor has already run here, and C++ would not have dispatched its virtual
    // calls to this class's overrides.
    app = hub;
}

CMxExEngine::~CMxExEngine() = default;

// On null the group is left unwritten, so callers must test the result before they use it. Taking
// the array by reference keeps its length for std::size.
CMxEngineExNS::CMxEngineExRegInterface* CMxExEngine::CoreGroup(const wchar_t* section,
                                                               wchar_t (&group)[1024]) {
    // One load serves both the test and the call, so a change of the hub's pointer in between
    // cannot turn a tested pointer into null.
    CMxEngineExNS::CMxEngineExRegInterface* settings = app != nullptr ? app->reg.load() : nullptr;
    if (settings == nullptr || section == nullptr)
        return nullptr;
    settings->RegCoreGroup(section, group, std::size(group));
    return settings;
}

int CMxExEngine::GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    wchar_t group[1024];
    CMxEngineExNS::CMxEngineExRegInterface* settings = CoreGroup(section, group);
    if (settings == nullptr)
        return defaultValue;
    return settings->GetProfileIntEx(group, entry, defaultValue);
}

void CMxExEngine::WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) {
    wchar_t group[1024];
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = CoreGroup(section, group))
        settings->WriteProfileIntEx(group, entry, value);
}

int CMxExEngine::GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                                    const wchar_t* defaultValue) {
    wchar_t group[1024];
    CMxEngineExNS::CMxEngineExRegInterface* settings = CoreGroup(section, group);
    // Without settings the buffer stays as it was and defaultValue is not copied into it.
    if (settings == nullptr)
        return 0;
    return settings->GetProfileStringEx(group, entry, buffer, size, defaultValue);
}

void CMxExEngine::WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    wchar_t group[1024];
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = CoreGroup(section, group))
        settings->WriteProfileStringEx(group, entry, value);
}

int CMxExEngine::GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size) {
    wchar_t group[1024];
    CMxEngineExNS::CMxEngineExRegInterface* settings = CoreGroup(section, group);
    if (settings == nullptr)
        return 0;
    return settings->GetProfileBinEx(group, entry, buffer, size);
}

void CMxExEngine::WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int size) {
    wchar_t group[1024];
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = CoreGroup(section, group))
        settings->WriteProfileBinEx(group, entry, data, size);
}

// The body's bytes are handed over as they came: a character that the size cuts in two stays cut.
int CMxExEngine::ReadURL(const wchar_t* url, wchar_t* errorText, void* buffer, int size) {
    wchar_t localError[kErrorTextChars];
    // Success is judged by this text at the end, so it needs storage even when the caller wants
    // none. A caller's errorText must hold 1024 characters, since no size comes with it.
    wchar_t* error = errorText != nullptr ? errorText : localError;
    error[0] = L'\0';
    // One byte is kept for the closing zero: size 100 fetches at most 99 bytes. With no usable
    // buffer the request still goes out, with capacity 0.
    const std::size_t capacity = buffer != nullptr && size > 0 ? static_cast<std::size_t>(size) - 1 : 0;
    std::vector<char> body(capacity);
    const mx::HttpResponse response =
        mx::HttpGet(mx::WideToUtf8(url != nullptr ? url : L""), body.data(), capacity);
    if (!response.error.empty()) {
        const std::wstring text = mx::Utf8ToWide(response.error);
        const std::size_t kept = std::min<std::size_t>(text.size(), kErrorTextChars - 1);
        std::wmemcpy(error, text.data(), kept);
        error[kept] = L'\0';
    }
    // The buffer is cleared on failure too, so no part of a broken transfer reaches the caller.
    if (buffer != nullptr && size > 0) {
        std::memset(buffer, 0, static_cast<std::size_t>(size));
        if (response.error.empty() && response.received > 0)
            std::memcpy(buffer, body.data(), response.received);
    }
    return error[0] == L'\0' ? 1 : 0;
}

int CMxExEngine::md5(const char* text, unsigned char* digest) {
    if (text == nullptr || digest == nullptr)
        return 0;
    MD5_CTX context;
    MD5Init(&context);
    // Hashing stops at the terminator; an empty text still gives a full digest.
    MD5Update(&context, text, static_cast<unsigned>(std::strlen(text)));
    MD5Finish(&context);
    std::memcpy(digest, context.digest, sizeof context.digest);
    return static_cast<int>(sizeof context.digest);
}
