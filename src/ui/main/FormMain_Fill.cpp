// Filling the work area with a colour, a gradient, a texture or a layer opacity; the gamma
// conversions of a picture without layers; the grid spacing; taking colours from the picture;
// and the custom palette drawn from the work area.
#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <cmath>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "InputQueries.h"
#include "PaletteGrid.h"
#include "editor/core/Zarvo_Editor_ColorSelect.h"
#include "editor/core/Zarvo_Editor_DisplayCoords.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "effects/pixlib.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PixoProc.h"
#include "ui/dialogs/PictureLimits.h"

namespace {

// Ties Qt's stack of override cursors to scope: the constructor pushes the wait cursor and the
// destructor pops it, so an early return or an exception cannot leave it showing.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// True only when a mask exists, is active and has a bitmap. The callers dereference SelectionMask
// and its BMP() on the strength of this test.
bool MaskActive() { return SelectionMask && SelectionMask->Active && SelectionMask->BMP(); }

// Colour, gradient or texture over x1, y1, x2, y2 (right and bottom excluded) of a 24-bit picture.
void FillRect24(TFormMain_Zarvo::TZarvo_FillKind Kind, TBitmap& Bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                const TRect& GradientArea) {
  using K = TFormMain_Zarvo::TZarvo_FillKind;
  // An empty or inverted rectangle draws nothing, so callers may pass a work area that has
  // collapsed.
  if (x2 <= x1 || y2 <= y1) return;
  Tmypix pix;
  switch (Kind) {
    case K::Color: pix.blendedcolor(Bmp, x1, y1, x2, y2, PaintColor, 100, 0, false, 0); break;
    case K::Gradient:
      // The rectangle painted and the area that sets the gradient's extent are separate arguments,
      // so the gradient can be fitted to a selection inside the work area.
      if (CurrentGradient) CurrentGradient->BlendToBMP(Bmp, TRect{x1, y1, x2, y2}, GradientArea, true, 0, 1);
      break;
    case K::Texture: {
      TBitmap tex;
      // Without a texture shell, or when the bitmap cannot be prepared, the picture stays as it
      // was.
      if (!TexturesShell || !Texture_PrepareBitmap(tex, TexturesShell->Texture_Inverted(), TexturesShell->Texture_Colored()))
        return;
      if (tex.Width() <= 0 || tex.Height() <= 0) return;
      pix.texture(Bmp, x1, y1, x2, y2, tex);
      break;
    }
    // Opacity needs an alpha channel, so FillClick deals with it for layers itself; on the
    // background this kind changes no pixel.
    case K::Alpha: break;
  }
}

}  // namespace

