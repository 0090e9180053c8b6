// The preview and apply pipeline the filter dialogs share: private copies of the active layer's
// picture (full size and fitted), the processing rectangle (selection or work area, layer offset,
// visible window), zoom and scroll, the post-steps every effect goes through (colour mask,
// applying method, channels, selection feather), "Apply" into the working copy and the commit.
// It knows nothing of the filters: the caller hands in the operation that changes the rectangle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Graphics.h"

class Tmypix;
class TZarvoMask;

// The operation of one pass: changes Source inside the exclusive rectangle R; z scales size-like
// parameters (1 when applying).
using TFilterOperation = std::function<void(TBitmap& Source, const TRect& R, double z)>;

// How far an operation reads around a pixel it writes, in full-size pixels: 0 for a pointwise
// operation, N for one whose every pixel depends only on the pixels within N of it (a blur's
// radius, the sum over the steps of a chain). FilterReach_Whole for one whose pixels depend on the
// whole area it processes (statistics of the area, geometry measured from its corner, random
// numbers drawn in scan order) or whose reach is not known.
inline constexpr int32_t FilterReach_Whole = -1;

// During a preview pass at actual size run on a part grown by its reach: the part shown, in the
// pass's coordinates, whose pixels alone the preview keeps (an operation may leave the rest of its
// rectangle unworked). Empty outside such a pass, and on other threads.
const TRect& FilterPipeline_ShownPart();

// The choices of the dialog's applying row, read on every pass.
struct TFilterPostSteps {
  int32_t ColorMask = 0;              // 0 "Master", 1..6 red .. yellow, 7 "CUSTOM"
  TColor SelectivityColor = 0x0000FF; // TColor, red in the low byte
  int32_t Selectivity = 0;            // 0..100
  bool ExcludeColor = false;
  int32_t ApplyMethod = 0;            // index of the 13 applying methods, 0 "Full"
  int32_t Percent = 50;               // 0..100, for every method but "Full"
  int32_t Channels = 0;               // 0 "R,G,B", 1 "R", 2 "G", 3 "B", 4 "R,G", 5 "R,B", 6 "G,B"
};

// The pure colour of the colour-mask items 1..6 (red, lime, blue, aqua, fuchsia, yellow).
TColor FilterPipeline_ColorMaskColor(int32_t Item);

inline constexpr const char* FilterPipeline_NothingToApply =
    "Nothing to Apply; Please check that the layer you are editing does show inside the Work Area / Selected Area";

class TFilterPipeline {
public:
  TFilterPipeline();
  ~TFilterPipeline();
  TFilterPipeline(const TFilterPipeline&) = delete;
  TFilterPipeline& operator=(const TFilterPipeline&) = delete;

  // The working copy at full size and the fitted copy (both made 24-bit); the alpha pictures
  // (8-bit or 24-bit grey, editor convention: 0 = opaque) only for an image layer, else null.
  void SetSources(const TBitmap& Full, const TBitmap& Fitted, const TBitmap* AlphaFull, const TBitmap* AlphaFitted);
  // Layer position in the picture (0, 0 for the background), the work area (picture coordinates,
  // right and bottom exclusive) and the selection (null or inactive: none).
  void SetGeometry(int32_t LayerX, int32_t LayerY, const TRect& WorkArea, const TZarvoMask* Selection);
  // The preview box and the zoom mode (fitted or actual size).
  void SetBox(int32_t BoxWidth, int32_t BoxHeight);
  void SetZoomed(bool Zoomed);
  bool Zoomed() const { return fZoomed; }
  // Preview scale: 1 at actual size, fitted width / full width when fitted.
  double PreviewZoom() const;

  int32_t Scrollx() const { return fScrollx; }
  int32_t Scrolly() const { return fScrolly; }
  // Scrolls by (dx, dy) within 0 .. picture - box at actual size; returns the shift applied.
  TPoint ScrollPreview(int32_t dx, int32_t dy);
  // Brings the middle of the selection (or work area) to the middle of the box.
  void CentreOnTarget();

  // The exclusive processing rectangle of a pass, in the coordinates of that pass's source.
  TRect CalcProcessingRect(bool Apply) const;

  TFilterPostSteps PostSteps;

