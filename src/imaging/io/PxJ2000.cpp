// JPEG 2000 through OpenJPEG. OpenJPEG never jumps out of its calls: failures come back as false
// results (with the message through the error handler), so plain C++ flow works around it.
#include "imaging/io/PxJ2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxIPTC.h"
#include "imaging/core/PxSettings.h"
#include "imaging/core/PxThreadPool.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxFileFormats.h"
#include "imaging/io/PxScanlineConvert.h"

namespace {

constexpr OPJ_SIZE_T kBufferSize = 8192;
// The most one byte of a code stream may stand for in decoded samples (a flat picture coded at
// a very low rate); larger claims from a short file are refused before OpenJPEG allocates.
constexpr int64_t kMaxExpansion = 4096;

struct TJ2KStreamCtx {
  TStream* S = nullptr;
  int64_t Base = 0;
};

OPJ_SIZE_T ReadFn(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* c = static_cast<TJ2KStreamCtx*>(User);
  const int32_t n = c->S->Read(Buffer, static_cast<int32_t>(std::min<OPJ_SIZE_T>(Count, INT32_MAX)));
  return n <= 0 ? static_cast<OPJ_SIZE_T>(-1) : static_cast<OPJ_SIZE_T>(n);
}

OPJ_SIZE_T WriteFn(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* c = static_cast<TJ2KStreamCtx*>(User);
  if (Count > INT32_MAX) return static_cast<OPJ_SIZE_T>(-1);
  const int32_t n = c->S->Write(Buffer, static_cast<int32_t>(Count));
  return n == static_cast<int32_t>(Count) ? Count : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T ReadSkipFn(OPJ_OFF_T Count, void* User) {
  auto* c = static_cast<TJ2KStreamCtx*>(User);
  const int64_t cur = c->S->Position();
  const int64_t end = c->S->Size();
  const int64_t target = std::clamp<int64_t>(cur + Count, c->Base, end);
  c->S->Seek(target, soBeginning);
  if (target == cur && Count != 0) return -1;
  return target - cur;
}

OPJ_OFF_T WriteSkipFn(OPJ_OFF_T Count, void* User) {
  auto* c = static_cast<TJ2KStreamCtx*>(User);
  const int64_t cur = c->S->Position();
  return c->S->Seek(cur + Count, soBeginning) == cur + Count ? Count : -1;
}

OPJ_BOOL SeekFn(OPJ_OFF_T Pos, void* User) {
  auto* c = static_cast<TJ2KStreamCtx*>(User);
  if (Pos < 0) return OPJ_FALSE;
  return c->S->Seek(c->Base + Pos, soBeginning) == c->Base + Pos ? OPJ_TRUE : OPJ_FALSE;
}

void QuietFn(const char*, void*) {}

struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TCodecPtr = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TStreamPtr = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

// Errors and warnings are not shown: the result of each call tells what matters.
void InstallHandlers(opj_codec_t* Codec) {
  opj_set_error_handler(Codec, QuietFn, nullptr);
  opj_set_warning_handler(Codec, QuietFn, nullptr);
  opj_set_info_handler(Codec, QuietFn, nullptr);
}

void UseAllCores(opj_codec_t* Codec) {
  if (opj_has_thread_support()) opj_codec_set_threads(Codec, std::max(1, PxGetCoresCount()));
}

TStreamPtr MakeStream(TJ2KStreamCtx& Ctx, bool Input) {
  TStreamPtr s(opj_stream_create(kBufferSize, Input ? OPJ_TRUE : OPJ_FALSE));
  if (!s) return s;
  opj_stream_set_user_data(s.get(), &Ctx, nullptr);
  if (Input) {
    opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(std::max<int64_t>(0, Ctx.S->Size() - Ctx.Base)));
    opj_stream_set_read_function(s.get(), ReadFn);
    opj_stream_set_skip_function(s.get(), ReadSkipFn);
  } else {
    opj_stream_set_write_function(s.get(), WriteFn);
    opj_stream_set_skip_function(s.get(), WriteSkipFn);
  }
  opj_stream_set_seek_function(s.get(), SeekFn);
  return s;
}

enum class TJ2KSpace { Grey, RGB, YCbCr, Other };

// The uuid boxes a JP2 file carries a photo's EXIF (a TIFF structure), XMP and IPTC (its datasets)
// in, as exiftool and Adobe's programs read and write them.
constexpr uint8_t kExifUuid[16] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};
constexpr uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                  0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
constexpr uint8_t kIptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                   0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

void PutBE32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 24);
  P[1] = uint8_t(V >> 16);
  P[2] = uint8_t(V >> 8);
  P[3] = uint8_t(V);
}

uint32_t GetBE32(const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

// The resolution box of a JP2 header ("res " holding the default display resolution "resd") for
// DpiX x DpiY: each axis exactly, as N / D x 10^E points per metre (a dot per inch is 5000 / 127).
std::vector<uint8_t> ResolutionBox(int32_t DpiX, int32_t DpiY) {
  // Dpi x 50 / 127 x 10^2, fewer digits kept in N past 16 bits; both axes take one exponent, as
  // some readers take the vertical one for both.
  int64_t x = int64_t{DpiX} * 50, y = int64_t{DpiY} * 50;
  uint8_t e = 2;
  while (x > 65535 || y > 65535) x = (x + 5) / 10, y = (y + 5) / 10, ++e;
  return {0,   0,   0, 26, 'r', 'e', 's', ' ', 0, 0, 0, 18, 'r', 'e', 's', 'd', static_cast<uint8_t>(y >> 8),
          static_cast<uint8_t>(y), 0, 127, static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x), 0, 127, e, e};
}