// Fills either the background or the active layer. Both paths paint the plain rectangle first,
// ignoring the mask, and then merge the result with a copy taken beforehand, so the mask takes
// effect only in that last step.
void TFormMain_Zarvo::FillClick(TZarvo_FillKind Kind) {
  if (!Env_ProjectActive() || !CurProject || !CurOutput) return;
  // A pending resize, rotation or transform is applied first, because it can change the layer's
  // pixels and position; the active layer is read and the undo entry saved after that.
  CheckLayer_FreeFromOperations();
  const int32_t active = CurProject->activelayer();
  Undo_Save(active, false, false, -1);
  // Refreshes the display on every way out below. It is declared before the hourglass, so it is
  // destroyed after it and the refresh runs once the cursor is back.
  struct TRestore {
    TFormMain_Zarvo* W;
    ~TRestore() { W->Display_Update(true, false); }
  } restore{this};
  THourglass hourglass;
  const int32_t X1 = WorkArea.Left, Y1 = WorkArea.Top, X2 = WorkArea.Right, Y2 = WorkArea.Bottom;
  const bool masked = MaskActive();
  if (CurProject->numlayers() == 0 || active <= 0) {
    TBitmap& back = *CurOutput->Back_BMP();
    TBitmap copy;
    // The untouched pixels are needed only for the merge, so the copy is made only with a mask.
    if (masked) copy.Assign(back);
    TRect area{X1, Y1, X2, Y2};
    if (masked) {
      const TRect& b = SelectionMask->BoundRect();
      // With a mask, the gradient runs over the part of the mask's bounds inside the work area.
      // For a work area from 0 to 500 and bounds from 100 to 300, the whole colour range falls
      // between 100 and 300.
      area = TRect{std::max(X1, b.Left), std::max(Y1, b.Top), std::min(X2, b.Right), std::min(Y2, b.Bottom)};
    }
    FillRect24(Kind, back, X1, Y1, X2, Y2, area);
    // This rectangle names its last column and row, whereas the fill excludes its right and bottom
    // edges, hence the minus one.
    if (masked) Mask_MergeProcessed(1, copy, back, TRect{X1, Y1, X2 - 1, Y2 - 1}, *SelectionMask->BMP());
    back.Changed();
    Output_InvalidateBuilt(Reb_All, -1, -1);
    return;
  }
  TZarvo_Output_Img_Layer* layer = CurOutput->Img_Layer(active);
  if (!layer) return;
  TBitmap bmp;
  Layer_GetBitmap(false, active, bmp);
  // The steps below rely on four bytes per pixel, so a layer without alpha is converted first.
  if (bmp.PixelFormat() != pf32bit) bmp.SetPixelFormat(pf32bit);
  // The work area in the layer's coordinates, limited to the layer.
  const int32_t x1 = std::max(X1 - layer->x(), 0), y1 = std::max(Y1 - layer->y(), 0);
  // For a work area from 50 to 200 and a layer at x 80 that is 100 wide, x1 is max(-30, 0) = 0 and
  // x2 is min(120, 100) = 100. Without overlap x2 is not above x1, and the fill is skipped.
  const int32_t x2 = std::min(X2 - layer->x(), bmp.Width()), y2 = std::min(Y2 - layer->y(), bmp.Height());
  TBitmap copy;
  if (masked) copy.Assign(bmp);
  Tmypix pix;
  if (Kind == TZarvo_FillKind::Alpha) {
    TInputQueryOptions o;
    o.Caption = "Fill Alpha";
    o.ValueCaption = "Value (0-255)";
    o.MinValue = 0, o.MaxValue = 255, o.Increment = 1, o.Value = 255;
    QPoint pt(Unset_Value, Unset_Value);
    // A cancelled query or an empty overlap leaves the pixels alone, but the code still goes on to
    // write the layer back.
    if (InputQuery_Value(o, pt, sp_center) && x2 > x1 && y2 > y1) {
      // The value is rounded before it is narrowed to a byte. An entry of 200 is stored as 200
      // when AlphaConst is 255, and as 55 otherwise.
      const int32_t v = std::clamp(static_cast<int32_t>(std::nearbyint(o.Value)), 0, 255);
      // The user gives an opacity (255 opaque); the layer keeps transparency (0 opaque).
      const uint8_t b = static_cast<uint8_t>(AlphaConst == 255 ? v : 255 - v);
      pix.Fill_AlphaChannel(bmp, x1, y1, x2, y2, b, !layer->EditAlpha(), AlphaConst);
    }
  } else if (x2 > x1 && y2 > y1) {
    // FillRect24 paints 24-bit pictures, so the alpha is set aside here and joined to the pixels
    // again after the fill.
    TBitmap alpha;
    pix.convert32to24bit(bmp, alpha);
    // On a layer the gradient spans the clipped work area, even with a mask, unlike on the
    // background.
    FillRect24(Kind, bmp, x1, y1, x2, y2, TRect{x1, y1, x2, y2});
    pix.convert24to32bit(bmp, alpha);
    // Only when the layer's alpha is editable does the filled rectangle take AlphaConst; otherwise
    // the former alpha stays.
    if (layer->EditAlpha()) pix.Fill_AlphaChannel(bmp, x1, y1, x2, y2, AlphaConst, false, AlphaConst);
  }
  if (masked) Mask_MergeProcessedLayer(*layer, 1, bmp, *SelectionMask->BMP(), copy);
  Layer_SetBitmap(active, bmp, true);
  // Only the active layer's pixels changed, so its index is both ends of the range to rebuild.
  Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
}

// ------------------------------------------------------------------ gamma

void TFormMain_Zarvo::Gamma_Convert(double OldGamma, double NewGamma) {
  if (!Env_ProjectActive() || !CurProject || !CurOutput) return;
  // The correction touches only the background's pixels. Image or text layers would keep the old
  // gamma and no longer match it, so the command refuses and changes nothing.
  if (CurProject->numlayers() != 0 || CurProject->numscritte() != 0) {
    Ask("To adjust gamma you have to merge all Layers : save your project and then merge all the Layers to the "
        "Background",
        mtInformation, MsgDlgButtons({mbOK}));
    return;
  }
  struct TRestore {
    TFormMain_Zarvo* W;
    ~TRestore() { W->Display_Update(true, false); }
  } restore{this};
  THourglass hourglass;
  // The undo entry has to precede the correction, which overwrites the background in place.
  Undo_Save(CurProject->activelayer(), false, false, -1);
  TBitmap& back = *CurOutput->Back_BMP();
  Tmypix pix;
  pix.gammacorrection(back, 0, 0, back.Width(), back.Height(), OldGamma, NewGamma, NewGamma, NewGamma);
  back.Changed();
  Output_InvalidateBuilt(Reb_All, -1, -1);
}

