/*
 * Finds the toolkit window behind a layer window by asking WindowCore for its peer and the peer
 * for its native handle, and copies layer pictures into toolkit bitmaps. A missing handle or peer
 * gives null or does nothing, so callers can pass windows that do not exist yet.
 */
#include "platform/window/NativeOwner.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

#include "platform/image/Image.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowCore.h"

namespace mx {

wxWindow* NativeOwner(Window* owner) {
    // A candidate without a native window gives way to the next, so a dialog can still get a
    // parent.
    for (Window* candidate : {owner, GetMainWindow()}) {
        if (candidate == nullptr || candidate->Handle() == nullptr)
            continue;
        if (WindowPeer* peer = WindowCore::Get().PeerOf(*candidate))
            if (void* native = peer->NativeHandle())
                return static_cast<wxWindow*>(native);
    }
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

wxWindow* NativeWindow(Window& window) {
    if (window.Handle() == nullptr)
        return nullptr;
    WindowPeer* peer = WindowCore::Get().PeerOf(window);
    return peer != nullptr ? static_cast<wxWindow*>(peer->NativeHandle()) : nullptr;
}

void FollowNativeLayout(Window& window, bool follow) {
    if (window.Handle() != nullptr)
        if (WindowPeer* peer = WindowCore::Get().PeerOf(window))
            peer->FollowNativeLayout(follow);
}

wxBitmap ToBitmap(const Image& picture) {
    if (picture.IsNull())
        return wxNullBitmap;
    wxImage image(picture.Width(), picture.Height());
    // The alpha channel must exist before SetAlpha writes to it.
    image.InitAlpha();
    // Without real alpha the fourth byte is ignored and pixels become opaque at 255.
    const bool alpha = picture.BitsPerPixel() == 32 && picture.HasAlpha();
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const RGBQUAD colour = picture.PixelColor(x, y);
            image.SetRGB(x, y, colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
            image.SetAlpha(x, y, alpha ? colour.rgbReserved : 255);
        }
    return wxBitmap(image);
}

} // namespace mx
