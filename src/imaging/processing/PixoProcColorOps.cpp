// Colour operations in the HSL and HSV models, grey conversion, colour ranges, and the extraction
// of channels into grey pictures.
#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxColorReduce.h"
#include "imaging/processing/PxFill.h"

namespace {
// Colour edits run inside RunRegionOperation, which hands a callback the bitmap and rectangle to
// work on. For most of them ForEachPixel then clips that rectangle, changes its pixels in place
// and reports progress; grey conversion goes to GrayscaleRect instead. Channel extraction takes
// another path: ExtractChannels reads the whole of fPxBitmap, with no region, and writes grey
// 24-bit pictures. The four channel getters differ in the function that turns a pixel into bytes
// and in the target pictures they pass.
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});

// Limits the rectangle in place; x2 and y2 are exclusive. On a picture 100 wide, -5 .. 120 becomes
// 0 .. 100, while 100 .. 120 becomes 100 .. 100 and gives false.
bool Clip(TPxBitmap* bmp, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bmp->Width());
  y2 = std::min(y2, bmp->Height());
  return x2 > x1 && y2 > y1;
}

// Proc(pixel) on every 24-bit pixel of the rectangle, progress by the row convention.
template <typename TProc>
void ForEachPixel(TPixoProc* Sender, TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TProc& Proc) {
  // Any other pixel format is left untouched, and an empty rectangle ends here before a row is
  // fetched or progress is sent.
  if (bmp->PixelFormat() != px24RGB || !Clip(bmp, x1, y1, x2, y2)) return;
  int32_t last = -1;
  for (int32_t y = y1; y < y2; ++y) {
    auto* p = reinterpret_cast<TRGB*>(static_cast<uint8_t*>(bmp->GetScanLine(y))) + x1;
    for (int32_t x = x1; x < x2; ++x, ++p) Proc(*p);
    if (Sender->OnProgress) {
      // The row convention can pass 100 for a one-row rectangle, hence the cap. The handler is
      // called only when the whole percentage changes.
      const int32_t v = std::min(PxRowProgress(y - y1, y2 - y1), 100);
      if (v != last) Sender->OnProgress(Sender, last = v);
    }
  }
  bmp->UnMapAllRows();
}

// Both ends belong to the range and each channel is tested separately. If lo exceeds hi in one
// channel, nothing matches.
bool InRange(const TRGB& c, const TRGB& lo, const TRGB& hi) {
  return c.r >= lo.r && c.r <= hi.r && c.g >= lo.g && c.g <= hi.g && c.b >= lo.b && c.b <= hi.b;
}

TRGB GreyOf(uint8_t v) { return TRGB{v, v, v}; }
}  // namespace

// oHue is in degrees, oSat and oLum in hundredths of the 0 .. 1 scale. A saturation of 0.4 with
// oSat 30 becomes 0.7; with oSat 80 it would be 1.2 and is held at 1.
void TPixoProc::HSLvar(int32_t oHue, int32_t oSat, int32_t oLum) {
  RunRegionOperation(k24, PxFormatCaption("HSLvar %d, %d, %d", oHue, oSat, oLum),
                     [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       ForEachPixel(this, bmp, x1, y1, x2, y2, [&](TRGB& c) {
                         double h, s, l;
                         RGBToHSLValues(PackRGB(c), h, s, l);
                         // Any number of turns wraps into 0 .. 1.
                         h = std::fmod(h + oHue / 360.0, 1.0);
                         // fmod keeps the sign of its first argument: hue 0.1 turned by -90
                         // degrees gives -0.15, which becomes 0.85.
                         if (h < 0) h += 1;
                         HSLValuesToRGB(c, h, std::clamp(s + oSat / 100.0, 0.0, 1.0), std::clamp(l + oLum / 100.0, 0.0, 1.0));
                       });
                     });
}

// Unlike HSLvar this works in whole numbers: hue in degrees, saturation and value in steps of 0 ..
// 99, so oSat 10 adds ten of those steps.
void TPixoProc::HSVvar(int32_t oHue, int32_t oSat, int32_t oVal) {
  RunRegionOperation(k24, PxFormatCaption("HSVvar %d, %d, %d", oHue, oSat, oVal),
                     [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       ForEachPixel(this, bmp, x1, y1, x2, y2, [&](TRGB& c) {
                         int32_t h, s, v;
                         RGBToHSV99(h, s, v, PackRGB(c));
                         // Any number of turns wraps into 0 .. 359.
                         h = static_cast<int32_t>((int64_t{h} + oHue) % 360);
                         // The remainder keeps the sign of the sum: 10 - 30 gives -20, which
                         // becomes 340. The sum is taken in 64 bits, so an extreme oHue cannot
                         // overflow it.
                         if (h < 0) h += 360;
                         HSV99ToRGB(c, h, std::clamp(s + oSat, 0, 99), std::clamp(v + oVal, 0, 99));
                       });
                     });
}

void TPixoProc::ConvertToGray() {
  RunRegionOperation(k24, "ConvertToGray", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    GrayscaleRect(bmp, x1, y1, x2, y2, OnProgress, this);
  });
}

void TPixoProc::CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor) {
  RunRegionOperation(k24, "CastColorRange", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    ForEachPixel(this, bmp, x1, y1, x2, y2, [&](TRGB& c) {
      if (InRange(c, BeginColor, EndColor)) c = CastColor;
    });
  });
}

