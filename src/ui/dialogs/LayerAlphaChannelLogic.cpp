/*
 * Edits a layer's grey transparency mask, and loads shape pictures for it. AlphaChannel_LoadShape
 * supplies the picture that AlphaChannel_Operate hands to BuildShape, which sizes it and turns it
 * to mask levels before it is laid on the mask. The edited mask can then be joined to the layer's
 * colour or shown over a checkerboard. Everything works on 24-bit pictures with three equal bytes
 * per mask pixel, and many steps read just one of them.
 */
#include "LayerAlphaChannelLogic.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_types.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "effects/pixlib.h"
#include "imaging/core/GaussianBlur.h"
#include "imaging/processing/PixoProc.h"

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

void FillGrey(TBitmap& b, uint8_t v) {
  for (int32_t y = 0; y < b.Height(); ++y) std::fill_n(static_cast<uint8_t*>(b.ScanLine(y)), size_t(b.Width()) * 3, v);
}

void Negate(TBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t i = 0; i < b.Width() * 3; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
  }
}

// Pictures larger than this are refused as shapes: they would only be shrunk to the shape's size.
constexpr int64_t kMaxShapePixels = int64_t(1) << 26;

// Leaves in P a grey shape of S[1] by S[2] scaled by Zoom, at least 1 x 1. The oval or rectangle
// is also drawn when a file shape is asked for but no usable picture is given.
void BuildShape(TBitmap& P, double Zoom, const TAlphaChannelParams& Par, const TBitmap* FileShape) {
  const int32_t w = std::max(1, Round(Zoom * Par.S[1])), h = std::max(1, Round(Zoom * Par.S[2]));
  Tmypix pix;
  if (Par.Op == acoShape || !FileShape || FileShape->Width() < 1) {
    P.SetPixelFormat(pf24bit);
    P.SetSize(w, h);
    FillGrey(P, AlphaNotConst);
    TCanvas& c = *P.Canvas();
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(RGB(AlphaConst, AlphaConst, AlphaConst));
    c.Pen()->SetColor(RGB(AlphaConst, AlphaConst, AlphaConst));
    c.Pen()->SetWidth(1);
    if (Par.Square)
      c.Rectangle(0, 0, w, h);
    else
      c.Ellipse(0, 0, w, h);
    if (Par.Invert) Negate(P);
    return;
  }
  P.Assign(*FileShape);
  P.SetPixelFormat(pf24bit);
  // Cropping comes before the resampling, so that the remaining content fills the whole w x h. The
  // limits are checked first because an empty range can't be cropped.
  if (Par.Adapt) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    pix.calcolalimiti(P, 0, x1, y1, x2, y2);
    if (x2 >= x1 && y2 >= y1) pix.crop(P, x1, y1, x2, y2);
  }
  TPixoProc proc;
  proc.AttachToBitmap(&P);
  proc.Resample(w, h, rfBSpline, false);
  // Detached before P is changed by other code, as the processor works directly on it.
  proc.AttachToBitmap(nullptr);
  if (P.PixelFormat() != pf24bit) P.SetPixelFormat(pf24bit);
  pix.easygrayscale(P, 0, 0, P.Width(), P.Height());
  // A file shape has the opposite sense to a drawn one: its white, 255, must become 0 to be
  // opaque. So it is negated unless Invert is set, while the drawn shape is negated only when it
  // is.
  if (!Par.Invert) Negate(P);
}

}  // namespace

