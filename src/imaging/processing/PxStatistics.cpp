/*
 * Gathers colour figures by walking a picture row by row: its average colour, channel means that
 * skip zeros, a 1-bit copy if it has exactly two colours, and the histogram of a zone. The
 * functions do not call each other, and they only read the source picture.
 */
#include "imaging/processing/PxStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxMask.h"
#include "imaging/processing/PxBitRuns.h"
#include "imaging/processing/PxColorHelpers.h"

void PxAverageColor(TPxBitmap* Bitmap, int32_t& R, int32_t& G, int32_t& B) {
  R = G = B = 128;
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;  // nothing to divide by
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const TPxPixelFormat pf = Bitmap->PixelFormat();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3);
  int64_t tr = 0, tg = 0, tb = 0;
  for (int32_t y = 0; y < h; ++y) {
    PxRowToBGR(Bitmap, pf, static_cast<const uint8_t*>(Bitmap->GetScanLine(y)), w, rgb.data());
    int64_t sr = 0, sg = 0, sb = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
      sb += rgb[i];
      sg += rgb[i + 1];
      sr += rgb[i + 2];
    }
    // Row means are cut to whole numbers and their mean is cut again, so the result can lie almost
    // 2 below the true average: two rows of 255, 254 give 254, not 254.5.
    tr += sr / w;
    tg += sg / w;
    tb += sb / w;
  }
  R = static_cast<int32_t>(tr / h);
  G = static_cast<int32_t>(tg / h);
  B = static_cast<int32_t>(tb / h);
}

void CalcNonZeroChannelMeans(TPxBitmap* Bitmap, double (&Means)[3]) {
  Means[0] = Means[1] = Means[2] = 0;
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px24RGB || Bitmap->IsEmpty()) return;
  int64_t sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  const int32_t w = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w * 3; ++x)
      if (p[x] != 0) {
        // x counts samples, so x % 3 is 0 for blue, 1 for green and 2 for red. Each channel has
        // its own count: samples 0, 0, 90, 110 give 100, not 50.
        sum[x % 3] += p[x];
        ++count[x % 3];
      }
  }
  for (int c = 0; c < 3; ++c) Means[c] = count[c] > 0 ? static_cast<double>(sum[c]) / static_cast<double>(count[c]) : 0;
}

std::unique_ptr<TPxBitmap> TwoColorsTo1Bit(TPxBitmap* Bitmap, TRGB& Color0, TRGB& Color1) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return nullptr;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  auto out = std::make_unique<TPxBitmap>(w, h, px1g);
  if (out->IsEmpty()) return nullptr;
  THash1 seen(13);
  TRGB first{};
  std::vector<uint8_t> bits(static_cast<size_t>(out->Rowlen()));
  for (int32_t y = 0; y < h && seen.nkeys <= 2; ++y) {
    std::fill(bits.begin(), bits.end(), 0);
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = Bitmap->GetPixels(x, y);
      if (seen.Insert(static_cast<int32_t>(PackRGB(c)))) {
        if (seen.nkeys == 1) {
          Color0 = first = c;
        } else if (seen.nkeys == 2) {
          Color1 = c;
        }
      }
      // A third colour is marked like the second, but then the copy is dropped and null returned.
      if (!(c == first)) bits[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    std::memcpy(out->GetScanLine(y), bits.data(), bits.size());
  }
  out->UnMapAllRows();
  if (seen.nkeys != 2) return nullptr;
  auto grey = [](const TRGB& c) {
    const TPxGreyWeights wt = TPxGreyWeights::Current();
    return std::nearbyint((c.r * wt.r + c.g * wt.g + c.b * wt.b) / 100.0);
  };
  // Makes bit 0 the darker colour. If the first pixel is white and the other colour black, bits
  // and colours are swapped together, so each pixel keeps its colour; equal greys stay in order of
  // appearance.
  if (grey(Color1) < grey(Color0)) {
    InvertBitmapBits(out.get());
    std::swap(Color0, Color1);
  }
  return out;
}

void CalcRGBGrayHistogram(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask* Mask,
                          THistogram& Hist) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px24RGB) return;
  // From here on Hist is overwritten, so a zone outside the picture gives all zeros.
  Hist = THistogram{};
  const TPxGreyWeights wt = TPxGreyWeights::Current();
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  const bool useMask = Mask != nullptr && !Mask->IsEmpty();
  for (int32_t y = std::max(y1, 0); y < y2; ++y) {
    const auto* p = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = std::max(x1, 0); x < x2; ++x) {
      if (useMask && !Mask->IsPointInside(x, y)) continue;
      const uint8_t b = p[3 * x], g = p[3 * x + 1], r = p[3 * x + 2];
      ++Hist[r].r;
      ++Hist[g].g;
      ++Hist[b].b;
      // ClampByte keeps the bin index in 0 .. 255 whatever the current weights give.
      ++Hist[static_cast<size_t>(ClampByte(wt.Grey(r, g, b)))].gray;
    }
  }
}
