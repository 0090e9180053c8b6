// Fill and the Fourier-transform operations of the processing component.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/core/PxSettings.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxFill.h"
#include "imaging/processing/PxFtImage.h"
#include "imaging/processing/PxResample.h"

// Fills rectangles with one colour and connects the component to Fourier transform objects. Both
// Fill methods end in FillRectWithColor, which clips a rectangle with exclusive x2 and y2 and
// writes rows according to the pixel format. It runs between BeginImageProcessing and
// EndImageProcessing. The FT methods build a transform from fPxBitmap or write one into it, and
// meanwhile a TFtProgressAsComponent object redirects the transform's progress.
void FillRectWithColor(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t Color,
                       const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  if (x2 <= x1 || y2 <= y1) return;
  // Color holds red in bits 16 .. 23, green in 8 .. 15 and blue in 0 .. 7: 0xFF8000 gives 255,
  // 128, 0.
  const uint8_t r = static_cast<uint8_t>(Color >> 16), g = static_cast<uint8_t>(Color >> 8),
                b = static_cast<uint8_t>(Color);
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  if (pf != px1g && pf != px8g && pf != px24RGB) {
    // FillRect takes inclusive corners, hence the - 1: x1 = 0 and x2 = 10 fill columns 0 .. 9.
    Bitmap->FillRect(x1, y1, x2 - 1, y2 - 1, RGBToColorValue(r, g, b));
    return;
  }
  // The grey weights are in hundredths. The clamp keeps the result within a byte if they add up to
  // more than 100.
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  const auto grey = static_cast<uint8_t>(
      std::clamp((r * s->RedToGrayCoef() + g * s->GreenToGrayCoef() + b * s->BlueToGrayCoef()) / 100, 0, 255));
  const int32_t R = y2 - y1;
  for (int32_t y = y1; y < y2; ++y) {
    auto* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    if (pf == px1g) {
      // Bit by bit, so the pixels outside the rectangle in the same bytes keep their value.
      for (int32_t x = x1; x < x2; ++x) {
        // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under the mask 0x20.
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (r != 0)
          p[x >> 3] |= bit;
        else
          p[x >> 3] &= static_cast<uint8_t>(~bit);
      }
    } else if (pf == px8g) {
      std::fill(p + x1, p + x2, grey);
    } else {
      for (int32_t x = x1; x < x2; ++x) {
        p[3 * x] = b;
        p[3 * x + 1] = g;
        p[3 * x + 2] = r;
      }
    }
    if (OnProgress) OnProgress(Sender, PxRowProgress(y - y1, R));
  }
  Bitmap->UnMapAllRows();
}

void TPixoProc::Fill(TRGB FillColor) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "Fill (%d, %d, %d)", FillColor.r, FillColor.g, FillColor.b);
  int32_t x1, y1, x2, y2;
  TPxBitmap* bmp;
  TPxMask* mask;
  // The 0 asks for no particular format, as FillRectWithColor deals with each one itself.
  if (!BeginImageProcessing(0, x1, y1, x2, y2, caption, bmp, mask)) return;
  FillRectWithColor(bmp, x1, y1, x2, y2, uint32_t{FillColor.r} * 65536 + uint32_t{FillColor.g} * 256 + FillColor.b,
                    OnProgress, this);
  EndImageProcessing(bmp, mask);
  DoFinishWork();
}

void TPixoProc::Fill(TColor FillColor) {
  TRGB c;
  ColorToRGBTriple(FillColor, c);
  Fill(c);
}

namespace {
// While the component runs a transform's work, the transform's progress reaches the component's
// handler with the component as sender.
class TFtProgressAsComponent {
public:
  TFtProgressAsComponent(TPxFtImage* Ft, TObject* Component, const TPxProgressEvent& Handler)
      : fFt(Ft), fSaved(Ft->OnProgress) {
    if (Handler)
      Ft->OnProgress = [Component, Handler](TObject*, int32_t per) { Handler(Component, per); };
    else
      Ft->OnProgress = {};
  }
  // Being a destructor, this also puts the old handler back when the work throws. The transform
  // must outlive this object, which holds only a plain pointer to it.
  ~TFtProgressAsComponent() { fFt->OnProgress = fSaved; }
  TFtProgressAsComponent(const TFtProgressAsComponent&) = delete;
  TFtProgressAsComponent& operator=(const TFtProgressAsComponent&) = delete;

private:
  TPxFtImage* fFt;
  TPxProgressEvent fSaved;
};
}  // namespace

std::unique_ptr<TPxFtImage> TPixoProc::FTCreateImage(TPxFtImageType ImageType, int32_t NewWidth, int32_t NewHeight) {
  if (!PrepareBitmap(PxFormatSet({px24RGB})) || fPxBitmap->IsEmpty()) return nullptr;
  auto ft = std::make_unique<TPxFtImage>();
  // Set before the guard is built, so this is the handler the guard saves and the finished
  // transform keeps.
  ft->OnProgress = OnProgress;
  // Declared after ft, so it is destroyed first if an exception leaves the method. On a normal
  // return only the unique_ptr moves; the transform stays at its address and the guard's pointer
  // remains valid.
  TFtProgressAsComponent as(ft.get(), this, OnProgress);
  if (NewWidth < 0 && NewHeight < 0) {
    ft->BuildFT(fPxBitmap, ImageType);
  } else {
    const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
    // A single negative side follows from the other by the picture's proportions: for 800 x 600, a
    // height of 150 gives 150 * 800 / 600 = 200. The product is taken in 64 bits so that it cannot
    // overflow.
    if (NewWidth < 0) NewWidth = static_cast<int32_t>(int64_t{NewHeight} * W / H);
    if (NewHeight < 0) NewHeight = static_cast<int32_t>(int64_t{NewWidth} * H / W);
    // A proportion that rounds to nothing keeps one pixel.
    NewWidth = std::max(NewWidth, 1);
    NewHeight = std::max(NewHeight, 1);
    TPxBitmap small(NewWidth, NewHeight, fPxBitmap->PixelFormat());
    if (small.IsEmpty()) throw EOutOfMemory("Not enough memory for the Fourier transform");
    StretchNearest(fPxBitmap, &small);
    ft->BuildFT(&small, ImageType);
  }
  DoFinishWork();
  return ft;
}

void TPixoProc::FTConvertFrom(TPxFtImage* ft) {
  // A null transform or an unprepared picture ends the call before the transform's handler is
  // swapped.
  if (ft == nullptr || !PrepareBitmap(0)) return;
  TFtProgressAsComponent as(ft, this, OnProgress);
  ft->BuildBitmap(fPxBitmap);
  Update();
  DoFinishWork();
}

void TPixoProc::FTDisplayFrom(TPxFtImage* ft) {
  if (ft == nullptr || !PrepareBitmap(0)) return;
  TFtProgressAsComponent as(ft, this, OnProgress);
  ft->GetFTImage(fPxBitmap);
  Update();
  DoFinishWork();
}
