// Captured entries for the capture strip's tests: manual captures whose source picture is a pattern of its
// own, each accepted by its session's status, and a comparison of what a window shows with a picture
// scaled up by a whole factor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/SessionHub.h"

namespace capturetest {

// The engine's result slot of the source picture, the only picture these captures save.
constexpr int kSourceSlot = 20;

// Captures count entries of width x height source pictures into one session and accepts them all; entry
// k's pixels differ from each other and from every other entry's.
inline void CaptureAcceptedEntries(sessiontest::SessionHub& s, int count, int width, int height) {
    s.facade.PutVar(MX_INFO_IMAGE_FORMAT, 0, mx::Variant::Int(mx::VT_I4, s.facade.Tag2Id(L"png", true)), 1);
    CMxExCapture& capture = s.hub.capture;
    capture.SetImageCountMax(count);
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::string session = s.Name();
    for (int k = 0; k < count; ++k) {
        {
            CMxExResultSlot& slot = s.hub.ResultSlot(kSourceSlot);
            std::lock_guard lock(slot.mutex);
            slot.width = width;
            slot.height = height;
            slot.pixels.resize(static_cast<std::size_t>(width) * height);
            for (std::size_t i = 0; i < slot.pixels.size(); ++i)
                slot.pixels[i] = 0xff000000u | ((static_cast<std::uint32_t>(i + 1) * 2654435761u +
                                                 static_cast<std::uint32_t>(k) * 0x9e3779b9u) >>
                                                8);
        }
        capture.OnImageSave(false, -1.0f);
    }
    s.Db().StopSession(true);
    ASSERT_TRUE(sessiontest::Eventually([&] { return !s.Own().IsBusy(); }));
    // Each status accepts the oldest entry still waiting for the session.
    const std::wstring name = mx::Utf8ToWide(session);
    for (int k = 0; k < count; ++k)
        capture.SetStatus(name.c_str(), "OK");
    ASSERT_EQ(capture.GetImageCount(), count);
}

// The picture of captured entry i, as the strip draws it.
inline std::shared_ptr<const mx::Image> EntryPicture(CMxExCapture& capture, int i) {
    return capture.SharedImage(capture.GetImage(i, -1));
}

inline std::uint32_t Rgb(const mx::RGBQUAD& colour) {
    return colour.rgbBlue | (colour.rgbGreen << 8) | (colour.rgbRed << 16);
}

// The pixels of the scale-times picture at (left, top) of shown that differ from the picture's nearest pixel.
inline int ScaledMismatches(const mx::Image& shown, int left, int top, const mx::Image& picture, int scale) {
    int mismatches = 0;
    for (int y = 0; y < picture.Height() * scale; ++y) {
        for (int x = 0; x < picture.Width() * scale; ++x)
            mismatches +=
                Rgb(shown.PixelColor(left + x, top + y)) != Rgb(picture.PixelColor(x / scale, y / scale));
    }
    return mismatches;
}

// The pixels of the rectangle of shown that are not white.
inline int NonWhite(const mx::Image& shown, const mx::RECT& area) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x)
            count += Rgb(shown.PixelColor(x, y)) != 0xffffffu;
    }
    return count;
}

} // namespace capturetest
