// Inserting, replacing and deleting pages of TIFF files and streams and frames of GIF files.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "imaging/codecs/GifFilter.h"
#include "imaging/codecs/PcxFilter.h"
#include "imaging/codecs/TiffFilt.h"
#include "imaging/io/PxFormatEntries.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxStreams.h"
#include "platform/StreamedSave.h"

struct TPxMultiPageEntries {
  using TWork = std::function<int32_t(TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress)>;
  // The entry protocol: the picture prepared, the work, Aborting when it gave nothing, the
  // finish-work notification on every path.
  static int32_t Run(TPixoIO& IO, const TWork& Work) {
    IO.fAborting = true;
    if (!IO.PrepareBitmap()) {
      IO.DoFinishWork();
      return 0;
    }
    IO.fAborting = false;
    TProgressRec progress = IO.MakeProgress();
    int32_t n = 0;
    try {
      n = Work(IO.fPxBitmap, *IO.fParams, progress);
    } catch (...) {
      IO.fAborting = true;
      IO.DoFinishWork();
      throw;
    }
    if (n <= 0) IO.fAborting = true;
    IO.DoFinishWork();
    return IO.fAborting ? 0 : n;
  }
  static bool Aborting(TPixoIO& IO) { return IO.fAborting; }
};

namespace {
// The TIFF of a file, optionally without one page, with the picture inserted; the file replaced
// only when both steps succeeded. The file is read through a buffer and the new one written
// straight into the temporary file that takes its place.
int32_t TiffFileInsert(TPixoIO& IO, const std::string& FileName, bool Replace) {
  return TPxMultiPageEntries::Run(IO, [&](TPxBitmap* B, TIOParamsVals& P, TProgressRec& Progress) {
    TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    TPxBufferedReadStream in(&f, 1 << 16, false);
    const int32_t pages = TIFFGetImageCount(in);
    in.SetPosition(0);
    if (pages <= 0) return 0;
    bool fresh = false;
    const int32_t k = P.TIFF_ImageIndex();
    if (Replace) {
      if (k < 0 || k >= pages) return 0;  // no such page to replace
      fresh = pages == 1;                 // the only page: the picture becomes the whole file
    }
    int32_t n = 0;
    SaveStreamAtomically(FileName, [&](TStream& out) {
      if (Replace && !fresh) {
        if (TIFFCopyWithoutPages(in, out, &k, 1) <= 0) return false;
      } else if (!fresh) {
        PxStreamCopy(out, in, 0);
      }
      out.SetPosition(0);
      n = TIFFWriteStream(out, !fresh, B, P, Progress);
      return n > 0 && !PxCodecAborted(Progress);
    });
    return PxCodecAborted(Progress) ? 0 : n;
  });
}
}  // namespace

int32_t InsertToFileTIFF(TPixoIO& IO, const std::string& FileName) { return TiffFileInsert(IO, FileName, false); }
int32_t ReplaceFileTIFF(TPixoIO& IO, const std::string& FileName) { return TiffFileInsert(IO, FileName, true); }

int32_t InsertToStreamTIFF(TPixoIO& IO, TStream& Stream) {
  return TPxMultiPageEntries::Run(IO, [&](TPxBitmap* B, TIOParamsVals& P, TProgressRec& Progress) {
    Stream.SetPosition(0);
    return TIFFWriteStream(Stream, true, B, P, Progress);
  });
}

int32_t ReplaceStreamTIFF(TPixoIO& IO, TStream& Stream) {
  return TPxMultiPageEntries::Run(IO, [&](TPxBitmap* B, TIOParamsVals& P, TProgressRec& Progress) {
    const int64_t at = Stream.Position();
    const int32_t pages = TIFFGetImageCount(Stream);
    Stream.SetPosition(at);
    const int32_t k = P.TIFF_ImageIndex();
    // The stream's own pages stay when another one takes their place: a single page cannot be
    // removed from a stream that keeps its length, so it is refused.
    if (pages <= 1 || k < 0 || k >= pages) return 0;
    if (TIFFDeletePage(Stream, k) <= 0) return 0;
    Stream.SetPosition(at);
    return TIFFWriteStream(Stream, true, B, P, Progress);
  });
}

