#include "imaging/io/PxJPEG.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>

#include "imaging/core/PxEXIF.h"
#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxStreams.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxOrientation.h"
#include "imaging/codecs/CodecCommon.h"
#include "imaging/io/PxCameraRAW.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxScanlineConvert.h"
#include "imaging/io/PxXMPJoin.h"
#include "platform/VectorState.h"

namespace {

constexpr uint8_t MarkerAPP0 = 0xE0;
constexpr uint8_t MarkerAPP1 = 0xE1;
constexpr uint8_t MarkerAPP2 = 0xE2;
constexpr uint8_t MarkerAPP13 = 0xED;
constexpr uint8_t MarkerAPP14 = 0xEE;
constexpr int32_t ICCChunk = 32000;
const uint8_t ICCHeader[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

// The profile's APP2 segments (and with AndIndex the index of further pictures, which these places
// have always dropped with them); other APP2 segments, such as FlashPix data, stay.
void DeleteICCMarkers(TPxMarkerList* Markers, bool AndIndex = false) {
  for (int32_t i = Markers->Count() - 1; i >= 0; --i) {
    if (Markers->MarkerType(i) != MarkerAPP2) continue;
    const auto* d = static_cast<const uint8_t*>(Markers->MarkerData(i));
    const int32_t n = Markers->MarkerLength(i);
    if ((n >= 12 && std::memcmp(d, ICCHeader, 12) == 0) || (AndIndex && n >= 4 && std::memcmp(d, "MPF\0", 4) == 0))
      Markers->DeleteMarker(i);
  }
}

// The resolution resource (0x03ED) of a Photoshop APP13 block: fixed-point pixels per inch, whatever
// unit it is shown in. X and Y stay 0 when the block holds none.
void PhotoshopResolution(const uint8_t* D, int32_t N, int32_t& X, int32_t& Y) {
  X = Y = 0;
  constexpr char kSig[] = "Photoshop 3.0";
  if (!D || N < static_cast<int32_t>(sizeof kSig) || std::memcmp(D, kSig, sizeof kSig) != 0) return;
  auto be32 = [D](size_t p) {
    return static_cast<uint32_t>(D[p]) << 24 | static_cast<uint32_t>(D[p + 1]) << 16 | static_cast<uint32_t>(D[p + 2]) << 8 | D[p + 3];
  };
  const size_t n = static_cast<size_t>(N);
  size_t p = sizeof kSig;
  while (p + 7 <= n && std::memcmp(D + p, "8BIM", 4) == 0) {
    const uint16_t id = static_cast<uint16_t>(D[p + 4] << 8 | D[p + 5]);
    size_t q = p + 6;
    size_t name = 1 + D[q];
    if (name & 1) ++name;
    q += name;
    if (q + 4 > n) return;
    const uint32_t size = be32(q);
    q += 4;
    if (size > n - q) return;
    if (id == 0x03ED && size >= 16) {
      X = static_cast<int32_t>(std::nearbyint(be32(q) / 65536.0));
      Y = static_cast<int32_t>(std::nearbyint(be32(q + 8) / 65536.0));
      if (X < 1 || Y < 1 || X > 65535 || Y > 65535) X = Y = 0;
      return;
    }
    p = q + size + (size & 1);
  }
}

// The header's size against the data behind it, before the library allocates anything for the
// picture: the scaled output (at most 4 bytes a pixel) and, for progressive files, the full-size
// coefficient buffers (2 bytes a sample) the library keeps for the whole picture. Entropy-coded
// blocks hold at least a few bits each, so the data bounds how large a picture can honestly be.
bool SizeFitsData(const jpeg_decompress_struct& C, TStream& Stream, int32_t W, int32_t H, int32_t Scale) {
  int64_t data = 0;
  try {
    data = Stream.Size() - Stream.Position() + static_cast<int64_t>(C.src ? C.src->bytes_in_buffer : 0);
  } catch (...) {
    data = 0;
  }
  const int64_t comps = std::max(C.num_components, 1);
  if (!PxCodecSizeAllowed((W + Scale - 1) / Scale, (H + Scale - 1) / Scale, 32, data, int64_t{4096} * Scale * Scale))
    return false;
  return !C.progressive_mode || PxCodecSizeAllowed(W, H, 16 * comps, data, 8192);
}

J_DCT_METHOD DctOf(TIOJPEGDctMethod m) {
  switch (m) {
    case ioJPEG_IFAST: return JDCT_IFAST;
    case ioJPEG_FLOAT: return JDCT_FLOAT;
    default: return JDCT_ISLOW;
  }
}

// The decompressor and everything it holds, released on every path.
struct TDecoder {
  jpeg_decompress_struct cinfo{};
  std::unique_ptr<TPxJpegErrorMgr> err;
  std::unique_ptr<TPxJpegSourceMgr> src;
  std::unique_ptr<TPxJpegSourceMgr> tablesrc;
  bool created = false;
  ~TDecoder() {
    if (created) PxJpeg_DestroyDecompress(cinfo);
    PxJpeg_ReleaseSource(cinfo, src);
    PxJpeg_ReleaseSource(cinfo, tablesrc);
  }
};

struct TEncoder {
  jpeg_compress_struct cinfo{};
  std::unique_ptr<TPxJpegErrorMgr> err;
  std::unique_ptr<TPxJpegDestMgr> dest;
  bool created = false;
  ~TEncoder() {
    if (created) PxJpeg_DestroyCompress(cinfo);
    PxJpeg_ReleaseDest(cinfo, dest);
  }
};

// Where the TIFF structure of the first EXIF segment (APP1 "Exif") after the start of image at
// Start lies in the stream, -1 without one before the scan. The stream position is kept.
int64_t ExifTIFFStart(TStream& Stream, int64_t Start) {
  const int64_t was = Stream.Position();
  int64_t r = -1;
  for (int64_t at = Start + 2; r < 0;) {
    uint8_t h[10];
    Stream.SetPosition(at);
    if (Stream.Read(h, 4) != 4 || h[0] != 0xFF || h[1] == 0xDA || h[1] == 0xD9) break;
    const int64_t len = (h[2] << 8) | h[3];
    if (len < 2) break;
    if (h[1] == 0xE1 && len >= 16 && Stream.Read(h + 4, 6) == 6 && std::memcmp(h + 4, "Exif\0\0", 6) == 0) r = at + 10;
    at += 2 + len;
  }
  Stream.SetPosition(was);
  return r;
}

bool Aborted(const TProgressRec& P) { return P.Aborting && P.Aborting->load(); }
void SetAbort(TProgressRec& P) {
  if (P.Aborting) *P.Aborting = true;
}

void SwapRB(uint8_t* Row, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) std::swap(Row[i * 3], Row[i * 3 + 2]);
}

// Progress after one more row: fired only when the whole percentage changes.
struct TRowProgress {
  TProgressRec& P;
  double step;
  int32_t last = -1;
  TRowProgress(TProgressRec& Progress, int32_t Rows) : P(Progress), step(Rows > 0 ? 100.0 / Rows : 0) {
    P.per1 = step;
    P.val = 0;
  }
  void Next() {
    P.val += 1;
    if (!P.fOnProgress) return;
    const int32_t per = static_cast<int32_t>(P.val * step);
    if (per != last) {
      last = per;
      P.fOnProgress(P.Sender, per);
    }
  }
};

// ---------------------------------------------------------------- decoding in bands
// A large picture of one sequential scan is decoded by several decoders at once, each making the
// rows of one band: a decoder passes over the rows before its band (their data must still be
// unpacked, but no pixels are made of them), so the later bands are the shorter ones. The bands'
// rows are those one decoder makes. Any warning or error in any band, or a source that cannot be
// read from two threads, leaves the picture to the one decoder, which goes on from its band.

constexpr int64_t kBandsFromPixels = 4'000'000;
constexpr int32_t kMaxBands = 8;
// The share of a row's decoding that passing over it still costs (the data's unpacking).
constexpr double kPassOverShare = 0.4;
std::atomic<int64_t> gBandDecodes{0};

// Where the JPEG's bytes lie for a decoder of its own: a file read at explicit offsets through
// its descriptor (the main decoder's position is untouched), or memory read in place.
struct TBandBytes {
  int Fd = -1;
  const uint8_t* Memory = nullptr;
  int64_t Start = 0;  // where the JPEG starts
  int64_t End = 0;    // the end of the file or memory
};

bool BandBytesOf(TStream& S, int64_t Start, TBandBytes& B) {
  TStream* s = &S;
  if (auto* buffered = dynamic_cast<TPxBufferedReadStream*>(s)) {
    Start += buffered->SourceOffset();
    s = buffered->Source();
  }
  if (auto* h = dynamic_cast<THandleStream*>(s)) {
    struct stat st {};
    if (h->Handle() < 0 || ::fstat(h->Handle(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    B.Fd = h->Handle();
    B.End = st.st_size;
  } else if (auto* m = dynamic_cast<TCustomMemoryStream*>(s)) {
    B.Memory = static_cast<const uint8_t*>(m->Memory());
    B.End = m->Size();
    if (!B.Memory) return false;
  } else {
    return false;
  }
  B.Start = Start;
  return Start >= 0 && Start < B.End;
}

// One band decoder's view of the bytes, from the JPEG's start.
class TBandStream : public TStream {
public:
  explicit TBandStream(const TBandBytes& B) : fB(B) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    const int64_t at = fB.Start + fPos;
    const int64_t n = std::clamp<int64_t>(fB.End - at, 0, std::max(Count, 0));
    if (n == 0) return 0;
    int64_t got = 0;
    if (fB.Memory) {
      std::memcpy(Buffer, fB.Memory + at, static_cast<size_t>(n));
      got = n;
    } else {
      const ssize_t r = ::pread(fB.Fd, Buffer, static_cast<size_t>(n), at);
      got = r > 0 ? r : 0;
    }
    fPos += got;
    return static_cast<int32_t>(got);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : fB.End - fB.Start;
    fPos = std::clamp<int64_t>(base + Offset, 0, fB.End - fB.Start);
    return fPos;
  }
  int64_t Size() override { return fB.End - fB.Start; }

private:
  TBandBytes fB;
  int64_t fPos = 0;
};

// What a band decoder must find in the header and set as the main decoder has.
struct TBandLike {
  JDIMENSION Width, Height;
  int Components;
  J_COLOR_SPACE Out;
  J_DCT_METHOD Dct;
};

// Decodes rows [From, To) of the picture into Rows with a decoder of its own, set as Like says.
// True only when every row came out and the decoder met nothing to warn of; the last band also
// reads the picture's end.
bool DecodeBand(const TBandBytes& Bytes, const TBandLike& Like, uint8_t* const* Rows, int32_t From, int32_t To,
                bool Last, const std::atomic<bool>& Stop) {
  ClearUpperVectorState();
  TBandStream stream(Bytes);
  TDecoder d;
  try {
    // No abort flag: a band that fails is decoded again by the main decoder.
    d.err = PxJpegCreateErrorMgr(nullptr);
    PxJpeg_CreateDecompress(d.cinfo, *d.err);
    d.created = true;
    d.src = PxJpeg_AttachSource(d.cinfo, stream, nullptr);
    PxJpeg_ReadHeader(d.cinfo, true);
    if (d.cinfo.image_width != Like.Width || d.cinfo.image_height != Like.Height ||
        d.cinfo.num_components != Like.Components || d.cinfo.progressive_mode || d.cinfo.arith_code)
      return false;
    d.cinfo.out_color_space = Like.Out;
    d.cinfo.dct_method = Like.Dct;
    if (!PxJpeg_StartDecompress(d.cinfo)) return false;
    if (From > 0 && PxJpeg_SkipScanlines(d.cinfo, static_cast<uint32_t>(From)) != static_cast<uint32_t>(From)) return false;
    while (static_cast<int32_t>(d.cinfo.output_scanline) < To) {
      if (Stop.load(std::memory_order_relaxed) || d.err->WarningTot > 0) return false;
      JSAMPROW row = Rows[d.cinfo.output_scanline];
      if (PxJpeg_ReadScanlines(d.cinfo, &row, 1) != 1) return false;
    }
    if (Last && !PxJpeg_FinishDecompress(d.cinfo)) return false;
    return d.err->WarningTot == 0 && !d.src->EndedEarly;
  } catch (...) {
    return false;
  }
}

// The first row of each band (and the picture's height last): band k begins where the decoders
// would end together, passing over what lies before it at kPassOverShare of a row's cost. Bands
// begin on a row group (the rows one pass of the decoder makes).
std::vector<int32_t> BandBounds(int32_t Height, int32_t Group, int32_t Bands) {
  double lo = 0, hi = 1;
  auto total = [&](double T) {
    double at = 0;
    for (int32_t k = 0; k < Bands; ++k) at += std::max(0.0, T - kPassOverShare * at);
    return at;
  };
  for (int i = 0; i < 50; ++i) (total((lo + hi) / 2) > 1 ? hi : lo) = (lo + hi) / 2;
  std::vector<int32_t> b{0};
  double at = 0;
  for (int32_t k = 1; k < Bands; ++k) {
    at += std::max(0.0, hi - kPassOverShare * at);
    const int32_t row = static_cast<int32_t>(at * Height) / Group * Group;
    if (row > b.back() && row < Height) b.push_back(row);
  }
  b.push_back(Height);
  return b;
}

// Decodes a large sequential picture in bands: D (started, at its first row) makes the first band
// on this thread, decoders of their own the others. True when the whole picture came out so; false
// leaves D after the rows it made (Stored counts them), for the caller to go on from there.
bool DecodeInBands(TDecoder& D, TStream& Stream, int64_t Start, TPxBitmap* Bitmap, int32_t& Stored,
                   TRowProgress& RowProgress, TProgressRec& Progress) {
  jpeg_decompress_struct& c = D.cinfo;
  const int32_t w = static_cast<int32_t>(c.output_width), h = static_cast<int32_t>(c.output_height);
  const int32_t threads = std::min(PxGetCoresCount(), kMaxBands);
  if (threads < 2 || int64_t{w} * h < kBandsFromPixels || c.progressive_mode || c.arith_code || c.output_scanline != 0 ||
      c.output_width != c.image_width || c.output_height != c.image_height || Bitmap->Location() == pxFile ||
      Bitmap->IsVirtual())
    return false;
  TBandBytes bytes;
  if (!BandBytesOf(Stream, Start, bytes)) return false;
  const std::vector<int32_t> bounds = BandBounds(h, std::max(c.max_v_samp_factor, 1) * DCTSIZE, threads);
  const int32_t bands = static_cast<int32_t>(bounds.size()) - 1;
  if (bands < 2) return false;
  std::vector<uint8_t*> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    if (!(rows[static_cast<size_t>(y)] = static_cast<uint8_t*>(Bitmap->GetScanLine(y)))) return false;

  const TBandLike like{c.image_width, c.image_height, c.num_components, c.out_color_space, c.dct_method};
  std::atomic<bool> stop{false};
  std::vector<char> ok(static_cast<size_t>(bands), 0);
  std::vector<std::thread> helpers;
  struct TJoin {
    std::vector<std::thread>& T;
    ~TJoin() {
      for (auto& t : T) t.join();
    }
  } join{helpers};
  try {
    for (int32_t k = 1; k < bands; ++k)
      helpers.emplace_back([&, k] {
        ok[static_cast<size_t>(k)] = DecodeBand(bytes, like, rows.data(), bounds[static_cast<size_t>(k)],
                                                bounds[static_cast<size_t>(k) + 1], k == bands - 1, stop);
      });
  } catch (...) {
    // No more threads to be had: the one decoder does it all.
    stop = true;
    return false;
  }
  const int32_t warned = D.err->WarningTot;
  try {
    while (Stored < bounds[1] && !Aborted(Progress)) {
      JSAMPROW row = rows[static_cast<size_t>(Stored)];
      if (PxJpeg_ReadScanlines(c, &row, 1) != 1) break;
      ++Stored;
      RowProgress.Next();
    }
  } catch (...) {
    stop = true;
    throw;
  }
  if (Stored < bounds[1] || D.err->WarningTot != warned) stop = true;
  for (auto& t : helpers) t.join();
  helpers.clear();
  if (stop || Aborted(Progress) || std::count(ok.begin() + 1, ok.end(), 0) > 0) return false;
  while (Stored < h) {
    ++Stored;
    RowProgress.Next();
  }
  gBandDecodes.fetch_add(1, std::memory_order_relaxed);
  return true;
}

int32_t ReadImpl(TStream& Stream, TStream* TableStream, TPxBitmap* Bitmap, bool NativePixelFormat,
                 int32_t MaxRows, bool ReadICC, bool DropAppliedICC, bool InvertCMYK, bool ReadMetadata,
                 bool RawYCbCr, bool ParamsOnly, TProgressRec& Progress, TIOParamsVals& Params);

// The EXIF thumbnail mode: the parameters are read without pixels and the thumbnail stands for
// the picture. True when it did (the caller returns 0).
bool ReadExifThumbnail(TStream& Stream, TStream* TableStream, TPxBitmap* Bitmap, bool NativePixelFormat,
                       bool DropAppliedICC, bool InvertCMYK, bool RawYCbCr, TProgressRec& Progress,
                       TIOParamsVals& Params) {
  if (Params.EXIF_Bitmap()) Params.EXIF_Bitmap()->FreeImage(true);
  Params.SetJPEG_GetExifThumbnail(false);
  const int32_t w = Params.Width(), h = Params.Height();
  const int64_t start = Stream.Position();
  try {
    ReadImpl(Stream, TableStream, Bitmap, NativePixelFormat, -1, false, DropAppliedICC, InvertCMYK, true, RawYCbCr,
             true, Progress, Params);
  } catch (...) {
    Params.SetJPEG_GetExifThumbnail(true);
    throw;
  }
  Stream.SetPosition(start);
  Params.SetJPEG_GetExifThumbnail(true);
  TPxBitmap* thumb = Params.EXIF_Bitmap();
  if (thumb && !thumb->IsEmpty() && Bitmap) {
    Bitmap->Assign(thumb);
    // Standing for the picture, the thumbnail is turned as the picture would be.
    if (Params.JPEG_EnableAdjustOrientation()) PxApplyEXIFOrientation(Bitmap, Params.EXIF_Orientation());
    return true;
  }
  Params.SetWidth(w);
  Params.SetHeight(h);
  Params.SetOriginalWidth(w);
  Params.SetOriginalHeight(h);
  return false;
}

int32_t ReadImpl(TStream& Stream, TStream* TableStream, TPxBitmap* Bitmap, bool NativePixelFormat,
                 int32_t MaxRows, bool ReadICC, bool DropAppliedICC, bool InvertCMYK, bool ReadMetadata,
                 bool RawYCbCr, bool ParamsOnly, TProgressRec& Progress, TIOParamsVals& Params) {
  if (!Bitmap) ParamsOnly = true;
  // 1. EXIF thumbnail mode.
  if (Params.JPEG_GetExifThumbnail() &&
      ReadExifThumbnail(Stream, TableStream, Bitmap, NativePixelFormat, DropAppliedICC, InvertCMYK, RawYCbCr,
                        Progress, Params))
    return 0;

  // 2. Start of the data.
  Params.SetJPEG_WarningTot(0);
  Params.SetJPEG_WarningCode(0);
  int64_t start = PxJpegFindStart(Stream, true);
  if (start < 0) {
    // A start of image whose next marker is damaged: the library skips to the next marker it
    // finds (and warns of the bytes it passed over).
    uint8_t soi[2] = {};
    const int64_t at = Stream.Position();
    if (Stream.Read(soi, 2) == 2 && soi[0] == 0xFF && soi[1] == 0xD8) start = at;
    Stream.SetPosition(at);
  }
  if (start < 0) {
    SetAbort(Progress);
    return 0;
  }
  Stream.SetPosition(start);
  if (ReadICC) PxJpegReadICC(Stream, Params);

  // 3. Colour management through the embedded profile.
  const bool useCMS = Params.InputICCProfileOpt() && Params.InputICCProfileOpt()->IsValid() && Params.EnableCMS();

  // 4. Decompressor, tables, header.
  TDecoder d;
  int32_t jfifUnit = -1, jfifX = 0, jfifY = 0;
  d.err = PxJpegCreateErrorMgr(Progress.Aborting);
  PxJpeg_CreateDecompress(d.cinfo, *d.err);
  d.created = true;
  if (TableStream && TableStream != &Stream && !ParamsOnly) {
    d.tablesrc = PxJpeg_AttachSource(d.cinfo, *TableStream, Progress.Aborting);
    PxJpeg_ReadHeader(d.cinfo, false);  // an error here reaches the caller
  }
  d.src = PxJpeg_AttachSource(d.cinfo, Stream, Progress.Aborting);

  int32_t stored = 0;
  bool failed = false;
  bool started = false;
  J_COLOR_SPACE outCS = JCS_UNKNOWN;
  try {
    PxJpeg_SaveMarkers(d.cinfo, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) PxJpeg_SaveMarkers(d.cinfo, JPEG_APP0 + m, 0xFFFF);
    PxJpeg_ReadHeader(d.cinfo, true);
  } catch (const Exception&) {
    failed = true;
    SetAbort(Progress);
    // Sound files of a variant the library does not decode are named, not called damaged.
    if (d.err->LastCode == JERR_BAD_PRECISION)
      PxCodecNoteUnsupported("JPEG", "pictures of " + std::to_string(d.err->pub.msg_parm.i[0]) +
                                         "-bit precision cannot be read (only 8-bit precision is)");
    else if (d.err->LastCode == JERR_SOF_UNSUPPORTED) {
      const int sof = d.err->pub.msg_parm.i[0];
      const bool lossless = sof == 0xC3 || sof == 0xC7 || sof == 0xCB || sof == 0xCF;
      const bool hierarchical = sof == 0xC5 || sof == 0xC6 || sof == 0xCD || sof == 0xCE;
      char marker[8];
      std::snprintf(marker, sizeof(marker), "%02X", sof & 0xFF);
      PxCodecNoteUnsupported("JPEG", std::string(lossless ? "lossless" : hierarchical ? "hierarchical" : "these") +
                                         " JPEG pictures (start of frame " + marker + ") cannot be read");
    } else if (d.err->LastCode == JERR_EMPTY_IMAGE && d.cinfo.image_height == 0 && d.cinfo.image_width > 0 &&
               d.cinfo.num_components > 0) {
      // A frame of height 0 whose other fields are sound leaves its height to a DNL marker after
      // the first scan, as the standard allows; the library reads no such file.
      PxCodecNoteUnsupported("JPEG", "pictures whose height is given by a DNL marker cannot be read");
    }
  }

  const J_COLOR_SPACE fileCS = d.cinfo.jpeg_color_space;
  if (!failed) {
    // 5. Parameters from the colour space.
    Params.SetImageCount(1);
    Params.SetBitsPerSample(8);
    switch (fileCS) {
      case JCS_GRAYSCALE:
        Params.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
        Params.SetSamplesPerPixel(1);
        outCS = JCS_GRAYSCALE;
        break;
      case JCS_RGB:
        Params.SetJPEG_ColorSpace(ioJPEG_RGB);
        Params.SetSamplesPerPixel(3);
        outCS = JCS_EXT_BGR;  // the library delivers the bitmap's blue, green, red order
        break;
      case JCS_CMYK:
        Params.SetJPEG_ColorSpace(ioJPEG_CMYK);
        Params.SetSamplesPerPixel(4);
        outCS = JCS_CMYK;
        break;
      case JCS_YCCK:
        Params.SetJPEG_ColorSpace(ioJPEG_YCbCrK);
        Params.SetSamplesPerPixel(4);
        outCS = JCS_CMYK;
        break;
      default:  // YCbCr
        Params.SetJPEG_ColorSpace(ioJPEG_YCbCr);
        Params.SetSamplesPerPixel(3);
        outCS = JCS_EXT_BGR;
        break;
    }
    if (RawYCbCr) outCS = JCS_YCbCr;
    d.cinfo.out_color_space = outCS;
    d.cinfo.dct_method = DctOf(Params.JPEG_DCTMethod());

    // 6. Resolution, palette, progressive flag, original size.
    // No unit: an aspect, whatever its numbers, which tells no resolution (kept apart below).
    jfifUnit = d.cinfo.density_unit;
    jfifX = d.cinfo.X_density;
    jfifY = d.cinfo.Y_density;
    if (d.cinfo.density_unit == 0) {
      Params.SetDpiX(1);
      Params.SetDpiY(1);
    } else if (d.cinfo.density_unit == 1) {
      Params.SetDpiX(d.cinfo.X_density);
      Params.SetDpiY(d.cinfo.Y_density);
    } else if (d.cinfo.density_unit == 2) {
      Params.SetDpiX(static_cast<int32_t>(std::trunc(d.cinfo.X_density * 2.54)));
      Params.SetDpiY(static_cast<int32_t>(std::trunc(d.cinfo.Y_density * 2.54)));
    }
    Params.FreeColorMap();
    Params.SetJPEG_Progressive(d.cinfo.progressive_mode != FALSE);
    const int32_t fw = static_cast<int32_t>(d.cinfo.image_width), fh = static_cast<int32_t>(d.cinfo.image_height);
    Params.SetOriginalWidth(fw);
    Params.SetOriginalHeight(fh);

    // 7. Scale.
    int32_t scale = 1;
    switch (Params.JPEG_Scale()) {
      case ioJPEG_HALF: scale = 2; break;
      case ioJPEG_QUARTER: scale = 4; break;
      case ioJPEG_EIGHTH: scale = 8; break;
      case ioJPEG_AUTOCALC:
        if (Params.Width() > 0 && Params.Height() > 0) {
          for (int32_t s : {8, 4, 2, 1})
            if (fw / s >= Params.Width() && fh / s >= Params.Height()) {
              scale = s;
              break;
            }
        }
        break;
      default: break;
    }
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = static_cast<unsigned>(scale);
    Params.SetJPEG_Scale_Used(scale);

    if (ParamsOnly) {
      // 8. Parameters only.
      Params.SetWidth(fw);
      Params.SetHeight(fh);
    } else if (!SizeFitsData(d.cinfo, Stream, fw, fh, scale)) {
      failed = true;
      SetAbort(Progress);
    } else {
      // 9. Decoding starts.
      try {
        started = PxJpeg_StartDecompress(d.cinfo);
        if (!started) throw EPxJpegException("");
      } catch (const Exception&) {
        failed = true;
        SetAbort(Progress);
      }
    }
  }

  if (!failed && started) {
    const int32_t ow = static_cast<int32_t>(d.cinfo.output_width), oh = static_cast<int32_t>(d.cinfo.output_height);
    Params.SetWidth(ow);
    Params.SetHeight(oh);
    std::vector<uint8_t> line(static_cast<size_t>(ow) * 4);
    TPxPixelFormat pf = px24RGB;
    if (NativePixelFormat) {
      if (outCS == JCS_GRAYSCALE) pf = px8g;
      else if (outCS == JCS_CMYK) pf = pxCMYK;
    }
    if (!Bitmap->AllocateForOverwrite(ow, oh, pf)) {
      failed = true;
      SetAbort(Progress);
    } else {
      // 10. Rows.
      const int32_t toStore = MaxRows < 0 ? Bitmap->Height() : std::min(MaxRows, Bitmap->Height());
      TRowProgress progress(Progress, oh);
      const bool bmp8g = Bitmap->PixelFormat() == px8g;
      const bool greyCMS = useCMS && outCS == JCS_GRAYSCALE && Params.InputICCProfileOpt()->RawLength() >= 20 &&
                           std::memcmp(Params.InputICCProfileOpt()->Raw() + 16, "GRAY", 4) == 0 &&
                           Params.OutputICCProfile()->IsValid();
      const bool bmpCMYK = Bitmap->PixelFormat() == pxCMYK;
      const bool straightBGR = outCS == JCS_EXT_BGR && !useCMS && Bitmap->PixelFormat() == px24RGB;
      try {
        // A large picture straight into its rows is decoded in bands on several threads.
        const bool inBands = straightBGR && toStore == oh && !TableStream &&
                             DecodeInBands(d, Stream, start, Bitmap, stored, progress, Progress);
        while (!inBands && d.cinfo.output_scanline < d.cinfo.output_height && stored < toStore && !Aborted(Progress)) {
          auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(stored));
          JSAMPROW target = line.data();
          const bool straight = (outCS == JCS_GRAYSCALE && bmp8g) || (outCS == JCS_EXT_BGR && !useCMS) ||
                                outCS == JCS_YCbCr || (outCS == JCS_CMYK && bmpCMYK);
          if (straight) target = row;
          if (PxJpeg_ReadScanlines(d.cinfo, &target, 1) != 1) break;
          switch (outCS) {
            case JCS_GRAYSCALE:
              // A grey profile converts as an RGB or CMYK one does; without one grey is grey.
              if (!bmp8g && !(greyCMS && Params.InputICCProfileOpt()->Transform(Params.OutputICCProfile(), 5, 1, 0, 0,
                                                                               line.data(), row, ow)))
                for (int32_t x = 0; x < ow; ++x) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = line[x];
              break;
            case JCS_EXT_BGR:
              if (useCMS) PxConvertColorRow(line.data(), pxcmsBGR, row, pxcmsBGR, ow, &Params);
              break;
            case JCS_YCbCr:
              if (fileCS == JCS_RGB) SwapRB(row, ow);
              break;
            case JCS_CMYK:
              if (!bmpCMYK) {
                if (InvertCMYK)
                  for (int32_t i = 0; i < ow * 4; ++i) line[i] = static_cast<uint8_t>(255 - line[i]);
                PxConvertColorRow(line.data(), pxcmsCMYK, row, pxcmsBGR, ow, &Params);
              }
              break;
            default:
              break;
          }
          ++stored;
          progress.Next();
        }
      } catch (const Exception&) {
        failed = true;
        SetAbort(Progress);
      }
      if (stored < toStore) SetAbort(Progress);
      Bitmap->BlankRowsFrom(stored);
    }
  }

  // 11. Markers, in file order, without the first APP0 (the writer makes its own JFIF header).
  TPxMarkerList* markers = Params.JPEG_MarkerList();
  markers->Clear();
  bool firstAPP0 = true;
  for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
    if (m->marker == MarkerAPP0 && firstAPP0) {
      firstAPP0 = false;
      continue;
    }
    markers->AddMarker(static_cast<uint8_t>(m->marker), m->data, static_cast<uint16_t>(m->data_length));
  }

  // 12. Pixels already converted through the profile must not be saved with it again.
  if (DropAppliedICC && useCMS && Params.InputICCProfileOpt()->IsTransforming()) {
    Params.InputICCProfileOpt()->FreeTransform();
    DeleteICCMarkers(markers, true);
  }

  // A progressive picture is whole once every coefficient has its last bit (the library has read
  // all its scans before the first row comes out).
  bool bitsMissing = false;
  if (started && d.cinfo.progressive_mode && d.cinfo.coef_bits)
    for (int c = 0; c < d.cinfo.num_components && !bitsMissing; ++c)
      for (int k = 0; k < DCTSIZE2; ++k)
        if (d.cinfo.coef_bits[c][k] != 0) {
          bitsMissing = true;
          break;
        }

  // 13. End of decoding. A partial read ends without the library's finish step, which would only
  // complain that rows were left unread.
  if (!failed && started) {
    d.err->Aborting = nullptr;
    try {
      if (d.cinfo.output_scanline < d.cinfo.output_height)
        PxJpeg_AbortDecompress(d.cinfo);
      else
        PxJpeg_FinishDecompress(d.cinfo);
    } catch (const Exception&) {
      SetAbort(Progress);
    }
  }
  // A file that ends early is incomplete where it lacks pixels: inside its header, inside a scan,
  // or before a progressive picture's last scans; one that lacks only its end marker shows its
  // whole picture, and is incomplete all the same.
  const bool endedEarly = d.src && d.src->EndedEarly;
  if (endedEarly && (failed || !started || d.err->DataShort || bitsMissing)) PxCodecNoteTruncated();
  else if (endedEarly && started && !ParamsOnly) PxCodecNoteEndMissing(true);
  // Corrupt data the decoder got past: what it made of them is shown, and said so. (A marker met
  // inside a scan of a file that ended early is that end, said above.)
  if (d.err->CorruptCode != 0 && !(endedEarly && d.err->CorruptCode == JWRN_HIT_MARKER) && !ParamsOnly)
    PxCodecNoteDamaged("its compressed picture data are corrupt" +
                       (started && !d.cinfo.progressive_mode && d.err->CorruptRow >= 0 &&
                                d.err->CorruptRow < static_cast<int32_t>(d.cinfo.output_height)
                            ? " from row " + std::to_string(d.err->CorruptRow + 1) + " on"
                            : std::string()) +
                       " (the decoder went on as well as it could)");
  if (d.err->WarningTot > 0) {
    Params.SetJPEG_WarningTot(d.err->WarningTot);
    Params.SetJPEG_WarningCode(d.err->LastCode);
  }

  // 14. Metadata.
  if (ReadMetadata) {
    // The Photoshop block, spread over several segments when it is large, may hold its IPTC in
    // more than one resource.
    const std::vector<uint8_t> photoshop = PxPhotoshopBlockOfMarkers(*markers);
    if (!photoshop.empty())
      PxIPTCFromPhotoshopBlock(photoshop.data(), photoshop.size(), *Params.IPTC_Info());
    else
      for (int32_t i = 0; i < markers->Count(); ++i)
        if (markers->MarkerType(i) == MarkerAPP13 &&
            Params.IPTC_Info()->LoadFromStandardBuffer(markers->MarkerData(i), markers->MarkerLength(i)))
          break;
    const int32_t dpix = Params.DpiX(), dpiy = Params.DpiY();
    bool exif = false, exifResolution = false;
    for (int32_t i = 0; i < markers->Count(); ++i)
      if (markers->MarkerType(i) == MarkerAPP1 && PxIsEXIFHeader(markers->MarkerData(i), markers->MarkerLength(i))) {
        const auto* data = static_cast<const uint8_t*>(markers->MarkerData(i));
        exif = PxLoadEXIFFromBuffer(data, markers->MarkerLength(i), Params);
        // What its maker note points at outside the segment (a preview after the picture) is
        // taken from the file while it is at hand.
        if (const int64_t tiff = exif ? ExifTIFFStart(Stream, start) : -1; tiff >= 0 && Params.EXIF_MakerNote())
          Params.EXIF_MakerNote()->TakeAlong(Stream, tiff);
        // Only rationals are a resolution (a text in their place is no number a reader takes).
        constexpr int32_t kRational = 5;
        exifResolution = exif && PxEXIFBlockTagType(data, markers->MarkerLength(i), 282) == kRational &&
                         PxEXIFBlockTagType(data, markers->MarkerLength(i), 283) == kRational;
        break;
      }
    // Old Canon cameras wrote no EXIF: their CIFF heap in an APP0 segment holds the same fields.
    if (!exif)
      for (int32_t i = 0; i < markers->Count(); ++i)
        if (markers->MarkerType(i) == MarkerAPP0 &&
            CIFFReadJpegSegment(static_cast<const uint8_t*>(markers->MarkerData(i)), markers->MarkerLength(i), Params))
          break;
    // The camera's resolution (EXIF, read into inches) wins over the JFIF density, which tools add
    // with a default of 72 and leave standing when the picture was meant for print; the JFIF
    // density stays when EXIF holds no resolution with a real unit (and JFIF more than an aspect).
    const double ex = Params.EXIF_XResolution(), ey = Params.EXIF_YResolution();
    const bool jfifAspectOnly = dpix <= 1 && dpiy <= 1;
    // EXIF values without a unit are an aspect, no more a resolution than JFIF's.
    const bool camera =
        exifResolution && Params.EXIF_ResolutionUnit() != 1 && ex >= 1 && ey >= 1 && ex <= 65535 && ey <= 65535;
    if (camera) {
      Params.SetDpiX(static_cast<int32_t>(std::trunc(ex)));
      Params.SetDpiY(static_cast<int32_t>(std::trunc(ey)));
    } else if (exif && jfifAspectOnly) {
      // The EXIF fields keep what they hold (nothing, or the aspect): the aspect makes none.
      Params.SetAssumedDpi(dpix, dpiy);
    } else if (exif) {
      Params.SetDpiX(dpix);
      Params.SetDpiY(dpiy);
    }
    // Without either, the Photoshop resolution resource, where such tools keep it.
    if (Params.DpiX() <= 1 && Params.DpiY() <= 1) {
      int32_t px = 0, py = 0;
      if (!photoshop.empty() && photoshop.size() <= INT32_MAX)
        PhotoshopResolution(photoshop.data(), static_cast<int32_t>(photoshop.size()), px, py);
      if (px > 0 && py > 0) {
        Params.SetDpiX(px);
        Params.SetDpiY(py);
      }
    }
    // An aspect is no resolution: with nothing better it reads as the 72 ppi ImageMagick and
    // Pillow give such a file, assumed, never written back as the picture's own.
    if (Params.DpiX() <= 1 && Params.DpiY() <= 1) Params.SetAssumedDpi(72, 72);
    // The resolution as stated, for the saves to keep unrounded: the camera's in its unit, the
    // JFIF density's in its own, or the aspect a JFIF density without a unit gives.
    using TRes = TPxStatedResolution;
    Params.SetStatedResolution(TRes::None, 0, 0);
    if (camera)
      Params.SetStatedResolution(Params.EXIF_ResolutionUnit() == 3 ? TRes::Centimetre : TRes::Inch,
                                 Params.EXIF_ResolutionUnit() == 3 ? ex / 2.54 : ex,
                                 Params.EXIF_ResolutionUnit() == 3 ? ey / 2.54 : ey);
    else if ((jfifUnit == 1 || jfifUnit == 2) && Params.DpiX() == dpix && Params.DpiY() == dpiy && !Params.DpiAssumed())
      Params.SetStatedResolution(jfifUnit == 2 ? TRes::Centimetre : TRes::Inch, jfifX, jfifY);
    else if (jfifUnit == 0 && jfifX != jfifY && Params.DpiAssumed())
      Params.SetStatedResolution(TRes::Aspect, jfifX, jfifY);
    if (Params.JPEG_EnableAdjustOrientation() && Bitmap && !ParamsOnly) {
      PxTurnUpright(Bitmap, Params);
      Params.SetEXIF_Orientation(1);
    }
    for (int32_t i = 0; i < markers->Count(); ++i) {
      if (markers->MarkerType(i) != MarkerAPP1) continue;
      const auto* data = static_cast<const uint8_t*>(markers->MarkerData(i));
      if (PxFindXMPData(data, markers->MarkerLength(i))) {
        std::string xmp;
        // A packet split over extension segments is kept whole; what it says of pictures stored
        // after this one (a gain map) goes, since no save writes them.
        if (PxLoadXMPFromBuffer(data, markers->MarkerLength(i), xmp))
          Params.SetXMP_Info(PxXMPWithoutPicturesAfterIt(PxJoinExtendedXMP(xmp, PxExtendedXMPFromMarkers(*markers, xmp))));
        break;
      }
    }
  }
  return stored;
}

}  // namespace

