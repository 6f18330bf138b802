// The engine with the real face library: CvBridge loaded by name from the engine's folder finds the face of a
// photograph that ships with Debian through the engine's frontal cascade setting, where OpenCV called
// directly finds it; the face module turns it into the stored-row rectangle of its formula.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/FaceLibrary.h"
#include "platform/CvBridge/CCascadeFaceDetector.h"
#include "platform/CvBridge/tests/support/Portrait.h"

namespace {

using mx::test::Picture;

// The engine's grey of a colour picture: max(G, B / 2, R / 2).
Picture Grey(const Picture& colour) {
    Picture grey{colour.width, colour.height, 8, {}};
    grey.pixels.resize(static_cast<std::size_t>(colour.width) * colour.height);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
        const unsigned char* p = &colour.pixels[3 * i];
        grey.pixels[i] =
            std::max({p[1], static_cast<unsigned char>(p[0] / 2), static_cast<unsigned char>(p[2] / 2)});
    }
    return grey;
}

// OpenCV on the picture turned top-down, with the engine's default settings: quality 4, faces 50 (the
// library detector's smallest-size cap) to 4000 pixels.
std::vector<cv::Rect> DetectDirectly(const Picture& grey) {
    mx::PrepareOpenCvThreads();
    cv::Mat topDown(grey.height, grey.width, CV_8UC1);
    for (int row = 0; row < grey.height; ++row)
        std::memcpy(topDown.ptr(grey.height - 1 - row),
                    grey.pixels.data() + static_cast<std::size_t>(row) * grey.width,
                    static_cast<std::size_t>(grey.width));
    cv::CascadeClassifier classifier(std::string(MX_CASCADE_SYSTEM_DIR) +
                                     "/haarcascade_frontalface_default.xml");
    std::vector<cv::Rect> found;
    classifier.detectMultiScale(topDown, found, mx::CCascadeFaceDetector::kPyramidStep, 4, 0,
                                cv::Size(50, 50), cv::Size(4000, 4000));
    return found;
}

class EngineFaceLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        colour = mx::test::LoadPortrait();
        ASSERT_GT(colour.width, 64) << mx::test::kPortraitFile;
        grey = Grey(colour);
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        store = engine->GetConfig();
        store->SetDefaults();
    }

    Picture colour;
    Picture grey;
    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
};

TEST_F(EngineFaceLibrary, IsLoadedByNameFromTheEnginesFolder) {
    EXPECT_NE(GetFaceLibrary(), nullptr);
}

TEST_F(EngineFaceLibrary, TheHostsDetectorFindsTheFaceOpenCvFinds) {
    const std::vector<cv::Rect> expected = DetectDirectly(grey);
    ASSERT_EQ(expected.size(), 1u);
    std::unique_ptr<COCV_Face> detector(
        static_cast<COCV_Face*>(engine->CreateFaceEngine(L".\\ocv\\ms_face.xml")));
    ASSERT_TRUE(detector);
    int x[4], y[4], w[4], h[4], key[4];
    ASSERT_EQ(engine->FaceDetect(detector.get(), x, y, w, h, key, grey.pixels.data(), grey.width, grey.height,
                                 8, 4),
              1);
    EXPECT_EQ(x[0], expected[0].x);
    EXPECT_EQ(y[0], expected[0].y);
    EXPECT_EQ(w[0], expected[0].width);
    EXPECT_EQ(h[0], expected[0].height);
    EXPECT_EQ(engine->CreateFaceEngine(L"/no/such/cascade.xml"), nullptr);
}

TEST_F(EngineFaceLibrary, TheFaceModuleTracksTheFaceInStoredRows) {
    const std::vector<cv::Rect> expected = DetectDirectly(grey);
    ASSERT_EQ(expected.size(), 1u);
    const cv::Rect& f = expected[0];
    const int W = grey.width;
    const int H = grey.height;
    const mx::RECT stored{std::clamp(f.x, 0, W - 1), std::clamp(H - 1 - f.y - f.height, 0, H - 1),
                          std::clamp(f.x + f.width, 0, W - 1),
                          std::clamp(H - 1 - f.y + f.height / 3, 0, H - 1)};
    auto face = std::make_shared<CMXEngineFace>(engine);
    // The colour picture: the module makes the engine's grey of it itself.
    const mx::RECT centre{stored.left + 10, stored.top + 10, stored.left + 20, stored.top + 20};
    ASSERT_TRUE(face->DetectInRect(colour.pixels.data(), W, H, 24, centre));
    std::vector<mx::RECT> rects;
    face->Tracker().GetRects(rects, nullptr);
    EXPECT_EQ(rects[0].left, stored.left);
    EXPECT_EQ(rects[0].top, stored.top);
    EXPECT_EQ(rects[0].right, stored.right);
    EXPECT_EQ(rects[0].bottom, stored.bottom);
    EXPECT_FALSE(face->DetectInRect(colour.pixels.data(), W, H, 24, {0, 0, 5, 5}));
}

} // namespace
