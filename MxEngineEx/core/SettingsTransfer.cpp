// The hold on the intake while settings move.
#include "MxEngineEx/include/SettingsTransfer.h"

#include "MxEngineEx/core/CMxExApp.h"

std::atomic<int>& SettingsTransfers() {
    static std::atomic<int> transfers{0};
    return transfers;
}

// The hub may be null; then only the shared count rises. Counting instead of setting a flag lets
// nested or parallel scopes overlap.
SettingsTransferScope::SettingsTransferScope(CMxExApp* hub) : hub_(hub) {
    if (hub_ != nullptr)
        ++hub_->halt;
    ++SettingsTransfers();
}

SettingsTransferScope::~SettingsTransferScope() {
    --SettingsTransfers();
    if (hub_ != nullptr)
        --hub_->halt;
}
