// The automatic face capture: its group folders, the pictures and description a capture writes into the
// session database, the pending and captured entries settled by the sessions' status, and the interval
// between automatic captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using sessiontest::Eventually;
using sessiontest::Quoted;
using sessiontest::RunCommand;
using sessiontest::SessionHub;

// 2024-05-01 10:20:30 local time.
constexpr std::int64_t kSessionStart = 1714558830;

// The engine's result pictures: slot i gets a width x height picture whose pixels all hold value + i.
// The source picture's slot: the only one a capture of FillSourceSlot saves.
constexpr int kSourceSlot = 20;
void FillResultSlots(CMxExApp& hub, int width, int height, std::uint32_t value, int first = 0,
                     int last = 31) {
    for (int i = first; i <= last; ++i) {
        CMxExResultSlot& slot = hub.ResultSlot(i);
        std::lock_guard lock(slot.mutex);
        slot.width = width;
        slot.height = height;
        slot.pixels.assign(static_cast<std::size_t>(width) * height, value + static_cast<std::uint32_t>(i));
    }
}

void SelectFormat(SessionHub& s, const wchar_t* name) {
    s.facade.PutVar(MX_INFO_IMAGE_FORMAT, 0, mx::Variant::Int(mx::VT_I4, s.facade.Tag2Id(name, true)), 1);
}

std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::filesystem::path> Matching(const std::vector<std::filesystem::path>& files,
                                            const std::string& re) {
    std::vector<std::filesystem::path> found;
    for (const auto& file : files) {
        if (std::regex_search(file.filename().string(), std::regex(re)))
            found.push_back(file);
    }
    return found;
}

TEST(FaceCapture, GroupFoldersRoundTheLevelToTheStep) {
    EXPECT_EQ(CaptureGroupPrefix(0.734f, 10), L"70\\");
    EXPECT_EQ(CaptureGroupPrefix(0.05f, 10), L"10\\") << "halves away from zero";
    EXPECT_EQ(CaptureGroupPrefix(0.02f, 10), L"00\\");
    EXPECT_EQ(CaptureGroupPrefix(1.0f, 100), L"100\\");
    EXPECT_EQ(CaptureGroupPrefix(-1.0f, 10), L"") << "a manual capture has no group";
    EXPECT_EQ(CaptureGroupPrefix(0.5f, 0), L"");
    EXPECT_EQ(CaptureGroupPrefix(0.5f, 101), L"");
}

TEST(FaceCapture, TheImageSetKindsFollowTheExtension) {
    const auto kinds = CaptureImageKinds(L"PNG");
    EXPECT_EQ(kinds.front().kind, L"PNG_*_src");
    EXPECT_EQ(kinds.front().mask, 0x100000);
    EXPECT_EQ(kinds[4].kind, L"PNG_*_mx1_A");
    EXPECT_EQ(kinds[4].mask, 2);
    EXPECT_EQ(kinds.back().kind, L"PNG_*_fft");
    EXPECT_EQ(kinds.back().mask, 0x200000);
}

TEST(FaceCapture, SettingsKeepTheirUnits) {
    SessionHub s;
    CMxExCapture& capture = s.hub.capture;
    EXPECT_EQ(capture.GetImageCountMax(), 3);
    EXPECT_EQ(capture.GetHideT(), 30);
    EXPECT_FALSE(capture.IsAutoCapture());
    capture.SetDT(2.5f);
    EXPECT_FLOAT_EQ(capture.GetDT(), 2.5f);
    EXPECT_TRUE(capture.IsAutoCapture());
    capture.SetHideT(1.9f);
    EXPECT_EQ(capture.GetHideT(), 1) << "whole seconds";
    EXPECT_STREQ(capture.GetImageExt(), L"jpg") << "no format chosen";
    SelectFormat(s, L"png");
    EXPECT_STREQ(capture.GetImageExt(), L"png");
    SelectFormat(s, L"bmp");
    const wchar_t* bmp = capture.GetImageExt();
    EXPECT_STREQ(bmp, L"bmp");
    s.facade.PutVar(MX_INFO_IMAGE_FORMAT, 0, mx::Variant::Int(mx::VT_I4, 999999), 1);
    EXPECT_STREQ(capture.GetImageExt(), L"jpg");
    EXPECT_STREQ(bmp, L"bmp") << "a text given out is not rewritten by a later call";
}

