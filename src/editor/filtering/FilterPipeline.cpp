/*
 * Runs one filter operation over a rectangle of the active layer's picture, for a preview or for
 * good, and turns the result into what the dialog displays. Loading fills the box, sources, random
 * seed and geometry; ProcessPreview then picks the rectangle, calls the operation, narrows its
 * effect through ApplyPostSteps and updates the display. A preview puts the unprocessed pixels
 * back into its source afterwards, while Apply leaves the result in the full-size source and
 * ApplyFilter rebuilds the fitted one from it. Selection and work area are in picture coordinates,
 * and passes subtract the layer's offset to reach source pixels.
 */
#include "FilterPipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/bitmapeditor/BEMask.h"
#include "effects/pixlib.h"
#include "imaging/core/ProgramRandom.h"
#include "imaging/core/PxBitmap.h"

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

void To24(TBitmap& b) {
  if (b.PixelFormat() != pf24bit) b.SetPixelFormat(pf24bit);
}

// One grey level per pixel from an 8-bit (palette index = level) or 24/32-bit (blue) picture.
void ToPlane(const TBitmap& b, std::vector<uint8_t>& plane) {
  const int32_t w = b.Width(), h = b.Height();
  plane.assign(static_cast<size_t>(w) * static_cast<size_t>(std::max(0, h)), 0);
  // Palette entries are not looked up: an 8-bit index is taken as the level itself. Any other
  // depth than 8, 24 or 32 bits leaves the plane all zero.
  const int32_t step = b.PixelFormat() == pf8bit ? 1 : b.PixelFormat() == pf32bit ? 4 : 3;
  if (b.PixelFormat() != pf8bit && b.PixelFormat() != pf24bit && b.PixelFormat() != pf32bit) return;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(b.ScanLine(y));
    uint8_t* d = plane.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) d[x] = s[x * step];
  }
}

}  // namespace

// Items outside 1 to 6 get the same colour as item 1. ApplyPostSteps calls this just for 1 to 6
// and takes the user's own colour for higher items.
TColor FilterPipeline_ColorMaskColor(int32_t Item) {
  switch (Item) {
    case 1: return 0x0000FF;
    case 2: return 0x00FF00;
    case 3: return 0xFF0000;
    case 4: return 0xFFFF00;
    case 5: return 0xFF00FF;
    case 6: return 0x00FFFF;
    default: return 0x0000FF;
  }
}

// Src must already be 24-bit, since rows are copied as three bytes per pixel. Dest's origin is the
// clipped corner, not R's: with R.Left = -5, Dest column 0 holds Src column 0. Callers that draw
// the part back at R.Left therefore need R inside the picture.
void FilterPipeline_CopyRegion(TBitmap& Dest, const TBitmap& Src, const TRect& R) {
  const int32_t x1 = std::max(0, R.Left), y1 = std::max(0, R.Top);
  const int32_t x2 = std::min(Src.Width(), R.Right), y2 = std::min(Src.Height(), R.Bottom);
  Dest.SetPixelFormat(pf24bit);
  Dest.SetSize(std::max(0, x2 - x1), std::max(0, y2 - y1));
  for (int32_t y = y1; y < y2; ++y) {
    std::memcpy(Dest.ScanLine(y - y1), static_cast<const uint8_t*>(Src.ScanLine(y)) + 3 * x1,
                static_cast<size_t>(x2 - x1) * 3);
  }
}

// Counterpart of FilterPipeline_CopyRegion, with both bitmaps 24-bit. Parts hanging over the edge
// are cut: at x = -4 the copy starts at Region column 4 and lands in Dest column 0.
void FilterPipeline_DrawBack(TBitmap& Dest, const TBitmap& Region, int32_t x, int32_t y) {
  const int32_t x1 = std::max(0, x), y1 = std::max(0, y);
  const int32_t x2 = std::min(Dest.Width(), x + Region.Width()), y2 = std::min(Dest.Height(), y + Region.Height());
  // A negative width would turn into a huge byte count in the size_t cast below.
  if (x2 <= x1) return;
  for (int32_t yy = y1; yy < y2; ++yy) {
    std::memcpy(static_cast<uint8_t*>(Dest.ScanLine(yy)) + 3 * x1,
                static_cast<const uint8_t*>(Region.ScanLine(yy - y)) + 3 * (x1 - x), static_cast<size_t>(x2 - x1) * 3);
  }
}

