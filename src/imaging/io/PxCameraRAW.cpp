#include "imaging/io/PxCameraRAW.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxRawEngine.h"
#include "imaging/processing/PxChannels.h"

namespace {

// RAW files are read whole into memory for the decoder; larger ones are refused.
constexpr int64_t kMaxRawFileBytes = int64_t{1} << 30;

bool ReadAll(TStream& Stream, std::vector<uint8_t>& Data) {
  const int64_t start = Stream.Position();
  const int64_t n = Stream.Size() - start;
  if (n <= 0 || n > kMaxRawFileBytes) return false;
  Data.resize(static_cast<size_t>(n));
  int64_t got = 0;
  while (got < n) {
    const int32_t r = Stream.Read(Data.data() + got, static_cast<int32_t>(std::min<int64_t>(n - got, 1 << 30)));
    if (r <= 0) break;
    got += r;
  }
  Stream.Seek(start, soBeginning);
  Data.resize(static_cast<size_t>(got));
  return got > 0;
}

bool HasTIFFHeader(const std::vector<uint8_t>& D) {
  return D.size() >= 8 && ((D[0] == 'I' && D[1] == 'I' && D[2] == 42 && D[3] == 0) ||
                           (D[0] == 'M' && D[1] == 'M' && D[2] == 0 && D[3] == 42));
}

// An embedded JPEG decoded through the JPEG route (Preview: parameters only).
bool DecodeJpeg(const uint8_t* P, size_t N, TPxBitmap* B, TIOParamsVals& Params, bool Preview) {
  const TPxReadImageStream jpeg = PxCodecRoute(iofmtJPEG).ReadStream;
  if (!jpeg || N == 0 || N > INT32_MAX) return false;
  TPxMemStream ms(const_cast<uint8_t*>(P), static_cast<int32_t>(N));
  std::atomic<bool> aborting{false};
  TProgressRec pr;
  pr.Aborting = &aborting;
  try {
    jpeg(ms, B, Params, Preview, pr);
  } catch (...) {
    return false;
  }
  return !aborting && Params.Width() > 0 && (Preview || (B && !B->IsEmpty()));
}

// ---------------------------------------------------------------- CIFF

// The entries one walk reads at most, over all its heaps: sub-heaps that name the same bytes over
// and over multiply the work by the depth otherwise.
constexpr size_t kMaxCiffEntries = 16384;

struct TCiffWalk {
  const std::vector<uint8_t>& D;
  bool LE = true;
  TIOParamsVals* Params = nullptr;  // null: only the JPEG pictures
  // False in a JPEG's own heap: the pictures stored there are not looked into (one could hold a
  // heap with pictures again).
  bool Pictures = true;
  bool WantSmallest = true;
  bool Found = false;  // some EXIF field was read
  size_t Entries = 0;
  std::string Owner{};
  // The capture time as the camera's clock showed it, its zone offset in seconds, and whether the
  // camera marked that offset as known.
  int64_t Taken = -1;
  int32_t ZoneOffset = 0;
  bool ZoneKnown = false;
  int64_t BestW = 0, BestH = 0;
  size_t BestOff = 0, BestLen = 0;
  // Camera settings (maker-note tag 1) and shot information (tag 4), in the order met.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Records{};

  uint16_t U16(size_t o) const { return LE ? static_cast<uint16_t>(D[o] | (D[o + 1] << 8)) : static_cast<uint16_t>((D[o] << 8) | D[o + 1]); }
  uint32_t U32(size_t o) const {
    return LE ? PxGetLE32(&D[o]) : PxGetBE32(&D[o]);
  }
  std::string Text(size_t o, size_t n) const {
    std::string s;
    for (size_t i = 0; i < n && D[o + i]; ++i) s += static_cast<char>(D[o + i]);
    return s;
  }

  void Jpeg(size_t o, size_t n) {
    TIOParamsVals p(nullptr);
    if (!DecodeJpeg(&D[o], n, nullptr, p, true)) return;
    const int64_t w = p.Width(), h = p.Height();
    const bool better = WantSmallest ? (w < BestW && h < BestH) : (w > BestW && h > BestH);
    if (better) {
      BestW = w;
      BestH = h;
      BestOff = o;
      BestLen = n;
    }
  }