// A manual capture opens a session of its own and writes all fourteen pictures, numbered in a row, and the
// description with one "face" element per face record and one "file" element per picture.
TEST(FaceCapture, AManualCaptureWritesTheImageSetAndItsDescription) {
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    CMxExCapture& capture = s.hub.capture;
    SelectFormat(s, L"png");
    capture.SetFileCaptureXML(true);
    FillResultSlots(s.hub, 8, 6, 0xff204060u);
    tagMX_FACE_INFO_DATA face{};
    face.width = 8;
    face.height = 6;
    face.left = 1;
    face.top = 1;
    face.right = 5;
    face.bottom = 4;
    face.slot = 0;
    face.faces = 1;
    face.macro = 3.0f;
    face.states[0] = 11.0f;
    face.states[1] = 22.0f;
    face.states[2] = 33.0f;
    face.states[3] = 50.0f;
    capture.OnFaceDetected(&face);

    EXPECT_TRUE(capture.OnImageSave(false, -1.0f));
    EXPECT_FALSE(s.Db().IsStarted()) << "its own session ended";
    ASSERT_TRUE(Eventually([&] { return !s.Own().IsBusy(); }));

    const auto files = FilesUnder(s.Database());
    const auto pictures = Matching(files, R"(_(\d{4})_[a-zA-Z0-9_]+\.png$)");
    ASSERT_EQ(pictures.size(), 14u);
    std::vector<int> numbers;
    for (const auto& picture : pictures) {
        std::smatch match;
        const std::string name = picture.filename().string();
        ASSERT_TRUE(std::regex_search(name, match, std::regex(R"(_(\d{4})_)")));
        numbers.push_back(std::stoi(match[1]));
        const auto identified = RunCommand("identify -format '%w %h %m' " + Quoted(picture));
        EXPECT_EQ(identified.status, 0) << name;
        EXPECT_EQ(identified.output, "8 6 PNG") << name;
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[0] + static_cast<int>(i)) << "one number after the other";

    const auto descriptions = Matching(files, R"(_img\.xml$)");
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(RunCommand("xmllint --noout " + Quoted(descriptions[0])).status, 0);
    const std::string xml = sessiontest::ReadBytes(descriptions[0]);
    EXPECT_EQ(xml.rfind("<img_info>", 0), 0u) << "no declaration: " << xml;
    EXPECT_NE(xml.find(R"(face_rect="1,1,5,4" level="0.5" p19="-1" img_size="8,6")"), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<A>11</A>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<SV>50</SV>"), std::string::npos) << xml;
    EXPECT_EQ(std::count(xml.begin(), xml.end(), '\t') > 0, true) << "tab indentation";
    std::size_t fileElements = 0;
    for (std::size_t at = xml.find("<file "); at != std::string::npos; at = xml.find("<file ", at + 1))
        ++fileElements;
    EXPECT_EQ(fileElements, 14u);
    EXPECT_NE(
        xml.find("tag=\"PNG_*_src_A\" path=\"" + Matching(files, "_src_A\\.png$").at(0).filename().string()),
        std::string::npos)
        << xml;

    EXPECT_EQ(capture.PendingCount(), 1) << "waiting for the session's status";
    EXPECT_EQ(capture.GetImageCount(), 0);
}

// Each capture waits in the pending list until its session's status arrives: "OK", "1" and "" accept it,
// anything else drops it; the 101st pending capture fails the oldest one.
TEST(FaceCapture, TheSessionsStatusSettlesPendingCaptures) {
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    CMxExCapture& capture = s.hub.capture;
    SelectFormat(s, L"png");
    capture.SetImageCountMax(10);
    FillResultSlots(s.hub, 2, 2, 7u, kSourceSlot, kSourceSlot);
    for (int i = 0; i < 5; ++i) {
        capture.OnImageSave(false, -1.0f);
        ASSERT_TRUE(s.host.AwaitStopped(static_cast<std::size_t>(i) + 1));
        ASSERT_TRUE(Eventually([&] { return !s.Own().IsBusy(); }));
        clock.clock.Advance(std::chrono::seconds(1)); // the next session gets a name of its own
    }
    const std::vector<std::wstring> sessions = s.host.Stopped();
    ASSERT_EQ(sessions.size(), 5u);
    ASSERT_EQ(capture.PendingCount(), 5);
    ASSERT_NE(sessions[0], sessions[1]);

    capture.SetStatus(L"no such session", "OK");
    EXPECT_EQ(capture.PendingCount(), 5);
    capture.SetStatus(sessions[1].c_str(), "OK");
    capture.SetStatus(sessions[2].c_str(), "1");
    capture.SetStatus(sessions[3].c_str(), "");
    capture.SetStatus(sessions[4].c_str(), nullptr);
    capture.SetStatus(sessions[0].c_str(), "FAIL");
    EXPECT_EQ(capture.PendingCount(), 0);
    EXPECT_EQ(capture.GetImageCount(), 4);
    EXPECT_NE(capture.GetImage(0, -1), nullptr);
    EXPECT_NE(capture.GetImage(0, 0x100000), nullptr) << "the only picture is the frame's source";
    EXPECT_EQ(capture.GetImage(0, 1), nullptr);
    EXPECT_EQ(capture.GetImage(4, -1), nullptr) << "an index equal to the count";
    mx::HBITMAP images[8] = {};
    unsigned long long ticks[8] = {};
    mx::DWORD masks[8] = {};
    EXPECT_EQ(capture.GetCaptured(images, ticks, masks, 2), 4) << "the count of entries, not of positions";
    EXPECT_EQ(images[0], capture.GetImage(0, -1));
    EXPECT_EQ(masks[1], 0x100000u);
    EXPECT_EQ(images[2], nullptr) << "no further than max";

    // The life time and the maximum purge the oldest entries.
    capture.SetImageCountMax(2);
    capture.CheckAndPurge();
    EXPECT_EQ(capture.GetImageCount(), 2);
    EXPECT_NE(capture.StripWindow().UpdateMarks() & CMxExCaptureWnd::kErase, 0) << "a full repaint";
    clock.clock.AdvanceMs(31000);
    capture.CheckAndPurge();
    EXPECT_EQ(capture.GetImageCount(), 0);

    // Within one session: the 101st pending capture fails the oldest.
    capture.SetImageCountMax(3);
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    for (int i = 0; i < CMxExCapture::kMaxPending; ++i)
        capture.OnImageSave(false, -1.0f);
    EXPECT_EQ(capture.PendingCount(), 100);
    capture.OnImageSave(false, -1.0f);
    EXPECT_EQ(capture.PendingCount(), 100) << "the oldest failed";
    s.Db().StopSession(true);
}

// With the maximum of strip entries 0 nothing waits, but the pictures are still written.
TEST(FaceCapture, NoStripEntriesStillWritesFiles) {
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    CMxExCapture& capture = s.hub.capture;
    SelectFormat(s, L"png");
    capture.SetImageCountMax(0);
    FillResultSlots(s.hub, 2, 2, 7u, kSourceSlot, kSourceSlot);
    capture.OnImageSave(false, -1.0f);
    EXPECT_EQ(capture.PendingCount(), 0);
    ASSERT_TRUE(Eventually([&] { return !s.Own().IsBusy(); }));
    EXPECT_EQ(Matching(FilesUnder(s.Database()), R"(_src\.png$)").size(), 1u);
}

// An automatic capture runs on a worker of its own; a second critical state within the interval is held back.
TEST(FaceCapture, TheIntervalHoldsBackASecondCapture) {
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    CMxExCapture& capture = s.hub.capture;
    SelectFormat(s, L"png");
    capture.SetDT(10.0f);
    capture.SetFileCapture(true);
    s.facade.PutVar(MX_INFO_IMAGE_AUTO_GROUP_BY, 0, mx::Variant::Int(mx::VT_I4, 10), 1);
    FillResultSlots(s.hub, 2, 2, 7u, kSourceSlot, kSourceSlot);
    EXPECT_TRUE(capture.OnCriticalState(0, 0.734f)) << "the first one is never held back";
    EXPECT_FALSE(capture.OnCriticalState(0, 0.9f));
    // A critical capture is not saved into a session that runs: the next one waits for the first to end.
    ASSERT_TRUE(s.host.AwaitStopped(1));
    ASSERT_TRUE(Eventually([&] { return !s.Own().IsBusy(); }));
    clock.clock.AdvanceMs(9999);
    EXPECT_FALSE(capture.OnCriticalState(0, 0.9f));
    clock.clock.AdvanceMs(1);
    EXPECT_TRUE(capture.OnCriticalState(0, 0.02f));
    capture.StopWorkers();
    EXPECT_FALSE(capture.OnCriticalState(0, 0.5f)) << "no capture once the workers stopped";
    ASSERT_TRUE(Eventually([&] { return !s.Own().IsBusy(); }));
    const auto files = FilesUnder(s.Database());
    EXPECT_EQ(Matching(files, R"(_src\.png$)").size(), 2u);
    std::set<std::string> groups;
    for (const auto& file : Matching(files, R"(_src\.png$)"))
        groups.insert(file.parent_path().filename().string());
    EXPECT_TRUE(groups.count("70") == 1 && groups.count("00") == 1)
        << "the sessions lie in the level's group folders";
}

// A host's database that keeps the face-rectangle picture: the framework's own names no file for that kind
// and refuses the question whether it takes one, so the picture is written only through a database like
// this.
class FaceRectangleHost : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    ~FaceRectangleHost() override { Connect(nullptr); }
    bool WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock) override {
        if (kind == nullptr || std::wstring(kind) != L"IMG_FACE_RECT")
            return CMxEngineExDatabaseInterface::WriteFile(kind, data, size, lock);
        std::lock_guard guard(mutex_);
        if (data == nullptr)
            ++probes_;
        else
            pictures_.emplace_back(static_cast<const std::uint8_t*>(data),
                                   static_cast<const std::uint8_t*>(data) + size);
        return true;
    }
    bool CloseFile(const wchar_t* kind, bool lock, bool wait) override {
        if (kind != nullptr && std::wstring(kind) == L"IMG_FACE_RECT")
            return true;
        return CMxEngineExDatabaseInterface::CloseFile(kind, lock, wait);
    }
    int Probes() {
        std::lock_guard guard(mutex_);
        return probes_;
    }
    std::vector<std::vector<std::uint8_t>> Pictures() {
        std::lock_guard guard(mutex_);
        return pictures_;
    }

