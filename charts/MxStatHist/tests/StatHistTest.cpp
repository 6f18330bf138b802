// The statistics histogram object and its windows: creation, the calling order, the curve query and
// commands, capture on the variable events with its delay and age limit, stops with their files and keys,
// the automatic stop, removal, reset and copies, with a scripted engine and with the real engine front.
#include <gtest/gtest.h>

#include <type_traits>

#include "MxEngine/front/CMxEngine21.h"
#include "charts/MxStatHist/tests/StatHistTestSupport.h"

namespace {

using namespace stathist_test;

static_assert(!std::is_copy_constructible_v<CMxStatHist> && !std::is_copy_assignable_v<CMxStatHist>,
              "a copied handle would free its implementation twice");

// Each value serves twice: as the wParam of the query message it asks whether the curve is shown,
// and as the wParam of WM_COMMAND it toggles that curve.
constexpr int kShowRed = 44361;
constexpr int kShowGreen = 44362;

using StatHist = StatHistFixture;

TEST_F(StatHist, CreateMakesTwoHiddenWindowsOnceAndTheTimeWindowIsCalledPE) {
    EXPECT_TRUE(host.Create(parent.Handle(), 100, true, "statHistX[0]"));
    const mx::HWND h = host.GetWindow(L"H");
    const mx::HWND t = host.GetWindow(L"T");
    ASSERT_NE(h, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(host.GetID(), 100);
    EXPECT_EQ(H(host).Parent(), &parent);
    EXPECT_FALSE(H(host).IsVisible());
    // The window ids derive from the object's id: 100 + 1 for H and 100 + 2 for T.
    EXPECT_EQ(H(host).Id(), 101);
    EXPECT_EQ(T(host).Id(), 102);
    EXPECT_EQ(T(host).WindowText(), L"PE");
    EXPECT_TRUE(T(host).vectorMode);
    EXPECT_TRUE(T(host).vectorXByMean);
    EXPECT_FALSE(H(host).vectorXByMean);
    EXPECT_EQ(T(host).windowLength, 10.0);
    EXPECT_EQ(H(host).windowLength, -1.0);
    EXPECT_TRUE(T(host).drawingSuspended);

    // The second call passes another id, flag and name, so a Create that rebuilt or reconfigured
    // the windows would show in the handle of H or in T's drawing flag.
    EXPECT_TRUE(host.Create(parent.Handle(), 300, false, "again"));
    EXPECT_EQ(host.GetWindow(L"H"), h) << "the windows stay";
    EXPECT_TRUE(T(host).drawingSuspended) << "and keep their flag";
    EXPECT_EQ(host.GetWindow(L"Hxyz"), h) << "only the first character counts";
    EXPECT_EQ(host.GetWindow(L"h"), nullptr);
    EXPECT_EQ(host.GetWindow(L"X"), nullptr);
    EXPECT_EQ(host.GetWindow(nullptr), nullptr);

    // Closing only hides.
    mx::SendMessage(t, mx::WM_CLOSE);
    EXPECT_TRUE(mx::IsWindow(t));
}

TEST_F(StatHist, StartBeforeCreateMakesTheWindowsWithoutAParent) {
    // No Create came before, so Start has no parent handle to use and the windows hang under the
    // desktop window.
    host.Start(true, false, 0.0, -1.0);
    ASSERT_NE(host.GetWindow(L"T"), nullptr);
    EXPECT_EQ(T(host).Parent(), mx::GetDesktopWindow());
    // The second argument of Start sets T's marker colouring. H stays uncoloured even when it is
    // true.
    EXPECT_FALSE(T(host).markerColouring);
    EXPECT_TRUE(host.IsStarted());
    const mx::HWND t = host.GetWindow(L"T");
    // The late Create still reports success, but it must keep the handles that Start made, because
    // callers may already hold them.
    EXPECT_TRUE(host.Create(parent.Handle(), 200, false, "late"));
    EXPECT_EQ(host.GetWindow(L"T"), t);
}

// A plain TEST without the fixture: nothing starts the window system, so Create fails and each
// call below has to cope with missing windows.
TEST(StatHistWithoutWindows, EveryQueryAnswersNothing) {
    TestHost host;
    EXPECT_FALSE(host.Create(nullptr, 1, false, "x")) << "no window system";
    EXPECT_FALSE(host.IsStarted());
    EXPECT_EQ(host.GetHistR(-1, 0, nullptr), 0);
    std::list<CMxStatHist::tagPE_LIST> lists;
    EXPECT_EQ(host.GetPE(lists, true), 0);
    // Preset to a value no query would return, so that an untouched count can be told from one set
    // to 0.
    int count = 7;
    EXPECT_EQ(host.GetPulsmark(&count, false), nullptr);
    EXPECT_EQ(count, 7) << "not written without a T window";
    EXPECT_EQ(host.GetPulsmark(&count, true), nullptr);
    EXPECT_EQ(count, 0);
    // The list starts with one item, so finding it empty proves that the query clears it before it
    // gives up.
    std::list<CMxStatHist::tagLHIST> items{CMxStatHist::tagLHIST{}};
    EXPECT_EQ(host.GetLHist(items), 0);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(host.GetMaxT(), 0.0);
    EXPECT_TRUE(host.RemoveHist(0));
    EXPECT_FALSE(host.SaveAsImage(0));
    host.MakeBT(false);
    host.SetGroup(3);
    host.OnNewVar(MX_VAR_NFRAME, 0);
    EXPECT_FALSE(host.Stop(0, false));
    EXPECT_EQ(host.MsgID(), 1125);

    // The host's defaults: nothing is written, no text is known.
    struct Bare : CMxStatHist {
        // This is the only override, so the struct compiles only while no other member of the base
        // is pure virtual.
        CMxEngine21* GetEngine() override { return nullptr; }
    } bare;
    EXPECT_FALSE(bare.WriteFile(L"HIST_H", "x", 1, true, false));
    wchar_t text[4] = L"abc";
    EXPECT_FALSE(bare.GetLang(L"STR_UNITS_PSY", text, 4));
    EXPECT_EQ(bare.GetTimer(), 0.0);
    EXPECT_EQ(bare.ReadFile(L"HIST_H", text, 4, true), 0u);
}

TEST_F(StatHist, TheCurveQueryAndTheCommandsToggleTheRedAndGreenCurves) {
    host.Create(parent.Handle(), 100, false, "x");
    const mx::HWND t = host.GetWindow(L"T");
    const mx::UINT query = static_cast<mx::UINT>(host.MsgID());
    EXPECT_EQ(mx::SendMessage(t, query, kShowRed), 1);
    EXPECT_EQ(mx::SendMessage(t, query, kShowGreen), 1);
    // The command flips the state and the query only reads it: red goes from 1 to 0 while green
    // stays at 1.
    EXPECT_EQ(mx::SendMessage(t, mx::WM_COMMAND, kShowRed), 1) << "handled";
    EXPECT_EQ(mx::SendMessage(t, query, kShowRed), 0);
    EXPECT_EQ(mx::SendMessage(t, query, kShowGreen), 1);
    mx::SendMessage(t, mx::WM_COMMAND, kShowGreen);
    EXPECT_EQ(mx::SendMessage(t, query, kShowGreen), 0);
    EXPECT_EQ(mx::SendMessage(t, query, 44363), 0) << "other values go to the default procedure";
    EXPECT_EQ(mx::SendMessage(t, mx::WM_COMMAND, 44363), 0) << "not handled";
    // Both curves of T are off by now, so an answer of 1 from H shows that the state is kept per
    // window.
    EXPECT_EQ(mx::SendMessage(host.GetWindow(L"H"), query, kShowRed), 1) << "each window has its own";
}

TEST_F(StatHist, BestTimesAgeLimitsAndQuestionsReachTheirWindows) {
    host.Create(parent.Handle(), 100, false, "x");
    host.SetTBest(5.0, -1.0);
    EXPECT_EQ(T(host).windowLength, 5.0);
    EXPECT_EQ(H(host).windowLength, -1.0) << "only T's";
    // The first argument goes to T's window length and the second to H's.
    host.SetTBest(6.0, 2.0);
    EXPECT_EQ(H(host).windowLength, 2.0);
    host.SetMaxT(12.0);
    EXPECT_EQ(host.GetMaxT(), 12.0);
    EXPECT_EQ(T(host).ageLimit.load(), 12.0);
    host.setQuestion(4);
    EXPECT_EQ(H(host).question, 4);
    EXPECT_EQ(T(host).question, 4);
    host.SetID(9);
    EXPECT_EQ(host.GetID(), 9);
}

TEST_F(StatHist, FrameEventsCaptureTheHistogramAndItsTwinAndAnUnavailableOneAddsNothing) {
    host.Create(parent.Handle(), 100, false, "x");
    // Bin 255 is filled on purpose: the 0 found there later must come from the capture and not
    // from the input.
    engine.Give(MX_VAR_HIST_N_A0, {{3, 7}, {255, 9}}, 25.0f);
    engine.Give(MX_VAR_HIST_F_A0, {{4, 2}}, 25.0f);
    // The engine's mode table is empty and answers 0, which selects the pair N_A0 and F_A0. A mode
    // of 1 for MX_MODE_B selects the B0 pair instead.
    host.Start(true, true, 0.0, -1.0);
    ASSERT_EQ(H(host).rows.size(), 2u);
    EXPECT_EQ(H(host).rows[0].item.id, MX_VAR_HIST_N_A0);
    EXPECT_EQ(H(host).rows[1].item.id, MX_VAR_HIST_F_A0);
    EXPECT_EQ(H(host).rows[1].item.tag, L"MX_VAR_HIST_F_A0");
    EXPECT_EQ(T(host).rows[1].item.id, 0) << "T's second row captures nothing";
    // The snapshot takes its time from the host's timer during the event, so the time has to be
    // set before Frame.
    host.SetTime(1.5);
    Frame();
    const HistRow& row = H(host).rows[0];
    ASSERT_EQ(row.snapshots.size(), 1u);
    const HistSnapshot& snapshot = row.snapshots.front();
    EXPECT_EQ(snapshot.bins[3], 7.0f);
    EXPECT_EQ(snapshot.bins[255], 0.0f) << "the last bin is cleared";
    EXPECT_EQ(snapshot.time, 1.5);
    EXPECT_EQ(snapshot.markerColour, -1) << "marker colouring of H is off";
    EXPECT_EQ(row.item.cFPS, 25.0f);
    EXPECT_EQ(H(host).rows[1].snapshots.size(), 1u);
    ASSERT_EQ(T(host).rows[0].snapshots.size(), 1u);
    EXPECT_EQ(T(host).rows[0].snapshots.front().markerColour, 0x808080) << "code 0 colours grey";

    // Without an entry the scripted engine returns 0 for this histogram. Its row must stay at one
    // snapshot while the twin, still available, goes from one to two.
    engine.hists.erase(MX_VAR_HIST_N_A0);
    Frame();
    EXPECT_EQ(H(host).rows[0].snapshots.size(), 1u) << "no snapshot of the stale counts";
    EXPECT_EQ(H(host).rows[1].snapshots.size(), 2u);
}

TEST_F(StatHist, MarkersColourTheTimeWindowsSnapshotsAndOtherCodesAreIgnored) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{3, 7}}, 25.0f);
    host.Start(true, true, 0.0, -1.0);
    for (const auto& [code, colour] : std::vector<std::pair<int, int>>{
             {-5, 0x40FF40}, {-3, 0x40FF40}, {-8, 0x40FF40}, {-4, 0x4040FF}, {-7, 0xFF40C0}}) {
        // The marker event must precede the frame, since a snapshot takes the colour of the latest
        // code. After -4, for example, the next snapshot of T carries 0x4040FF.
        host.OnNewVar(10140, code);
        Frame();
        EXPECT_EQ(T(host).rows[0].snapshots.back().markerColour, colour) << code;
    }
    EXPECT_EQ(H(host).rows[0].snapshots.back().markerColour, -1) << "H colours nothing";
}

