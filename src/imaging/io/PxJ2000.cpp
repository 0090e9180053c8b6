// JPEG 2000 through OpenJPEG. OpenJPEG never jumps out of its calls: failures come back as false
// results (with the message through the error handler), so plain C++ flow works around it.
#include "imaging/io/PxJ2000.h"

#include <lcms2.h>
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
  // Four bytes handed to the decoder in place of those the stream holds at FixAt (a wrong tile
  // part length mended); none where FixAt is negative.
  int64_t FixAt = -1;
  uint8_t Fix[4] = {};
};

OPJ_SIZE_T ReadFn(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* c = static_cast<TJ2KStreamCtx*>(User);
  const int64_t from = c->S->Position();
  const int32_t n = c->S->Read(Buffer, static_cast<int32_t>(std::min<OPJ_SIZE_T>(Count, INT32_MAX)));
  if (n <= 0) return static_cast<OPJ_SIZE_T>(-1);
  for (int64_t i = std::max(c->FixAt, from); c->FixAt >= 0 && i < std::min(c->FixAt + 4, from + n); ++i)
    static_cast<uint8_t*>(Buffer)[i - from] = c->Fix[i - c->FixAt];
  return static_cast<OPJ_SIZE_T>(n);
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

// OpenJPEG's error messages, kept (a few) for telling what it does not support from damage.
void KeepFn(const char* Msg, void* User) {
  auto* kept = static_cast<std::string*>(User);
  if (Msg && kept->size() < 4096) *kept += Msg;
}

// Errors and warnings are not shown: the result of each call tells what matters (Errors, when
// given, gathers the error messages).
void InstallHandlers(opj_codec_t* Codec, std::string* Errors = nullptr) {
  if (Errors)
    opj_set_error_handler(Codec, KeepFn, Errors);
  else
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

enum class TJ2KSpace { Grey, RGB, YCbCr, CMYK, Lab, Other };

// The uuid boxes a JP2 file carries a photo's EXIF (a TIFF structure), XMP and IPTC (its datasets)
// in, as exiftool and Adobe's programs read and write them.
constexpr uint8_t kExifUuid[16] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'};
constexpr uint8_t kXmpUuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                  0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};
constexpr uint8_t kIptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                   0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};
// GeoJP2: a small TIFF whose first directory holds a map's GeoTIFF tags.
constexpr uint8_t kGeoJP2Uuid[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                     0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};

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

// A box of Type holding Length bytes of Data, its length in the short form.
bool WriteBox(TStream& S, const char* Type, const uint8_t* Data, size_t Length) {
  if (Length == 0 || Length > INT32_MAX - 8) return false;
  uint8_t head[8];
  PutBE32(head, static_cast<uint32_t>(Length + 8));
  std::memcpy(head + 4, Type, 4);
  return S.Write(head, 8) == 8 && S.Write(Data, static_cast<int32_t>(Length)) == static_cast<int32_t>(Length);
}

bool WriteUuidBox(TStream& S, const uint8_t (&Uuid)[16], const uint8_t* Data, size_t Length) {
  if (Length == 0 || Length > UINT32_MAX - 24) return false;
  const uint32_t n = static_cast<uint32_t>(Length + 24);
  uint8_t head[24] = {0, 0, 0, 0, 'u', 'u', 'i', 'd'};
  PutBE32(head, n);
  std::memcpy(head + 8, Uuid, 16);
  return S.Write(head, 24) == 24 && S.Write(Data, static_cast<int32_t>(Length)) == static_cast<int32_t>(Length);
}

// N bytes at At of S, all inside the stream.
bool ReadAt(TStream& S, int64_t At, void* To, int64_t N) {
  return At >= 0 && N >= 0 && N <= S.Size() - At && N <= INT32_MAX && S.Seek(At, soBeginning) == At &&
         S.Read(To, static_cast<int32_t>(N)) == N;
}

// One box of a JP2 file: its type, where it starts, where its contents start and where it ends.
// Fits is false for a box whose length reaches past the end of what holds it (End is then that
// end): only its head can be trusted.
struct TJ2KBox {
  char Type[4] = {};
  int64_t At = 0, Body = 0, End = 0;
  bool Fits = true;
  bool Is(const char* T) const { return std::memcmp(Type, T, 4) == 0; }
};

// The boxes within [From, Limit) of S in turn, each length checked against what holds it: a length
// of 1 takes the 64-bit one that follows, 0 runs to the end. Stops at a box that does not fit
// (after handing it out), at a head that does not read, and after Most boxes.
class TJ2KBoxWalk {
 public:
  TJ2KBoxWalk(TStream& S, int64_t From, int64_t Limit, int32_t Most = 256) : S(S), At(From), Limit(Limit), Left(Most) {}
  bool Next(TJ2KBox& B) {
    uint8_t h[16];
    if (Left-- <= 0 || Limit - At < 8 || !ReadAt(S, At, h, 8)) return false;
    uint64_t len = GetBE32(h);
    B.At = At;
    B.Body = At + 8;
    std::memcpy(B.Type, h + 4, 4);
    if (len == 1) {
      if (Limit - At < 16 || !ReadAt(S, At + 8, h + 8, 8)) return false;
      len = uint64_t{GetBE32(h + 8)} << 32 | GetBE32(h + 12);
      B.Body = At + 16;
    } else if (len == 0) {
      len = static_cast<uint64_t>(Limit - At);
    }
    B.Fits = len >= static_cast<uint64_t>(B.Body - At) && len <= static_cast<uint64_t>(Limit - At);
    B.End = B.Fits ? At + static_cast<int64_t>(len) : Limit;
    // Nothing after a box that does not fit can be found.
    At = B.Fits ? B.End : Limit;
    if (!B.Fits) Left = 0;
    return true;
  }

 private:
  TStream& S;
  int64_t At, Limit;
  int32_t Left;
};

