// The setting of the question test's tests: a started framework instance on the manual clock, with a main
// window, a capture window that previews and a program folder (and session database) of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/question/ColourQuestions.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/image/Image.h"

inline tagMX_VAR Response(float f1, float f2 = 0) {
    return tagMX_VAR{f1, f2, 0, 0};
}

// Eight columns of zones, column c in palette colour c from row c + 4 down; the grey zone is a little off.
// Saved as zones.png in folder; its palette comes back in colours.
inline mx::Image ColourZones(const std::filesystem::path& folder,
                             std::array<ColourState::Colour, 8>& colours) {
    mx::Image zones;
    EXPECT_TRUE(zones.Create(8, 16, 24));
    colours = ColourState::DefaultPalette();
    colours[0] = {0xA0, 0xA9, 0xA9};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const ColourState::Colour colour =
                y >= x + 4 ? colours[static_cast<std::size_t>(x)] : ColourState::Colour{255, 255, 255};
            std::copy(colour.begin(), colour.end(), zones.Row(y) + 3 * x);
        }
    std::string error;
    EXPECT_TRUE(zones.Save(mx::FromFsPath(folder / "zones.png"), error)) << error;
    return zones;
}

// A question file of count colour questions over the zones picture.
inline std::string ColourFile(const std::filesystem::path& folder, int count) {
    const std::string item =
        "<Q type='colors' img='" + (folder / "zones.png").string() + "' delay='0.2' length='1'>Farbe?</Q>";
    std::string xml = "<ld>";
    for (int i = 0; i < count; ++i)
        xml += item;
    return xml + "</ld>";
}

class QuestionHub : public HeadlessCore {
protected:
    QuestionHub() {
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
        EXPECT_NE(Start(facade), nullptr);
        hub.frame->Move({0, 0, 640, 480});
        hub.frame->Show(mx::SW_SHOW);
        Advance(400); // past the start-up hold and the first housekeeping tick
        capture.Change([](TestCapWnd::Answers& answers) { answers.previewing = true; });
        hub.video.SetCapWndForTesting(&capture);
    }
    ~QuestionHub() override {
        WhileTheClockMoves([&] { ld.window.JoinStop(); });
        if (hub.frame)
            Stop(facade);
        hub.video.SetCapWndForTesting(nullptr);
    }

    TestCapWnd capture; // a camera that previews

    // A split core of this one, started and joined. The question windows' first loads are over before the
    // test, as in the program, whose split cores start together. It waits out its stop sequence and stops
    // when it goes.
    class SplitCore {
    public:
        explicit SplitCore(QuestionHub& parent) : parent_(parent) {
            core_->SetParent(&parent.facade);
            // The host numbers its cores: the parent's events are not this core's.
            core_->PutVar(MX_INFO_CORE_ID, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
            started_ = parent.Start(*core_) != nullptr;
            parent.Advance(600);
            WaitForThePictureLoader(parent.hub);
            if (started_)
                WaitForThePictureLoader(Hub());
        }
        // A core's end waits for the sessions of every core being written, the parent's among them: on the
        // clock.
        ~SplitCore() {
            if (started_) {
                parent_.WhileTheClockMoves([&] { Test().window.JoinStop(); });
                parent_.Stop(*core_);
            }
            parent_.WhileTheClockMoves([&] { core_.reset(); });
        }
        SplitCore(const SplitCore&) = delete;
        SplitCore& operator=(const SplitCore&) = delete;
        bool Started() const { return started_; }
        CMxExApp& Hub() { return *core_->Hub(); }
        CMxExLD& Test() { return core_->Hub()->ld; }
        // A frame to both cores, 100 ms after the last.
        void Frame() {
            parent_.Advance(100);
            parent_.ld.OnInfoEvent(MX_VAR_NFRAME_IN);
            Test().OnInfoEvent(MX_VAR_NFRAME_IN);
        }
        // A colour test of that many questions switched on in both cores and started, run to the first
        // question; the picture of its colour zones (8 x 16, the zones' row at the bottom). False when the
        // first question did not begin.
        bool StartColourTest(const std::string& name, int questions, mx::Image& zones) {
            std::array<ColourState::Colour, 8> colours;
            zones = ColourZones(parent_.program.Path(), colours);
            const std::filesystem::path file =
                parent_.QuestionFile(name, ColourFile(parent_.program.Path(), questions));
            CMxExLD& ld = parent_.ld;
            ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
            ld.SetTextSwitch(true);
            Test().SetTextSwitch(true);
            ld.window.StartTest();
            for (int i = 0; i < 10 && ld.IsRunning() && ld.window.GetCurrentQuestion().startTime < 0; ++i)
                Frame();
            return ld.IsRunning() && ld.window.GetCurrentQuestion().startTime >= 0;
        }

    private:
        QuestionHub& parent_;
        std::unique_ptr<CMxEngineExNS::CMxEngineEx21> core_ =
            std::make_unique<CMxEngineExNS::CMxEngineEx21>(1, 0);
        bool started_ = false;
    };

    // The end of the test; the session's files are closed meanwhile, on the clock.
    std::wstring End(bool abort = false) {
        std::wstring verdict;
        WhileTheClockMoves([&] { verdict = ld.FormatGlobalResult(true, abort); });
        return verdict;
    }
    // A marker as the host sends it.
    void Marker(int code) { hub.base.load()->OnMarker(code); }
    std::filesystem::path QuestionFile(const std::string& name, const std::string& xml) {
        const std::filesystem::path path = program.Path() / name;
        std::ofstream(path, std::ios::binary) << xml;
        return path;
    }
    // The session file of the kind, once closed.
    std::string SessionFile(const wchar_t* kind) {
        const wchar_t* path = hub.database.GetLastFile(kind);
        return sessiontest::ReadBytes(sessiontest::PathFrom(path));
    }
    std::wstring Lang(const wchar_t* key) { return hub.lang.load()->Get(key, key); }

    mx::test::TempFolder program;
    sessiontest::ProgramFolderScope scope{program.Path()};
    CMxEngineExNS::CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxExLD& ld = hub.ld;
};
