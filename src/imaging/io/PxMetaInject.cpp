#include "imaging/io/PxMetaInject.h"

#include <atomic>
#include <memory>
#include <vector>

#include "imaging/core/PxStreams.h"
#include "imaging/core/PxTIFFHandler.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxJpegTransform.h"

namespace {

// The tags an EXIF block carries into a TIFF page (description, make, model, date, orientation,
// resolutions, software, the colour description tags, copyright, exposure time, rating, the
// Windows texts and the EXIF and GPS directories).
constexpr int32_t InjectedTIFFTags[] = {271, 272,   306,   274,   282,   283,   296,   305,
                                        315, 318,   531,   319,   529,   532,   33432, 18246,
                                        40091, 40092, 40093, 40094, 40095, 34665, 34853};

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
    TMemoryStream input;
    input.LoadFromFile(FileName);
    input.SetPosition(0);
    TMemoryStream output;
    output.SetSize(input.Size());
    output.SetPosition(0);
    TProgressRec progress = RelayProgress(IO, aborting);
    ok = Copy(input, output, progress);
    if (ok) SaveFileAtomically(FileName, output.Memory(), output.Position());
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
  return InjectJpegFile(IO, FileName, [&IO](TStream& in, TStream& out, TProgressRec& p) {
    return JPEGInjectEXIF(in, out, *IO.Params(), p);
  });
}

bool InjectTIFFEXIF(TPixoIO& IO, TStream& InputStream, TStream& OutputStream, int32_t pageIndex) {
  std::vector<uint8_t> block;
  PxSaveEXIFToBuffer(*IO.Params(), block, false);
  if (block.empty()) return false;  // nothing to carry (no EXIF writer)
  TPxMemStream blockStream(block.data(), static_cast<int32_t>(block.size()));
  TPxTIFFHandler exif;
  if (!exif.ReadStream(blockStream) || exif.GetPagesCount() < 1) return false;
  const int64_t start = InputStream.Position();
  TPxTIFFHandler dest;
  if (!dest.ReadStream(InputStream) || pageIndex < 0 || pageIndex >= dest.GetPagesCount()) return false;
  for (int32_t tag : InjectedTIFFTags) {
    const int32_t idx = exif.FindTag(0, tag);
    if (idx >= 0) dest.CopyTag(0, idx, exif, pageIndex);
  }
  if (&OutputStream == &InputStream) OutputStream.SetPosition(start);
  dest.WriteStream(OutputStream, -1);
  return true;
}

bool InjectTIFFEXIF(TPixoIO& IO, const std::string& InputFileName, const std::string& OutputFileName,
                    int32_t pageIndex) {
  TMemoryStream input;
  input.LoadFromFile(InputFileName);
  input.SetPosition(0);
  TMemoryStream output;
  if (!InjectTIFFEXIF(IO, input, output, pageIndex)) return false;
  SaveFileAtomically(OutputFileName, output.Memory(), output.Size());
  return true;
}

bool InjectTIFFEXIF(TPixoIO& IO, const std::string& FileName, int32_t pageIndex) {
  return InjectTIFFEXIF(IO, FileName, FileName, pageIndex);
}
