// Blending another picture into the selected area.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxFill.h"
#include "imaging/processing/PxResample.h"

namespace {
// Blends a second picture into the current area, with pcf as the percentage of the existing
// picture that is kept. Merge wraps a TBitmap in a TPxBitmap and passes it to MergePxBitmap, which
// gives RunRegionOperation a lambda that receives the bitmap and rectangle to change. The lambda
// converts a copy of the other picture, stretches it to the rectangle and mixes it in row by row.
constexpr TPxPixelFormatSet k24 = PxFormatSet({px24RGB});
}  // namespace

void TPixoProc::MergePxBitmap(TPxBitmap* DBitmap, int32_t pcf) {
  if (DBitmap == nullptr || DBitmap->Width() <= 0 || DBitmap->Height() <= 0) return;
  RunRegionOperation(k24, PxFormatCaption("Merge %d", pcf),
                     [&](TPxBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask*) {
                       if (bmp->PixelFormat() != px24RGB) return;
                       // The rectangle is half-open, with x2 and y2 excluded, and is cut to the
                       // bitmap so that the row offsets below stay inside it.
                       x1 = std::max(x1, 0);
                       y1 = std::max(y1, 0);
                       x2 = std::min(x2, bmp->Width());
                       y2 = std::min(y2, bmp->Height());
                       if (x2 <= x1 || y2 <= y1) return;
                       // The other picture at the rectangle's size, stretched (not tiled), 24-bit.
                       TPxBitmap source24(DBitmap);
                       if (source24.PixelFormat() != px24RGB) source24.SetPixelFormat(px24RGB);
                       TPxBitmap other;
                       other.Allocate(x2 - x1, y2 - y1, px24RGB);
                       StretchNearest(&source24, &other);
                       // With pcf 75, an existing byte of 200 and an other byte of 100 give 200 *
                       // 0.75 + 100 * 0.25 = 175. A pcf outside 0 to 100 makes one weight
                       // negative, and the clamp below then keeps the result within a byte.
                       const double keep = pcf / 100.0, take = (100 - pcf) / 100.0;
                       int32_t last = -1;
                       for (int32_t y = y1; y < y2; ++y) {
                         // Copied: either picture may keep one row window at a time.
                         const auto* o = static_cast<const uint8_t*>(other.GetScanLine(y - y1));
                         std::vector<uint8_t> row(o, o + static_cast<size_t>(x2 - x1) * 3);
                         auto* p = static_cast<uint8_t*>(bmp->GetScanLine(y)) + static_cast<size_t>(x1) * 3;
                         for (size_t k = 0; k < row.size(); ++k)
                           p[k] = static_cast<uint8_t>(std::clamp(std::nearbyint(p[k] * keep + row[k] * take), 0.0, 255.0));
                         if (OnProgress) {
                           const int32_t v = std::min(PxRowProgress(y - y1, y2 - y1), 100);
                           if (v != last) OnProgress(this, last = v);
                         }
                       }
                       bmp->UnMapAllRows();
                     });
}

void TPixoProc::Merge(TBitmap* DBitmap, int32_t pcf) {
  if (DBitmap == nullptr) return;
  TPxBitmap wrapper;
  wrapper.EncapsulateTBitmap(DBitmap, false);
  MergePxBitmap(&wrapper, pcf);
}
