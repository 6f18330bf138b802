// The face record the engine publishes through MX_FACE_INFO (one summary event per face pass) and
// MX_FACE_INFO_DETECT (one event per present face, then one with a null pointer). The variable holds the
// record's address only while the engine notifies its listeners, on the thread that notifies them.
//
// Any writer of the store can put an address into these variables. A listener therefore takes the record
// from the engine (engine slot 141 GetFaceInfoRecord, through the front's GetFaceInfoRecord), which answers
// only while this very thread is inside the engine's own notification of that variable, and null otherwise.
#pragma once

#include <cstdint>

#pragma pack(push, 4)
struct tagMX_FACE_INFO_DATA {
    const unsigned char* framePixels;  // the face module's 8-bit frame copy
    const unsigned char* colourPixels; // the engine's colour source (B, G, R)
    std::int32_t width;                // of the frame copy
    std::int32_t height;
    // Stored rows (bottom-up): the selected face's (or the present face with the largest macro value) in the
    // summary event, that face's in a per-face event.
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
    float macro;        // macro value of the same face
    std::int32_t slot;  // face slot; -1 in the summary event
    std::int32_t faces; // number of present faces
    std::uint64_t tick; // GetTickCount64 when the record was built
    float states[4];    // 100 x P7, P6, F5X and MX_VAR_STATE_VAR of the last present slot
    std::int32_t key;   // key of that slot
};
#pragma pack(pop)
static_assert(sizeof(tagMX_FACE_INFO_DATA) == 80);
