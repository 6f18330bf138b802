// The synthetic test picture: its patterns against an independent numpy rendering (ImageMagick compares the
// two), its bands, its motion, its copy onto camera frames and its settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MxEngine/tests/support/PythonReference.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"

using sessiontest::Quoted;
using sessiontest::RunCommand;

namespace {

// The same picture, computed by numpy from the parameters given on the command line.
constexpr const char* kReference = R"(
import math, sys
import numpy as np

out, w, h, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
texts = sys.argv[5:]
single = lambda v: float(np.float32(float(v)))
(mode, bg, R, xop, xk, x1d, x1t, x1p, x2d, x2t, x2p, yop, yk, y1d, y1t, y1p, y2d, y2t, y2p,
 a1y, a1d, a1t, a1p, c1d, c1t, c1p) = [v if i in (3, 11) else single(v) for i, v in enumerate(texts)]

def signed_power(b, p):
    if p == 0 or abs(p) == 1:
        return b
    if b > 0:
        return b ** abs(p)
    return -((-b) ** p)

t = 2 * math.pi * count / 10

def osc(d, rate, p):
    if d == 0 or rate == 0:
        return None
    return signed_power(math.cos(rate * t) if d < 0 else math.sin(rate * t), p) * abs(d)

ops = {'+': lambda a, b: a + b, '-': lambda a, b: a - b, '*': lambda a, b: a * b,
       '/': lambda a, b: 0.0 if b == 0 else a / b}

def offset(k, first, second, op):
    if k == 0:
        return 0.0
    a, b = osc(*first), osc(*second)
    combine = ops.get(op, ops['+'])
    if a is not None and b is not None:
        return combine(a, b) * k
    if a is not None:
        return a * k
    if b is not None:
        return b * k
    return 0.0

r = min(w, h) * R * 0.5
cx = w // 2 + offset(xk, (x1d, x1t, x1p), (x2d, x2t, x2p), xop)
cy = h // 2 + offset(yk, (y1d, y1t, y1p), (y2d, y2t, y2p), yop)
angle = 0.0
if a1d != 0 and a1t != 0:
    base = math.sin(a1t * t) if a1d >= 0 else math.cos(a1t * t)
    angle = signed_power(base, a1p) * abs(a1d) * 2 * math.pi / 360
contrast = 1.0
if c1d != 0 and c1t != 0:
    s = signed_power(math.cos(c1t * t) if c1d < 0 else math.sin(c1t * t), c1p)
    contrast = (s + 1) * abs(c1d) * 0.5 + (1 - abs(c1d))
j, i = np.meshgrid(np.arange(w, dtype=float), np.arange(h, dtype=float))
u, v = j - cx, i - cy
if angle != 0:
    H = a1y * r
    x = math.cos(angle) * u - math.sin(angle) * (v + H)
    y = math.sin(angle) * u + math.cos(angle) * (v + H) - H
else:
    x, y = u, v
d = np.sqrt(x * x + y * y)
if mode == 1:
    f = np.abs(x)
    q = ((r * 0.25 + f) / (r * 1.25)) ** 2
    value = bg + (2 * r - (d + y)) / (2 * r) * np.sin((f / 3 + y) / r * 2 * math.pi * (2 - q) * 27 * 0.5) * contrast * 0.5
else:
    value = (1 - np.sin(5.183627878423159 / r * 2.45 * d) * contrast) * 0.5
value = np.where(d > r, bg, value).astype(np.float32).astype(float)
grey = np.clip(np.trunc(value * 255 + 0.5), 0, 255).astype(np.uint8)
with open(out, 'wb') as file:
    file.write(b'P5\n%d %d\n255\n' % (w, h))
    file.write(grey.tobytes())
)";

