/*
 * Keeps one picture in whichever storage suits it: an aligned memory block, several memory
 * fragments, a temporary file mapped by rows, a platform TBitmap, or rows rendered on demand.
 * Allocate and AllocateImage settle the storage, and GetScanLine and GetRow hide it from code that
 * works on pixels. Outside a platform bitmap, a change of size, location, alignment or format
 * parks the old image in a temporary container through SwitchTo, allocates anew and copies back.
 * With a platform bitmap the bitmap leads, and the property getters refresh the container's fields
 * from it. Alpha is a second px8g container owned by the first.
 */
#include "imaging/core/PxBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/PxBitmapRows.h"
#include "platform/CanvasRows.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxUtils.h"

namespace {
constexpr int64_t kMinFragmentSize = 10485760;    // fragments below this size are not worth it
constexpr int64_t kDefaultMinFileSize = 33554432;  // when the system reports no memory size

// px16g maps to 8 bits because the platform bitmap gets no 16-bit grey; whoever allocates with it
// must also relabel the container as px8g, or fields and rows would disagree.
TPixelFormat VclFormatOf(TPxPixelFormat f) {
  switch (f) {
    case px1g: return pf1bit;
    case px8p:
    case px8g:
    case px16g: return pf8bit;
    case px24RGB: return pf24bit;
    case px32RGB: return pf32bit;
    default: return pfCustom;
  }
}

// px16g is left out on purpose although VclFormatOf maps it: Assign and AssignImage use this test
// to keep such pictures in memory at full depth.
bool VclHolds(TPxPixelFormat f) { return f == px1g || f == px8p || f == px8g || f == px24RGB || f == px32RGB; }

// Decides whether an 8-bit platform bitmap counts as px8g or px8p. All 256 entries must equal
// their index, so a shorter palette is never a ramp.
bool IsGreyRamp(const std::vector<TRGBQuad>& pal) {
  if (pal.size() != 256) return false;
  for (size_t i = 0; i < 256; ++i)
    if (pal[i].rgbRed != i || pal[i].rgbGreen != i || pal[i].rgbBlue != i) return false;
  return true;
}
}  // namespace

// ------------------------------------------------------------------------------------------------
// creation and destruction

void TPxBitmap::Init() {
  fmemmap = std::make_unique<TPxFileBuffer>();
  const int64_t def = PxGetGlobalSettings()->DefMinFileSize();
  if (def == -1) {
    const int64_t total = PxGetMemorySize(false);
    // Without a configured limit, a picture may take about 91 percent of the reported memory
    // (total / 1.1) before AllocateImage prefers a file.
    fMinFileSize = total > 0 ? static_cast<int64_t>(std::trunc(total / 1.1)) : kDefaultMinFileSize;
  } else {
    fMinFileSize = def;
  }
}

TPxBitmap::TPxBitmap() { Init(); }

TPxBitmap::TPxBitmap(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) {
  Init();
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
}

TPxBitmap::TPxBitmap(TPxBitmap* image) {
  Init();
  Assign(image);
}

TPxBitmap::TPxBitmap(TPxBitmap* image, const TRect& Rect) {
  Init();
  if (image == nullptr) return;
  // Right and Bottom are inclusive: Left 10 and Right 19 give a width of 10.
  const int32_t w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
  if (Allocate(w, h, image->PixelFormat())) image->CopyRectTo(this, Rect.Left, Rect.Top, 0, 0, w, h);
}

TPxBitmap::TPxBitmap(TBitmap* image, const TRect& Rect) {
  Init();
  if (image == nullptr) return;
  // Layouts the container cannot wrap are read from a 24-bit copy, leaving the caller's bitmap.
  std::unique_ptr<TBitmap> copy;
  const TPixelFormat vf = image->PixelFormat();
  if (vf != pf1bit && vf != pf8bit && vf != pf24bit && vf != pf32bit) {
    copy = CloneTBitmap(image);
    copy->SetPixelFormat(pf24bit);
    image = copy.get();
  }
  // Declared after the 24-bit copy so that it is destroyed first; the wrapper holds a plain
  // pointer to the bitmap and does not own it.
  TPxBitmap wrap;
  wrap.EncapsulateTBitmap(image, false);
  const int32_t w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
  if (!Allocate(w, h, wrap.PixelFormat())) return;
  wrap.CopyRectTo(this, Rect.Left, Rect.Top, 0, 0, w, h);
  wrap.CopyPaletteTo(this);
}

std::unique_ptr<TPxBitmap> TPxBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TPxLocation ImageLocation) {
  auto a = std::make_unique<TPxBitmap>();
  a->fIsAlpha = true;
  // A platform bitmap is not inherited as location; the alpha plane of such a picture starts in
  // memory.
  a->fLocation = ImageLocation == pxTBitmap ? pxMemory : ImageLocation;
  a->Allocate(ImageWidth, ImageHeight, px8g);
  // 255 is fully opaque, so adding an alpha channel does not change how the picture looks until
  // something writes to it.
  a->Fill(255);
  return a;
}

// The order matters: FreeImage unmaps rows and releases the file through fmemmap, so the file
// buffer has to outlive it.
TPxBitmap::~TPxBitmap() {
  fPxCanvas.reset();
  FreeImage(true);
  fmemmap.reset();
  fVirtualBitmapProvider.reset();
}

void TPxBitmap::SetVirtualBitmapProvider(std::unique_ptr<TPxVirtualBitmapRenderer> Value) {
  fVirtualBitmapProvider = std::move(Value);
}

// ------------------------------------------------------------------------------------------------
// allocation

bool PxAlphaNotOpaque(const TPxBitmap& Bmp) {
  // AlphaChannelOpt is used because AlphaChannel would create a channel merely to answer the
  // question.
  TPxBitmap* a = Bmp.AlphaChannelOpt();
  if (!a) return false;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const uint8_t* r = a->ScanLine(y);
    for (int32_t x = 0; x < a->Width(); ++x)
      if (r[x] != 255) return true;
  }
  return false;
}

// Bit counts that no longer fit in 32 bits are worked out here in 64 bits. For 200,000,000 pixels
// of 24 bits there are 4,800,000,000 bits, which gives 600,000,000 bytes per row.
int64_t PxRowLen64(int32_t Width, int32_t BitCount, int32_t Alignment) {
  const int64_t bits = int64_t{Width} * BitCount;
  if (bits + 31 <= 0xFFFFFFFF || Alignment != 32) return PxBitmapRowLen(Width, BitCount, Alignment);
  return (bits + 31) / 32 * 4;
}

// Derives the depth, channel count and row length from the format. fWidth and fBitAlignment must
// already hold their new values, since the row length is computed from them.
void TPxBitmap::SetFormatFields(TPxPixelFormat PF) {
  fPixelFormat = PF;
  fBitCount = PxPixelFormatBits(PF);
  fChannelCount = PxPixelFormatChannels(PF);
  fRowLen = PxRowLen64(fWidth, fBitCount, fBitAlignment);
}

