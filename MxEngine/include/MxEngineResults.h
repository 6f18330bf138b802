// Result image ids: the flags of MX_MODE_RESULT that select the engine's output images.
#pragma once

enum MxResultId : int {
    MX_RESULT_SRC_A = 1,
    MX_RESULT_MX0_A = 2,
    MX_RESULT_MX1_A = 4,
    MX_RESULT_MX2_A = 8,
    MX_RESULT_DELTA_A = 16,
    MX_RESULT_DELTA_FA = 32,
    MX_RESULT_SRC_B = 256,
    MX_RESULT_MX0_B = 512,
    MX_RESULT_MX1_B = 1024,
    MX_RESULT_MX2_B = 2048,
    MX_RESULT_DELTA_B = 4096,
    MX_RESULT_DELTA_FB = 8192,
    MX_RESULT_SRC_0 = 0x100000,
    MX_RESULT_FFT_0 = 0x200000,
    MX_RESULT_SRC_MASK = 0x100101,
    MX_RESULT_DELTA_MASK = 0x1010,
    MX_RESULT_A_MASK = 0xFF,
    MX_RESULT_B_MASK = 0xFF00,
};

// B ids are 256, 512, 1024, 2048, 4096 and 8192; all others belong to the A half.
inline constexpr bool MxResultIsB(int id) {
    return id == 256 || id == 512 || id == 1024 || id == 2048 || id == 4096 || id == 8192;
}
// Source slot of a result id: 1 for 4 and 1024, 2 for 8 and 2048, 0 otherwise.
inline constexpr int MxResultSourceSlot(int id) {
    return (id == 4 || id == 1024) ? 1 : (id == 8 || id == 2048) ? 2 : 0;
}

// The ids the engine's workers draw, in their drawing order: the source pictures, the slot images and the
// delta images. The distortion warps the first nine.
inline constexpr int kMxDrawnResultIds[] = {
    MX_RESULT_SRC_0, MX_RESULT_SRC_A, MX_RESULT_SRC_B, MX_RESULT_MX0_A,   MX_RESULT_MX0_B,  MX_RESULT_MX1_A,
    MX_RESULT_MX1_B, MX_RESULT_MX2_A, MX_RESULT_MX2_B, MX_RESULT_DELTA_A, MX_RESULT_DELTA_B};
inline constexpr int kMxWarpedResultIds = 9;