TEST_F(StatHist, TheDelayHoldsCaptureBackAndWithoutAnEngineNothingStarts) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{3, 7}}, 25.0f);
    // The third argument is the delay in seconds, counted from this call.
    host.Start(true, false, 2.0, -1.0);
    Frame();
    EXPECT_TRUE(H(host).rows[0].snapshots.empty());
    clock.clock.AdvanceMs(1900); // the local time counts whole seconds: 1 s so far
    Frame();
    EXPECT_TRUE(H(host).rows[0].snapshots.empty());
    // 1900 + 100 ms make two whole seconds. That equals the delay and already captures, so the
    // delay is over once it is reached, not only when it is exceeded.
    clock.clock.AdvanceMs(100);
    Frame();
    EXPECT_EQ(H(host).rows[0].snapshots.size(), 1u);

    // This host has neither a scripted engine nor an engine front, unlike the fixture's host.
    TestHost alone;
    alone.Start(true, false, 0.0, -1.0);
    EXPECT_FALSE(alone.IsStarted()) << "no engine";
    EXPECT_NE(alone.GetWindow(L"T"), nullptr) << "the windows are made all the same";
}

TEST_F(StatHist, TheAgeLimitKeepsAtLeastTwoAndALimitOfZeroKeepsEveryHistogramButOnlyTwoSpectra) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{3, 7}}, 25.0f);
    std::array<float, 256> spectrum{};
    spectrum[5] = 2.5f;
    engine.spectra[MX_VAR_HIST_N_A0] = spectrum;
    host.Start(true, false, 0.0, -1.0);
    // Each round adds a histogram and then a spectrum to the same row. The spectrum event comes
    // last, so the newest snapshot is a spectrum and its trimming decides the final size.
    for (int i = 0; i < 6; ++i) {
        host.SetTime(i);
        Frame();
        host.OnNewVar(MX_VAR_HIST_FFT_READY, MX_VAR_HIST_N_A0);
    }
    // Each frame and each spectrum add one snapshot to the row of 127.
    const HistRow& row = T(host).rows[0];
    EXPECT_EQ(row.snapshots.back().bins[5], 2.5f);
    EXPECT_EQ(row.snapshots.size(), 2u) << "with limit 0 a spectrum keeps only the two newest";

    CWndHistFrame& h = H(host);
    {
        // Rows are shared with the capturing events, so even a test that edits them directly takes
        // the window's data lock.
        std::lock_guard guard(h.dataLock);
        h.rows[0].snapshots.clear();
    }
    // The value of this event names the histogram whose spectrum is ready. With 0 there is nothing
    // to fetch, so H's cleared row must still be empty when the frames below start.
    host.OnNewVar(MX_VAR_HIST_FFT_READY, 0); // index 0: nothing
    for (int i = 0; i < 5; ++i) {
        host.SetTime(10 + i);
        Frame();
    }
    EXPECT_EQ(h.rows[0].snapshots.size(), 5u) << "histograms: limit 0 keeps all";
    // The row holds the times 10 to 14 and the next frame adds 15. 15 - 14 = 1 is within the
    // limit, 15 - 13 = 2 is not, so 14 and 15 remain.
    host.SetMaxT(1.5);
    host.SetTime(15);
    Frame();
    EXPECT_EQ(h.rows[0].snapshots.size(), 2u) << "14 and 15: within 1.5 s";
    EXPECT_EQ(h.rows[0].snapshots.front().time, 14.0);
}