// Gives the container the requested shape. When size and format already match and no full
// reallocation is pending, the old storage and its pixels stay, so callers must not count on
// cleared rows. On failure the size and row length are 0 and the result is false.
bool TPxBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) {
  fAllocatedAsZeros = false;
  if (!fFullReallocate && ImageWidth == Width() && ImageHeight == Height() && ImagePixelFormat == PixelFormat())
    return true;
  // A wrapped TBitmap is kept and reshaped in place by AllocateTBitmap; freeing the image here
  // would drop the link to the caller's bitmap.
  if (fEncapsulatedFromTBitmap)
    fAlphaChannel.reset();
  else
    FreeImage(true);
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  // With fPlatformFor24 set, 24-bit pictures move to a platform bitmap of their own accord.
  // fPlatformByChoice remembers that nobody asked for that location, so the next picture of
  // another format returns to memory.
  if (fPlatformFor24 && !fEncapsulatedFromTBitmap && !IsVirtual()) {
    if (ImagePixelFormat == px24RGB && fLocation != pxTBitmap) {
      fLocation = pxTBitmap;
      fPlatformByChoice = true;
    } else if (ImagePixelFormat != px24RGB && fPlatformByChoice) {
      fLocation = pxMemory;
      fPlatformByChoice = false;
    }
  }
  bool ok = AllocateImage();
  if (!ok && fPlatformByChoice) {
    // No platform bitmap to be had: memory, as without the choice.
    FreeImage(true);
    fLocation = pxMemory;
    fPlatformByChoice = false;
    fWidth = ImageWidth;
    fHeight = ImageHeight;
    fPixelFormat = ImagePixelFormat;
    ok = AllocateImage();
  }
  if (!ok) {
    fWidth = 0;
    fHeight = 0;
    fRowLen = 0;
  }
  fFullReallocate = false;
  return ok;
}

// Allocates for a caller that will write every row, which lets AllocateTBitmap skip its initial
// fill. If the caller stops early, BlankRowsFrom must fill the remaining rows, because their
// contents are undefined.
bool TPxBitmap::AllocateForOverwrite(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) {
  fOverwriteNext = true;
  fUncleared = false;  // an allocation that keeps the image leaves the pixels as they were
  bool ok = false;
  try {
    ok = Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
  } catch (...) {
    // The flag must not survive an exception, or a later ordinary Allocate would hand out
    // uncleared rows.
    fOverwriteNext = false;
    throw;
  }
  fOverwriteNext = false;
  return ok;
}

// Does something only after an allocation that left the rows unfilled. First counts rows of the
// platform bitmap itself, without regard to fOrigin; a negative value starts at row 0.
void TPxBitmap::BlankRowsFrom(int32_t First) {
  if (!fUncleared || fBitmap == nullptr || fLocation != pxTBitmap) return;
  // The white a platform bitmap is made with (every byte 255), or the zeros of memory for a
  // picture that is there only to be handed over.
  const int value = fPlatformByChoice ? 0 : 255;
  for (int32_t y = std::max(First, 0); y < fBitmap->Height(); ++y)
    std::memset(fBitmap->ScanLine(y), value, static_cast<size_t>(fBitmap->RowBytes()));
}

// Creates storage for the size and format already set in the fields. fLocation is a wish that may
// change on the way: a file can fall back to memory, and memory to fragments and then, if the
// settings allow, to a file. It does not release earlier storage, which is the caller's task.
bool TPxBitmap::AllocateImage() {
  fAllocatedAsZeros = false;
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == pxnull || fPixelFormat >= kPxPixelFormatCount) return false;
  fPxCanvas.reset();
  if (fPixelFormat == px8p) fRGBPalette.assign(256, TRGB{});
  SetFormatFields(fPixelFormat);
  if (!IsVirtual()) {
    const int64_t S = fRowLen * fHeight;
    // The size decides between memory and file. With a limit of 33554432 bytes, 4000 x 3000 pixels
    // of 24 bits need 36,000,000 bytes and go to a file, while 3000 x 2000 need 18,000,000 and
    // stay in memory.
    if (fLocation == pxFile && S <= fMinFileSize)
      fLocation = pxMemory;
    else if (fLocation == pxMemory && S > fMinFileSize)
      fLocation = pxFile;
    if (fLocation == pxFile && !fmemmap->AllocateFile(S, "IMG", true)) fLocation = pxMemory;
    if (fLocation == pxMemory) {
      if (!AllocateAlignedMemory(S) && !AllocateFragments()) {
        if (!PxGetGlobalSettings()->AutoLocateOnDisk()) return false;
        fLocation = pxFile;
        if (!fmemmap->AllocateFile(S, "IMG", true)) return false;
      }
    } else if (fLocation == pxTBitmap) {
      if (!AllocateTBitmap(S)) return false;
    }
  }
  fFull = false;
  return true;
}

bool TPxBitmap::AllocateAlignedMemory(int64_t S) {
  if (S <= 0 || static_cast<uint64_t>(S) > SIZE_MAX - 128) return false;
  // The extra 128 bytes leave room to move the start up to a 64-byte boundary, which takes at most
  // 63.
  const size_t n = static_cast<size_t>(S) + 128;
  // Zeroed whatever the allocator, as a temporary file and the fragments start: bytes no routine
  // writes (the padding at a row's end) are then zeros wherever the picture is kept, never stale
  // heap bytes that differ from run to run.
  void* p = std::calloc(n, 1);
  if (p == nullptr) return false;
  fAllocatedAsZeros = true;
  PixelMemory_AdviseLarge(p, n);
  // Two pointers are kept: fRealMemory is the one to free, fMemory is where the rows begin. An
  // address of 0x1008 is rounded up to 0x1040.
  fRealMemory = p;
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t{63};
  fMemory = reinterpret_cast<void*>(a);
  return true;
}

// Splits the picture into equal blocks when one large block cannot be had. It tries 4 fragments,
// then 8, 16 and so on, and gives up when fragments fall below kMinFragmentSize or their number
// reaches the height. A failed round releases its blocks before the next begins.
bool TPxBitmap::AllocateFragments() {
  if (!PxGetGlobalSettings()->AutoFragmentBitmap()) return false;
  int64_t N = 4;
  for (;;) {
    // Rounded up so that the fragments cover every row: 10 rows in 4 fragments give 3 rows each,
    // with the last one partly unused.
    const int64_t R = (fHeight + N - 1) / N;
    const int64_t size = R * fRowLen;
    if (N > 4 && size < kMinFragmentSize) return false;
    std::vector<uint8_t*> got;
    bool ok = true;
    for (int64_t i = 0; i < N; ++i) {
      auto* f = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
      if (f == nullptr) {
        ok = false;
        break;
      }
      got.push_back(f);
    }
    if (ok) {
      fFragments = std::move(got);
      fFragmentsCount = static_cast<int32_t>(N);
      fAllocatedAsZeros = true;
      fRowsPerFragment = static_cast<int32_t>(R);
      return true;
    }
    for (uint8_t* f : got) std::free(f);
    N *= 2;
    if (N >= fHeight) return false;
  }
}