int32_t InsertToFileGIF(TPixoIO& IO, const std::string& FileName) {
  return TPxMultiPageEntries::Run(IO, [&](TPxBitmap* B, TIOParamsVals& P, TProgressRec& Progress) {
    P.SetGIF_WinWidth(std::max(P.GIF_WinWidth(), B->Width() + P.GIF_XPos()));
    P.SetGIF_WinHeight(std::max(P.GIF_WinHeight(), B->Height() + P.GIF_YPos()));
    const int32_t n = GIFInsertToFile(FileName, B, P, Progress);
    if (n <= 0 || PxCodecAborted(Progress)) return 0;
    GIFInsertLoopExtension(FileName, 0, P.GIF_WinWidth(), P.GIF_WinHeight());
    return n;
  });
}

int32_t ReplaceFileGIF(TPixoIO& IO, const std::string& FileName) {
  // Only an existing frame is replaced; a file that is not a GIF is left alone.
  const int32_t frames = CountGIFFrames(FileName), k = IO.Params()->GIF_ImageIndex();
  if (frames <= 0 || k < 0 || k >= frames) {
    IO.SetAborting(true);
    return 0;
  }
  // Worked on a copy beside the file, which replaces it only when the new frame is in: a failed
  // insert never leaves the file one frame short.
  namespace fs = std::filesystem;
  const std::string work = FileName + ".replacing";
  std::error_code ec;
  fs::copy_file(FileName, work, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    IO.SetAborting(true);
    return 0;
  }
  int32_t n = 0;
  try {
    DeleteGIFFrame(work, k);
    n = InsertToFileGIF(IO, work);
  } catch (...) {
    fs::remove(work, ec);
    throw;
  }
  if (n > 0 && !TPxMultiPageEntries::Aborting(IO)) fs::rename(work, FileName, ec);
  if (n <= 0 || ec) {
    fs::remove(work, ec);
    IO.SetAborting(true);
    return 0;
  }
  return n;
}

namespace {
// The DCX file with the picture inserted as page DCX_ImageIndex (or put in its place), read whole
// (its pages are compressed PCX pictures) and replaced only when the new file is complete.
int32_t DcxFileInsert(TPixoIO& IO, const std::string& FileName, bool Replace) {
  return TPxMultiPageEntries::Run(IO, [&](TPxBitmap* B, TIOParamsVals& P, TProgressRec& Progress) {
    TMemoryStream m;
    m.LoadFromFile(FileName);
    m.SetPosition(0);
    if (DCXGetImageCount(m) <= 0) return 0;
    DCXWriteStream(m, B, P, Progress, Replace);
    if (PxCodecAborted(Progress)) return 0;
    m.SetPosition(0);
    const int32_t n = DCXGetImageCount(m);
    if (n <= 0) return 0;
    SaveStreamAtomically(FileName, [&](TStream& out) {
      out.WriteBuffer(m.Memory(), m.Size());
      return true;
    });
    return n;
  });
}
}  // namespace

int32_t InsertToFileDCX(TPixoIO& IO, const std::string& FileName) { return DcxFileInsert(IO, FileName, false); }
int32_t ReplaceFileDCX(TPixoIO& IO, const std::string& FileName) { return DcxFileInsert(IO, FileName, true); }

int32_t DeleteTIFFPageOfFile(const std::string& FileName, int32_t Index) {
  TPxWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  TPxBufferedReadStream in(&f, 1 << 16, false);
  int32_t n = 0;
  SaveStreamAtomically(FileName, [&](TStream& out) {
    n = std::max(TIFFCopyWithoutPages(in, out, &Index, 1), 0);
    return n > 0;
  });
  return n;
}

int32_t DeleteGIFFrame(const std::string& FileName, int32_t Index) { return GIFScanFrames(FileName, Index, true); }
