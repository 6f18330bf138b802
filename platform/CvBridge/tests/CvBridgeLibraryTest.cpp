// libCvBridge.so as the engine meets it: loaded by its Windows name, used through its two exports alone, with
// the cascade the settings name and the cascade folders of an installed system.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/CvBridge/COCV_Face.h"
#include "platform/CvBridge/tests/support/Portrait.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/base/tests/DynamicSymbols.h"

namespace mx {
namespace {

std::wstring BinFolder() {
    return GetModuleFolder(reinterpret_cast<const void*>(&BinFolder));
}

TEST(CvBridgeLibraryTest, ExportsOnlyMakingAndReleasingDetectors) {
    const std::string library = WideToUtf8(BinFolder() + MapLibraryName(L"CvBridge.dll"));
    std::vector<std::string> names = test::DefinedDynamicSymbols(library);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kCvBridgeCreateFace, kCvBridgeDestroyFace})) << library;
}

TEST(CvBridgeLibraryTest, LoadsByNameAndFindsTheFace) {
    const test::Picture portrait = test::LoadPortrait();
    ASSERT_FALSE(portrait.pixels.empty()) << "cannot read " << test::kPortraitFile;

    HMODULE module = LoadLibraryW((BinFolder() + L"CvBridge.dll").c_str());
    ASSERT_NE(module, nullptr) << GetLastLoadError();
    const auto create = reinterpret_cast<CvBridgeCreateFaceFn>(GetProcAddress(module, kCvBridgeCreateFace));
    const auto destroy =
        reinterpret_cast<CvBridgeDestroyFaceFn>(GetProcAddress(module, kCvBridgeDestroyFace));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    COCV_Face* face = create();
    ASSERT_NE(face, nullptr);
    // The settings' default; beside the test program there is no such file, so the packaged cascade stands
    // in.
    EXPECT_TRUE(face->SetPath(L".\\ocv\\ms_face.xml"));
    EXPECT_TRUE(face->Configure(1.0f, 4, 50, 4000));
    EXPECT_TRUE(face->SetImage(portrait.pixels.data(), portrait.width, portrait.height, 24));
    ASSERT_EQ(face->Process(0), 1);
    int x = 0, y = 0, w = 0, h = 0, key = -1;
    EXPECT_TRUE(face->GetFace(0, x, y, w, h, key));
    EXPECT_GT(w, 100);
    EXPECT_EQ(w, h);
    EXPECT_LT(y + h, portrait.height * 2 / 3) << "y counts from the top of the portrait";
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(face->GetFace(1, x, y, w, h, key));
    // Bad input across the boundary answers, it does not throw.
    EXPECT_FALSE(face->SetPath(L".\\ocv\\missing.xml"));
    EXPECT_FALSE(face->SetImage(nullptr, 10, 10, 8));
    EXPECT_EQ(face->Process(0), 0);
    destroy(face);
    destroy(nullptr);

    EXPECT_TRUE(FreeLibrary(module));
}

} // namespace
} // namespace mx