void TPxBitmap::FreeFragments() {
  for (uint8_t* f : fFragments) std::free(f);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
}

// Shapes the platform bitmap, creating one if none is attached. A px16g request ends as px8g, so
// callers have to read the format back afterwards. Exceptions from the bitmap become a false
// result, which lets Allocate fall back to memory.
bool TPxBitmap::AllocateTBitmap(int64_t S) {
  const int64_t total = PxGetMemorySize(false);
  if (total > 0 && total < S) return false;
  if (!VclHolds(fPixelFormat) && fPixelFormat != px16g) return false;
  try {
    if (fBitmap == nullptr) {
      fOwnedBitmap = std::make_unique<TBitmap>();
      fBitmap = fOwnedBitmap.get();
    }
    fUncleared = false;
    if (fOverwriteNext || fPlatformByChoice) {
      // Every row is written next: sized without the white fill (palette as the format's own).
      if (fPixelFormat == px16g) SetFormatFields(px8g);
      fBitmap->AllocateForOverwrite(fWidth, fHeight, VclFormatOf(fPixelFormat));
      fBitmap->Changed();
      fUncleared = fOverwriteNext;
      // Else zeros, padding included, as the memory this picture would otherwise have had.
      if (!fOverwriteNext && fBitmap->Bits() != nullptr) {
        std::memset(fBitmap->Bits(), 0, static_cast<size_t>(fBitmap->RowBytes()) * static_cast<size_t>(fHeight));
        fAllocatedAsZeros = true;
      }
    } else {
      // The format changes while the bitmap is a single pixel, so an old full-size picture does
      // not have to be converted just to be replaced.
      fBitmap->SetSize(1, 1);
      fBitmap->SetPixelFormat(pfDevice);
      fBitmap->SetPixelFormat(VclFormatOf(fPixelFormat));
      if (fPixelFormat == px16g) SetFormatFields(px8g);
      fBitmap->SetSize(fWidth, fHeight);
    }
    if (fPixelFormat == px8g) SetGreyPalette();
    BuildBitmapScanlines();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Sets entry i to the grey of level i. UpdateFromTBitmap recognises px8g by exactly this ramp, so
// a grey bitmap without it would be read back as px8p.
void TPxBitmap::SetGreyPalette() {
  if (fBitmap == nullptr) return;
  auto& pal = fBitmap->Palette();
  pal.resize(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    pal[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
  }
}

// Caches a pointer to each row. The pointers go stale when the bitmap moves its pixels;
// GetScanLine and UpdateFromTBitmap notice this by comparing the first entry with Bits() and build
// the table again.
void TPxBitmap::BuildBitmapScanlines() {
  fBitmapScanlines.clear();
  if (fBitmap == nullptr || fBitmap->Empty()) return;
  const int32_t h = fBitmap->Height();
  fBitmapScanlines.resize(static_cast<size_t>(h));
  uint8_t* base = fBitmap->Bits();
  const int64_t rb = fBitmap->RowBytes();
  for (int32_t y = 0; y < h; ++y) fBitmapScanlines[static_cast<size_t>(y)] = base + y * rb;
}

// Releases the storage and leaves an empty container. Wrapped memory and wrapped bitmaps are only
// forgotten, since they belong to the caller. Location, format, origin and alignment stay as they
// were, so the next allocation starts from them.
void TPxBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  fRGBPalette.clear();
  // Mapped rows have to be released before the file beneath them is.
  UnMapAllRows();
  fmemmap->DeAllocate();
  if (fRealMemory != nullptr && !fEncapsulatedFromMemory) std::free(fRealMemory);
  fRealMemory = nullptr;
  fMemory = nullptr;
  if (!fEncapsulatedFromTBitmap) fOwnedBitmap.reset();
  fBitmap = fOwnedBitmap.get();
  fBitmapScanlines.clear();
  FreeFragments();
  fVirtualBitmapRowBuffer.clear();
  fPxCanvas.reset();
  fWidth = fHeight = 0;
  fRowLen = 0;
  fBitCount = fChannelCount = 0;
  fFull = false;
  // The flags are cleared last because the steps above consult them to tell owned storage from
  // wrapped storage.
  fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
}

// Hands a 24-bit picture to Dest by swapping pixel storage instead of copying. It works only for a
// bitmap this container owns and chose by itself; otherwise it returns false and changes nothing.
// On success the container is empty, and what Dest held before is released with it.
bool TPxBitmap::GivePixelsTo(TBitmap& Dest) {
  if (!fPlatformByChoice || fLocation != pxTBitmap || fEncapsulatedFromTBitmap || !fOwnedBitmap ||
      fBitmap != fOwnedBitmap.get() || fBitmap == &Dest || IsVirtual() || fPixelFormat != px24RGB ||
      fBitmap->PixelFormat() != pf24bit || fBitmap->Width() != fWidth || fBitmap->Height() != fHeight)
    return false;
  CloseWorkingWindow();
  Dest.SwapPixels(*fBitmap);
  FreeImage(true);
  Dest.Changed();
  return true;
}

bool TPxBitmap::IsEmpty() const { return Width() == 0 || Height() == 0 || Rowlen() == 0 || BitCount() == 0; }

// ------------------------------------------------------------------------------------------------
// moving and copying whole images

void TPxBitmap::SwitchTo(TPxBitmap* Target) {
  if (Target == nullptr || Target == this) return;
  Target->FreeImage(true);
  Target->fWidth = fWidth;
  Target->fHeight = fHeight;
  Target->fBitCount = fBitCount;
  Target->fChannelCount = fChannelCount;
  Target->fWorkingMap = fWorkingMap;
  Target->fRowLen = fRowLen;
  Target->fPixelFormat = fPixelFormat;
  Target->fRGBPalette = std::move(fRGBPalette);
  Target->fAlphaChannel = std::move(fAlphaChannel);
  Target->fIsAlpha = fIsAlpha;
  Target->fMemory = fMemory;
  Target->fRealMemory = fRealMemory;
  Target->fBitmap = fBitmap;
  Target->fOwnedBitmap = std::move(fOwnedBitmap);
  Target->fLocation = fLocation;
  Target->fFull = fFull;
  Target->fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
  Target->fEncapsulatedFromMemory = fEncapsulatedFromMemory;
  Target->fBitmapScanlines = std::move(fBitmapScanlines);
  Target->fFragments = std::move(fFragments);
  Target->fFragmentsCount = fFragmentsCount;
  Target->fRowsPerFragment = fRowsPerFragment;
  Target->fOrigin = fOrigin;
  Target->fmemmap = std::move(fmemmap);
  Target->fScanlinesToUnMap = std::move(fScanlinesToUnMap);
  Target->fDefaultDitherMethod = fDefaultDitherMethod;
  Target->fBitAlignment = fBitAlignment;
  Target->fMemoryAllocator = fMemoryAllocator;
  Target->fOnRenderVirtualPixel = std::move(fOnRenderVirtualPixel);
  Target->fVirtualBitmapProvider = std::move(fVirtualBitmapProvider);
  Target->fVirtualBitmapRowBuffer = std::move(fVirtualBitmapRowBuffer);
  Target->fPxCanvas = std::move(fPxCanvas);
  Target->fPlatformByChoice = fPlatformByChoice;
  // The choice goes with the bitmap; left set here, it would mark the next image's location as
  // automatic.
  fPlatformByChoice = false;

  fWidth = fHeight = 0;
  fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fPixelFormat = pxnull;
  fRGBPalette.clear();
  fWorkingMap = nullptr;
  fMemory = fRealMemory = nullptr;
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  fFragments.clear();
  fFragmentsCount = fRowsPerFragment = 0;
  fScanlinesToUnMap.clear();
  // The old buffer moved to Target, and FreeImage uses fmemmap without a check, so the source
  // needs a new one at once.
  fmemmap = std::make_unique<TPxFileBuffer>();
  fOnRenderVirtualPixel = nullptr;
  fVirtualBitmapRowBuffer.clear();
  fFull = false;
  // Forces the next Allocate to build storage even if the same size and format are requested.
  fFullReallocate = true;
  fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
  fOrigin = pxboBOTTOMLEFT;
}

// Copies raw bytes of the area both images share, so the two must have the same pixel format. Each
// container maps through its own working window, which keeps both row pointers valid during the
// copy.
void TPxBitmap::CopyRowsFrom(TPxBitmap* Source) {
  const int32_t h = std::min(Height(), Source->Height());
  const size_t n = static_cast<size_t>(std::min(Rowlen(), Source->Rowlen()));
  for (int32_t y = 0; y < h; ++y) std::memcpy(ScanLine(y), Source->GetScanLine(y), n);
}

// The pixel copy shared by Assign and AssignImage: whole file to file when both are in temporary
// files, otherwise row by row.
void TPxBitmap::AssignPixelsFrom(TPxBitmap* Source) {
  const TPxDataAccess srcAccess = Source->Access(), dstAccess = Access();
  Source->SetAccess(pxdRead);
  SetAccess(pxdWrite);
  // Copying the file as a block needs equal row lengths and the same origin; otherwise the same
  // offset would mean a different row or pixel.
  if (fLocation == pxFile && Source->fLocation == pxFile && !Source->IsVirtual() && Rowlen() == Source->Rowlen() &&
      fOrigin == Source->fOrigin) {
    UnMapAllRows();
    Source->UnMapAllRows();
    Source->fmemmap->CopyTo(*fmemmap, 0, Rowlen() * Height());
  } else {
    CopyRowsFrom(Source);
  }
  CloseWorkingWindow();
  Source->CloseWorkingWindow();
  // The access modes were changed for the copy alone and are put back for both images.
  Source->SetAccess(srcAccess);
  SetAccess(dstAccess);
}

// Shapes the platform bitmap for Source's size and format at location pxTBitmap.
bool TPxBitmap::StoreAtTBitmapLike(TPxBitmap* Source, bool TakeFullAndLayout) {
  fWidth = Source->Width();
  fHeight = Source->Height();
  fPixelFormat = Source->PixelFormat();
  if (TakeFullAndLayout) {
    fBitAlignment = Source->BitAlignment();
    fFull = Source->Full();
    fOrigin = Source->Origin();
  } else {
    fFull = false;
  }
  try {
    if (fBitmap == nullptr) {
      fOwnedBitmap = std::make_unique<TBitmap>();
      fBitmap = fOwnedBitmap.get();
    }
    fBitmap->SetSize(1, 1);
    fBitmap->SetPixelFormat(VclFormatOf(fPixelFormat));
    fBitmap->SetSize(fWidth, fHeight);
  } catch (const std::exception&) {
    FreeImage(false);
    return false;
  }
  if (fPixelFormat == px8g) SetGreyPalette();
  fBitCount = PxPixelFormatBits(fPixelFormat);
  fChannelCount = PxPixelFormatChannels(fPixelFormat);
  // The row length comes from the bitmap itself, because its rows have to be walked as the
  // platform lays them out.
  fRowLen = fBitmap->RowBytes();
  fPxCanvas.reset();
  BuildBitmapScanlines();
  return true;
}

// Makes a full copy: pixels, palette, alpha channel and the display settings. The kind of location
// stays with the destination where format and size permit. A null source, the container itself or
// an object of another class leaves the image as it is.
void TPxBitmap::Assign(TObject* Source) {
  fFullReallocate = true;
  if (auto* vcl = dynamic_cast<TBitmap*>(Source)) {
    CopyFromTBitmap(vcl);
    return;
  }
  auto* src = dynamic_cast<TPxBitmap*>(Source);
  if (src == nullptr || src == this) return;
  // A platform bitmap holds only the formats it knows; the others are kept in memory.
  if (fLocation == pxTBitmap && !VclHolds(src->PixelFormat())) SetLocation(pxMemory);
  bool ok;
  if (fLocation == pxTBitmap) {
    if (src->IsEmpty()) return;
    ok = StoreAtTBitmapLike(src, true);
  } else {
    FreeImage(true);
    fWidth = src->Width();
    fHeight = src->Height();
    fPixelFormat = src->PixelFormat();
    fBitAlignment = src->BitAlignment();
    fOrigin = src->Origin();
    ok = AllocateImage();
    if (!ok) {
      fWidth = fHeight = 0;
      fRowLen = 0;
    }
  }
  if (ok) {
    AssignPixelsFrom(src);
    fFull = src->Full();
  }
  // An alpha plane never gets an alpha channel of its own. For other pictures the channel is
  // copied, or dropped when the source has none.
  if (!fIsAlpha) {
    if (src->HasAlphaChannel() && ok)
      AlphaChannel()->Assign(src->AlphaChannelOpt());
    else
      fAlphaChannel.reset();
  }
  // This follows the pixels because freeing and allocating have reset the palette by now.
  src->CopyPaletteTo(this);
  fDefaultDitherMethod = src->fDefaultDitherMethod;
  fBlackValue = src->fBlackValue;
  fWhiteValue = src->fWhiteValue;
  std::copy(std::begin(src->fChannelOffset), std::end(src->fChannelOffset), std::begin(fChannelOffset));
  fEnableChannelOffset = src->fEnableChannelOffset;
  fContrast = src->fContrast;
}

// Replaces pixels, size, format and palette but leaves the alpha channel and the display settings
// alone, unlike Assign. An empty source changes nothing.
void TPxBitmap::AssignImage(TPxBitmap* Source) {
  if (Source == nullptr || Source == this || Source->IsEmpty()) return;
  fFullReallocate = true;
  if (fLocation == pxTBitmap && !VclHolds(Source->PixelFormat())) {
    // Moving to memory must not take the alpha channel along or lose it.
    std::unique_ptr<TPxBitmap> alpha = std::move(fAlphaChannel);
    SetLocation(pxMemory);
    fAlphaChannel = std::move(alpha);
  }
  bool ok;
  if (fLocation == pxTBitmap) {
    ok = StoreAtTBitmapLike(Source, false);
  } else {
    // The argument false spares the alpha channel, which belongs to the destination here.
    FreeImage(false);
    fWidth = Source->Width();
    fHeight = Source->Height();
    fPixelFormat = Source->PixelFormat();
    fFull = false;
    ok = AllocateImage();
    if (!ok) {
      fWidth = fHeight = 0;
      fRowLen = 0;
    }
  }
  if (!ok) return;
  AssignPixelsFrom(Source);
  Source->CopyPaletteTo(this);
}

// Wraps a bitmap without copying or owning it, so obj must outlive its use here. Passing the
// bitmap that is already attached, at an unchanged size, just refreshes the fields.
void TPxBitmap::EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage) {
  if (DoFreeImage) FreeImage(true);
  if (obj == nullptr) return;
  if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight) {
    UpdateFromTBitmap();
    return;
  }
  fOwnedBitmap.reset();
  fBitmap = obj;
  fEncapsulatedFromTBitmap = true;
  fLocation = pxTBitmap;
  fPxCanvas.reset();
  fWidth = obj->Width();
  fHeight = obj->Height();
  // pxnull differs from whatever format the bitmap reports, so UpdateFromTBitmap is bound to fill
  // in the derived fields and row table.
  fPixelFormat = pxnull;  // taken from the bitmap's format
  UpdateFromTBitmap();  // an 8-bit bitmap with the grey ramp reads as px8g, any other as px8p
}

