/*
 * Converts packed colours to grey, HSL and a small integer HSV and back from the two models, finds
 * palette entries, and turns, takes over and compares whole pictures. The turns all pass through
 * one transposing routine, which fills the destination rows in parallel when they are addressable
 * and otherwise builds them one by one in a buffer. Pictures may be held in files, where reading
 * one row can close the window of another, so loops that walk two pictures copy a row before
 * touching the second. The 1-bit expansion table is shared, writable state.
 */
#include "imaging/processing/PxColorHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxLists.h"
#include "imaging/processing/PxParallel.h"

namespace {
constexpr TPx1BitExpansionTable MakeExpansionTable() {
  TPx1BitExpansionTable t{};
  for (int32_t v = 0; v < 256; ++v)
    for (int32_t i = 0; i < 8; ++i) {
      // The highest bit is the leftmost pixel: entry 0xA0 has 255 in bytes 0 to 2 and 6 to 8, and
      // 0 in the rest.
      const uint8_t c = (v & (0x80 >> i)) ? 255 : 0;
      t[static_cast<size_t>(v)][static_cast<size_t>(3 * i)] = c;
      t[static_cast<size_t>(v)][static_cast<size_t>(3 * i + 1)] = c;
      t[static_cast<size_t>(v)][static_cast<size_t>(3 * i + 2)] = c;
    }
  return t;
}
}  // namespace

// constinit puts the table in place before any dynamic initialiser runs, so static objects
// elsewhere can use it. It is not const because it can be filled again at run time.
constinit TPx1BitExpansionTable Px1BitExpansionTable = MakeExpansionTable();

uint32_t ColorToPackedRGBA(TColor Color, uint8_t Alpha) {
  TRGB c;
  ColorToRGBTriple(Color, c);
  return PackRGBA32(c.r, c.g, c.b, Alpha);
}

int32_t PackedRGBToGray(uint32_t Packed) {
  const TPxGreyWeights w = TPxGreyWeights::Current();
  return w.Grey(static_cast<int32_t>((Packed >> 16) & 0xFF), static_cast<int32_t>((Packed >> 8) & 0xFF),
                static_cast<int32_t>(Packed & 0xFF));
}

void MaxMin3(int32_t a, int32_t b, int32_t c, int32_t& Max, int32_t& Min) {
  Max = std::max(a, std::max(b, c));
  Min = std::min(a, std::min(b, c));
}

// ------------------------------------------------------------------------------------------------
// colour models

void RGBToHSLValues(uint32_t Packed, double& H, double& S, double& L) {
  const double r = ((Packed >> 16) & 0xFF) / 255.0, g = ((Packed >> 8) & 0xFF) / 255.0, b = (Packed & 0xFF) / 255.0;
  const double mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
  L = (mx + mn) / 2;
  // Greys leave here, since d would be 0 and is a divisor below. The exact comparison holds
  // because mx and mn are copies of the same three values.
  if (mx == mn) {
    H = S = 0;
    return;
  }
  const double d = mx - mn;
  S = L >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  double h;
  // h counts sixths of the circle, with red at 0, green at 2 and blue at 4, plus or minus 1 within
  // each branch. Magenta gives (0 - 1) / 1 = -1, which the last step wraps from -1/6 to 5/6.
  if (mx == r)
    h = (g - b) / d;
  else if (mx == g)
    h = (b - r) / d + 2;
  else
    h = (r - g) / d + 4;
  H = h / 6;
  if (H < 0) H += 1;
}

namespace {
// The curve of one channel over the hue circle: it climbs from m1 to m2 in the first sixth, stays
// at m2 up to one half, falls back until two thirds and rests at m1. Callers shift the hue by a
// third either way, so one turn of wrapping is enough.
double HueToValue(double m1, double m2, double h) {
  if (h < 0)
    h += 1;
  else if (h > 1)
    h -= 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}
uint8_t UnitToByte(double v) { return ClampByte(static_cast<int32_t>(std::nearbyint(v * 255))); }
uint8_t Hsv99ToByte(int32_t c) { return ClampByte(static_cast<int32_t>(std::nearbyint(c / 99.0 * 255))); }
}  // namespace