namespace {

// Scaled to W x H exactly as the fitted picture is made from the full one (bilinear): fitting
// into that box again may come out a pixel narrower.
void ScaleLikeTheFitted(TBitmap& B, int32_t W, int32_t H) {
  if (B.Width() != W || B.Height() != H) {
    TPxBitmap px;
    px.CopyFromTBitmap(&B);
    px.Resample(W, H, rfBilinear, false);
    px.CopyToTBitmap(&B);
  }
  To24(B);
}

}  // namespace

TFilterPipeline::TFilterPipeline() = default;
TFilterPipeline::~TFilterPipeline() = default;

// The program-wide instance wins whenever it exists. The pipeline's own one is created on first
// need and then kept for later calls.
Tmypix& TFilterPipeline::Pix() {
  if (EffectsLib) return *EffectsLib;
  if (!fOwnPix) fOwnPix = std::make_unique<Tmypix>();
  return *fOwnPix;
}

// Works on its own 24-bit copies, so passes don't write to the caller's bitmaps. Alpha is taken
// only when both sizes are given, because the display switches between them with the zoom; with
// one missing the layer is shown as opaque.
void TFilterPipeline::SetSources(const TBitmap& Full, const TBitmap& Fitted, const TBitmap* AlphaFull,
                                 const TBitmap* AlphaFitted) {
  fFull.Assign(Full);
  To24(fFull);
  fFitted.Assign(Fitted);
  To24(fFitted);
  fAlphaFull.reset();
  fAlphaFitted.reset();
  if (AlphaFull && AlphaFitted) {
    fAlphaFull = std::make_unique<TBitmap>();
    fAlphaFull->Assign(*AlphaFull);
    fAlphaFitted = std::make_unique<TBitmap>();
    fAlphaFitted->Assign(*AlphaFitted);
  }
  fDisplayValid = false;
  fLastRect = TRect{};
  // New sources start a new opening: nothing of them has been applied yet.
  fAddedActions = 0;
}

// Keeps the mask as a pointer, not a copy, so it must stay alive for as long as passes run. Its
// Active flag is read anew at each pass.
void TFilterPipeline::SetGeometry(int32_t LayerX, int32_t LayerY, const TRect& WorkArea, const TZarvoMask* Selection) {
  fLayerX = LayerX;
  fLayerY = LayerY;
  fWorkArea = WorkArea;
  fSelection = Selection;
}

// The lower limit of 1 keeps later box arithmetic away from empty sizes. The display is dropped
// because the checkerboard behind a layer is drawn with a value taken from the box width.
void TFilterPipeline::SetBox(int32_t BoxWidth, int32_t BoxHeight) {
  fBoxW = std::max(1, BoxWidth);
  fBoxH = std::max(1, BoxHeight);
  fDisplayValid = false;
}

void TFilterPipeline::SetZoomed(bool Zoomed) {
  // Switching to the fitted view keeps the scroll offset for the way back to actual size.
  if (Zoomed && !fZoomed) {
    fMemScrx = fScrollx;
    fMemScry = fScrolly;
  } else if (!Zoomed && fZoomed) {
    fScrollx = fMemScrx;
    fScrolly = fMemScry;
  }
  fZoomed = Zoomed;
  if (fZoomed) fScrollx = fScrolly = 0;
}

// Fitted pixels per full-size pixel: a 1600 wide picture fitted to 400 gives 0.25. The width ratio
// serves both axes, so a scaled height can be off by a rounding step and is limited where it is
// used.
double TFilterPipeline::PreviewZoom() const {
  if (!fZoomed || fFull.Width() <= 0) return 1.0;
  return static_cast<double>(fFitted.Width()) / fFull.Width();
}

