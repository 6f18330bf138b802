// The hub's session database: items, sessions and session files by kind.
// Placeholder: the database comes with the sessions subsystem; until then it keeps its folder, mode and photo
// setting, and every other operation answers as the interface's defaults do.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"

class CMxExDB : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    // Joins the facade's database chain at once when the facade already holds a hub.
    explicit CMxExDB(CMxEngineExNS::CMxEngineEx21* facade);

    // Data-write threads of every session database of the process now running.
    static int RunningDataWrites() { return runningDataWrites_.load(); }

    bool GetBasePath(wchar_t* buffer, int size) override;
    bool SetBasePath(wchar_t* path) override;
    // A mode other than 0 reads as 0 (and is cleared) while the host runs a single measurement ("/measure").
    int GetDBMode() override;
    // Placeholder: the item list is read again once the database lists its items; until then a change of mode
    // is announced as a change of the database folder (event 44203 while the hub is started).
    void SetDBMode(int mode) override;
    bool GetSavePhoto() override;
    bool SetSavePhoto(bool save) override;

private:
    static std::atomic<int> runningDataWrites_;

    std::mutex mutex_; // guards basePath_
    std::wstring basePath_;
    std::atomic<int> mode_{1};
    std::atomic<bool> savePhoto_{false};
};
