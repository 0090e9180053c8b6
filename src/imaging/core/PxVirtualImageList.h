// Any number of images kept in one temporary backing store, only a few of them in memory at a
// time (least recently used leaves first). An image is handed out as a TPxBitmap on request and
// written back when released changed. The whole list saves to and loads from a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"

// One image of the list; callers use the pointer the adding operation returned. Stored in streams
// as a 56-byte little-endian record.
struct TPxVirtualImage {
  int64_t Pos = 0;         // position of the data block in the store
  int64_t Size = 0;        // size of the data block
  uint8_t* Address = nullptr;  // the block while in memory
  uint8_t HandedOut = 0;
  int32_t OriginalWidth = 0, OriginalHeight = 0;
  uint8_t HasAlpha = 0;
  TPxDataAccess Access = 0;  // access of the current window
  int32_t Width = 0, Height = 0, BitsPerPixel = 0;
  TPxPixelFormat PixelFormat = pxnull;
};

class TPxVirtualImageList : public TObject {
public:
  static constexpr int32_t kRecordSize = 56;

  // The store is allocated at once (262,144 bytes); a store that cannot be made on disk is kept in
  // memory, and one that cannot be made at all raises EInOutError.
  TPxVirtualImageList(const std::string& Descriptor, bool UseDisk);
  ~TPxVirtualImageList() override;
  TPxVirtualImageList(const TPxVirtualImageList&) = delete;
  TPxVirtualImageList& operator=(const TPxVirtualImageList&) = delete;

  void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);
  // The block is in memory afterwards; its bytes are undefined until written.
  TPxVirtualImage* AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount, TPxPixelFormat PixelFormat,
                                 bool HasAlpha);
  TPxVirtualImage* AddPxBitmap(TPxBaseBitmap* bitmap);
  TPxVirtualImage* AddBitmap(TBitmap* bitmap);
  TPxVirtualImage* AddBitmapRect(TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc);
  void CopyToPxBitmap(TPxVirtualImage* image, TPxBitmap* bitmap);
  void CopyFromPxBitmap(TPxVirtualImage* image, TPxBitmap* bitmap);
  // A container owned by the list; the same one (counted) while the image is handed out.
  TPxBitmap* GetBitmap(TPxVirtualImage* image);
  void ReleaseBitmap(TPxBitmap* bitmap, bool changed);
  void ReleaseBitmapByImage(TPxVirtualImage* image, bool changed);
  void Delete(TPxVirtualImage* image);

  int32_t GetImageWidth(TPxVirtualImage* image);
  int32_t GetImageHeight(TPxVirtualImage* image);
  int32_t GetImageBitCount(TPxVirtualImage* image);
  TPxPixelFormat GetImagePixelFormat(TPxVirtualImage* image);
  int32_t GetImageOriginalWidth(TPxVirtualImage* image) const { return image->OriginalWidth; }
  int32_t GetImageOriginalHeight(TPxVirtualImage* image) const { return image->OriginalHeight; }
  void SetImageOriginalWidth(TPxVirtualImage* image, int32_t Value) { image->OriginalWidth = Value; }
  void SetImageOriginalHeight(TPxVirtualImage* image, int32_t Value) { image->OriginalHeight = Value; }
  void* GetImageBits(TPxVirtualImage* image);
  void* GetImagePalette(TPxVirtualImage* image);
  void* GetAlphaBits(TPxVirtualImage* image);
  int64_t GetImageFilePos(TPxVirtualImage* image) const { return image->Pos; }
  int32_t FindImageIndex(TPxVirtualImage* image);
  TPxVirtualImage* GetImageFromIndex(int32_t index);
  int32_t ImageCount();

  int32_t MaxImagesInMemory() const { return fMaxImagesInMemory; }
  void SetMaxImagesInMemory(int32_t Value) { fMaxImagesInMemory = Value; }
  // Number of images whose block is in memory now.
  int32_t ImagesInMemory() const { return fImagesInMemory; }
  int64_t StoreSize() const { return fSize; }
  int64_t InsertPosition() const { return fInsPos; }

  void SaveToStream(TStream& Stream);
  // False for a stream that does not start with the list's text. Records that do not describe
  // their data blocks raise EReadError before anything changes; a short stream raises EReadError.
  bool LoadFromStream(TStream& Stream);

  // Size of an image's data block: rows, palette for px8p, full flag and rows of its alpha.
  static int64_t BlockSize(int32_t Width, int32_t Height, int32_t Bitcount, TPxPixelFormat PixelFormat, bool HasAlpha);

private:
  struct TFreeBlock {
    int64_t Pos;
    int64_t Size;
  };
  struct THandOut {
    TPxVirtualImage* Image;
    std::unique_ptr<TPxBitmap> Bitmap;
    int32_t Count;
  };

  void AllocateStore();
  void ResizeStore();
  void BringIn(TPxVirtualImage* image, TPxDataAccess access);
  void TakeOut(TPxVirtualImage* image);
  void Place(TPxVirtualImage* image, int32_t Width, int32_t Height, int32_t Bitcount, TPxPixelFormat PixelFormat,
             bool HasAlpha);
  void WriteBitmap(TPxVirtualImage* image, TPxBaseBitmap* bitmap);
  void LoadInto(TPxVirtualImage* image, TPxBitmap* bitmap, bool onlyWhenDifferent);
  THandOut* FindHandOut(TPxVirtualImage* image);
  void ClearAll();

  std::unique_ptr<TPxFileBuffer> fmemmap;
  bool fUseDisk;
  int64_t fSize = 262144;
  std::vector<std::unique_ptr<TPxVirtualImage>> fImageInfo;
  std::vector<TPxVirtualImage*> fToDiscardList;
  std::vector<TFreeBlock> fFreeBlocks;
  int64_t fInsPos = 0;
  int64_t fAllocationBlock = 262144;
  int32_t fMaxImagesInMemory = 10;
  int32_t fImagesInMemory = 0;
  std::vector<THandOut> fBmpToRelease;
  int64_t fLastVImageSize = 0;
  std::string fDescriptor;
  std::recursive_mutex fLock;
};
