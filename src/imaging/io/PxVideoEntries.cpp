// TPixoIO's video and media entries (AVI reading and writing, media files through TPxDirectShow),
// the frame count of any file and moving between frames.
#include <algorithm>

#include "imaging/codecs/GifFilter.h"
#include "imaging/codecs/IcoFilter.h"
#include "imaging/codecs/PcxFilter.h"
#include "imaging/codecs/PxDICOM.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxHDPhoto.h"
#include "imaging/processing/PixoProc.h"
#include "imaging/io/PxIOThread.h"

namespace {

void SetDefaultDPI(TIOParamsVals& P) {
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  // The format stores no resolution: the default is assumed.
  P.SetAssumedDpi(gs->DefaultDPIX(), gs->DefaultDPIY());
}

void SetFrameSize(TIOParamsVals& P, int32_t W, int32_t H) {
  P.SetWidth(W);
  P.SetHeight(H);
  P.SetOriginalWidth(W);
  P.SetOriginalHeight(H);
}

}  // namespace

// ---------------------------------------------------------------- AVI

int32_t TPixoIO::OpenAVIFile(const std::string& FileName) {
  fAborting = false;
  CloseAVIFile();
  TIOParamsVals& p = *fParams;
  p.SetImageCount(0);
  p.SetFileName(FileName);
  p.SetFileType(0);
  // The reader stays local until it has opened, so fAVI_gf is either null or an opened file, which
  // LoadFromAVI's test relies on. After a failure the parameters already carry the new name and an
  // image count of 0.
  auto avi = std::make_unique<TPxDirectShow>();
  if (!avi->Open(FileName, true)) {
    fAborting = true;
    return 0;
  }
  p.SetImageCount(avi->FrameCount());
  p.SetAVI_FrameDelayTime(avi->AverageTimePerFrame() * 1000);
  fAVI_gf = std::move(avi);
  return fAVI_gf->FrameCount();
}

void TPixoIO::LoadFromAVI(int32_t FrameIndex) {
  if (MustRunAsync()) {
    TPxIOThread::CreateLoadSaveIndex(this, &TPixoIO::LoadFromAVI, FrameIndex);
    return;
  }
  // The tests below run in order: the open file is checked before its frame count is asked, and
  // the index before a frame is grabbed. Valid indexes run from 0 to FrameCount() - 1.
  fAborting = false;
  // A frame that is not there, or does not decode, is a failed load (not a silent no-op).
  if (!PrepareBitmap() || !fAVI_gf || FrameIndex < 0 || FrameIndex >= fAVI_gf->FrameCount() ||
      !fAVI_gf->GrabFrame(FrameIndex, *fPxBitmap)) {
    Fail();
    return;
  }
  TIOParamsVals& p = *fParams;
  p.SetImageCount(fAVI_gf->FrameCount());
  p.SetAVI_FrameDelayTime(fAVI_gf->AverageTimePerFrame() * 1000);
  // Describes the depth the file reports: 8 bits is one sample of 8, 15 bits is three of 5, and
  // depths without a case, such as 24, count as three of 8.
  switch (fAVI_gf->BitCount()) {
    case 1: p.SetBitsPerSample(1), p.SetSamplesPerPixel(1); break;
    case 4: p.SetBitsPerSample(4), p.SetSamplesPerPixel(1); break;
    case 8: p.SetBitsPerSample(8), p.SetSamplesPerPixel(1); break;
    case 15: p.SetBitsPerSample(5), p.SetSamplesPerPixel(3); break;
    default: p.SetBitsPerSample(8), p.SetSamplesPerPixel(3); break;
  }
  SetDefaultDPI(p);
  SetFrameSize(p, fPxBitmap->Width(), fPxBitmap->Height());
  p.FreeColorMap();
  Update();
  DoFinishWork();
}

TPxCreateAVIFileResult TPixoIO::CreateAVIFile(const std::string& FileName, double Rate, const std::string& Codec) {
  fAborting = false;
  CloseAVIFile();
  // CloseAVIFile raises the flag when the previous file cannot be finished; cleared again, it
  // speaks only of the new one.
  fAborting = false;
  std::string codec = Codec;
  // Without a codec the user chooses one; nobody to ask, or a cancel, gives no compressor.
  if (codec.empty() && !(PxAVICompressorChooserHook && PxAVICompressorChooserHook(codec) && !codec.empty())) {
    fAborting = true;
    return pxaviNOCOMPRESSOR;
  }
  auto writer = std::make_unique<TPxAVIWriter>();
  const TPxCreateAVIFileResult r = writer->Prepare(codec, Rate);
  if (r != pxaviOK) {
    fAborting = true;
    return r;
  }
  // The codec has been accepted by now, so a failure here concerns the file and is thrown, not
  // returned. The writer is still local and is destroyed on the way out, leaving no AVI open.
  if (!writer->Create(FileName)) throw EInvalidGraphic("unable to create AVI file");
  fAVI_avs = std::move(writer);
  fAVI_idx = 0;
  return pxaviOK;
}

