#include "platform/window/NativeOwner.h"

#include <wx/app.h>
#include <wx/window.h>

#include "platform/window/WindowBackend.h"
#include "platform/window/WindowCore.h"

namespace mx {

wxWindow* NativeOwner(Window* owner) {
    for (Window* candidate : {owner, GetMainWindow()}) {
        if (candidate == nullptr || candidate->Handle() == nullptr)
            continue;
        if (WindowPeer* peer = WindowCore::Get().PeerOf(*candidate))
            if (void* native = peer->NativeHandle())
                return static_cast<wxWindow*>(native);
    }
    return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
}

} // namespace mx