// Wraps the caller's pixels, which must stay alive while they are in use. Rows are expected at the
// length given by the current fBitAlignment, so set the alignment first. Leaving out DoFreeImage
// is meant for a container that holds nothing yet.
void TPxBitmap::EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TPxPixelFormat bmpPixelFormat,
                                  bool DoFreeImage, TPxBitmapOrigin Origin) {
  if (DoFreeImage) FreeImage(true);
  if (mem == nullptr) return;
  fWidth = bmpWidth;
  fHeight = bmpHeight;
  SetFormatFields(bmpPixelFormat);
  fLocation = pxMemory;
  fEncapsulatedFromMemory = true;
  fMemory = mem;
  // Left null because the caller keeps ownership; FreeImage releases only what fRealMemory points
  // to.
  fRealMemory = nullptr;
  fOrigin = Origin;
  if (bmpPixelFormat == px8p && fRGBPalette.empty()) fRGBPalette.assign(256, TRGB{});
  fPxCanvas.reset();
}

// ------------------------------------------------------------------------------------------------
// rows

void TPxBitmap::CloseWorkingWindow() {
  if (fWorkingMap != nullptr) {
    void* w = fWorkingMap;
    fWorkingMap = nullptr;
    fmemmap->UnMap(w);
  }
}

// Produces pixels for a virtual bitmap, from the provider if there is one and otherwise from the
// pixel handler. The handler's path returns a shared buffer of three bytes per pixel, so the next
// call overwrites the previous segment.
uint8_t* TPxBitmap::RenderVirtualRow(int32_t Row, int32_t Col, int32_t Width) {
  if (fVirtualBitmapProvider) return static_cast<uint8_t*>(fVirtualBitmapProvider->GetSegment(this, Row, Col, Width));
  if (Width <= 0) return nullptr;
  fVirtualBitmapRowBuffer.resize(static_cast<size_t>(Width) * 3);
  auto* out = reinterpret_cast<TRGB*>(fVirtualBitmapRowBuffer.data());
  for (int32_t x = 0; x < Width; ++x) fOnRenderVirtualPixel(this, Col + x, Row, out[x]);
  return fVirtualBitmapRowBuffer.data();
}

