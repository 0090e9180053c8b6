/*
 * Keeps the pixels of many images as blocks in one backing store and maps only recently used
 * blocks into memory. Adding an image runs Place, which picks a position, grows the store if
 * needed and opens a window; WriteBitmap then fills the block, and LoadInto later turns it back
 * into a bitmap. BringIn and TakeOut open and close windows, keeping fToDiscardList and
 * fImagesInMemory in step. GetBitmap hands out counted containers, and ReleaseBitmap takes them
 * back, writing changed ones to their blocks.
 */
#include "imaging/core/PxVirtualImageList.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxLists.h"
#include "imaging/core/PxProcBasics.h"

namespace {
const char kSignature[] = "VIRTUALIMAGELIST";
constexpr int64_t kPaletteBytes = 768;
// Loading maps the store in pieces of at most this size, so a large list never needs one window
// over everything.
constexpr int64_t kCopyChunk = 1048576;

int64_t RowLen(int32_t Width, int32_t Bitcount) { return PxRowLen64(Width, Bitcount, 32); }

// Lowest byte first whatever the machine's byte order: Put(p, 258, 4) stores 2, 1, 0, 0. n must
// not exceed 8.
void Put(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Get(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool ValidBitcount(int32_t b) { return b == 1 || b == 4 || b == 8 || b == 15 || b == 16 || b == 24 || b == 32 || b == 48; }
}  // namespace

// Negative sizes count as zero. An 8 x 2 px8p image at 8 bits with alpha takes 16 bytes of rows,
// 768 of palette, 1 flag byte and 16 of alpha rows: 801 in all. WriteBitmap, LoadInto and
// GetAlphaBits walk the block in this order, so they must change together with it.
int64_t TPxVirtualImageList::BlockSize(int32_t Width, int32_t Height, int32_t Bitcount, TPxPixelFormat PixelFormat,
                                       bool HasAlpha) {
  const int64_t w = std::max(Width, 0), h = std::max(Height, 0);
  int64_t size = RowLen(static_cast<int32_t>(w), Bitcount) * h;
  if (PixelFormat == px8p) size += kPaletteBytes;
  if (HasAlpha) size += 1 + RowLen(static_cast<int32_t>(w), 8) * h;
  return size;
}

TPxVirtualImageList::TPxVirtualImageList(const std::string& Descriptor, bool UseDisk)
    : fmemmap(std::make_unique<TPxFileBuffer>()), fUseDisk(UseDisk), fDescriptor(Descriptor) {
  AllocateStore();
}

// Hand-outs are dropped without being written back. Windows are closed while the records and
// fmemmap still exist, since TakeOut needs both.
TPxVirtualImageList::~TPxVirtualImageList() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fBmpToRelease.clear();
  for (auto& img : fImageInfo) TakeOut(img.get());
  fImageInfo.clear();
}

// A store that cannot be created would hand out windows that are never written anywhere, so it
// falls back to memory and otherwise refuses.
void TPxVirtualImageList::AllocateStore() {
  if (fmemmap->AllocateFile(fSize, fDescriptor, fUseDisk)) return;
  if (fUseDisk && fmemmap->AllocateFile(fSize, fDescriptor, false)) return;
  throw EInOutError("Unable to create the image store " + fDescriptor);
}

// The caller holds the lock. Windows are closed before DeAllocate because UnMap works on the
// store, and a new store is needed before blocks can be mapped again.
void TPxVirtualImageList::ClearAll() {
  fBmpToRelease.clear();
  for (auto& img : fImageInfo) TakeOut(img.get());
  fImageInfo.clear();
  fToDiscardList.clear();
  fFreeBlocks.clear();
  fImagesInMemory = 0;
  fInsPos = 0;
  fmemmap->DeAllocate();
}

// Brings the store to fSize, which the caller sets first. Windows are closed before the store
// changes, so an image must be mapped again afterwards. The free list goes too: Delete resets
// fInsPos to 0 before calling, and old entries would then overlap newly appended blocks.
void TPxVirtualImageList::ResizeStore() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  fFreeBlocks.clear();
  if (fmemmap->IsAllocated()) {
    for (auto& img : fImageInfo) TakeOut(img.get());
    fmemmap->ReAllocateFile(fSize);
  } else {
    ClearAll();
    AllocateStore();
  }
}