// ANDMode keeps the present mask and combines the new effect with it; without it fill and shapes
// start from a uniform mask. Invert and feather ignore the flag. An unknown operation only
// converts A to 24 bits.
void AlphaChannel_Operate(TBitmap& A, double Zoom, const TAlphaChannelParams& P, const TBitmap* Shape,
                          TZarvoGradient* Gradient) {
  if (A.PixelFormat() != pf24bit) A.SetPixelFormat(pf24bit);
  const int32_t w = A.Width(), h = A.Height();
  if (w < 1 || h < 1) return;
  const auto& S = P.S;
  Tmypix pix;
  switch (P.Op) {
    case acoInvert: pix.inverti(A, 0, 0, w, h); break;
    case acoFill:
      if (!P.ANDMode) FillGrey(A, AlphaConst);
      pix.blendedcolor(A, 0, 0, w, h, RGB(AlphaNotConst, AlphaNotConst, AlphaNotConst), S[0], 0, false, 0);
      break;
    case acoGradient:
      // Without a gradient the mask stays as it is.
      if (Gradient) {
        Gradient->WriteBlendtype(P.ANDMode ? 21 : 0);
        const TRect r{0, 0, w, h};
        Gradient->BlendToBMP(A, r, r, true, 0, 1);
      }
      break;
    case acoFeather: {
      // S[0] = 50 at full size gives r = 10 and a blur argument of 11; the added 1 keeps the
      // argument above zero when the slider is at 0.
      const int32_t r = Round(S[0] / 5.0 * Zoom);
      TBitmap c;
      c.Assign(A);
      pix.GaussianBlurRect(A, r + 1, 0, 0, w, h);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* o = static_cast<const uint8_t*>(c.ScanLine(y));
        uint8_t* b = static_cast<uint8_t*>(A.ScanLine(y));
        for (int32_t x = 0; x < w; ++x, o += 3, b += 3) {
          // The mean of old and blurred value is raised by their relative difference. Old 0 and
          // blurred 100 give m = 50 and 50 * (1 + sqrt(100 / 51)), about 120. The m + 1 avoids a
          // division by zero, and fully transparent pixels stay at 255, so the softening only eats
          // into the visible part.
          const int32_t ov = o[2], bv = b[2], m = (ov + bv) / 2;
          const int32_t v =
              ov == 255 ? 255 : std::min(255, Round((1 + std::sqrt(std::abs(bv - ov) / double(m + 1))) * m));
          b[0] = b[1] = b[2] = static_cast<uint8_t>(v);
        }
      }
      break;
    }
    case acoShape:
    case acoShapeFromFile: {
      TBitmap sh;
      BuildShape(sh, Zoom, P, Shape);
      if (S[5] > 0) {
        // The border gives the blur room to fade out. A 100 x 100 shape with S[5] = 50 has n =
        // 200, a border of 20 and a blur of 10. n is taken before the border is added, so the blur
        // follows the shape's own size.
        const int32_t n = sh.Width() + sh.Height();
        const int32_t d = Round(S[5] / 500.0 * n);
        Tbitmapeditor be;
        be._addBorders(&sh, d, d, d, d, RGB(AlphaNotConst, AlphaNotConst, AlphaNotConst));
        GaussianBlurBitmap(sh, n * S[5] / 1000.0);
      }
      if (P.TextureLike) {
        if (!P.ANDMode) FillGrey(A, AlphaNotConst);
        pix.texturize(P.ANDMode ? 4 : 0, A, sh, S[0], 0, 0, w, h);
        break;
      }
      if (!P.ANDMode) FillGrey(A, AlphaNotConst);
      // S[3] and S[4] give the shape's centre. Half of the size after any border is subtracted, so
      // softening doesn't move it: Zoom 0.5, S[3] = 200 and a width of 60 put the left edge at 70.
      const TPoint at{Round(Zoom * S[3]) - sh.Width() / 2, Round(Zoom * S[4]) - sh.Height() / 2};
      Tbitmapeditor be;
      // The factor 2.55 turns 0..100 into 0..255. Screen gives 0 only where both pictures are 0,
      // so at full strength just the overlap of the old opaque area and the shape stays opaque.
      be._Blend(&sh, &A, at, TRect{0, 0, w - 1, h - 1}, Round(S[0] * 2.55), P.ANDMode ? blmscreen : blmnormal, 127);
      break;
    }
    default: break;
  }
}

// The fallbacks depend on a file's presence alone: a chosen file that exists but can't be read is
// an error, and no other is tried. The folder names are joined as they are, so they must end with
// a separator.
bool AlphaChannel_LoadShape(const std::string& Chosen, const std::string& ShapesFolder,
                            const std::string& BrushesFolder, TBitmap& Shape, std::string& Error) {
  std::string file;
  std::error_code ec;
  if (!Chosen.empty() && std::filesystem::is_regular_file(Chosen, ec)) file = Chosen;
  else if (std::filesystem::is_regular_file(ShapesFolder + "1.jpg", ec)) file = ShapesFolder + "1.jpg";
  else if (std::filesystem::is_regular_file(BrushesFolder + "brush1.bmp", ec)) file = BrushesFolder + "brush1.bmp";
  if (file.empty()) {
    Error = "No shape file: choose one with \"Choose File..\"";
    return false;
  }
  // Loading into a local picture keeps Shape unchanged on each failure.
  TBitmap b;
  try {
    if (!IO_LoadPicture(b, file, "") || b.Width() < 1 || b.Height() < 1) {
      Error = "The shape file \"" + file + "\" could not be read.";
      return false;
    }
  } catch (const std::exception& e) {
    Error = "The shape file \"" + file + "\" could not be read: " + e.what();
    return false;
  }
  // The product is formed in 64 bits so that large sides can't overflow. The limit is 67108864
  // pixels, so 8192 x 8192 still passes.
  if (int64_t(b.Width()) * b.Height() > kMaxShapePixels) {
    Error = "The shape file \"" + file + "\" is too large.";
    return false;
  }
  b.SetPixelFormat(pf24bit);
  Shape.Assign(b);
  return true;
}

// Result is overwritten before Alpha is read, so the two must be different pictures.
void AlphaChannel_Join(TBitmap& Result, const TBitmap& Colour, const TBitmap& Alpha) {
  Result.Assign(Colour);
  if (Result.PixelFormat() != pf24bit) Result.SetPixelFormat(pf24bit);
  Bitmap_SetAlphaFromMask(Result, Alpha, AlphaConst);
}

// Colour and Alpha are read at three bytes per pixel, so both must be 24-bit. Columns beyond the
// mask's width count as transparent.
void Preview_OverCheckerboard(TBitmap& Out, const TBitmap& Colour, const TBitmap& Alpha) {
  const int32_t w = Colour.Width(), h = Colour.Height();
  const int32_t box = std::max(1, std::min(w, h) / 10);
  Out.SetPixelFormat(pf24bit);
  Out.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* c = static_cast<const uint8_t*>(Colour.ScanLine(y));
    const uint8_t* a = static_cast<const uint8_t*>(Alpha.ScanLine(std::min(y, Alpha.Height() - 1)));
    uint8_t* d = static_cast<uint8_t*>(Out.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t bg = ((x / box + y / box) & 1) ? 192 : 255;
      const int32_t op = 255 - (x < Alpha.Width() ? a[3 * x] : 255);
      // Adding 127 rounds to the nearest level: colour 100 with mask 155 over grey 192 is (100 *
      // 100 + 192 * 155 + 127) / 255 = 156, where plain truncation gives 155.
      for (int32_t k = 0; k < 3; ++k) d[3 * x + k] = uint8_t((c[3 * x + k] * op + bg * (255 - op) + 127) / 255);
    }
  }
}