// The boxes of a JP2 file OpenJPEG wrote (Coded) onto Out: where there is a profile, the header
// box's colour box replaced by one holding it (Method 2, a restricted ICC profile); a resolution
// box (Res) added to the header. False when the boxes do not read.
bool CopyWithHeaderBoxes(TMemoryStream& Coded, TStream& Out, const std::vector<uint8_t>& Icc,
                     const std::vector<uint8_t>& Res) {
  const auto* data = static_cast<const uint8_t*>(Coded.Memory());
  const size_t size = static_cast<size_t>(Coded.Size());
  if (Icc.size() > UINT32_MAX - 11) return false;
  auto write = [&Out](const uint8_t* P, size_t N) {
    while (N > 0) {
      const int32_t part = static_cast<int32_t>(std::min<size_t>(N, INT32_MAX));
      if (Out.Write(P, part) != part) return false;
      P += part;
      N -= static_cast<size_t>(part);
    }
    return true;
  };
  for (size_t at = 0; at < size;) {
    if (size - at < 8) return false;
    size_t len = GetBE32(data + at);
    if (len == 0) len = size - at;  // the last box, to the end
    if (len < 8 || len > size - at) return false;
    if (std::memcmp(data + at + 4, "jp2h", 4) != 0) {
      if (!write(data + at, len)) return false;
      at += len;
      continue;
    }
    std::vector<uint8_t> header(8);
    std::memcpy(header.data() + 4, "jp2h", 4);
    for (size_t sub = at + 8; sub < at + len;) {
      if (at + len - sub < 8) return false;
      const size_t n = GetBE32(data + sub);
      if (n < 8 || n > at + len - sub) return false;
      if (std::memcmp(data + sub + 4, "colr", 4) == 0 && !Icc.empty()) {
        uint8_t colr[11] = {0, 0, 0, 0, 'c', 'o', 'l', 'r', 2, 0, 0};
        PutBE32(colr, static_cast<uint32_t>(11 + Icc.size()));
        header.insert(header.end(), colr, colr + 11);
        header.insert(header.end(), Icc.begin(), Icc.end());
      } else {
        header.insert(header.end(), data + sub, data + sub + n);
      }
      sub += n;
    }
    header.insert(header.end(), Res.begin(), Res.end());
    if (header.size() > UINT32_MAX) return false;
    PutBE32(header.data(), static_cast<uint32_t>(header.size()));
    if (!write(header.data(), header.size())) return false;
    at += len;
  }
  return true;
}

bool WriteUuidBox(TStream& S, const uint8_t (&Uuid)[16], const uint8_t* Data, size_t Length) {
  if (Length == 0 || Length > UINT32_MAX - 24) return false;
  const uint32_t n = static_cast<uint32_t>(Length + 24);
  uint8_t head[24] = {0, 0, 0, 0, 'u', 'u', 'i', 'd'};
  PutBE32(head, n);
  std::memcpy(head + 8, Uuid, 16);
  return S.Write(head, 24) == 24 && S.Write(Data, static_cast<int32_t>(Length)) == static_cast<int32_t>(Length);
}

// What a JP2 file's header box says beyond the picture's layout.
struct TJ2KHeader {
  // The ICC profile of the colour box (Method 2, a restricted profile; Method 3 in a JPX file, any
  // profile), empty when the first colour box names its colour space by number or there is none.
  std::vector<uint8_t> Icc;
  // Points per metre of each axis from the resolution box (the display resolution, else the
  // capture resolution); 0 where there is none.
  double ResX = 0, ResY = 0;
};

// One resolution of a resolution box (VR_N, VR_D, HR_N, HR_D, VR_E, HR_E, ten bytes) in points
// per metre; false for a zero numerator or divisor.
bool ResolutionOf(const uint8_t* R, double& X, double& Y) {
  const int32_t vn = R[0] << 8 | R[1], vd = R[2] << 8 | R[3], hn = R[4] << 8 | R[5], hd = R[6] << 8 | R[7];
  if (vn == 0 || vd == 0 || hn == 0 || hd == 0) return false;
  Y = double(vn) / vd * std::pow(10.0, static_cast<int8_t>(R[8]));
  X = double(hn) / hd * std::pow(10.0, static_cast<int8_t>(R[9]));
  return true;
}

// The header box of a JP2 file read for what OpenJPEG does not hand on: a profile of Method 2 or
// 3 and the resolution. The stream's position is kept.
TJ2KHeader ReadHeaderBox(TStream& S, int64_t Base) {
  const int64_t end = S.Size(), keep = S.Position();
  TJ2KHeader result;
  std::vector<uint8_t>& icc = result.Icc;
  bool colourSeen = false;
  uint8_t b[16];
  const auto readAt = [&](int64_t At, void* To, int64_t N) {
    return At >= 0 && N >= 0 && N <= end - At && N <= INT32_MAX && S.Seek(At, soBeginning) == At &&
           S.Read(To, static_cast<int32_t>(N)) == N;
  };
  // The box at At within [At, Limit): its type, where its contents start and where it ends.
  const auto boxAt = [&](int64_t At, int64_t Limit, int64_t& Body, int64_t& Next) {
    if (Limit - At < 8 || !readAt(At, b, 8)) return false;
    uint64_t len = 0;
    for (int i = 0; i < 4; ++i) len = len << 8 | b[i];
    Body = At + 8;
    if (len == 1) {
      uint8_t l[8];
      if (Limit - At < 16 || !readAt(At + 8, l, 8)) return false;
      len = 0;
      for (uint8_t v : l) len = len << 8 | v;
      Body = At + 16;
    } else if (len == 0) {
      len = static_cast<uint64_t>(Limit - At);
    }
    if (len < static_cast<uint64_t>(Body - At) || len > static_cast<uint64_t>(Limit - At)) return false;
    Next = At + static_cast<int64_t>(len);
    return true;
  };
  int64_t at = Base, body = 0, next = 0;
  // A resolution box some writers leave loose among the file's top boxes; exiftool reads it too.
  double looseX = 0, looseY = 0;
  bool looseDisplay = false, headerSeen = false;
  for (int n = 0; n < 64 && boxAt(at, end, body, next); ++n, at = next) {
    const bool header = std::memcmp(b + 4, "jp2h", 4) == 0;
    if (std::memcmp(b + 4, "jp2c", 4) == 0) break;
    const bool display = std::memcmp(b + 4, "resd", 4) == 0, capture = std::memcmp(b + 4, "resc", 4) == 0;
    if ((display || (capture && !looseDisplay)) && next - body >= 10) {
      uint8_t r[10];
      double x = 0, y = 0;
      if (readAt(body, r, 10) && ResolutionOf(r, x, y)) {
        looseX = x, looseY = y;
        looseDisplay = looseDisplay || display;
      }
    }
    // Only the first header box counts.
    if (!header || headerSeen) continue;
    headerSeen = true;
    const int64_t headerEnd = next;
    for (int64_t in = body; in < headerEnd && boxAt(in, headerEnd, body, next); in = next) {
      if (std::memcmp(b + 4, "res ", 4) == 0) {
        // Display resolution first: it is what the picture is meant to be shown at.
        const int64_t resEnd = next;
        double cx = 0, cy = 0, dx = 0, dy = 0;
        uint8_t r[10];
        for (int64_t rin = body; rin < resEnd && boxAt(rin, resEnd, body, next); rin = next) {
          const bool display = std::memcmp(b + 4, "resd", 4) == 0, capture = std::memcmp(b + 4, "resc", 4) == 0;
          if ((display || capture) && next - body >= 10 && readAt(body, r, 10))
            ResolutionOf(r, display ? dx : cx, display ? dy : cy);
        }
        result.ResX = dx > 0 ? dx : cx;
        result.ResY = dx > 0 ? dy : cy;
        next = resEnd;
        continue;
      }
      if (colourSeen || std::memcmp(b + 4, "colr", 4) != 0) continue;
      // The first colour box is the one a JP2 reader uses.
      colourSeen = true;
      uint8_t meth = 0;
      const int64_t size = next - body - 3;
      if (readAt(body, &meth, 1) && (meth == 2 || meth == 3) && size >= 128) {
        icc.resize(static_cast<size_t>(size));
        if (!readAt(body + 3, icc.data(), size)) icc.clear();
      }
    }
    next = headerEnd;
  }
  if (result.ResX <= 0 || result.ResY <= 0) result.ResX = looseX, result.ResY = looseY;
  S.Seek(keep, soBeginning);
  return result;
}