TEST_F(StatHist, AStopStoresABlockInEachWindowAndWritesItsFilesAndPictures) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{10, 4}, {20, 4}}, 25.5f);
    engine.Give(MX_VAR_HIST_F_A0, {{30, 1}}, 25.5f);
    host.Start(true, false, 0.0, -1.0);
    for (int i = 0; i < 3; ++i) {
        host.SetTime(1 + i);
        Frame();
    }
    // Stop answers false although it stored blocks and wrote files, so its result must not be read
    // as a failure.
    EXPECT_FALSE(host.Stop(0, false));
    EXPECT_FALSE(host.IsStarted());
    EXPECT_EQ(H(host).blocks.size(), 1u);
    EXPECT_EQ(H(host).blocks.front().size(), 2u) << "the histogram and its twin";
    EXPECT_EQ(H(host).rowMode, 0);
    const tagHIST_ITEM& item = H(host).blocks.front().front();
    // The centroid is (10 * 4 + 20 * 4) / 8 = 15 bins, and 15 * 0.1 gives 1.5.
    EXPECT_FLOAT_EQ(item.M, 1.5f) << "bins 10 and 20 at 0.1 Hz a bin";
    EXPECT_EQ(item.raw[10], 4.0f) << "the single histogram of median centroid";
    EXPECT_EQ(item.t0, 2.0) << "of three equal centroids the middle window";
    EXPECT_TRUE(host.Wrote(L"HIST_H"));
    EXPECT_TRUE(host.Wrote(L"HIST_T"));
    // Only the two data files are closed by a separate call, H before T. The pictures end through
    // the close flag of their single write.
    EXPECT_EQ(host.closed, (std::vector<std::wstring>{L"HIST_H", L"HIST_T"}));
    ASSERT_TRUE(host.Wrote(L"HIST_IMG_H"));
    EXPECT_EQ(host.files[L"HIST_IMG_H"].endedByWrite, 1) << "each picture ends its file";
    EXPECT_EQ(host.files[L"HIST_IMG_H"].writes, 1);
    // A PNG file begins with a byte that is not text, so the readable name is compared from the
    // second byte on.
    EXPECT_EQ(host.Text(L"HIST_IMG_H").substr(1, 3), "PNG");
    EXPECT_TRUE(host.Wrote(L"HIST_IMG_T"));
    EXPECT_EQ(engine.puts.count(MX_VAR_STAT_RES_P26), 1u);

    // Other indexes: their own keys, no pictures, no result variables.
    engine.puts.clear();
    host.files.clear();
    host.Start(false, false, 0.0, -1.0);
    Frame();
    // The index becomes the suffix of the key: -1 gives HIST_H-1 and 2 gives HIST_H2, while 0 adds
    // nothing.
    host.Stop(-1, false);
    EXPECT_TRUE(host.Wrote(L"HIST_H-1"));
    EXPECT_TRUE(host.Wrote(L"HIST_T-1"));
    EXPECT_FALSE(host.Wrote(L"HIST_IMG_H"));
    EXPECT_TRUE(engine.puts.empty());
    EXPECT_EQ(H(host).blocks.size(), 2u) << "appended after the kept block";
    host.Start(false, false, 0.0, -1.0);
    Frame();
    host.Stop(2, false);
    EXPECT_TRUE(host.Wrote(L"HIST_H2"));

    // Discarding empties both lists of both windows and writes nothing.
    host.files.clear();
    host.Start(false, false, 0.0, -1.0);
    // The second argument asks for discarding. Index 0 would otherwise write files and pictures,
    // so the empty file table shows that discarding wins.
    host.Stop(0, true);
    EXPECT_TRUE(H(host).blocks.empty());
    EXPECT_TRUE(T(host).blocks.empty());
    EXPECT_TRUE(host.files.empty());
}

