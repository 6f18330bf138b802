// The recorder members: the handle is a CStatStore, which belongs to no front; only its creation needs an
// engine.
#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/front/CStatStore.h"

// Null here needs no special path in the caller: the other recorder members accept it and do
// nothing or answer zero.
void* CMxEngine21::StoreCapture() {
    return engine != nullptr ? CStatStore::Create() : nullptr;
}

// The cast is unchecked, here and below: the handle must come from StoreCapture and not yet have
// been freed.
void CMxEngine21::StoreStart(void* store) {
    if (store != nullptr)
        static_cast<CStatStore*>(store)->Start();
}

void CMxEngine21::StoreStop(void* store) {
    if (store != nullptr)
        static_cast<CStatStore*>(store)->Stop();
}

double CMxEngine21::StoreGetLen(void* store) {
    // For a null handle this is 0, the same number that stands for an unlimited window.
    return store != nullptr ? static_cast<CStatStore*>(store)->GetLen() : 0.0;
}

void CMxEngine21::StoreSetLen(double length, void* store) {
    if (store != nullptr)
        static_cast<CStatStore*>(store)->SetLen(length);
}

int CMxEngine21::StoreGetData(int id, double since, double* times, tagMX_VAR* values, void* store,
                              int capacity) {
    return store != nullptr ? static_cast<CStatStore*>(store)->GetData(id, since, times, values, capacity)
                            : 0;
}

tagMX_VAR CMxEngine21::StoreGetVar(int id, double at, void* store) {
    return store != nullptr ? static_cast<CStatStore*>(store)->GetVar(id, at) : tagMX_VAR{};
}

// Pairs with the Create in StoreCapture; the handle must not be used afterwards.
void CMxEngine21::StoreFree(void* store) {
    if (store != nullptr)
        CStatStore::Free(static_cast<CStatStore*>(store));
}
