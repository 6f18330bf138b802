// Settings transfers hold the frame and audio intake: while a hub's halt counter or the process-wide transfer
// count is not 0, no input reaches the engine, so no frame is processed while settings change underneath.
#pragma once

#include <atomic>

class CMxExApp;

// The number of settings transfers running in the process.
std::atomic<int>& SettingsTransfers();

// Raises the hub's halt counter and the process-wide transfer count for its life.
class SettingsTransferScope {
public:
    explicit SettingsTransferScope(CMxExApp* hub);
    ~SettingsTransferScope();
    SettingsTransferScope(const SettingsTransferScope&) = delete;
    SettingsTransferScope& operator=(const SettingsTransferScope&) = delete;

private:
    CMxExApp* hub_;
};