  // The heap of Len bytes at Off (inside the file); Depth counts the nesting.
  void Heap(size_t Off, size_t Len, int Depth) {
    if (Depth > 8 || Len < 4 || Off + Len > D.size()) return;
    const size_t T = U32(Off + Len - 4);
    if (T > Len - 4 || T + 2 > Len - 4) return;
    const size_t n = std::min<size_t>(U16(Off + T), 256);
    size_t e = Off + T + 2;
    for (size_t i = 0; i < n; ++i, e += 10) {
      if (e + 10 > Off + Len - 4 || ++Entries > kMaxCiffEntries) return;
      const uint16_t type = U16(e);
      size_t len = U32(e + 2), rel = U32(e + 6);
      size_t data = Off + rel;
      if ((type >> 14) == 1) {  // the value lives in the entry itself
        data = e + 2;
        len = 8;
      } else if (rel >= Len || len > Len - rel) {
        return;  // outside the heap: stop here
      }
      if (data >= D.size()) return;
      const uint16_t tag = type & 0x3FFF;
      switch (tag) {
        case 0x2007:
        case 0x2008:
          if (Pictures) Jpeg(data, len);
          break;
        case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
          // Only a smaller heap than this one: a heap naming itself (or its whole) would loop.
          if ((type >> 14) != 1 && len < Len) Heap(data, len, Depth + 1);
          break;
        default:
          if (!Params) break;
          if (tag == 0x0805 || tag == 0x080A || tag == 0x080B || tag == 0x1810 || tag == 0x180E) Found = true;
          if (tag == 0x0805) Params->SetEXIF_ImageDescription(Text(data, len));
          else if (tag == 0x0810) Owner = Text(data, len);
          else if (tag == 0x180E && len >= 12) {
            Taken = U32(data);
            ZoneOffset = static_cast<int32_t>(U32(data + 4));
            ZoneKnown = (U32(data + 8) & 0x80000000u) != 0;
          } else if (tag == 0x080A) {
            const std::string make = Text(data, len);
            Params->SetEXIF_Make(make);
            if (make.size() + 1 < len) Params->SetEXIF_Model(Text(data + make.size() + 1, len - make.size() - 1));
          } else if (tag == 0x080B) Params->SetEXIF_Software(Text(data, len));
          else if ((tag == 0x102D || tag == 0x102A) && data + len <= D.size()) {
            std::vector<uint8_t> v(D.begin() + static_cast<ptrdiff_t>(data), D.begin() + static_cast<ptrdiff_t>(data + len));
            // The note is kept little-endian: a big-endian file's 16-bit values are turned.
            if (!LE)
              for (size_t k = 0; k + 1 < v.size(); k += 2) std::swap(v[k], v[k + 1]);
            Records.emplace_back(tag == 0x102D ? 1 : 4, std::move(v));
          }
          else if (tag == 0x1810 && len >= 8) {
            Params->SetEXIF_ExifImageWidth(static_cast<int32_t>(std::min<uint32_t>(U32(data), INT32_MAX)));
            Params->SetEXIF_ExifImageHeight(static_cast<int32_t>(std::min<uint32_t>(U32(data + 4), INT32_MAX)));
          }
          break;
      }
    }
  }