// Every test gets its own fixture, so the picture starts with image count 0 and default
// parameters. Each Render raises that count by one, and the motion depends on it, so the order and
// number of renderings inside a test matter.
class TestPicture : public ::testing::Test {
protected:
    void Set(int id, float value) { image.parameters.PutValue(id, mx::Variant::Float(value)); }
    void SetText(int id, const wchar_t* text) { image.parameters.PutValue(id, mx::Variant::Text(text)); }
    void SetMode(int mode) {
        image.parameters.PutValue(MX_INFO_TEST_MODE, mx::Variant::Int(mx::VT_I4, mode));
    }
    // The picture of image count count (the earlier ones are rendered first).
    std::vector<std::uint8_t> RenderAt(int width, int height, std::uint64_t count) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0);
        // The count cannot go back: when it is already past the wanted number, the loop does
        // nothing and a later image is drawn. Calls within one test therefore need rising counts,
        // such as 3 and then 4.
        while (image.ImageCount() < count)
            image.Render(pixels.data(), width, height);
        image.Render(pixels.data(), width, height);
        return pixels;
    }
    // Reads the first of the pixel's three bytes, which stands for the pixel because the patterns
    // are grey. Row and column must lie inside the picture, as nothing checks them here.
    static int Grey(const std::vector<std::uint8_t>& pixels, int width, int row, int column) {
        return pixels[(static_cast<std::size_t>(row) * width + column) * 3];
    }
    mx::test::TempFolder folder;
    // Must stay declared before hub and image. Members are initialised in declaration order, and
    // both references point into the object this facade holds.
    CMxEngineExNS::CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxExTestImage& image = hub.video.testImage;
};

} // namespace

TEST_F(TestPicture, OffByDefaultAndCameraFramesOfAnotherSizeStayAsTheyAre) {
    EXPECT_FALSE(image.IsEnabled());
    // The fill value 7 differs from the 128 expected later, so a copy that should have been
    // refused would show in the frame.
    std::vector<std::uint8_t> frame(8 * 6 * 3, 7);
    EXPECT_FALSE(image.CopyOnto(frame.data(), 8, 6, 24));
    SetMode(2);
    // Resize and the Render without arguments use the picture's own buffer, which is the source
    // for CopyOnto. The other tests mostly render straight into a buffer they pass in.
    ASSERT_TRUE(image.Resize(8, 6));
    image.Render();
    EXPECT_FALSE(image.CopyOnto(frame.data(), 8, 5, 24)) << "another size";
    // A refusal has to come before any write: at 32 bits the frame would need 8 * 6 * 4 = 192
    // bytes, but the vector holds only 144.
    EXPECT_FALSE(image.CopyOnto(frame.data(), 8, 6, 32)) << "another depth";
    EXPECT_EQ(frame[0], 7);
    ASSERT_TRUE(image.CopyOnto(frame.data(), 8, 6, 24));
    // Row 3, column 4 is half the height and half the width. At distance 0 the sine is 0, so the
    // value is (1 - 0) * 0.5 = 0.5, and 0.5 * 255 + 0.5 truncates to 128, whatever the contrast.
    EXPECT_EQ(frame[(3 * 8 + 4) * 3], 128) << "the disc's centre";
}

TEST_F(TestPicture, TheRingPatternIsMidGreyAtItsCentreAndOutsideItsDisc) {
    SetMode(2);
    const std::vector<std::uint8_t> pixels = RenderAt(64, 48, 0);
    EXPECT_EQ(Grey(pixels, 64, 24, 32), 128);
    // The corner is 40 pixels from the centre (32 across, 24 down), while the disc's radius is 24
    // times the R parameter, so the corner shows the background value.
    EXPECT_EQ(Grey(pixels, 64, 0, 0), 128) << "the background";
    EXPECT_EQ(pixels[(24 * 64 + 32) * 3 + 1], 128) << "all three bytes";
    EXPECT_NE(Grey(pixels, 64, 24, 40), 128) << "the rings";
}

