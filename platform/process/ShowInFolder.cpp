// The file manager service over GIO's D-Bus client, the opener behind it.
#include "platform/process/ShowInFolder.h"

#include <gio/gio.h>

#include <memory>

#include "platform/base/Path.h"
#include "platform/process/ShellOpen.h"

namespace mx {
namespace {

// Long enough for a file manager that the bus starts on demand, short enough for the user's click.
constexpr int kCallTimeoutMs = 3000;

bool AskFileManager(const std::vector<std::wstring>& files, std::string& error) {
    GError* failure = nullptr;
    // A connection of its own each time: the process's shared bus connection may have been made for
    // another address, and this is a rare call made by the user.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    GDBusConnection* bus =
        address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &failure);
    g_free(address);
    bool shown = false;
    if (bus != nullptr) {
        GVariantBuilder uris;
        g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
        for (const std::wstring& file : files) {
            gchar* uri = g_filename_to_uri(ToFsPath(file).c_str(), nullptr, nullptr);
            if (uri != nullptr)
                g_variant_builder_add(&uris, "s", uri);
            g_free(uri);
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &failure);
        shown = reply != nullptr;
        if (reply != nullptr)
            g_variant_unref(reply);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (failure != nullptr) {
        error = failure->message;
        g_error_free(failure);
    }
    return shown;
}

} // namespace

bool ShowFolderItems(std::wstring_view folder, const std::vector<std::wstring>& files, std::string* error) {
    std::string reason;
    if (!files.empty() && AskFileManager(files, reason))
        return true;
    std::string opening;
    if (ShellOpen(L"open", folder, &opening))
        return true;
    if (error != nullptr)
        *error = (reason.empty() ? "" : "no file manager service (" + reason + "), and ") +
                 "the folder could not be opened: " + opening;
    return false;
}

} // namespace mx
