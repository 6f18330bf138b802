// The engine's face bridge (slots 160 and 161) over a stub face library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/tests/support/StubFaceLibrary.h"

namespace {

using facetest::StubFaceLibrary;

class FaceBridgeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use host.Engine()
    // without checking it.
    void SetUp() override { ASSERT_NE(host.CreateEngine(), nullptr); }

    // Order matters: scope takes the address of library, and host, declared last, is destroyed
    // first, while both still exist.
    StubFaceLibrary library;
    facetest::FaceLibraryScope scope{&library};
    TestHost host;
};

TEST_F(FaceBridgeTest, DetectorsAreMadeOnlyForAcceptedCascades) {
    EXPECT_EQ(host.Engine()->CreateFaceEngine(L"cascade.txt"), nullptr);
    EXPECT_EQ(host.Engine()->CreateFaceEngine(nullptr), nullptr);
    void* detector = host.CreateFaceEngine(L"cascade.xml"); // through the host's own slot 9
    ASSERT_NE(detector, nullptr);
    // The slot returns a void pointer that the caller owns; it must be cast back, because deleting
    // a void pointer is undefined.
    delete static_cast<COCV_Face*>(detector);
}

TEST_F(FaceBridgeTest, DetectionCopiesTheFacesItHasRoomFor) {
    library.faces = {{100, 50, 90, 90, 7}, {10, 20, 30, 40, 1}, {1, 2, 3, 4, 5}};
    std::unique_ptr<COCV_Face> detector(static_cast<COCV_Face*>(host.Engine()->CreateFaceEngine(L"f.xml")));
    ASSERT_TRUE(detector);
    std::vector<unsigned char> picture(64 * 48, 0);
    constexpr int kRoom = CMxEngineHost::kMaxDetectedFaces;
    int x[kRoom], y[kRoom], w[kRoom], h[kRoom], key[kRoom];
    // Fatal on a wrong count, since the arrays start uninitialised and the checks below read
    // entries 0 and 1.
    ASSERT_EQ(host.FaceDetect(detector.get(), x, y, w, h, key, picture.data(), 64, 48, 8), 3); // host slot 10
    EXPECT_EQ(x[0], 100);
    EXPECT_EQ(y[0], 50);
    EXPECT_EQ(key[0], 7);
    EXPECT_EQ(h[1], 40);
    // The host's slot gives room for kMaxDetectedFaces faces, whatever the library reports.
    library.faces.assign(kRoom + 50, {1, 2, 3, 4, 5});
    std::unique_ptr<COCV_Face> crowded(static_cast<COCV_Face*>(host.Engine()->CreateFaceEngine(L"f.xml")));
    EXPECT_EQ(host.FaceDetect(crowded.get(), x, y, w, h, key, picture.data(), 64, 48, 8), kRoom);
    // Two entries of room: two faces, the third is left out.
    int x2[3] = {-1, -1, -1}, y2[3], w2[3], h2[3], key2[3];
    // The last argument is the room. The arrays hold three entries, so a face written beyond it
    // would show in x2[2].
    EXPECT_EQ(host.Engine()->FaceDetect(detector.get(), x2, y2, w2, h2, key2, picture.data(), 64, 48, 8, 2),
              2);
    EXPECT_EQ(x2[2], -1);
}

TEST_F(FaceBridgeTest, NothingFoundOrBadInputWritesNothing) {
    std::unique_ptr<COCV_Face> detector(static_cast<COCV_Face*>(host.Engine()->CreateFaceEngine(L"f.xml")));
    std::vector<unsigned char> picture(64 * 48, 0);
    int x[1] = {-5}, y[1], w[1], h[1], key[1];
    // There is room for one face, so the 0 comes from the empty library.faces; x[0] keeps its
    // marker -5.
    EXPECT_EQ(host.Engine()->FaceDetect(detector.get(), x, y, w, h, key, picture.data(), 64, 48, 8, 1), 0);
    EXPECT_EQ(x[0], -5);
    library.faces = {{1, 2, 3, 4, 5}};
    // This detector has a face to report, so each row using it fails only through its one bad
    // argument.
    std::unique_ptr<COCV_Face> finding(static_cast<COCV_Face*>(host.Engine()->CreateFaceEngine(L"f.xml")));
    struct Case {
        const char* what;
        void* face;
        unsigned char* pixels;
        int width, bpp, capacity;
    };
    const Case cases[] = {
        {"no detector", nullptr, picture.data(), 64, 8, 1},
        {"no picture", finding.get(), nullptr, 64, 8, 1},
        {"no width", finding.get(), picture.data(), 0, 8, 1},
        {"refused depth", finding.get(), picture.data(), 64, 16, 1},
        {"no room", finding.get(), picture.data(), 64, 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            host.Engine()->FaceDetect(c.face, x, y, w, h, key, c.pixels, c.width, 48, c.bpp, c.capacity), 0)
            << c.what;
        EXPECT_EQ(x[0], -5) << c.what;
    }
}

TEST_F(FaceBridgeTest, TheFrameRoadHandsOverOnlyFramesTheFaceModuleCanUse) {
    CMXEngineConfig* store = host.Engine()->GetConfig();
    store->SetDefaults();
    std::vector<unsigned char> picture(128 * 128, 0);
    struct Case {
        const char* what;
        int frame;
        bool pixels;
        int width, height;
        int enable;
        bool made;
    };
    // The row that makes faceMain stands last, because nothing here clears it between rows. Its 65
    // x 65 frame is just past the refused side of 64, as frame 5 is past frame 4.
    const Case cases[] = {
        {"frame 4", 4, true, 128, 128, 1, false},      {"64 wide", 5, true, 64, 128, 1, false},
        {"64 high", 5, true, 128, 64, 1, false},       {"no pixels", 5, false, 128, 128, 1, false},
        {"switched off", 5, true, 128, 128, 0, false}, {"frame 5", 5, true, 65, 65, 1, true},
    };
    for (const Case& c : cases) {
        store->PutI1(MX_VAR_NFRAME, c.frame, 0, false);
        store->PutI1(MX_FACE_ENABLE, c.enable, 0, false);
        host.Engine()->OnFrameFace(c.pixels ? picture.data() : nullptr, c.width, c.height);
        CMXEngineProcCore* core = host.Engine()->GetCore();
        // Taken only after OnFrameFace has returned, and released at the end of each pass.
        mx::CritSecLock hold(core->coreLock);
        EXPECT_EQ(core->faceMain != nullptr, c.made) << c.what;
    }
}

} // namespace
