// The network link between installations, as its users call it: a handle per link end (a controller made by
// mx_netctrl_Connect or a terminal made by mx_netctrl_TermConnect), variables, requests and pictures sent to
// the registered peers, and what they sent read back or delivered through callbacks.
//
// Peers are written "a.b.c.d/N": a dotted IPv4 address and the ext number N that the peer writes into its
// messages (N is 1 without "/"). Only messages from registered peers are taken; beyond that check the link
// does not authenticate its peers. Send results count the sends that failed, 0 when all went out. Every
// function answers a fixed value for a null handle and throws nothing. Callbacks run on the module's own
// threads, one at a time; they may call these functions for their own module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MxEngine/include/MxEngineVars.h"

#define MX_NETCTRL_API extern "C" __attribute__((visibility("default")))

// A picture handed to the caller (mx_netctrl_GetImage, mx_netctrl_GetImagePack): size bytes at data. The
// caller frees it with mx_netctrl_FreeBlock.
struct mx_netctrl_block {
    std::size_t size;
    unsigned char* data;
};

// Callbacks. peer is the sender's text form "a.b.c.d/N" with its ext number N, which finds the sender's
// record in the reads; every pointer is valid only during the call.
// Variables that were taken from a message and stored.
using mx_netctrl_OnVar = void (*)(void* user, void* module, const char* peer, const int* ids,
                                  const tagMX_VAR* values, int count);
// One request: record points at its 80 bytes, the tag text first (always terminated).
using mx_netctrl_OnRqst = void (*)(void* user, void* module, const char* peer, const char* record, int value);
// The encoded bytes of a picture and its name (name length 0 to 40).
using mx_netctrl_OnImagePack = void (*)(void* user, void* module, const char* peer, const void* bytes,
                                        int length, const char* name, int nameLength);
// The decoded picture: rows bottom-up, each padded to 4 bytes, bits at the lowest-addressed row.
using mx_netctrl_OnImage = void (*)(void* user, void* module, const char* peer, const void* bits, int width,
                                    int height, int bitsPerPixel);
// String lists have no receiving side; this callback is kept for callers that set it and is never called.
using mx_netctrl_OnStr = void (*)(void* user, void* module, const char* peer, const int* ids,
                                  const char* const* texts, int count);

// A null handle makes a controller with port C = p1, port A = p2, port B = p3 (B <= 0: no UDP); a given
// handle is used as it is. A peer text is registered. Returns the handle, or null when a new module could
// not be made or its peer text is not a valid peer.
MX_NETCTRL_API void* mx_netctrl_Connect(void* handle, const char* peer, int p1, int p2, int p3);
// A null handle and a valid peer make a terminal (port C = p1, A = p2, B = p3; C < 0: it accepts nothing)
// with that peer. A given handle, a null or invalid peer: null, nothing made.
MX_NETCTRL_API void* mx_netctrl_TermConnect(void* handle, const char* peer, int p1, int p2, int p3);
// A null peer destroys the module (0); otherwise removes that peer with its stored data: 0, or 1 when it is
// not registered. Null handle: 1.
MX_NETCTRL_API int mx_netctrl_Disconnect(void* handle, const char* peer);

// Registers the name (without a leading "mx_var_", then "MX_VAR_") for the id: 1, or 0 for a null name.
MX_NETCTRL_API int mx_netctrl_AddTag(void* handle, int id, const char* name);
MX_NETCTRL_API int mx_netctrl_Tag2Id(void* handle, const char* name);
// The text stays valid until the id is registered again or the module is destroyed.
MX_NETCTRL_API const char* mx_netctrl_Id2Tag(void* handle, int id);

MX_NETCTRL_API int mx_netctrl_PutVar(void* handle, const char* peer, const int* ids, const tagMX_VAR* values,
                                     int count);
MX_NETCTRL_API int mx_netctrl_PutStr(void* handle, const char* peer, const int* ids, const char* const* texts,
                                     int count);
MX_NETCTRL_API int mx_netctrl_RqstTag(void* handle, const char* tag, int value);
MX_NETCTRL_API int mx_netctrl_PutImage(void* handle, const void* bytes, int length, const void* name,
                                       int nameLength);
MX_NETCTRL_API int mx_netctrl_Test(void* handle);

MX_NETCTRL_API int mx_netctrl_GetVar(void* handle, const char* peer, int id, tagMX_VAR* value,
                                     std::uint32_t* time);
MX_NETCTRL_API int mx_netctrl_GetStr(void* handle, const char* peer, int id, char* buffer, int size,
                                     std::uint32_t* time);
MX_NETCTRL_API mx_netctrl_block* mx_netctrl_GetImage(void* handle, const char* peer, int* width, int* height,
                                                     int* bitsPerPixel, std::uint32_t* time);
MX_NETCTRL_API mx_netctrl_block* mx_netctrl_GetImagePack(void* handle, const char* peer, std::uint32_t* time);
MX_NETCTRL_API void mx_netctrl_FreeBlock(mx_netctrl_block* block);
MX_NETCTRL_API int mx_netctrl_GetState(void* handle, const char* peer, double* first, double* second,
                                       std::uint32_t* time);
MX_NETCTRL_API int mx_netctrl_GetTimes(void* handle, std::uint64_t* lastReceive, std::uint64_t* lastSend);

MX_NETCTRL_API int mx_netctrl_SetExtVer(void* handle, int ext);
MX_NETCTRL_API int mx_netctrl_GetExtVer(void* handle);
MX_NETCTRL_API int mx_netctrl_SetCallbackOnVar(void* handle, mx_netctrl_OnVar callback, void* user);
MX_NETCTRL_API int mx_netctrl_SetCallbackOnRqst(void* handle, mx_netctrl_OnRqst callback, void* user);
MX_NETCTRL_API int mx_netctrl_SetCallbackOnImage(void* handle, mx_netctrl_OnImage callback, void* user);
MX_NETCTRL_API int mx_netctrl_SetCallbackOnImagePack(void* handle, mx_netctrl_OnImagePack callback,
                                                     void* user);
MX_NETCTRL_API int mx_netctrl_SetCallbackOnStr(void* handle, mx_netctrl_OnStr callback, void* user);
// Does nothing and returns 1.
MX_NETCTRL_API int mx_netctrl_GetVarInfo(int id, const char* tag, int index, int* type, tagMX_VAR* first,
                                         tagMX_VAR* second);
