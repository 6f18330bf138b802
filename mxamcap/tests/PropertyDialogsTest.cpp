// The property dialogs of the open devices: the caption lists of a camera, a TV card and a microphone, the
// property frames over the camera's controls, formats and inputs and the microphone's formats (answered by a
// script that stands for the user), and the compressor dialog.
#include <gtest/gtest.h>

#include "mxamcap/CFiltersDlg.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/window/Dialog.h"

namespace {

using mx::V4l2Control;

class PropertyDialogs : public CaptureFixture {
protected:
    // The script and the modal hook are set through free functions and outlive a test body. Some
    // hooks capture the test's locals by reference, so they must be gone before another test opens
    // a dialog.
    ~PropertyDialogs() override {
        mx::testing::SetPropertyFrameScript({});
        mx::testing::SetModalDialogHook(nullptr);
    }

    TestDeviceSpec CameraWithControls() {
        TestDeviceSpec camera = Camera("Cam");
        camera.devicePath = "/dev/stand-in-cam";
        auto node = Node(camera.devicePath);
        node->Offer(V4l2Control::Brightness, 0, 255, 128, 100);
        node->Offer(V4l2Control::FocusAbsolute, 0, 250, 0, 40);
        node->Offer(V4l2Control::FocusAuto, 0, 1, 1, 0);
        return camera;
    }
    TestDeviceSpec TvCard() {
        TestDeviceSpec card = Camera("Card");
        card.devicePath = "/dev/stand-in-card";
        // The order matters: an input's place here is the number routed on the node. The captions
        // do not repeat these names; Composite1 is shown as Video Composite and Component as Video
        // YRYBY.
        Node(card.devicePath)->inputs = {{"Composite1", false, 0, 0xFF, 0},
                                         {"S-Video", false, 0, 0xFF, 0},
                                         {"Component", false, 0, 0xFF, 0}};
        return card;
    }
    std::vector<std::wstring> Captions(bool video) {
        std::vector<std::wstring> captions;
        for (int n = 0; n < 16; ++n)
            captions.emplace_back(video ? client_->GetDialogNameVideoW(n) : client_->GetDialogNameAudioW(n));
        // Just the empty captions at the end are cut. Those in between stay, because a caption's
        // index is the number CmdDialog takes.
        while (!captions.empty() && captions.back().empty())
            captions.pop_back();
        return captions;
    }
    // The property of the page with that name.
    static mx::Property* Find(std::vector<mx::PropertyPage>& pages, const std::wstring& name) {
        // The first match over the pages in order wins. The pointer leads into the frame's own
        // pages, so a script changes the frame's value through it, and it holds only as long as
        // those pages do. An unknown name gives null.
        for (mx::PropertyPage& page : pages)
            for (mx::Property& property : page.properties)
                if (property.name == name)
                    return &property;
        return nullptr;
    }
};

TEST_F(PropertyDialogs, ACameraOffersItsControlsAndItsFormats) {
    Open({CameraWithControls()});
    client_->CmdDeviceVideo(0);
    EXPECT_EQ(Captions(true),
              (std::vector<std::wstring>{L"Video Capture Filter...", L"Video Capture Format..."}));
    EXPECT_TRUE(Captions(false).empty());
    EXPECT_TRUE(client_->CanCmdDialog(1));
    EXPECT_FALSE(client_->CanCmdDialog(2));
}

TEST_F(PropertyDialogs, ATvCardsInputsFollowItsCrossbarEntry) {
    Open({TvCard()});
    client_->CmdDeviceVideo(0);
    // Position 2 is an empty gap after the crossbar, and the inputs follow from position 3 on.
    // Position 4 is therefore input 4 - 3 = 1, the S-Video input.
    EXPECT_EQ(Captions(true),
              (std::vector<std::wstring>{L"Video Capture Format...", L"Video Crossbar...", L"",
                                         L"Video Composite", L"Video SVideo", L"Video YRYBY"}));
    EXPECT_FALSE(client_->CanCmdDialog(2)) << "the crossbar's own position has no caption";
    auto node = Node("/dev/stand-in-card");
    EXPECT_EQ(node->routed.front(), 0) << "no input stored: the first";
    client_->CmdDialog(4);
    EXPECT_EQ(node->current, 1);
    // The choice is also remembered in the capture state, not just routed on the node.
    EXPECT_EQ(client_->Base().Gcap().preferredInput, 1);
    // The crossbar's frame chooses among the same inputs.
    mx::testing::SetPropertyFrameScript([](std::vector<mx::PropertyPage>& pages) {
        // The property's value is the index of the input, so 2 is the component input.
        Find(pages, L"Video Input")->value = 2;
        return mx::IDOK;
    });
    client_->CmdDialog(1);
    EXPECT_EQ(node->current, 2);
}

TEST_F(PropertyDialogs, AMicrophoneOffersItsSettingsFirstAndItsFormatsLast) {
    Open({CameraWithControls(), Microphone("Mic")});
    client_->CmdDeviceVideo(0);
    // The two lists share one numbering, and no position has a caption in both. The microphone
    // takes 0 and 3, the camera 1 and 2, so the camera's entries stand one place later than
    // without a microphone and dialog 0 is now the microphone's.
    EXPECT_EQ(Captions(false),
              (std::vector<std::wstring>{L"Audio Capture Filter...", L"", L"", L"Audio Capture Format..."}));
    EXPECT_EQ(Captions(true),
              (std::vector<std::wstring>{L"", L"Video Capture Filter...", L"Video Capture Format..."}));
    // The microphone's settings: its volume in hundredths.
    mx::testing::SetPropertyFrameScript([](std::vector<mx::PropertyPage>& pages) {
        Find(pages, L"volume")->value = 25;
        return mx::IDOK;
    });
    client_->CmdDialog(0);
    // g_object_get writes through the pointer in the property's own type, so this must be a
    // double.
    double volume = 0;
    g_object_get(client_->Base().Gcap().audioCapture->Element(), "volume", &volume, nullptr);
    EXPECT_DOUBLE_EQ(volume, 0.25);
    // The format chooser: 22,050 Hz mono.
    mx::testing::SetPropertyFrameScript([](std::vector<mx::PropertyPage>& pages) {
        mx::Property* format = Find(pages, L"Format");
        // The format is searched by its text because its place among the choices depends on what
        // the microphone offers. Without a match the value stays as it was.
        for (std::size_t i = 0; i < format->choices.size(); ++i)
            if (format->choices[i] == L"22050 Hz, 1 channels, 16 bits")
                format->value = static_cast<int>(i);
        return mx::IDOK;
    });
    client_->ChooseAudioFormat();
    AM_MEDIA_TYPE format;
    // The format is asked of the capture element itself, which shows that the choice got past the
    // frame.
    ASSERT_EQ(client_->Base().Gcap().audioCapture->GetFormat(format), S_OK);
    EXPECT_EQ(format.WaveFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(format.WaveFormat()->nChannels, 1);
}

TEST_F(PropertyDialogs, TheControlsFrameSetsWhatTheUserChanged) {
    Open({CameraWithControls()});
    client_->CmdDeviceVideo(0);
    auto node = Node("/dev/stand-in-cam");
    // Drops the sets recorded while the device was opened, so that the count below covers the
    // frame alone. The shown frames are emptied for the same reason.
    node->TakeSets();
    mx::testing::TakePropertyFramesShown();
    mx::testing::SetPropertyFrameScript([](std::vector<mx::PropertyPage>& pages) {
        Find(pages, L"Brightness")->value = 150;
        Find(pages, L"Focus automatic")->value = 1;
        return mx::IDOK;
    });
    client_->CmdDialog(0);
    EXPECT_EQ(node->Value(V4l2Control::Brightness), 150);
    EXPECT_EQ(node->Value(V4l2Control::FocusAuto), 1);
    // Two of the three offered controls were changed. The absolute focus was left alone and must
    // not be written back with its old value.
    EXPECT_EQ(node->TakeSets().size(), 2u) << "nothing else is set";
    const auto shown = mx::testing::TakePropertyFramesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"");
    const mx::RECT window = client_->Base().WindowRect();
    // The frame opens 30 pixels right of and below the window's upper left corner.
    EXPECT_EQ(shown[0].at.x, window.left + 30);
    EXPECT_EQ(shown[0].at.y, window.top + 30);

    // This script changes a value and then cancels, so the 3 must not reach the node.
    mx::testing::SetPropertyFrameScript([](std::vector<mx::PropertyPage>& pages) {
        Find(pages, L"Brightness")->value = 3;
        return mx::IDCANCEL;
    });
    client_->CmdDialog(0);
    EXPECT_EQ(node->Value(V4l2Control::Brightness), 150) << "cancelled";
}

TEST_F(PropertyDialogs, TheFormatFrameChangesTheCaptureSizeAndRemembersIt) {
    Open({CameraWithControls()});
    CAMCapWndBase& window = client_->Base();
    window.SetCamDefaults(1);
    client_->CmdDeviceVideo(0);
    client_->CmdPreview();
    ASSERT_TRUE(client_->IsPreviewing());
    mx::testing::SetPropertyFrameScript([](std::vector<mx::PropertyPage>& pages) {
        mx::Property* format = Find(pages, L"Format");
        // The choices keep the camera's order, and the value is the index of the size in use: 0
        // for 640 x 480 before the change, 1 for 320 x 240 after it.
        EXPECT_EQ(format->choices, (std::vector<std::wstring>{L"640 x 480 YUY2", L"320 x 240 YUY2"}));
        EXPECT_EQ(format->value, 0);
        format->value = 1;
        return mx::IDOK;
    });
    client_->CmdDialog(1);
    AM_MEDIA_TYPE format;
    ASSERT_EQ(window.Gcap().videoCapture->GetFormat(format), S_OK);
    EXPECT_EQ(format.VideoInfo()->bmiHeader.biWidth, 320);
    // The default of -1 cannot be mistaken for a stored size, so a missing entry fails the check.
    EXPECT_EQ(window.ReadInt(window.DeviceSectionName(), L"dwLastW", -1), 320);
    EXPECT_EQ(window.ReadInt(window.DeviceSectionName(), L"dwLastH", -1), 240);
    EXPECT_TRUE(client_->IsPreviewing()) << "the wanted preview runs again";
    // Waits for pictures that come after the dialog has closed; the headers recorded before it
    // still carry the old size.
    ASSERT_TRUE(video_.WaitFor(video_.Count() + 2));
    // The preview is still running and adds headers, so the record is locked while it is read.
    std::lock_guard hold(video_.lock);
    EXPECT_EQ(video_.headers.back().biWidth, 320);
}

TEST_F(PropertyDialogs, TheCompressorDialogStoresEachChoiceAndConfiguresTheChosenCompressor) {
    Open({Camera("F")});
    CAMCapWndBase& window = client_->Base();
    const std::vector<std::wstring> names = CAMCapWndBase::CompressorNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    ASSERT_NE(std::find(names.begin(), names.end(), L"JPEG image encoder"), names.end());

    // A name that no installed compressor has, to see how the dialog opens with a stale setting.
    window.WriteText(L"Video", L"encoder", L"No Such Compressor");
    int configured = 0;
    // The hook runs inside CmdFilter while the dialog is open, so all the checks in it come before
    // that call returns. What the test needs afterwards has to be copied out, as configured is.
    mx::testing::SetModalDialogHook([&](mx::Dialog& running) {
        auto& dialog = static_cast<CFiltersDlg&>(running);
        EXPECT_EQ(dialog.List().GetSelection(), -1) << "an unknown stored compressor selects nothing";
        EXPECT_EQ(dialog.List().GetItemText(0), L"Uncompressed (RGB)");
        // The uncompressed row is put in front of the compressors and is not among their names,
        // hence one item more.
        EXPECT_EQ(dialog.List().GetItemCount(), static_cast<int>(names.size()) + 1);
        EXPECT_FALSE(dialog.ConfigureButton().IsEnabled());
        // The button's text is the third argument of CmdFilter below.
        EXPECT_EQ(dialog.OkButton().Text(), L"Fertig");
        dialog.List().SetSelection(0);
        // Selecting a row stores it at once, without waiting for OK.
        EXPECT_EQ(window.ReadText(L"Video", L"encoder", L""), L"Uncompressed (RGB)");
        // A row is selected now, but uncompressed video has no compressor to configure.
        EXPECT_FALSE(dialog.ConfigureButton().IsEnabled());
        for (int item = 0; item < dialog.List().GetItemCount(); ++item)
            if (dialog.List().GetItemText(item) == L"JPEG image encoder")
                dialog.List().SetSelection(item);
        EXPECT_EQ(window.ReadText(L"Video", L"encoder", L""), L"JPEG image encoder");
        EXPECT_TRUE(dialog.ConfigureButton().IsEnabled());
        // Must be set before the configure command is sent, because SendMessage returns only when
        // the command has been handled, the property frame included.
        mx::testing::SetPropertyFrameScript([](std::vector<mx::PropertyPage>& pages) {
            Find(pages, L"quality")->value = 50;
            return mx::IDOK;
        });
        mx::SendMessage(dialog.Handle(), mx::WM_COMMAND, CFiltersDlg::kConfigureId);
        // Read before OK is sent: closing the dialog lets go of the compressor.
        g_object_get(dialog.Compressor(), "quality", &configured, nullptr);
        mx::SendMessage(dialog.Handle(), mx::WM_COMMAND, mx::IDOK);
        EXPECT_TRUE(dialog.Ended());
        EXPECT_EQ(dialog.Compressor(), nullptr) << "let go of when it closes";
    });
    client_->CmdFilter(nullptr, nullptr, L"Fertig", nullptr);
    EXPECT_EQ(configured, 50);
    EXPECT_EQ(window.ReadText(L"Video", L"encoder", L""), L"JPEG image encoder") << "the last choice stays";

    // Opened again, the stored choice is shown selected, but nothing is bound until a new choice.
    mx::testing::SetModalDialogHook([&](mx::Dialog& running) {
        auto& dialog = static_cast<CFiltersDlg&>(running);
        EXPECT_EQ(dialog.List().GetItemText(dialog.List().GetSelection()), L"JPEG image encoder");
        EXPECT_FALSE(dialog.ConfigureButton().IsEnabled());
    });
    client_->CmdFilter(L"Kompressor", nullptr, nullptr, nullptr);
}

} // namespace
