// The automatic face capture from several threads at once: automatic captures saving on their workers while
// manual captures, session statuses, purges and a painter that reads the captured pictures run on other
// threads, and the hub destroyed while a worker still saves. The thread sanitizer build runs these tests.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using sessiontest::Eventually;
using sessiontest::ProgramFolderScope;

void FillResultSlots(CMxExApp& hub, int width, int height) {
    for (int i = 0; i < 32; ++i) {
        CMxExResultSlot& slot = hub.ResultSlot(i);
        std::lock_guard lock(slot.mutex);
        slot.width = width;
        slot.height = height;
        slot.pixels.assign(static_cast<std::size_t>(width) * height,
                           0xff000000u + static_cast<std::uint32_t>(i));
    }
}

// A hub of its own, without host objects, so that the test decides when it goes.
struct CaptureHub {
    CaptureHub() : program(folder.Path()), facade(std::make_unique<CMxEngineExNS::CMxEngineEx21>(0, 0)) {
        hub().started.store(true);
        facade->PutVar(MX_INFO_IMAGE_FORMAT, 0, mx::Variant::Int(mx::VT_I4, facade->Tag2Id(L"png", true)), 1);
    }
    CMxExApp& hub() { return *facade->Hub(); }
    CMxExCapture& capture() { return hub().capture; }

    mx::test::TempFolder folder;
    ProgramFolderScope program;
    std::unique_ptr<CMxEngineExNS::CMxEngineEx21> facade;
};

TEST(FaceCaptureThreads, StatusesPurgesAndPaintingWhileWorkersSave) {
    CaptureHub h;
    CMxExCapture& capture = h.capture();
    FillResultSlots(h.hub(), 16, 12);
    capture.SetDT(0.001f);
    capture.SetImageCountMax(4);
    capture.SetFileCapture(true);

    std::atomic<bool> stop{false};
    std::atomic<int> automatic{0};
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
            if (capture.OnCriticalState(0, 0.5f))
                automatic.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 10; ++i)
            capture.OnImageSave(false, -1.0f);
    });
    threads.emplace_back([&] {
        while (!stop.load()) {
            mx::HBITMAP images[64] = {};
            capture.GetCaptured(images, nullptr, nullptr, 64);
            capture.SetStatus(L"no such session", "OK");
            capture.CheckAndPurge();
            std::this_thread::yield();
        }
    });
    // The painter: a picture it holds stays whole while the other threads purge.
    threads.emplace_back([&] {
        while (!stop.load()) {
            for (const auto& image : capture.CapturedImages()) {
                // Every pixel's blue byte is the number of its result slot.
                for (int y = 0; y < image->Height(); ++y) {
                    if (image->Row(y)[0] >= 32)
                        damaged.fetch_add(1);
                }
            }
            std::this_thread::yield();
        }
    });
    // The sessions' statuses arrive from another thread.
    threads.emplace_back([&] {
        while (!stop.load()) {
            wchar_t name[256] = {};
            if (h.hub().db.load()->GetSessionName(name, 256))
                capture.SetStatus(name, "OK");
            capture.SetStatus(L"", "FAIL");
            std::this_thread::yield();
        }
    });
    threads[0].join();
    threads[1].join();
    ASSERT_TRUE(
        Eventually([&] { return h.capture().PendingCount() > 0 || h.capture().GetImageCount() > 0; }));
    stop.store(true);
    for (std::size_t i = 2; i < threads.size(); ++i)
        threads[i].join();
    EXPECT_GT(automatic.load(), 0);
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_LE(capture.GetImageCount(), 4) << "the maximum holds";
}

TEST(FaceCaptureThreads, TheHubGoesWhileAWorkerSaves) {
    CaptureHub h;
    // Large pictures keep the worker encoding while the hub goes.
    FillResultSlots(h.hub(), 640, 480);
    h.capture().SetDT(1.0f);
    h.capture().SetFileCapture(true);
    ASSERT_TRUE(h.capture().OnCriticalState(0, 0.7f));
    const std::filesystem::path database = h.folder.Path() / "database";
    h.facade.reset();
    std::size_t pictures = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(database)) {
        if (entry.path().extension() == ".png")
            ++pictures;
    }
    EXPECT_EQ(pictures, 14u) << "the save ran to its end before the hub went";
}

// The strip window paints on the GUI thread while workers save, statuses accept and fail entries and purges
// drop them on other threads, whose change events mark the strip.
TEST(FaceCaptureThreads, TheStripPaintsWhileStatusesPurgeAndWorkersSave) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    {
        CaptureHub h;
        CMxExCapture& capture = h.capture();
        FillResultSlots(h.hub(), 16, 12);
        h.hub().engine.PutI(MX_VAR_SIZE, 16, 12);
        capture.SetDT(0.001f);
        capture.SetImageCountMax(3);
        mx::test::ProbeWindow host("host");
        ASSERT_TRUE(host.CreateTopLevel(L"host", {0, 0, 320, 120}));
        CMxExCaptureWnd& strip = capture.StripWindow();
        ASSERT_NE(strip.Open(&host), nullptr);
        strip.Move({0, 0, 300, 80});

        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                capture.OnCriticalState(0, 0.5f);
                capture.OnImageSave(false, -1.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        threads.emplace_back([&] {
            while (!stop.load()) {
                wchar_t name[256] = {};
                if (h.hub().db.load()->GetSessionName(name, 256))
                    capture.SetStatus(name, "OK");
                capture.CheckAndPurge();
                std::this_thread::yield();
            }
        });
        int paints = 0;
        while (!stop.load()) {
            strip.RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
            mx::ProcessPendingMessages();
            if (++paints >= 200 && capture.GetImageCount() > 0)
                stop.store(true);
        }
        for (std::thread& thread : threads)
            thread.join();
        capture.StopWorkers();
        strip.RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
        EXPECT_LE(capture.GetImageCount(), 3) << "the maximum holds";
        // The pictures are black but for their blue bytes: the first cell is no longer the strip's white.
        ASSERT_GT(capture.GetImageCount(), 0);
        ASSERT_FALSE(strip.Picture().IsNull());
        EXPECT_NE(strip.Picture().PixelColor(0, 0).rgbRed, 0xff) << "the first entry is drawn";
        strip.Destroy();
    }
    mx::StopWindowSystem();
}

} // namespace