// Returns the bytes of one row from any storage. For a picture in a file there is a single working
// window, so the pointer is valid only until the next call; use GetRow and FreeRow to hold several
// rows. The result can be null when nothing is allocated.
void* TPxBitmap::GetScanLine(int32_t Row) {
  if (fMemory != nullptr) return ScanLine(Row);
  if (IsVirtual()) return RenderVirtualRow(Row, 0, Width());
  // Storage order depends on the origin: in a picture 10 rows high, row 2 is stored row 2 for
  // pxboBOTTOMLEFT and stored row 7 otherwise.
  const int64_t r = fOrigin == pxboBOTTOMLEFT ? Row : int64_t{fHeight} - 1 - Row;
  switch (fLocation) {
    case pxMemory:
      // With 3 rows per fragment, stored row 7 is row 1 of fragment 2.
      if (fFragmentsCount > 0)
        return fFragments[static_cast<size_t>(r / fRowsPerFragment)] + (r % fRowsPerFragment) * fRowLen;
      return nullptr;
    case pxFile:
      CloseWorkingWindow();
      if (!fmemmap->IsAllocated()) return nullptr;
      fWorkingMap = fmemmap->Map(r * fRowLen, fRowLen, fAccess);
      return fWorkingMap;
    case pxTBitmap:
      if (fBitmap != nullptr && !fBitmapScanlines.empty() && fBitmapScanlines[0] != fBitmap->Bits())
        BuildBitmapScanlines();
      if (r < 0 || r >= static_cast<int64_t>(fBitmapScanlines.size())) return nullptr;
      return fBitmapScanlines[static_cast<size_t>(r)];
  }
  return nullptr;
}

// Unlike GetScanLine, it gives a row in a file its own mapping, which lasts until FreeRow or
// UnMapAllRows. Several rows can therefore be held together. Other locations need no mapping and
// go through GetScanLine.
void* TPxBitmap::GetRow(int32_t Row) {
  if (fLocation != pxFile || IsVirtual()) return GetScanLine(Row);
  CloseWorkingWindow();
  if (!fmemmap->IsAllocated()) return nullptr;
  const int64_t r = fOrigin == pxboBOTTOMLEFT ? Row : int64_t{fHeight} - 1 - Row;
  void* w = fmemmap->Map(r * fRowLen, fRowLen, fAccess);
  fScanlinesToUnMap.emplace_back(w, Row);
  return w;
}