  // The seed every pass draws its random numbers from (noise, spray, dissolving methods), so the
  // preview and "Apply" of one dialog opening draw the same ones.
  uint32_t RandomSeed() const { return fRandomSeed; }
  void SetRandomSeed(uint32_t Seed) { fRandomSeed = Seed; }

  // One pass. Preview: the processed picture is shown in Displayed() and the working copy stays
  // unprocessed; Apply: the working copy takes the result. NoProcess shows the unprocessed source.
  // Returns false when the rectangle is empty (nothing ran). An error of the operation is passed
  // on with the working copy restored.
  // A preview at actual size shows a part of the area Apply processes: the operation runs on that
  // part grown by Reach (the whole area for FilterReach_Whole), within the area, so the part shown
  // is exactly that part of Apply's result. The fitted preview is the result at full size scaled
  // down as the fitted picture was made: a window, a shift, a block or tile grid or a blur's length
  // in whole pixels cannot be drawn at the small picture's scale, nor a threshold's edge.
  bool ProcessPreview(const TFilterOperation& Op, bool NoProcess, bool Apply, int32_t Reach = FilterReach_Whole);
  // The rectangle a preview pass at actual size runs the operation on, for the part shown R.
  TRect PassRect(const TRect& R, int32_t Reach) const;
  // "Apply": a pass at full size baked into the working copy (and the fitted copy rebuilt). Returns
  // false, with Message set to the "Nothing to Apply" text, when the rectangle is empty.
  bool ApplyFilter(const TFilterOperation& Op, std::string& Message);
  int32_t AddedActions() const { return fAddedActions; }
  // The picture the preview shows (24-bit, the source's size of the current zoom mode).
  const TBitmap& Displayed() const { return fDisplay; }
  // The full-size working copy (after "Apply" steps).
  const TBitmap& WorkingCopy() const { return fFull; }
  const TBitmap& Source(bool Fitted) const { return Fitted ? fFitted : fFull; }
  // The last pass's rectangle shown (empty before the first).
  const TRect& LastRect() const { return fLastRect; }
  // Timing of the last pass in milliseconds (at least 50), for spacing previews while dragging.
  int32_t LastPassMs() const { return fLastPassMs; }

private:
  void ApplyPostSteps(TBitmap& Src, const TBitmap& Region, const TRect& R, double z);
  void BuildBackdrop();
  void ShowRect(const TBitmap& Src, const TRect& R);
  Tmypix& Pix();

  TBitmap fFull, fFitted;
  std::unique_ptr<TBitmap> fAlphaFull, fAlphaFitted;
  TBitmap fDisplay;   // what the preview shows
  TBitmap fBackdrop;  // the unprocessed source over the checkerboard (image layers)
  bool fDisplayValid = false;
  bool fDisplayZoomed = false;
  TRect fLastRect{};
  int32_t fLayerX = 0, fLayerY = 0;
  TRect fWorkArea{};
  const TZarvoMask* fSelection = nullptr;
  int32_t fBoxW = 1, fBoxH = 1;
  bool fZoomed = false;
  int32_t fScrollx = 0, fScrolly = 0;
  int32_t fMemScrx = 0, fMemScry = 0;
  int32_t fAddedActions = 0;
  int32_t fLastPassMs = 150;
  uint32_t fRandomSeed = 0;
  std::unique_ptr<Tmypix> fOwnPix;
};

// Copies the rectangle (exclusive) of a 24-bit Src into a new 24-bit Dest of the rectangle's size.
void FilterPipeline_CopyRegion(TBitmap& Dest, const TBitmap& Src, const TRect& R);
// Draws a 24-bit Region back into Dest at (x, y), clipped.
void FilterPipeline_DrawBack(TBitmap& Dest, const TBitmap& Region, int32_t x, int32_t y);

// The program's path: the pipeline takes the active image layer (or the background) of the
// current project, the work area and the selection, and a new random seed. False when there is no
// picture.
bool FilterPipeline_LoadActiveLayer(TFilterPipeline& Pipeline, int32_t BoxWidth, int32_t BoxHeight);
// "Ok": one undo entry, then the working copy into the active layer (keeping its alpha) or the
// background.
void FilterPipeline_CommitToActiveLayer(const TBitmap& Result);