int64_t PxJpegBandDecodes() { return gBandDecodes.load(std::memory_order_relaxed); }

int32_t JPEGReadStream(TStream& Stream, TStream* TableStream, TPxBitmap* Bitmap, bool NativePixelFormat,
                       int32_t MaxRows, bool ReadICC, bool DropAppliedICC, bool InvertCMYK, bool ReadMetadata,
                       bool RawYCbCr, bool ParamsOnly, TProgressRec& Progress, TIOParamsVals* Params) {
  std::unique_ptr<TIOParamsVals> own;
  if (!Params) {
    own = std::make_unique<TIOParamsVals>(nullptr);
    Params = own.get();
  }
  return ReadImpl(Stream, TableStream, Bitmap, NativePixelFormat, MaxRows, ReadICC, DropAppliedICC, InvertCMYK,
                  ReadMetadata, RawYCbCr, ParamsOnly, Progress, *Params);
}

void JPEGWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  // 1. A 24-bit picture with a size.
  std::unique_ptr<TPxBitmap> copy;
  TPxBitmap* src = Bitmap;
  if (src && src->PixelFormat() != px24RGB && !src->IsEmpty()) {
    copy = std::make_unique<TPxBitmap>();
    copy->Allocate(src->Width(), src->Height(), px24RGB);
    copy->CopyAndConvertFormat(src);
    src = copy.get();
  }
  if (!src || src->Width() <= 0 || src->Height() <= 0) {
    SetAbort(Progress);
    return;
  }

  // 2. Compressor and destination.
  TEncoder e;
  e.err = PxJpegCreateErrorMgr(Progress.Aborting);
  PxJpeg_CreateCompress(e.cinfo, *e.err);
  e.created = true;
  e.dest = PxJpeg_AttachDest(e.cinfo, Stream, Progress.Aborting);

  // 3. Input and file colour space, resolution.
  const int32_t w = src->Width(), h = src->Height();
  e.cinfo.image_width = static_cast<JDIMENSION>(w);
  e.cinfo.image_height = static_cast<JDIMENSION>(h);
  const TIOJPEGColorspace cs = Params.JPEG_ColorSpace();
  const bool cmyk = cs == ioJPEG_CMYK || cs == ioJPEG_YCbCrK;
  if (cmyk) {
    e.cinfo.input_components = 4;
    e.cinfo.in_color_space = JCS_CMYK;
  } else {
    e.cinfo.input_components = 3;
    e.cinfo.in_color_space = JCS_EXT_BGR;  // the bitmap's rows as they are
  }
  PxJpeg_SetDefaults(e.cinfo);
  J_COLOR_SPACE fileCS = JCS_YCbCr;
  switch (cs) {
    case ioJPEG_RGB: fileCS = JCS_RGB; break;
    case ioJPEG_GRAYLEV: fileCS = JCS_GRAYSCALE; break;
    case ioJPEG_CMYK: fileCS = JCS_CMYK; break;
    case ioJPEG_YCbCrK: fileCS = JCS_YCCK; break;
    default: break;
  }
  PxJpeg_SetColorspace(e.cinfo, fileCS);
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  const int32_t dpix = Params.DpiX() == 0 ? gs->DefaultDPIX() : Params.DpiX();
  const int32_t dpiy = Params.DpiY() == 0 ? gs->DefaultDPIY() : Params.DpiY();
  // A resolution the picture does not have is written as the square pixels' aspect alone.
  e.cinfo.density_unit = Params.DpiAssumed() ? 0 : 1;
  e.cinfo.X_density = static_cast<UINT16>(Params.DpiAssumed() ? 1 : std::clamp(dpix, 1, 65535));
  e.cinfo.Y_density = static_cast<UINT16>(Params.DpiAssumed() ? 1 : std::clamp(dpiy, 1, 65535));
  // A stated resolution in its own unit where it is whole there (centimetres for whole hundreds of
  // pixels per metre), else in whichever of inches and centimetres comes nearer; a stated aspect as
  // it is.
  TPxStatedResolution st = Params.StatedResolution();
  // A picture without a resolution of its own whose EXIF states one (a PNG's eXIf without pHYs):
  // the density says what the EXIF beside it says, not that the file has none.
  const double ex = Params.EXIF_XResolution(), ey = Params.EXIF_YResolution();
  if (st.Unit == TPxStatedResolution::None && Params.DpiAssumed() && Params.EXIF_HasEXIFData() &&
      (Params.EXIF_ResolutionUnit() == 2 || Params.EXIF_ResolutionUnit() == 3) && ex >= 1 && ey >= 1 && ex <= 65535 &&
      ey <= 65535) {
    // The EXIF fields hold inches whatever the unit.
    const bool cm = Params.EXIF_ResolutionUnit() == 3;
    st = {cm ? TPxStatedResolution::Centimetre : TPxStatedResolution::Inch, cm ? ex / 2.54 : ex, cm ? ey / 2.54 : ey};
  }
  if (st.Unit != TPxStatedResolution::None) {
    double x = st.X, y = st.Y;
    if (st.Unit == TPxStatedResolution::Aspect) {
      uint32_t ax = 1, ay = 1;
      st.AspectWithin(65535, ax, ay);
      x = ax;
      y = ay;
      e.cinfo.density_unit = 0;
    } else {
      const double mx = st.PerMetre(st.X), my = st.PerMetre(st.Y);
      // The larger error of the two sides, in pixels per metre, in units of Step pixels per metre.
      auto error = [mx, my](double Step) {
        return std::max(std::abs(std::nearbyint(mx / Step) * Step - mx), std::abs(std::nearbyint(my / Step) * Step - my));
      };
      const double inch = 1 / 0.0254, cm = 100;
      const bool own = (st.Unit == TPxStatedResolution::Inch && error(inch) < 1e-6 * inch) ||
                       (st.Unit != TPxStatedResolution::Inch && error(cm) < 1e-6 * cm);
      const bool inCm = own ? st.Unit != TPxStatedResolution::Inch
                            : error(cm) < error(inch) || (error(cm) == error(inch) && st.Unit == TPxStatedResolution::Centimetre);
      x = mx / (inCm ? cm : inch);
      y = my / (inCm ? cm : inch);
      e.cinfo.density_unit = inCm ? 2 : 1;
      // Whole numbers that miss the resolution by more than half a percent (5.457 dots per inch
      // written as 5) would state another one beside the EXIF's exact value: the density then
      // gives only the pixels' aspect, and readers take the EXIF's.
      const double exm = Params.EXIF_XResolution() * inch, eym = Params.EXIF_YResolution() * inch;
      auto off = [](double V) { return std::abs(std::nearbyint(V) - V) > 0.005 * V; };
      auto near = [](double A, double B) { return std::abs(A - B) <= 1e-6 * B; };
      // (An EXIF value under 1 is one no reader here takes: the density keeps the nearest.)
      if ((off(x) || off(y)) && Params.EXIF_HasEXIFData() && Params.EXIF_XResolution() >= 1 && Params.EXIF_YResolution() >= 1 &&
          (Params.EXIF_ResolutionUnit() == 2 || Params.EXIF_ResolutionUnit() == 3) && near(exm, mx) && near(eym, my)) {
        uint32_t ax = 1, ay = 1;
        TPxStatedResolution{TPxStatedResolution::Aspect, x * 1000, y * 1000}.AspectWithin(65535, ax, ay);
        x = ax;
        y = ay;
        e.cinfo.density_unit = 0;
      }
    }
    e.cinfo.X_density = static_cast<UINT16>(std::clamp(std::nearbyint(x), 1.0, 65535.0));
    e.cinfo.Y_density = static_cast<UINT16>(std::clamp(std::nearbyint(y), 1.0, 65535.0));
  }

  // 4. Options.
  e.cinfo.dct_method = DctOf(Params.JPEG_DCTMethod());
  e.cinfo.optimize_coding = Params.JPEG_OptimalHuffman() ? TRUE : FALSE;
  e.cinfo.smoothing_factor = std::clamp(Params.JPEG_Smooth(), 0, 100);
  PxJpeg_SetQuality(e.cinfo, Params.JPEG_Quality(), true);
  if (cs == ioJPEG_YCbCr) {
    int hs = 2, vs = 1;
    if (Params.JPEG_CromaSubsampling() == ioJPEG_HIGH) vs = 2;
    else if (Params.JPEG_CromaSubsampling() == ioJPEG_NONE) hs = 1;
    e.cinfo.comp_info[0].h_samp_factor = hs;
    e.cinfo.comp_info[0].v_samp_factor = vs;
    for (int c = 1; c < e.cinfo.num_components; ++c) {
      e.cinfo.comp_info[c].h_samp_factor = 1;
      e.cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  if (cs == ioJPEG_CMYK) e.cinfo.write_Adobe_marker = TRUE;
  if (Params.JPEG_Progressive()) PxJpeg_SimpleProgression(e.cinfo);

  // 5. Tables and the JFIF header.
  PxJpeg_StartCompress(e.cinfo, true);

  // 6. Profile chunks and the kept markers, sorted; the library writes its own APP14. The profile
  // written is the one that describes the pixels: profile segments kept from the file that no
  // longer do (the profile was applied or dropped) are left out.
  TPxMarkerList* markers = Params.JPEG_MarkerList();
  if (Params.InputICCProfileOpt() && Params.InputICCProfileOpt()->IsValid() && !Params.InputICCProfileOpt()->IsApplied())
    PxJpegICCToMarkers(Params);
  else
    DeleteICCMarkers(markers);
  markers->Sort();
  for (int32_t i = 0; i < markers->Count(); ++i) {
    if (markers->MarkerType(i) == MarkerAPP14) continue;
    if (markers->MarkerLength(i) > 65533) continue;  // no segment can hold it
    PxJpeg_WriteKeptMarker(e.cinfo, markers->MarkerType(i), static_cast<const JOCTET*>(markers->MarkerData(i)),
                       markers->MarkerLength(i));
  }
  // The comments of a picture of another type (a GIF's, a PNM's) as COM segments, in the 8-bit text
  // they came in; a JPEG's own are among the markers above.
  bool haveCOM = false;
  for (int32_t i = 0; i < markers->Count() && !haveCOM; ++i) haveCOM = markers->MarkerType(i) == 0xFE;
  if (!haveCOM)
    for (const std::string& text : PxPictureComments(Params)) {
      const std::string c = PxUTF8ToAnsi(text);
      PxJpeg_WriteKeptMarker(e.cinfo, 0xFE, reinterpret_cast<const JOCTET*>(c.data()),
                             static_cast<uint32_t>(std::min<size_t>(c.size(), 65533)));
    }

  // 7. Rows.
  std::vector<uint8_t> line(cmyk ? static_cast<size_t>(w) * 4 : 0);
  TRowProgress progress(Progress, h);
  for (int32_t y = 0; y < h && !Aborted(Progress); ++y) {
    auto* row = static_cast<uint8_t*>(src->GetScanLine(y));
    JSAMPROW p = row;
    if (cmyk) {
      PxConvertColorRow(row, pxcmsBGR, line.data(), pxcmsCMYK, w, &Params);
      p = line.data();
    }
    PxJpeg_WriteScanlines(e.cinfo, &p, 1);
    progress.Next();
  }

  // 8. End.
  if (!Aborted(Progress)) PxJpeg_FinishCompress(e.cinfo);
}

void PxJpegICCToMarkers(TIOParamsVals& Params) {
  TPxMarkerList* markers = Params.JPEG_MarkerList();
  DeleteICCMarkers(markers, true);
  TPXICC* icc = Params.InputICCProfileOpt();
  if (!icc || icc->RawLength() <= 0) return;
  const int32_t n = icc->RawLength();
  const int32_t count = (n + ICCChunk - 1) / ICCChunk;
  if (count > 255) return;  // more chunks than the sequence byte can number
  std::vector<uint8_t> chunk(14 + ICCChunk);
  std::memcpy(chunk.data(), ICCHeader, 12);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t len = std::min(ICCChunk, n - i * ICCChunk);
    chunk[12] = static_cast<uint8_t>(i + 1);
    chunk[13] = static_cast<uint8_t>(count);
    std::memcpy(chunk.data() + 14, icc->Raw() + static_cast<size_t>(i) * ICCChunk, static_cast<size_t>(len));
    markers->AddMarker(MarkerAPP2, chunk.data(), static_cast<uint16_t>(len + 14));
  }
}