// Bounds are inclusive, hue in 0 .. 359 and the others in 0 .. 99. A hue range does not wrap, so
// 350 .. 10 matches nothing and has to be asked for as 350 .. 359 and 0 .. 10. The count covers
// matches inside the clipped rectangle, coloured or not, and stays 0 if the operation does not
// run.
int32_t TPixoProc::MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin,
                                 int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                                 TRGB NonMatchColor) {
  int32_t count = 0;
  RunRegionOperation(k24, "MatchHSVRange", [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
    ForEachPixel(this, bmp, x1, y1, x2, y2, [&](TRGB& c) {
      int32_t h, s, v;
      RGBToHSV99(h, s, v, PackRGB(c));
      if (h >= HueBegin && h <= HueEnd && s >= SatBegin && s <= SatEnd && v >= ValBegin && v <= ValEnd) {
        ++count;
        if (ColorizeMatched) c = MatchColor;
      } else if (ColorizeNonMatched) {
        c = NonMatchColor;
      }
    });
  });
  return count;
}

// Target number k receives byte k of what Values writes, so Targets may hold at most three
// pictures. They are reallocated to the size of the source; on false they have not been touched.
bool TPixoProc::ExtractChannels(const std::function<void(const TRGB&, uint8_t*)>& Values,
                                std::initializer_list<TPxBitmap*> Targets) {
  if (!PrepareBitmap(k24)) return false;
  const int32_t W = fPxBitmap->Width(), H = fPxBitmap->Height();
  for (TPxBitmap* t : Targets) t->Allocate(W, H, px24RGB);
  int32_t last = -1;
  uint8_t v[3] = {};
  for (int32_t y = 0; y < H; ++y) {
    const auto* p = reinterpret_cast<const TRGB*>(fPxBitmap->GetScanLine(y));
    // Copied: a target in a temporary file keeps one row window at a time.
    std::vector<TRGB> src(p, p + W);
    size_t k = 0;
    for (TPxBitmap* t : Targets) {
      auto* o = reinterpret_cast<TRGB*>(t->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        // Values runs again for each target, because a target's row is finished before the next
        // target's row is fetched.
        Values(src[static_cast<size_t>(x)], v);
        o[x] = GreyOf(v[k]);
      }
      ++k;
    }
    if (OnProgress) {
      // The last row stays below 100: with H = 200 it reports 199 * 100 / 200 = 99.
      const auto pr = static_cast<int32_t>(int64_t{y} * 100 / H);
      if (pr != last) OnProgress(this, last = pr);
    }
  }
  fPxBitmap->UnMapAllRows();
  for (TPxBitmap* t : Targets) t->UnMapAllRows();
  DoFinishWork();
  return true;
}

namespace {
void RGBValues(const TRGB& c, uint8_t* v) {
  v[0] = c.r;
  v[1] = c.g;
  v[2] = c.b;
}
// Stretches each component over 0 .. 255, dropping the fraction: hue 180 gives 127, saturation 50
// gives 128.
void HSVValues(const TRGB& c, uint8_t* v) {
  int32_t h, s, val;
  RGBToHSV99(h, s, val, PackRGB(c));
  v[0] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::trunc(h / 359.0 * 255)), 0, 255));
  v[1] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::trunc(s / 99.0 * 255)), 0, 255));
  v[2] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::trunc(val / 99.0 * 255)), 0, 255));
}
}  // namespace

std::unique_ptr<TPxBitmap> TPixoProc::GetRGBChannel(int32_t ch) {
  // 0 is blue, 1 green, 2 or more red (the bytes' order); a negative ch is taken as blue.
  const int32_t k = ch <= 0 ? 2 : ch == 1 ? 1 : 0;
  auto out = std::make_unique<TPxBitmap>();
  // The single target reads v[0], so the wanted byte is moved there: ch 0 gives k = 2, and v[0]
  // takes blue.
  if (!ExtractChannels([k](const TRGB& c, uint8_t* v) { RGBValues(c, v); v[0] = v[k]; }, {out.get()})) return nullptr;
  return out;
}

// 1 selects saturation, 2 value, and any other number hue. The caller owns the picture; null means
// that no source could be prepared.
std::unique_ptr<TPxBitmap> TPixoProc::GetHSVChannel(int32_t ch) {
  const int32_t k = ch == 1 || ch == 2 ? ch : 0;
  auto out = std::make_unique<TPxBitmap>();
  if (!ExtractChannels([k](const TRGB& c, uint8_t* v) { HSVValues(c, v); v[0] = v[k]; }, {out.get()})) return nullptr;
  return out;
}

// All three targets are required: one null pointer and none of them is written.
void TPixoProc::GetRGBChannelAll(TPxBitmap* BitmapR, TPxBitmap* BitmapG, TPxBitmap* BitmapB) {
  if (BitmapR == nullptr || BitmapG == nullptr || BitmapB == nullptr) return;
  ExtractChannels(RGBValues, {BitmapR, BitmapG, BitmapB});
}

void TPixoProc::GetHSVChannelAll(TPxBitmap* BitmapH, TPxBitmap* BitmapS, TPxBitmap* BitmapV) {
  if (BitmapH == nullptr || BitmapS == nullptr || BitmapV == nullptr) return;
  ExtractChannels(HSVValues, {BitmapH, BitmapS, BitmapV});
}