  // Signature: "HEAPCCDR" in a raw file, "HEAPJPGM" in a JPEG's APP0 segment.
  bool Root(const char* Signature = "HEAPCCDR") {
    if (D.size() < 14 || std::memcmp(&D[6], Signature, 8) != 0) return false;
    if (D[0] == 'I' && D[1] == 'I') LE = true;
    else if (D[0] == 'M' && D[1] == 'M') LE = false;
    else return false;
    const size_t hl = U32(2);
    if (hl < 14 || hl >= D.size()) return false;
    Heap(hl, D.size() - hl, 0);
    return true;
  }
};

// "YYYY:MM:DD HH:MM:SS" of seconds since 1970 counted on the camera's own clock (no zone applied).
std::string CiffDate(int64_t Seconds) {
  const int64_t days = Seconds / 86400, rest = Seconds % 86400;
  // Civil date of a day count (proleptic Gregorian).
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  char b[32];
  std::snprintf(b, sizeof b, "%04d:%02d:%02d %02d:%02d:%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return b;
}

// An ASCII entry of the EXIF directory, as the writer carries tags no field holds.
TPxEXIFEntry AsciiEntry(uint16_t Tag, const std::string& Text) {
  return TPxEXIFEntry{Tag, 2, static_cast<uint32_t>(Text.size() + 1), Text + std::string(1, '\0')};
}

// The maker note: a count, one 12-byte entry per record (unsigned shorts), then the records.
void CiffMakerNote(const TCiffWalk& W, TIOParamsVals& Params) {
  TPxTagsHandler* mn = Params.EXIF_MakerNote();
  mn->Clear();
  if (W.Records.empty() || W.Records.size() > 256) return;
  std::vector<uint8_t> note(2 + 12 * W.Records.size());
  // Little-endian throughout, the order the tag handler keeps its directory in.
  const auto put = [](uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(note.data(), static_cast<uint32_t>(W.Records.size()), 2);
  for (size_t k = 0; k < W.Records.size(); ++k) {
    const auto& [tag, bytes] = W.Records[k];
    if (bytes.size() > (size_t{1} << 24)) return;
    uint8_t* e = note.data() + 2 + 12 * k;
    put(e, tag, 2);
    put(e + 2, 3, 2);  // unsigned short
    put(e + 4, static_cast<uint32_t>(bytes.size() / 2), 4);
    // As in any TIFF directory, up to 4 bytes stand in the entry itself.
    if (bytes.size() <= 4) {
      // An empty record has no data pointer to copy from.
      if (!bytes.empty()) std::memcpy(e + 8, bytes.data(), bytes.size());
      continue;
    }
    put(e + 8, static_cast<uint32_t>(note.size()), 4);
    note.insert(note.end(), bytes.begin(), bytes.end());
  }
  mn->Data().WriteBuffer(note.data(), static_cast<int64_t>(note.size()));
  mn->Update();
}

// What a walk read beyond the texts and sizes the walk sets itself: the capture time and its zone,
// the owner's name, the maker note. The EXIF is then the picture's (it is written with every save).
void CiffFields(const TCiffWalk& W, TIOParamsVals& Params) {
  if (W.Taken >= 0) Params.SetEXIF_DateTimeOriginal(CiffDate(W.Taken));
  auto orig = std::make_shared<TPxEXIFOriginal>();
  TPxEXIFDirectory& exif = orig->Dirs[pxexifExif];
  if (!W.Owner.empty()) exif.push_back(AsciiEntry(42032, W.Owner));
  // A zone the camera marked as set, whole minutes within a day.
  if (W.Taken >= 0 && W.ZoneKnown && W.ZoneOffset % 60 == 0 && W.ZoneOffset > -86400 && W.ZoneOffset < 86400) {
    const int32_t m = std::abs(W.ZoneOffset) / 60;
    char b[8];
    std::snprintf(b, sizeof b, "%c%02d:%02d", W.ZoneOffset < 0 ? '-' : '+', m / 60, m % 60);
    exif.push_back(AsciiEntry(36881, b));
    // The offset tags came with this version.
    if (Params.EXIF_ExifVersion().empty()) Params.SetEXIF_ExifVersion("0231");
  }
  if (!exif.empty()) Params.SetEXIF_Original(std::move(orig));
  CiffMakerNote(W, Params);
  if (W.Found || !W.Owner.empty() || !W.Records.empty()) Params.SetEXIF_HasEXIFData(true);
}

void CiffMeta(const std::vector<uint8_t>& D, TIOParamsVals& Params) {
  TCiffWalk w{D};
  w.Params = &Params;
  w.BestW = w.BestH = 2147483646;
  if (!w.Root()) return;
  CiffFields(w, Params);
  auto thumb = std::make_unique<TPxBitmap>();
  if (w.BestLen) {
    TIOParamsVals p(nullptr);
    if (!DecodeJpeg(&D[w.BestOff], w.BestLen, thumb.get(), p, false)) thumb = std::make_unique<TPxBitmap>();
  }
  Params.SetEXIF_Bitmap(std::move(thumb));
}

void RawRead(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TProgressRec& Progress) {
  if (IOParams.RAW_GetExifThumbnail() && Bitmap && !Preview) {
    IOParams.SetEXIF_Bitmap(nullptr);
    IOParams.SetRAW_GetExifThumbnail(false);
    const int64_t pos = Stream.Position();
    RawRead(Stream, nullptr, IOParams, true, Progress);
    IOParams.SetRAW_GetExifThumbnail(true);
    if (IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty()) {
      Bitmap->Assign(IOParams.EXIF_Bitmap());
      return;
    }
    if (Progress.Aborting) *Progress.Aborting = false;
    Stream.Seek(pos, soBeginning);
  }
  std::vector<uint8_t> data;
  if (!ReadAll(Stream, data)) {
    PxCodecAbort(Progress);
    return;
  }
  TPxRawOptions o;
  o.Gamma = IOParams.RAW_Gamma();
  o.Bright = IOParams.RAW_Bright();
  o.RedScale = IOParams.RAW_RedScale();
  o.BlueScale = IOParams.RAW_BlueScale();
  o.HalfSize = IOParams.RAW_HalfSize();
  o.FourColorRGB = IOParams.RAW_FourColorRGB();
  o.UseAutoWB = IOParams.RAW_UseAutoWB();
  o.UseCameraWB = IOParams.RAW_UseCameraWB();
  if (!PxRawParseOptionText(IOParams.RAW_ExtraParams(), o) || !(o.Gamma > 0 && o.Gamma < 10) ||
      !(o.Bright > 0 && o.Bright < 100) || !(o.RedScale > 0 && o.RedScale < 100) || !(o.BlueScale > 0 && o.BlueScale < 100)) {
    PxCodecAbort(Progress);
    return;
  }

  // Metadata: EXIF of TIFF-structured files, else the CIFF heap.
  if (HasTIFFHeader(data)) {
    try {
      PxLoadEXIFFromTIFFStream(Stream, IOParams);
    } catch (...) {
    }
  } else {
    CiffMeta(data, IOParams);
  }
  if (IOParams.RAW_AutoAdjustColors() && IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty()) o.Bright = 0.5;

  TPxRawDecoder dec;
  if (!dec.Open(data.data(), data.size())) {
    // A camera the decoder does not know, or data stripped or damaged past recognition.
    if (Bitmap && !Preview)
      PxCodecNoteUnsupported("camera RAW", data.size() >= 4 && std::memcmp(data.data(), "FOVb", 4) == 0
                                               ? "Sigma X3F files cannot be read"
                                               : "files whose camera data the RAW decoder does not recognise cannot be read");
    PxCodecAbort(Progress);
    return;
  }
  IOParams.SetRAW_Camera(dec.Make() + " " + dec.Model() + " " + dec.Model2());
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  IOParams.SetDpiX(gs->DefaultDPIX());
  IOParams.SetDpiY(gs->DefaultDPIY());
  IOParams.FreeColorMap();
  IOParams.SetImageCount(1);
  // The size of the picture the decode gives, not the sensor's.
  int32_t ew = 0, eh = 0;
  if (!dec.ExpectedOutputSize(o, ew, eh)) ew = eh = 0;
  IOParams.SetWidth(ew);
  IOParams.SetHeight(eh);
  IOParams.SetOriginalWidth(IOParams.Width());
  IOParams.SetOriginalHeight(IOParams.Height());
  IOParams.SetBitsPerSample(IOParams.IsNativePixelFormat ? 16 : 8);
  IOParams.SetSamplesPerPixel(3);
  if (Preview || !Bitmap) return;

  TPxRawLinear lin;
  const auto progress = [&](int32_t p) { PxCodecReport(Progress, p); };
  if (!dec.DecodeLinear(o, lin, progress)) {
    if (!dec.Failure().empty()) PxCodecNoteBroken(dec.Failure());
    PxCodecAbort(Progress);
    return;
  }
  if (PxCodecAborted(Progress)) return;
  if (!dec.Failure().empty()) PxCodecNoteDamaged(dec.Failure());
  int32_t trim = 0, xmag = 1, ymag = 1, w = 0, h = 0;
  const bool bits16 = IOParams.IsNativePixelFormat;
  if (!dec.OutputSize(lin, trim, xmag, ymag, w, h) ||
      !PxCodecSizeAllowed(w, h, bits16 ? 48 : 24, INT64_MAX / 4, 1) || !Bitmap->Allocate(w, h, bits16 ? px48RGB : px24RGB)) {
    PxCodecAbort(Progress);
    return;
  }
  TPxRawOutput out;
  out.Width = w;
  out.Height = h;
  out.Bits16 = bits16;
  out.BlueFirst = true;
  PxRawOutputStage(lin, dec.Make(), o.Gamma, o.Bright, trim, xmag, ymag, out, [&](int32_t y) { return Bitmap->ScanLine(y); });
  IOParams.SetWidth(w);
  IOParams.SetHeight(h);
  // Colours shaped after the camera's own rendering: each channel follows the thumbnail's histogram.
  if (IOParams.RAW_AutoAdjustColors() && IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty()) {
    TPxBitmap ref;
    ref.Assign(IOParams.EXIF_Bitmap());
    if (ref.PixelFormat() != px24RGB) ref.SetPixelFormat(px24RGB);
    MatchChannelHistograms(&ref, Bitmap);
  }
  PxCodecReport(Progress, 100);
}

bool RawTry(TStream& Stream, int32_t) { return CameraRAWTryStream(Stream); }

}  // namespace

void CameraRAWReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview,
                         TProgressRec& Progress) {
  try {
    RawRead(Stream, Bitmap, IOParams, Preview, Progress);
  } catch (const std::bad_alloc&) {
    PxCodecAbort(Progress);
  }
}

bool CameraRAWTryStream(TStream& Stream) {
  const int64_t pos = Stream.Position();
  std::vector<uint8_t> data;
  bool ok = false;
  try {
    if (ReadAll(Stream, data)) {
      TPxRawDecoder dec;
      ok = dec.Open(data.data(), data.size());
    }
  } catch (...) {
    ok = false;
  }
  Stream.Seek(pos, soBeginning);
  return ok;
}

void CIFFReadEXIF(TStream& Stream, TIOParamsVals& IOParams) {
  std::vector<uint8_t> data;
  if (ReadAll(Stream, data)) CiffMeta(data, IOParams);
}

bool CIFFReadJpegSegment(const uint8_t* Data, int32_t Length, TIOParamsVals& IOParams) {
  if (!Data || Length < 14) return false;
  const std::vector<uint8_t> d(Data, Data + Length);
  TCiffWalk w{d};
  w.Params = &IOParams;
  w.Pictures = false;
  if (!w.Root("HEAPJPGM")) return false;
  CiffFields(w, IOParams);
  return true;
}

bool CIFFLoadJpeg(TPxBitmap& Bitmap, TStream& Stream) {
  std::vector<uint8_t> data;
  if (!ReadAll(Stream, data)) return false;
  TCiffWalk w{data};
  w.WantSmallest = false;
  if (!w.Root() || !w.BestLen) return false;
  TIOParamsVals p(nullptr);
  return DecodeJpeg(&data[w.BestOff], w.BestLen, &Bitmap, p, false);
}

void PxRegisterCameraRAWCodec() { PxRegisterCodec(iofmtRAW, CameraRAWReadStream, nullptr, RawTry); }

void LoadFromStreamRAW(TPixoIO& IO, TStream& Stream) {
  const TPxFileFormatInfo* info = FormatInfoByExtension("raw");
  IO.LoadFromStreamFormat(Stream, info && info->FileType != iofmtRAW ? info->FileType : iofmtRAW);
}

void LoadFromFileRAW(TPixoIO& IO, const std::string& FileName) {
  const TPxFileFormatInfo* info = FormatInfoByExtension("raw");
  IO.LoadFromFileFormat(FileName, info && info->FileType != iofmtRAW ? info->FileType : iofmtRAW);
}

void LoadJpegFromFileCRW(TPixoIO& IO, const std::string& FileName) {
  if (FileName.empty()) return;
  IO.SetAborting(true);
  TPxBitmap* b = IO.PxBitmap();
  if (b) {
    IO.Params()->ResetInfo();
    b->RemoveAlphaChannel(false, clWhite);
    try {
      TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
      IO.SetAborting(!CIFFLoadJpeg(*b, fs));
    } catch (...) {
      IO.SetAborting(true);
    }
    IO.Params()->SetFileName(FileName);
    IO.Params()->SetFileType(iofmtRAW);
    IO.Update();
  }
  if (IO.OnFinishWork) IO.OnFinishWork(&IO);
}