TEST_F(StatHist, ThePeriodStopsTheCaptureByItself) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{10, 4}}, 25.0f);
    // The fourth argument is the period in seconds after which the capture ends. The other tests
    // pass -1.0 to run without one.
    host.Start(true, false, 0.0, 2.0);
    Frame();
    // 2400 ms count as 2 whole seconds, and 2 is not more than 2. The next 600 ms make it 3, which
    // is.
    Pump(2400);
    EXPECT_TRUE(host.IsStarted()) << "2 s are not more than the period";
    Pump(600);
    EXPECT_FALSE(host.IsStarted());
    // The automatic stop uses index -1, hence the suffix and the absence of pictures.
    EXPECT_TRUE(host.Wrote(L"HIST_H-1"));
    EXPECT_FALSE(host.Wrote(L"HIST_IMG_H"));
}

TEST_F(StatHist, NewIdsDiscardTheStoredBlocksAndAStartKeepsThemOtherwise) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{10, 4}}, 25.0f);
    host.Start(true, false, 0.0, -1.0);
    host.Stop(1, false);
    // With false as its first argument, Start keeps H's stored blocks, and the next stop appends a
    // second one.
    host.Start(false, false, 0.0, -1.0);
    host.Stop(1, false);
    EXPECT_EQ(H(host).blocks.size(), 2u);
    EXPECT_EQ(T(host).blocks.size(), 1u) << "every start empties T's lists";
    // The mode switches the pair from A0 to B0. Blocks of the old histograms would not belong to
    // the new rows, so this Start drops them although its first argument is false.
    engine.i1[MX_MODE_B] = 1;
    host.Start(false, false, 0.0, -1.0);
    EXPECT_TRUE(H(host).blocks.empty()) << "histogram 128 now";
    EXPECT_EQ(H(host).rows[0].item.id, MX_VAR_HIST_N_B0);
    EXPECT_EQ(H(host).rows[1].item.id, MX_VAR_HIST_F_B0);
}