void TPixoIO::SaveToAVI() {
  // Without an open writer or a bitmap the call does nothing and leaves fAborting alone; a frame
  // that cannot be added sets it. The frame size comes from the parameters, not from the bitmap,
  // and fAVI_idx counts only frames that were added.
  if (!fAVI_avs || !fPxBitmap) return;
  if (!PrepareBitmap() || fPxBitmap->IsEmpty() || !fAVI_avs->AddFrame(*fPxBitmap, fParams->Width(), fParams->Height())) {
    fAborting = true;
    return;
  }
  ++fAVI_idx;
}

// Finish has to run before the writer is destroyed, and its failure reaches the caller only
// through fAborting. With nothing open the call has no effect, so it can be repeated.
void TPixoIO::CloseAVIFile() {
  if (fAVI_avs) {
    if (!fAVI_avs->Finish()) fAborting = true;
    fAVI_avs.reset();
  }
  fAVI_gf.reset();
}

// ---------------------------------------------------------------- media files

int32_t TPixoIO::OpenMediaFile(const std::string& FileName) {
  CloseMediaFile();
  // Set first and cleared only once the file is open with a positive duration, so the early return
  // reports a failure.
  fAborting = true;
  auto media = std::make_unique<TPxDirectShow>();
  if (!media->Open(FileName) || media->Duration() <= 0) return 0;
  const int32_t frames = media->FrameCount();
  // Our positions count frames, so one frame is one position unit.
  fOpenMediaFileMul = 1;
  // A duration of 8 over 200 frames gives 40.
  fOpenMediaFileRate = media->Duration() / frames * 1000;
  fAborting = false;
  TIOParamsVals& p = *fParams;
  p.SetImageCount(frames);
  p.SetFileType(0);
  p.SetFileName(FileName);
  SetFrameSize(p, media->Width(), media->Height());
  fOpenMediaFile = std::move(media);
  return frames;
}

void TPixoIO::LoadFromMediaFile(int32_t FrameIndex) {
  if (!fOpenMediaFile) return;
  fParams->SetImageIndex(FrameIndex);
  if (!PrepareBitmap() || !fOpenMediaFile->GrabFrame(FrameIndex * fOpenMediaFileMul, *fPxBitmap)) {
    fAborting = true;
    return;
  }
  TIOParamsVals& p = *fParams;
  p.SetMEDIAFILE_FrameDelayTime(fOpenMediaFileRate);
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(3);
  SetDefaultDPI(p);
  SetFrameSize(p, fPxBitmap->Width(), fPxBitmap->Height());
  Update();
}

void TPixoIO::CloseMediaFile() { fOpenMediaFile.reset(); }

// ---------------------------------------------------------------- frames of any file

int32_t TPixoIO::GetFileFramesCount(const std::string& FileName) {
  // The extension alone picks the counting method. Unknown extensions and AVI are tried as media
  // files through a temporary TPixoIO, so no media file the caller has open is replaced. Formats
  // that reach the default answer 1 without the file being opened.
  const TPxFileFormatInfo* info = FormatInfoByExtension(PxExtractFileExt(FileName, false));
  const int32_t id = info ? info->FileType : 0;
  if (id == 0 || id == iofmtAVI) {
    TPixoIO media;
    const int32_t n = media.OpenMediaFile(FileName);
    media.CloseMediaFile();
    return n;
  }
  try {
    switch (id) {
      case iofmtTIFF: {
        TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
        return TIFFGetImageCount(fs);
      }
      case iofmtGIF: return GIFScanFrames(FileName, -1, false);
      case iofmtICO: {
        TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
        return ICOGetImageCount(fs);
      }
      case iofmtDCX: {
        TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
        return DCXGetImageCount(fs);
      }
      case iofmtDICOM: return DICOMGetFileImageCount(FileName);
      case iofmtHDP: return HDPGetFrameCount(FileName);
      default: return 1;
    }
  } catch (const Exception&) {
    return 0;  // a file that cannot be opened or read has no frames to count
  }
}

int32_t TPixoIO::Seek(TPxIOSeekDestination Destination, const std::string& FileName) {
  TIOParamsVals& p = *fParams;
  const int32_t current = p.ImageIndex();
  int32_t index = 0;
  switch (Destination) {
    case pxioSeekFirst: index = 0; break;
    case pxioSeekPrior: index = std::max(0, current - 1); break;
    case pxioSeekNext: index = std::min(p.ImageCount() - 1, current + 1); break;
    case pxioSeekLast: index = p.ImageCount() - 1; break;
  }
  // With an image count of 0, seeking the last frame gives -1, which becomes 0 here.
  index = std::max(index, 0);
  // A view that shows frames from its own source is told the index and shows it itself.
  if (fPixoView) {
    // The index has to be in the parameters before UpdateFrame runs; if the view declines, the old
    // one returns and the file is loaded below where needed.
    p.SetImageIndex(index);
    if (fPixoView->UpdateFrame()) return index;
    p.SetImageIndex(current);
  }
  const std::string file = FileName.empty() ? p.FileName() : FileName;
  // A seek that lands on the current frame, such as next on index 4 of 5 frames, loads nothing
  // unless a file name is given.
  if (!FileName.empty() || index != current) {
    p.SetImageIndex(index);
    LoadFromFile(file);
  }
  return index;
}
