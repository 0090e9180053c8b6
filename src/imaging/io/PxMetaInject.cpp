#include "imaging/io/PxMetaInject.h"

#include <atomic>
#include <memory>
#include <vector>

#include "imaging/codecs/TiffFilt.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PxJpegTransform.h"
#include "platform/StreamedSave.h"

namespace {

// The component's progress relay and finish-work notification, as its own entries send them.
TProgressRec RelayProgress(TPixoIO& IO, std::atomic<bool>& Aborting) {
  TProgressRec p;
  p.fOnProgress = [&IO](TObject* Sender, int32_t per) {
    if (IO.OnProgress) IO.OnProgress(Sender, per);
  };
  p.Sender = &IO;
  p.Aborting = &Aborting;
  return p;
}

// The EXIF pixel dimensions of the picture the component holds (the one saved); a component
// without one keeps what the EXIF says.
void SizeFromPicture(TPixoIO& IO) {
  const TPxBitmap* pic = IO.PxBitmap();
  if (pic && !pic->IsEmpty()) IO.Params()->SetEXIFPictureSize(pic->Width(), pic->Height());
}

void FinishWork(TPixoIO& IO) {
  if (IO.OnProgress) IO.OnProgress(&IO, 100);
  if (IO.OnFinishWork) IO.OnFinishWork(&IO);
}

template <typename TCopy>
bool InjectJpegFile(TPixoIO& IO, const std::string& FileName, TCopy&& Copy) {
  std::atomic<bool> aborting{false};
  IO.SetAborting(false);
  bool ok = false;
  try {
    // The picture is read through the walk's own buffer and the result written straight into the
    // temporary file that replaces it: neither is held whole in memory.
    TPxWideFileStream input(FileName, fmOpenRead | fmShareDenyWrite);
    TProgressRec progress = RelayProgress(IO, aborting);
    SaveStreamAtomically(FileName, [&](TStream& output) {
      ok = Copy(input, output, progress);
      return ok;
    });
  } catch (...) {
    FinishWork(IO);
    throw;
  }
  FinishWork(IO);
  return ok;
}

}  // namespace

bool InjectJpegIPTCStream(TPixoIO& IO, TStream& InputStream, TStream& OutputStream) {
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  return JPEGInjectIPTC(InputStream, OutputStream, *IO.Params()->IPTC_Info(), progress);
}

bool InjectJpegEXIFStream(TPixoIO& IO, TStream& InputStream, TStream& OutputStream) {
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  return JPEGInjectEXIF(InputStream, OutputStream, *IO.Params(), progress);
}

bool InjectJpegIPTC(TPixoIO& IO, const std::string& FileName) {
  return InjectJpegFile(IO, FileName, [&IO](TStream& in, TStream& out, TProgressRec& p) {
    return JPEGInjectIPTC(in, out, *IO.Params()->IPTC_Info(), p);
  });
}

bool InjectJpegEXIF(TPixoIO& IO, const std::string& FileName) {
  SizeFromPicture(IO);
  return InjectJpegFile(IO, FileName, [&IO](TStream& in, TStream& out, TProgressRec& p) {
    return JPEGInjectEXIF(in, out, *IO.Params(), p);
  });
}

bool InjectTIFFEXIF(TPixoIO& IO, TStream& InputStream, TStream& OutputStream, int32_t pageIndex) {
  return TIFFInjectEXIF(InputStream, OutputStream, *IO.Params(), pageIndex);
}

bool InjectTIFFEXIF(TPixoIO& IO, const std::string& InputFileName, const std::string& OutputFileName,
                    int32_t pageIndex) {
  SizeFromPicture(IO);
  return TIFFInjectEXIF(InputFileName, OutputFileName, *IO.Params(), pageIndex);
}

bool InjectTIFFEXIF(TPixoIO& IO, const std::string& FileName, int32_t pageIndex) {
  return InjectTIFFEXIF(IO, FileName, FileName, pageIndex);
}