TJ2KSpace SpaceOf(const opj_image_t& Img) {
  switch (Img.color_space) {
    case OPJ_CLRSPC_SRGB: return Img.numcomps >= 3 ? TJ2KSpace::RGB : TJ2KSpace::Other;
    case OPJ_CLRSPC_GRAY: return TJ2KSpace::Grey;
    case OPJ_CLRSPC_SYCC: return Img.numcomps >= 3 ? TJ2KSpace::YCbCr : TJ2KSpace::Other;
    case OPJ_CLRSPC_UNSPECIFIED:
    case OPJ_CLRSPC_UNKNOWN:
      // A bare code stream names no colour space: three components or more are colour.
      return Img.numcomps >= 3 ? TJ2KSpace::RGB : TJ2KSpace::Grey;
    default: return TJ2KSpace::Other;
  }
}

// Component index of each picture column (or row): -1 where the component holds no sample.
std::vector<int32_t> AxisMap(int64_t PicOrigin, int32_t Count, int64_t CompOrigin, int64_t Step, int64_t CompSize) {
  std::vector<int32_t> m(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) {
    const int64_t ref = PicOrigin + i - CompOrigin * Step;
    const int64_t k = ref < 0 ? -1 : ref / Step;
    m[static_cast<size_t>(i)] = (k >= 0 && k < CompSize) ? static_cast<int32_t>(k) : -1;
  }
  return m;
}

// Whether the file ends inside the tiles of the codestream at Base (inside a JP2 file's
// codestream box): a tile part's length reaches past the end of the file, no data follow its
// header, or the file ends before every tile has come; None when not one tile part has data.
// Overshoot: how far the cut tile part's length reaches past the end of the file; Ended: the end
// marker was met. The stream's position is kept.
enum class TTileData { Whole, Cut, None };
struct TTileWalk {
  TTileData State = TTileData::Whole;
  int64_t Overshoot = 0;
  bool Ended = false;
};
TTileWalk TileDataCut(TStream& S, int64_t Base, bool Jp2) {
  const int64_t end = S.Size(), keep = S.Position();
  uint8_t b[40];
  auto readAt = [&](int64_t At, int32_t N) {
    return At >= 0 && At + N <= end && S.Seek(At, soBeginning) == At && S.Read(b, N) == N;
  };
  auto be = [&](int i, int n) {
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | b[i + k];
    return v;
  };
  bool cut = false, any = false;
  TTileWalk walk;
  int64_t at = Base;
  if (Jp2) {
    // Boxes: length (1: a 64-bit length follows; 0: to the end) and type, up to 'jp2c'.
    for (int n = 0; n < 64; ++n) {
      if (!readAt(at, 16 <= end - at ? 16 : 8)) {
        at = -1;
        break;
      }
      const uint64_t len = be(0, 4);
      const int64_t head = len == 1 ? 16 : 8;
      if (std::memcmp(b + 4, "jp2c", 4) == 0) {
        at += head;
        break;
      }
      const uint64_t whole = len == 1 ? be(8, 8) : len;
      if (whole < static_cast<uint64_t>(head) || whole > static_cast<uint64_t>(end - at)) {
        at = -1;
        break;
      }
      at += static_cast<int64_t>(whole);
    }
  }
  // The main header's segments (the tiling from SIZ), then every tile part in turn.
  if (at >= 0 && readAt(at, 2) && b[0] == 0xFF && b[1] == 0x4F) {
    at += 2;
    uint64_t tiles = 0;
    for (int n = 0; n < 256 && readAt(at, 4) && b[0] == 0xFF && b[1] != 0x90; ++n) {
      if (b[1] == 0x51 && readAt(at, 38)) {
        const uint64_t xs = be(6, 4), ys = be(10, 4), xt = be(22, 4), yt = be(26, 4), xto = be(30, 4), yto = be(34, 4);
        if (xt > 0 && yt > 0 && xs > xto && ys > yto) tiles = ((xs - xto + xt - 1) / xt) * ((ys - yto + yt - 1) / yt);
      }
      at += 2 + static_cast<int64_t>(be(2, 2));
    }
    std::vector<bool> seen(static_cast<size_t>(std::min<uint64_t>(tiles, 65536)));
    uint64_t seenCount = 0;
    for (int32_t parts = 0; at < end && parts < (1 << 20); ++parts) {
      if (readAt(at, 2) && b[0] == 0xFF && b[1] == 0xD9) {  // the end of the codestream
        walk.Ended = true;
        break;
      }
      if (!readAt(at, 12) || b[0] != 0xFF || b[1] != 0x90) {
        // Ends inside a tile part's header; anything else is not a tile part to judge.
        cut = at + 12 > end;
        break;
      }
      const int64_t lsot = static_cast<int64_t>(be(2, 2)), psot = static_cast<int64_t>(be(6, 4));
      const uint64_t tile = be(4, 2);
      if (tile < seen.size() && !seen[tile]) {
        seen[tile] = true;
        ++seenCount;
      }
      // No data behind its header, or a length past the end of the file.
      if (at + 2 + lsot + 2 >= end || (psot != 0 && at + psot > end)) {
        any = any || at + 2 + lsot + 2 < end;
        cut = true;
        walk.Overshoot = psot != 0 ? std::max<int64_t>(at + psot - end, 0) : 0;
        break;
      }
      any = true;
      if (psot == 0 || psot < 14) break;  // the last tile part (to the end of the codestream), or no tile part
      at += psot;
      // The file ends behind a whole tile part: cut if a tile has not come yet (a missing end
      // marker alone loses nothing).
      if (at >= end) cut = seenCount < seen.size();
    }
  }
  S.Seek(keep, soBeginning);
  walk.State = !cut ? TTileData::Whole : any ? TTileData::Cut : TTileData::None;
  return walk;
}

