#include "imaging/io/PxEXIFBlock.h"

#include <atomic>
#include <cstring>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxFileFormats.h"

namespace {
constexpr int32_t MaxThumbnailSide = 400;
}

bool PxLoadEXIFFromBuffer(const uint8_t* Data, int32_t Length, TIOParamsVals& Params) {
  if (!Data || Length < 6 || !PxIsEXIFHeader(Data, Length)) return false;
  const TPxReadImageStream reader = PxCodecRoute(iofmtTIFF).ReadStream;
  if (!reader) return false;
  TIOParamsVals tmp(Params.PixoIO());
  TPxMemStream ms(const_cast<uint8_t*>(Data) + 6, Length - 6);
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    reader(ms, nullptr, tmp, true, progress);
  } catch (const Exception&) {
    return false;
  }
  // A block has no image, which a TIFF reader may report as a failure after it has read the tags:
  // the tags count.
  PxCopyEXIFParams(tmp, Params, false);
  Params.SetEXIF_HasEXIFData(true);

  // Page 1, the thumbnail: its size is looked at before any pixel is decoded.
  auto thumb = std::make_unique<TPxBitmap>();
  try {
    tmp.SetImageIndex(1);
    ms.SetPosition(0);
    aborting = false;
    reader(ms, nullptr, tmp, true, progress);
    if (!aborting && tmp.Width() > 0 && tmp.Height() > 0 && tmp.Width() <= MaxThumbnailSide &&
        tmp.Height() <= MaxThumbnailSide) {
      ms.SetPosition(0);
      reader(ms, thumb.get(), tmp, false, progress);
      if (aborting) thumb->FreeImage(true);
    }
  } catch (const Exception&) {
    thumb->FreeImage(true);
  }
  if (!thumb->IsEmpty()) PxApplyEXIFOrientation(thumb.get(), Params.TIFF_Orientation());
  Params.SetEXIF_Bitmap(std::move(thumb));
  return true;
}

void PxSaveEXIFToBuffer(TIOParamsVals& Params, std::vector<uint8_t>& Buffer, bool WithHeader) {
  Buffer.clear();
  const TPxWriteImageStream writer = PxCodecRoute(iofmtTIFF).WriteStream;
  if (!writer) return;
  TMemoryStream ms;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  writer(ms, nullptr, Params, progress);
  if (aborting || ms.Size() <= 0) return;
  const size_t head = WithHeader ? 6 : 0;
  Buffer.resize(head + static_cast<size_t>(ms.Size()));
  if (WithHeader) std::memcpy(Buffer.data(), "Exif\0\0", 6);
  std::memcpy(Buffer.data() + head, ms.Memory(), static_cast<size_t>(ms.Size()));
}
