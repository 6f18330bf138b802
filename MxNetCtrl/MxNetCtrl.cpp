// The exported functions of the network link. A handle is the address of a live module; the table of live
// modules owns them, so a handle that was never made here or was destroyed already is answered as a null one.
#include "MxNetCtrl/MxNetCtrl.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "MxNetCtrl/CMXNetModule.h"
#include "MxNetCtrl/NetLog.h"

namespace {

using ModulePtr = std::shared_ptr<CMXNetModule>;

// Guards the table alone. It is held for lookups, inserts and erases, and released before a module
// method runs, so a slow call on one module does not hold up the others.
std::mutex g_modulesLock;
std::map<const void*, ModulePtr>& Modules() {
    static auto* modules = new std::map<const void*, ModulePtr>(); // outlives every module thread
    return *modules;
}

// The handle is compared as a map key and not dereferenced, so an address of a module that is gone
// can be looked up. The result is a copy of the shared pointer, which keeps the module alive for
// the caller even if another thread erases its entry meanwhile.
ModulePtr Find(const void* handle) {
    if (handle == nullptr)
        return nullptr;
    std::lock_guard guard(g_modulesLock);
    const auto found = Modules().find(handle);
    return found == Modules().end() ? nullptr : found->second;
}

// A new module with its first peer; null when either cannot be made.
void* CreateWithPeer(int portA, int portB, int portC, bool controller, const char* peer) {
    ModulePtr module = CMXNetModule::Create(portA, portB, portC, controller);
    if (module == nullptr)
        return nullptr;
    // AddPeer answers 0 when the peer was taken. A null peer is skipped, which leaves a module
    // without peers. Each failure after Create calls Stop before the last reference is dropped.
    if (peer != nullptr && module->AddPeer(peer) != 0) {
        module->Stop();
        return nullptr;
    }
    try {
        std::lock_guard guard(g_modulesLock);
        // The key is the module's own address, the value handed out as the handle. The map node is
        // allocated here, so this can throw; the module is then in no table and is stopped before
        // the local reference goes.
        Modules().emplace(module.get(), module);
    } catch (...) {
        module->Stop();
        return nullptr;
    }
    // The raw address outlives this function because the table now holds its own reference;
    // without the entry the module would be destroyed on return.
    return module.get();
}

// Runs the call on the live module behind the handle, or answers the null-handle value. Nothing a module does
// escapes as an exception.
template <typename Result, typename Call> Result With(void* handle, Result nullAnswer, Call call) {
    // This reference lasts for the whole call. A Disconnect on another thread may erase and stop
    // the module meanwhile, but the object is destroyed only after the call has returned.
    const ModulePtr module = Find(handle);
    if (module == nullptr)
        return nullAnswer;
    // The callers are extern "C" functions, so an exception ends here. It gives the same answer as
    // an unknown handle, and the caller cannot tell the two apart.
    try {
        return call(*module);
    } catch (...) {
        mxnet::NetLog("a call on a module failed: no memory");
        return nullAnswer;
    }
}

} // namespace

// CreateWithPeer takes its ports in the order A, B, C, hence the shuffled arguments: p1 = 5000, p2
// = 5001, p3 = 5002 become A = 5001, B = 5002, C = 5000. With a live handle the ports are ignored.
void* mx_netctrl_Connect(void* handle, const char* peer, int p1, int p2, int p3) {
    if (handle == nullptr)
        return CreateWithPeer(p2, p3, p1, true, peer);
    // The type is named because a bare nullptr would deduce nullptr_t as the result. AddPeer's
    // answer is not passed on: a live handle comes back whether or not the peer was taken, and
    // null means the handle is not in the table or the call threw.
    return With<void*>(handle, nullptr, [&](CMXNetModule& module) -> void* {
        if (peer != nullptr)
            module.AddPeer(peer);
        return handle;
    });
}

void* mx_netctrl_TermConnect(void* handle, const char* peer, int p1, int p2, int p3) {
    // The null peer has to be refused here, since CreateWithPeer would accept it and make a module
    // without peers.
    if (handle != nullptr || peer == nullptr)
        return nullptr;
    return CreateWithPeer(p2, p3, p1, false, peer);
}

int mx_netctrl_Disconnect(void* handle, const char* peer) {
    if (peer != nullptr)
        return With(handle, 1, [&](CMXNetModule& module) { return module.RemovePeer(peer) ? 0 : 1; });
    ModulePtr module;
    {
        // Lookup and erase share one lock, so when two threads disconnect the same handle, one
        // gets the module and the other gets 1.
        std::lock_guard guard(g_modulesLock);
        const auto found = Modules().find(handle);
        if (handle == nullptr || found == Modules().end())
            return 1;
        // The reference is moved out before the erase, so erasing the entry does not destroy the
        // module while the lock is held.
        module = std::move(found->second);
        Modules().erase(found);
    }
    // Stop runs with the lock released, because a callback still running may need that lock in
    // Find. Calls in progress on other threads hold their own references, and the object goes with
    // the last of them.
    module->Stop();
    return 0;
}

// Success is 1 here, the reverse of the functions that answer 0 for success.
int mx_netctrl_AddTag(void* handle, int id, const char* name) {
    return With(handle, 0, [&](CMXNetModule& module) { return module.AddTag(id, name) ? 1 : 0; });
}

int mx_netctrl_Tag2Id(void* handle, const char* name) {
    return With(handle, -1, [&](CMXNetModule& module) { return module.Tag2Id(name); });
}