// Positive dx drags the picture to the right, which lowers the scroll offset. The return value is
// the movement that really took place: with a 1000 wide source, a 400 wide box and offset 100,
// asking for 250 returns 100 and leaves the offset at 0.
TPoint TFilterPipeline::ScrollPreview(int32_t dx, int32_t dy) {
  const TBitmap& s = fZoomed ? fFitted : fFull;
  const int32_t maxX = std::max(0, s.Width() - fBoxW), maxY = std::max(0, s.Height() - fBoxH);
  // dx is limited so that fScrollx - dx stays within 0 .. maxX.
  dx = std::clamp(dx, fScrollx - maxX, fScrollx);
  dy = std::clamp(dy, fScrolly - maxY, fScrolly);
  fScrollx -= dx;
  fScrolly -= dy;
  return TPoint{dx, dy};
}

void TFilterPipeline::CentreOnTarget() {
  // The work area excludes its right and bottom edge while the selection's bounds include theirs;
  // the -1 brings both to the inclusive form.
  int32_t x1 = fWorkArea.Left, y1 = fWorkArea.Top, x2 = fWorkArea.Right - 1, y2 = fWorkArea.Bottom - 1;
  if (fSelection && fSelection->Active) {
    x1 = fSelection->BoundRect().Left;
    y1 = fSelection->BoundRect().Top;
    x2 = fSelection->BoundRect().Right;
    y2 = fSelection->BoundRect().Bottom;
  }
  // The place is set, not moved by: an opening after another starts at the same place.
  const int32_t maxX = std::max(0, fFull.Width() - fBoxW), maxY = std::max(0, fFull.Height() - fBoxH);
  // For a target of 0 to 999, a box of 400 and no layer offset this gives 499 - 200 = 299, within
  // the limit of 600 for a 1000 wide picture. A picture smaller than the box ends at 0.
  const int32_t cx = std::clamp((x1 + x2) / 2 - fBoxW / 2 - fLayerX, 0, maxX);
  const int32_t cy = std::clamp((y1 + y2) / 2 - fBoxH / 2 - fLayerY, 0, maxY);
  // The fitted view shows it all; its way back to actual size comes here.
  if (fZoomed) {
    fMemScrx = cx;
    fMemScry = cy;
  } else {
    fScrollx = cx;
    fScrolly = cy;
  }
}

// With Apply the result is in full-size layer coordinates, otherwise in pixels of the source being
// shown, fitted or full. Right and bottom are exclusive, and a target outside the picture gives an
// empty rectangle, which ProcessPreview reports as nothing to do.
TRect TFilterPipeline::CalcProcessingRect(bool Apply) const {
  const double zf = PreviewZoom();
  int32_t x1, y1, x2, y2;
  if (fSelection && fSelection->Active) {
    const TRect& b = fSelection->BoundRect();
    x1 = b.Left;
    y1 = b.Top;
    // The selection's bounds are inclusive; adding 1 makes them exclusive like the work area.
    x2 = b.Right + 1;
    y2 = b.Bottom + 1;
  } else {
    x1 = fWorkArea.Left;
    y1 = fWorkArea.Top;
    x2 = fWorkArea.Right;
    y2 = fWorkArea.Bottom;
  }
  x1 -= fLayerX;
  x2 -= fLayerX;
  y1 -= fLayerY;
  y2 -= fLayerY;
  // A selection may reach past the work area, so it is cut to it here, after both are expressed
  // relative to the layer.
  x1 = std::max(x1, fWorkArea.Left - fLayerX);
  y1 = std::max(y1, fWorkArea.Top - fLayerY);
  x2 = std::min(x2, fWorkArea.Right - fLayerX);
  y2 = std::min(y2, fWorkArea.Bottom - fLayerY);
  if (!Apply) {
    x1 = std::max(x1, fScrollx);
    y1 = std::max(y1, fScrolly);
    // The box is measured in screen pixels, so it is divided by the zoom: 400 at zoom 0.25 covers
    // 1600 full-size pixels.
    x2 = std::min(x2, x1 + RoundI(fBoxW / zf));
    y2 = std::min(y2, y1 + RoundI(fBoxH / zf));
  }
  x1 = std::clamp(x1, 0, fFull.Width());
  x2 = std::clamp(x2, 0, fFull.Width());
  y1 = std::clamp(y1, 0, fFull.Height());
  y2 = std::clamp(y2, 0, fFull.Height());
  if (!Apply) {
    const TBitmap& s = fZoomed ? fFitted : fFull;
    x1 = RoundI(x1 * zf);
    y1 = RoundI(y1 * zf);
    // Rounding may land one pixel beyond the fitted bitmap, hence the limit to its real size.
    x2 = std::min(RoundI(x2 * zf), s.Width());
    y2 = std::min(RoundI(y2 * zf), s.Height());
  }
  // Edges that crossed during clipping collapse to a width or height of 0 instead of a negative
  // one.
  return TRect{x1, y1, std::max(x1, x2), std::max(y1, y2)};
}