TEST_F(TestPicture, BothPatternsMatchAnIndependentRendering) {
    if (const std::string missing = pyref::MissingModule("numpy", "python3-numpy"); !missing.empty())
        GTEST_SKIP() << missing;
    const std::filesystem::path script = folder / "reference.py";
    // The stream is a temporary, closed at the end of this statement, so the script is completely
    // on disk before Python is started.
    std::ofstream(script) << kReference;
    // An oscillator counts only when both its D and its T are non-zero. Setting the pair for X2
    // gives the minus operator a second operand next to X1.
    Set(MX_INFO_TEST_X2_D, 2);
    Set(MX_INFO_TEST_X2_T, 0.5f);
    SetText(MX_INFO_TEST_X_ACTION, L"-");
    // A negative D selects the cosine, with the amplitude 3. The power keeps the sign: at image 7
    // the cosine of 0.7 * 4.398 is about -0.998, which power 2 turns into -0.996 and not +0.996, a
    // shift of about -2.99 before scaling.
    Set(MX_INFO_TEST_Y1_D, -3);
    Set(MX_INFO_TEST_Y1_T, 0.7f);
    Set(MX_INFO_TEST_Y1_POW, 2);
    Set(MX_INFO_TEST_A1_D, 10);
    Set(MX_INFO_TEST_A1_T, 1);
    Set(MX_INFO_TEST_A1_POW, 1);
    Set(MX_INFO_TEST_C1_D, 0.5f);
    Set(MX_INFO_TEST_C1_T, 2);
    Set(MX_INFO_TEST_C1_POW, 1);
    int compared = 0;
    for (const int mode : {1, 2}) {
        // At image 0 the time is 0, so every sine term vanishes and only cosine terms show. Image
        // 7 brings in the sine terms, the rotation and the changing contrast.
        for (const std::uint64_t count : {0u, 7u}) {
            // A new facade for every combination restarts the image count at 0, which one shared
            // picture could not do after it had drawn image 7.
            CMxEngineExNS::CMxEngineEx21 fresh(0, 0);
            CMxExTestImage& picture = fresh.Hub()->video.testImage;
            for (int id = MX_INFO_TEST_MODE; id <= MX_INFO_TEST_C1_POW; ++id)
                picture.parameters.PutValue(id, image.parameters.GetValue(id));
            // Has to follow the loop, which has just copied the fixture's own mode over this
            // parameter.
            picture.parameters.PutValue(MX_INFO_TEST_MODE, mx::Variant::Int(mx::VT_I4, mode));
            std::vector<std::uint8_t> pixels(160 * 120 * 3);
            // Draws count + 1 images, since numbering starts at 0: one for count 0, eight for
            // count 7. Each overwrites the buffer, so the image numbered count is what remains.
            while (picture.ImageCount() <= count)
                picture.Render(pixels.data(), 160, 120);
            const std::filesystem::path ours =
                folder / ("ours" + std::to_string(mode) + std::to_string(count) + ".pgm");
            {
                std::ofstream file(ours, std::ios::binary);
                file << "P5\n160 120\n255\n";
                // The P5 format holds one byte per pixel, so only the first of each three bytes is
                // written.
                for (std::size_t k = 0; k < pixels.size(); k += 3)
                    file.put(static_cast<char>(pixels[k]));
            }
            std::string parameters;
            // The script unpacks its arguments by position, so they must go out in rising id
            // order, with the two operators as the only texts. Nine significant digits are enough
            // to restore a float exactly.
            for (int id = MX_INFO_TEST_MODE; id <= MX_INFO_TEST_C1_POW; ++id) {
                const mx::Variant value = picture.parameters.GetValue(id);
                parameters += " " + (value.vt() == mx::VT_BSTR
                                         ? Quoted(mx::WideToUtf8(value.bstrVal()))
                                         : mx::FormatC("%.9g", static_cast<double>(VariantToFloat(value))));
            }
            const std::filesystem::path reference = folder / "reference.pgm";
            // All four rounds write the same reference file. Stopping here on failure keeps a
            // picture from an earlier round from being compared by mistake.
            ASSERT_EQ(RunCommand(std::string(pyref::kPython) + " " + Quoted(script) + " " +
                                 Quoted(reference) + " 160 120 " + std::to_string(count) + parameters)
                          .status,
                      0);
            // One grey level is 0.39 % of the range.
            const sessiontest::CommandResult differing = RunCommand(
                "compare -metric AE -fuzz 0.5% " + Quoted(ours) + " " + Quoted(reference) + " null:");
            // The AE metric counts the pixels that differ by more than the fuzz. A difference of
            // one level passes, while two levels, 0.78 %, are counted.
            EXPECT_EQ(differing.output, "0") << "mode " << mode << ", image " << count;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4);
}

TEST_F(TestPicture, SixteenBandsTheLastTakingTheRest) {
    // A pair is the first row and the row after the last. With 20 rows each band gets 20 / 16 = 1
    // row, and the last one also takes the remaining four, giving 15 to 20.
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(CMxExTestImage::BandRows(k, 20), std::make_pair(k, k + 1)) << k;
    EXPECT_EQ(CMxExTestImage::BandRows(15, 20), std::make_pair(15, 20));
    // 7 / 16 is 0, so the first fifteen bands are empty and the last draws the whole picture.
    EXPECT_EQ(CMxExTestImage::BandRows(15, 7), std::make_pair(0, 7)) << "fewer rows than bands";
    EXPECT_EQ(CMxExTestImage::BandRows(3, 7), std::make_pair(0, 0));
    // Every row of such pictures is drawn: what the buffer held before does not show.
    SetMode(2);
    for (const int height : {20, 7, 1}) {
        // The two buffers start with opposite bytes, so a row left undrawn would be 0 in one and
        // 255 in the other.
        std::vector<std::uint8_t> dark(static_cast<std::size_t>(32) * height * 3, 0);
        std::vector<std::uint8_t> light(dark.size(), 255);
        image.Render(dark.data(), 32, height);
        CMxEngineExNS::CMxEngineEx21 fresh(0, 0);
        CMxExTestImage& picture = fresh.Hub()->video.testImage;
        picture.parameters.PutValue(MX_INFO_TEST_MODE, mx::Variant::Int(mx::VT_I4, 2));
        // Brings the new picture to the same image number, because the disc moves between images.
        // For height 7 the fixture's count is 2 after its rendering, so this draws image 0 and the
        // call below draws image 1.
        while (picture.ImageCount() < image.ImageCount() - 1)
            picture.Render(light.data(), 32, height);
        picture.Render(light.data(), 32, height);
        EXPECT_EQ(dark, light) << height;
    }
}

TEST_F(TestPicture, TheHorizontalScaleAndTheOperatorsDecideTheCentre) {
    SetMode(2);
    // Compares the middle row's pixels in pairs around column 32. Column 0 is left out, since its
    // partner would be column 64, outside the row.
    const auto symmetric = [&](const std::vector<std::uint8_t>& pixels) {
        for (int column = 1; column < 32; ++column) {
            if (Grey(pixels, 64, 24, 32 - column) != Grey(pixels, 64, 24, 32 + column))
                return false;
        }
        return true;
    };
    EXPECT_FALSE(symmetric(RenderAt(64, 48, 3))) << "X1 moves the disc";
    Set(MX_INFO_TEST_X_K, 0);
    EXPECT_TRUE(symmetric(RenderAt(64, 48, 4))) << "X_K 0 keeps it centred";

    // At image 0 a cosine oscillator is at its full amplitude and a sine one at 0.
    Set(MX_INFO_TEST_X_K, 1);
    Set(MX_INFO_TEST_X1_D, -6);
    Set(MX_INFO_TEST_X1_POW, 1);
    Set(MX_INFO_TEST_X2_D, 2);
    Set(MX_INFO_TEST_X2_T, 1);
    // X1 gives 6 and X2 gives 0 here. Division by 0 yields 0 and 6 * 0 is 0, so the disc stays
    // centred; plus and minus both give 6. An unknown operator counts as plus.
    const struct {
        const wchar_t* op;
        bool centred;
    } cases[] = {{L"/", true}, {L"*", true}, {L"+", false}, {L"?", false}, {L"-", false}};
    for (const auto& c : cases) {
        // A new picture draws image 0, the only one for which the values above hold; the fixture's
        // picture has already drawn several.
        CMxEngineExNS::CMxEngineEx21 fresh(0, 0);
        CMxExTestImage& picture = fresh.Hub()->video.testImage;
        for (int id = MX_INFO_TEST_MODE; id <= MX_INFO_TEST_C1_POW; ++id)
            picture.parameters.PutValue(id, image.parameters.GetValue(id));
        picture.parameters.PutValue(MX_INFO_TEST_X_ACTION, mx::Variant::Text(c.op));
        std::vector<std::uint8_t> pixels(64 * 48 * 3);
        picture.Render(pixels.data(), 64, 48);
        EXPECT_EQ(symmetric(pixels), c.centred) << mx::WideToUtf8(c.op);
    }
}

TEST_F(TestPicture, TheHubRendersAtTheEngineFrameSizeAfterEachFrame) {
    facade.PutVar(MX_INFO_TEST_MODE, 0, mx::Variant::Int(mx::VT_I4, 2), 1);
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_TEST_MODE), 2) << "mirrored to the engine";
    hub.engine.PutI(MX_VAR_SIZE, 40, 30);
    // Announcing a new frame number makes the hub size the picture from the engine's 40 by 30 and
    // render it once. The test itself calls neither Resize nor Render.
    hub.OnNewVar(MX_VAR_NFRAME, 0);
    EXPECT_EQ(image.ImageCount(), 1u);
    EXPECT_EQ(image.Width(), 40);
    std::vector<std::uint8_t> frame(40 * 30 * 3, 0);
    ASSERT_TRUE(image.CopyOnto(frame.data(), 40, 30, 24));
    EXPECT_EQ(frame[(15 * 40 + 20) * 3], 128);
}