// Releases one mapping per call, so a row fetched twice has to be freed twice.
void TPxBitmap::FreeRow(int32_t Row) {
  if (fLocation != pxFile) return;
  for (auto it = fScanlinesToUnMap.begin(); it != fScanlinesToUnMap.end(); ++it) {
    if (it->second == Row) {
      void* w = it->first;
      fScanlinesToUnMap.erase(it);
      fmemmap->UnMap(w);
      return;
    }
  }
}

void TPxBitmap::UnMapAllRows() {
  CloseWorkingWindow();
  while (!fScanlinesToUnMap.empty()) {
    void* w = fScanlinesToUnMap.back().first;
    fScanlinesToUnMap.pop_back();
    fmemmap->UnMap(w);
  }
}

void* TPxBitmap::GetSegment(int32_t Row, int32_t Col, int32_t Width) {
  if (IsVirtual()) return RenderVirtualRow(Row, Col, Width);
  return static_cast<uint8_t*>(GetScanLine(Row)) + int64_t{Col} * (fBitCount / 8);
}

// ------------------------------------------------------------------------------------------------
// properties

int32_t TPxBitmap::Width() const {
  if (fLocation == pxTBitmap) const_cast<TPxBitmap*>(this)->UpdateFromTBitmap();
  return fWidth;
}

int32_t TPxBitmap::Height() const {
  if (fLocation == pxTBitmap) const_cast<TPxBitmap*>(this)->UpdateFromTBitmap();
  return fHeight;
}

TPxPixelFormat TPxBitmap::PixelFormat() const {
  if (fLocation == pxTBitmap) const_cast<TPxBitmap*>(this)->UpdateFromTBitmap();
  return fPixelFormat;
}

int32_t TPxBitmap::BitCount() const {
  if (fLocation == pxTBitmap) const_cast<TPxBitmap*>(this)->UpdateFromTBitmap();
  return fBitCount;
}

int32_t TPxBitmap::ChannelCount() const {
  if (fLocation == pxTBitmap) const_cast<TPxBitmap*>(this)->UpdateFromTBitmap();
  return fChannelCount;
}

int64_t TPxBitmap::Rowlen() const {
  if (fLocation == pxTBitmap) const_cast<TPxBitmap*>(this)->UpdateFromTBitmap();
  return fRowLen;
}

void TPxBitmap::SetWidth(int32_t Value) { SetSide(Value, true); }
void TPxBitmap::SetHeight(int32_t Value) { SetSide(Value, false); }

// Changes one side and keeps the pixels both sizes share; the alpha channel follows first.
void TPxBitmap::SetSide(int32_t V, bool IsWidth) {
  if (V == (IsWidth ? Width() : Height())) return;
  if (fAlphaChannel) {
    if (IsWidth)
      fAlphaChannel->SetWidth(V);
    else
      fAlphaChannel->SetHeight(V);
  }
  if (fLocation == pxTBitmap) {
    ResizeTBitmap(IsWidth ? V : fWidth, IsWidth ? fHeight : V);
    return;
  }
  const int32_t other = IsWidth ? fHeight : fWidth;
  // Without a format or the other side there is nothing to allocate, so the value is just noted.
  // With a format set, an empty memory container given width 100 and then height 50 allocates at
  // the second call.
  if (fPixelFormat == pxnull || other <= 0 || IsVirtual()) {
    (IsWidth ? fWidth : fHeight) = V;
    return;
  }
  TPxBitmap tmp;
  SwitchTo(&tmp);
  if (Allocate(IsWidth ? V : tmp.fWidth, IsWidth ? tmp.fHeight : V, tmp.fPixelFormat)) {
    CopyRowsFrom(&tmp);
    // The palette goes along, or the kept pixels would lose their colours.
    if (!tmp.fRGBPalette.empty()) fRGBPalette = tmp.fRGBPalette;
    // The channel travelled to tmp with SwitchTo, already at its new size, and is copied back from
    // there.
    if (tmp.fAlphaChannel) AlphaChannel()->Assign(tmp.fAlphaChannel.get());
  }
  fFull = false;
}

void TPxBitmap::ResizeTBitmap(int32_t W, int32_t H) {
  if (fBitmap == nullptr) {
    fOwnedBitmap = std::make_unique<TBitmap>();
    fBitmap = fOwnedBitmap.get();
    if (fPixelFormat != pxnull) fBitmap->SetPixelFormat(VclFormatOf(fPixelFormat));
  }
  try {
    fBitmap->SetSize(std::max(W, 0), std::max(H, 0));
  } catch (const std::exception&) {
    return;
  }
  fWidth = fBitmap->Width();
  fHeight = fBitmap->Height();
  fRowLen = fBitmap->RowBytes();
  BuildBitmapScanlines();
}

void TPxBitmap::SetPixelFormat(TPxPixelFormat Value) {
  if (Value == PixelFormat()) return;
  ConvertToPixelFormat(Value);
}

// Converts the picture in place from the caller's view. A picture in memory or in a file is parked
// in tmp and converted into new storage; one in a platform bitmap is left to ConvertInTBitmap.
void TPxBitmap::ConvertToPixelFormat(TPxPixelFormat V) {
  if (fPlatformByChoice && fLocation == pxTBitmap && V != px24RGB) {
    // A platform bitmap cannot hold every format: the picture goes back to memory first.
    const bool keep = fPlatformFor24;
    // Switched off for the move, because Allocate would otherwise send the 24-bit picture straight
    // back to a platform bitmap.
    fPlatformFor24 = false;
    SetLocation(pxMemory);
    fPlatformFor24 = keep;
    if (fLocation == pxMemory) fPlatformByChoice = false;
  }
  if (fLocation == pxTBitmap) {
    ConvertInTBitmap(V);
    return;
  }
  if (fWidth <= 0 || fHeight <= 0) {
    // No image yet: the format is recorded for the size setters to allocate.
    fPixelFormat = V;
    return;
  }
  TPxBitmap tmp;
  SwitchTo(&tmp);
  fWidth = tmp.fWidth;
  fHeight = tmp.fHeight;
  fPixelFormat = V;
  // SwitchTo has reset the origin, and the row length depends on the alignment, so both are
  // settled before storage is allocated.
  fBitAlignment = tmp.fBitAlignment;
  fOrigin = tmp.fOrigin;
  if (!AllocateImage()) {
    // Nothing to copy into: the container stays empty but remembers the format asked for.
    fWidth = fHeight = 0;
    fRowLen = 0;
    return;
  }
  if (tmp.fPixelFormat != pxnull) CopyAndConvertFormat(&tmp);
}