// Address, the discard list and the count change together here. An image without a window is left
// alone, so a second call does nothing.
void TPxVirtualImageList::TakeOut(TPxVirtualImage* image) {
  if (image == nullptr || image->Address == nullptr) return;
  uint8_t* p = image->Address;
  image->Address = nullptr;
  const auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), image);
  if (it != fToDiscardList.end()) fToDiscardList.erase(it);
  --fImagesInMemory;
  fmemmap->UnMap(p);
}

// Opens a window with the requested access, replacing one opened with another access, or marks a
// fitting one as most recently used. Eviction takes the front of the discard list, the least
// recently used. Address stays null for an empty block or a failed mapping.
void TPxVirtualImageList::BringIn(TPxVirtualImage* image, TPxDataAccess access) {
  if (image->Address != nullptr && image->Access != access) TakeOut(image);
  if (image->Address == nullptr) {
    while (fImagesInMemory > fMaxImagesInMemory && !fToDiscardList.empty()) TakeOut(fToDiscardList.front());
    if (image->Size > 0) {
      image->Address = static_cast<uint8_t*>(fmemmap->Map(image->Pos, image->Size, access));
      if (image->Address != nullptr) {
        ++fImagesInMemory;
        fToDiscardList.push_back(image);
      }
    }
  } else {
    const auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), image);
    if (it != fToDiscardList.end()) fToDiscardList.erase(it);
    fToDiscardList.push_back(image);
  }
  image->Access = access;
}

// Takes freed space if a block fits, otherwise appends at fInsPos, then resets the record and maps
// it for writing. An open window must be taken out beforehand: Address is overwritten here, and
// the old window could no longer be closed.
void TPxVirtualImageList::Place(TPxVirtualImage* image, int32_t Width, int32_t Height, int32_t Bitcount,
                                TPxPixelFormat PixelFormat, bool HasAlpha) {
  const int64_t h = BlockSize(Width, Height, Bitcount, PixelFormat, HasAlpha);
  // Joins list neighbours whose blocks touch: {0, 100} and {100, 50} become {0, 150}. The index
  // stays put after a join so that the larger block can take in the next one too.
  for (size_t i = 0; i + 1 < fFreeBlocks.size();) {
    if (fFreeBlocks[i].Pos + fFreeBlocks[i].Size == fFreeBlocks[i + 1].Pos) {
      fFreeBlocks[i].Size += fFreeBlocks[i + 1].Size;
      fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  bool fromFree = false;
  // First fit, for blocks under 4 GiB. With {1000, 500} free and h = 200, the image gets position
  // 1000 and {1200, 300} stays free; an exact fit removes the entry.
  if (h < (int64_t{1} << 32)) {
    for (size_t i = 0; i < fFreeBlocks.size(); ++i) {
      if (fFreeBlocks[i].Size < h) continue;
      image->Pos = fFreeBlocks[i].Pos;
      if (fFreeBlocks[i].Size == h) {
        fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<ptrdiff_t>(i));
      } else {
        fFreeBlocks[i].Pos += h;
        fFreeBlocks[i].Size -= h;
      }
      fromFree = true;
      break;
    }
  }
  if (!fromFree) {
    // The growth step is kept at h or more, so one step is enough. On a new list, h = 270000
    // raises the step from 262144 to 270000 and the store to 532144 bytes.
    if (h > fAllocationBlock) fAllocationBlock = h + fLastVImageSize;
    fLastVImageSize = h;
    image->Pos = fInsPos;
    if (fInsPos + h > fSize) {
      fSize += fAllocationBlock;
      ResizeStore();
    }
  }
  image->Size = h;
  image->Address = nullptr;
  image->HandedOut = 0;
  image->OriginalWidth = Width;
  image->OriginalHeight = Height;
  image->HasAlpha = HasAlpha ? 1 : 0;
  image->Width = Width;
  image->Height = Height;
  image->BitsPerPixel = Bitcount;
  image->PixelFormat = PixelFormat;
  BringIn(image, pxdWrite);
  // Advanced last, so an exception while the store grows or the block is mapped reserves no space
  // for an image that was never added.
  if (!fromFree) fInsPos += h;
}

TPxVirtualImage* TPxVirtualImageList::AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount,
                                                    TPxPixelFormat PixelFormat, bool HasAlpha) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  auto img = std::make_unique<TPxVirtualImage>();
  Place(img.get(), Width, Height, Bitcount, PixelFormat, HasAlpha);
  fImageInfo.push_back(std::move(img));
  return fImageInfo.back().get();
}