void HSLValuesToRGB(TRGB& out, double H, double S, double L) {
  if (H < 0)
    H += 1;
  else if (H > 1)
    H -= 1;
  S = std::clamp(S, 0.0, 1.0);
  L = std::clamp(L, 0.0, 1.0);
  if (S == 0) {
    out.r = out.g = out.b = UnitToByte(L);
    return;
  }
  // m2 and m1 are the highest and lowest channel, placed so that their mean is L. Pure red, with H
  // 0, S 1 and L 0.5, has m2 = 1 and m1 = 0; red is read at 1/3 and gets 1, green at 0 and blue at
  // 2/3 get 0.
  const double m2 = L > 0.5 ? L + S - L * S : L * (1 + S);
  const double m1 = 2 * L - m2;
  out.r = UnitToByte(HueToValue(m1, m2, H + 1.0 / 3));
  out.g = UnitToByte(HueToValue(m1, m2, H));
  out.b = UnitToByte(HueToValue(m1, m2, H - 1.0 / 3));
}

void RGBToHSV99(int32_t& H, int32_t& S, int32_t& V, uint32_t Packed) {
  // Channels are brought to 0..99 before anything else, so nearby colours can fall together.
  // 0xFF8000 becomes 99, 50 and 0, which gives S 99, V 99 and H = 50 x 60 / 99 = 30.
  auto scale = [](uint32_t c) { return static_cast<int32_t>(std::nearbyint((c & 0xFF) / 255.0 * 99)); };
  const int32_t r = scale(Packed >> 16), g = scale(Packed >> 8), b = scale(Packed);
  int32_t mx, mn;
  MaxMin3(r, g, b, mx, mn);
  V = mx;
  S = mx == 0 ? 0 : (mx - mn) * 99 / mx;
  // As mx is at most 99, S is 0 exactly when mx equals mn, so d below cannot be 0.
  if (S == 0) {
    H = 0;
    return;
  }
  const int32_t d = mx - mn;
  if (r == mx)
    H = (g - b) * 60 / d;
  else if (g == mx)
    H = (b - r) * 60 / d + 120;
  else
    H = (r - g) * 60 / d + 240;
  if (H < 0) H += 360;
}

void HSV99ToRGB(TRGB& out, int32_t H, int32_t S, int32_t V) {
  if (H < 0)
    H += 360;
  else if (H >= 360)
    H -= 360;
  S = S < 0 ? 0 : S >= 100 ? 99 : S;
  V = V < 0 ? 0 : V >= 100 ? 99 : V;
  if (S == 0) {
    out.r = out.g = out.b = Hsv99ToByte(V);
    return;
  }
  // 720 still stands at 360 after the single wrap above, and would otherwise select sector 6.
  if (H == 360) H = 0;
  const int32_t sector = H / 60, f = H % 60;
  // p is the lowest channel, q the one falling and t the one rising within the sector; 5940 is 99
  // x 60, the scales of S and f together. H 30 with S and V at 99 gives p 0 and t = 99 - 49 = 50,
  // hence the bytes 255, 129 and 0.
  const int32_t p = V - S * V / 99;
  const int32_t q = V - S * V * f / 5940;
  const int32_t t = V - S * V * (60 - f) / 5940;
  int32_t r, g, b;
  switch (sector) {
    case 0: r = V, g = t, b = p; break;
    case 1: r = q, g = V, b = p; break;
    case 2: r = p, g = V, b = t; break;
    case 3: r = p, g = q, b = V; break;
    case 4: r = t, g = p, b = V; break;
    default: r = V, g = p, b = q; break;
  }
  out.r = Hsv99ToByte(r);
  out.g = Hsv99ToByte(g);
  out.b = Hsv99ToByte(b);
}

// ------------------------------------------------------------------------------------------------
// pictures