// Converts a picture held in a platform bitmap. 1 to 24 bits and 24 to 1 bit have direct routines,
// other formats the platform can hold take a detour through memory, and the rest leave the
// platform bitmap. A px16g request becomes px8g here.
void TPxBitmap::ConvertInTBitmap(TPxPixelFormat V) {
  if (fBitmap == nullptr || fBitmap->Empty()) {
    if (!VclHolds(V) && V != px16g) {
      SetLocation(pxMemory);
      fPixelFormat = V;
      return;
    }
    if (fBitmap == nullptr) {
      fOwnedBitmap = std::make_unique<TBitmap>();
      fBitmap = fOwnedBitmap.get();
    }
    if (V == px16g) V = px8g;
    fBitmap->SetPixelFormat(VclFormatOf(V));
    if (V == px8g) SetGreyPalette();
    SetFormatFields(V);
    BuildBitmapScanlines();
    return;
  }
  const TPixelFormat vf = fBitmap->PixelFormat();
  if (vf == pf1bit && V == px24RGB) {
    std::unique_ptr<TBitmap> src = CloneTBitmap(fBitmap);
    std::unique_ptr<TBitmap> dst;
    TBitmap1BitTo24Bit(src, dst);
    if (dst) CopyTBitmapRaw(dst.get(), fBitmap);
  } else if (vf == pf24bit && V == px1g) {
    if (fDefaultDitherMethod == pxOrdered)
      OrderedDitherTo1Bit(this);
    else
      ThresholdTo1BitInPlace(this, -1);
    return;
  } else if (VclHolds(V) || V == px16g) {
    // Through a memory container, then back into the platform bitmap.
    TPxBitmap tmp;
    tmp.fLocation = pxMemory;
    // AssignImage in both directions leaves this container's alpha channel untouched.
    tmp.AssignImage(this);
    tmp.SetPixelFormat(V == px16g ? px8g : V);
    AssignImage(&tmp);
    return;
  } else {
    // Formats a platform bitmap cannot hold move to memory.
    std::unique_ptr<TPxBitmap> alpha = std::move(fAlphaChannel);
    SetLocation(pxMemory);
    fAlphaChannel = std::move(alpha);
    ConvertToPixelFormat(V);
    return;
  }
  UpdateFromTBitmap();
}

// Moves the picture to another kind of storage, keeping pixels, palette, origin and alpha channel.
// Allocate may overrule the wish, so callers should check the location afterwards.
void TPxBitmap::SetLocation(TPxLocation Value) {
  if (Value == fLocation) return;
  fFullReallocate = true;
  if (IsEmpty()) {
    // Nothing to move: only where the next image goes changes.
    if (fEncapsulatedFromTBitmap) FreeImage(false);
    fLocation = Value;
    return;
  }
  TPxBitmap tmp;
  SwitchTo(&tmp);
  fLocation = Value;
  const bool ok = Allocate(tmp.fWidth, tmp.fHeight, tmp.fPixelFormat);
  // If allocation fails or lands in the old kind of storage, the parked image is moved back
  // uncopied. Asking for pxFile with a small picture in memory ends this way, since AllocateImage
  // turns it back into pxMemory.
  if (!ok || fLocation == tmp.fLocation) {
    tmp.SwitchTo(this);
    return;
  }
  const TPxDataAccess srcAccess = tmp.Access(), dstAccess = Access();
  tmp.SetAccess(pxdRead);
  SetAccess(pxdWrite);
  // Set before the rows are copied, because both images must number their rows alike.
  fOrigin = tmp.fOrigin;
  CopyRowsFrom(&tmp);
  CloseWorkingWindow();
  tmp.SetAccess(srcAccess);
  SetAccess(dstAccess);
  if (!tmp.fRGBPalette.empty()) {
    fRGBPalette = tmp.fRGBPalette;
    if (fLocation == pxTBitmap) UpdateTBitmapPalette();
  }
  fFull = tmp.fFull;
  fAlphaChannel = std::move(tmp.fAlphaChannel);
  fIsAlpha = tmp.fIsAlpha;
}

// Only a picture in memory is laid out again. In a file the alignment can change just while the
// container is empty, and a platform bitmap keeps its own row layout.
void TPxBitmap::SetBitAlignment(int32_t Value) {
  // Rows are whole bytes: other alignments have no row length.
  if (Value == fBitAlignment || Value <= 0 || Value % 8 != 0) return;
  fFullReallocate = true;
  if (fLocation == pxFile && IsEmpty()) fBitAlignment = Value;
  if (fLocation != pxMemory) return;
  if (IsEmpty()) {
    fBitAlignment = Value;
    return;
  }
  TPxBitmap tmp;
  SwitchTo(&tmp);
  fBitAlignment = Value;
  fOrigin = tmp.fOrigin;
  if (Allocate(tmp.fWidth, tmp.fHeight, tmp.fPixelFormat)) {
    CopyRowsFrom(&tmp);
    if (!tmp.fRGBPalette.empty()) fRGBPalette = tmp.fRGBPalette;
    if (tmp.fAlphaChannel) AlphaChannel()->Assign(tmp.fAlphaChannel.get());
    fFull = tmp.fFull;
  }
}

// ------------------------------------------------------------------------------------------------
// palette

TRGB TPxBitmap::GetPalette(int32_t index) const {
  if (index < 0 || index >= PaletteLength()) return TRGB{};
  return fRGBPalette[static_cast<size_t>(index)];
}

void TPxBitmap::SetPalette(int32_t index, TRGB Value) {
  if (index < 0 || index >= PaletteLength()) return;
  fRGBPalette[static_cast<size_t>(index)] = Value;
  // The platform palette has to be updated at once: for px8p the next property getter reads it
  // back and would overwrite the new entry.
  if (fLocation == pxTBitmap) UpdateTBitmapPalette();
}

// Carries the container's palette to the platform bitmap, the opposite of ReadTBitmapPalette.
// Bitmaps that are not 8-bit are left alone, and so are entries beyond the end of a shorter
// container palette.
void TPxBitmap::UpdateTBitmapPalette() {
  if (fBitmap == nullptr || fBitmap->PixelFormat() != pf8bit || fRGBPalette.empty()) return;
  auto& pal = fBitmap->Palette();
  pal.resize(256);
  for (size_t i = 0; i < 256 && i < fRGBPalette.size(); ++i)
    pal[i] = TRGBQuad{fRGBPalette[i].b, fRGBPalette[i].g, fRGBPalette[i].r, 0};
}

void TPxBitmap::ReadTBitmapPalette() {
  fRGBPalette.assign(256, TRGB{});
  if (fBitmap == nullptr) return;
  const auto& pal = fBitmap->Palette();
  for (size_t i = 0; i < 256 && i < pal.size(); ++i)
    fRGBPalette[i] = TRGB{pal[i].rgbBlue, pal[i].rgbGreen, pal[i].rgbRed};
}