private:
    std::mutex mutex_;
    int probes_ = 0;
    std::vector<std::vector<std::uint8_t>> pictures_;
};

std::uint32_t RgbOf(const mx::RGBQUAD& c) {
    return c.rgbBlue | (c.rgbGreen << 8) | (c.rgbRed << 16);
}

// A critical capture with a fresh frame record: the face rectangle in the colour of the level against the
// critical and the customer level (through a host's database that takes the picture), the face cut out of
// the face picture with a quarter of its width around it, the engine's pictures stamped with the levels, and
// the face validated before the save.
TEST(FaceCapture, ACriticalCaptureMarksTheFaceCutsItOutAndStampsTheLevels) {
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    FaceRectangleHost faceHost;
    faceHost.Connect(&s.facade);
    CMxExCapture& capture = s.hub.capture;
    SelectFormat(s, L"png");
    capture.SetDT(10.0f);
    capture.SetFileCapture(true);
    capture.SetFileCaptureFace(true);
    capture.SetFilePrintSuspect(true);
    s.facade.PutVar(MX_INFO_IMAGE_AUTO_FACE_VALIDATE, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
    s.hub.engine.PutF1(MX_VAR_STATE_CRITICAL, 0.5f);
    s.hub.engine.PutF1(MX_VAR_STATE_CUSTOMER_LEV, 0.9f);
    FillResultSlots(s.hub, 160, 120, 0xff808080u, kSourceSlot, kSourceSlot);
    mx::Image frame;
    ASSERT_TRUE(frame.Create(40, 30, 24));
    std::memset(frame.Bits(), 0x80, static_cast<std::size_t>(frame.Stride()) * frame.Height());
    s.hub.video.StoreCurrentPicture(frame);
    // The face picture: every pixel (B, G, R) = (x, row in memory, 7).
    std::vector<unsigned char> colour(40 * 30 * 3);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            unsigned char* p = &colour[static_cast<std::size_t>(y * 40 + x) * 3];
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = 7;
        }
    }
    tagMX_FACE_INFO_DATA face{};
    face.width = 40;
    face.height = 30;
    face.left = 8;
    face.top = 6;
    face.right = 24;
    face.bottom = 20;
    face.slot = -1;
    face.faces = 1;
    face.colourPixels = colour.data();

    // Level against the critical level 0.5 and the customer level 0.9.
    const struct {
        float level;
        std::uint32_t colour;
    } cases[] = {{0.734f, 0xff00ffu}, {0.95f, 0xff0000u}, {0.3f, 0xffu}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].level);
        capture.OnFaceDetected(&face);
        ASSERT_TRUE(capture.OnCriticalState(0, cases[i].level));
        ASSERT_TRUE(s.host.AwaitStopped(i + 1));
        ASSERT_TRUE(Eventually([&] { return !s.Own().IsBusy(); }));
        clock.clock.AdvanceMs(10000); // past the interval, and the face record is stale from now on
    }
    capture.StopWorkers();
    EXPECT_EQ(faceHost.Probes(), 3);
    const auto pictures = faceHost.Pictures();
    ASSERT_EQ(pictures.size(), 3u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].level);
        mx::Image marked;
        std::string error;
        ASSERT_TRUE(marked.Decode(pictures[i], error)) << error;
        // The rectangle is drawn in the rows as they lie in memory, bottom-up: row 6 is the picture's 23.
        EXPECT_EQ(RgbOf(marked.PixelColor(8, 23)), cases[i].colour) << "top edge";
        EXPECT_EQ(RgbOf(marked.PixelColor(23, 9)), cases[i].colour) << "bottom edge";
        EXPECT_EQ(RgbOf(marked.PixelColor(24, 15)), cases[i].colour) << "right edge";
        EXPECT_EQ(RgbOf(marked.PixelColor(16, 15)), 0x808080u) << "inside";
        EXPECT_EQ(RgbOf(marked.PixelColor(30, 23)), 0x808080u) << "outside";
    }
    mx::Image current;
    ASSERT_TRUE(s.hub.CopyCurrentPicture(current));
    EXPECT_EQ(RgbOf(current.PixelColor(8, 23)), 0x808080u) << "the rectangle went into the job's copy only";

    const auto files = FilesUnder(s.Database());
    const auto faces = Matching(files, R"(_face\.png$)");
    ASSERT_EQ(faces.size(), 3u);
    // The face rectangle counts rows as the engine's pictures lie in memory, from the bottom. With m = 16 / 4
    // = 4 the cut spans columns 4-27 and the picture's rows 5-26 from the top (30 - 20 - 4 - 1 up to
    // 30 - 6 - 1 + 4), which are memory rows 24 down to 3: the face's rows 6-20 and the margin.
    mx::Image cut;
    std::string error;
    ASSERT_TRUE(cut.Load(faces[0].wstring(), error)) << error;
    EXPECT_EQ(cut.Width(), 24);
    EXPECT_EQ(cut.Height(), 22);
    const mx::RGBQUAD top = cut.PixelColor(0, 0);
    const mx::RGBQUAD bottom = cut.PixelColor(23, 21);
    EXPECT_EQ(top.rgbBlue, 4);
    EXPECT_EQ(top.rgbGreen, 24);
    EXPECT_EQ(bottom.rgbBlue, 27);
    EXPECT_EQ(bottom.rgbGreen, 3);
    EXPECT_EQ(bottom.rgbRed, 7);

    const auto sources = Matching(files, R"(_src\.png$)");
    ASSERT_EQ(sources.size(), 3u);
    mx::Image stamped;
    ASSERT_TRUE(stamped.Load(sources[0].wstring(), error)) << error;
    int red = 0;
    int grey = 0;
    for (int y = 0; y < stamped.Height(); ++y) {
        for (int x = 0; x < stamped.Width(); ++x) {
            const std::uint32_t c = RgbOf(stamped.PixelColor(x, y));
            red += c == 0xff4040u;
            grey += c == 0x808080u + kSourceSlot; // the slot's value plus its index
        }
    }
    EXPECT_GT(red, 0) << "the levels are stamped in red";
    EXPECT_GT(grey, stamped.Width() * stamped.Height() / 2) << "on the picture as it was";
}

} // namespace
