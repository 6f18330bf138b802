// The head outline of one source slot and one aura group: for every row of a 16-bit murvex image a left and a
// right edge column, and the centre column between them. MX_FILTER_CONTOUR picks how the outline is found:
//
//   0   automatic analysis on a grid of 60 x 48 zones (frames wider or higher than 64; smaller ones:
//   template) 2   circle around the largest face (group 0 only; the other groups get none) 3   extent of the
//   non-zero pixels of every row 4   circle around the face of the face slot whose index is the group index
//   5   centred ellipse
//   any other value: the fixed head-and-shoulders template
//
// The contour set-up binds each object to the engine and gives it its group index; the worker's aura step
// calls Process with the slot's 16-bit image and then FillStatBlock with the group's statistics block; the
// zone grid is drawn through DrawZones. An object is ready, and does anything at all, once it has an engine
// and group index 0; the other groups are ready only in mode 4 while the engine has a face module.
//
// The face circles read the face module through AuraFaceSource, which the engine provides (null: the engine
// has no face module).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/AuraStatBlock.h"
#include "platform/base/WinTypes.h"

class CMXEngineBaseRef;

// One row of the template: its left and right edge columns.
struct tagAURA_ZONE_POINT {
    std::int32_t left;
    std::int32_t right;
};
static_assert(sizeof(tagAURA_ZONE_POINT) == 8);

// What the aura module needs of the face module. Implementations take the face module's own locks.
class AuraFaceSource {
public:
    // The engine has a face module now.
    virtual bool HasFaceModule() = 0;
    // Nothing when there is no face module or no face slot holds a face; otherwise the rectangle of the given
    // face slot (all 0 when that slot is empty), or of the largest face for a negative slot.
    virtual std::optional<mx::RECT> FaceRect(int slot) = 0;

protected:
    ~AuraFaceSource() = default;
};

// The zone sums of the rows [firstRow, endRow) of a 16-bit image: for every zone row of the aura's grid that
// the band meets, each zone's sum of the band's pixels in it, read as unsigned 16-bit values, in wrapping
// 32-bit arithmetic. Bands that lie side by side over the image add up to its zone sums, whatever rows they
// end on.
struct AuraZoneBand {
    static constexpr int kZoneColumns = 60;
    static constexpr int kZoneRows = 48;

    const short* image = nullptr;
    int width = 0;
    int height = 0;
    int firstRow = 0;
    int endRow = 0;
    int firstZoneRow = 0;
    int endZoneRow = 0;
    // (zone row - firstZoneRow) * kZoneColumns + zone column.
    mmx_array<std::uint32_t> sums;

    void Measure(const short* image, int width, int height, int firstRow, int endRow);
    // Marks the band as holding no image's sums.
    void Forget() { image = nullptr; }

private:
    // Per-column sums of one zone row's rows.
    mmx_array<std::uint32_t> columns_;
};

class CMXEngineAura6 {
public:
    static constexpr int kZoneColumns = AuraZoneBand::kZoneColumns;
    static constexpr int kZoneRows = AuraZoneBand::kZoneRows;

    CMXEngineAura6();
    virtual ~CMXEngineAura6() = default;
    CMXEngineAura6(const CMXEngineAura6&) = default;
    CMXEngineAura6& operator=(const CMXEngineAura6&) = default;

    // The GPU build's class derives from this one and keeps this table of virtual functions in this order.
    virtual void Process(const short* image, int width, int height);
    virtual void FillStatBlock(AuraStatBlock& block);
    // One pixel per zone through a 256-colour palette, clipped to the output; returns the pixels drawn.
    virtual int DrawZones(std::uint32_t* out, const std::uint32_t* palette, int outWidth, int outHeight,
                          int x0, int y0);
    virtual bool IsReady();
    virtual void ZoneMeans();
    virtual void ZoneThreshold();
    virtual void ZoneBoundary();
    virtual void ZoneBand();
    // Returns the centre zone column and puts the centre column in pixels into centrePixels.
    virtual int ZoneCentre(int* centrePixels);
    virtual void ZoneDistances();
    virtual void SmoothEdges();
    virtual void ExtentEdges();
    virtual void TemplateEdges();
    virtual void EllipseEdges();
    virtual void FaceCircleEdges(int mode);
    virtual void MakeTemplate();

    // The zone sums of the image the next Process gets, made by bands of rows beside the image's making,
    // while its rows were at hand; used only when they cover every row of that image side by side, else the
    // zone means read the image. The bands must stay until Process returns; an empty span forgets them.
    void SetZoneBands(std::span<const AuraZoneBand* const> bands) { zoneBands_ = bands; }
    void SetEngine(CMXEngineBaseRef* engine) { engine_ = engine; }
    void SetGroupIndex(int group) { group_ = group; }
    void SetFaceSource(AuraFaceSource* faces) { faces_ = faces; }

    int GroupIndex() const { return group_; }
    int CentreZone() const { return centreZone_; }
    int CentrePixels() const { return centrePixels_; }
    // Entry y holds (column, y) of row y.
    const std::vector<Vector2<int>>& LeftEdges() const { return leftEdges_; }
    const std::vector<Vector2<int>>& RightEdges() const { return rightEdges_; }
    const mmx_array2<std::uint32_t>& Zones() const { return zones_; }
    // One record per row of the current frame height.
    const mmx_array<tagAURA_ZONE_POINT>& Template() const { return template_; }
    // The fixed head-and-shoulders template of a width x height frame, one record per row (its edges lie in
    // the row); the frame-pair step takes it for its zone.
    static void BuildTemplate(int width, int height, mmx_array<tagAURA_ZONE_POINT>& rows);

private:
    int ContourMode() const;
    bool HasImage() const { return image_ != nullptr && width_ > 0 && height_ > 0; }
    void SizeEdges();
    void SetCentre(int column);
    // Both edges of row y.
    void SetRow(int y, int left, int right);

    CMXEngineBaseRef* engine_ = nullptr;
    mmx_array2<std::uint32_t> zones_;
    const short* image_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int group_ = -1;
    int centreZone_ = 0;
    int centrePixels_ = 0;
    int leftDistances_[kZoneRows] = {};
    int rightDistances_[kZoneRows] = {};
    std::vector<Vector2<int>> leftEdges_;
    std::vector<Vector2<int>> rightEdges_;
    mmx_array2<std::uint32_t> scratch_;
    // The smoothing's weight of a zone row at each distance from a row, for the height of the last outline.
    std::vector<float> rowWeights_;
    // The zone sums: from the bands when they cover the image, else of the whole image read here.
    std::span<const AuraZoneBand* const> zoneBands_;
    bool AddBandSums(std::uint32_t* sums) const;
    AuraZoneBand wholeImage_;
    mmx_array<tagAURA_ZONE_POINT> template_;
    // The template depends on the width as well: a template kept from a wider frame would reach past the row.
    int templateWidth_ = 0;
    AuraFaceSource* faces_ = nullptr;
};