// What a JP2 file's header box says beyond the picture's layout.
struct TJ2KHeader {
  // The ICC profile of the colour box (Method 2, a restricted profile; Method 3 in a JPX file, any
  // profile), empty when the first colour box names its colour space by number or there is none.
  std::vector<uint8_t> Icc;
  // Points per metre of each axis from the resolution box (the display resolution, else the
  // capture resolution); 0 where there is none.
  double ResX = 0, ResY = 0;
  // The colour space the first colour box names by number (Method 1), -1 where it names none; for
  // CIELab (14) the ranges and offsets it gives (RL, OL, RA, OA, RB, OB), when it gives them.
  int64_t Enumcs = -1;
  bool LabGiven = false;
  uint32_t Lab[6] = {};
  // The channel definitions (channel, type, association), in the box's order.
  struct TChannel {
    uint16_t Cn = 0, Typ = 0, Asoc = 0;
  };
  std::vector<TChannel> Channels;
  // A palette: the channels it gives (the component mapping's entries, else its columns) and the
  // depth of its first column; 0 without one.
  int32_t PaletteChannels = 0, PaletteBits = 0;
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
  const auto readAt = [&](int64_t At, void* To, int64_t N) { return ReadAt(S, At, To, N); };
  // A resolution box some writers leave loose among the file's top boxes; exiftool reads it too.
  double looseX = 0, looseY = 0;
  bool looseDisplay = false, headerSeen = false;
  TJ2KBox top, box;
  for (TJ2KBoxWalk boxes(S, Base, end, 64); boxes.Next(top) && top.Fits && !top.Is("jp2c");) {
    const bool display = top.Is("resd"), capture = top.Is("resc");
    if ((display || (capture && !looseDisplay)) && top.End - top.Body >= 10) {
      uint8_t r[10];
      double x = 0, y = 0;
      if (readAt(top.Body, r, 10) && ResolutionOf(r, x, y)) {
        looseX = x, looseY = y;
        looseDisplay = looseDisplay || display;
      }
    }
    // Only the first header box counts.
    if (!top.Is("jp2h") || headerSeen) continue;
    headerSeen = true;
    for (TJ2KBoxWalk inner(S, top.Body, top.End, INT32_MAX); inner.Next(box) && box.Fits;) {
      const int64_t body = box.Body, next = box.End;
      if (box.Is("res ")) {
        // Display resolution first: it is what the picture is meant to be shown at.
        double cx = 0, cy = 0, dx = 0, dy = 0;
        uint8_t r[10];
        TJ2KBox res;
        for (TJ2KBoxWalk in(S, body, next, INT32_MAX); in.Next(res) && res.Fits;) {
          const bool display = res.Is("resd"), capture = res.Is("resc");
          if ((display || capture) && res.End - res.Body >= 10 && readAt(res.Body, r, 10))
            ResolutionOf(r, display ? dx : cx, display ? dy : cy);
        }
        result.ResX = dx > 0 ? dx : cx;
        result.ResY = dx > 0 ? dy : cy;
        continue;
      }
      if (box.Is("cdef")) {
        uint8_t n[2];
        if (!readAt(body, n, 2)) continue;
        // No picture has more colours and opacities than these; the rest go unread.
        const int64_t count = std::min<int64_t>({n[0] << 8 | n[1], (next - body - 2) / 6, 4096});
        std::vector<uint8_t> e(static_cast<size_t>(std::max<int64_t>(count, 0)) * 6);
        if (count > 0 && readAt(body + 2, e.data(), count * 6))
          for (int64_t i = 0; i < count; ++i) {
            const uint8_t* d = e.data() + i * 6;
            result.Channels.push_back({static_cast<uint16_t>(d[0] << 8 | d[1]), static_cast<uint16_t>(d[2] << 8 | d[3]),
                                       static_cast<uint16_t>(d[4] << 8 | d[5])});
          }
        continue;
      }
      if (box.Is("pclr")) {
        uint8_t p[4];
        if (readAt(body, p, 4) && p[2] > 0) {
          result.PaletteChannels = std::max(result.PaletteChannels, static_cast<int32_t>(p[2]));
          result.PaletteBits = (p[3] & 0x7F) + 1;
        }
        continue;
      }
      if (box.Is("cmap")) {
        if (next - body >= 4) result.PaletteChannels = static_cast<int32_t>(std::min<int64_t>((next - body) / 4, 16384));
        continue;
      }
      if (colourSeen || !box.Is("colr")) continue;
      // The first colour box is the one a JP2 reader uses.
      colourSeen = true;
      uint8_t meth = 0;
      const int64_t size = next - body - 3;
      if (readAt(body, &meth, 1) && (meth == 2 || meth == 3) && size >= 128) {
        icc.resize(static_cast<size_t>(size));
        if (!readAt(body + 3, icc.data(), size)) icc.clear();
      }
      uint8_t e[28];
      if (meth == 1 && size >= 4 && readAt(body + 3, e, 4)) {
        result.Enumcs = GetBE32(e);
        result.LabGiven = result.Enumcs == 14 && size >= 28 && readAt(body + 7, e, 24);
        for (int i = 0; i < 6 && result.LabGiven; ++i) result.Lab[i] = GetBE32(e + 4 * i);
      }
    }
  }
  if (result.ResX <= 0 || result.ResY <= 0) result.ResX = looseX, result.ResY = looseY;
  S.Seek(keep, soBeginning);
  return result;
}

// The names of the colour spaces a colour box may give by number that are not shown here; empty
// for the numbers no standard gives.
std::string EnumcsName(int64_t Enumcs) {
  switch (Enumcs) {
    case 0: return "bi-level";
    case 1: return "YCbCr(1)";
    case 3: return "YCbCr(2)";
    case 4: return "YCbCr(3)";
    case 9: return "PhotoYCC";
    case 11: return "CMY";
    case 13: return "YCCK";
    case 15: return "bi-level(2)";
    case 19: return "CIEJab";
    case 20: return "e-sRGB";
    case 21: return "ROMM-RGB";
    case 22: return "YPbPr(1125/60)";
    case 23: return "YPbPr(1250/50)";
    default: return {};
  }
}

