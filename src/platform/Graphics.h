// Device-independent bitmaps with the Windows row layout and a canvas that draws on them through
// QPainter: colours, rectangles, pens, brushes, fonts, TCanvas and TBitmap.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Classes.h"

class QImage;
class QPainter;

// ---- colours ---------------------------------------------------------------------------------

// 0x00BBGGRR: red in the low byte. The high byte marks system colours (0x80) and the two specials.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor CLR_INVALID = 0xFFFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours: 0x80000000 + the index of the system colour.
constexpr TColor clSystemColor = 0x80000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

constexpr uint8_t GetRValue(TColor C) { return static_cast<uint8_t>(C & 0xFF); }
constexpr uint8_t GetGValue(TColor C) { return static_cast<uint8_t>((C >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor C) { return static_cast<uint8_t>((C >> 16) & 0xFF); }
constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

// Plain 0x00BBGGRR of a system colour from this system's fixed scheme (clBtnFace 0xF0F0F0);
// any other value, clNone and clDefault included, comes back unchanged.
TColor ColorToRGB(TColor Color);

// ---- geometry --------------------------------------------------------------------------------

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and Bottom are exclusive wherever a rectangle names pixels of a bitmap.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(int32_t X, int32_t Y) { return TPoint{X, Y}; }
inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return TRect{Left, Top, Right, Bottom};
}
inline TRect Bounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  return TRect{Left, Top, Left + Width, Top + Height};
}

// A palette entry as stored in a BMP file.
struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

// ---- drawing tools ---------------------------------------------------------------------------

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of a format's rows; pfDevice and pfCustom are stored like the screen, 32 bits.
int32_t PixelFormatBits(TPixelFormat Format);

enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// Font styles are bit flags; a set of them is a TFontStyles.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

class TGraphicsObject : public TObject {
public:
  TNotifyEvent OnChange;

protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

class TPen : public TGraphicsObject {
public:
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; Changed(); }
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t Value) { fWidth = Value < 1 ? 1 : Value; Changed(); }
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value) { fStyle = Value; Changed(); }
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value) { fMode = Value; Changed(); }
  void Assign(const TPen& Source);

private:
  TColor fColor = clBlack;
  int32_t fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

class TBrush : public TGraphicsObject {
public:
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value) { fStyle = Value; Changed(); }
  void Assign(const TBrush& Source);

private:
  TColor fColor = clWhite;
  TBrushStyle fStyle = bsSolid;
};

// Size is in points at 96 pixels per inch; Height is in pixels, negative for the character height
// without internal leading (the usual way a size is given), positive for the cell height.
class TFont : public TGraphicsObject {
public:
  static constexpr int32_t PixelsPerInch = 96;

  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; Changed(); }
  int32_t Size() const;
  void SetSize(int32_t Value);
  int32_t Height() const { return fHeight; }
  void SetHeight(int32_t Value) { fHeight = Value; Changed(); }
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; Changed(); }
  TFontStyles Style() const { return fStyle; }
  void SetStyle(TFontStyles Value) { fStyle = Value; Changed(); }
  void Assign(const TFont& Source);

private:
  std::string fName = "DejaVu Sans";
  int32_t fHeight = -11;  // 8 points
  TColor fColor = clWindowText;
  TFontStyles fStyle = 0;
};

// ---- canvas ----------------------------------------------------------------------------------

class TBitmap;

// Draws on its bitmap with GDI's conventions: shapes exclude their right and bottom edge,
// LineTo leaves out the end point, text is placed by the top-left of its cell, and every pixel
// drawn on a 32-bit bitmap gets a fourth byte as GDI leaves it (0 after a plain copy). With
// AntiAlias set, edges are smoothed as GDI+ draws them.
class TCanvas : public TObject {
public:
  explicit TCanvas(TBitmap* Owner);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen* Pen() { return &fPen; }
  TBrush* Brush() { return &fBrush; }
  TFont* Font() { return &fFont; }
  TPoint PenPos() const { return fPenPos; }
  void SetPenPos(TPoint Value) { fPenPos = Value; }
  bool AntiAlias = false;

  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void Polygon(const std::vector<TPoint>& Points);
  void Polyline(const std::vector<TPoint>& Points);
  void TextOut(int32_t X, int32_t Y, const std::string& Text);
  int32_t TextWidth(const std::string& Text);
  int32_t TextHeight(const std::string& Text);
  void Draw(int32_t X, int32_t Y, const TBitmap& Graphic);
  void StretchDraw(const TRect& R, const TBitmap& Graphic);
  // Copies Source's rectangle Src into Dest of this canvas, stretched when the sizes differ.
  void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& Src);
  // Reads and writes one pixel; outside the bitmap Pixels is CLR_INVALID and SetPixels does nothing.
  TColor Pixels(int32_t X, int32_t Y) const;
  void SetPixels(int32_t X, int32_t Y, TColor Color);
  void Lock() {}
  void Unlock() {}

  TBitmap* Bitmap() const { return fOwner; }