namespace {

// Reads forward through an 8 KiB buffer; false at the end of the stream.
class TByteReader {
public:
  explicit TByteReader(TStream& S) : fStream(S), fBuf(8192) {}
  bool Get(uint8_t& B) {
    if (fPos == fLen) {
      fLen = fStream.Read(fBuf.data(), static_cast<int32_t>(fBuf.size()));
      fPos = 0;
      if (fLen <= 0) {
        fLen = 0;
        return false;
      }
    }
    B = fBuf[static_cast<size_t>(fPos++)];
    return true;
  }
  bool Read(uint8_t* Dest, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i)
      if (!Get(Dest[i])) return false;
    return true;
  }
  bool Skip(int32_t Count) {
    uint8_t b;
    for (int32_t i = 0; i < Count; ++i)
      if (!Get(b)) return false;
    return true;
  }

private:
  TStream& fStream;
  std::vector<uint8_t> fBuf;
  int32_t fPos = 0;
  int32_t fLen = 0;
};

}  // namespace

void PxJpegReadICC(TStream& Stream, TIOParamsVals& Params) {
  const int64_t start = Stream.Position();
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<bool> present;
  int32_t count = 0, found = 0;
  try {
    TByteReader r(Stream);
    uint8_t b = 0;
    bool haveFF = false;
    while (true) {
      if (!haveFF) {
        if (!r.Get(b)) break;
        if (b != 0xFF) continue;
      }
      haveFF = false;
      uint8_t code;
      if (!r.Get(code)) break;
      if (code == 0xFF) {  // fill byte: the next byte may be the code
        haveFF = true;
        continue;
      }
      if (code <= 0xBF || (code >= 0xD0 && code <= 0xD8)) continue;
      if (code == 0xD9) break;
      const bool skippable = code == 0xC4 || code == 0xC8 || code == 0xCC || (code >= 0xDA && code != 0xE2);
      if (code != 0xE2 && !skippable) break;  // a frame header: the profile segments are behind us
      uint8_t lb[2];
      if (!r.Read(lb, 2)) break;
      const int32_t len = (lb[0] << 8) | lb[1];
      if (len < 2) break;
      if (skippable) {
        if (!r.Skip(len - 2)) break;
        continue;
      }
      std::vector<uint8_t> data(static_cast<size_t>(len - 2));
      if (!r.Read(data.data(), len - 2)) break;
      if (data.size() < 14 || std::memcmp(data.data(), ICCHeader, 11) != 0) continue;
      const int32_t seq = data[12], cnt = data[13];
      if (cnt == 0 || seq == 0 || seq > cnt) continue;
      if (count == 0) {
        count = cnt;
        chunks.assign(static_cast<size_t>(count), {});
        present.assign(static_cast<size_t>(count), false);
      }
      if (cnt != count || present[static_cast<size_t>(seq - 1)]) continue;
      chunks[static_cast<size_t>(seq - 1)].assign(data.begin() + 14, data.end());
      present[static_cast<size_t>(seq - 1)] = true;
      if (++found == count) break;
    }
  } catch (const Exception&) {
    // A stream that fails to read ends the scan; what was found so far is used.
  }
  Stream.SetPosition(start);
  if (count == 0 || found != count) return;
  std::vector<uint8_t> profile;
  for (const auto& c : chunks) profile.insert(profile.end(), c.begin(), c.end());
  Params.InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
}
