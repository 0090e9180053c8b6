/*
 * Connects the format registry to the codecs by giving each format a reader, writer and signature
 * test of one common shape. PxRegisterCodecRoutes installs the LZW hooks and then registers the
 * routes. The readers treat a preview and a null bitmap alike and, for most formats, ask the codec
 * for the parameters alone. Where a codec returns a transparency mask, TakeMask moves it into the
 * bitmap's alpha channel. Failure travels through the abort flag of the progress record, since
 * readers and writers return nothing. PSD needs the most work here, as its picture may have to be
 * composed from layers.
 */
#include "imaging/codecs/CodecRoutes.h"

#include <atomic>
#include <memory>

#include "imaging/codecs/BmpFilt.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/codecs/GifFilter.h"
#include "imaging/codecs/GifLZW.h"
#include "imaging/codecs/IcoFilter.h"
#include "imaging/codecs/PsPdfFilter.h"
#include "imaging/codecs/PxmFilter.h"
#include "imaging/codecs/RawBitmapFilter.h"
#include "imaging/codecs/TgaFilter.h"
#include "imaging/codecs/PcxFilter.h"
#include "imaging/codecs/PxDICOM.h"
#include "imaging/codecs/PxPSD.h"
#include "imaging/codecs/TifLZW.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxMask.h"
#include "imaging/io/PxFileFormats.h"

namespace {

// A returned mask becomes the bitmap's alpha channel.
void TakeMask(TPxBitmap* Bitmap, std::unique_ptr<TPxMask>& Mask, TProgressRec& Progress) {
  // The mask is used only if the read was not aborted and both sizes match exactly, so a partial
  // or foreign mask never reaches the alpha channel. In all other cases it is simply dropped, and
  // the caller's pointer is empty afterwards either way.
  if (Mask && Bitmap && !PxCodecAborted(Progress) && !Bitmap->IsEmpty() && Mask->Width() == Bitmap->Width() &&
      Mask->Height() == Bitmap->Height())
    Bitmap->AlphaChannel()->CopyFromTPxMask(Mask.get());
  Mask.reset();
}

}  // namespace

void PxInstallDefaultCodecHooks() {
  // Each slot is filled only while empty, so a coder the program has set earlier is kept. Calling
  // this again therefore changes nothing.
  TPxGlobalSettings* gs = PxGetGlobalSettings();
  if (!gs->DefTIFF_LZWDECOMPFUNC()) gs->SetDefTIFF_LZWDECOMPFUNC(TIFFLZWDecompress);
  if (!gs->DefTIFF_LZWCOMPFUNC()) gs->SetDefTIFF_LZWCOMPFUNC(TIFFLZWCompress);
  if (!gs->DefGIF_LZWDECOMPFUNC()) gs->SetDefGIF_LZWDECOMPFUNC(GIFLZWDecompress);
  if (!gs->DefGIF_LZWCOMPFUNC()) gs->SetDefGIF_LZWCOMPFUNC(GIFLZWCompress);
}

