// The distortion of the result pictures (MX_FILTER_DISTORTION): while it is on, the source pictures and the
// slot images are drawn into the module's buffers and then resampled into the host's buffers through a
// piecewise-linear warp. Its centre is the mean position of the head's edges in the published aura statistic
// lines (B half of source slot 0, aura group 0); its eight stretch factors follow the averaged values of
// eight statistics (P17, P19, P6, P18, P16, F5X, P7, P8), each pulled towards 1 as the value nears its
// target.
//
// The drawing of one frame:
//   Setup(ids)                      before drawing: a buffer of the frame's size (MX_VAR_SIZE) for each id
//                                   while the distortion is on; none while it is off.
//   Buffer(id)                      the drawing target of id, or null: draw straight into the host's buffer.
//   Process(id, destination, a, b)  after every row of the id's buffer is drawn: rows a .. b - 1 of the
//                                   destination (same size) from the buffer; copied unwarped before the fifth
//                                   processed frame and while the engine stops. False without a buffer.
// A warp row reads buffer rows anywhere in the picture, so Process must wait until the whole buffer is drawn.
// The caller serialises the three calls (the engine makes them under its result-buffer lock).
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "MxEngine/base/mmx_array.h"

class CMXEngineBaseRef;
struct AuraStatBlock;

class CMXEngineDistortion {
public:
    // Centre (fractions of width and height) and spread of the edges.
    struct Centre {
        float x;
        float y;
        float spread;
    };

    explicit CMXEngineDistortion(CMXEngineBaseRef* engine);
    virtual ~CMXEngineDistortion() = default;

    template <class Ids> void Setup(const Ids& ids) {
        Resize();
        if (width_ != 0)
            for (const int id : ids)
                MakeBuffer(id);
    }
    std::uint32_t* Buffer(int id);
    bool Process(int id, std::uint32_t* destination, int first, int end);

    // The edge centre of a block's rows for a width x height picture; the picture's middle and spread 1
    // without a block.
    static Centre EdgeCentre(const AuraStatBlock* block, int width, int height);
    // The stretch factor of a statistic's value: 1 at its target, for values of 0 or less and for values that
    // are not numbers; otherwise 1 - |value - target|, but not below spread / (largest distance from the
    // centre to a corner of the unit square).
    static float Factor(float value, float target, const Centre& centre);
    // Rows first .. end - 1 of to (width x height) from the picture from through the warp with factors
    // k[0..7] around the centre.
    static void Warp(const std::uint32_t* from, std::uint32_t* to, int width, int height, int first, int end,
                     const float (&k)[8], const Centre& centre);
    // For rows first .. end - 1 of a width x height picture (out holds the whole picture's indexes): the
    // index of the pixel each one takes.
    static void WarpIndexes(std::uint32_t* out, int width, int height, int first, int end,
                            const float (&k)[8], const Centre& centre);

private:
    // What a map of source pixels was made for.
    struct WarpKey {
        int width = 0;
        int height = 0;
        float k[8] = {};
        Centre centre{};
        bool operator==(const WarpKey& other) const {
            return width == other.width && height == other.height && std::equal(k, k + 8, other.k) &&
                   centre.x == other.centre.x && centre.y == other.centre.y;
        }
    };

    void Resize();
    void MakeBuffer(int id);

    CMXEngineBaseRef* engine_;
    std::map<int, mmx_array2<std::uint32_t>> buffers_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> map_;
    WarpKey mapKey_;
};
