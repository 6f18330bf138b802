// libmxamcap.so as a host loads it: its exports, and registration through them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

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
    // The library's inside stays inside.
    EXPECT_EQ(dlsym(library, "_ZN13CAMCapWndBase14UpdateDevicesEb"), nullptr);
    EXPECT_EQ(dlsym(library, "_Z16EnsureGStreamerv"), nullptr);
}

} // namespace