void TPxBitmap::CopyPaletteTo(TPxBaseBitmap* Dest) {
  auto* d = dynamic_cast<TPxBitmap*>(Dest);
  if (d == nullptr || d == this) return;
  // Dest loses its old palette even when this image has none, so colours of an earlier picture
  // cannot linger.
  d->fRGBPalette.clear();
  d->fPaletteUsed = 256;
  if (!fRGBPalette.empty()) {
    d->fRGBPalette = fRGBPalette;
    d->fPaletteUsed = fPaletteUsed;
    if (d->fLocation == pxTBitmap) d->UpdateTBitmapPalette();
  }
}

// ------------------------------------------------------------------------------------------------
// alpha channel

TPxBitmap* TPxBitmap::AlphaChannel() {
  if (fIsAlpha) return nullptr;
  if (!fAlphaChannel) fAlphaChannel = CreateAsAlphaChannel(Width(), Height(), fLocation);
  return fAlphaChannel.get();
}

// Takes ownership and marks B as an alpha plane, which makes an 8-bit platform bitmap read as px8g
// whatever its palette. A null B removes the channel.
void TPxBitmap::SetAlphaChannel(std::unique_ptr<TPxBitmap> B) {
  fAlphaChannel = std::move(B);
  if (fAlphaChannel) fAlphaChannel->fIsAlpha = true;
}

// Drops the channel, first blending the picture onto the background when Merge is set. The blend
// works on px24RGB only; other formats lose the channel with their pixels unchanged.
void TPxBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  if (Merge && PixelFormat() == px24RGB && !fAlphaChannel->IsEmpty()) {
    TRGB bg;
    ColorToRGBTriple(BackgroundColor, bg);
    const int32_t w = std::min(Width(), fAlphaChannel->Width()), h = std::min(Height(), fAlphaChannel->Height());
    std::vector<uint8_t> alphaRow(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(alphaRow.data(), fAlphaChannel->GetScanLine(y), alphaRow.size());
      auto* p = static_cast<uint8_t*>(GetScanLine(y));
      for (int32_t x = 0; x < w; ++x, p += 3) {
        // The shifts by 10 and 18 together divide by 256. With alpha 128, a value of 200 over a
        // background of 100 becomes 100 + 100 * 128 / 256 = 150.
        const int32_t a = alphaRow[static_cast<size_t>(x)] << 10;
        p[0] = static_cast<uint8_t>(bg.b + (((p[0] - bg.b) * a) >> 18));
        p[1] = static_cast<uint8_t>(bg.g + (((p[1] - bg.g) * a) >> 18));
        p[2] = static_cast<uint8_t>(bg.r + (((p[2] - bg.r) * a) >> 18));
      }
    }
    CloseWorkingWindow();
  }
  fAlphaChannel.reset();
}

// ------------------------------------------------------------------------------------------------
// platform bitmap and canvas

void TPxBitmap::UpdateFromTBitmap() {
  if (fLocation != pxTBitmap || fBitmap == nullptr) return;
  TPixelFormat vf = fBitmap->PixelFormat();
  if (vf != pf1bit && vf != pf8bit && vf != pf24bit && vf != pf32bit) {
    // Rows of other layouts would be read with the wrong length: bring them to 24 bits.
    fBitmap->SetPixelFormat(pf24bit);
    vf = pf24bit;
  }
  TPxPixelFormat pf;
  switch (vf) {
    case pf1bit: pf = px1g; break;
    case pf8bit: pf = (fIsAlpha || IsGreyRamp(fBitmap->Palette())) ? px8g : px8p; break;
    case pf32bit: pf = px32RGB; break;
    default: pf = px24RGB; break;
  }
  // This test also catches a mere palette change: an 8-bit bitmap given the grey ramp turns from
  // px8p into px8g here.
  if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight || pf != fPixelFormat) {
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    fPixelFormat = pf;
    fBitCount = PxPixelFormatBits(pf);
    fChannelCount = PxPixelFormatChannels(pf);
    fRowLen = fBitmap->RowBytes();
    if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight)) {
      fAlphaChannel->fFullReallocate = true;
      fAlphaChannel->Allocate(fWidth, fHeight, px8g);
    }
    BuildBitmapScanlines();
  }
  if (!fBitmapScanlines.empty() && fBitmapScanlines[0] != fBitmap->Bits()) BuildBitmapScanlines();
  if (fPixelFormat == px8p) ReadTBitmapPalette();
}

// Asking for the canvas moves the picture into a platform bitmap, so row pointers taken earlier
// are no longer valid. Later pixel access sees what was drawn, because both work on the same
// bitmap.
TCanvas* TPxBitmap::Canvas() {
  if (fLocation != pxTBitmap) SetLocation(pxTBitmap);
  if (fBitmap == nullptr) {
    fOwnedBitmap = std::make_unique<TBitmap>();
    fBitmap = fOwnedBitmap.get();
  }
  AdjustCanvasOrientation();
  // A top-left container holds its picture upside down in the platform bitmap: its canvas draws
  // with rows flipped, so that a drawing lands where it is drawn in either origin.
  Canvas_SetFlipRows(fBitmap->Canvas(), fOrigin == pxboTOPLEFT);
  return fBitmap->Canvas();
}

TBitmap* TPxBitmap::VclBitmap() {
  // Called for its effect: it moves the picture and makes sure fBitmap exists before the pointer
  // is returned.
  Canvas();
  return fBitmap;
}

TPxCanvas* TPxBitmap::PxCanvas() {
  // The object is built on the current bitmap's canvas and kept; allocating, freeing or wrapping
  // another image resets it so that it does not refer to a former bitmap.
  if (!fPxCanvas) fPxCanvas = std::make_unique<TPxCanvas>(Canvas());
  return fPxCanvas.get();
}

// Prepares an alpha plane for drawing with an ordinary canvas. -1 means that no alpha drawing is
// under way, so the conversion to an 8-bit grey bitmap runs on leaving that state, and later calls
// just change the colours.
void TPxBitmap::SetCanvasCurrentAlpha(int32_t Value) {
  if (fCanvasCurrentAlpha == -1) {
    SetLocation(pxTBitmap);
    if (PixelFormat() != px8g) SetPixelFormat(px8g);
    if (fBitmap != nullptr && fBitmap->PixelFormat() != pf8bit) fBitmap->SetPixelFormat(pf8bit);
    // The ramp is set before the refresh so that the bitmap is recognised as px8g.
    SetGreyPalette();
    UpdateFromTBitmap();
  }
  if (Value != -1 && fBitmap != nullptr) {
    const auto v = static_cast<uint8_t>(Value);
    TCanvas* c = fBitmap->Canvas();
    // Under the grey ramp, the colour (v, v, v) is entry v, so drawing stores the alpha value
    // itself. Value should lie in 0 to 255, since it is cut to a byte.
    c->Pen()->SetColor(RGB(v, v, v));
    c->Brush()->SetColor(RGB(v, v, v));
  }
  fCanvasCurrentAlpha = Value;
}