// Whether the decoded image is luma and two chromas in the layouts a YCbCr picture without a
// colour box comes in, as opj_decompress converts them: luma on every pixel, the chromas on every
// other column (4:2:2) or every other column and row (4:2:0). Components all sampled alike hold
// RGB (with the multiple-component transform on, the decoder has already made RGB of them); other
// layouts opj_decompress shows as they are. Only the image's own components are looked at.
bool SubsampledChroma(const opj_image_t& Img) {
  if (Img.numcomps != 3 || !Img.comps) return false;
  const opj_image_comp_t* c = Img.comps;
  return c[0].dx == 1 && c[0].dy == 1 && c[1].dx == 2 && c[2].dx == 2 && c[1].dy == c[2].dy &&
         (c[1].dy == 1 || c[1].dy == 2);
}

// The picture's colour space from what names it: the colour box's number, else its profile's
// space, else (a bare code stream, or a file that names none or a number no standard gives) the
// shape of its components: three with the chroma sampled coarser than the luma are YCbCr (see
// SubsampledChroma), three or more others RGB, fewer grey. Comps: the components the decoder
// hands on (a palette's channels, which a palette gives all sampled alike). Other, with Why,
// where the space is not one shown here.
TJ2KSpace SpaceOf(const opj_image_t& Img, const TJ2KHeader& H, uint32_t Comps, std::string& Why) {
  const auto need = [&](uint32_t N, TJ2KSpace Space, const char* Name) {
    if (Comps >= N) return Space;
    Why = std::string(Name) + " pictures of " + std::to_string(Comps) + " component" + (Comps == 1 ? "" : "s") +
          " (they need " + std::to_string(N) + ") cannot be shown";
    return TJ2KSpace::Other;
  };
  switch (H.Enumcs) {
    case -1: break;
    case 16: return Comps >= 3 ? TJ2KSpace::RGB : TJ2KSpace::Grey;
    case 17: return TJ2KSpace::Grey;
    case 18: return need(3, TJ2KSpace::YCbCr, "sYCC");
    case 24: return need(3, TJ2KSpace::YCbCr, "e-sYCC");
    case 12: return need(4, TJ2KSpace::CMYK, "CMYK");
    case 14: return need(3, TJ2KSpace::Lab, "CIELab");
    default:
      if (EnumcsName(H.Enumcs).empty()) break;
      Why = "pictures in the " + EnumcsName(H.Enumcs) + " colour space (" + std::to_string(H.Enumcs) +
            ") cannot be shown";
      return TJ2KSpace::Other;
  }
  if (H.Icc.size() >= 20) {
    if (std::memcmp(H.Icc.data() + 16, "GRAY", 4) == 0) return TJ2KSpace::Grey;
    if (std::memcmp(H.Icc.data() + 16, "RGB ", 4) == 0) return need(3, TJ2KSpace::RGB, "RGB");
    if (std::memcmp(H.Icc.data() + 16, "CMYK", 4) == 0) return need(4, TJ2KSpace::CMYK, "CMYK");
    std::string space(reinterpret_cast<const char*>(H.Icc.data() + 16), 4);
    for (char& c : space)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    while (!space.empty() && space.back() == ' ') space.pop_back();
    Why = "pictures whose colour profile is of the " + space + " colour space cannot be shown";
    return TJ2KSpace::Other;
  }
  if (Comps >= 3) return Comps == Img.numcomps && SubsampledChroma(Img) ? TJ2KSpace::YCbCr : TJ2KSpace::RGB;
  return TJ2KSpace::Grey;
}

// Component index of each picture column (or row): the sample at or before it on the grid, the
// first one for those before it and the last one for those past it.
std::vector<int32_t> AxisMap(int64_t PicOrigin, int32_t Count, int64_t CompOrigin, int64_t Step, int64_t CompSize) {
  std::vector<int32_t> m(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) {
    const int64_t k = (PicOrigin + i) / Step - CompOrigin;
    m[static_cast<size_t>(i)] = static_cast<int32_t>(std::clamp<int64_t>(k, 0, CompSize - 1));
  }
  return m;
}

// Where OpenJPEG has put each channel the channel definitions name: it moves each colour to its
// colour's place (association - 1), swapping it with the channel there, in the definitions'
// order. The index of the picture's opacity (the first defined for the whole picture:
// association 0; one tied to a colour is no opacity of the picture), -1 where there is none.
int32_t DefinedOpacity(const TJ2KHeader& H, uint32_t Comps, bool& Premultiplied) {
  std::vector<TJ2KHeader::TChannel> d = H.Channels;
  for (size_t i = 0; i < d.size(); ++i) {
    const uint32_t cn = d[i].Cn, asoc = d[i].Asoc;
    if (cn >= Comps || asoc == 0 || asoc == 65535 || asoc - 1 >= Comps || d[i].Typ != 0 || cn == asoc - 1) continue;
    for (size_t j = 0; j < d.size(); ++j)
      if (j != i && d[j].Cn == asoc - 1)
        d[j].Cn = static_cast<uint16_t>(cn);
      else if (j != i && d[j].Cn == cn)
        d[j].Cn = static_cast<uint16_t>(asoc - 1);
    d[i].Cn = static_cast<uint16_t>(asoc - 1);
  }
  for (const TJ2KHeader::TChannel& c : d)
    if ((c.Typ == 1 || c.Typ == 2) && c.Asoc == 0 && c.Cn < Comps) {
      Premultiplied = c.Typ == 2;
      return c.Cn;
    }
  return -1;
}