void TPxVirtualImageList::WriteBitmap(TPxVirtualImage* image, TPxBaseBitmap* bitmap) {
  uint8_t* p = image->Address;
  if (p == nullptr) return;
  const int32_t w = image->Width, h = image->Height;
  const int64_t rl = RowLen(w, image->BitsPerPixel);
  const size_t n = static_cast<size_t>(std::min<int64_t>(rl, bitmap->Rowlen()));
  for (int32_t k = 0; k < h; ++k) std::memcpy(p + k * rl, bitmap->GetScanLine(h - 1 - k), n);
  p += rl * h;
  if (image->PixelFormat == px8p) {
    std::memset(p, 0, kPaletteBytes);
    if (const void* pal = bitmap->PaletteBuffer())
      std::memcpy(p, pal, static_cast<size_t>(std::min<int64_t>(kPaletteBytes, int64_t{bitmap->PaletteLength()} * 3)));
    p += kPaletteBytes;
  }
  auto* px = dynamic_cast<TPxBitmap*>(bitmap);
  if (image->HasAlpha && px != nullptr && px->HasAlphaChannel()) {
    TPxBitmap* a = px->AlphaChannelOpt();
    *p++ = a->Full() ? 1 : 0;
    const int64_t arl = RowLen(w, 8);
    const size_t an = static_cast<size_t>(std::min<int64_t>(arl, a->Rowlen()));
    for (int32_t k = 0; k < h; ++k) std::memcpy(p + k * arl, a->GetScanLine(h - 1 - k), an);
    a->UnMapAllRows();
  }
  if (px != nullptr) px->UnMapAllRows();
}

TPxVirtualImage* TPxVirtualImageList::AddPxBitmap(TPxBaseBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  auto* px = dynamic_cast<TPxBitmap*>(bitmap);
  const bool alpha = px != nullptr && px->HasAlphaChannel();
  TPxVirtualImage* img = AddBlankImage(bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha);
  if (img == nullptr || img->Address == nullptr) return img;
  WriteBitmap(img, bitmap);
  return img;
}

TPxVirtualImage* TPxVirtualImageList::AddBitmap(TBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TPxBitmap wrap;
  wrap.EncapsulateTBitmap(bitmap, false);
  return AddPxBitmap(&wrap);
}

