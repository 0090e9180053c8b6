/*
 * Implements colour lookup, the value handling of pens, brushes and fonts, and bitmaps with their
 * pixel storage, format conversion and BMP reading and writing. Pixels lie top row first, each row
 * padded to four bytes, in a reference-counted store that several bitmaps and snapshots can hold
 * at once. Sharing sets a flag on the bitmap, and CopySharedPixels later gives it a store of its
 * own before it writes. Conversions pass each pixel through a B, G, R, A quadruple, with palette
 * formats matched to their nearest entry. Loading builds a temporary bitmap and takes over its
 * pixels at the end; saving writes from a snapshot.
 */
#include "platform/Graphics.h"

#include "platform/SharedPixelCopies.h"
#include "platform/StreamedSave.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <limits>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

// ---- colours ---------------------------------------------------------------------------------

namespace {

// This system's fixed colour scheme, indexed by system colour number.
constexpr TColor kSystemColors[] = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 0, 0),        // desktop background
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application work space
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3D dark shadow
    RGB(227, 227, 227),  // 3D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
    RGB(0, 0, 0),        // (unused)
    RGB(0, 102, 204),    // hot light
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(51, 153, 255),   // menu highlight
    RGB(240, 240, 240),  // menu bar
};

}  // namespace

TColor ColorToRGB(TColor Color) {
  if (Color & clSystemColor) {
    // The low byte of a system colour is its index into the table; an index past the end gives
    // black. Other colours pass through unchanged.
    const uint32_t idx = Color & 0xFF;
    return idx < std::size(kSystemColors) ? kSystemColors[idx] : clBlack;
  }
  return Color;
}

