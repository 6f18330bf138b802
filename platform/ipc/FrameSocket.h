// Frames of two 64-bit fields over a connected pair of local sequenced-packet sockets: each frame arrives
// whole or not at all, in order, and the kernel tells the receiver which process sent it, so a peer cannot
// claim to be another.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace mx {

struct Frame {
    std::int64_t code = 0;
    std::int64_t value = 0;
};

// Two connected ends, both close-on-exec, both telling the sender of what they receive. False (with *error
// set) when the pair cannot be made.
bool MakeFrameSocketPair(int ends[2], std::string* error = nullptr);
// Makes an end that came from elsewhere (a descriptor a parent passed) tell the sender of what it receives.
bool EnableSenderIds(int fd);
// The descriptor is a local sequenced-packet socket.
bool IsFrameSocket(int fd);

// False when the peer has gone or the frame could not be sent whole.
bool SendFrame(int fd, const Frame& frame);

enum class ReceiveStatus {
    Received,
    Malformed, // a packet of another size; it is consumed
    Closed,    // the peer has gone (or this end was shut down)
    TimedOut,
    Failed,
};
// Waits up to timeoutMs of the real clock (-1: for ever) for the next frame. *sender (when given) receives
// the id of the process that sent it, 0 when the kernel did not say.
ReceiveStatus ReceiveFrame(int fd, Frame& frame, pid_t* sender, int timeoutMs);

} // namespace mx