TEST_F(StatHist, RemoveResetAndTheirEdges) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{10, 4}}, 25.0f);
    for (int i = 0; i < 3; ++i) {
        host.Start(false, false, 0.0, -1.0);
        // The times 1, 2 and 3 mark the blocks, so that the remaining ones can be recognised after
        // the removal.
        host.SetTime(i + 1);
        Frame();
        host.Stop(1, false);
    }
    ASSERT_EQ(H(host).blocks.size(), 3u);
    // An index past the end also answers true, so only the number of blocks tells whether
    // something was removed.
    EXPECT_TRUE(host.RemoveHist(7));
    EXPECT_EQ(H(host).blocks.size(), 3u);
    EXPECT_TRUE(host.RemoveHist(1));
    EXPECT_EQ(H(host).blocks.size(), 2u);
    EXPECT_EQ(H(host).blocks.back().front().t0, 3.0);

    // The capture is running when Reset comes: stored blocks and live snapshots must go, but the
    // running state must survive.
    host.Start(false, false, 0.0, -1.0);
    Frame();
    host.Reset();
    EXPECT_TRUE(H(host).blocks.empty());
    EXPECT_TRUE(H(host).rows[0].snapshots.empty());
    EXPECT_EQ(H(host).rows.size(), 2u) << "rows and settings stay";
    EXPECT_TRUE(host.IsStarted());
}

