// Virtual position: a point that follows the picture of one aura group, for a host to use as a pointer.
//
// Mode 1 (CMXEngineVPos) follows where, in the lower part of the picture, the integrated activity ends, turns
// it into a position inside the range MX_VIRTUAL_POS_SIZE and beeps when the activity rises through half its
// threshold. Mode 2 (CMXEngineVPos2) fits a circle to the head's edges, tracks a point near its top and
// samples a 256 x 256 close-up around it.
//
// Each group reads its own bank and writes its results there; bank 0 holds those of the single group, or, in
// face mode, of the best group (MX_FACE_MAX), so that the groups of a frame never race for bank 0.
#pragma once

#include <array>
#include <cstdint>

#include "MxEngine/base/mmx_array.h"

class CMXEngineBaseRef;

class CMXEngineVPos2 {
public:
    static constexpr int kPatchSide = 256;

    virtual ~CMXEngineVPos2() = default;

    void Bind(CMXEngineBaseRef* engine, int group);
    // The circle of the A half of group's statistic set of source slot 1, and the point near its top; false,
    // keeping the last circle, when there are fewer than three edge points or no solution.
    bool Update();
    // The close-up around the point from the grey source, into the patch written next.
    void SamplePatch();
    void FlipPatch() { patchIndex_ ^= 1; }
    // The ellipse around the point and the patch written last, into a 32-bit picture of MX_VAR_SIZE.
    void Draw(std::uint32_t* picture, int width, int height) const;

    // Least-squares circle through n points (n >= 3): its centre and the mean distance of the points from it.
    static bool FitCircle(const Vector2<double>* points, int n, Vector2<double>& centre, double& radius);

    float centreX = 0.0f;
    float pointY = 0.0f; // centre y - radius / 4
    float radius = 0.0f;
    int centreXInt = 0;
    int pointYInt = 0;
    int radiusInt = 0;
    // The patch written last.
    const mmx_array2<unsigned char>& LastPatch() const { return patches_[patchIndex_ ^ 1]; }

private:
    CMXEngineBaseRef* engine_ = nullptr;
    int group_ = 0;
    mmx_array<Vector2<double>> points_;
    std::array<mmx_array2<unsigned char>, 2> patches_;
    int patchIndex_ = 0;
};

class CMXEngineVPos {
public:
    virtual ~CMXEngineVPos() = default;

    // The step of one frame for group, in the mode MX_VIRTUAL_POS_ENABLE says (nothing for modes other than 1
    // and 2).
    void Run(CMXEngineBaseRef* engine, int group);
    // Mode 1.
    void ProcessLevel();

    int State() const { return state_; }
    CMXEngineVPos2& Mode2() { return mode2_; }

private:
    // The group's position into its own bank, and into bank 0 when the group speaks for the engine.
    void Publish(int id, int x, int y);

    CMXEngineBaseRef* engine_ = nullptr;
    int group_ = 0;
    int state_ = 0; // -1 blocked, 0 idle, n > 0 rising frames
    float previousLevel_ = 0.0f;
    int localX_ = 0;
    int localY_ = 0;
    CMXEngineVPos2 mode2_;
};
