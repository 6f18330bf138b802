// The detector over a real photograph and Debian's frontal cascade, against OpenCV called directly with the
// same parameters; and every kind of bad input, which must give false or 0.
#include "platform/CvBridge/CCascadeFaceDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/CvBridge/tests/support/Portrait.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace mx {
namespace {

namespace fs = std::filesystem;
using test::Picture;

const fs::path kFrontalCascade = fs::path(MX_CASCADE_SYSTEM_DIR) / "haarcascade_frontalface_default.xml";

// A face as GetFace reports it, in the picture's pixels with y from the top. The defaulted
// equality lets whole vectors be compared, so the order of the faces counts as well as their boxes
// and keys.
struct Face {
    int x, y, width, height, key;
    bool operator==(const Face&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints faces readably when a comparison
// fails; it must stay in the namespace of Face.
std::ostream& operator<<(std::ostream& out, const Face& f) {
    return out << "(" << f.x << ", " << f.y << ", " << f.width << " x " << f.height << ", key " << f.key
               << ")";
}

// Takes a picture through the calls in their required order: SetImage, Process, then GetFace for
// each index. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value. A refused picture gives an empty result, since Process then returns 0.
std::vector<Face> Detect(COCV_Face& detector, const Picture& picture) {
    EXPECT_TRUE(
        detector.SetImage(picture.pixels.data(), picture.width, picture.height, picture.bitsPerPixel));
    const int count = detector.Process(0);
    // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
    std::vector<Face> faces(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Face& f = faces[static_cast<std::size_t>(i)];
        EXPECT_TRUE(detector.GetFace(i, f.x, f.y, f.width, f.height, f.key)) << i;
    }
    return faces;
}

// OpenCV's own call on the picture turned top-down, with the detector's search step.
std::vector<Face> DetectDirectly(const Picture& picture, int quality, int minSize, int maxSize) {
    // This function may call OpenCV before any detector exists, so it cannot count on a detector's
    // constructor having set the threads.
    PrepareOpenCvThreads();
    cv::Mat topDown(picture.height, picture.width, picture.bitsPerPixel == 8 ? CV_8UC1 : CV_8UC3);
    // Picture rows have no padding: a 24-bit row 10 pixels wide takes 30 bytes.
    const std::size_t rowBytes = topDown.elemSize() * static_cast<std::size_t>(picture.width);
    // The first row in memory is the bottom one, so with a height of 4, row 0 goes to row 3 and
    // row 3 to row 0. The detector turns the picture with cv::flip instead, so a wrong flip there
    // would show as different boxes.
    for (int row = 0; row < picture.height; ++row)
        std::memcpy(topDown.ptr(picture.height - 1 - row),
                    picture.pixels.data() + rowBytes * static_cast<std::size_t>(row), rowBytes);
    // For 8-bit input this header, which shares the pixels of topDown, is already the result. For
    // 24-bit input cvtColor gives grey a new one-channel buffer and leaves topDown as it was.
    cv::Mat grey = topDown;
    if (picture.bitsPerPixel == 24)
        cv::cvtColor(topDown, grey, cv::COLOR_BGR2GRAY);
    cv::CascadeClassifier classifier(kFrontalCascade.string());
    std::vector<cv::Rect> found;
    // These arguments equal the detector's only at scale 1, where it neither shrinks the picture
    // nor changes the size limits.
    classifier.detectMultiScale(grey, found, CCascadeFaceDetector::kPyramidStep, quality, 0,
                                cv::Size(minSize, minSize), cv::Size(maxSize, maxSize));
    // The key is set to 0, as GetFace does, so that equality turns on the boxes alone.
    std::vector<Face> faces;
    for (const cv::Rect& r : found)
        faces.push_back({r.x, r.y, r.width, r.height, 0});
    return faces;
}

// Keeps the bottom-up row order and uses the same conversion as SetImage, so the detector ends up
// searching the same grey values whether it is given the colour picture or this one.
Picture ToGrey(const Picture& colour) {
    Picture grey{colour.width, colour.height, 8, {}};
    grey.pixels.resize(static_cast<std::size_t>(colour.width) * static_cast<std::size_t>(colour.height));
    cv::Mat in(colour.height, colour.width, CV_8UC3, const_cast<unsigned char*>(colour.pixels.data()));
    // This header lies over the vector's memory and already has the size and type cvtColor needs,
    // so the result is written there. With another size or type OpenCV would allocate its own
    // buffer and the vector would keep its zeros; the resize must therefore come first.
    cv::Mat out(grey.height, grey.width, CV_8UC1, grey.pixels.data());
    cv::cvtColor(in, out, cv::COLOR_BGR2GRAY);
    return grey;
}

// The shared area divided by the area of the smallest box around both, because | on cv::Rect gives
// that bounding box and not the exact union. Two 100 x 100 boxes shifted by 10 pixels give 9000 /
// 11000, about 0.82; separate boxes give 0.
double Overlap(const Face& a, const Face& b) {
    const cv::Rect ra(a.x, a.y, a.width, a.height), rb(b.x, b.y, b.width, b.height);
    return double((ra & rb).area()) / double((ra | rb).area());
}

// The portrait is loaded once for the suite and only read by the tests, while each test gets
// folders of its own. A test that needs other pixels must copy the portrait.
class FaceDetectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { portrait_ = new Picture(test::LoadPortrait()); }
    static void TearDownTestSuite() {
        delete portrait_;
        portrait_ = nullptr;
    }

    FaceDetectorTest() : root_("mx_face_detector") {
        // Nothing beside the program or the library: the named settings files are missing.
        fs::create_directories(root_.Path() / "program");
        fs::create_directories(root_.Path() / "library");
        folders_ = {root_.Path() / "program", root_.Path() / "library", MX_CASCADE_SYSTEM_DIR};
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty portrait.
        ASSERT_FALSE(Portrait().pixels.empty()) << "cannot read " << test::kPortraitFile;
    }

    // A detector on the frontal cascade, reached through the name the settings give it.
    std::unique_ptr<CCascadeFaceDetector> FrontalDetector() {
        auto detector = std::make_unique<CCascadeFaceDetector>(folders_);
        // The name resolves to program/ocv/ms_face.xml, which is missing, so the packaged frontal
        // cascade is loaded. A test that writes a file at that path changes what this call finds.
        EXPECT_TRUE(detector->SetPath(L".\\ocv\\ms_face.xml"));
        return detector;
    }

    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path file = root_.Path() / name;
        fs::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned. Binary mode keeps the bytes as given.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    static const Picture& Portrait() { return *portrait_; }

    test::TempFolder root_;
    CascadeFolders folders_;

private:
    static Picture* portrait_;
};

Picture* FaceDetectorTest::portrait_ = nullptr;

TEST_F(FaceDetectorTest, FindsTheFaceOpenCvFindsWithTheSameParameters) {
    const std::vector<Face> expected = DetectDirectly(Portrait(), 4, 50, 4000);
    ASSERT_EQ(expected.size(), 1u);
    // The face of the portrait: centred, in the upper half of the picture.
    const Face& face = expected[0];
    // Checks the reference itself, so that two equally wrong results cannot pass. In a picture 800
    // pixels wide the middle of the face may lie up to 100 pixels from the centre.
    EXPECT_NEAR(face.x + face.width / 2, Portrait().width / 2, Portrait().width / 8);
    EXPECT_LT(face.y + face.height, Portrait().height * 2 / 3);
    EXPECT_GT(face.width, 100);

    auto detector = FrontalDetector();
    EXPECT_EQ(Detect(*detector, Portrait()), expected) << "with the settings a new detector starts with";
    ASSERT_TRUE(detector->Configure(1.0f, 4, 50, 4000));
    EXPECT_EQ(Detect(*detector, Portrait()), expected);
    // Another pass over the same picture gives the same.
    EXPECT_EQ(detector->Process(0), 1);
}

TEST_F(FaceDetectorTest, GreyAndColourPicturesGiveTheSameFaces) {
    auto detector = FrontalDetector();
    const std::vector<Face> colour = Detect(*detector, Portrait());
    // Without this, two empty results would count as equal.
    ASSERT_FALSE(colour.empty());
    EXPECT_EQ(Detect(*detector, ToGrey(Portrait())), colour);
}

TEST_F(FaceDetectorTest, YCountsFromTheTopRowOfThePicture) {
    // The portrait above a blank band of its own height: in memory the band comes first.
    Picture tall = Portrait();
    tall.height *= 2;
    // Doubling the height needs exactly as many bytes again as the portrait has. Put in front,
    // they become the bottom rows; a y counted from the start of the buffer would place the face
    // in the wrong half.
    tall.pixels.insert(tall.pixels.begin(), Portrait().pixels.size(), 128);

    auto detector = FrontalDetector();
    const std::vector<Face> faces = Detect(*detector, tall);
    ASSERT_EQ(faces, DetectDirectly(tall, 4, 50, 4000));
    ASSERT_FALSE(faces.empty());
    for (const Face& f : faces)
        EXPECT_LT(f.y + f.height, Portrait().height) << f << ": the face lies in the upper half";
}

// The engine runs its two detectors side by side, each on a thread of its own.
TEST_F(FaceDetectorTest, DetectorsOnTwoThreadsAreIndependent) {
    std::unique_ptr<CCascadeFaceDetector> detectors[] = {FrontalDetector(), FrontalDetector()};
    ASSERT_TRUE(detectors[1]->SetPath(L".\\ocv\\haarcascade_profileface.xml"));
    const Picture grey = ToGrey(Portrait());
    // What each detector finds with no other running is the baseline for the concurrent passes,
    // which use the same two objects.
    const std::vector<Face> alone[] = {Detect(*detectors[0], Portrait()), Detect(*detectors[1], grey)};
    ASSERT_EQ(alone[0].size(), 1u);

    std::vector<Face> together[2];
    {
        // Each thread uses its own detector and result slot and only reads the pictures. The
        // enclosing block ends by joining both threads, so the results are complete before they
        // are compared.
        std::jthread first([&] {
            for (int pass = 0; pass < 3; ++pass)
                together[0] = Detect(*detectors[0], Portrait());
        });
        std::jthread second([&] {
            for (int pass = 0; pass < 3; ++pass)
                together[1] = Detect(*detectors[1], grey);
        });
    }
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
}

TEST_F(FaceDetectorTest, ASmallerSearchFindsTheSameFace) {
    const Face expected = DetectDirectly(Portrait(), 4, 50, 4000).at(0);
    auto detector = FrontalDetector();
    // At half size the limits 50 and 4000 become 25 and 2000 for the search, and the boxes found
    // are scaled back to the portrait's pixels.
    ASSERT_TRUE(detector->Configure(0.5f, 4, 50, 4000));
    const std::vector<Face> faces = Detect(*detector, Portrait());
    ASSERT_EQ(faces.size(), 1u);
    // Exact equality cannot be expected: the windows fall on other positions and sizes in the
    // smaller picture, and scaling back rounds the edges.
    EXPECT_GT(Overlap(faces[0], expected), 0.7) << faces[0] << " against " << expected;
}

TEST_F(FaceDetectorTest, SizeLimitsKeepFacesOutside) {
    const int size = DetectDirectly(Portrait(), 4, 50, 4000).at(0).width;
    // The limits are set around the width OpenCV reports: for a face 200 wide, 160 to 240 admits
    // it, while a minimum of 240 or a maximum of 160 keeps it out.
    const struct {
        int minSize, maxSize;
        int faces;
    } cases[] = {
        {size - 40, size + 40, 1},
        {0, 0, 1}, // no limits
        {size + 40, 0, 0},
        {0, size - 40, 0},
    };
    auto detector = FrontalDetector();
    for (const auto& c : cases) {
        ASSERT_TRUE(detector->Configure(1.0f, 4, c.minSize, c.maxSize));
        EXPECT_EQ(Detect(*detector, Portrait()).size(), std::size_t(c.faces))
            << c.minSize << " to " << c.maxSize;
    }
}

TEST_F(FaceDetectorTest, RefusedCascadesLeaveTheDetectorFindingNothing) {
    const fs::path dir = root_.Path() / "cascades";
    std::ifstream frontal(kFrontalCascade, std::ios::binary);
    const std::string cascade((std::istreambuf_iterator<char>(frontal)), std::istreambuf_iterator<char>());
    ASSERT_GT(cascade.size(), 1000u);
    // A folder with a cascade's name exists but is not a regular file, so SetPath must refuse it
    // before OpenCV sees it.
    fs::create_directories(dir / "folder.xml");
    auto detector = FrontalDetector();
    // Building this array also writes the files. The last entry relies on the one before it,
    // reaching the same corrupt file by its relative name. The binary case gives its length, 8,
    // because its first byte is a NUL that would otherwise end the string.
    const std::wstring cases[] = {
        L"",
        (dir / "missing.xml").wstring(),
        (dir / "folder.xml").wstring(),
        Write("cascades/empty.xml", "").wstring(),
        Write("cascades/text.xml", "not a cascade").wstring(),
        Write("cascades/truncated.xml", cascade.substr(0, cascade.size() / 2)).wstring(),
        Write("cascades/binary.xml", std::string("\0\xff\x01<?xml", 8)).wstring(),
        Write("cascades/other.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><a>1</a></opencv_storage>\n")
            .wstring(),
        // A corrupt file under a settings name is refused, not replaced by the stand-in.
        Write("program/ocv/ms_face.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>").wstring(),
        L".\\ocv\\ms_face.xml",
    };
    for (const std::wstring& path : cases) {
        // Each case starts from a working cascade, shown by the face found next, so finding
        // nothing afterwards proves that the refused path dropped it.
        ASSERT_TRUE(detector->SetPath(kFrontalCascade.wstring().c_str()));
        ASSERT_EQ(Detect(*detector, Portrait()).size(), 1u);
        EXPECT_FALSE(detector->SetPath(path.c_str())) << fs::path(path);
        EXPECT_EQ(Detect(*detector, Portrait()).size(), 0u) << fs::path(path);
    }
    EXPECT_FALSE(detector->SetPath(nullptr));

    // No stand-in anywhere.
    CCascadeFaceDetector alone(
        {root_.Path() / "program", root_.Path() / "library", root_.Path() / "library"});
    EXPECT_FALSE(alone.SetPath(L".\\ocv\\haarcascade_profileface.xml"));
}

TEST_F(FaceDetectorTest, RefusedPicturesLeaveNoPicture) {
    // Sixteen bytes are far fewer than the two largest cases claim, so those must be refused
    // before any pixel is read.
    const unsigned char pixels[16] = {};
    // 65536 x 16385 is 1073807360 bytes, just over the limit of 1073741824. SetImage divides the
    // limit by the height, giving 65532, and refuses the row of 65536 bytes.
    const struct {
        const char* what;
        const unsigned char* pixels;
        int width, height, bitsPerPixel;
    } cases[] = {
        {"null pixels", nullptr, 4, 4, 8},
        {"width 0", pixels, 0, 4, 8},
        {"height 0", pixels, 4, 0, 8},
        {"negative width", pixels, -4, 4, 8},
        {"negative height", pixels, 4, -4, 24},
        {"depth 0", pixels, 4, 4, 0},
        {"depth 16", pixels, 4, 2, 16},
        {"depth 32", pixels, 2, 2, 32},
        {"more than 1 GiB", pixels, 65536, 16385, 8},
        {"largest sides", pixels, INT_MAX, INT_MAX, 24},
    };
    auto detector = FrontalDetector();
    for (const auto& c : cases) {
        ASSERT_EQ(Detect(*detector, Portrait()).size(), 1u);
        EXPECT_FALSE(detector->SetImage(c.pixels, c.width, c.height, c.bitsPerPixel)) << c.what;
        EXPECT_EQ(detector->Process(0), 0) << c.what << ": the last good picture must not be searched again";
    }
}

TEST_F(FaceDetectorTest, PicturesTooSmallForAFaceGiveNone) {
    const std::vector<unsigned char> grey(64 * 64, 200);
    const struct {
        int width, height, bitsPerPixel;
    } cases[] = {{1, 1, 8}, {1, 1, 24}, {23, 23, 8}, {64, 1, 8}, {1, 64, 24}, {64, 64, 8}};
    auto detector = FrontalDetector();
    // Quality 0 asks for no overlapping detections, so even a single stray window would count as a
    // face. At scale 0.1 a side of 1 rounds to 0, which ends the search early, and 64 x 64 shrinks
    // to 6 x 6.
    ASSERT_TRUE(detector->Configure(0.1f, 0, 0, 0));
    for (const auto& c : cases) {
        EXPECT_TRUE(detector->SetImage(grey.data(), c.width, c.height, c.bitsPerPixel));
        EXPECT_EQ(detector->Process(0), 0) << c.width << " x " << c.height;
    }
}

TEST_F(FaceDetectorTest, RefusedSettingsKeepThePreviousOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Each row breaks one rule. NaN fails every comparison, so it is refused only because
    // Configure negates the test for a valid range.
    const struct {
        float scale;
        int quality, minSize, maxSize;
    } cases[] = {
        {0.0f, 4, 50, 4000}, {-1.0f, 4, 50, 4000},    {1.5f, 4, 50, 4000},
        {nan, 4, 50, 4000},  {infinity, 4, 50, 4000}, {1.0f, -1, 50, 4000},
        {1.0f, 4, -1, 4000}, {1.0f, 4, 50, -1},       {1.0f, 4, 300, 200},
    };
    auto detector = FrontalDetector();
    // Sizes that keep the portrait's face out: a refused setting must not let it in.
    ASSERT_TRUE(detector->Configure(1.0f, 4, 0, 60));
    for (const auto& c : cases) {
        EXPECT_FALSE(detector->Configure(c.scale, c.quality, c.minSize, c.maxSize))
            << c.scale << " " << c.quality << " " << c.minSize << " " << c.maxSize;
        // The portrait's face is over 100 pixels wide, above the limit of 60 set before the loop.
        // Had a refused row stored its maximum of 4000, the face would appear.
        EXPECT_EQ(Detect(*detector, Portrait()).size(), 0u);
    }
}

TEST_F(FaceDetectorTest, ProcessNeedsModeZeroACascadeAndAPicture) {
    CCascadeFaceDetector empty(folders_);
    EXPECT_EQ(empty.Process(0), 0);
    ASSERT_TRUE(empty.SetImage(Portrait().pixels.data(), Portrait().width, Portrait().height, 24));
    EXPECT_EQ(empty.Process(0), 0) << "no cascade";

    auto detector = FrontalDetector();
    EXPECT_EQ(detector->Process(0), 0) << "no picture";
    ASSERT_TRUE(detector->SetImage(Portrait().pixels.data(), Portrait().width, Portrait().height, 24));
    EXPECT_EQ(detector->Process(1), 0);
    EXPECT_EQ(detector->Process(-1), 0);
    // Finding the face now shows that the two zeros before came from the mode, and that a refused
    // mode leaves the picture in place.
    EXPECT_EQ(detector->Process(0), 1);
}

TEST_F(FaceDetectorTest, FacesOutsideTheLastPassAreRefused) {
    auto detector = FrontalDetector();
    ASSERT_EQ(Detect(*detector, Portrait()).size(), 1u);
    // No box or key from the detector has these values together, so equality afterwards shows that
    // GetFace wrote nothing.
    Face untouched{-7, -7, -7, -7, -7};
    Face f = untouched;
    // With one face found, 1 is the first index past the end. The negative ones must be refused
    // before the cast to an unsigned type.
    for (const int index : {-1, 1, 2, INT_MAX, INT_MIN}) {
        EXPECT_FALSE(detector->GetFace(index, f.x, f.y, f.width, f.height, f.key)) << index;
        EXPECT_EQ(f, untouched);
    }
    EXPECT_TRUE(detector->GetFace(0, f.x, f.y, f.width, f.height, f.key));
    EXPECT_EQ(f.key, 0);

    // A new picture forgets the faces of the last one until it is searched.
    f = untouched;
    ASSERT_TRUE(detector->SetImage(Portrait().pixels.data(), Portrait().width, Portrait().height, 24));
    EXPECT_FALSE(detector->GetFace(0, f.x, f.y, f.width, f.height, f.key));
    EXPECT_EQ(f, untouched);
}

} // namespace
} // namespace mx