TEST_F(StatHist, ClonesCopyWindowByWindowAndTrimToTheTimesAsked) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.Give(MX_VAR_HIST_N_A0, {{10, 4}}, 25.0f);
    host.Start(true, false, 0.0, -1.0);
    for (int i = 0; i < 4; ++i) {
        host.SetTime(10 + i);
        Frame();
    }
    {
        // The block is put in by hand because its times 9 and 14 lie outside the captured 10 to
        // 13, which a stop could not produce.
        std::lock_guard guard(H(host).dataLock);
        HistBlock block;
        for (double time : {9.0, 10.0, 11.0, 12.0, 14.0})
            block.push_back(Item(time, 1, 1, 25));
        H(host).blocks.push_back(block);
    }
    TestHost copy;
    StatHistBase(copy).scriptedEngine = &engine;
    copy.Create(parent.Handle(), 110, false, "copy");
    EXPECT_EQ(copy.Clone(host, 0, 0, 0), 2) << "H's one block and T's live result";
    EXPECT_EQ(H(copy).blocks.front().size(), 5u);
    EXPECT_EQ(H(copy).rows[0].snapshots.size(), 4u);
    EXPECT_TRUE(copy.IsStarted()) << "the capturing state comes along";

    // The offsets count from the earliest snapshot, at 10. Of the items 9, 10, 11, 12 and 14 those
    // from 11 to 12 stay, both ends included.
    copy.Clone(host, 2, 1.0, 2.0); // from 10 + 1 to 10 + 2, snapshots kept
    std::vector<double> times;
    for (const tagHIST_ITEM& item : H(copy).blocks.front())
        times.push_back(item.t0);
    EXPECT_EQ(times, (std::vector<double>{11.0, 12.0}));
    EXPECT_EQ(H(copy).rows[0].snapshots.size(), 4u);

    copy.Clone(host, 5, 0, 0);
    EXPECT_EQ(H(copy).blocks.front().size(), 1u) << "x = y = 0: only the items at the earliest snapshot";
    copy.Clone(host, 1, 2.0, 3.0);
    EXPECT_EQ(H(copy).rows[0].snapshots.front().time, 12.0) << "mode 1 drops what lies before 10 + 2";
    // Each clone starts again from the source: the snapshots at 10 and 11, which the call before
    // had dropped from the copy, are back, and now they are the ones kept.
    copy.Clone(host, -1, 0.0, 0.0);
    EXPECT_EQ(H(copy).rows[0].snapshots.size(), 2u) << "x = y: mode -1 keeps what lies before the middle";
    EXPECT_EQ(H(copy).rows[0].snapshots.back().time, 11.0);

    TestHost empty;
    EXPECT_EQ(copy.Clone(empty, 0, 0, 0), 0) << "a source without windows gives nothing";
    EXPECT_EQ(H(copy).blocks.size(), 1u) << "and changes nothing";
    // Source and target are the same object, so a clone that emptied its target before reading the
    // source would count nothing here.
    EXPECT_EQ(host.Clone(host, 0, 0, 0), 2) << "from itself";
}