void TFormMain_Zarvo::Print1Click() { Gamma_Convert(1.8, 2.2); }
void TFormMain_Zarvo::MacintoshScreen1Click() { Gamma_Convert(1.6, 2.2); }
void TFormMain_Zarvo::ConverttoPCScreen1Click() { Gamma_Convert(2.2, 1.6); }

// ------------------------------------------------------------------ grid size

void TFormMain_Zarvo::GridSize2Click() {
  if (!Env_ProjectActive() || !CurProject) return;
  TZarvo_Project& p = *CurProject;
  TInputQueryOptions ox, oy;
  ox.MinValue = oy.MinValue = 0.01;
  ox.ValueCaption = "X";
  oy.ValueCaption = "Y";
  // The two axes can have different resolutions, so each length is converted with its own one.
  const double rx = p.userxpixperinch, ry = p.userypixperinch;
  // A converted length shows with at most two decimals.
  auto two = [](double v) { return std::nearbyint(v * 100.0) / 100.0; };
  switch (Display_RulerUnit) {
    // At 300 pixels per inch a spacing of 75 pixels shows as 0.25, and 0.25 converts back to 75.
    case 1:
      ox.Caption = "Enter Grid size: (Inch)";
      ox.MaxValue = oy.MaxValue = 100, ox.Increment = oy.Increment = 0.05;
      ox.Value = two(PixelsToInches(p.Opt_GridSize_X, rx));
      oy.Value = two(PixelsToInches(p.Opt_GridSize_Y, ry));
      break;
    case 2:
      ox.Caption = "Enter Grid size: (cm)";
      ox.MaxValue = oy.MaxValue = 100, ox.Increment = oy.Increment = 0.1;
      ox.Value = two(PixelsToCentimeters(p.Opt_GridSize_X, rx));
      oy.Value = two(PixelsToCentimeters(p.Opt_GridSize_Y, ry));
      break;
    case 3:
      ox.Caption = "Enter Grid size: (mm)";
      ox.MaxValue = oy.MaxValue = 1000, ox.Increment = oy.Increment = 0.5;
      ox.Value = two(PixelsToMillimeters(p.Opt_GridSize_X, rx));
      oy.Value = two(PixelsToMillimeters(p.Opt_GridSize_Y, ry));
      break;
    default:
      ox.Caption = "Enter Grid size: (Pixels)";
      ox.MaxValue = oy.MaxValue = kPictureMaxSide, ox.Increment = oy.Increment = 1;
      ox.Value = p.Opt_GridSize_X;
      oy.Value = p.Opt_GridSize_Y;
      break;
  }
  QPoint pt(Unset_Value, Unset_Value);
  // Cancelling leaves the project's spacing as it was.
  if (!InputQuery_TwoValues(ox, oy, false, 0, pt, sp_center)) return;
  int32_t gx = 0, gy = 0;
  switch (Display_RulerUnit) {
    // The entered values are converted in the same unit they were shown in, so these cases must
    // match those of the switch above.
    case 1: gx = InchesToPixels(rx, ox.Value), gy = InchesToPixels(ry, oy.Value); break;
    case 2: gx = CentimetersToPixels(rx, ox.Value), gy = CentimetersToPixels(ry, oy.Value); break;
    case 3: gx = MillimetersToPixels(rx, ox.Value), gy = MillimetersToPixels(ry, oy.Value); break;
    default:
      gx = static_cast<int32_t>(std::nearbyint(ox.Value));
      gy = static_cast<int32_t>(std::nearbyint(oy.Value));
      break;
  }
  // The grid drawing divides by the spacing: never below one pixel.
  p.Opt_GridSize_X = std::max(gx, 1);
  p.Opt_GridSize_Y = std::max(gy, 1);
  Display_Update(false, false);
}

// ------------------------------------------------------------------ colour picking

void TFormMain_Zarvo::PickColor1Click() {
  Env_SetWorkColor(Mouse_PixelColor, true, CurEditMode() == emRedeye);
  // PaintColor is read only after Env_SetWorkColor has run, so the two calls must keep this order.
  Env_AddColorToPalette(PaintColor);
  if (PageControl2) PageControl2->setCurrentIndex(1);
}

