// The framework's shared state used from several threads at once: the symbol table, the variable object,
// the test source's parameters, the passwords, the language texts, the picture cache, the default sets'
// folder watch and the worker slots. Each is guarded by one lock that every reader and writer takes; the
// thread sanitizer build runs these tests.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/include/HelperRoutines.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/window/WindowSystem.h"

namespace {

using namespace CMxEngineExNS;

// Runs body(thread number) on count threads at once.
template <class Body> void OnThreads(int count, Body body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < count) {
            }
            body(t);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(SharedState, TheSymbolTableGivesEveryThreadTheSameNumberForAName) {
    std::vector<std::vector<int>> ids(4);
    OnThreads(4, [&ids](int t) {
        for (int n = 0; n < 200; ++n) {
            const std::string name = "SharedState_Name" + std::to_string(n);
            ids[static_cast<std::size_t>(t)].push_back(CMxExSymbols::Tag2Id(name.c_str(), true));
            CMxExSymbols::Id2Tag(ids[static_cast<std::size_t>(t)].back());
            CMxExSymbols::AddId(44091, t % 2 == 0 ? L"ID_ACTION_RESETMX" : L"SharedState_Reset");
            CMxExSymbols::Id2Tag(44091);
        }
    });
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(ids[static_cast<std::size_t>(t)], ids[0]);
    CMxExSymbols::AddId(44091, L"ID_ACTION_RESETMX");
}

TEST(SharedState, VariablesAreReadAndWrittenFromSeveralThreads) {
    CMxEngineEx21 facade(0, 0);
    CMxExApp& hub = *facade.Hub();
    OnThreads(4, [&facade](int t) {
        for (int n = 0; n < 300; ++n) {
            facade.PutVar(9990 + t, 0, mx::Variant::Int(mx::VT_I4, n), 1);
            facade.GetVar(9990 + (t + 1) % 4, 0, mx::VT_R4, 1);
            // The first write decides the class of 152 to 157 while other threads ask the classes. (An engine
            // text is only read by the thread that writes it: the engine hands out its texts unguarded.)
            facade.PutVar(152 + t, 0, t % 2 == 0 ? mx::Variant::Float(1.5f) : mx::Variant::Text(L"x"), 1);
            facade.GetVar(152 + t, 0, mx::VT_BSTR, 1);
            facade.GetVar(152 + 2 * (t % 2), 0, mx::VT_R4, 1);
            facade.PutVar(MX_INFO_TEST_BG, 0, mx::Variant::Int(mx::VT_I4, n), 1);
            facade.GetVar(MX_INFO_TEST_BG, 0, mx::VT_I4, 1);
            facade.PutVar(MX_NETSTATUS_HOST_IP, t, mx::Variant::Text(L"10.0.0." + std::to_wstring(n % 250)),
                          1);
            facade.GetVar(MX_NETSTATUS_HOST_IP, (t + 1) % 4, mx::VT_BSTR, 1);
            facade.PutVar(MX_INFO_AUTO_MARKERS_RQ, 0, mx::Variant::Text(std::to_wstring(n) + L":1;"), 1);
            facade.GetVar(MX_INFO_AUTO_MARKERS_RQ, 0, mx::VT_BSTR, 1);
        }
    });
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(facade.GetVar(9990 + t, 0, mx::VT_I4, 1), mx::Variant::Int(mx::VT_I4, 299));
    hub.Var().SaveVarList();
}

// Every framework variable from 10001 to 10213 written and read by several threads at once, on a hub whose
// main window comes and goes meanwhile. (The passwords are only read here: each write hashes for a while, and
// their own test above sets them from several threads.)
TEST(SharedState, EveryBoundVariableIsReadAndWrittenFromSeveralThreads) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    mx::test::EventLogCapture refusals;
    {
        CMxEngineEx21 facade(0, 0);
        CMxExApp& hub = *facade.Hub();
        std::atomic<bool> running{true};
        std::thread windows([&] {
            // The GUI thread's part: the main window made and deleted, as Start and Stop do.
            while (running.load()) {
                hub.ReplaceFrame(std::make_unique<CMxExFrame>(&hub));
                hub.ReplaceFrame(nullptr);
            }
        });
        OnThreads(4, [&facade](int t) {
            for (int n = 0; n < 3; ++n) {
                for (int number = MX_INFO_START + 1; number < MX_INFO_END; ++number) {
                    const bool password = number >= MX_INFO_START_PWD && number <= MX_INFO_LOCK_PWD1;
                    if (!password)
                        facade.PutVar(number, t % 3, mx::Variant::Int(mx::VT_I4, (n + t) % 2), 1);
                    facade.GetVar(number, (t + 1) % 3, mx::VT_I4, 1);
                    facade.GetVar(number, t % 3, mx::VT_BSTR, 1);
                }
            }
        });
        running.store(false);
        windows.join();
    }
    mx::StopWindowSystem();
}

