// The engine builds as the front meets them: shared libraries loaded by name that export engineCreateBase
// alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/base/tests/DynamicSymbols.h"

namespace {

// The function's own address tells which module it is compiled into, so the folder doesn't depend
// on the working directory. File names are appended to it directly, so it has to end in a
// separator.
std::wstring BinFolder() {
    return mx::GetModuleFolder(reinterpret_cast<const void*>(&BinFolder));
}

class EngineLibraryTest : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(EngineLibraryTest, ExportsOnlyTheFactory) {
    // The symbols are read from the file itself, so the name is mapped to the platform's here; the
    // loading test hands LoadLibraryW the unmapped one.
    const std::string path = mx::WideToUtf8(BinFolder() + mx::MapLibraryName(GetParam()));
    EXPECT_EQ(mx::test::DefinedDynamicSymbols(path), std::vector<std::string>{"engineCreateBase"}) << path;
}

TEST_P(EngineLibraryTest, LoadsByNameAndMakesEngines) {
    const std::wstring path = BinFolder() + GetParam();
    mx::HMODULE module = mx::LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr) << mx::GetLastLoadError();
    auto create = reinterpret_cast<EngineCreateBaseFn>(mx::GetProcAddress(module, "engineCreateBase"));
    ASSERT_NE(create, nullptr);
    {
        // The hosts are declared before the engines are made and outlive them, and this scope ends
        // before FreeLibrary, while the engines' code is still loaded.
        TestHost firstHost, secondHost;
        CMXEngineBaseRef* first = create(&firstHost, -1);
        CMXEngineBaseRef* second = create(&secondHost, -1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        first->Init(7);
        second->Init(7);
        EXPECT_EQ(first->GetInstance(), first);
        // Engines of one library share the instance: the second reports the first, and only the
        // first has its start setting at 1.
        EXPECT_EQ(second->GetInstance(), first);
        EXPECT_EQ(*first->GetConfig()->GetI2(MX_VAR_ENGINE_START, 0), 1);
        EXPECT_EQ(*second->GetConfig()->GetI2(MX_VAR_ENGINE_START, 0), 0);
        EXPECT_EQ(first->GetHost(), &firstHost);

        // The engine reaches its settings through the host's virtual functions.
        firstHost.WriteProfileIntEx(L"engine", L"filterNSkip", 33);
        first->Start();
        EXPECT_EQ(*first->GetConfig()->GetI1(MX_FILTER_NSKIP, 0), 33);

        first->Stop(false);
        second->Stop(false);
        // The second engine goes first, to show that its end leaves the shared instance alone.
        delete static_cast<CMXEngineBase*>(second);
        EXPECT_EQ(first->GetInstance(), first);
        delete static_cast<CMXEngineBase*>(first);
    }
    EXPECT_TRUE(mx::FreeLibrary(module));
}

INSTANTIATE_TEST_SUITE_P(Builds, EngineLibraryTest,
                         ::testing::Values(L"MxEngineAVX.dll", L"MxEngineSSE.dll"
#if MX_GPU_ENGINE_BUILT
                                           ,
                                           L"MxEngineGPU.dll"
#endif
                                           ),
                         [](const auto& info) {
                             // Skips the 8 characters of "MxEngine" and keeps 3, so
                             // "MxEngineAVX.dll" gives "AVX"; these must differ between builds, as
                             // test names have to be unique.
                             return mx::WideToUtf8(std::wstring(info.param).substr(8, 3));
                         });

} // namespace
