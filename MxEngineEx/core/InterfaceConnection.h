// Connecting an interface object to a facade: the object becomes its hub's current object of its kind. A null
// facade detaches it: its hub's slot is cleared when the slot still holds this object. The hub keeps track of
// the objects that point at it, so that a hub that goes first leaves them pointing at nothing.
#pragma once

#include <atomic>

#include "MxEngineEx/core/CMxExApp.h"

// Points an object's hub pointer at hub (or at nothing), telling the old and the new hub.
inline void LinkToHub(CMxExApp*& link, CMxExApp* hub) {
    if (link == hub)
        return;
    if (link != nullptr)
        link->ForgetLink(&link);
    link = hub;
    if (hub != nullptr)
        hub->RememberLink(&link);
}

template <class Interface>
void DetachInterface(Interface* self, CMxExApp*& app, std::atomic<Interface*> CMxExHub::*slot) {
    if (app != nullptr) {
        Interface* expected = self;
        (app->*slot).compare_exchange_strong(expected, nullptr);
    }
    LinkToHub(app, nullptr);
}

template <class Interface>
void ConnectInterface(Interface* self, CMxExApp*& app, std::atomic<Interface*> CMxExHub::*slot,
                      CMxEngineExNS::CMxEngineEx21* facade) {
    if (facade == nullptr) {
        DetachInterface(self, app, slot);
        return;
    }
    LinkToHub(app, facade->Hub());
    if (app != nullptr)
        (app->*slot).store(self);
}
