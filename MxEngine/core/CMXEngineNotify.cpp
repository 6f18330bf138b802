// Change notification: what the engine does with every notified write of its variable store.
#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"

#include <algorithm>

#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/modules/CStatFN_Pack.h"
#include "MxEngine/modules/CStatLDF_Pack.h"

void CMXEngineBaseCPU::OnVarChanged(int id, int index, int bank) {
    if (id == MX_VAR_ENGINE_START || !mxvars::IsValidId(id) || !mxvars::IsValidBank(bank))
        return;
    // Changes made while the engine starts are not reported.
    if (startCounter_.load() != 0)
        return;
    // The variable recorders live in the engine front, which feeds them from its new-variable callback.
    // Every caller asks for the stop by writing 1; a host or peer that writes the variable's 0 back (a
    // settings bundle, a mirror of the variables) must not halt the engine until its next start.
    if (id == MX_VAR_STOP_RQST && store_->I1(MX_VAR_STOP_RQST, bank) != 0) {
        HoldStopFlag();
        std::atomic_ref<int>(stopRequest_).store(1);
    }
    if (bank == 0) {
        core_->ldPack->OnVarChanged(id);
        core_->formulaPack->OnVarChanged(id);
        core_->correlation->OnVarChanged(id);
        if (id >= MX_FILTER_DISABLE_A && id <= MX_FILTER_DISABLE_STATE)
            CheckFilterDisable(id);
        FireNewVarCallbacks(id, index);
    }
    UpdateDerivedVars(id, index, bank);
}

void CMXEngineBaseCPU::FireNewVarCallbacks(int id, int index) {
    std::shared_ptr<const std::vector<NewVarCallbackEntry>> list;
    {
        std::lock_guard lock(callbackLock_);
        list = callbacks_;
    }
    if (!list)
        return;
    for (const NewVarCallbackEntry& entry : *list)
        if (entry.callback != nullptr)
            entry.callback(entry.context, id, index);
}

void CMXEngineBaseCPU::SetCallbackOnNewVar(MxNewVarCallback callback, void* context) {
    WithoutThrowing([&] {
        std::lock_guard lock(callbackLock_);
        const NewVarCallbackEntry entry{callback, context};
        auto next = callbacks_ ? std::make_shared<std::vector<NewVarCallbackEntry>>(*callbacks_)
                               : std::make_shared<std::vector<NewVarCallbackEntry>>();
        if (std::find(next->begin(), next->end(), entry) != next->end())
            return;
        next->push_back(entry);
        callbacks_ = std::move(next);
    });
}

void CMXEngineBaseCPU::RemoveCallbackOnNewVar(MxNewVarCallback callback, void* context) {
    std::lock_guard lock(callbackLock_);
    if (!callbacks_)
        return;
    auto next = std::make_shared<std::vector<NewVarCallbackEntry>>(*callbacks_);
    std::erase(*next, NewVarCallbackEntry{callback, context});
    callbacks_ = std::move(next);
}