TPxVirtualImage* TPxVirtualImageList::AddBitmapRect(TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                                                    int32_t dysrc) {
  if (bitmap == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const TPixelFormat vf = bitmap->PixelFormat();
  const int32_t bpp = PxVclPixelFormatBitCount(vf);
  const TPxPixelFormat pf = vf == pf1bit ? px1g : (vf == pf4bit || vf == pf8bit) ? px8p : px24RGB;
  TPxVirtualImage* img = AddBlankImage(dxsrc, dysrc, bpp, pf, false);
  if (img == nullptr || img->Address == nullptr || dxsrc <= 0 || dysrc <= 0) return img;
  // Only the part of the rectangle inside the bitmap is read.
  const int64_t rl = RowLen(dxsrc, bpp);
  const int32_t vw = bitmap->Width(), vh = bitmap->Height();
  for (int32_t k = 0; k < dysrc; ++k) {
    // The rectangle's last row is stored first: with ysrc = 10 and dysrc = 4, k = 0 reads row 13
    // and k = 3 reads row 10.
    const int32_t row = ysrc + dysrc - 1 - k;
    uint8_t* d = img->Address + k * rl;
    std::memset(d, 0, static_cast<size_t>(rl));
    if (row < 0 || row >= vh || xsrc < 0 || xsrc >= vw) continue;
    const int32_t n = std::min(dxsrc, vw - xsrc);
    const auto* s = static_cast<const uint8_t*>(bitmap->ScanLine(row));
    if (vf == pf1bit)
      CopyBitRun(d, s, 0, bitmap->RowBytes(), n, xsrc);
    else if (vf == pf8bit)
      std::memcpy(d, s + xsrc, static_cast<size_t>(n));
    else if (vf == pf24bit)
      std::memcpy(d, s + int64_t{xsrc} * 3, static_cast<size_t>(n) * 3);
  }
  if (pf == px8p) {
    // The palette goes with the indexes, or they would mean nothing.
    uint8_t* pal = img->Address + rl * dysrc;
    std::memset(pal, 0, kPaletteBytes);
    const auto& vp = bitmap->Palette();
    for (size_t i = 0; i < vp.size() && i < 256; ++i) {
      pal[3 * i] = vp[i].rgbBlue;
      pal[3 * i + 1] = vp[i].rgbGreen;
      pal[3 * i + 2] = vp[i].rgbRed;
    }
  }
  return img;
}

// Reads the block in the order WriteBitmap filled it. With onlyWhenDifferent set, a bitmap that
// already matches in size and format is not allocated again.
void TPxVirtualImageList::LoadInto(TPxVirtualImage* image, TPxBitmap* bitmap, bool onlyWhenDifferent) {
  BringIn(image, pxdRead);
  const uint8_t* p = image->Address;
  if (p == nullptr) return;
  const int32_t w = image->Width, h = image->Height;
  if (!onlyWhenDifferent || bitmap->Width() != w || bitmap->Height() != h || bitmap->PixelFormat() != image->PixelFormat) {
    bitmap->SetFullReallocate(true);
    if (!bitmap->Allocate(w, h, image->PixelFormat)) return;
  }
  const int64_t rl = RowLen(w, image->BitsPerPixel);
  const size_t n = static_cast<size_t>(std::min<int64_t>(rl, bitmap->Rowlen()));
  const TPxDataAccess saved = bitmap->Access();
  bitmap->SetAccess(pxdWrite);
  for (int32_t k = 0; k < h; ++k) std::memcpy(bitmap->GetScanLine(h - 1 - k), p + k * rl, n);
  bitmap->UnMapAllRows();
  bitmap->SetAccess(saved);
  p += rl * h;
  if (image->PixelFormat == px8p) {
    for (int32_t i = 0; i < 256; ++i) bitmap->SetPalette(i, TRGB{p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    p += kPaletteBytes;
  }
  // HasAlpha is tested first because without it there is no flag byte and *p could lie past the
  // block. A full channel is dropped, not rebuilt.
  if (!image->HasAlpha || *p != 0) {
    bitmap->RemoveAlphaChannel(false, clWhite);
    return;
  }
  ++p;
  TPxBitmap* a = bitmap->AlphaChannel();
  if (a == nullptr) return;
  a->SetFull(false);
  const int64_t arl = RowLen(w, 8);
  const size_t an = static_cast<size_t>(std::min<int64_t>(arl, a->Rowlen()));
  for (int32_t k = 0; k < h && k < a->Height(); ++k) std::memcpy(a->GetScanLine(h - 1 - k), p + k * arl, an);
  a->UnMapAllRows();
}

TPxVirtualImageList::THandOut* TPxVirtualImageList::FindHandOut(TPxVirtualImage* image) {
  for (auto& h : fBmpToRelease)
    if (h.Image == image) return &h;
  return nullptr;
}

void TPxVirtualImageList::CopyToPxBitmap(TPxVirtualImage* image, TPxBitmap* bitmap) {
  if (image == nullptr || bitmap == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // While an image is handed out, its container may hold edits that the block lacks, so the
  // container is the source.
  if (THandOut* h = FindHandOut(image)) {
    bitmap->Assign(h->Bitmap.get());
    return;
  }
  LoadInto(image, bitmap, false);
}

// Match each successful call with one release: calls for the same image share one container and
// raise its count. The unique_ptr keeps the container's address unchanged when the vector moves
// its entries.
TPxBitmap* TPxVirtualImageList::GetBitmap(TPxVirtualImage* image) {
  if (image == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  BringIn(image, pxdRead);
  if (image->Address == nullptr) return nullptr;
  if (THandOut* h = FindHandOut(image)) {
    ++h->Count;
    return h->Bitmap.get();
  }
  fBmpToRelease.push_back(THandOut{image, std::make_unique<TPxBitmap>(), 1});
  TPxBitmap* b = fBmpToRelease.back().Bitmap.get();
  LoadInto(image, b, true);
  image->HandedOut = 1;
  return b;
}

void TPxVirtualImageList::CopyFromPxBitmap(TPxVirtualImage* image, TPxBitmap* bitmap) {
  if (image == nullptr || bitmap == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  BringIn(image, pxdRead | pxdWrite);
  if (image->Address == nullptr) return;
  const bool alpha = bitmap->HasAlphaChannel();
  if (bitmap->Width() != image->Width || bitmap->Height() != image->Height || bitmap->BitCount() != image->BitsPerPixel ||
      bitmap->PixelFormat() != image->PixelFormat || alpha != (image->HasAlpha != 0)) {
    // Place overwrites Address and HandedOut, so the window is closed first and the flag is saved
    // and put back; the image may still be handed out.
    TakeOut(image);
    const uint8_t handedOut = image->HandedOut;
    Place(image, bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha);
    image->HandedOut = handedOut;
    BringIn(image, pxdRead | pxdWrite);
  }
  WriteBitmap(image, bitmap);
}

// Each release marked as changed writes to the block, not just the last one. After two GetBitmap
// calls Count is 2: the first release leaves 1 and keeps the container, the second destroys it.
// The copy to the block therefore has to precede the erase.
void TPxVirtualImageList::ReleaseBitmap(TPxBitmap* bitmap, bool changed) {
  if (bitmap == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (bitmap->Location() == pxTBitmap) bitmap->UpdateFromTBitmap();
  for (auto it = fBmpToRelease.begin(); it != fBmpToRelease.end(); ++it) {
    if (it->Bitmap.get() != bitmap) continue;
    --it->Count;
    if (changed) CopyFromPxBitmap(it->Image, bitmap);
    if (it->Count <= 0) {
      it->Image->HandedOut = 0;
      fBmpToRelease.erase(it);
    }
    return;
  }
}

void TPxVirtualImageList::ReleaseBitmapByImage(TPxVirtualImage* image, bool changed) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (THandOut* h = FindHandOut(image)) ReleaseBitmap(h->Bitmap.get(), changed);
}

// A pointer that is not in the list is ignored. The image's hand-out is destroyed without being
// written back, whatever its count, so container pointers from GetBitmap end here too.
void TPxVirtualImageList::Delete(TPxVirtualImage* image) {
  if (image == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const auto it = std::find_if(fImageInfo.begin(), fImageInfo.end(), [&](const auto& p) { return p.get() == image; });
  if (it == fImageInfo.end()) return;
  fFreeBlocks.push_back(TFreeBlock{image->Pos, image->Size});
  fBmpToRelease.erase(std::remove_if(fBmpToRelease.begin(), fBmpToRelease.end(),
                                     [&](const THandOut& h) { return h.Image == image; }),
                      fBmpToRelease.end());
  TakeOut(image);
  fImageInfo.erase(it);
  // With no images left, the store goes back to one growth step and appending restarts at 0;
  // ResizeStore clears the free list to match.
  if (fImageInfo.empty()) {
    fSize = fAllocationBlock;
    fInsPos = 0;
    ResizeStore();
  }
}

// Counts rows only, not palettes or alpha; Place still grows the store when space runs out. The
// resize closes open windows.
void TPxVirtualImageList::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
  if (Width <= 0 || Height <= 0 || Bitcount <= 0 || ImageCount <= 0) return;
  fSize += RowLen(Width, Bitcount) * Height * ImageCount;
  ResizeStore();
}

// A handed-out container answers for its image, since the caller may have resized it before
// releasing it. image must not be null. The three getters that follow work the same way.
int32_t TPxVirtualImageList::GetImageWidth(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (THandOut* h = FindHandOut(image)) return h->Bitmap->Width();
  return image->Width;
}

int32_t TPxVirtualImageList::GetImageHeight(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (THandOut* h = FindHandOut(image)) return h->Bitmap->Height();
  return image->Height;
}

int32_t TPxVirtualImageList::GetImageBitCount(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (THandOut* h = FindHandOut(image)) return h->Bitmap->BitCount();
  return image->BitsPerPixel;
}

TPxPixelFormat TPxVirtualImageList::GetImagePixelFormat(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (THandOut* h = FindHandOut(image)) return h->Bitmap->PixelFormat();
  return image->PixelFormat;
}

// Both paths start at the last scan line, which block row 0 holds. A pointer into the block ends
// when its window closes, for example through eviction or a store resize.
void* TPxVirtualImageList::GetImageBits(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (THandOut* h = FindHandOut(image)) return h->Bitmap->GetScanLine(h->Bitmap->Height() - 1);
  BringIn(image, pxdRead);
  return image->Address;
}

void* TPxVirtualImageList::GetImagePalette(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (THandOut* h = FindHandOut(image)) return h->Bitmap->PaletteBuffer();
  BringIn(image, pxdRead);
  if (image->Address == nullptr) return nullptr;
  return image->Address + RowLen(image->Width, image->BitsPerPixel) * image->Height;
}

// On the block path, a nonzero flag byte means a full channel and gives null; otherwise the alpha
// rows start one byte later.
void* TPxVirtualImageList::GetAlphaBits(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!image->HasAlpha) return nullptr;
  if (THandOut* h = FindHandOut(image)) {
    TPxBitmap* a = h->Bitmap->AlphaChannelOpt();
    return a ? a->GetScanLine(a->Height() - 1) : nullptr;
  }
  BringIn(image, pxdRead);
  if (image->Address == nullptr) return nullptr;
  uint8_t* p = image->Address + RowLen(image->Width, image->BitsPerPixel) * image->Height;
  if (image->PixelFormat == px8p) p += kPaletteBytes;
  return *p == 0 ? p + 1 : nullptr;
}

int32_t TPxVirtualImageList::FindImageIndex(TPxVirtualImage* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  for (size_t i = 0; i < fImageInfo.size(); ++i)
    if (fImageInfo[i].get() == image) return static_cast<int32_t>(i);
  return -1;
}

TPxVirtualImage* TPxVirtualImageList::GetImageFromIndex(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (index < 0 || index >= static_cast<int32_t>(fImageInfo.size())) return nullptr;
  return fImageInfo[static_cast<size_t>(index)].get();
}

int32_t TPxVirtualImageList::ImageCount() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return static_cast<int32_t>(fImageInfo.size());
}

// ------------------------------------------------------------------------------------------------
// streams

void TPxVirtualImageList::SaveToStream(TStream& Stream) {
  uint8_t head[4 + 16 + 1 + 4];
  Put(head, 16, 4);
  std::memcpy(head + 4, kSignature, 16);
  head[20] = 1;
  Put(head + 21, fImageInfo.size(), 4);
  Stream.WriteBuffer(head, sizeof head);
  // Closed first, so no block is mapped while CopyTo reads the store. Edits in a handed-out
  // container reach the stream only if it was released as changed before.
  for (auto& img : fImageInfo) TakeOut(img.get());
  for (auto& img : fImageInfo) {
    // Zeroed so that gaps between fields, such as bytes 16 to 19, have fixed content.
    // LoadFromStream relies on the same offsets.
    uint8_t r[kRecordSize] = {};
    Put(r, static_cast<uint64_t>(img->Pos), 8);
    Put(r + 8, static_cast<uint64_t>(img->Size), 8);
    r[20] = img->HandedOut;
    Put(r + 24, static_cast<uint32_t>(img->OriginalWidth), 4);
    Put(r + 28, static_cast<uint32_t>(img->OriginalHeight), 4);
    r[32] = img->HasAlpha;
    r[33] = img->Access;
    Put(r + 36, static_cast<uint32_t>(img->Width), 4);
    Put(r + 40, static_cast<uint32_t>(img->Height), 4);
    Put(r + 44, static_cast<uint32_t>(img->BitsPerPixel), 4);
    r[48] = img->PixelFormat;
    Stream.WriteBuffer(r, kRecordSize);
  }
  for (auto& img : fImageInfo)
    if (img->Size > 0) fmemmap->CopyTo(Stream, img->Pos, img->Size);
}

// Replaces the whole list, but only after all records pass their checks. A count of 0 returns true
// and leaves the current images in place.
bool TPxVirtualImageList::LoadFromStream(TStream& Stream) {
  uint8_t len[4];
  Stream.ReadBuffer(len, 4);
  if (Get(len, 4) != 16) return false;
  char text[16];
  Stream.ReadBuffer(text, 16);
  if (std::memcmp(text, kSignature, 16) != 0) return false;
  uint8_t version;
  Stream.ReadBuffer(&version, 1);
  uint8_t cnt[4];
  Stream.ReadBuffer(cnt, 4);
  const auto n = static_cast<int32_t>(Get(cnt, 4));
  if (n <= 0) return true;
  // Every record is read and checked before the list changes; the sizes are summed in 64 bits.
  const int64_t left = Stream.Size() - Stream.Position();
  if (int64_t{n} * kRecordSize > left) throw EReadError("Virtual image list: stream too short for its records");
  std::vector<std::unique_ptr<TPxVirtualImage>> records;
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t r[kRecordSize];
    Stream.ReadBuffer(r, kRecordSize);
    auto img = std::make_unique<TPxVirtualImage>();
    img->Size = static_cast<int64_t>(Get(r + 8, 8));
    img->OriginalWidth = static_cast<int32_t>(Get(r + 24, 4));
    img->OriginalHeight = static_cast<int32_t>(Get(r + 28, 4));
    img->HasAlpha = r[32] != 0 ? 1 : 0;
    img->Access = r[33];
    img->Width = static_cast<int32_t>(Get(r + 36, 4));
    img->Height = static_cast<int32_t>(Get(r + 40, 4));
    img->BitsPerPixel = static_cast<int32_t>(Get(r + 44, 4));
    img->PixelFormat = static_cast<TPxPixelFormat>(r[48]);
    if (img->Width < 0 || img->Height < 0 || r[48] >= kPxPixelFormatCount || !ValidBitcount(img->BitsPerPixel) ||
        img->Size != BlockSize(img->Width, img->Height, img->BitsPerPixel, img->PixelFormat, img->HasAlpha != 0))
      throw EReadError("Virtual image list: image record " + std::to_string(i) + " does not match its data");
    // The saved position is not used. Blocks are packed anew, so sizes 100 and 50 get positions 0
    // and 100.
    img->Pos = total;
    total += img->Size;
    records.push_back(std::move(img));
  }
  if (total > Stream.Size() - Stream.Position())
    throw EReadError("Virtual image list: stream too short for its images");

  std::lock_guard<std::recursive_mutex> lock(fLock);
  ClearAll();
  fSize = fAllocationBlock;
  // A store must exist before the records move in; otherwise ResizeStore would take its ClearAll
  // branch and throw them away.
  AllocateStore();
  fImageInfo = std::move(records);
  fSize = total + 1;
  ResizeStore();
  for (int64_t pos = 0; pos < total;) {
    // A total of 2500000 bytes is read as two pieces of 1048576 and a last one of 402848.
    const int64_t chunk = std::min(kCopyChunk, total - pos);
    void* w = fmemmap->Map(pos, chunk, pxdWrite);
    try {
      Stream.ReadBuffer(w, chunk);
    } catch (...) {
      fmemmap->UnMap(w);
      throw;
    }
    fmemmap->UnMap(w);
    pos += chunk;
  }
  // Later images are appended after the loaded data; left at 0, the position would put the next
  // one over the first.
  fInsPos = total;
  return true;
}