// Whether an embedded profile describes colours at all: one LittleCMS opens may still map every
// colour to black or to nothing (colorants of zeros). Black, a middle grey and white must come out
// ever lighter, white light, and an RGB profile's primaries each a colour of its own.
bool ProfileDescribesColours(const std::vector<uint8_t>& Icc) {
  cmsHPROFILE p = cmsOpenProfileFromMem(Icc.data(), static_cast<cmsUInt32Number>(Icc.size()));
  if (!p) return false;
  const cmsColorSpaceSignature space = cmsGetColorSpace(p);
  bool ok = true;
  if (space == cmsSigRgbData || space == cmsSigGrayData) {
    const bool grey = space == cmsSigGrayData;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = lab ? cmsCreateTransform(p, grey ? TYPE_GRAY_8 : TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                               INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)
                          : nullptr;
    ok = t != nullptr;
    if (t) {
      static const uint8_t kColours[6][3] = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255},
                                             {255, 0, 0}, {0, 255, 0},     {0, 0, 255}};
      const int n = grey ? 3 : 6;
      uint8_t in[18];
      cmsCIELab out[6];
      for (int i = 0; i < n; ++i)
        if (grey)
          in[i] = kColours[i][0];
        else
          std::memcpy(in + 3 * i, kColours[i], 3);
      cmsDoTransform(t, in, out, static_cast<cmsUInt32Number>(n));
      cmsDeleteTransform(t);
      for (int i = 0; i < n; ++i) ok = ok && std::isfinite(out[i].L) && std::isfinite(out[i].a) && std::isfinite(out[i].b);
      ok = ok && out[0].L + 10 < out[1].L && out[1].L + 10 < out[2].L && out[2].L > 50;
      for (int i = 3; i < n && ok; ++i) {
        ok = std::hypot(out[i].a, out[i].b) > 20;
        for (int j = 3; j < i; ++j)
          ok = ok && std::hypot(out[i].a - out[j].a, out[i].b - out[j].b) > 20;
      }
    }
    if (lab) cmsCloseProfile(lab);
  } else if (space == cmsSigCmykData) {
    // No ink must come out light, black ink dark.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = lab ? cmsCreateTransform(p, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)
                          : nullptr;
    ok = t != nullptr;
    if (t) {
      const uint8_t in[8] = {0, 0, 0, 0, 0, 0, 0, 255};
      cmsCIELab out[2];
      cmsDoTransform(t, in, out, 2);
      cmsDeleteTransform(t);
      ok = std::isfinite(out[0].L) && std::isfinite(out[1].L) && out[0].L > 50 && out[1].L + 30 < out[0].L;
    }
    if (lab) cmsCloseProfile(lab);
  }
  cmsCloseProfile(p);
  return ok;
}

