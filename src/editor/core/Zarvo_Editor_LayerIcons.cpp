/*
 * Shrinks pictures for display and shows their transparency in the form a mode asks for.
 * Layer_DrawIcon takes the background's pixels, a layer's stored icon or its full bitmap, and
 * Bitmap_MakeIcon then replaces that picture with the icon in place. The preview functions write a
 * picture's colour and alpha into the caller's streams, first at full size and then fitted to the
 * box. The only state kept between calls is the size of the last preview box.
 */
#include "Zarvo_Editor_LayerIcons.h"

#include <algorithm>
#include <cmath>

#include "Zarvo_Editor_ImageProc.h"
#include "Zarvo_Editor_LayerBlend.h"
#include "Zarvo_Editor_LayerOps.h"
#include "Zarvo_Editor_Output.h"
#include "Zarvo_types.h"
#include "effects/pixlib.h"

int32_t Preview_BoxWidth = 0;
int32_t Preview_BoxHeight = 0;

namespace {

// Ties go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Inverts the right half (the alpha levels) of a side-by-side picture.
void InvertRightHalf(TBitmap& P) {
  // Expects 24-bit pixels with the colour on the left and the alpha on the right. At a width of
  // 200, bytes 300 to 599 of each row are inverted.
  const int32_t half = P.Width() / 2;
  for (int32_t y = 0; y < P.Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(P.ScanLine(y)) + 3 * half;
    for (int32_t i = 0; i < 3 * (P.Width() - half); ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
  }
}

}  // namespace

void Icon_CalcSizes(const TBitmap& Picture, bool bOnCanvas, int32_t& SourceWidth, int32_t& SourceHeight) {
  SourceHeight = Picture.Height();
  SourceWidth = Picture.Width();
  // A side-by-side picture carries its alpha in the right half, so one stored 240 wide is really
  // 120 wide.
  if (Picture.PixelFormat() != pf32bit && bOnCanvas) SourceWidth /= 2;
}

void IO_SaveBitmapToStream(TBitmap& Picture, TMemoryStream& Stream) {
  Stream.SetSize(0);
  Picture.SaveToStream(Stream);
}

void Bitmap_MakeIcon(TBitmap& Picture, int32_t Width, int32_t Height, int32_t Mode, TColor BackColor, bool bOnCanvas,
                     bool bShowAlphaInverted, bool bSmooth) {
  int32_t SW = 0, SH = 0;
  Icon_CalcSizes(Picture, bOnCanvas, SW, SH);
  if (SW < 1 || SH < 1 || Width < 1 || Height < 1) return;
  const int32_t filter = bSmooth ? 6 : -1;
  int32_t w, h;
  // The side that must shrink more decides the scale. For 400 x 100 into 120 x 90 the ratios are
  // 3.33 and 1.11, so w is 120 and h is 30. The min keeps a smaller source at its own size.
  if (static_cast<double>(SH) / Height >= static_cast<double>(SW) / Width) {
    h = std::min(Height, SH);
    w = Rnd(static_cast<double>(h) * SW / SH);
  } else {
    w = std::min(Width, SW);
    h = Rnd(static_cast<double>(w) * SH / SW);
  }
  // Without a canvas the mode, the back colour and the inversion have no effect.
  if (!bOnCanvas) {
    Bitmap_Resample(Picture, w, h, filter);
    return;
  }
  // For 100 x 100 into 120 x 90 the first fit gives 90 x 90, which would be 180 wide side by side.
  // Here w becomes 60 and h 60, so the joined picture is 120 wide.
  if (Mode == 3 && 2.0 * SW / Width >= static_cast<double>(SH) / Height) {
    // The side-by-side icon is twice as wide as the picture: the width limits it.
    w = std::min(2 * SW, Width) / 2;
    h = Rnd(static_cast<double>(w) * SH / SW);
  }
  // A very flat picture can round to nothing: 1000 x 2 into 120 x 90 gives a height of 0.24.
  w = std::max(w, 1);
  h = std::max(h, 1);
  Bitmap_ResampleDual(Picture, w, h, filter);
  switch (Mode) {
    case 0:
    case 1: {
      if (Picture.PixelFormat() != pf32bit) Bitmap_SideBySideToAlpha(Picture);
      TBitmap canvas;
      canvas.SetPixelFormat(pf24bit);
      canvas.SetSize(Width, Height);
      canvas.Canvas()->Brush()->SetStyle(bsSolid);
      canvas.Canvas()->Brush()->SetColor(BackColor);
      canvas.Canvas()->FillRect(Rect(0, 0, Width, Height));
      if (Mode == 0) {
        Tmypix pix(const_cast<TBlendingEngine*>(&BlendEngine_Get()));
        pix.makebackground(canvas, Rect(0, 0, Width, Height), Rect(0, 0, Width, Height), (Width + Height) / 20, 0, 0);
      }
      Bitmap_BlendInRect(canvas, Picture, Rect(0, 0, Width - 1, Height - 1), 0, (Width - w) / 2, (Height - h) / 2, 0,
                         false);
      // Modes 0 and 1 return the full Width x Height, while modes 2 and 3 return the fitted size.
      Picture.Assign(canvas);
      break;
    }
    case 2:
      if (Picture.PixelFormat() == pf24bit) Bitmap_SideBySideToAlpha(Picture);
      break;
    case 3:
      if (Picture.PixelFormat() == pf32bit) Bitmap_AlphaToSideBySide(Picture);
      if (bShowAlphaInverted) InvertRightHalf(Picture);
      break;
    default: break;
  }
}

void Layer_DrawIcon(int32_t Lay_idx, TBitmap& Picture, int32_t Width, int32_t Height, TColor BackColor, int32_t Mode) {
  const bool inverted = AlphaConst != AlphaOpaqueLevel;
  if (Lay_idx == 0) {
    // Shared: the icon is made from the background's pixels without a copy of them first.
    Picture.AssignShared(*CurOutput->Back_BMP());
    Bitmap_MakeIcon(Picture, Width, Height, Mode, BackColor, false, inverted, false);
    return;
  }
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(Lay_idx);
  // The stored icon is at most 120 x 90, so a larger request gets it at that size, since icons are
  // never enlarged. The stream has to be rewound because reading starts at its current position.
  if (Layer_MemoryIsValid(Lay_idx) && l->Memory_Icon_Stream()->Size() > 0) {
    l->Memory_Icon_Stream()->SetPosition(0);
    Picture.LoadFromStream(*l->Memory_Icon_Stream());
  } else {
    Layer_GetBitmap(false, Lay_idx, Picture);
  }
  Bitmap_MakeIcon(Picture, Width, Height, Mode, BackColor, true, inverted, false);
}

void Preview_PrepareSources(const TBitmap& Picture, int32_t BoxWidth, int32_t BoxHeight, bool bAlphaAs24,
                            TZarvo_PreviewSources& Sources) {
  const int32_t bw = BoxWidth - 5, bh = BoxHeight - 5;
  Preview_BoxWidth = bw;
  Preview_BoxHeight = bh;
  // A null stream is passed over, so a caller may ask for only some of the four.
  auto put = [](TBitmap& B, TMemoryStream* S) {
    if (S) IO_SaveBitmapToStream(B, *S);
  };
  // Shared: a 24-bit picture is only read (written out and resampled into a new bitmap); a 32-bit
  // one is copied when its alpha is split off.
  TBitmap colour;
  colour.AssignShared(Picture);
  if (Picture.PixelFormat() == pf24bit) {
    put(colour, Sources.FullColor);
    Sources.FullWidth = colour.Width();
    Sources.FullHeight = colour.Height();
    // Fitting replaces the pixels in place, so the full-size stream and sizes have to be taken
    // before it.
    Bitmap_ResampleToFit(colour, bw, bh);
    put(colour, Sources.FittedColor);
    Sources.FittedWidth = colour.Width();
    Sources.FittedHeight = colour.Height();
    return;
  }
  TBitmap alpha;
  Tmypix pix(const_cast<TBlendingEngine*>(&BlendEngine_Get()));
  if (bAlphaAs24)
    pix.convert32to24bit(colour, alpha);
  else
    pix.convert32to24_8_bit(colour, alpha);
  put(colour, Sources.FullColor);
  put(alpha, Sources.FullAlpha);
  Sources.FullWidth = colour.Width();
  Sources.FullHeight = colour.Height();
  Bitmap_ResampleToFit(colour, bw, bh);
  Bitmap_ResampleToFit(alpha, bw, bh);
  put(colour, Sources.FittedColor);
  put(alpha, Sources.FittedAlpha);
  Sources.FittedWidth = colour.Width();
  Sources.FittedHeight = colour.Height();
}

void Preview_PrepareActiveLayerSources(int32_t BoxWidth, int32_t BoxHeight, bool bAlphaAs24,
                                       TZarvo_PreviewSources& Sources) {
  try {
    if (!CurOutput) return;
    TBitmap pic;
    const int32_t active = CurOutput->ActiveLayer();
    if (active >= 1)
      Layer_GetBitmap(false, active, pic);
    else
      pic.AssignShared(*CurOutput->Back_BMP());
    Preview_PrepareSources(pic, BoxWidth, BoxHeight, bAlphaAs24, Sources);
  } catch (const std::exception&) {
    // The dialog then shows no preview.
  }
}