int32_t PixelFormatBits(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    // 15-bit pixels also occupy a whole 16-bit word, so this is the storage size and not the
    // number of colour bits.
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

// ---- drawing tools ---------------------------------------------------------------------------

void TPen::Assign(const TPen& Source) {
  fColor = Source.fColor;
  fWidth = Source.fWidth;
  fStyle = Source.fStyle;
  fMode = Source.fMode;
  Changed();
}

void TBrush::SetColor(TColor Value) {
  fColor = Value;
  // A clear brush given a colour becomes solid: callers set the colour to get a fill.
  if (fStyle == bsClear) fStyle = bsSolid;
  Changed();
}

void TBrush::Assign(const TBrush& Source) {
  fColor = Source.fColor;
  fStyle = Source.fStyle;
  Changed();
}

int32_t TFont::Size() const {
  // Points from pixels, rounded half away from zero as the integer scaling of the API does.
  const int64_t n = -static_cast<int64_t>(fHeight) * 72;
  // Division truncates toward zero, so half the divisor is added with the sign of n. At 96 pixels
  // per inch a height of -13 gives n = 936, then 984 / 96 = 10 points.
  const int64_t q = (n >= 0 ? n + PixelsPerInch / 2 : n - PixelsPerInch / 2) / PixelsPerInch;
  return static_cast<int32_t>(q);
}

void TFont::SetSize(int32_t Value) {
  const int64_t n = static_cast<int64_t>(Value) * PixelsPerInch;
  // The same rounding with half of 72. At 96 pixels per inch 10 points give 960, then 996 / 72 =
  // 13, stored as height -13; Size() turns that back into 10.
  const int64_t q = (n >= 0 ? n + 36 : n - 36) / 72;
  fHeight = static_cast<int32_t>(-q);
  Changed();
}

void TFont::Assign(const TFont& Source) {
  fName = Source.fName;
  fHeight = Source.fHeight;
  fColor = Source.fColor;
  fStyle = Source.fStyle;
  Changed();
}

// ---- bitmap: storage -------------------------------------------------------------------------

namespace {

// The top bits are repeated in the low ones so that the full range is reached: 31 becomes 255 and
// not 248, and 16 becomes 132.
inline uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Reads pixel x of a row as B, G, R, A (A = 0 where the format has no fourth byte).
inline void ReadPixel(const uint8_t* row, int32_t x, TPixelFormat f, const std::vector<TRGBQuad>& pal,
                      uint8_t bgra[4]) {
  auto fromPal = [&](uint32_t idx) {
    // Pixel data may hold an index the palette has no entry for; such a pixel reads as black.
    if (idx < pal.size()) {
      bgra[0] = pal[idx].rgbBlue;
      bgra[1] = pal[idx].rgbGreen;
      bgra[2] = pal[idx].rgbRed;
    } else {
      bgra[0] = bgra[1] = bgra[2] = 0;
    }
    bgra[3] = 0;
  };
  switch (f) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
    case pf1bit: fromPal((row[x >> 3] >> (7 - (x & 7))) & 1); break;
    // Two pixels share a byte, the even x in the high half.
    case pf4bit: fromPal((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4)); break;
    case pf8bit: fromPal(row[x]); break;
    case pf15bit: {
      // The word is stored low byte first whatever the machine's byte order, with blue in the
      // lowest bits.
      const uint32_t w = row[2 * x] | (row[2 * x + 1] << 8);
      bgra[0] = Expand5(w & 31);
      bgra[1] = Expand5((w >> 5) & 31);
      bgra[2] = Expand5((w >> 10) & 31);
      bgra[3] = 0;
      break;
    }
    case pf16bit: {
      const uint32_t w = row[2 * x] | (row[2 * x + 1] << 8);
      bgra[0] = Expand5(w & 31);
      bgra[1] = Expand6((w >> 5) & 63);
      bgra[2] = Expand5((w >> 11) & 31);
      bgra[3] = 0;
      break;
    }
    case pf24bit:
      bgra[0] = row[3 * x];
      bgra[1] = row[3 * x + 1];
      bgra[2] = row[3 * x + 2];
      bgra[3] = 0;
      break;
    default:
      std::memcpy(bgra, row + 4 * x, 4);
      break;
  }
}

// Changes only the bits of pixel x; the other pixels packed into the same byte keep their values.
inline void WriteIndex(uint8_t* row, int32_t x, TPixelFormat f, uint8_t idx) {
  if (f == pf1bit) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<uint8_t>((idx & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
  } else if (f == pf4bit) {
    uint8_t& b = row[x >> 1];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (idx & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (idx << 4));
  } else {
    row[x] = idx;
  }
}

// Writes B, G, R, A into pixel x of a row of a direct-colour format.
inline void WriteDirect(uint8_t* row, int32_t x, TPixelFormat f, const uint8_t bgra[4]) {
  switch (f) {
    case pf15bit: {
      // Drops the low bits of each channel. This undoes Expand5 exactly, so a 15-bit pixel that is
      // read and written back does not change.
      const uint32_t w = (bgra[0] >> 3) | ((bgra[1] >> 3) << 5) | ((bgra[2] >> 3) << 10);
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case pf16bit: {
      const uint32_t w = (bgra[0] >> 3) | ((bgra[1] >> 2) << 5) | ((bgra[2] >> 3) << 11);
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case pf24bit:
      row[3 * x] = bgra[0];
      row[3 * x + 1] = bgra[1];
      row[3 * x + 2] = bgra[2];
      break;
    default:
      std::memcpy(row + 4 * x, bgra, 4);
      break;
  }
}

bool IsPaletteFormat(TPixelFormat f) { return f == pf1bit || f == pf4bit || f == pf8bit; }

// Nearest palette entries, remembered per colour: conversions meet few distinct colours.
class TNearestIndex {
public:
  // Keeps a reference, so the palette must outlive this object. It must also stay unchanged
  // meanwhile, since remembered answers are not checked again.
  explicit TNearestIndex(const std::vector<TRGBQuad>& Pal) : fPal(Pal) {}
  uint8_t operator()(uint8_t b, uint8_t g, uint8_t r) {
    const uint32_t key = b | (g << 8) | (r << 16);
    auto it = fCache.find(key);
    if (it != fCache.end()) return it->second;
    // Entry 0 is also the answer for an empty palette.
    int32_t best = 0;
    int32_t bestDist = std::numeric_limits<int32_t>::max();
    // The result is one byte, so entries past 256 could not be named.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(fPal.size(), 256));
    for (int32_t i = 0; i < n; ++i) {
      const int32_t db = fPal[i].rgbBlue - b, dg = fPal[i].rgbGreen - g, dr = fPal[i].rgbRed - r;
      const int32_t d = db * db + dg * dg + dr * dr;
      // The strict comparison lets the lowest index win a tie. With black and white entries, grey
      // 127 is nearer to black and grey 128 nearer to white (48387 against 49152).
      if (d < bestDist) {
        bestDist = d;
        best = i;
        if (d == 0) break;
      }
    }
    const auto idx = static_cast<uint8_t>(best);
    fCache.emplace(key, idx);
    return idx;
  }

private:
  const std::vector<TRGBQuad>& fPal;
  std::unordered_map<uint32_t, uint8_t> fCache;
};

}  // namespace

void PixelMemory_AdviseLarge(void* P, size_t Bytes) noexcept {
  constexpr size_t kLarge = size_t{4} << 20;
  // Blocks below 4 MiB are left alone.
  if (!P || Bytes < kLarge) return;
  // madvise wants whole pages: the part of the block that covers them.
  static const auto page = static_cast<uintptr_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
  // Rounds the start up and the end down, so memory outside the block is never advised. The mask
  // works because a page size is a power of two: with 4096-byte pages, 0x1010 becomes 0x2000.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(P) + page - 1) & ~(page - 1);
  const uintptr_t b = (reinterpret_cast<uintptr_t>(P) + Bytes) & ~(page - 1);
  // Only a hint: where huge pages are off or short the memory behaves as before.
  if (b > a) (void)madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

int32_t TBitmap::RowBytesFor(int32_t W, TPixelFormat Format) {
  const int64_t bits = static_cast<int64_t>(W) * PixelFormatBits(Format);
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which take 4 units or
  // 16 bytes. The 64-bit arithmetic keeps a large width from overflowing before the range check.
  const int64_t bytes = ((bits + 31) / 32) * 4;
  if (W < 0 || bytes > std::numeric_limits<int32_t>::max())
    throw EInvalidGraphic("Invalid bitmap width " + std::to_string(W));
  return static_cast<int32_t>(bytes);
}

std::vector<TRGBQuad> TBitmap::DefaultPalette(TPixelFormat Format) {
  std::vector<TRGBQuad> pal;
  // Takes red first for readability and stores blue first, the field order of TRGBQuad.
  auto q = [](uint8_t r, uint8_t g, uint8_t b) { return TRGBQuad{b, g, r, 0}; };
  switch (Format) {
    case pf1bit:
      pal = {q(0, 0, 0), q(255, 255, 255)};
      break;
    case pf4bit:
      pal = {q(0, 0, 0),       q(128, 0, 0),   q(0, 128, 0),   q(128, 128, 0),
             q(0, 0, 128),     q(128, 0, 128), q(0, 128, 128), q(128, 128, 128),
             q(192, 192, 192), q(255, 0, 0),   q(0, 255, 0),   q(255, 255, 0),
             q(0, 0, 255),     q(255, 0, 255), q(0, 255, 255), q(255, 255, 255)};
      break;
    case pf8bit:
      pal.resize(256);
      // A grey ramp in which the index equals the brightness.
      for (int i = 0; i < 256; ++i) pal[i] = q(uint8_t(i), uint8_t(i), uint8_t(i));
      break;
    default:
      break;
  }
  return pal;
}

// Builds the new pixels and palette in locals and sets the members only at the end, so a bad size
// or a failed allocation leaves the bitmap as it was. It does not call Changed; that is left to
// the callers.
void TBitmap::Reallocate(int32_t W, int32_t H, TPixelFormat Format, bool KeepPixels) {
  if (W < 0 || H < 0)
    throw EInvalidGraphic("Invalid bitmap size " + std::to_string(W) + " x " + std::to_string(H));
  const int32_t newRow = RowBytesFor(W, Format);
  const auto total = static_cast<size_t>(newRow) * static_cast<size_t>(H);
  auto store = std::make_shared<TPixelStore>();
  TPixelStore& bits = *store;
  try {
    bits.resize(total);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(W) + " x " + std::to_string(H));
  }
  // A palette format that stays the same keeps its own colours, even when the pixels are not kept.
  // A change of format starts from the default palette.
  std::vector<TRGBQuad> pal = (Format == fPixelFormat && IsPaletteFormat(Format)) ? fPalette : DefaultPalette(Format);

  // Kept rows of the same format are copied and only the rest of each is filled; every other byte
  // is 255.
  int32_t keptRows = 0;
  const uint8_t* old = std::as_const(*this).Bits();  // only read: shared pixels stay shared
  if (KeepPixels && old && Format == fPixelFormat) {
    const int32_t cw = std::min(W, fWidth), ch = std::min(H, fHeight);
    const int32_t oldRow = RowBytes();
    const int64_t usedBits = static_cast<int64_t>(cw) * PixelFormatBits(Format);
    // The kept width may end inside a byte in the 1-bit and 4-bit formats, so whole bytes are
    // copied here and the leftover bits are merged separately.
    const auto fullBytes = static_cast<size_t>(usedBits / 8);
    const int32_t restBits = static_cast<int32_t>(usedBits % 8);
    for (int32_t y = 0; y < ch; ++y) {
      const uint8_t* s = old + static_cast<size_t>(y) * oldRow;
      uint8_t* d = bits.data() + static_cast<size_t>(y) * newRow;
      std::memcpy(d, s, fullBytes);
      // Must come before the merge below, which takes the bits beyond the kept width from this
      // fill.
      std::memset(d + fullBytes, 255, static_cast<size_t>(newRow) - fullBytes);
      if (restBits) {
        // Selects the kept pixels, which sit in the high bits. For 10 kept 1-bit pixels restBits
        // is 2 and the mask is 0xC0.
        const auto keep = static_cast<uint8_t>(0xFF00 >> restBits);
        d[fullBytes] = static_cast<uint8_t>((s[fullBytes] & keep) | (d[fullBytes] & ~keep));
      }
    }
    keptRows = ch;
  }
  const size_t keptBytes = static_cast<size_t>(keptRows) * newRow;
  // All bits set shows as white: it means full channels in the direct formats and the last entry,
  // white in the default palettes, in the palette formats.
  if (total > keptBytes) std::memset(bits.data() + keptBytes, 255, total - keptBytes);
  // Converts over the filled buffer, so whatever lies outside the old picture stays 255. The
  // members still describe the old format and row length here, which is why they are replaced only
  // afterwards.
  if (KeepPixels && old && Format != fPixelFormat) {
    const int32_t cw = std::min(W, fWidth), ch = std::min(H, fHeight);
    const int32_t oldRow = RowBytes();
    // Matches against the new palette, which therefore may not be moved into the member until the
    // loop is done.
    TNearestIndex nearest(pal);
    const bool toPal = IsPaletteFormat(Format);
    for (int32_t y = 0; y < ch; ++y) {
      const uint8_t* s = old + static_cast<size_t>(y) * oldRow;
      uint8_t* d = bits.data() + static_cast<size_t>(y) * newRow;
      uint8_t px[4];
      for (int32_t x = 0; x < cw; ++x) {
        // Formats without a fourth byte deliver 0 for it, so converting 24-bit pixels to 32-bit
        // ones leaves that byte 0, unlike the 255 of newly added area.
        ReadPixel(s, x, fPixelFormat, fPalette, px);
        if (toPal) WriteIndex(d, x, Format, nearest(px[0], px[1], px[2]));
        else WriteDirect(d, x, Format, px);
      }
    }
  }
  OwnStore(std::move(store));
  fPalette = std::move(pal);
  fWidth = W;
  fHeight = H;
  fPixelFormat = Format;
}

// Sizes the bitmap for a caller that will write every pixel: what the pixels hold until then is
// unspecified, and Changed is not called. Unlike Reallocate, it can lose the old picture when
// memory runs out.
void TBitmap::AllocateForOverwrite(int32_t W, int32_t H, TPixelFormat Format) {
  if (W < 0 || H < 0)
    throw EInvalidGraphic("Invalid bitmap size " + std::to_string(W) + " x " + std::to_string(H));
  const int32_t newRow = RowBytesFor(W, Format);
  const auto total = static_cast<size_t>(newRow) * static_cast<size_t>(H);
  std::vector<TRGBQuad> pal = (Format == fPixelFormat && IsPaletteFormat(Format)) ? fPalette : DefaultPalette(Format);
  try {
    // A buffer much larger than needed goes back; one too small is freed before the new one is
    // taken, so that growing never copies the old bytes. Pixels shared with others stay theirs.
    if (!fBits || fBits.use_count() > 1 || total > fBits->capacity() || total < fBits->capacity() / 2) {
      fBits.reset();
      OwnStore(std::make_shared<TPixelStore>());
    }
    fBits->resize(total);
  } catch (const std::bad_alloc&) {
    // The old pixels may be gone already: what is left is an empty bitmap.
    OwnStore(nullptr);
    fWidth = 0;
    fHeight = 0;
    throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(W) + " x " + std::to_string(H));
  }
  // Rounds down, so a byte only partly covered by pixels counts as tail: 10 pixels of 1 bit give
  // used = 1, and the last two are filled along with the padding.
  const auto used = static_cast<size_t>(static_cast<int64_t>(W) * PixelFormatBits(Format) / 8);
  if (used < static_cast<size_t>(newRow))
    for (int32_t y = 0; y < H; ++y)
      std::memset(fBits->data() + static_cast<size_t>(y) * newRow + used, 255, static_cast<size_t>(newRow) - used);
  fPalette = std::move(pal);
  fWidth = W;
  fHeight = H;
  fPixelFormat = Format;
}

// Exchanges size, format, pixels and palette without copying pixel data. Transparency settings
// stay with each bitmap, and neither one is told of the change.
void TBitmap::SwapPixels(TBitmap& Other) noexcept {
  std::swap(fWidth, Other.fWidth);
  std::swap(fHeight, Other.fHeight);
  std::swap(fPixelFormat, Other.fPixelFormat);
  fBits.swap(Other.fBits);
  // Both sides take the flag if either had it. A flag set needlessly is cleared by
  // CopySharedPixels without a copy, while a missing one would let a write reach the pixels of
  // other holders.
  const bool shared = fMaybeShared.load() || Other.fMaybeShared.load();
  fMaybeShared.store(shared);
  Other.fMaybeShared.store(shared);
  fPalette.swap(Other.fPalette);
}

void TBitmap::SetSize(int32_t W, int32_t H) {
  // An unchanged size raises no change event.
  if (W == fWidth && H == fHeight) return;
  Reallocate(W, H, fPixelFormat, true);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == fPixelFormat) return;
  // Equal pixel size alone is not enough: 15-bit and 16-bit pixels both fill a word but place
  // green and red differently, so switching between them goes through a conversion.
  if (PixelFormatBits(Value) == PixelFormatBits(fPixelFormat) && !IsPaletteFormat(Value) &&
      Value != pf15bit && Value != pf16bit) {
    fPixelFormat = Value;  // pfDevice, pfCustom and pf32bit share one layout
  } else {
    Reallocate(fWidth, fHeight, Value, true);
  }
  Changed();
}

// Copies the pixels at once, so later writes to either bitmap cannot show in the other. The change
// handler and the canvas are left as they are.
void TBitmap::Assign(const TBitmap& Source) {
  if (&Source == this) return;
  if (!Source.fBits) {
    OwnStore(nullptr);
  } else if (fBits && fBits.use_count() == 1 && fBits != Source.fBits) {
    *fBits = *Source.fBits;  // the memory this bitmap has serves again
    OwnStore(std::move(fBits));
  } else {
    // Reached when this bitmap has no store or shares its store with another holder, whose pixels
    // must not be overwritten.
    OwnStore(std::make_shared<TPixelStore>(*Source.fBits));
  }
  fWidth = Source.fWidth;
  fHeight = Source.fHeight;
  fPixelFormat = Source.fPixelFormat;
  fPalette = Source.fPalette;
  Transparent = Source.Transparent;
  TransparentColor = Source.TransparentColor;
  Changed();
}

// Takes the source's store without copying any pixels. Both bitmaps are flagged, because whichever
// is written first has to make its own copy.
void TBitmap::AssignShared(const TBitmap& Source) {
  if (&Source == this) return;
  fBits = Source.fBits;
  Source.fMaybeShared.store(true);
  fMaybeShared.store(true);
  fWidth = Source.fWidth;
  fHeight = Source.fHeight;
  fPixelFormat = Source.fPixelFormat;
  fPalette = Source.fPalette;
  Transparent = Source.Transparent;
  TransparentColor = Source.TransparentColor;
  Changed();
}

// Gives out the current pixels without copying them. The flag makes a later write go to a fresh
// store, so the snapshot keeps the picture as it was at this moment.
TBitmapSnapshot TBitmap::Snapshot() const {
  fMaybeShared.store(true);
  return {fWidth, fHeight, fPixelFormat, fPalette, fBits};
}

namespace {
std::atomic<uint64_t> gSharedPixelBytesCopied{0};
}  // namespace

// Relaxed order is enough for a running total that no other data depends on.
uint64_t SharedPixelBytesCopied() { return gSharedPixelBytesCopied.load(std::memory_order_relaxed); }

void TBitmap::CopySharedPixels() {
  // One lock serves all bitmaps, so two threads writing to the same bitmap cannot both replace its
  // store.
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  if (!fMaybeShared.load(std::memory_order_relaxed)) return;  // another thread of the bitmap did it
  // The other holders may have let go meanwhile: then the pixels are this bitmap's again, and what
  // they read before they let go is ordered before the writes that follow.
  if (fBits && fBits.use_count() > 1) {
    // The other holders keep the old store; only this bitmap moves to the new one.
    fBits = std::make_shared<TPixelStore>(*fBits);
    gSharedPixelBytesCopied.fetch_add(fBits->size(), std::memory_order_relaxed);
  }
  // use_count() gives no ordering by itself. The fence supplies it for the case where the last
  // other holder has just let go and no copy was made.
  std::atomic_thread_fence(std::memory_order_acquire);
  // Cleared last and with release order, so a thread that reads the cleared flag with acquire
  // order also sees the new store.
  fMaybeShared.store(false, std::memory_order_release);
}

void* TBitmap::ScanLine(int32_t Row) {
  // Comes before the address is taken, since a copy moves the pixels to other memory. For the same
  // reason a row pointer fetched before the bitmap was shared must be fetched again before
  // writing.
  Unshare();
  return const_cast<void*>(static_cast<const TBitmap*>(this)->ScanLine(Row));
}

const void* TBitmap::ScanLine(int32_t Row) const {
  // Row 0 is the top row, whichever way up the file stored it.
  if (Row < 0 || Row >= fHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  if (!fBits || fBits->empty()) return nullptr;  // rows of zero width
  return fBits->data() + static_cast<size_t>(Row) * static_cast<size_t>(RowBytes());
}

// X and Y must lie inside the bitmap: unlike ScanLine, this does no range check.
TColor TBitmap::PixelColor(int32_t X, int32_t Y) const {
  uint8_t px[4];
  ReadPixel(Bits() + static_cast<size_t>(Y) * RowBytes(), X, fPixelFormat, fPalette, px);
  return RGB(px[2], px[1], px[0]);
}

void TBitmap::SetPixelColor(int32_t X, int32_t Y, TColor Color) {
  Color = ColorToRGB(Color);
  uint8_t* row = Bits() + static_cast<size_t>(Y) * RowBytes();
  if (IsPaletteFormat(fPixelFormat)) {
    WriteIndex(row, X, fPixelFormat, NearestPaletteIndex(Color));
  } else {
    // The fourth byte of a 32-bit pixel is set to 0; WriteBGRA is the way to store a chosen value
    // there.
    const uint8_t px[4] = {GetBValue(Color), GetGValue(Color), GetRValue(Color), 0};
    WriteDirect(row, X, fPixelFormat, px);
  }
}

void TBitmap::ReadBGRA(int32_t X, int32_t Y, uint8_t* BGRA) const {
  ReadPixel(Bits() + static_cast<size_t>(Y) * RowBytes(), X, fPixelFormat, fPalette, BGRA);
}

// Passes the fourth byte through in the 32-bit formats; the other formats have no place for it and
// drop it.
void TBitmap::WriteBGRA(int32_t X, int32_t Y, const uint8_t* BGRA) {
  uint8_t* row = Bits() + static_cast<size_t>(Y) * RowBytes();
  if (IsPaletteFormat(fPixelFormat))
    WriteIndex(row, X, fPixelFormat, NearestPaletteIndex(RGB(BGRA[2], BGRA[1], BGRA[0])));
  else
    WriteDirect(row, X, fPixelFormat, BGRA);
}

uint8_t TBitmap::NearestPaletteIndex(TColor Color) const {
  // A new matcher for each call cannot hold answers from an earlier palette, but it also remembers
  // nothing between calls, so each pixel set costs a palette search.
  TNearestIndex nearest(fPalette);
  return nearest(GetBValue(Color), GetGValue(Color), GetRValue(Color));
}

TCanvas* TBitmap::Canvas() {
  // Created on first use and owned by the bitmap, so callers must not delete it.
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(this);
  return fCanvas.get();
}

void TBitmap::Changed() {
  if (OnChange) OnChange(this);
}

// ---- bitmap: Windows BMP files ---------------------------------------------------------------

namespace {

constexpr uint32_t kBI_RGB = 0;
constexpr uint32_t kBI_BITFIELDS = 3;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  // The bytes are widened to unsigned first; otherwise the top byte would be shifted into the sign
  // bit of an int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

[[noreturn]] void BadBmp(const std::string& Why) { throw EInvalidGraphic("Invalid bitmap image: " + Why); }

// Reads exactly Count bytes or raises EInvalidGraphic.
void ReadExact(TStream& S, void* Buf, int64_t Count, const char* What) {
  auto* p = static_cast<uint8_t*>(Buf);
  while (Count > 0) {
    // Read takes a 32-bit count, so larger amounts go in steps of at most 1 GiB.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
    const int32_t got = S.Read(p, chunk);
    // A short read is normal and the loop goes on; only zero or a negative result counts as the
    // end of the data.
    if (got <= 0) BadBmp(std::string("the file ends inside the ") + What);
    p += got;
    Count -= got;
  }
}

}  // namespace

void TBitmap::LoadFromStream(TStream& Stream) {
  // The image may start anywhere in the stream, so the offsets and bounds below are relative to
  // this position.
  const int64_t start = Stream.Position();
  const int64_t avail = Stream.Size() - start;
  if (avail < 14 + 40) BadBmp("the file is too short");

  uint8_t fh[14];
  ReadExact(Stream, fh, 14, "file header");
  if (fh[0] != 'B' || fh[1] != 'M') BadBmp("no 'BM' signature");
  const uint32_t offBits = Le32(fh + 10);

  // The header's own length comes first and decides how much more to read.
  uint8_t sizeBuf[4];
  ReadExact(Stream, sizeBuf, 4, "information header");
  const uint32_t hdrSize = Le32(sizeBuf);
  if (hdrSize == 12 || hdrSize == 64) BadBmp("OS/2 bitmaps are not supported");
  if (hdrSize != 40 && hdrSize != 52 && hdrSize != 56 && hdrSize != 108 && hdrSize != 124)
    BadBmp("unknown information header size " + std::to_string(hdrSize));
  if (static_cast<int64_t>(14) + hdrSize > avail) BadBmp("the file ends inside the information header");
  std::vector<uint8_t> ih(hdrSize);
  std::memcpy(ih.data(), sizeBuf, 4);
  ReadExact(Stream, ih.data() + 4, hdrSize - 4, "information header");

  const auto w = static_cast<int32_t>(Le32(&ih[4]));
  const auto hRaw = static_cast<int32_t>(Le32(&ih[8]));
  const uint16_t planes = Le16(&ih[12]);
  const uint16_t bitCount = Le16(&ih[14]);
  const uint32_t compression = Le32(&ih[16]);
  const uint32_t clrUsed = Le32(&ih[32]);

  if (planes != 1) BadBmp("plane count " + std::to_string(planes) + " is not 1");
  // A zero side would pass the data bound below (no bytes per row) while the row table for a
  // height near 2^31 costs seconds; every side must be positive and every row hold pixels.
  if (w <= 0) BadBmp("width " + std::to_string(w) + " is out of range");
  // The lowest 32-bit value has no positive counterpart, so the negation below would overflow.
  if (hRaw == 0 || hRaw == std::numeric_limits<int32_t>::min()) BadBmp("height " + std::to_string(hRaw) + " is out of range");
  // A negative height marks a file whose first row is the top one.
  const bool topDown = hRaw < 0;
  const int32_t h = topDown ? -hRaw : hRaw;

  TPixelFormat fmt;
  switch (bitCount) {
    case 1: fmt = pf1bit; break;
    case 4: fmt = pf4bit; break;
    case 8: fmt = pf8bit; break;
    // Without masks, 16-bit pixels are 5-5-5; the masks read below can change this to 5-6-5.
    case 16: fmt = pf15bit; break;
    case 24: fmt = pf24bit; break;
    case 32: fmt = pf32bit; break;
    default: BadBmp("unsupported bit count " + std::to_string(bitCount));
  }
  int64_t pos = 14 + hdrSize;
  if (compression == kBI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
    // Masks follow a 40-byte header; later headers carry them inside.
    uint8_t m[12];
    if (hdrSize == 40) {
      if (pos + 12 > avail) BadBmp("the file ends inside the colour masks");
      ReadExact(Stream, m, 12, "colour masks");
      pos += 12;
    } else {
      // The masks take bytes 40 to 51, which the smallest of the longer headers, 52 bytes, just
      // holds.
      std::memcpy(m, &ih[40], 12);
    }
    const uint32_t r = Le32(m), g = Le32(m + 4), b = Le32(m + 8);
    if (bitCount == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) fmt = pf15bit;
    else if (bitCount == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) fmt = pf16bit;
    else if (bitCount == 32 && r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF) fmt = pf32bit;
    else BadBmp("unsupported colour masks");
  } else if (compression != kBI_RGB) {
    BadBmp("compressed bitmaps are not supported");
  }

  std::vector<TRGBQuad> pal;
  if (IsPaletteFormat(fmt)) {
    const uint32_t maxColors = 1u << bitCount;
    const uint32_t n = clrUsed == 0 ? maxColors : clrUsed;
    if (n > maxColors) BadBmp("palette of " + std::to_string(clrUsed) + " colours is too large");
    if (pos + 4 * static_cast<int64_t>(n) > avail) BadBmp("the file ends inside the palette");
    std::vector<uint8_t> raw(4 * n);
    ReadExact(Stream, raw.data(), static_cast<int64_t>(raw.size()), "palette");
    pos += 4 * static_cast<int64_t>(n);
    // Always full size, so every index the pixels can hold has an entry; those the file does not
    // supply are black.
    pal.assign(maxColors, TRGBQuad{});
    for (uint32_t i = 0; i < n; ++i) pal[i] = TRGBQuad{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], raw[4 * i + 3]};
  }

  // A gap between the headers and the pixels is allowed, an overlap with them is not.
  if (offBits < pos || offBits > avail) BadBmp("pixel data offset " + std::to_string(offBits) + " is out of range");
  const int64_t rowBytes = ((static_cast<int64_t>(w) * bitCount + 31) / 32) * 4;
  // Divided, not multiplied: a header's width and height can make the product overflow.
  if (h > 0 && rowBytes > (avail - offBits) / h) BadBmp("the file ends inside the pixel data");

  TBitmap tmp;
  tmp.fPixelFormat = fmt;
  // Allocated only after the size was checked against the data present, so a short file with huge
  // dimensions is refused before it claims memory.
  tmp.Reallocate(w, h, fmt, false);
  if (!pal.empty()) tmp.fPalette = std::move(pal);
  if (Stream.Seek(start + offBits, soBeginning) != start + offBits) BadBmp("cannot reach the pixel data");
  for (int32_t y = 0; rowBytes > 0 && y < h; ++y) {
    // Files usually store the bottom row first: with h = 3 the first row read goes to row 2.
    const int32_t dstRow = topDown ? y : h - 1 - y;
    // File rows have the same padding as rows in memory, so each is read straight into place.
    ReadExact(Stream, static_cast<uint8_t*>(tmp.ScanLine(dstRow)), rowBytes, "pixel data");
  }

  // Reached only when every row has been read, so a failed load leaves the previous picture
  // untouched.
  fWidth = tmp.fWidth;
  fHeight = tmp.fHeight;
  fPixelFormat = tmp.fPixelFormat;
  OwnStore(std::move(tmp.fBits));
  fPalette = std::move(tmp.fPalette);
  Changed();
}

void TBitmapSnapshot::SaveToStream(TStream& Stream) const {
  // pfDevice and pfCustom hold 32-bit pixels.
  const int32_t bpp = PixelFormatBits(PixelFormat);
  // Plain 16-bit data means 5-5-5, so only the 5-6-5 format has to state its masks.
  const bool masks = PixelFormat == pf16bit;
  const uint32_t colors = IsPaletteFormat(PixelFormat) ? (1u << bpp) : 0;
  const uint32_t rowBytes = static_cast<uint32_t>(TBitmap::RowBytesFor(Width, PixelFormat));
  const uint64_t dataSize = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(Height);
  // An 8-bit picture starts its pixels at 54 + 1024 = 1078, a 5-6-5 one at 54 + 12 = 66.
  const uint32_t offBits = 14 + 40 + (masks ? 12 : 0) + 4 * colors;
  const uint64_t fileSize = offBits + dataSize;
  // The file size field has 32 bits; the sum is formed in 64 so that it cannot wrap before this
  // test.
  if (fileSize > std::numeric_limits<uint32_t>::max()) throw EInvalidGraphic("Bitmap too large for a BMP file");

  std::vector<uint8_t> h;
  h.reserve(offBits);
  h.push_back('B');
  h.push_back('M');
  Put32(h, static_cast<uint32_t>(fileSize));
  Put32(h, 0);
  Put32(h, offBits);
  Put32(h, 40);
  Put32(h, static_cast<uint32_t>(Width));
  // Positive, which announces bottom-up rows; the loop that writes the pixels has to run from the
  // last row to match.
  Put32(h, static_cast<uint32_t>(Height));
  Put16(h, 1);
  Put16(h, static_cast<uint16_t>(bpp));
  Put32(h, masks ? kBI_BITFIELDS : kBI_RGB);
  Put32(h, static_cast<uint32_t>(dataSize));
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, colors);
  Put32(h, 0);
  if (masks) {
    Put32(h, 0xF800);
    Put32(h, 0x07E0);
    Put32(h, 0x001F);
  }
  for (uint32_t i = 0; i < colors; ++i) {
    // The header promises a full table, so a shorter palette is padded with black.
    const TRGBQuad q = i < Palette.size() ? Palette[i] : TRGBQuad{};
    h.insert(h.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
  }
  Stream.WriteBuffer(h.data(), static_cast<int64_t>(h.size()));
  // A bitmap without pixels is written as headers and palette only.
  if (!Bits || Bits->empty()) return;
  for (int32_t y = Height - 1; y >= 0; --y) Stream.WriteBuffer(Bits->data() + static_cast<size_t>(y) * rowBytes, rowBytes);
}

// The snapshot flags the bitmap as shared. Once it is gone, the next write finds a single holder
// and clears the flag without copying.
void TBitmap::SaveToStream(TStream& Stream) { Snapshot().SaveToStream(Stream); }

void TBitmap::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(fs);
}

void TBitmap::SaveToFile(const std::string& FileName) {
  // Streamed to the file: no copy of the whole picture in memory first.
  SaveStreamAtomically(FileName, [this](TStream& Out) {
    SaveToStream(Out);
    return true;
  });
}