// Rebuilds the whole display from the unprocessed source of the current view. The checkerboard is
// also kept by itself in fBackdrop, because ShowRect has to blend against it again each time a
// rectangle changes.
void TFilterPipeline::BuildBackdrop() {
  const TBitmap& src = fZoomed ? fFitted : fFull;
  if (!fAlphaFull) {
    fDisplay.Assign(src);
  } else {
    fBackdrop.SetPixelFormat(pf24bit);
    fBackdrop.SetSize(src.Width(), src.Height());
    const TRect whole{0, 0, src.Width(), src.Height()};
    Pix().makebackground(fBackdrop, whole, whole, std::max(1, fBoxW / 20), 0, 0);
    fDisplay.Assign(fBackdrop);
    ShowRect(src, whole);
  }
  fDisplayValid = true;
  fDisplayZoomed = fZoomed;
  // The display now holds no processed pixels, so the next pass has nothing to restore.
  fLastRect = TRect{};
}

// Puts the rectangle of Src into the display: as it is for the background, over the checkerboard
// through the layer's alpha (0 = opaque) for an image layer.
void TFilterPipeline::ShowRect(const TBitmap& Src, const TRect& R) {
  if (!fAlphaFull) {
    TBitmap part;
    FilterPipeline_CopyRegion(part, Src, R);
    FilterPipeline_DrawBack(fDisplay, part, R.Left, R.Top);
    return;
  }
  const TBitmap& alpha = fZoomed ? *fAlphaFitted : *fAlphaFull;
  const int32_t aStep = alpha.PixelFormat() == pf8bit ? 1 : alpha.PixelFormat() == pf32bit ? 4 : 3;
  const bool aOk = alpha.PixelFormat() == pf8bit || alpha.PixelFormat() == pf24bit || alpha.PixelFormat() == pf32bit;
  const int32_t x2 = std::min({R.Right, Src.Width(), fDisplay.Width()});
  const int32_t y2 = std::min({R.Bottom, Src.Height(), fDisplay.Height()});
  for (int32_t y = std::max(0, R.Top); y < y2; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(Src.ScanLine(y));
    const uint8_t* b = static_cast<const uint8_t*>(fBackdrop.ScanLine(y));
    uint8_t* d = static_cast<uint8_t*>(fDisplay.ScanLine(y));
    // Rows and columns the alpha bitmap doesn't cover, or an alpha of another depth, count as
    // fully opaque.
    const uint8_t* ar = (aOk && y < alpha.Height()) ? static_cast<const uint8_t*>(alpha.ScanLine(y)) : nullptr;
    for (int32_t x = std::max(0, R.Left); x < x2; ++x) {
      const int32_t op = (ar && x < alpha.Width()) ? 255 - ar[x * aStep] : 255;
      for (int c = 0; c < 3; ++c) {
        // Adding 127 rounds to the nearest level. Alpha 64 gives op 191, so source 200 over
        // backdrop 100 becomes (38200 + 6400 + 127) / 255 = 175.
        d[3 * x + c] = static_cast<uint8_t>((s[3 * x + c] * op + b[3 * x + c] * (255 - op) + 127) / 255);
      }
    }
  }
}

