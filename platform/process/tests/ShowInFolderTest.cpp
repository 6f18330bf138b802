// The file manager window with files selected: through a file manager service on a session bus of the
// test's own (a dbus-daemon it starts), and through the opener on the folder when no service answers.
#include "platform/process/ShowInFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/process/Process.h"
#include "platform/process/tests/RecordingOpener.h"

namespace mx {
namespace {

using ::testing::ElementsAre;

// GDBus checks an incoming call against this description before it reaches OnCall, which can
// therefore unpack an array of strings and a string without testing the types.
constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" name="uris" direction="in"/><arg type="s" name="startup" direction="in"/>
  </method></interface></node>)";

// A file manager service: owns the name on the bus at address and writes down the uris of each ShowItems.
class FakeFileManager {
public:
    // Returns once the service thread has finished its setup, whether or not it got the name, or
    // after ten seconds. The predicate also covers a notification sent before the wait begins.
    explicit FakeFileManager(const std::string& address) {
        thread_ = std::thread([this, address] { Run(address); });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
    }
    // The loop is quit from this thread, and the join then waits for Run to close its connection.
    // The bus daemon should still be running at that point, so the manager has to end before the
    // fixture does.
    ~FakeFileManager() {
        if (loop_ != nullptr)
            g_main_loop_quit(loop_);
        thread_.join();
    }

    // True only when the bus granted the name. A missing bus and a name held by another both give
    // false.
    bool Ready() {
        std::lock_guard lock(mutex_);
        return owned_;
    }
    // Returns a copy made under the lock, because OnCall adds to the list on the service thread.
    std::vector<std::string> Uris() {
        std::lock_guard lock(mutex_);
        return uris_;
    }

private:
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeFileManager*>(self);
        if (g_strcmp0(method, "ShowItems") == 0) {
            // The iterator is allocated for the caller and freed below. The strings are borrowed
            // from the parameters, so each uri is copied into the list.
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            std::lock_guard lock(manager->mutex_);
            while (g_variant_iter_next(uris, "&s", &uri))
                manager->uris_.emplace_back(uri);
            g_variant_iter_free(uris);
        }
        // Answered after the uris are stored and the lock is released. ShowFolderItems waits for
        // this reply, so a test that calls Uris() afterwards sees them all. The null value is an
        // empty reply, as ShowItems declares no results.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void Run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // GDBus delivers the calls for an object to the context that was the thread's default when
        // the object was registered. This has to come before the registration, or OnCall would not
        // run in this thread's loop.
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        bool owned = false;
        if (bus != nullptr) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
            static const GDBusInterfaceVTable table = {&FakeFileManager::OnCall, nullptr, nullptr, {}};
            // Registered before the name is requested, so that a client that finds the name also
            // finds the object behind it.
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                              &table, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply != nullptr) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                // 1 is the bus's answer for having become the owner of the name; any other answer
                // leaves the service not ready.
                owned = answer == 1;
                g_variant_unref(reply);
            }
        }
        // Created before ready_ is set, so that the destructor finds the loop once the
        // constructor's wait has succeeded. Calls that arrive before it runs stay queued in the
        // context.
        loop_ = g_main_loop_new(context, FALSE);
        {
            std::lock_guard lock(mutex_);
            // Set even when the connection failed, which spares the constructor its full wait;
            // owned_ carries the outcome.
            ready_ = true;
            owned_ = owned;
        }
        changed_.notify_all();
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool owned_ = false;
    std::vector<std::string> uris_;
};

// Redirects the session bus through the environment for one test and undoes it afterwards. This
// works within one process because ShowFolderItems looks up the address and connects anew on each
// call.
class ShowInFolder : public ::testing::Test {
protected:
    ~ShowInFolder() override {
        // The daemon is stopped and reaped here, before the members are destroyed, so it is gone
        // when the opener's temporary folder with its socket is removed.
        if (daemon_)
            kill(*daemon_, SIGTERM), WaitProcess(*daemon_);
        if (oldAddress_.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    }

    // A bus daemon of the test's own, which the session bus address names from now on.
    std::string StartBus() {
        const std::string socket = (opener.Folder() / "bus").string();
        daemon_ = SpawnProcess(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket});
        // The socket appears when the daemon starts to listen; it is awaited for about 5 seconds
        // at most.
        for (int n = 0; n < 500 && !std::filesystem::exists(socket); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string address = "unix:path=" + socket;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return address;
    }

    test::RecordingOpener opener;
    std::optional<pid_t> daemon_;
    // Taken before any test changes the variable, and copied because setenv may invalidate what
    // getenv returned. An unset variable and an empty one are both kept as "" and end up unset.
    const std::string oldAddress_ =
        getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
};

TEST_F(ShowInFolder, TheFileManagerServiceGetsTheFilesAsUris) {
    // StartBus runs before the constructor, so the environment is already changed when the service
    // thread starts.
    FakeFileManager manager(StartBus());
    ASSERT_TRUE(manager.Ready());
    std::string error;
    ASSERT_TRUE(
        ShowFolderItems(L"/data/s 1", {L"/data/s 1/a.avi", L"/data/s 1\\Gr\u00fc\u00dfe.xlsm"}, &error))
        << error;
    EXPECT_THAT(manager.Uris(),
                ElementsAre("file:///data/s%201/a.avi", "file:///data/s%201/Gr%C3%BC%C3%9Fe.xlsm"));
}

TEST_F(ShowInFolder, WithoutAServiceOrWithoutFilesTheFolderIsOpened) {
    // No socket exists at this address, so the connection fails and the folder goes to the opener.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (opener.Folder() / "no-bus").string()).c_str(), 1);
    std::string error;
    ASSERT_TRUE(ShowFolderItems(L"/data/s 1", {L"/data/s 1/a.avi"}, &error)) << error;
    EXPECT_THAT(opener.NextArguments(), ElementsAre("/data/s 1"));

    StartBus(); // a bus, but no file manager on it
    ASSERT_TRUE(ShowFolderItems(L"C:\\data\\s", {L"C:\\data\\s\\a.avi"}, &error)) << error;
    EXPECT_THAT(opener.NextArguments(), ElementsAre("C:/data/s"));
    // With no files the service is not asked at all, and the opener gets the folder directly.
    ASSERT_TRUE(ShowFolderItems(L"/data", {}, &error)) << error;
    EXPECT_THAT(opener.NextArguments(), ElementsAre("/data"));
}

} // namespace
} // namespace mx