int32_t NearestPaletteIndex(const TRGB* Palette, int32_t Count, uint32_t Packed) {
  const int32_t r = (Packed >> 16) & 0xFF, g = (Packed >> 8) & 0xFF, b = Packed & 0xFF;
  // The largest possible distance is 3 x 255 = 765, so the first entry always replaces this start
  // value.
  int32_t best = 1000, index = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t d = std::abs(Palette[i].r - r) + std::abs(Palette[i].g - g) + std::abs(Palette[i].b - b);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

namespace {
bool Bit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
void PutBit(uint8_t* row, int32_t x, bool v) {
  const auto m = static_cast<uint8_t>(0x80 >> (x & 7));
  if (v)
    row[x >> 3] |= m;
  else
    row[x >> 3] &= static_cast<uint8_t>(~m);
}

// Destination pixel (dx, dy) of a transposing turn comes from source (sx, sy) with
// sx = dy (or W - 1 - dy when mirrorX) and sy = dx (or H - 1 - dx when mirrorY): clockwise is
// mirrorY, counter-clockwise mirrorX, the transpose neither and the transverse both.
// dst[dy - base] is destination row dy, for the rows firstRow..lastRow-1.
template <int32_t N>
void TurnTiles(const std::vector<uint8_t*>& src, uint8_t* const* dst, int32_t base, int32_t W, int32_t H, bool mirrorX,
               bool mirrorY, int32_t firstRow, int32_t lastRow) {
  // Working in squares of 32 pixels keeps the same few source rows in the cache. A plain loop
  // along a destination row would step to another source row at each pixel.
  constexpr int32_t T = 32;
  for (int32_t dy0 = firstRow; dy0 < lastRow; dy0 += T) {
    const int32_t dy1 = std::min(dy0 + T, lastRow);
    for (int32_t dx0 = 0; dx0 < H; dx0 += T) {
      const int32_t dx1 = std::min(dx0 + T, H);
      for (int32_t dy = dy0; dy < dy1; ++dy) {
        uint8_t* d = dst[dy - base] + int64_t{dx0} * N;
        const int64_t sx = mirrorX ? W - 1 - dy : dy;
        for (int32_t dx = dx0; dx < dx1; ++dx, d += N) {
          const int32_t sy = mirrorY ? H - 1 - dx : dx;
          std::memcpy(d, src[static_cast<size_t>(sy)] + sx * N, N);
        }
      }
    }
  }
}

void TurnRows(const std::vector<uint8_t*>& src, uint8_t* const* dst, int32_t base, int32_t W, int32_t H, int32_t bits,
              bool mirrorX, bool mirrorY, int32_t firstRow, int32_t lastRow, int64_t rowLen) {
  // Row padding gets zeros, never what the allocation left.
  const int64_t used = bits == 1 ? 0 : int64_t{H} * (bits / 8);
  // A 1-bit row is cleared as a whole, because its pixels may end in the middle of a byte.
  for (int32_t dy = firstRow; dy < lastRow; ++dy) std::memset(dst[dy - base] + used, 0, static_cast<size_t>(rowLen - used));
  switch (bits) {
    case 8: TurnTiles<1>(src, dst, base, W, H, mirrorX, mirrorY, firstRow, lastRow); return;
    case 16: TurnTiles<2>(src, dst, base, W, H, mirrorX, mirrorY, firstRow, lastRow); return;
    case 24: TurnTiles<3>(src, dst, base, W, H, mirrorX, mirrorY, firstRow, lastRow); return;
    case 32: TurnTiles<4>(src, dst, base, W, H, mirrorX, mirrorY, firstRow, lastRow); return;
    case 48: TurnTiles<6>(src, dst, base, W, H, mirrorX, mirrorY, firstRow, lastRow); return;
    default: break;
  }
  // Pixels smaller than a byte cannot be copied with memcpy, so they go bit by bit. PutBit reads
  // and rewrites a whole byte, which is harmless across workers because each has its own
  // destination rows.
  for (int32_t dy = firstRow; dy < lastRow; ++dy) {  // 1 bit
    uint8_t* d = dst[dy - base];
    const int32_t sx = mirrorX ? W - 1 - dy : dy;
    for (int32_t dx = 0; dx < H; ++dx) PutBit(d, dx, Bit(src[static_cast<size_t>(mirrorY ? H - 1 - dx : dx)], sx));
  }
}

using TSourceRows = TPxSourceRows;
}  // namespace

void PxTransposeTurn(TPxBitmap* Source, TPxBitmap* Dest, bool MirrorX, bool MirrorY) {
  // A picture cannot be turned into itself, since Dest is allocated anew before the source pixels
  // are read.
  if (Source == nullptr || Dest == nullptr || Source == Dest) return;
  const int32_t W = Source->Width(), H = Source->Height();
  const TPxPixelFormat pf = Source->PixelFormat();
  if (Source->IsEmpty()) {
    Dest->FreeImage(true);
    return;
  }
  // Every byte of every row is written below: nothing to clear first.
  if (!Dest->AllocateForOverwrite(H, W, pf))
    throw EOutOfMemory("Not enough memory to turn the picture");
  if (pf == px8p) Source->CopyPaletteTo(Dest);
  const TSourceRows src(Source);
  const int32_t bits = Source->BitCount();
  if (PxRowsAddressable(Dest)) {
    const std::vector<uint8_t*> dst = PxRowPointers(Dest);
    const int64_t work = int64_t{W} * H;
    // The split runs over W because the destination has W rows. Workers only read the source and
    // write separate destination rows, so they need no locking.
    PxParallelRows(W, PxWorkersFor(work, 1 << 20), [&](int32_t first, int32_t last) {
      TurnRows(src.rows, dst.data(), 0, W, H, bits, MirrorX, MirrorY, first, last, Dest->Rowlen());
    });
    return;
  }
  // File-held destination: one row window at a time, rows built in a buffer.
  std::vector<uint8_t> row(static_cast<size_t>(Dest->Rowlen()));
  for (int32_t dy = 0; dy < W; ++dy) {
    uint8_t* one = row.data();
    // Passing dy as the base makes dst[dy - base] the first and only pointer, the buffer.
    TurnRows(src.rows, &one, dy, W, H, bits, MirrorX, MirrorY, dy, dy + 1, Dest->Rowlen());
    std::memcpy(Dest->GetScanLine(dy), row.data(), static_cast<size_t>(Dest->Rowlen()));
  }
  Dest->UnMapAllRows();
}

void PxQuarterTurn(TPxBitmap* Source, TPxBitmap* Dest, bool Clockwise) {
  // Clockwise mirrors the source rows: the top left destination pixel comes from the bottom left
  // of the source. Counter-clockwise mirrors the columns and takes it from the top right.
  PxTransposeTurn(Source, Dest, !Clockwise, Clockwise);
}

void PxTakeImage(TPxBitmap* Bitmap, TPxBitmap* Result) {
  if (Bitmap == nullptr || Result == nullptr || Bitmap == Result || Result->IsEmpty()) return;
  // Storage may change hands only if the picture holds it itself in memory. Wrapped, virtual,
  // file-held and alpha pictures take the copying route at the end.
  auto plain = [](TPxBitmap* b) {
    return b->Location() == pxMemory && !b->EncapsulatedFromTBitmap() && !b->EncapsulatedFromMemory() && !b->IsVirtual() &&
           !b->IsAlphaChannel();
  };
  if (plain(Bitmap) && plain(Result)) {
    // Bitmap's own alpha channel is set aside before the switch and put back afterwards, so that
    // it survives the change of storage. Callers must not count on Result's pixels after this.
    std::unique_ptr<TPxBitmap> alpha;
    if (Bitmap->HasAlphaChannel()) {
      alpha = std::make_unique<TPxBitmap>();
      Bitmap->AlphaChannelOpt()->SwitchTo(alpha.get());
    }
    Result->SwitchTo(Bitmap);
    if (alpha) Bitmap->SetAlphaChannel(std::move(alpha));
    return;
  }
  Bitmap->AssignImage(Result);
}

void Rotate90Clockwise24(TPxBitmap* Source, TPxBitmap* Dest) { PxQuarterTurn(Source, Dest, true); }
void Rotate90Clockwise8(TPxBitmap* Source, TPxBitmap* Dest) { PxQuarterTurn(Source, Dest, true); }
void Rotate90CounterClockwise24(TPxBitmap* Source, TPxBitmap* Dest) { PxQuarterTurn(Source, Dest, false); }
void Rotate90CounterClockwise8(TPxBitmap* Source, TPxBitmap* Dest) { PxQuarterTurn(Source, Dest, false); }

void SetColorWhereTransparent(TPxBitmap* Bitmap, uint32_t Packed) {
  if (Bitmap == nullptr || Bitmap->PixelFormat() != px24RGB || !Bitmap->HasAlphaChannel()) return;
  TPxBitmap* alpha = Bitmap->AlphaChannel();
  const TRGB c = UnpackRGB(Packed);
  const int32_t w = Bitmap->Width();
  std::vector<uint8_t> a(static_cast<size_t>(alpha->Rowlen()));
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    // The alpha row is copied first because fetching the picture's row may close its window. Only
    // an alpha of exactly 0 is recoloured; partly transparent pixels stay.
    std::memcpy(a.data(), alpha->GetScanLine(y), a.size());
    auto* p = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      if (a[static_cast<size_t>(x)] == 0) p[x] = c;
  }
  Bitmap->UnMapAllRows();
}

bool PxCompareBitmaps(TPxBitmap* a, TPxBitmap* b) {
  // Two null pointers compare equal, one null and one picture do not.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->HasAlphaChannel() != b->HasAlphaChannel() ||
      a->Rowlen() != b->Rowlen())
    return false;
  // One length serves both pictures, as unequal row lengths were turned away above.
  const size_t len = static_cast<size_t>(a->Rowlen());
  std::vector<uint8_t> ra(len);
  for (int32_t y = 0; y < a->Height(); ++y) {
    std::memcpy(ra.data(), a->GetScanLine(y), len);  // a's window may close when b's row is read
    if (std::memcmp(ra.data(), b->GetScanLine(y), len) != 0) return false;
  }
  if (a->HasAlphaChannel()) return PxCompareBitmaps(a->AlphaChannel(), b->AlphaChannel());
  return true;
}

void Build1BitExpansionTable() { Px1BitExpansionTable = MakeExpansionTable(); }