// Whether the alpha component decoded from a coded picture (Coded, from its start) stays near the
// samples it was coded from: no sample more than an eighth of the range away, and on average
// within two levels of 255.
bool AlphaKept(TMemoryStream& Coded, bool Jp2, const std::vector<OPJ_INT32>& Alpha, uint32_t Precision) {
  Coded.SetPosition(0);
  TJ2KStreamCtx ctx{&Coded, 0};
  TCodecPtr codec(opj_create_decompress(Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  TStreamPtr stream = MakeStream(ctx, true);
  if (!codec || !stream) return false;
  InstallHandlers(codec.get());
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* raw = nullptr;
  if (!opj_setup_decoder(codec.get(), &dp)) return false;
  UseAllCores(codec.get());
  const bool read = opj_read_header(stream.get(), codec.get(), &raw);
  TImagePtr img(raw);
  if (!read || !opj_decode(codec.get(), stream.get(), img.get()) || !opj_end_decompress(codec.get(), stream.get()) ||
      img->numcomps < 4)
    return false;
  const opj_image_comp_t& a = img->comps[3];
  const size_t n = Alpha.size();
  if (!a.data || static_cast<size_t>(a.w) * a.h != n || a.prec != Precision || Precision > 31) return false;
  const double top = static_cast<double>((uint64_t{1} << Precision) - 1);
  const double most = top / 8, mean = 2 * top / 255;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::abs(static_cast<double>(a.data[i]) - Alpha[i]);
    if (d > most) return false;
    sum += d;
  }
  return sum <= mean * static_cast<double>(n);
}

}  // namespace

const TPxJ2KYCbCrTables& PxJ2KYCbCrTables() {
  static const TPxJ2KYCbCrTables t = [] {
    TPxJ2KYCbCrTables r{};
    for (int i = 0; i < 256; ++i) {
      const double m = i - 128;
      r.RCr[i] = static_cast<int32_t>(std::nearbyint(1.402 * m));
      r.BCb[i] = static_cast<int32_t>(std::nearbyint(1.772 * m));
      r.GCr[i] = -static_cast<int32_t>(std::nearbyint(0.714136 * m));
      r.GCb[i] = -static_cast<int32_t>(std::nearbyint(0.344136 * m));
    }
    return r;
  }();
  return t;
}

namespace {

// The text comments (COM segments of Latin text) of a bare code stream's main header, as a JPEG
// keeps its COM segments, so that the saves carry them; binary ones are left. The stream's position
// is kept.
void ReadCodeStreamComments(TStream& S, int64_t Base, TIOParamsVals& P) {
  const int64_t keep = S.Position(), end = S.Size();
  uint8_t b[4];
  const auto readAt = [&](int64_t At, void* To, int64_t N) {
    return At >= 0 && N >= 0 && N <= end - At && N <= INT32_MAX && S.Seek(At, soBeginning) == At &&
           S.Read(To, static_cast<int32_t>(N)) == N;
  };
  int64_t at = Base;
  if (readAt(at, b, 2) && b[0] == 0xFF && b[1] == 0x4F) {
    at += 2;
    // Up to the first tile part: the main header.
    for (int n = 0; n < 4096 && readAt(at, b, 4) && b[0] == 0xFF && b[1] != 0x90 && b[1] != 0x93 && b[1] != 0xD9; ++n) {
      const int64_t len = b[2] << 8 | b[3];
      if (len < 2) break;
      if (b[1] == 0x64 && len > 4) {
        std::vector<char> text(static_cast<size_t>(len - 2));
        if (!readAt(at + 4, text.data(), len - 2)) break;
        if (text[0] == 0 && text[1] == 1) {
          std::string t(text.begin() + 2, text.end());
          while (!t.empty() && t.back() == '\0') t.pop_back();
          if (!t.empty() && t.size() <= 65533)
            P.JPEG_MarkerList()->AddMarker(0xFE, t.data(), static_cast<uint16_t>(t.size()));
        }
      }
      at += 2 + len;
    }
  }
  S.Seek(keep, soBeginning);
}

// The photo's EXIF, XMP and IPTC from the uuid boxes among a JP2 file's top boxes, as the saves write
// them. The EXIF's resolution is the picture's only where the header box stated none. The stream's
// position is kept.
void ReadMetadataBoxes(TStream& S, int64_t Base, TIOParamsVals& P) {
  const int64_t keep = S.Position(), end = S.Size();
  uint8_t b[32];
  const auto readAt = [&](int64_t At, void* To, int64_t N) {
    return At >= 0 && N >= 0 && N <= end - At && N <= INT32_MAX && S.Seek(At, soBeginning) == At &&
           S.Read(To, static_cast<int32_t>(N)) == N;
  };
  int64_t at = Base;
  for (int n = 0; n < 256 && readAt(at, b, 8); ++n) {
    uint64_t len = GetBE32(b);
    int64_t body = at + 8;
    if (len == 1) {
      if (!readAt(at + 8, b + 8, 8)) break;
      len = uint64_t{GetBE32(b + 8)} << 32 | GetBE32(b + 12);
      body = at + 16;
    } else if (len == 0) {
      len = static_cast<uint64_t>(end - at);
    }
    if (len < static_cast<uint64_t>(body - at) || len > static_cast<uint64_t>(end - at)) break;
    const int64_t next = at + static_cast<int64_t>(len), size = next - body - 16;
    uint8_t id[16];
    if (std::memcmp(b + 4, "uuid", 4) == 0 && size > 0 && size < (int64_t{64} << 20) && readAt(body, id, 16)) {
      std::vector<uint8_t> d(static_cast<size_t>(size));
      if (readAt(body + 16, d.data(), size)) {
        if (std::memcmp(id, kExifUuid, 16) == 0 && !P.EXIF_HasEXIFData()) {
          // A TIFF structure, some writers putting a JPEG's "Exif" head before it.
          const bool head = d.size() >= 6 && std::memcmp(d.data(), "Exif\0\0", 6) == 0;
          std::vector<uint8_t> block(head ? 0 : 6);
          if (!head) std::memcpy(block.data(), "Exif\0\0", 6);
          block.insert(block.end(), d.begin(), d.end());
          const bool assumed = P.DpiAssumed();
          const int32_t x = P.DpiX(), y = P.DpiY();
          const TPxStatedResolution stated = P.StatedResolution();
          if (PxLoadEXIFFromBuffer(block.data(), static_cast<int32_t>(block.size()), P)) {
            const bool exifStates = P.EXIF_XResolution() >= 1 && P.EXIF_YResolution() >= 1 && P.EXIF_ResolutionUnit() != 1;
            if (!assumed) {
              P.SetDpiX(x);
              P.SetDpiY(y);
              P.SetStatedResolution(stated.Unit, stated.X, stated.Y);
            } else if (!exifStates) {
              P.SetAssumedDpi(x, y);
            }
          }
        } else if (std::memcmp(id, kXmpUuid, 16) == 0 && P.XMP_Info().empty()) {
          P.SetXMP_Info(std::string(d.begin(), d.end()));
        } else if (std::memcmp(id, kIptcUuid, 16) == 0 && P.IPTC_Info()->Count() == 0) {
          P.IPTC_Info()->LoadFromStandardBuffer(d.data(), static_cast<int32_t>(d.size()));
        }
      }
    }
    at = next;
  }
  S.Seek(keep, soBeginning);
}

}  // namespace