TEST_F(TestPicture, TheParametersAreKeptInTheSettingsByTheirTags) {
    mx::test::TempFolder config;
    // Sends the settings to a temporary folder instead of the user's own. It must be set before
    // the objects below that work with the settings.
    mx::test::EnvScope home{"XDG_CONFIG_HOME", config.Path().string()};
    FreshSettingsRoots roots;
    TestHostReg reg(0);
    reg.Connect(&facade);
    hub.started.store(true);
    SetMode(1);
    Set(MX_INFO_TEST_BG, 0.25f);
    SetText(MX_INFO_TEST_Y_ACTION, L"*");
    image.SaveAll();
    const std::wstring section = reg.SectionKey(L"0\\Settings");
    EXPECT_EQ(reg.Store().GetDword(section, L"MX_INFO_TEST_MODE"), 1u);
    // Floats are stored as text with 16 decimals, whereas the mode is a number. 0.25 is exact in
    // binary, so the text has no rounding digits.
    EXPECT_EQ(reg.Store().GetString(section, L"MX_INFO_TEST_BG"), L"0.2500000000000000");
    EXPECT_EQ(reg.Store().GetString(section, L"MX_INFO_TEST_Y_ACTION"), L"*");

    // Changes the store behind the picture's back, so the values checked after LoadAll can only
    // have come from there.
    reg.Store().SetDword(section, L"MX_INFO_TEST_MODE", 2);
    reg.Store().SetString(section, L"MX_INFO_TEST_R", L"0.5");
    reg.Store().SetString(section, L"MX_INFO_TEST_X_K", L"not a number");
    image.LoadAll();
    EXPECT_EQ(image.parameters.GetValue(MX_INFO_TEST_MODE), mx::Variant::Int(mx::VT_I4, 2));
    // Loading also passes the mode on to the engine, as setting it through the facade does.
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_TEST_MODE), 2);
    EXPECT_EQ(image.parameters.GetFloat(MX_INFO_TEST_R), 0.5f);
    EXPECT_EQ(image.parameters.GetFloat(MX_INFO_TEST_X_K), 0.0f) << "as atof reads it";
    EXPECT_EQ(image.parameters.GetValue(MX_INFO_TEST_Y_ACTION), mx::Variant::Text(L"*"));
    hub.started.store(false);
    image.LoadAll();
    EXPECT_EQ(image.parameters.GetFloat(MX_INFO_TEST_R), 0.5f) << "nothing before the hub has started";
    // The registry object is destroyed at the end of this body, before the fixture's facade, so
    // the connection is undone while both still exist.
    reg.Connect(nullptr);
}