namespace {
// Set only while an operation runs on a grown preview part, and empty otherwise. Being per thread,
// it has to be read on the thread that called the operation; worker threads would see an empty
// rectangle.
thread_local TRect tShownPart{};
}  // namespace

const TRect& FilterPipeline_ShownPart() { return tShownPart; }

// Grows the shown rectangle by what the operation reads around it, without leaving Apply's area; a
// negative Reach takes that whole area. With R from 100 to 500, Reach 10 and an area from 95 to
// 800, the pass covers 95 to 510.
TRect TFilterPipeline::PassRect(const TRect& R, int32_t Reach) const {
  const TRect a = CalcProcessingRect(true);
  if (Reach < 0) return a;
  auto grow = [](int32_t v, int32_t by, int32_t lo, int32_t hi) {
    // Summed in 64 bits so that a very large Reach is clamped rather than overflowing.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(v) + by, lo, hi));
  };
  return TRect{grow(R.Left, -Reach, a.Left, a.Right), grow(R.Top, -Reach, a.Top, a.Bottom),
               grow(R.Right, Reach, a.Left, a.Right), grow(R.Bottom, Reach, a.Top, a.Bottom)};
}

// Returns false when the rectangle is empty, and then the operation isn't called. With NoProcess
// or an empty Op the unprocessed picture is shown and the result is still true. An exception from
// the operation is passed on after the source has been restored.
bool TFilterPipeline::ProcessPreview(const TFilterOperation& Op, bool NoProcess, bool Apply, int32_t Reach) {
  const auto t0 = std::chrono::steady_clock::now();
  if (fZoomed) fScrollx = fScrolly = 0;
  const bool fitted = !Apply && fZoomed;
  // Taken by reference on purpose: the operation writes straight into the cached source, which is
  // why the unprocessed pixels are saved before it and drawn back after a preview.
  TBitmap& src = fitted ? fFitted : fFull;
  const double z = Apply ? 1.0 : PreviewZoom();
  if (!Apply) {
    if (!fDisplayValid || fDisplayZoomed != fZoomed || fDisplay.Width() != src.Width() ||
        fDisplay.Height() != src.Height()) {
      BuildBackdrop();
    } else if (fLastRect.Width() > 0 && fLastRect.Height() > 0) {
      // The last pass's processed rectangle goes back to the unprocessed picture.
      ShowRect(src, fLastRect);
    }
  }
  const TRect R = CalcProcessingRect(Apply);
  if (R.Width() <= 0 || R.Height() <= 0) {
    fLastRect = TRect{};
    return false;
  }
  const bool process = !NoProcess && Op;
  // The dissolving and directional applying methods draw random numbers in scan order over the
  // rectangle: the part shown is that part of Apply's result only when drawn over the same one.
  if (PostSteps.ApplyMethod >= 2) Reach = FilterReach_Whole;
  // The part shown at actual size is processed with what its pixels depend on around it.
  const TRect P = process && !Apply && !fitted ? PassRect(R, Reach) : R;
  // Holds the unprocessed pixels of P. It serves the post steps as the picture to mix with, and it
  // is the way back after a preview or an exception.
  TBitmap region;
  FilterPipeline_CopyRegion(region, src, P);
  // Every pass of one opening draws the same random numbers, so a preview is what Apply makes.
  TRandomStream numbers(fRandomSeed);
  try {
    if (process && fitted) {
      const TRect A = CalcProcessingRect(true);
      TBitmap whole, unprocessed;
      // The fitted preview filters a full-size copy at zoom 1 and shrinks the outcome, so slider
      // values given in pixels mean the same as in Apply. It costs a full-size pass for each
      // preview, but fFull stays untouched.
      whole.Assign(fFull);
      FilterPipeline_CopyRegion(unprocessed, whole, A);
      Op(whole, A, 1.0);
      To24(whole);
      ApplyPostSteps(whole, unprocessed, A, 1.0);
      ScaleLikeTheFitted(whole, src.Width(), src.Height());
      TBitmap part;
      FilterPipeline_CopyRegion(part, whole, P);
      FilterPipeline_DrawBack(src, part, P.Left, P.Top);
    } else if (process) {
      // What the preview shows of a grown part: the operation may work out that alone.
      struct TShown {
        // The destructor clears the shown part even when the operation throws, so a later pass
        // can't pick up a stale rectangle.
        explicit TShown(const TRect& S) { tShownPart = S; }
        ~TShown() { tShownPart = TRect{}; }
      } shown(Apply || P == R ? TRect{} : R);
      Op(src, P, z);
      To24(src);
      ApplyPostSteps(src, region, P, z);
    }
  } catch (...) {
    // The operation may have changed the pixel format before it threw, and drawing back needs
    // three bytes per pixel.
    To24(src);
    FilterPipeline_DrawBack(src, region, P.Left, P.Top);
    throw;
  }
  if (Apply) {
    fDisplayValid = false;
  } else {
    // Must come before the source is restored below, since it reads the processed pixels from it.
    // Only R is shown; the margin that P adds has served its purpose.
    ShowRect(src, R);
    fLastRect = R;
    // The cached source always holds the unprocessed working copy.
    FilterPipeline_DrawBack(src, region, P.Left, P.Top);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  // Reported as at least 50 ms: a pass of 12 ms is stored as 50.
  fLastPassMs = std::max<int32_t>(50, static_cast<int32_t>(ms));
  return true;
}

bool TFilterPipeline::ApplyFilter(const TFilterOperation& Op, std::string& Message) {
  Message.clear();
  if (!ProcessPreview(Op, false, true)) {
    Message = FilterPipeline_NothingToApply;
    return false;
  }
  // The next preview starts from the applied result.
  const int32_t fw = std::max(1, fFitted.Width()), fh = std::max(1, fFitted.Height());
  // Shrinks the applied result to the old fitted size, so fitted colour and fitted alpha still
  // match pixel for pixel. The alpha planes need no update because the operation changes colour
  // only.
  TBitmap small;
  small.Assign(fFull);
  ScaleLikeTheFitted(small, fw, fh);
  fFitted.Assign(small);
  fDisplayValid = false;
  ++fAddedActions;
  return true;
}

// Src is the whole picture after the operation, Region the unprocessed pixels of R. The order
// matters: colour mask, applying method, channels, then the selection, each working on what the
// step before left in Src. The selection comes last so that no earlier step can bring filtered
// pixels back outside it.
void TFilterPipeline::ApplyPostSteps(TBitmap& Src, const TBitmap& Region, const TRect& R, double z) {
  const TFilterPostSteps& P = PostSteps;
  if (P.ColorMask > 0) {
    TColor c = P.ColorMask <= 6 ? FilterPipeline_ColorMaskColor(P.ColorMask) : P.SelectivityColor;
    if (P.ColorMask == 7) c = P.SelectivityColor;
    TBEMask m;
    const float sel = static_cast<float>(P.Selectivity) / 100.0f;
    // Matching looks at Region, the colours before filtering; in Src the operation may already
    // have moved them away from the chosen colour. Selectivity 25 is passed as 0.25.
    m.GetFromColorMatch(&Region, c, sel, sel, 0.0f, !P.ExcludeColor, eqm_None);
    m.SetX1(R.Left);
    m.SetY1(R.Top);
    m.CopyBitmap(&Src, &Region, 255, blmnormal, true, false);
  }
  const bool selActive = fSelection && fSelection->Active;
  // Leaves early because the mixing below needs a copy of the whole picture.
  if (P.ApplyMethod <= 0 && P.Channels <= 0 && !selActive) return;
  TBitmap unf;
  unf.Assign(Src);
  // Gives an unprocessed picture of Src's size, so the calls below can use the same coordinates
  // for both bitmaps.
  FilterPipeline_DrawBack(unf, Region, R.Left, R.Top);
  if (P.ApplyMethod > 0) {
    // The gradient spans the whole target, not just R. A preview of a part then shows the same
    // stretch of the gradient as Apply does.
    TRect g = fWorkArea;
    if (selActive) {
      const TRect& b = fSelection->BoundRect();
      g = TRect{b.Left, b.Top, b.Right + 1, b.Bottom + 1};
    }
    const int32_t gx1 = RoundI((g.Left - fLayerX) * z), gy1 = RoundI((g.Top - fLayerY) * z);
    const int32_t gx2 = RoundI((g.Right - fLayerX) * z), gy2 = RoundI((g.Bottom - fLayerY) * z);
    if (P.ApplyMethod == 1) {
      // The percentage is handed over inverted: 30 percent arrives as 70 here, and as 0.7 in the
      // gradient call below, where method 3 becomes kind 0.
      Pix().mergerect(unf, Src, 100 - P.Percent, 0, R.Left, R.Top, R.Right, R.Bottom);
    } else if (P.ApplyMethod == 2) {
      Pix().mergerect(unf, Src, 100 - P.Percent, -1, R.Left, R.Top, R.Right, R.Bottom);
    } else {
      Pix().gradiente(0, unf, Src, 1.0 - P.Percent / 100.0, R, gx1, gy1, gx2, gy2, P.ApplyMethod - 3);
    }
  }
  if (P.Channels > 0 && P.Channels <= 6) {
    // Flags for the channels taken back from the unprocessed picture: items 1 to 3 set two of
    // them, items 4 to 6 set one. Row 0 just fills the index that the condition above excludes.
    static const bool restore[7][3] = {{false, false, false}, {false, true, true}, {true, false, true},
                                       {true, true, false},   {false, false, true}, {false, true, false},
                                       {true, false, false}};
    const bool* r = restore[P.Channels];
    Pix().copychannels(Src, unf, R.Left, R.Top, R.Right, R.Bottom, r[0], r[1], r[2]);
  }
  if (selActive && fSelection->BMP()) {
    const TBitmap& mb = *fSelection->BMP();
    std::vector<uint8_t> plane;
    ToPlane(mb, plane);
    const int32_t mw = mb.Width(), mh = mb.Height();
    for (int32_t y = R.Top; y < R.Bottom; ++y) {
      uint8_t* d = static_cast<uint8_t*>(Src.ScanLine(y));
      const uint8_t* u = static_cast<const uint8_t*>(unf.ScanLine(y));
      // Back from pass pixels to picture coordinates, where the mask lives: row 10 at zoom 0.5
      // with a layer offset of 30 is mask row 50. Rows and columns beyond the mask bitmap are
      // skipped and keep the filtered pixels.
      const int32_t py = RoundI(y / z + fLayerY);
      if (py < 0 || py >= mh) continue;
      for (int32_t x = R.Left; x < R.Right; ++x) {
        const int32_t px = RoundI(x / z + fLayerX);
        if (px < 0 || px >= mw) continue;
        uint8_t* dp = d + 3 * x;
        const uint8_t* up = u + 3 * x;
        if (!fSelection->Data(px, py)) {
          dp[0] = up[0];
          dp[1] = up[1];
          dp[2] = up[2];
          continue;
        }
        // The mask level is the share of the unprocessed picture: 0 keeps the filtered pixel, 255
        // restores the old one. Level 51 with 100 before and 200 after filtering gives 180.
        const int32_t v = plane[static_cast<size_t>(py) * static_cast<size_t>(mw) + static_cast<size_t>(px)];
        if (v == 0) continue;
        for (int c = 0; c < 3; ++c) dp[c] = static_cast<uint8_t>(RoundI(v * (up[c] - dp[c]) / 255.0 + dp[c]));
      }
    }
  }
}

#include "editor/core/Zarvo_Editor_LayerIcons.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"

// Returns false, with the pipeline unchanged, when there is no picture or its sources come out
// empty. Layer 0 is the background, which has neither alpha nor an offset.
bool FilterPipeline_LoadActiveLayer(TFilterPipeline& Pipeline, int32_t BoxWidth, int32_t BoxHeight) {
  if (!CurOutput || !CurOutput->Back_BMP()) return false;
  const int32_t active = CurOutput->ActiveLayer();
  TMemoryStream full, fitted, fullA, fittedA;
  TZarvo_PreviewSources src;
  src.FullColor = &full;
  src.FittedColor = &fitted;
  if (active >= 1) {
    src.FullAlpha = &fullA;
    src.FittedAlpha = &fittedA;
  }
  Preview_PrepareActiveLayerSources(BoxWidth, BoxHeight, false, src);
  if (full.Size() == 0 || fitted.Size() == 0) return false;
  TBitmap f, s, fa, sa;
  // The stream has just been written, so it is rewound before loading.
  full.SetPosition(0);
  f.LoadFromStream(full);
  fitted.SetPosition(0);
  s.LoadFromStream(fitted);
  const bool hasAlpha = fullA.Size() > 0 && fittedA.Size() > 0;
  if (hasAlpha) {
    fullA.SetPosition(0);
    fa.LoadFromStream(fullA);
    fittedA.SetPosition(0);
    sa.LoadFromStream(fittedA);
  }
  Pipeline.SetBox(BoxWidth, BoxHeight);
  Pipeline.SetSources(f, s, hasAlpha ? &fa : nullptr, hasAlpha ? &sa : nullptr);
  // A new opening, a new pattern: one draw of the program's generator.
  Pipeline.SetRandomSeed(static_cast<uint32_t>(RandomReal() * 4294967296.0));
  int32_t lx = 0, ly = 0;
  if (active >= 1) {
    if (TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active)) {
      lx = l->x();
      ly = l->y();
    }
  }
  TRect wa = WorkArea;
  // An empty work area stands for the whole background picture.
  if (wa.Right <= wa.Left || wa.Bottom <= wa.Top) {
    wa = TRect{0, 0, CurOutput->Back_BMP()->Width(), CurOutput->Back_BMP()->Height()};
  }
  Pipeline.SetGeometry(lx, ly, wa, SelectionMask && SelectionMask->Active ? SelectionMask : nullptr);
  return true;
}

void FilterPipeline_CommitToActiveLayer(const TBitmap& Result) {
  if (!CurOutput || !CurOutput->Back_BMP()) return;
  const int32_t active = CurOutput->ActiveLayer();
  // Has to run before the first change, so that the undo step holds the layer as it was.
  Undo_Save(active, false, false, -1);
  if (active < 1) {
    CurOutput->Back_BMP()->Assign(Result);
    CurOutput->Back_BMP()->SetPixelFormat(pf24bit);
    return;
  }
  // The paired form: colour on the left half, alpha as grey on the right; the result replaces
  // the colour half only, so the layer keeps its alpha.
  TBitmap pic;
  Layer_GetBitmap(true, active, pic);
  if (pic.PixelFormat() != pf24bit) pic.SetPixelFormat(pf24bit);
  TBitmap res;
  res.Assign(Result);
  if (res.PixelFormat() != pf24bit) res.SetPixelFormat(pf24bit);
  // Clipping happens at the full paired width, so Result must be no wider than the colour half; a
  // wider one would run into the alpha on the right.
  FilterPipeline_DrawBack(pic, res, 0, 0);
  Layer_SetBitmap(active, pic, true);
}