void J2KReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TProgressRec& Progress) {
  const bool jp2 = JP2TryStream(Stream);
  if (!jp2 && !J2KTryStream(Stream)) {
    PxCodecAbort(Progress);
    return;
  }
  TJ2KStreamCtx ctx{&Stream, Stream.Position()};
  TCodecPtr codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  TStreamPtr stream = MakeStream(ctx, true);
  if (!codec || !stream) {
    PxCodecAbort(Progress);
    return;
  }
  InstallHandlers(codec.get());
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* raw = nullptr;
  if (!opj_setup_decoder(codec.get(), &dp)) {
    PxCodecAbort(Progress);
    return;
  }
  // A code stream that ends early, or lacks only its end marker, is decoded as far as it goes.
  // Not where a tile part claims far more than the file holds: OpenJPEG would allocate all of it.
  const TTileWalk tiles = TileDataCut(Stream, ctx.Base, jp2);
  const int64_t held = std::max<int64_t>(0, Stream.Size() - ctx.Base);
  if ((tiles.State == TTileData::Cut || (tiles.State == TTileData::Whole && !tiles.Ended)) &&
      tiles.Overshoot <= 64 * held + (int64_t{16} << 20))
    opj_decoder_set_strict_mode(codec.get(), OPJ_FALSE);
  // Threads are set between the decoder's setup and the header, or OpenJPEG ignores them.
  UseAllCores(codec.get());
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    opj_image_destroy(raw);
    PxCodecAbort(Progress);
    return;
  }
  TImagePtr img(raw);
  const int64_t w64 = static_cast<int64_t>(img->x1) - img->x0;
  const int64_t h64 = static_cast<int64_t>(img->y1) - img->y0;
  // A JP2 file's colour box is read with the picture: until then only the component count tells.
  TJ2KSpace space = SpaceOf(*img);
  if (w64 <= 0 || h64 <= 0 || w64 > INT32_MAX || h64 > INT32_MAX || img->numcomps == 0 || !img->comps ||
      space == TJ2KSpace::Other) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);
  const uint32_t used = space == TJ2KSpace::Grey ? 1 : 3;
  for (uint32_t c = 0; c < used; ++c)
    if (img->comps[c].prec < 1 || img->comps[c].prec > 31 || img->comps[c].dx == 0 || img->comps[c].dy == 0) {
      PxCodecAbort(Progress);
      return;
    }

  IOParams.SetImageCount(1);
  IOParams.SetBitsPerSample(static_cast<int32_t>(img->comps[0].prec));
  IOParams.SetSamplesPerPixel(space == TJ2KSpace::Grey ? 1 : 3);
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  const TJ2KHeader header = jp2 ? ReadHeaderBox(Stream, ctx.Base) : TJ2KHeader{};
  // A resolution box is the file's own resolution, kept unrounded for the saves; without one (and
  // in a bare code stream, which has no place for it) the default is assumed.
  const double dpiX = header.ResX * 0.0254, dpiY = header.ResY * 0.0254;
  using TRes = TPxStatedResolution;
  if (dpiX >= 0.5 && dpiY >= 0.5 && dpiX < 65535.5 && dpiY < 65535.5) {
    IOParams.SetAssumedDpi(0, 0);  // so that a stated value equal to an earlier assumed one is the file's own
    IOParams.SetDpiX(static_cast<int32_t>(std::nearbyint(dpiX)));
    IOParams.SetDpiY(static_cast<int32_t>(std::nearbyint(dpiY)));
    IOParams.SetStatedResolution(TRes::Metre, header.ResX, header.ResY);
  } else {
    IOParams.SetAssumedDpi(gs->DefaultDPIX(), gs->DefaultDPIY());
    IOParams.SetStatedResolution(TRes::None, 0, 0);
  }
  if (jp2)
    ReadMetadataBoxes(Stream, ctx.Base, IOParams);
  else
    ReadCodeStreamComments(Stream, ctx.Base, IOParams);
  IOParams.FreeColorMap();
  IOParams.SetWidth(w);
  IOParams.SetHeight(h);
  IOParams.SetOriginalWidth(w);
  IOParams.SetOriginalHeight(h);
  if (!header.Icc.empty())
    IOParams.InputICCProfile()->LoadFromBuffer(header.Icc.data(), static_cast<int32_t>(header.Icc.size()));
  if (Preview || !Bitmap) return;
  // A file cut inside its tiles (or before any of its data) says so, whether OpenJPEG then gives
  // up or decodes what is there.
  if (tiles.State != TTileData::Whole) PxCodecNoteTruncated();
  if (tiles.State == TTileData::None) {
    PxCodecAbort(Progress);
    return;
  }

  // OpenJPEG holds every component as 32-bit samples while it decodes.
  const int64_t dataBytes = std::max<int64_t>(0, Stream.Size() - ctx.Base);
  if (!PxCodecSizeAllowed(w, h, 32 * static_cast<int64_t>(img->numcomps), dataBytes, kMaxExpansion)) {
    PxCodecAbort(Progress);
    return;
  }
  if (!opj_decode(codec.get(), stream.get(), img.get()) || !opj_end_decompress(codec.get(), stream.get())) {
    // Whole, yet not decodable: its tile parts or their data are damaged.
    if (tiles.State == TTileData::Whole) PxCodecNoteBroken("its JPEG 2000 code stream cannot be decoded");
    PxCodecAbort(Progress);
    return;
  }
  space = SpaceOf(*img);
  if (space == TJ2KSpace::Other || (space == TJ2KSpace::Grey) != (used == 1)) {
    PxCodecAbort(Progress);
    return;
  }
  for (uint32_t c = 0; c < used; ++c)
    if (!img->comps[c].data || img->comps[c].w == 0 || img->comps[c].h == 0) {
      PxCodecAbort(Progress);
      return;
    }

  // With the native pixel format a grey picture of more than 8 bits keeps its samples as they
  // are stored (16-bit words, two's complement when signed): callers such as the DICOM reader
  // map them themselves.
  if (IOParams.IsNativePixelFormat && space == TJ2KSpace::Grey && img->comps[0].prec > 8 &&
      img->comps[0].prec <= 16) {
    const opj_image_comp_t& k = img->comps[0];
    if (k.dx != 1 || k.dy != 1 || k.w < static_cast<uint32_t>(w) || k.h < static_cast<uint32_t>(h) ||
        !Bitmap->Allocate(w, h, px16g)) {
      PxCodecAbort(Progress);
      return;
    }
    for (int32_t y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(Bitmap->ScanLine(y));
      const OPJ_INT32* src = k.data + static_cast<size_t>(y) * k.w;
      for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(src[x]);
    }
    return;
  }
  const bool bilevel = IOParams.BitsPerSample() == 1 && IOParams.SamplesPerPixel() == 1;
  if (!Bitmap->Allocate(w, h, bilevel ? px1g : px24RGB)) {
    PxCodecAbort(Progress);
    return;
  }
  Progress.per1 = 100.0 / h;

  // The transparency: the component the channel definitions call opacity, else the one after the
  // colours (as opj_decompress takes it too).
  const opj_image_comp_t* ac = nullptr;
  if (!bilevel) {
    for (uint32_t c = used; c < img->numcomps && !ac; ++c)
      if (img->comps[c].alpha) ac = &img->comps[c];
    if (!ac && img->numcomps > used) ac = &img->comps[used];
  }
  const bool alpha = ac && ac->data && ac->w > 0 && ac->h > 0 && ac->prec >= 1 && ac->prec <= 31 && ac->dx > 0 &&
                     ac->dy > 0;
  const uint32_t comps = used + (alpha ? 1 : 0);
  // Colours premultiplied by their opacity are divided by it again.
  const bool premultiplied = alpha && ac->alpha == 2;
  const auto comp = [&](uint32_t c) -> const opj_image_comp_t& { return c < used ? img->comps[c] : *ac; };
  bool direct = true;
  for (uint32_t c = 0; c < comps; ++c) {
    const opj_image_comp_t& k = comp(c);
    direct = direct && k.dx == 1 && k.dy == 1 && k.x0 == img->x0 && k.y0 == img->y0 &&
             k.w >= static_cast<uint32_t>(w) && k.h >= static_cast<uint32_t>(h);
  }
  std::vector<int32_t> colMap[4], rowMap[4];
  if (!direct)
    for (uint32_t c = 0; c < comps; ++c) {
      const opj_image_comp_t& k = comp(c);
      colMap[c] = AxisMap(img->x0, w, k.x0, k.dx, k.w);
      rowMap[c] = AxisMap(img->y0, h, k.y0, k.dy, k.h);
    }
  // One 8-bit row per used component, then the pixels from those rows.
  std::vector<uint8_t> rows[4];
  for (uint32_t c = 0; c < comps; ++c) rows[c].resize(static_cast<size_t>(w));
  TPxBitmap* alphaPlane = alpha ? Bitmap->AlphaChannel() : nullptr;
  const auto fillRow = [&](uint32_t c, int32_t y) {
    const opj_image_comp_t& k = comp(c);
    const int32_t prec = static_cast<int32_t>(k.prec);
    const int64_t off = k.sgnd ? int64_t{1} << (prec - 1) : 0, top = (int64_t{1} << prec) - 1;
    uint8_t* out = rows[c].data();
    const auto to8 = [&](int32_t v) {
      const int64_t u = std::clamp<int64_t>(v + off, 0, top);
      return static_cast<uint8_t>(prec >= 8 ? (u >> (prec - 8)) : (u << (8 - prec)));
    };
    if (direct) {
      const OPJ_INT32* src = k.data + static_cast<size_t>(y) * k.w;
      for (int32_t x = 0; x < w; ++x) out[x] = to8(src[x]);
      return;
    }
    // Outside the component: its first sample.
    const int32_t cy = rowMap[c][static_cast<size_t>(y)];
    const int32_t* cols = colMap[c].data();
    for (int32_t x = 0; x < w; ++x) {
      const bool in = cy >= 0 && cols[x] >= 0;
      out[x] = to8(k.data[in ? static_cast<size_t>(cy) * k.w + static_cast<size_t>(cols[x]) : 0]);
    }
  };

  const TPxJ2KYCbCrTables& t = PxJ2KYCbCrTables();
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    for (uint32_t c = 0; c < comps; ++c) fillRow(c, y);
    if (alphaPlane) std::memcpy(alphaPlane->ScanLine(y), rows[used].data(), static_cast<size_t>(w));
    uint8_t* row = Bitmap->ScanLine(y);
    const uint8_t *s0 = rows[0].data(), *s1 = used > 1 ? rows[1].data() : nullptr, *s2 = used > 2 ? rows[2].data() : nullptr;
    if (bilevel) {
      std::fill(row, row + (w + 7) / 8, uint8_t{0});
      for (int32_t x = 0; x < w; ++x)
        if (s0[x]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (space == TJ2KSpace::Grey) {
      for (int32_t x = 0; x < w; ++x, row += 3) row[0] = row[1] = row[2] = s0[x];
    } else if (space == TJ2KSpace::RGB) {
      for (int32_t x = 0; x < w; ++x, row += 3) {
        row[2] = s0[x];
        row[1] = s1[x];
        row[0] = s2[x];
      }
    } else {
      for (int32_t x = 0; x < w; ++x, row += 3) {
        const int32_t Y = s0[x], cb = s1[x], cr = s2[x];
        row[2] = static_cast<uint8_t>(std::clamp(Y + t.RCr[cr], 0, 255));
        row[1] = static_cast<uint8_t>(std::clamp(Y + t.GCb[cb] + t.GCr[cr], 0, 255));
        row[0] = static_cast<uint8_t>(std::clamp(Y + t.BCb[cb], 0, 255));
      }
    }
    if (premultiplied) {
      const uint8_t* a = rows[used].data();
      row = Bitmap->ScanLine(y);
      for (int32_t x = 0; x < w; ++x, row += 3)
        for (int32_t i = 0; i < 3; ++i)
          row[i] = a[x] ? static_cast<uint8_t>(std::min(255, (row[i] * 255 + a[x] / 2) / a[x])) : 0;
    }
    PxCodecReportRows(Progress, y, last);
    if (PxCodecAborted(Progress)) return;
  }
  // Colours through the colour box's profile into sRGB, as the other readers do; alpha lies apart.
  PxApplyInputProfile(Bitmap, IOParams, space == TJ2KSpace::Grey);
}