private:
  struct TInk;
  using TDrawProc = std::function<void(QPainter& P, const TInk& Ink)>;
  // Runs Draw on a 32-bit copy of the bitmap's area L, T, R, B (clipped to the bitmap) and writes
  // the result back. Lines and shapes pass UsePenMode: the pen's mode and AntiAlias apply to them;
  // fills, frames and text are plain copies.
  void Paint(int32_t L, int32_t T, int32_t R, int32_t B, bool UsePenMode, const TDrawProc& Draw);
  void Blit(const TRect& Dest, const TBitmap& Src, const TRect& SrcRect, bool UseTransparency);
  TBitmap* fOwner;
  TPen fPen;
  TBrush fBrush;
  TFont fFont;
  TPoint fPenPos;
};

// ---- bitmap ----------------------------------------------------------------------------------

class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };

// Asks the system to back a large block of fresh memory with huge pages where it can: a picture's
// buffer is written whole, and the first write to each small page otherwise costs a fault of its own,
// which adds up to more than the decoding of a photo. Blocks under a few megabytes are left alone.
void PixelMemory_AdviseLarge(void* P, size_t Bytes) noexcept;

// Storage for pixel buffers: growing it leaves the new bytes as the heap gives them (no zeroing), so
// a buffer that is written whole right away is written once. Whoever grows one sets its bytes.
template <typename T>
struct TPixelStoreAllocator : std::allocator<T> {
  T* allocate(size_t N) {
    T* p = std::allocator<T>::allocate(N);
    PixelMemory_AdviseLarge(p, N * sizeof(T));
    return p;
  }
  TPixelStoreAllocator() noexcept = default;
  template <typename U>
  TPixelStoreAllocator(const TPixelStoreAllocator<U>&) noexcept {}
  template <typename U>
  struct rebind {
    using other = TPixelStoreAllocator<U>;
  };
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using TPixelStore = std::vector<uint8_t, TPixelStoreAllocator<uint8_t>>;

// The pixels of a bitmap as they were when it was taken, for reading on another thread while the
// bitmap goes on (a writer of the bitmap copies the pixels first while a snapshot holds them).
struct TBitmapSnapshot {
  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat PixelFormat = pfDevice;
  std::vector<TRGBQuad> Palette;
  std::shared_ptr<const TPixelStore> Bits;
  // The Windows BMP file of the pixels, as TBitmap::SaveToStream writes it.
  void SaveToStream(TStream& Stream) const;
};

// A device-independent bitmap. Rows follow the Windows layout: B, G, R[, A] per pixel (pf15bit
// 5-5-5 and pf16bit 5-6-5 little-endian words, pf1bit leftmost pixel in the most significant bit,
// pf4bit in the high nibble), each row padded to 4 bytes; ScanLine(0) is the top row and rows
// follow each other top-down in memory. A new or enlarged area starts with every byte 255.
class TBitmap : public TObject {
public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Deep copy of size, format, pixels, palette and transparency fields.
  void Assign(const TBitmap& Source);
  // The same, with the pixels shared until either bitmap writes to them (the writer copies them
  // first): for a copy whose source is about to go. A pointer to Source's rows taken before must
  // not be written through afterwards.
  void AssignShared(const TBitmap& Source);
  // The pixels as they are now, for reading on another thread (see TBitmapSnapshot).
  TBitmapSnapshot Snapshot() const;
  // A new size and format for a caller that then writes every pixel of every row itself: the old
  // pixels are neither kept nor copied and the new ones are not filled (the bytes past each row's
  // pixels are 255, as in any new bitmap). A palette format keeps its palette when the format
  // stays, else gets the format's default one. No OnChange: the caller tells when it has written.
  void AllocateForOverwrite(int32_t W, int32_t H, TPixelFormat Format);
  // Trades size, format, pixels and palette with Other without copying them; each bitmap keeps its
  // listeners, canvas and transparency fields. No OnChange.
  void SwapPixels(TBitmap& Other) noexcept;

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  void SetWidth(int32_t Value) { SetSize(Value, fHeight); }
  void SetHeight(int32_t Value) { SetSize(fWidth, Value); }
  // Keeps the pixels of the area both sizes share; negative sizes raise EInvalidGraphic.
  void SetSize(int32_t W, int32_t H);

