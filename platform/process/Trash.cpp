// The trash over GIO, which keeps the freedesktop.org trash layout (the item and its restore record).
#include "platform/process/Trash.h"

#include <gio/gio.h>

#include "platform/base/Path.h"

namespace mx {

bool MoveToTrash(std::wstring_view path, std::string* error) {
    const std::string file = ToFsPath(path).string();
    if (file.empty()) {
        if (error != nullptr)
            *error = "no path to move to the trash";
        return false;
    }
    GFile* item = g_file_new_for_path(file.c_str());
    GError* failure = nullptr;
    const bool moved = g_file_trash(item, nullptr, &failure) != FALSE;
    if (!moved && error != nullptr)
        *error = failure != nullptr ? failure->message : "the item could not be moved to the trash";
    if (failure != nullptr)
        g_error_free(failure);
    g_object_unref(item);
    return moved;
}

} // namespace mx
