// The engine's face bridge (slots 160 and 161) over a stub face library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/modules/COCV_Face.h"

namespace {

struct Face {
    int x, y, w, h, key;
};

class StubDetector : public COCV_Face {
public:
    explicit StubDetector(std::vector<Face> faces) : faces_(std::move(faces)) {}
    bool SetPath(const wchar_t* path) override { return std::wstring(path).ends_with(L".xml"); }
    void Configure(float, int, int, int) override {}
    void SetImage(const unsigned char*, int width, int height, int bpp) override {
        size_ = width * height * bpp;
    }
    int Process(int) override { return size_ > 0 ? static_cast<int>(faces_.size()) : 0; }
    void GetFace(int i, int& x, int& y, int& w, int& h, int& key) override {
        const Face& f = faces_[static_cast<std::size_t>(i)];
        x = f.x, y = f.y, w = f.w, h = f.h, key = f.key;
    }

private:
    std::vector<Face> faces_;
    int size_ = 0;
};

class StubLibrary : public CFaceLibrary {
public:
    std::vector<Face> faces;
    std::unique_ptr<COCV_Face> CreateDetector() override { return std::make_unique<StubDetector>(faces); }
};

class FaceBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.CreateEngine(), nullptr);
        SetFaceLibrary(&library);
    }
    void TearDown() override { SetFaceLibrary(nullptr); }

    StubLibrary library;
    TestHost host;
};

TEST_F(FaceBridgeTest, DetectorsAreMadeOnlyForAcceptedCascades) {
    EXPECT_EQ(host.Engine()->CreateFaceEngine(L"cascade.txt"), nullptr);
    EXPECT_EQ(host.Engine()->CreateFaceEngine(nullptr), nullptr);
    void* detector = host.CreateFaceEngine(L"cascade.xml"); // through the host's own slot 9
    ASSERT_NE(detector, nullptr);
    delete static_cast<COCV_Face*>(detector);

    SetFaceLibrary(nullptr);
    EXPECT_EQ(host.Engine()->CreateFaceEngine(L"cascade.xml"), nullptr);
}

TEST_F(FaceBridgeTest, DetectionCopiesEveryFace) {
    library.faces = {{100, 50, 90, 90, 7}, {10, 20, 30, 40, 1}};
    std::unique_ptr<COCV_Face> detector(static_cast<COCV_Face*>(host.Engine()->CreateFaceEngine(L"f.xml")));
    ASSERT_TRUE(detector);
    std::vector<unsigned char> picture(64 * 48, 0);
    int x[2], y[2], w[2], h[2], key[2];
    ASSERT_EQ(host.FaceDetect(detector.get(), x, y, w, h, key, picture.data(), 64, 48, 8), 2);
    EXPECT_EQ(x[0], 100);
    EXPECT_EQ(y[0], 50);
    EXPECT_EQ(key[0], 7);
    EXPECT_EQ(h[1], 40);
}

TEST_F(FaceBridgeTest, NothingFoundWritesNothing) {
    std::unique_ptr<COCV_Face> detector(static_cast<COCV_Face*>(host.Engine()->CreateFaceEngine(L"f.xml")));
    std::vector<unsigned char> picture(64 * 48, 0);
    int x[1] = {-5}, y[1], w[1], h[1], key[1];
    EXPECT_EQ(host.Engine()->FaceDetect(detector.get(), x, y, w, h, key, picture.data(), 64, 48, 8), 0);
    EXPECT_EQ(x[0], -5);
    EXPECT_EQ(host.Engine()->FaceDetect(nullptr, x, y, w, h, key, picture.data(), 64, 48, 8), 0);
    EXPECT_EQ(host.Engine()->FaceDetect(detector.get(), x, y, w, h, key, nullptr, 64, 48, 8), 0);
}

} // namespace