// Whether the file ends inside the tiles of the codestream at Base (inside a JP2 file's
// codestream box): a tile part's length reaches past the end of the file, no data follow its
// header, or the file ends before every tile has come; None when not one tile part has data.
// Overshoot: how far the cut tile part's length reaches past the end of the file; Ended: the end
// marker was met. Overlong: a tile part's length reaches past the end of the file though the code
// stream ends in its end marker: the length is wrong, the data are there (Whole); the length's
// place (LengthAt) and the length that reaches the end marker (Length). The stream's position is
// kept.
enum class TTileData { Whole, Cut, None };
struct TTileWalk {
  TTileData State = TTileData::Whole;
  int64_t Overshoot = 0;
  bool Ended = false, Overlong = false;
  int64_t LengthAt = -1, Length = 0;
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
  int64_t at = Base, streamEnd = end;
  if (Jp2) {
    // The code stream box's contents, whatever length it claims (a cut file's reaches past the end).
    TJ2KBox box;
    at = -1;
    for (TJ2KBoxWalk boxes(S, Base, end, 64); boxes.Next(box);)
      if (box.Is("jp2c")) {
        at = box.Body;
        streamEnd = box.End;
        break;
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
    // The file ends inside the main header: no tile data at all.
    cut = at + 2 > end;
    std::vector<bool> seen(static_cast<size_t>(std::min<uint64_t>(tiles, 65536)));
    uint64_t seenCount = 0;
    for (int32_t parts = 0; at < end && parts < (1 << 20); ++parts) {
      if (readAt(at, 2) && b[0] == 0xFF && b[1] == 0xD9) {  // the end of the codestream
        walk.Ended = true;
        break;
      }
      if (!readAt(at, 12) || b[0] != 0xFF || b[1] != 0x90) {
        // Ends inside a tile part's header, or before every tile has come; anything else is not a
        // tile part to judge (a few stray bytes after whole data cut nothing).
        const int32_t left = static_cast<int32_t>(std::min<int64_t>(end - at, 2));
        const bool part = left > 0 && readAt(at, left) && b[0] == 0xFF && (left < 2 || b[1] == 0x90);
        cut = at + 12 > end && (part || seenCount < seen.size());
        break;
      }
      const int64_t lsot = static_cast<int64_t>(be(2, 2)), psot = static_cast<int64_t>(be(6, 4));
      const uint64_t tile = be(4, 2);
      if (tile < seen.size() && !seen[tile]) {
        seen[tile] = true;
        ++seenCount;
      }
      // A length past the end of a code stream that ends in its end marker: coded data cannot
      // hold the marker, so the stream is all there and the length is what is wrong.
      if (psot != 0 && at + psot > end && at + 2 + lsot + 2 <= streamEnd - 2 && readAt(streamEnd - 2, 2) &&
          b[0] == 0xFF && b[1] == 0xD9) {
        any = walk.Ended = walk.Overlong = true;
        walk.LengthAt = at + 6;
        walk.Length = streamEnd - 2 - at;
        break;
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

// What OpenJPEG says it does not support, from its error messages ("Unsupported ...",
// "... not supported"), as the reason a picture is not shown; empty when it says none.
std::string UnsupportedOf(const std::string& Errors) {
  size_t at = Errors.find("Unsupported");
  if (at == std::string::npos) at = Errors.find("unsupported");
  if (at == std::string::npos) {
    const size_t n = Errors.find("not supported");
    if (n == std::string::npos) return {};
    at = Errors.rfind('\n', n);
    at = at == std::string::npos ? 0 : at + 1;
  }
  std::string what = Errors.substr(at, Errors.find('\n', at) == std::string::npos ? std::string::npos
                                                                                   : Errors.find('\n', at) - at);
  while (!what.empty() && (what.back() == '.' || what.back() == ' ' || what.back() == '\r')) what.pop_back();
  return "its code stream uses what the JPEG 2000 decoder cannot decode (\"" + what + "\")";
}

// OpenJPEG holds every component as 32-bit samples while it decodes: judged as a picture of that
// many bits a pixel, past the 256 the size rule takes by the bytes themselves.
bool DecodeSizeAllowed(int32_t W, int32_t H, uint32_t Comps, int64_t DataBytes) {
  const int64_t bits = 32 * static_cast<int64_t>(Comps);
  if (!PxCodecSizeAllowed(W, H, std::min<int64_t>(bits, 256), DataBytes, kMaxExpansion)) return false;
  if (bits <= 256) return true;
  const int64_t bytes = int64_t{W} * H * bits / 8;
  if (bytes <= kPxCodecMaxImageBytes && (bytes <= kPxCodecFreeImageBytes || bytes / kMaxExpansion <= DataBytes))
    return true;
  PxCodecNoteTooLarge(W, H, bits);
  return false;
}

// One component as the rows of the picture take it: its samples made unsigned and kept within
// their precision, at the sample each pixel falls on.
struct TJ2KPlane {
  const opj_image_comp_t* K = nullptr;
  int64_t Off = 0, Top = 1;
  bool Direct = true;
  std::vector<int32_t> Cols, Rows;
  std::vector<int32_t> Row;  // the current picture row

  bool Set(const opj_image_t& Img, const opj_image_comp_t& C, int32_t W, int32_t H) {
    if (!C.data || C.w == 0 || C.h == 0 || C.prec < 1 || C.prec > 31 || C.dx == 0 || C.dy == 0) return false;
    K = &C;
    Off = C.sgnd ? int64_t{1} << (C.prec - 1) : 0;
    Top = (int64_t{1} << C.prec) - 1;
    Direct = C.dx == 1 && C.dy == 1 && C.x0 == Img.x0 && C.y0 == Img.y0 && C.w >= static_cast<uint32_t>(W) &&
             C.h >= static_cast<uint32_t>(H);
    if (!Direct) {
      Cols = AxisMap(Img.x0, W, C.x0, C.dx, C.w);
      Rows = AxisMap(Img.y0, H, C.y0, C.dy, C.h);
    }
    Row.resize(static_cast<size_t>(W));
    return true;
  }
  void Fill(int32_t Y) {
    const int32_t w = static_cast<int32_t>(Row.size());
    const OPJ_INT32* src = K->data + static_cast<size_t>(Direct ? Y : Rows[static_cast<size_t>(Y)]) * K->w;
    for (int32_t x = 0; x < w; ++x)
      Row[static_cast<size_t>(x)] = static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{src[Direct ? x : Cols[static_cast<size_t>(x)]]} + Off, 0, Top));
  }
  uint8_t Level(int32_t X) const { return PxLevelTo8(static_cast<uint64_t>(Row[static_cast<size_t>(X)]), Top); }
};

// CIELab samples into sRGB rows through LittleCMS (D50, as opj_decompress converts them), with
// the colour box's ranges and offsets or the standard's defaults.
struct TJ2KLab {
  cmsHTRANSFORM T = nullptr;
  double R[3] = {}, O[3] = {}, Top[3] = {};
  std::vector<cmsCIELab> Row;

  bool Set(const TJ2KHeader& H, const TJ2KPlane* P, int32_t W) {
    for (int i = 0; i < 3; ++i) Top[i] = static_cast<double>(P[i].Top);
    const double prec1 = std::log2(Top[1] + 1), prec2 = std::log2(Top[2] + 1);
    if (H.LabGiven && H.Lab[0] && H.Lab[2] && H.Lab[4]) {
      for (int i = 0; i < 3; ++i) R[i] = H.Lab[2 * i], O[i] = H.Lab[2 * i + 1];
    } else {
      R[0] = 100, R[1] = 170, R[2] = 200;
      O[0] = 0, O[1] = std::pow(2.0, prec1 - 1), O[2] = std::pow(2.0, prec2 - 2) + std::pow(2.0, prec2 - 3);
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
    if (lab && srgb) T = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (lab) cmsCloseProfile(lab);
    if (srgb) cmsCloseProfile(srgb);
    Row.resize(static_cast<size_t>(W));
    return T != nullptr;
  }
  ~TJ2KLab() {
    if (T) cmsDeleteTransform(T);
  }
  void Convert(const TJ2KPlane* P, uint8_t* Out) {
    for (size_t x = 0; x < Row.size(); ++x) {
      Row[x].L = (P[0].Row[x] - O[0]) * R[0] / Top[0];
      Row[x].a = (P[1].Row[x] - O[1]) * R[1] / Top[1];
      Row[x].b = (P[2].Row[x] - O[2]) * R[2] / Top[2];
    }
    cmsDoTransform(T, Row.data(), Out, static_cast<cmsUInt32Number>(Row.size()));
  }
};

// CMYK samples (amounts of ink) into sRGB rows through the colour box's CMYK profile, at the
// rendering intent the profile names.
struct TJ2KInks {
  cmsHTRANSFORM T = nullptr;
  std::vector<uint8_t> Row;

  bool Set(const std::vector<uint8_t>& Icc, int32_t W) {
    cmsHPROFILE inks = cmsOpenProfileFromMem(Icc.data(), static_cast<cmsUInt32Number>(Icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (inks && srgb)
      T = cmsCreateTransform(inks, TYPE_CMYK_8, srgb, TYPE_BGR_8, cmsGetHeaderRenderingIntent(inks), cmsFLAGS_NOCACHE);
    if (inks) cmsCloseProfile(inks);
    if (srgb) cmsCloseProfile(srgb);
    Row.resize(static_cast<size_t>(W) * 4);
    return T != nullptr;
  }
  ~TJ2KInks() {
    if (T) cmsDeleteTransform(T);
  }
  void Convert(const TJ2KPlane* P, uint8_t* Out) {
    const size_t n = Row.size() / 4;
    for (size_t x = 0; x < n; ++x)
      for (size_t i = 0; i < 4; ++i) Row[4 * x + i] = P[i].Level(static_cast<int32_t>(x));
    cmsDoTransform(T, Row.data(), Out, static_cast<cmsUInt32Number>(n));
  }
};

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

// The GeoTIFF tags (pixel scale, tie points, transformation, the key directory and its double and
// text values) a kept GeoJP2 box's TIFF holds in its first directory, as an EXIF block reads them;
// empty without a GeoJP2 box or where its TIFF does not read.
bool GeoTiffTag(uint16_t Tag) { return Tag == 33550 || Tag == 33922 || Tag == 34264 || (Tag >= 34735 && Tag <= 34737); }
TPxEXIFDirectory GeoTiffEntries(const TIOParamsVals& P) {
  for (const TIOParamsVals::TJ2000Box& b : P.J2000_Boxes()) {
    if (std::memcmp(b.Type, "uuid", 4) != 0 || b.Data.size() <= 16 || b.Data.size() > INT32_MAX - 6) continue;
    std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), b.Data.begin() + 16, b.Data.end());
    TIOParamsVals scratch(nullptr);
    TPxEXIFDirectory r;
    if (PxLoadEXIFFromBuffer(block.data(), static_cast<int32_t>(block.size()), scratch) && scratch.EXIF_Original())
      for (const TPxEXIFEntry& e : scratch.EXIF_Original()->Dirs[pxexifIFD0])
        if (GeoTiffTag(e.Tag)) r.push_back(e);
    return r;
  }
  return {};
}

// A GeoJP2 box's GeoTIFF tags joined to the photo's EXIF (its first directory, where a GeoTIFF's
// page holds them) for the types that keep EXIF: a tag the EXIF has of its own stays its own.
void JoinGeoTiffTags(TIOParamsVals& P) {
  const TPxEXIFDirectory geo = GeoTiffEntries(P);
  if (geo.empty()) return;
  auto joined = P.EXIF_HasEXIFData() && P.EXIF_Original() ? std::make_shared<TPxEXIFOriginal>(*P.EXIF_Original())
                                                          : std::make_shared<TPxEXIFOriginal>();
  if (!P.EXIF_HasEXIFData()) joined->PageOnly = true;
  TPxEXIFDirectory& ifd0 = joined->Dirs[pxexifIFD0];
  for (const TPxEXIFEntry& e : geo)
    if (std::none_of(ifd0.begin(), ifd0.end(), [&](const TPxEXIFEntry& x) { return x.Tag == e.Tag; })) ifd0.push_back(e);
  std::sort(ifd0.begin(), ifd0.end(), [](const TPxEXIFEntry& a, const TPxEXIFEntry& b) { return a.Tag < b.Tag; });
  P.SetEXIF_Original(std::move(joined));
  P.SetEXIF_HasEXIFData(true);
}

// The photo's EXIF, XMP and IPTC from the uuid boxes among a JP2 file's top boxes, as the saves write
// them, and the boxes only a JP2 file holds (XML, GeoJP2) as they came. The EXIF's resolution is the
// picture's only where the header box stated none. The stream's position is kept.
void ReadMetadataBoxes(TStream& S, int64_t Base, TIOParamsVals& P) {
  const int64_t keep = S.Position();
  P.J2000_Boxes().clear();
  // No photo's metadata comes near this; a box that claims more is not read.
  constexpr int64_t kMost = int64_t{64} << 20;
  TJ2KBox box;
  for (TJ2KBoxWalk boxes(S, Base, S.Size()); boxes.Next(box) && box.Fits;) {
    const int64_t length = box.End - box.Body;
    if (box.Is("xml ") || box.Is("uuid")) {
      if (length <= 0 || length >= kMost) continue;
      std::vector<uint8_t> d(static_cast<size_t>(length));
      if (!ReadAt(S, box.Body, d.data(), length)) continue;
      if (box.Is("xml ") || (length > 16 && std::memcmp(d.data(), kGeoJP2Uuid, 16) == 0)) {
        TIOParamsVals::TJ2000Box kept;
        std::memcpy(kept.Type, box.Type, 4);
        kept.Data = std::move(d);
        P.J2000_Boxes().push_back(std::move(kept));
        continue;
      }
      if (length <= 16) continue;
      uint8_t id[16];
      std::memcpy(id, d.data(), 16);
      d.erase(d.begin(), d.begin() + 16);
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
  JoinGeoTiffTags(P);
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
  std::string errors;
  InstallHandlers(codec.get(), &errors);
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
  // A tile part whose length alone is wrong is read up to the end marker (OpenJPEG would first
  // allocate all it claims).
  if (tiles.Overlong && tiles.Length <= UINT32_MAX) {
    ctx.FixAt = tiles.LengthAt;
    PutBE32(ctx.Fix, static_cast<uint32_t>(tiles.Length));
  }
  // Threads are set between the decoder's setup and the header, or OpenJPEG ignores them.
  UseAllCores(codec.get());
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    opj_image_destroy(raw);
    if (const std::string why = UnsupportedOf(errors); !why.empty())
      PxCodecNoteUnsupported("JPEG 2000", why);
    else if (tiles.State != TTileData::Whole)
      PxCodecNoteTruncated();
    PxCodecAbort(Progress);
    return;
  }
  TImagePtr img(raw);
  const int64_t w64 = static_cast<int64_t>(img->x1) - img->x0;
  const int64_t h64 = static_cast<int64_t>(img->y1) - img->y0;
  if (w64 <= 0 || h64 <= 0 || w64 > INT32_MAX || h64 > INT32_MAX || img->numcomps == 0 || !img->comps) {
    PxCodecAbort(Progress);
    return;
  }
  const TJ2KHeader header = jp2 ? ReadHeaderBox(Stream, ctx.Base) : TJ2KHeader{};
  // A palette's colours come out of the decoder as components of their own.
  const bool palette = header.PaletteBits > 0 && header.PaletteChannels > 0;
  const uint32_t comps = palette ? static_cast<uint32_t>(header.PaletteChannels) : img->numcomps;
  std::string unshown;
  const TJ2KSpace space = SpaceOf(*img, header, comps, unshown);
  if (space == TJ2KSpace::Other) {
    PxCodecNoteUnsupported("JPEG 2000", unshown);
    PxCodecAbort(Progress);
    return;
  }
  const int32_t w = static_cast<int32_t>(w64), h = static_cast<int32_t>(h64);
  const uint32_t used = space == TJ2KSpace::Grey ? 1 : space == TJ2KSpace::CMYK ? 4 : 3;
  for (uint32_t c = 0; c < std::min(used, img->numcomps) && !palette; ++c)
    if (img->comps[c].prec < 1 || img->comps[c].prec > 31 || img->comps[c].dx == 0 || img->comps[c].dy == 0) {
      PxCodecAbort(Progress);
      return;
    }

  IOParams.SetImageCount(1);
  IOParams.SetBitsPerSample(palette ? header.PaletteBits : static_cast<int32_t>(img->comps[0].prec));
  IOParams.SetSamplesPerPixel(space == TJ2KSpace::Grey ? 1 : 3);
  const TPxGlobalSettings* gs = PxGetGlobalSettings();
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
  // A profile whose colours are nonsense is left aside: the samples are shown as they are, as
  // opj_decompress and Pillow show them.
  const bool iccUsable = header.Icc.empty() || ProfileDescribesColours(header.Icc);
  if (!header.Icc.empty() && iccUsable && (space == TJ2KSpace::Grey || space == TJ2KSpace::RGB))
    IOParams.InputICCProfile()->LoadFromBuffer(header.Icc.data(), static_cast<int32_t>(header.Icc.size()));
  if (Preview || !Bitmap) return;
  if (!iccUsable) PxCodecNoteDamaged("its colour profile describes no colours (left aside: the colours are shown as stored)");
  // A file cut inside its tiles (or before any of its data) says so, whether OpenJPEG then gives
  // up or decodes what is there.
  if (tiles.State != TTileData::Whole) PxCodecNoteTruncated();
  if (tiles.State == TTileData::None) {
    PxCodecAbort(Progress);
    return;
  }

  if (!DecodeSizeAllowed(w, h, std::max(img->numcomps, comps), std::max<int64_t>(0, Stream.Size() - ctx.Base))) {
    PxCodecAbort(Progress);
    return;
  }
  if (!opj_decode(codec.get(), stream.get(), img.get()) || !opj_end_decompress(codec.get(), stream.get())) {
    // What the decoder does not support is named; whole, yet not decodable otherwise: its tile
    // parts or their data are damaged.
    if (const std::string why = UnsupportedOf(errors); !why.empty())
      PxCodecNoteUnsupported("JPEG 2000", why);
    else if (tiles.State == TTileData::Whole)
      PxCodecNoteBroken("its JPEG 2000 code stream cannot be decoded");
    PxCodecAbort(Progress);
    return;
  }
  if (tiles.Overlong) PxCodecNoteDamaged("a tile part's length reaches past the end of the file");
  if (img->numcomps < used) {
    PxCodecNoteBroken("its colour space needs " + std::to_string(used) + " components, the picture has " +
                      std::to_string(img->numcomps));
    PxCodecAbort(Progress);
    return;
  }

  // With the native pixel format a grey picture of more than 8 bits keeps its samples as they
  // are stored (16-bit words, two's complement when signed): callers such as the DICOM reader
  // map them themselves.
  if (IOParams.IsNativePixelFormat && space == TJ2KSpace::Grey && img->comps[0].prec > 8 &&
      img->comps[0].prec <= 16) {
    const opj_image_comp_t& k = img->comps[0];
    if (!k.data || k.dx != 1 || k.dy != 1 || k.w < static_cast<uint32_t>(w) || k.h < static_cast<uint32_t>(h) ||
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

  // The colours, then the transparency: with channel definitions the opacity they give the whole
  // picture; without, the component after the colours when it is the only other one (as
  // opj_decompress takes it).
  TJ2KPlane planes[5];
  for (uint32_t c = 0; c < used; ++c)
    if (!planes[c].Set(*img, img->comps[c], w, h)) {
      PxCodecNoteBroken("its colour components cannot be decoded");
      PxCodecAbort(Progress);
      return;
    }
  bool premultiplied = false;
  int32_t ai = header.Channels.empty() ? (img->numcomps == used + 1 ? static_cast<int32_t>(used) : -1)
                                       : DefinedOpacity(header, img->numcomps, premultiplied);
  if (ai >= 0 && static_cast<uint32_t>(ai) < used) ai = -1;  // a colour is no opacity
  const bool alpha = ai >= 0 && planes[used].Set(*img, img->comps[ai], w, h);
  if (!alpha) premultiplied = false;
  const bool bilevel = space == TJ2KSpace::Grey && !alpha && planes[0].Top == 1;
  if (!Bitmap->Allocate(w, h, bilevel ? px1g : px24RGB)) {
    PxCodecAbort(Progress);
    return;
  }
  TJ2KLab lab;
  if (space == TJ2KSpace::Lab && !lab.Set(header, planes, w)) {
    PxCodecAbort(Progress);
    return;
  }
  // Inks through the file's own profile where the load manages colours (other profiles are applied
  // then too); by the plain formula otherwise.
  TJ2KInks inks;
  if (space == TJ2KSpace::CMYK && !header.Icc.empty() && iccUsable && IOParams.EnableCMS() && !inks.Set(header.Icc, w)) {
    PxCodecAbort(Progress);
    return;
  }
  Progress.per1 = 100.0 / h;
  TPxBitmap* alphaPlane = alpha ? Bitmap->AlphaChannel() : nullptr;
  const TPxJ2KYCbCrTables& t = PxJ2KYCbCrTables();
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    for (uint32_t c = 0; c < used + (alpha ? 1 : 0); ++c) planes[c].Fill(y);
    uint8_t* row = Bitmap->ScanLine(y);
    const TJ2KPlane &p0 = planes[0], &p1 = planes[1], &p2 = planes[2], &p3 = planes[3];
    if (bilevel) {
      std::fill(row, row + (w + 7) / 8, uint8_t{0});
      for (int32_t x = 0; x < w; ++x)
        if (p0.Row[static_cast<size_t>(x)]) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (space == TJ2KSpace::Grey) {
      for (int32_t x = 0; x < w; ++x, row += 3) row[0] = row[1] = row[2] = p0.Level(x);
    } else if (space == TJ2KSpace::RGB) {
      for (int32_t x = 0; x < w; ++x, row += 3) {
        row[2] = p0.Level(x);
        row[1] = p1.Level(x);
        row[0] = p2.Level(x);
      }
    } else if (space == TJ2KSpace::YCbCr) {
      for (int32_t x = 0; x < w; ++x, row += 3) {
        const int32_t Y = p0.Level(x), cb = p1.Level(x), cr = p2.Level(x);
        row[2] = static_cast<uint8_t>(std::clamp(Y + t.RCr[cr], 0, 255));
        row[1] = static_cast<uint8_t>(std::clamp(Y + t.GCb[cb] + t.GCr[cr], 0, 255));
        row[0] = static_cast<uint8_t>(std::clamp(Y + t.BCb[cb], 0, 255));
      }
    } else if (space == TJ2KSpace::CMYK && inks.T) {
      inks.Convert(planes, row);
    } else if (space == TJ2KSpace::CMYK) {
      // Inks to light by the plain formula, as opj_decompress converts them.
      for (int32_t x = 0; x < w; ++x, row += 3) {
        const int32_t k = 255 - p3.Level(x);
        row[2] = static_cast<uint8_t>(((255 - p0.Level(x)) * k + 127) / 255);
        row[1] = static_cast<uint8_t>(((255 - p1.Level(x)) * k + 127) / 255);
        row[0] = static_cast<uint8_t>(((255 - p2.Level(x)) * k + 127) / 255);
      }
    } else {
      lab.Convert(planes, row);
    }
    if (alphaPlane) {
      uint8_t* a = alphaPlane->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) a[x] = planes[used].Level(x);
      // Colours premultiplied by their opacity are divided by it again.
      if (premultiplied) {
        row = Bitmap->ScanLine(y);
        for (int32_t x = 0; x < w; ++x, row += 3)
          for (int32_t i = 0; i < 3; ++i)
            row[i] = a[x] ? static_cast<uint8_t>(std::min(255, (row[i] * 255 + a[x] / 2) / a[x])) : 0;
      }
    }
    PxCodecReportRows(Progress, y, last);
    if (PxCodecAborted(Progress)) return;
  }
  // Colours through the colour box's profile into sRGB, as the other readers do; alpha lies apart.
  PxApplyInputProfile(Bitmap, IOParams, space == TJ2KSpace::Grey);
}

std::vector<std::string> J2KBoxNames(const TIOParamsVals& IOParams) {
  for (const TIOParamsVals::TJ2000Box& b : IOParams.J2000_Boxes())
    if (std::memcmp(b.Type, "xml ", 4) == 0) return {"JPEG 2000 XML box"};
  return {};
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
  // A lossy rate codes with the irreversible wavelet: the reversible one spends the rate on a
  // picture that then mostly comes back whole, whatever the rate. A transparency stays with the
  // reversible one, whose hard edges survive a low rate.
  cp.irreversible = cp.tcp_rates[0] > 0 && !alpha ? 1 : 0;
  cp.prog_order = IOParams.J2000_ScalableBy() == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
  // YCbCr: the three colours coded through the standard's colour transform (a lossy rate keeps
  // more of a photo's colours); RGB: each colour coded as it is.
  cp.tcp_mct = ncomps >= 3 && IOParams.J2000_ColorSpace() == ioJ2000_YCbCr ? 1 : 0;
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
    cp.irreversible = cp.tcp_rates[0] > 0 && !alpha ? 1 : 0;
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
    for (const std::string& box : J2KBoxNames(IOParams)) add(box.c_str());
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
    // The GeoTIFF tags a kept GeoJP2 box holds stay in that box alone, not twice over; an EXIF that
    // held nothing else is not written.
    const std::shared_ptr<const TPxEXIFOriginal> original = IOParams.EXIF_Original();
    const TPxEXIFDirectory geo = original ? GeoTiffEntries(IOParams) : TPxEXIFDirectory{};
    bool write = true;
    if (!geo.empty()) {
      auto without = std::make_shared<TPxEXIFOriginal>(*original);
      std::erase_if(without->Dirs[pxexifIFD0], [&](const TPxEXIFEntry& e) {
        return std::find(geo.begin(), geo.end(), e) != geo.end();
      });
      write = !without->PageOnly || IOParams.EXIF_Tags()->Count() > 0 ||
              std::any_of(without->Dirs.begin(), without->Dirs.end(), [](const TPxEXIFDirectory& d) { return !d.empty(); });
      IOParams.SetEXIF_Original(std::move(without));
    }
    std::vector<uint8_t> exif;
    if (write) PxSaveEXIFToBuffer(IOParams, exif, false);
    IOParams.SetEXIF_Original(original);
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
  // The boxes only a JP2 file holds, as they came.
  for (const TIOParamsVals::TJ2000Box& b : IOParams.J2000_Boxes())
    if (!WriteBox(Stream, b.Type, b.Data.data(), b.Data.size())) PxCodecAbort(Progress);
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