  TPixelFormat PixelFormat() const { return fPixelFormat; }
  // Converts the pixels to the new format (to a palette format: the nearest palette entry of
  // that format's default palette; from 24 to 32 bits the fourth byte becomes 0).
  void SetPixelFormat(TPixelFormat Value);
  int32_t BitsPerPixel() const { return PixelFormatBits(fPixelFormat); }

  // Row Row (0 = top); raises EInvalidGraphicOperation outside 0..Height-1; null when Width is 0.
  // The writable forms (of a bitmap not const) copy pixels shared with a snapshot or another
  // bitmap first: readers that write nothing take the const forms.
  void* ScanLine(int32_t Row);
  const void* ScanLine(int32_t Row) const;
  int32_t RowBytes() const { return RowBytesFor(fWidth, fPixelFormat); }
  static int32_t RowBytesFor(int32_t W, TPixelFormat Format);
  // The whole pixel buffer (RowBytes() * Height() bytes, top row first); null when empty.
  uint8_t* Bits() {
    Unshare();
    return fBits && !fBits->empty() ? fBits->data() : nullptr;
  }
  const uint8_t* Bits() const { return fBits && !fBits->empty() ? fBits->data() : nullptr; }

  // 2, 16 or 256 entries for pf1bit, pf4bit and pf8bit (black/white, the 16 standard colours, a
  // grey ramp by default); empty for the other formats.
  std::vector<TRGBQuad>& Palette() { return fPalette; }
  const std::vector<TRGBQuad>& Palette() const { return fPalette; }

  // Colour of a pixel as 0x00BBGGRR (palette resolved); no range check.
  TColor PixelColor(int32_t X, int32_t Y) const;
  // Stores a colour in a pixel (nearest palette entry for palette formats); no range check.
  void SetPixelColor(int32_t X, int32_t Y, TColor Color);
  // Palette index nearest to a colour (first of equals).
  uint8_t NearestPaletteIndex(TColor Color) const;

  TCanvas* Canvas();
  bool Empty() const { return fWidth == 0 || fHeight == 0; }
  void Dormant() {}
  void FreeImage() {}
  // Tells OnChange listeners that the pixels changed (the canvas calls it after drawing).
  void Changed();

  bool Transparent = false;
  TColor TransparentColor = clDefault;

  // Windows BMP files: BITMAPFILEHEADER + BITMAPINFOHEADER (or a later header of that family),
  // uncompressed 1, 4, 8, 16 (5-5-5), 24 and 32 bits; the fourth byte of 32-bit pixels is kept as
  // stored. Anything else, or any inconsistent size or offset, raises EInvalidGraphic and leaves
  // the bitmap unchanged.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);

  TNotifyEvent OnChange;

private:
  friend class TCanvas;
  // One pixel as B, G, R, A (A = 0 where the format has none); writing to a palette format stores
  // the nearest entry. No range check.
  void ReadBGRA(int32_t X, int32_t Y, uint8_t* BGRA) const;
  void WriteBGRA(int32_t X, int32_t Y, const uint8_t* BGRA);
  void Reallocate(int32_t W, int32_t H, TPixelFormat Format, bool KeepPixels);
  static std::vector<TRGBQuad> DefaultPalette(TPixelFormat Format);
  // Gives this bitmap pixels of its own when others share them, before they are written; safe
  // from several threads that write rows of one bitmap at once.
  void Unshare() {
    if (fMaybeShared.load(std::memory_order_acquire)) CopySharedPixels();
  }
  void CopySharedPixels();
  // Pixels of a store of its own, as they stand (on the bitmap's own thread).
  void OwnStore(std::shared_ptr<TPixelStore> Store) {
    fBits = std::move(Store);
    fMaybeShared.store(false, std::memory_order_relaxed);
  }

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  TPixelFormat fPixelFormat = pfDevice;
  std::shared_ptr<TPixelStore> fBits;  // null or empty when there are no pixels
  // Set while fBits may have other holders (a snapshot, a bitmap given them by AssignShared);
  // fBits changes only on the bitmap's own thread or, for the copy, under a lock.
  mutable std::atomic<bool> fMaybeShared{false};
  std::vector<TRGBQuad> fPalette;
  std::unique_ptr<TCanvas> fCanvas;
};