void J2KWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, int32_t Format,
                    TProgressRec& Progress) {
  if (!Bitmap || (Bitmap->PixelFormat() != px24RGB && Bitmap->PixelFormat() != px1g) || Bitmap->Width() <= 0 ||
      Bitmap->Height() <= 0 || (Format != 0 && Format != 1)) {
    PxCodecAbort(Progress);
    return;
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool bilevel = Bitmap->PixelFormat() == px1g;
  if (bilevel) {
    IOParams.SetBitsPerSample(1);
    IOParams.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  }
  int32_t prec = IOParams.BitsPerSample();
  if (prec < 1 || prec > 16) prec = 8;  // a stale or absurd value from another format
  const double maxv = static_cast<double>((1 << prec) - 1);
  const bool grey = IOParams.J2000_ColorSpace() == ioJ2000_GRAYLEV;

  // Alpha becomes a fourth component only where some pixel is not opaque.
  TPxBitmap* alpha = nullptr;
  if (!grey && !bilevel && Bitmap->HasAlphaChannel()) {
    TPxBitmap* a = Bitmap->AlphaChannel();
    if (a && a->Width() == w && a->Height() == h && a->PixelFormat() == px8g) {
      for (int32_t y = 0; y < h && !alpha; ++y) {
        const uint8_t* r = a->ScanLine(y);
        for (int32_t x = 0; x < w; ++x)
          if (r[x] != 255) {
            alpha = a;
            break;
          }
      }
    }
  }
  const uint32_t ncomps = grey ? 1 : (alpha ? 4 : 3);
  std::vector<opj_image_cmptparm_t> parms(ncomps);
  for (opj_image_cmptparm_t& p : parms) {
    p = opj_image_cmptparm_t{};
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(w);
    p.h = static_cast<OPJ_UINT32>(h);
    p.prec = static_cast<OPJ_UINT32>(prec);
    p.sgnd = 0;
  }
  TImagePtr img(opj_image_create(ncomps, parms.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!img) {
    PxCodecAbort(Progress);
    return;
  }
  img->x0 = img->y0 = 0;
  img->x1 = static_cast<OPJ_UINT32>(w);
  img->y1 = static_cast<OPJ_UINT32>(h);
  if (alpha) img->comps[3].alpha = 1;
  // The profile the pixels still carry, for the colour box of a JP2 file (a code stream has none).
  std::vector<uint8_t> icc;
  if (TPXICC* p = IOParams.InputICCProfileOpt();
      Format == 0 && p && p->IsValid() && !p->IsApplied() && p->RawLength() >= 128 &&
      std::memcmp(p->Raw() + 16, grey || bilevel ? "GRAY" : "RGB ", 4) == 0)
    icc.assign(p->Raw(), p->Raw() + p->RawLength());

  const TPxGlobalSettings* gs = PxGetGlobalSettings();
  const int32_t rc = gs->RedToGrayCoef(), gc = gs->GreenToGrayCoef(), bc = gs->BlueToGrayCoef();
  const double scale = maxv / 255.0;
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = Bitmap->ScanLine(y);
    const size_t o = static_cast<size_t>(y) * static_cast<size_t>(w);
    if (bilevel) {
      for (int32_t x = 0; x < w; ++x) img->comps[0].data[o + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
    } else if (grey) {
      for (int32_t x = 0; x < w; ++x, row += 3) {
        const int32_t q = (rc * row[2] + gc * row[1] + bc * row[0]) / 100;
        img->comps[0].data[o + x] = static_cast<OPJ_INT32>(std::min(maxv, q / 255.0 * maxv));
      }
    } else {
      for (int32_t x = 0; x < w; ++x, row += 3) {
        img->comps[0].data[o + x] = static_cast<OPJ_INT32>(scale * row[2]);
        img->comps[1].data[o + x] = static_cast<OPJ_INT32>(scale * row[1]);
        img->comps[2].data[o + x] = static_cast<OPJ_INT32>(scale * row[0]);
      }
      if (alpha) {
        const uint8_t* a = alpha->ScanLine(y);
        for (int32_t x = 0; x < w; ++x) img->comps[3].data[o + x] = static_cast<OPJ_INT32>(scale * a[x]);
      }
    }
    PxCodecReportRows(Progress, y, last);
    if (PxCodecAborted(Progress)) return;
  }

  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  const double rate = IOParams.J2000_Rate();
  // A rate is the coded size as a fraction of the raw size; none below 1 means no loss.
  cp.tcp_rates[0] = (rate > 0 && rate < 1) ? static_cast<float>(1.0 / rate) : 0.0f;
  cp.cp_disto_alloc = 1;
  cp.irreversible = 0;
  cp.prog_order = IOParams.J2000_ScalableBy() == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
  cp.tcp_mct = ncomps >= 3 ? 1 : 0;
  // Each resolution level halves the picture: a small picture has fewer.
  int32_t levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) > 0) ++levels;
  cp.numresolution = levels;

  // OpenJPEG spends a rate on all components alike: at a low one a transparency of hard edges
  // comes back blurred into half opacity. The coded alpha is read back, and while it strays the
  // picture is coded again at twice the rate, down to no loss at all.
  bool checkAlpha = alpha && cp.tcp_rates[0] > 0;
  // OpenJPEG names the colour space by number only and writes no resolution: a file with a profile
  // or a resolution is written to memory first and its header box rewritten on the way out.
  TMemoryStream coded;
  // A resolution the picture states goes into the header box too (one only assumed goes nowhere).
  std::vector<uint8_t> res;
  if (Format == 0 && !IOParams.DpiAssumed() && IOParams.DpiX() > 0 && IOParams.DpiY() > 0)
    res = ResolutionBox(IOParams.DpiX(), IOParams.DpiY());
  const bool header = !icc.empty() || !res.empty();
  TStream& out = !header && !checkAlpha ? Stream : coded;
  const int64_t start = out.Position();
  const opj_cparameters_t chosen = cp;
  // OpenJPEG may code a one-tile picture in its samples' place: a second coding starts from a copy.
  std::vector<std::vector<OPJ_INT32>> samples;
  if (checkAlpha)
    for (uint32_t c = 0; c < ncomps; ++c)
      samples.emplace_back(img->comps[c].data, img->comps[c].data + static_cast<size_t>(w) * static_cast<size_t>(h));
  for (bool first = true;; first = false) {
    if (!first)
      for (uint32_t c = 0; c < ncomps; ++c) {
        opj_image_comp_t& comp = img->comps[c];
        if (!comp.data) comp.data = static_cast<OPJ_INT32*>(opj_image_data_alloc(samples[c].size() * sizeof(OPJ_INT32)));
        if (!comp.data) {
          PxCodecAbort(Progress);
          return;
        }
        std::copy(samples[c].begin(), samples[c].end(), comp.data);
      }
    TCodecPtr codec(opj_create_compress(Format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    TJ2KStreamCtx ctx{&out, start};
    TStreamPtr stream = MakeStream(ctx, false);
    if (!codec || !stream) {
      PxCodecAbort(Progress);
      return;
    }
    InstallHandlers(codec.get());
    UseAllCores(codec.get());
    if (!opj_setup_encoder(codec.get(), &cp, img.get()) || !opj_start_compress(codec.get(), img.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get())) {
      PxCodecAbort(Progress);
      return;
    }
    stream.reset();
    if (!checkAlpha || AlphaKept(coded, Format == 0, samples[3], static_cast<uint32_t>(prec))) break;
    const float next = cp.tcp_rates[0] / 2;
    cp = chosen;  // as the encoder's setup found it
    cp.tcp_rates[0] = next < 2 ? 0.0f : next;
    checkAlpha = cp.tcp_rates[0] > 0;
    coded.Clear();
  }
  // Read back from memory, the code stream goes out as it is; a JP2 file with header boxes below.
  if (&out == &coded && !header) {
    coded.SetPosition(0);
    if (Stream.CopyFrom(coded, coded.Size()) != coded.Size()) {
      PxCodecAbort(Progress);
      return;
    }
  }
  if (Format != 0) {
    // A bare code stream has no boxes to hold metadata: what the photo had is named.
    std::string left;
    auto add = [&left](const char* What) { left += std::string(left.empty() ? "" : ", ") + What; };
    if (IOParams.EXIF_HasEXIFData()) add("EXIF");
    if (IOParams.IPTC_Info() && IOParams.IPTC_Info()->Count() > 0) add("IPTC");
    if (!IOParams.XMP_Info().empty()) add("XMP");
    if (TPXICC* p = IOParams.InputICCProfileOpt(); p && p->IsValid() && !p->IsApplied() && p->RawLength() >= 128)
      add("colour profile");
    if (!IOParams.DpiAssumed()) add("resolution");
    if (!left.empty()) PxEXIFNoteLeftOut("its " + left + " (a JPEG 2000 code stream holds none: a .jp2 file does)");
    return;
  }
  if (header && !CopyWithHeaderBoxes(coded, Stream, icc, res)) {
    PxCodecAbort(Progress);
    return;
  }
  // The photo's EXIF, XMP and IPTC follow the code stream, whose box states its length.
  Stream.Seek(0, soEnd);
  if (IOParams.EXIF_HasEXIFData()) {
    std::vector<uint8_t> exif;
    PxSaveEXIFToBuffer(IOParams, exif, false);
    if (!exif.empty() && !WriteUuidBox(Stream, kExifUuid, exif.data(), exif.size())) PxCodecAbort(Progress);
  }
  if (const std::string& xmp = IOParams.XMP_Info(); !xmp.empty() &&
      !WriteUuidBox(Stream, kXmpUuid, reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()))
    PxCodecAbort(Progress);
  if (const TPxIPTCInfoList* iptc = IOParams.IPTC_Info(); iptc && iptc->Count() > 0) {
    std::unique_ptr<uint8_t[]> data;
    int32_t length = 0;
    iptc->SaveToStandardBuffer(data, length, false);
    if (data && length > 0 && !WriteUuidBox(Stream, kIptcUuid, data.get(), static_cast<size_t>(length)))
      PxCodecAbort(Progress);
  }
}

namespace {
void J2KRead(TStream& S, TPxBitmap* B, TIOParamsVals& P, bool Preview, TProgressRec& R) {
  J2KReadStream(S, B, P, Preview, R);
}
void JP2Write(TStream& S, TPxBitmap* B, TIOParamsVals& P, TProgressRec& R) { J2KWriteStream(S, B, P, 0, R); }
void J2KWrite(TStream& S, TPxBitmap* B, TIOParamsVals& P, TProgressRec& R) { J2KWriteStream(S, B, P, 1, R); }
bool JP2Try(TStream& S, int32_t) { return JP2TryStream(S); }
bool J2KTry(TStream& S, int32_t) { return J2KTryStream(S); }
}  // namespace

void PxRegisterJ2000Codecs() {
  PxRegisterCodec(iofmtJP2, J2KRead, JP2Write, JP2Try);
  PxRegisterCodec(iofmtJ2K, J2KRead, J2KWrite, J2KTry);
}

void LoadFromFileJP2(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtJP2); }
void LoadFromStreamJP2(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtJP2); }
void LoadFromFileJ2K(TPixoIO& IO, const std::string& FileName) { IO.LoadFromFileFormat(FileName, iofmtJ2K); }
void LoadFromStreamJ2K(TPixoIO& IO, TStream& Stream) { IO.LoadFromStreamFormat(Stream, iofmtJ2K); }
void SaveToFileJP2(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtJP2); }
void SaveToStreamJP2(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtJP2); }
void SaveToFileJ2K(TPixoIO& IO, const std::string& FileName) { IO.SaveToFile(FileName, iofmtJ2K); }
void SaveToStreamJ2K(TPixoIO& IO, TStream& Stream) { IO.SaveToStream(Stream, iofmtJ2K); }
