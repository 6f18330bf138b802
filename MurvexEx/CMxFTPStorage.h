// The FTP upload of a core's finished sessions. The files of each session are read into memory and queued;
// a thread of the storage's own logs in once (server, account and folder from "ftp.xml"), stores the queued
// files one after the other over that connection and ends when the queue is empty. What it could not send
// (no server, login or folder refused) stays queued for the next session's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MurvexEx/CNewVarEventMX.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

namespace pugi {
class xml_document;
}
#include "platform/net/FtpClient.h"

class CMxFTPStorage : public CNewVarEventMX {
public:
    struct Item {
        std::wstring fileName;
        std::vector<char> data;
    };

    // Registers MX_FTP_STORAGE_PATH and MX_FTP_STORAGE_ENABLE with the core (35001 and 35002 while the core
    // gives them no ids). A null engine disables everything.
    explicit CMxFTPStorage(CMxEngineExNS::CMxEngineEx21* engine);
    // Waits for the upload thread, which ends after its current file once the shell closes.
    ~CMxFTPStorage() override;

    CMxEngineExNS::CMxEngineEx21* Engine() const { return engine_; }
    int PathId() const { return pathId_; }
    int EnableId() const { return enableId_; }

    // The files of a finished session, while MX_FTP_STORAGE_ENABLE is on and the settings file loads; files
    // that cannot be read or are empty are left out.
    void QueueFiles(const std::list<std::wstring>& paths);
    // A change of MX_FTP_STORAGE_PATH loads the settings file anew.
    void OnNewVar(int id, int index) override;
    // Loads the settings file unless it is loaded; true when it is. Under the lock.
    bool LoadSettings();
    // Starts the upload thread unless one runs; true when it started one.
    bool StartUploadThread();
    // The two variables from and to the core's section "<core id>\FTP".
    void LoadRegistrySettings();
    void SaveRegistrySettings();

    // The settings file's path as the variable gives it: a relative path is taken from the program folder,
    // an empty one is the program folder's configuration folder's "ftp.xml".
    std::wstring SettingsPath();
    // Server, port (21 when none is set), account and folder of the loaded settings file (all empty while
    // none is loaded); nothing for a port that is not a number from 1 to 65535.
    std::optional<mx::FtpLogin> CurrentLogin();
    // The files waiting, in order.
    std::vector<std::wstring> QueuedNames();
    // Waits until no upload thread runs (each ends by itself: its transfers have time limits).
    void WaitIdle();

private:
    void UploadSession();
    bool UploadItem(mx::FtpConnection& connection, const Item& item);
    bool Enabled();
    std::wstring ReadPath();

    CMxEngineExNS::CMxEngineEx21* const engine_;
    int pathId_ = 35001;
    int enableId_ = 35002;
    // Guards the document, the queue and the thread's state.
    std::recursive_mutex lock_;
    std::condition_variable_any idle_;
    std::shared_ptr<pugi::xml_document> document_;
    std::deque<Item> queue_;
    std::thread thread_;
    bool running_ = false;
};