const char* mx_netctrl_Id2Tag(void* handle, int id) {
    return With<const char*>(handle, nullptr, [&](CMXNetModule& module) { return module.Id2Tag(id); });
}

int mx_netctrl_PutVar(void* handle, const char* peer, const int* ids, const tagMX_VAR* values, int count) {
    return With(handle, 1, [&](CMXNetModule& module) {
        return module.SendVars(peer, ids, values, count, CMXNetModule::kModeVariables);
    });
}

int mx_netctrl_PutStr(void* handle, const char* peer, const int* ids, const char* const* texts, int count) {
    return With(handle, 1, [&](CMXNetModule& module) { return module.SendStrings(peer, ids, texts, count); });
}

// An unknown handle answers 0 here and in mx_netctrl_Test, the same value as no failed send, while
// PutVar, PutStr and PutImage answer 1.
int mx_netctrl_RqstTag(void* handle, const char* tag, int value) {
    return With(handle, 0, [&](CMXNetModule& module) { return module.SendRequest(tag, value); });
}

int mx_netctrl_PutImage(void* handle, const void* bytes, int length, const void* name, int nameLength) {
    return With(handle, 1,
                [&](CMXNetModule& module) { return module.SendImage(bytes, length, name, nameLength); });
}

int mx_netctrl_Test(void* handle) {
    return With(handle, 0, [](CMXNetModule& module) { return module.SendTest(); });
}

int mx_netctrl_GetVar(void* handle, const char* peer, int id, tagMX_VAR* value, std::uint32_t* time) {
    return With(handle, 1, [&](CMXNetModule& module) { return module.GetVar(peer, id, value, time); });
}

int mx_netctrl_GetStr(void* handle, const char* peer, int id, char* buffer, int size, std::uint32_t* time) {
    return With(handle, 1, [&](CMXNetModule& module) { return module.GetStr(peer, id, buffer, size, time); });
}

mx_netctrl_block* mx_netctrl_GetImage(void* handle, const char* peer, int* width, int* height,
                                      int* bitsPerPixel, std::uint32_t* time) {
    return With<mx_netctrl_block*>(handle, nullptr, [&](CMXNetModule& module) {
        return module.GetImageBits(peer, width, height, bitsPerPixel, time);
    });
}

mx_netctrl_block* mx_netctrl_GetImagePack(void* handle, const char* peer, std::uint32_t* time) {
    return With<mx_netctrl_block*>(handle, nullptr,
                                   [&](CMXNetModule& module) { return module.GetImagePack(peer, time); });
}

void mx_netctrl_FreeBlock(mx_netctrl_block* block) {
    // One free releases the whole block, and data is not freed on its own. A null block is
    // accepted, since free ignores it.
    std::free(block);
}

int mx_netctrl_GetState(void* handle, const char* peer, double* first, double* second, std::uint32_t* time) {
    // The answer for an unknown handle depends on which outputs were asked for: 1 when second is
    // given, with or without first, 2 when only first is given, and 0 when neither is.
    const int nullAnswer = second != nullptr ? 1 : first != nullptr ? 2 : 0;
    return With(handle, nullAnswer,
                [&](CMXNetModule& module) { return module.GetState(peer, first, second, time); });
}

int mx_netctrl_GetTimes(void* handle, std::uint64_t* lastReceive, std::uint64_t* lastSend) {
    // Either output may be null. The two times are read by separate calls, so they need not belong
    // to the same moment, and neither is written when the handle is unknown.
    return With(handle, 1, [&](CMXNetModule& module) {
        if (lastReceive != nullptr)
            *lastReceive = module.LastReceiveTime();
        if (lastSend != nullptr)
            *lastSend = module.LastSendTime();
        return 0;
    });
}

int mx_netctrl_SetExtVer(void* handle, int ext) {
    return With(handle, 1, [&](CMXNetModule& module) {
        module.SetExtVer(ext);
        return 0;
    });
}

int mx_netctrl_GetExtVer(void* handle) {
    return With(handle, 0, [](CMXNetModule& module) { return module.GetExtVer(); });
}

int mx_netctrl_SetCallbackOnVar(void* handle, mx_netctrl_OnVar callback, void* user) {
    return With(handle, 1, [&](CMXNetModule& module) {
        module.SetCallbackOnVar(callback, user);
        return 0;
    });
}

int mx_netctrl_SetCallbackOnRqst(void* handle, mx_netctrl_OnRqst callback, void* user) {
    return With(handle, 1, [&](CMXNetModule& module) {
        module.SetCallbackOnRqst(callback, user);
        return 0;
    });
}

int mx_netctrl_SetCallbackOnImage(void* handle, mx_netctrl_OnImage callback, void* user) {
    return With(handle, 1, [&](CMXNetModule& module) {
        module.SetCallbackOnImage(callback, user);
        return 0;
    });
}

int mx_netctrl_SetCallbackOnImagePack(void* handle, mx_netctrl_OnImagePack callback, void* user) {
    return With(handle, 1, [&](CMXNetModule& module) {
        module.SetCallbackOnImagePack(callback, user);
        return 0;
    });
}

int mx_netctrl_SetCallbackOnStr(void* handle, mx_netctrl_OnStr callback, void* user) {
    return With(handle, 1, [&](CMXNetModule& module) {
        module.SetCallbackOnStr(callback, user);
        return 0;
    });
}

// The first parameter is an id, not a handle, so no module is looked up and the outputs stay
// untouched.
int mx_netctrl_GetVarInfo(int, const char*, int, int*, tagMX_VAR*, tagMX_VAR*) {
    return 1;
}