TEST(SharedState, PasswordsAreSetAndEnteredFromSeveralThreads) {
    CMxExPasswords passwords;
    OnThreads(3, [&passwords](int t) {
        for (int n = 0; n < 2; ++n) {
            if (t == 0)
                passwords.Set(CMxExPasswords::Lock, L"secret");
            else
                passwords.Enter(CMxExPasswords::Lock, t == 1 ? L"secret" : L"wrong");
            passwords.IsOk(CMxExPasswords::Lock);
            passwords.StoredHash(CMxExPasswords::Lock);
        }
    });
    passwords.Enter(CMxExPasswords::Lock, L"secret");
    EXPECT_TRUE(passwords.IsOk(CMxExPasswords::Lock));
}

TEST(SharedState, LanguageTextsAreReadWhileALanguageIsSelected) {
    CMxEngineEx21 facade(0, 0);
    CMxExLang& lang = facade.Hub()->language;
    lang.Init(L"murvex");
    ASSERT_FALSE(std::wstring(lang.Name(1)).empty()) << "the shipped languages";
    OnThreads(3, [&lang](int t) {
        for (int n = 0; n < 50; ++n) {
            if (t == 0) {
                lang.Select(n % 2);
            } else {
                // Texts are copied before the language can change.
                const std::wstring yes = lang.Get(L"BUTTON_YES", L"");
                const std::wstring both = lang.Get(L"{BUTTON_YES}/{BUTTON_NO}", L"");
                EXPECT_FALSE(yes.empty());
                EXPECT_NE(both.find(L'/'), std::wstring::npos);
                lang.Name(n % 3);
                lang.IsSelected(1);
            }
        }
    });
}

TEST(SharedState, ThePictureCacheIsSharedByLoadersAndReaders) {
    mx::test::TempFolder folder;
    std::vector<std::wstring> paths;
    for (int n = 0; n < 4; ++n) {
        mx::Image picture;
        ASSERT_TRUE(picture.Create(8 + n, 4, 24));
        std::string error;
        const std::wstring path = (folder / ("p" + std::to_string(n) + ".png")).wstring();
        ASSERT_TRUE(picture.Save(path, error)) << error;
        paths.push_back(path);
    }
    OnThreads(4, [&paths](int t) {
        for (int n = 0; n < 50; ++n) {
            const std::wstring& path = paths[static_cast<std::size_t>((t + n) % 4)];
            ImageCachePrefetch(path);
            const SharedImage picture = ImageCacheGet(path, n % 2 == 0);
            ASSERT_NE(picture, nullptr);
            EXPECT_GE(picture->Width(), 8);
            if (n % 10 == 0)
                ImageCacheTrim(static_cast<std::size_t>(t));
        }
    });
    ImageCacheJoinLoaders();
    ImageCacheTrim(0);
}

TEST(SharedState, TheDefaultSetsAreListedWhileTheirFolderChanges) {
    mx::test::TempFolder folder;
    std::filesystem::create_directories(folder / "defaults");
    CMxEngineEx21 facade(0, 0);
    CMxExApp& hub = *facade.Hub();
    hub.defaults.SetPattern((folder / "defaults").wstring() + L"/*.xml");
    hub.started.store(true);
    OnThreads(2, [&](int t) {
        for (int n = 0; n < 40; ++n) {
            if (t == 0)
                std::ofstream(folder / "defaults" / ("set" + std::to_string(n) + ".xml")) << "<murvex/>";
            else
                hub.defaults.GetSetName(n % 5);
        }
    });
    EXPECT_EQ(hub.defaults.GetSetName(0), L"set0");
    hub.defaults.StopWatching();
    hub.started.store(false);
}

TEST(SharedState, WorkerSlotsRunTheirRowsWhileTheSlotsMove) {
    std::vector<WorkerSlot> slots;
    InitWorkerSlots(slots, 3);
    GrowWorkerSlots(slots);
    ASSERT_EQ(slots.size(), 16u);
    std::vector<int> rows(30, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        std::shared_ptr<WorkerState> state = slots[i].state;
        state->firstRow.store(static_cast<int>(10 * i));
        state->endRow.store(static_cast<int>(10 * i) + 10);
        slots[i].thread = std::make_shared<std::thread>([state, &rows] {
            for (;;) {
                state->start.Wait();
                if (state->stop.load())
                    return;
                state->start.Reset();
                for (int row = state->firstRow.load(); row < state->endRow.load(); ++row)
                    ++rows[static_cast<std::size_t>(row)];
                state->done.Set();
            }
        });
    }
    const auto pass = [&slots] {
        for (std::size_t i = 0; i < 3; ++i) {
            slots[i].state->done.Reset();
            slots[i].state->start.Set();
        }
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_TRUE(slots[i].state->done.Wait(10000));
    };
    pass();
    // The slots move to new storage while their threads run.
    slots.reserve(64);
    pass();
    EXPECT_EQ(rows, std::vector<int>(30, 2));
    WorkerSlot moved = std::move(slots[0]);
    EXPECT_NE(moved.state, nullptr);
    EXPECT_EQ(slots[0].state, nullptr);
    slots[0] = std::move(moved);
    DestroyWorkerSlots(slots);
    EXPECT_TRUE(slots.empty());
}

} // namespace
