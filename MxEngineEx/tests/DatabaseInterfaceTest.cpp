// The database chain (what an object does not override reaches the next one), the session ID, and the
// measurement interface's result buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/SlotHosts.h"
#include "platform/base/Clock.h"

namespace {

using namespace CMxEngineExNS;

// Puts database objects into a facade's chain and checks which of them answers a call. A recording
// object, connected first, notes the slot of the last call that reached it in a log shared with
// the test, and the plain object in front of it must pass calls on. Other tests use objects with
// no facade and no neighbour, whose answers come from the class itself, and set a manual clock to
// fix the session ID. The measurement tests write the hub's state word directly or call Start,
// then read the effect back through the interface or GetVar.
TEST(DatabaseInterface, WhatAnObjectDoesNotOverrideReachesTheNextOne) {
    CMxEngineEx21 facade(0, 0);
    SlotLog log;
    std::unique_ptr<CMxEngineExDatabaseInterface> next = MakeRecordingDatabase(log);
    next->Connect(&facade);
    CMxEngineExDatabaseInterface head(&facade);
    // The order of connecting makes the chain: the object built last on the facade becomes its
    // database and keeps the earlier one as Next. The table below means nothing without this, so
    // the test stops here if it does not hold.
    ASSERT_EQ(facade.GetDB(), &head);
    ASSERT_EQ(head.Next(), next.get());

    wchar_t text[32];
    char bytes[4];
    // Each row pairs a call on the head with the text the recording object notes for it. Slots 9,
    // 20 and 32 have no row; the methods the head answers itself are checked after the loop.
    const struct {
        const char* slot;
        std::function<void()> call;
    } forwarded[] = {
        {"1 GetBasePath", [&] { head.GetBasePath(text, 32); }},
        {"2 SetBasePath", [&] { head.SetBasePath(text); }},
        {"3 Reload", [&] { head.Reload(); }},
        {"4 GetItemCount", [&] { head.GetItemCount(); }},
        {"5 GetItemBasePath", [&] { head.GetItemBasePath(0, text, 32); }},
        {"6 GetCurrentItem", [&] { head.GetCurrentItem(); }},
        {"7 SelectItem", [&] { head.SelectItem(1, 0); }},
        {"8 NewItem", [&] { head.NewItem(L"item"); }},
        {"10 SetItemData", [&] { head.SetItemData(L"k", L"v"); }},
        {"11 GetItemData", [&] { head.GetItemData(L"k", text, 32); }},
        {"12 CheckItemID", [&] { head.CheckItemID(L"id", true); }},
        {"13 IsStarted", [&] { head.IsStarted(); }},
        {"14 StartSession", [&] { head.StartSession(nullptr, nullptr); }},
        {"15 IsAborted", [&] { head.IsAborted(); }},
        {"16 AbortSession", [&] { head.AbortSession(true); }},
        {"17 StopSession", [&] { head.StopSession(true); }},
        {"18 GetSessionName", [&] { head.GetSessionName(text, 32); }},
        {"19 OnSessionStopped", [&] { head.OnSessionStopped(L"s"); }},
        {"21 AddReference", [&] { head.AddReference(L"/a.avi"); }},
        {"22 GetLastFile", [&] { head.GetLastFile(L"AVI"); }},
        {"23 WriteFile", [&] { head.WriteFile(L"LD", bytes, 4, true); }},
        {"24 ReadFile", [&] { head.ReadFile(L"LD", bytes, 4, true); }},
        {"25 CloseFile", [&] { head.CloseFile(L"LD", true, false); }},
        {"26 OnSessionClosed", [&] { head.OnSessionClosed(L"M_XML"); }},
        {"27 GetCapturedImage", [&] { head.GetCapturedImage(0, 0); }},
        {"28 GetLastSessionFiles", [&] { head.GetLastSessionFiles(-1, nullptr, 0); }},
        {"29 GetDBMode", [&] { head.GetDBMode(); }},
        {"30 SetDBMode", [&] { head.SetDBMode(0); }},
        {"31 SetStatus", [&] { head.SetStatus(L"s", "OK"); }},
        {"33 MakeBackup", [&] { head.MakeBackup(L"s"); }},
        {"34 ValidateSessionFace", [&] { head.ValidateSessionFace(); }},
        {"35 ProcessMeasureJSON", [&] { head.ProcessMeasureJSON(L"a", L"b", L"c"); }},
        {"36 onResultJSON", [&] { head.onResultJSON("{}", L"p"); }},
        {"37 IsBusy", [&] { head.IsBusy(); }},
        {"38 GetSavePhoto", [&] { head.GetSavePhoto(); }},
        {"39 SetSavePhoto", [&] { head.SetSavePhoto(true); }},
    };
    for (const auto& f : forwarded) {
        // Cleared before each call, so that a call which stops at the head leaves an empty text
        // and not the slot of the row before.
        log.last.clear();
        f.call();
        EXPECT_EQ(log.last, f.slot);
    }

    // Its own: never forwarded. The path of a kind is its own too; it asks the chain for the session first.
    log.last.clear();
    EXPECT_EQ(head.GetBackupCount(), 10000);
    EXPECT_TRUE(head.NewID(text, 32));
    EXPECT_EQ(log.last, "");
    head.GetSessionFilePath(L"AVI", text, 32);
    EXPECT_EQ(log.last, "18 GetSessionName");
    EXPECT_EQ(facade.Hub()->database.GetBackupCount(), 10000);
}

TEST(DatabaseInterface, AnObjectWithNothingBehindItGivesTheNeutralAnswers) {
    CMxEngineExDatabaseInterface alone;
    wchar_t text[8] = L"x";
    // Neutral does not mean zero throughout: item calls answer -1, and the check of the session's
    // face answers true, while the other yes-or-no calls here answer false.
    EXPECT_EQ(alone.GetCurrentItem(), -1);
    EXPECT_EQ(alone.NewItem(L"n"), -1);
    EXPECT_TRUE(alone.ValidateSessionFace());
    EXPECT_FALSE(alone.IsStarted());
    EXPECT_FALSE(alone.GetBasePath(text, 8));
    EXPECT_EQ(alone.GetLastFile(L"AVI"), nullptr);
    EXPECT_EQ(alone.ReadFile(L"LD", text, 8, false), 0u);
    EXPECT_EQ(alone.GetBackupCount(), 10000);
    EXPECT_EQ(alone.Connect(nullptr), nullptr);
    // Nothing is compared here; the call has to return although there is no next object to take
    // the mode.
    alone.SetDBMode(1);
}

// A clock whose local time is 2024-03-05 14:07:09.
class FixedLocalTime {
public:
    FixedLocalTime() { mx::SetClock(&clock); }
    // Runs before the clock member is destroyed, so the process is never left with a pointer to a
    // dead clock. It puts back the default, not an earlier clock, so two of these must not
    // overlap.
    ~FixedLocalTime() { mx::SetClock(nullptr); }
    // The first factor is the time in seconds since 1970. Times 10000000 it counts units of 100
    // ns, and the added constant moves the start from 1970 to 1601, as in a FILETIME. LL keeps the
    // product in 64 bits.
    mx::ManualClock clock{1000, 1709647629LL * 10000000 + 116444736000000000LL};
};

TEST(DatabaseInterface, NewIdIsTheLocalDateAndTime) {
    FixedLocalTime now;
    CMxEngineExDatabaseInterface db;
    wchar_t id[32] = {};
    EXPECT_TRUE(db.NewID(id, 32));
    EXPECT_STREQ(id, L"2024-03-05 14_07_09");
    // The ID has 19 characters, of which 4 and the terminator fit here. The cut still counts as
    // success, as does a null buffer below. The # filling would show up in the comparison if the
    // terminator were missing.
    wchar_t small[5] = {L'#', L'#', L'#', L'#', L'#'};
    EXPECT_TRUE(db.NewID(small, 5));
    EXPECT_STREQ(small, L"2024");
    EXPECT_TRUE(db.NewID(nullptr, 32));
}

TEST(MeasureInterface, StateWordsReadAsReadyAndStarted) {
    CMxEngineEx21 facade(0, 0);
    CMxEngineExMeasureInterface* measure = facade.GetMeasure();
    // Only -2 reads as ready. Started is not the same as zero or more: -1, -2 and -3 are the words
    // that are not started, while -4 is, like 0 and the positive value.
    const struct {
        std::int64_t state;
        bool ready;
        bool started;
    } cases[] = {{-1, false, false}, {-2, true, false}, {-3, false, false},
                 {-4, false, true},  {0, false, true},  {123456, false, true}};
    for (const auto& c : cases) {
        facade.Hub()->measure.stateWord.store(c.state);
        EXPECT_EQ(measure->IsReady(), c.ready) << c.state;
        EXPECT_EQ(measure->IsStarted(), c.started) << c.state;
    }
}

TEST(MeasureInterface, StartWithADurationSetsThePeriod) {
    CMxEngineEx21 facade(0, 0);
    facade.GetMeasure()->Start(30.5);
    EXPECT_EQ(facade.GetVar(10007, 0, mx::VT_R4, 1), mx::Variant::Float(30.5f));
    // A duration of 0 leaves the period of the earlier start in place. 30.5 has an exact float
    // form, so comparing for equality is sound.
    facade.GetMeasure()->Start(0);
    EXPECT_EQ(facade.GetVar(10007, 0, mx::VT_R4, 1), mx::Variant::Float(30.5f));
}

} // namespace