void PxRegisterCodecRoutes() {
  // The hooks go in first because the GIF update below depends on them.
  PxInstallDefaultCodecHooks();
  // A registry built already learns that GIF can now be read and written; one built later sees
  // the hooks itself. (Building it from here would ask for the routes being registered.)
  if (PxGetGlobalSettings()->FileFormats()) UpdateGIFFormatAvailability();
  // The arguments after the format are reader, writer and signature test. A null reader or writer
  // marks a direction that has no route: cursors and DICOM are only read, PS and PDF only written.
  PxRegisterCodec(iofmtTIFF, TIFFFrontRead, TIFFFrontWrite, TIFFFrontTry);
  PxRegisterCodec(iofmtGIF, GIFFrontRead, GIFFrontWrite);
  PxRegisterCodec(iofmtBMP, BMPFrontRead, BMPFrontWrite);
  // The lambda drops the file type, which the codec's own test does not take.
  PxRegisterCodec(iofmtICO, ICOFrontRead, ICOFrontWrite, [](TStream& S, int32_t) { return ICOTryStream(S); });
  PxRegisterCodec(iofmtCUR, CURFrontRead, nullptr, [](TStream& S, int32_t) { return CURTryStream(S); });
  PxRegisterCodec(iofmtPXM, PXMFrontRead, PXMFrontWrite, [](TStream& S, int32_t) { return PXMTryStream(S); });
  PxRegisterCodec(iofmtWBMP, WBMPFrontRead, WBMPFrontWrite);
  // Raw data fill the picture as it is sized; there is nothing to read without one.
  PxRegisterCodec(iofmtBMPRAW,
                  [](TStream& S, TPxBitmap* B, TIOParamsVals& P, bool Preview, TProgressRec& Pr) {
                    // For a preview or without a bitmap nothing is read, and neither the
                    // parameters nor the abort flag change.
                    if (!Preview && B) BMPRAWReadStream(S, B, P, Pr);
                  },
                  BMPRAWWriteStream);
  PxRegisterCodec(iofmtPS, nullptr, PSWriteStream);
  PxRegisterCodec(iofmtPDF, nullptr, PDFWriteStream);
  PxRegisterCodec(iofmtTGA, TGAFrontRead, TGAFrontWrite, [](TStream& S, int32_t) { return TGATryStream(S); });
  PxRegisterCodec(iofmtPCX, PCXFrontRead, PCXFrontWrite);
  PxRegisterCodec(iofmtDCX, DCXFrontRead, DCXFrontWrite, DCXFrontTry);
  PxRegisterCodec(iofmtDICOM, DICOMFrontRead, nullptr, DICOMFrontTry);
  PxRegisterCodec(iofmtPSD, PSDFrontRead, PSDFrontWrite, PSDFrontTry);
}

void BMPFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  const bool paramsOnly = Preview || !Bitmap;
  // The last argument is true when only parameters are wanted or when BMP_HandleTransparency is
  // off. The same setting is handed to the writer in BMPFrontWrite, so both directions follow one
  // switch.
  BMPReadStream(Stream, Bitmap, 0, Params, Progress, paramsOnly, false, mask,
                paramsOnly || !Params.BMP_HandleTransparency());
  TakeMask(Bitmap, mask, Progress);
}

void BMPFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  BMPWriteStream(Stream, Bitmap, Params, Progress, Params.BMP_HandleTransparency());
}

void GIFFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  int32_t count = 0;
  // The count the codec fills in is not passed on; callers of this route get only the picture and
  // the parameters.
  GIFReadStream(Stream, Bitmap, count, Params, Progress, Preview || !Bitmap, mask, false);
  TakeMask(Bitmap, mask, Progress);
}

void GIFFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  GIFWriteStream(Stream, Bitmap, Params, Progress);
}

void TIFFFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  int32_t pages = 0;
  const bool paramsOnly = Preview || !Bitmap;
  // Offsets count from where the TIFF starts in the stream.
  const bool wasAborted = PxCodecAborted(Progress);
  // The abort state from before this call was saved so that the reset below undoes only an abort
  // raised during this read; an earlier cancel stands. The reset also needs at least one page and
  // a missing size, so a stream without pages still fails. Aborting cannot be null at the reset,
  // because PxCodecAborted has just found it set.
  TIFFReadStream(Bitmap, Stream, pages, &Params, Progress, paramsOnly, mask, true, paramsOnly, false, false, nullptr);
  // An image-less page (the EXIF blocks of JPEG files and of stored parameters) has its
  // parameters read all the same: for the parameters alone that is no failure.
  if (paramsOnly && !wasAborted && PxCodecAborted(Progress) && pages > 0 && (Params.Width() <= 0 || Params.Height() <= 0))
    *Progress.Aborting = false;
  TakeMask(Bitmap, mask, Progress);
}

void TIFFFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  TIFFWriteStream(Stream, false, Bitmap, Params, Progress);
}

bool TIFFFrontTry(TStream& Stream, int32_t FileType) {
  (void)FileType;
  return TIFFTryStream(Stream);
}

void ICOFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  const bool paramsOnly = Preview || !Bitmap;
  ICOReadStream(Stream, Bitmap, Params, paramsOnly, Progress, mask, paramsOnly);
  TakeMask(Bitmap, mask, Progress);
}

void ICOFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  std::vector<TIOICOSize> sizes;
  std::vector<int32_t> bits;
  // The first entry whose cx is not positive ends the list: widths 16, 32, 0, 48 give two icons.
  // The two vectors must stay in step, since entry i of ICO_BitCount is the depth for size i;
  // ICO_BitCount must be at least as long as the used part of ICO_Sizes.
  for (size_t i = 0; i < Params.ICO_Sizes.size() && Params.ICO_Sizes[i].cx > 0; ++i) {
    sizes.push_back(Params.ICO_Sizes[i]);
    bits.push_back(Params.ICO_BitCount[i]);
  }
  ICOWriteStream(Stream, Bitmap, Params, Progress, sizes, bits);
}

void CURFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  const bool paramsOnly = Preview || !Bitmap;
  // Takes the same path as ICOFrontRead, with paramsOnly passed twice: once to limit the read and
  // once as the final argument after the mask.
  CURReadStream(Stream, Bitmap, Params, paramsOnly, Progress, mask, paramsOnly);
  TakeMask(Bitmap, mask, Progress);
}

void PXMFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  // No mask comes back from this codec call, so there is no TakeMask step; the same holds for
  // WBMP, PCX, DCX and DICOM.
  PXMReadStream(Stream, Bitmap, Params, Progress, Preview || !Bitmap);
}

void PXMFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  PXMWriteStream(Stream, Bitmap, Params, Progress);
}

void WBMPFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  WBMPReadStream(Stream, Bitmap, Params, Progress, Preview || !Bitmap);
}

void WBMPFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  WBMPWriteStream(Stream, Bitmap, Params, Progress);
}

void TGAFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  const bool paramsOnly = Preview || !Bitmap;
  TGAReadStream(Stream, Bitmap, Params, Progress, paramsOnly, mask, paramsOnly);
  TakeMask(Bitmap, mask, Progress);
}

void TGAFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  std::unique_ptr<TPxMask> mask;
  // The writer takes a separate mask, so the alpha channel is copied into one that lives until the
  // write is done. Without an alpha channel a null pointer is passed.
  if (Bitmap && Bitmap->HasAlphaChannel()) {
    mask = std::make_unique<TPxMask>();
    Bitmap->AlphaChannel()->CopyToTPxMask(mask.get());
  }
  TGAWriteStream(Stream, Bitmap, Params, Progress, mask.get());
}

// The codec is told how many bytes are left from the current position: at position 100 of a
// 1000-byte stream that is 900. The stream must therefore stand at the start of the picture when
// this is called.
void PCXFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  // The picture runs to the stream's end, where its 256-colour table lies.
  PCXReadStream(Stream, Bitmap, Params, Stream.Size() - Stream.Position(), Progress, Preview || !Bitmap);
}

void PCXFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  PCXWriteStream(Stream, Bitmap, Params, Progress);
}

void DCXFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  DCXReadStream(Stream, Bitmap, Params, Progress, Preview || !Bitmap);
}

void DCXFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  DCXWriteStream(Stream, Bitmap, Params, Progress);
}

bool DCXFrontTry(TStream& Stream, int32_t FileType) {
  (void)FileType;
  return DCXTryStream(Stream);
}

void DICOMFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  DICOMReadStream(Stream, Params, Bitmap, Progress, Preview || !Bitmap);
}

bool DICOMFrontTry(TStream& Stream, int32_t FileType) {
  (void)FileType;
  return DICOMTryStream(Stream);
}

void PSDFrontRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress) {
  // Without a layered view the picture is wanted: layers are read only when there is one, whose
  // alpha channel then becomes the picture's, placed where the layer stands.
  const int64_t start = Stream.Position();
  TPxLayerList layers;
  TPxBitmap scratch;
  TPxPSDDocument doc;
  // A preview still gets a real bitmap, the scratch one, which is thrown away on return. Otherwise
  // the merged picture goes straight into Bitmap, while layers and doc are filled for the
  // decisions below.
  PSDReadStream(Stream, Preview || !Bitmap ? &scratch : Bitmap, Params, Progress, false, &layers, &doc);
  // Previews, aborted or empty reads and thumbnails end here, so the code below can rely on a
  // decoded full picture.
  if (Preview || !Bitmap || PxCodecAborted(Progress) || Bitmap->IsEmpty() || Params.GetThumbnail()) return;
  if (!doc.RealMerged) {
    // Saved without its merged picture, the file holds a blank stand-in: the picture is what the
    // layers give, read again with all of them.
    Stream.SetPosition(start);
    // The second read gets its own abort flag and progress record. If it fails, the caller's flag
    // stays clear and the picture from the first read is kept.
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    TPxLayerList all;
    TPxBitmap none;
    PSDReadStream(Stream, &none, Params, progress, true, &all);
    // Masks are entries of the same list as the layers, so they must be applied before the next
    // loop leaves them out.
    PxApplyPSDLayerMasks(all);
    TPxLayerList shown;
    // Moving a layer out leaves an empty pointer behind in all, so that list must not be walked
    // again after this loop.
    for (auto& l : all)
      if (!l->IsMask) shown.push_back(std::move(l));
    PxApplyPSDClipping(shown);
    TPxBitmap composed;
    // The layers are drawn onto a canvas of the size the first read gave. On success the composed
    // picture replaces the old one and the alpha step below is skipped; otherwise control falls
    // through to it.
    if (!abort && !shown.empty() && PSDComposeLayers(shown, Bitmap->Width(), Bitmap->Height(), &composed)) {
      Bitmap->Assign(&composed);
      return;
    }
  }
  TPxLayer* only = nullptr;
  int32_t count = 0;
  for (auto& l : layers)
    if (!l->IsMask) {
      only = l.get();
      ++count;
    }
  // The alpha channel is taken over only when there is exactly one layer besides masks, as several
  // would leave no single channel to choose. Testing count first also protects only, which is null
  // when no layer was found.
  if (count != 1 || !only->Bitmap->HasAlphaChannel()) return;
  TPxBitmap* src = only->Bitmap->AlphaChannel();
  TPxBitmap* dst = Bitmap->AlphaChannel();
  if (!dst) return;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* d = dst->ScanLine(y);
    // Picture coordinates become layer coordinates by subtracting the layer's position. With PosX
    // 10, picture column 12 reads layer column 2, while column 5 gives -5, lies outside the layer
    // and gets alpha 0. Positions may be negative, in which case the layer's cut-off part is
    // skipped.
    const int32_t sy = y - only->PosY;
    for (int32_t x = 0; x < Bitmap->Width(); ++x) {
      const int32_t sx = x - only->PosX;
      d[x] = sy >= 0 && sy < src->Height() && sx >= 0 && sx < src->Width() ? src->ScanLine(sy)[sx] : 0;
    }
  }
}

void PSDFrontWrite(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  // The writer expects a layer list; the empty one means that the picture comes from Bitmap alone.
  TPxLayerList none;
  PSDWriteStream(Stream, Params, Progress, Bitmap, none);
}

bool PSDFrontTry(TStream& Stream, int32_t FileType) {
  (void)FileType;
  // The decision rests on the stream, not on the file type, which the registry's signature
  // requires but this test ignores. The TIFF, DCX and DICOM tests do the same.
  return PSDTryStream(Stream);
}