// The real engine front: its tags, its histograms (none before the first frame) and its result variables.
TEST_F(StatHist, WithTheRealEngineFront) {
    CMxEngine21 front;
    TestHost real;
    // Only the front is set and no scripted engine, so the object has to reach its engine through
    // GetEngine.
    real.front = &front;
    real.Create(parent.Handle(), 100, false, "real");
    // Preset to a value other than 0, so that the 0 read at the end must have been written by the
    // stop.
    front.PutF1(MX_VAR_STAT_RES_P27, 0.5f);
    real.Start(true, false, 0.0, -1.0);
    ASSERT_TRUE(real.IsStarted());
    EXPECT_EQ(H(real).rows[0].item.tag, L"MX_VAR_HIST_N_A0");
    EXPECT_EQ(H(real).rows[1].item.tag, L"MX_VAR_HIST_F_A0");
    real.OnNewVar(MX_VAR_NFRAME, 0);
    // Index 0 is needed here, as a stop with another index puts no result variables.
    real.Stop(0, false);
    EXPECT_NE(real.Text(L"HIST_H").find("name=\"MX_VAR_HIST_N_A0\""), std::string::npos);
    EXPECT_EQ(front.GetF1(MX_VAR_STAT_RES_P27), 0.0f) << "no item with a frame rate: both results 0";
    EXPECT_EQ(front.GetF1(MX_VAR_STAT_RES_P26), 0.0f);
}

} // namespace
