// libmxamcap.so as a host loads it: its exports, and registration through them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace {

TEST(CaptureLibrary, ExportsTheRegistrationEntryPointsAndTheCaptureWindow) {
    void* library = dlopen(MX_AMCAP_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = std::int32_t (*)();
    auto registerServer = reinterpret_cast<Entry>(dlsym(library, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<Entry>(dlsym(library, "DllUnregisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    using Check = bool (*)();
    auto check = reinterpret_cast<Check>(dlsym(library, "_ZN9CAMCapWnd16CheckRegisterDLLEv"));
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check());
    EXPECT_EQ(registerServer(), 0);
    EXPECT_TRUE(check());
    EXPECT_EQ(unregisterServer(), 0);
    EXPECT_NE(dlsym(library, "_ZTV9CAMCapWnd"), nullptr);
    // The capture window's interface: its construction, playback, camera values and queries.
    for (const char* member :
         {"_ZN9CAMCapWndC1Ev", "_ZN9CAMCapWnd7PlayAVIEPKwS1_d", "_ZNK9CAMCapWnd14GetCamDefaultsB5cxx11Ev",
          "_ZN9CAMCapWnd15GetThermalImageEPjPiS1_PdS2_", "_ZN9CAMCapWnd9CmdFilterEPKwS1_S1_S1_",
          "_ZNK9CAMCapWnd12GetVideoTypeEv", "_ZN9CAMCapWnd6CreateEPKwS1_jRKN2mx4RECTEPNS2_6WindowEjPv"})
        EXPECT_NE(dlsym(library, member), nullptr) << member;
    // The library's inside stays inside.
    EXPECT_EQ(dlsym(library, "_ZN13CAMCapWndBase14UpdateDevicesEb"), nullptr);
    EXPECT_EQ(dlsym(library, "_Z16EnsureGStreamerv"), nullptr);
    // The window layer is a library of its own, which the capture library uses and does not carry.
    void* frame = dlsym(library, "_ZN2mx17ShowPropertyFrameEPNS_6WindowENS_5POINTESt17basic_string_"
                                 "viewIwSt11char_traitsIwEERSt6vectorINS_12PropertyPageESaIS8_EE");
    Dl_info found{};
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(dladdr(frame, &found), 0);
    EXPECT_EQ(std::string(found.dli_fname).find("libmxamcap"), std::string::npos) << found.dli_fname;
}

} // namespace