void TFormMain_Zarvo::PickColorfromCurrentLayer1Click() {
  if (!Env_ProjectActive() || !CurProject || !CurOutput) return;
  const int32_t active = CurProject->activelayer();
  const int32_t lx = PictureToLayerX(Mouse_DownPoint.X, active), ly = PictureToLayerY(Mouse_DownPoint.Y, active);
  TBitmap bmp;
  Layer_GetBitmap(false, active, bmp);
  // A click outside the layer picks nothing. The test also covers an empty bitmap and keeps the
  // pixel address below within the row.
  if (lx < 0 || ly < 0 || lx >= bmp.Width() || ly >= bmp.Height()) return;
  // The pixel's colour; its alpha does not count.
  const uint8_t* p = static_cast<const uint8_t*>(bmp.ScanLine(ly)) + size_t(lx) * (bmp.PixelFormat() == pf32bit ? 4 : 3);
  // Pixels are stored as blue, green, red, so the indices run backwards to give RGB its order.
  Env_SetWorkColor(RGB(p[2], p[1], p[0]), true, CurEditMode() == emRedeye);
  Env_AddColorToPalette(PaintColor);
  if (PageControl2) PageControl2->setCurrentIndex(1);
}

// ------------------------------------------------------------------ palette from the work area

tcolorarray TFormMain_Zarvo::Palette_FixedColors() {
  // Stands in when the work area is too small to analyse. The order here does not matter, since
  // the caller sorts the list.
  return {RGB(255, 255, 255), RGB(0, 0, 0),     RGB(128, 128, 128), RGB(255, 0, 0),
          RGB(0, 128, 0),     RGB(0, 0, 255),   RGB(255, 255, 0),   RGB(255, 0, 255),
          RGB(0, 255, 255),   RGB(0, 0, 128),   RGB(128, 0, 0),     RGB(0, 128, 128)};
}

// Grows with the picture and stops at 8: 60 by 40 gives 100 / 20 + 1 = 6, and from a side sum of
// 140 on the result is 8.
int32_t TFormMain_Zarvo::Palette_BlurRadius(int32_t W, int32_t H) { return std::min((W + H) / 20 + 1, 8); }

void TFormMain_Zarvo::Palette_SortByLightness(tcolorarray& Colors) {
  // Lightness is the mean of the largest and smallest channel. Dividing by 2.0 keeps halves, so
  // pure red at 127.5 sorts before mid grey at 128.
  auto key = [](TColor c) {
    const int32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    return (std::max({r, g, b}) + std::min({r, g, b})) / 2.0;
  };
  const size_t n = Colors.size();
  // An exchange sort in place, darkest first. Writing i + 1 < n avoids the unsigned wrap that n -
  // 1 would give for an empty list. Colours of equal lightness come in no guaranteed order.
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (key(Colors[i]) > key(Colors[j])) std::swap(Colors[i], Colors[j]);
}

void TFormMain_Zarvo::createpalettefromcurrentpicture1Click() {
  // Declared ahead of the checks, so the palette page is shown even when no palette can be made.
  struct TShowPage {
    TFormMain_Zarvo* W;
    ~TShowPage() {
      if (W->PageControl2) W->PageControl2->setCurrentIndex(1);
      W->PageControl2Change();
    }
  } show{this};
  if (!Env_ProjectActive() || !CurOutput || !PaletteGrid1) return;
  TBitmap bmp;
  // Cropping, conversion and blurring all work on this copy, not on the project's composed
  // picture.
  bmp.Assign(*CurOutput->Proj_BMP());
  const TRect wa = WorkArea;
  Tmypix pix;
  if (wa.Left != 0 || wa.Top != 0 || wa.Right != bmp.Width() || wa.Bottom != bmp.Height())
    pix.crop(bmp, wa.Left, wa.Top, wa.Right, wa.Bottom);
  const int32_t w = bmp.Width(), h = bmp.Height();
  tcolorarray list;
  // Both sides must exceed 24 pixels: a strip of 24 by 500 gets the fixed colours.
  if (w > 24 && h > 24) {
    if (bmp.PixelFormat() != pf24bit) bmp.SetPixelFormat(pf24bit);
    std::unique_ptr<TPixoProc> proc = TPixoProc::CreateFromBitmap(&bmp);
    // Blurring first lets areas of colour, rather than single stray pixels, decide the palette.
    proc->Blur(Palette_BlurRadius(w, h));
    // At least one entry is requested, so the buffer handed over below is never empty.
    const int32_t n = std::max(PaletteGrid1->NumberOfColors(), 1);
    std::vector<TRGB> pal(static_cast<size_t>(n));
    proc->CalcImagePalette(pal.data(), n);
    // The bytes are packed with red on top and then swapped, because a TColor holds red in its
    // lowest byte: pure red goes from 0xFF0000 to 0x0000FF.
    for (const TRGB& c : pal) list.push_back(ColorSwapRedBlue((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b));
  } else {
    list = Palette_FixedColors();
  }
  Palette_SortByLightness(list);
  if (!list.empty()) PaletteGrid1->Setcolors(list);
}
