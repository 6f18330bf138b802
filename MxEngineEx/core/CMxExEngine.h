// The hub's engine object: the engine front, whose host callbacks keep the engine's settings in the core's
// groups of the hub's settings interface, fetch URLs and compute MD5 digests.
#pragma once

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"

class CMxExApp;

class CMxExEngine : public CMxEngine21 {
public:
    // Loads the engine build and makes the engine; the overrides below take effect once the hub is set.
    CMxExEngine(CMxExApp* hub, int gpu);
    ~CMxExEngine() override;

    // Each forwards to the settings interface member of the same name, with the section replaced by the
    // core's group of it ("2\engine" for the section "engine" on core 2).
    int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) override;
    void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override;
    int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                           const wchar_t* defaultValue) override;
    void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override;
    int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size) override;
    void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int size) override;
    // Fetches the whole body, at most size - 1 bytes of it, into buffer, the rest of its size bytes zero.
    // 1 when no error text came; otherwise 0, the reason (at most 1023 characters and a zero) in errorText.
    int ReadURL(const wchar_t* url, wchar_t* errorText, void* buffer, int size) override;
    // The 16 digest bytes of text into digest (only those); 16, or 0 for null arguments.
    int md5(const char* text, unsigned char* digest) override;

private:
    // The hub's settings interface, with the group of section for this core; null while the hub has none.
    CMxEngineExNS::CMxEngineExRegInterface* CoreGroup(const wchar_t* section, wchar_t (&group)[1024]);

    CMxExApp* app = nullptr;
};
