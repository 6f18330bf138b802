// Connecting an interface object to a facade: the object becomes its hub's current object of its kind. A null
// facade detaches it: its hub's slot is cleared when the slot still holds this object.
#pragma once

#include <atomic>

#include "MxEngineEx/core/CMxExApp.h"

template <class Interface>
void DetachInterface(Interface* self, CMxExApp*& app, std::atomic<Interface*> CMxExApp::*slot) {
    if (app != nullptr) {
        Interface* expected = self;
        (app->*slot).compare_exchange_strong(expected, nullptr);
    }
    app = nullptr;
}

template <class Interface>
void ConnectInterface(Interface* self, CMxExApp*& app, std::atomic<Interface*> CMxExApp::*slot,
                      CMxEngineExNS::CMxEngineEx21* facade) {
    if (facade == nullptr) {
        DetachInterface(self, app, slot);
        return;
    }
    app = facade->Hub();
    if (app != nullptr)
        (app->*slot).store(self);
}
