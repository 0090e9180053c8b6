#include "imaging/io/PxPNG.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/CodecCommon.h"
#include "imaging/core/PxIPTC.h"
#include "imaging/core/PxQuantizer.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/PxEXIFBlock.h"
#include "imaging/io/PxJPEG.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxPNGLimits.h"
#include "imaging/io/PxScanlineConvert.h"
#include "platform/Graphics.h"

namespace {

// The io and error pointer of one libpng context: the stream and the caller's abort flag.
struct TPngIO {
  TStream* Stream = nullptr;
  std::atomic<bool>* Aborting = nullptr;
  bool ShortRead = false;  // the stream ended before what libpng asked for
  int64_t Size = 0;        // of the stream, taken once
  int64_t Written = 0;     // bytes written so far
  png_infop Exif = nullptr;  // the info whose eXIf is written, when it has one
};

void SetFlag(std::atomic<bool>* F) {
  if (F) *F = true;
}
bool FlagSet(const std::atomic<bool>* F) { return F && F->load(); }

void PNGCBAPI ReadData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    size_t got = 0;
    while (got < length) {
      const int32_t n = io->Stream->Read(data + got, static_cast<int32_t>(std::min<size_t>(length - got, 1 << 30)));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == length;
    io->ShortRead = !ok;
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "short read");  // leaves through the error handler
}

void PNGCBAPI WriteData(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
  // libpng writes a chunk's length and type in one piece, then its data from the info's copy: what
  // in the EXIF counts from the file's start is made true for where it lands before it is written.
  png_uint_32 n = 0;
  png_bytep exif = nullptr;
  if (io->Exif && length == 8 && std::memcmp(data + 4, "eXIf", 4) == 0 && png_get_eXIf_1(png, io->Exif, &n, &exif))
    PxEXIFTIFFPlaced(exif, n, io->Written + 8);
  io->Written += static_cast<int64_t>(length);
  bool ok = true;
  try {
    ok = io->Stream->Write(data, static_cast<int32_t>(length)) == static_cast<int32_t>(length);
  } catch (...) {
    ok = false;
  }
  if (!ok) SetFlag(io->Aborting);
}

void PNGCBAPI FlushData(png_structp) {}

// Errors end the step that entered libpng: control jumps back to its setjmp, and the flag is set
// unless the stream merely ended (the step decides what a file that ends early still gives).
[[noreturn]] void PNGCBAPI ErrorFn(png_structp png, png_const_charp) {
  auto* io = static_cast<TPngIO*>(png_get_error_ptr(png));
  if (!io->ShortRead) SetFlag(io->Aborting);
  png_longjmp(png, 1);
}
[[noreturn]] void PNGCBAPI WriteErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNGCBAPI WarningFn(png_structp, png_const_charp) {}

// libpng refuses the sRGB profiles it knows as faulty, among them the common "sRGB IEC61966-2.1"
// of many photos; the picture's own profile is kept as it stands, on read and on write.
void KeepAnyProfile(png_structp png) { png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON); }

// The key of the text that carries XMP in a PNG.
constexpr const char* kXMPKey = "XML:com.adobe.xmp";
// An XMP packet in UTF-8: one in UTF-16 or UTF-32 (a JPEG's may be, told by its zero bytes) is
// converted; anything else stays as it is.
std::string XMPAsUTF8(const std::string& X) {
  if (X.size() < 4 || X.find('\0') == std::string::npos) return X;
  const auto* b = reinterpret_cast<const uint8_t*>(X.data());
  // The first character is '<' or a byte-order mark: where its zero bytes stand tells the order.
  int unit = 0;
  bool big = false;
  if (b[0] == 0 && b[1] == 0) unit = 4, big = true;
  else if (b[2] == 0 && b[3] == 0 && b[1] == 0) unit = 4;
  else if (b[0] == 0 || (b[0] == 0xFE && b[1] == 0xFF)) unit = 2, big = true;
  else if (b[1] == 0 || (b[0] == 0xFF && b[1] == 0xFE)) unit = 2;
  else return X;
  auto at = [&](size_t i) -> uint32_t {
    uint32_t c = 0;
    for (int k = 0; k < unit; ++k) c |= static_cast<uint32_t>(b[i + (big ? unit - 1 - k : k)]) << (8 * k);
    return c;
  };
  std::string out;
  for (size_t i = 0; i + unit <= X.size(); i += unit) {
    uint32_t c = at(i);
    if (unit == 2 && c >= 0xD800 && c < 0xDC00 && i + 2 * unit <= X.size()) {
      const uint32_t lo = at(i + unit);
      if (lo >= 0xDC00 && lo < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        i += unit;
      }
    }
    if (c == 0) continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// tEXt and zTXt hold Latin-1: each byte is the character of that code.
std::string Latin1ToUTF8(const std::string& B) {
  std::string out;
  for (unsigned char c : B) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// False when the text holds a character beyond Latin-1 (or is no UTF-8), which only an iTXt holds.
bool UTF8ToLatin1(const std::string& T, std::string& Out) {
  Out.clear();
  for (size_t i = 0; i < T.size(); ++i) {
    const auto c = static_cast<unsigned char>(T[i]);
    if (c < 0x80) {
      Out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < T.size() && (static_cast<unsigned char>(T[i + 1]) & 0xC0) == 0x80) {
      Out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(T[++i]) & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

// The data of a compressed text, at most Limit bytes; false when it is no complete zlib stream.
bool Inflate(const uint8_t* Data, size_t Length, size_t Limit, std::string& Out) {
  Out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(Data);
  z.avail_in = static_cast<uInt>(Length);
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    Out.append(buf, sizeof buf - z.avail_out);
    if (Out.size() > Limit) rc = Z_MEM_ERROR;
    else if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

// The key of the text that carries IPTC records, as hex ("\niptc\n   <length>\n<hex lines>\n").
constexpr const char* kIPTCKey = "Raw profile type iptc";

// Bytes as a raw profile text of the kind named: "\n<name>\n<length>" and lines of hex.
std::string RawProfileText(const char* Name, const uint8_t* Data, size_t Length) {
  char head[48];
  std::snprintf(head, sizeof head, "\n%s\n%8zu", Name, Length);
  std::string t = head;
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < Length; ++i) {
    if (i % 36 == 0) t += '\n';
    t += hex[Data[i] >> 4];
    t += hex[Data[i] & 15];
  }
  t += '\n';
  return t;
}

std::string IPTCProfileText(const TPxIPTCInfoList& Info) {
  std::unique_ptr<uint8_t[]> buf;
  int32_t len = 0;
  Info.SaveToStandardBuffer(buf, len, false);
  if (!buf || len <= 0) return {};
  return RawProfileText("iptc", buf.get(), static_cast<size_t>(len));
}

// The bytes of a raw profile text ("\n<name>\n   <length>\n<hex lines>\n", as ImageMagick and
// exiftool store IPTC and XMP); false when the text is no such profile or its length is not met.
bool ReadRawProfileBytes(const std::string& T, std::vector<uint8_t>& D) {
  D.clear();
  size_t p = T.find('\n', 1);
  if (T.size() < 3 || T[0] != '\n' || p == std::string::npos) return false;
  ++p;
  while (p < T.size() && T[p] == ' ') ++p;
  size_t q = p;
  while (q < T.size() && T[q] >= '0' && T[q] <= '9') ++q;
  if (q == p || q - p > 9) return false;
  const size_t len = std::stoul(T.substr(p, q - p));
  if (len == 0 || len > 0x7FFFFFF0) return false;
  D.reserve(std::min(len, T.size()));
  int hi = -1;
  auto nibble = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (size_t i = q; i < T.size() && D.size() < len; ++i) {
    const int v = nibble(T[i]);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      D.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return D.size() == len;
}

// False (Info left as it was) when the text is not such a profile of IPTC records.
bool ReadIPTCProfileText(const std::string& T, TPxIPTCInfoList& Info) {
  std::vector<uint8_t> d;
  if (!ReadRawProfileBytes(T, d)) return false;
  const auto len = static_cast<int32_t>(d.size());
  TPxIPTCInfoList read;
  if (!read.LoadFromStandardBuffer(d.data(), len) || read.Count() == 0) return false;
  return Info.LoadFromStandardBuffer(d.data(), len);
}

// The key under which ImageMagick keeps a picture's XMP, in hex as IPTC is; and those of its EXIF
// (with or without the "Exif" head a JPEG gives it), profile and Photoshop resource block.
constexpr const char* kRawXMPKey = "Raw profile type xmp";
constexpr const char* kRawEXIFKey = "Raw profile type exif";
constexpr const char* kRawICCKey = "Raw profile type icc";
constexpr const char* kRawICMKey = "Raw profile type icm";
constexpr const char* kRaw8BIMKey = "Raw profile type 8bim";
constexpr char kPhotoshopHead[] = "Photoshop 3.0";  // with its zero: 14 bytes

// ---------------------------------------------------------------- reading

struct TReadCtx {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TPngIO io;
  bool nativeWanted = false;
  // From the header and the chunks before the image data.
  png_uint_32 w = 0, h = 0;
  int depth = 0, ctype = 0, interlace = 0;
  bool native = false;
  bool oneBit = false;  // a 1-bit picture read as it is stored
  bool mapped = false;  // palette indices read one a byte and mapped through the palette here
  int passes = 1;
  size_t rowbytes = 0;
  int channels = 0;
  bool hasBKGD = false;
  png_color_16 bkgd{};
  png_uint_32 resx = 0, resy = 0;
  int unit = 0;
  png_colorp palette = nullptr;
  int npal = 0;
  png_bytep trans = nullptr;
  int ntrans = 0;
  png_textp text = nullptr;
  int ntext = 0;
  png_bytep exif = nullptr;  // eXIf: the EXIF block without the "Exif" header a JPEG gives it
  png_uint_32 nexif = 0;
  png_bytep icc = nullptr;   // iCCP
  png_uint_32 nicc = 0;
  png_charp iccName = nullptr;  // the iCCP's name of its profile
  ~TReadCtx() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Guarded steps: only trivially destructible locals, since an error jumps back into them.
bool ReadHeaderStep(TReadCtx* c) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_read_fn(c->png, &c->io, ReadData);
  KeepAnyProfile(c->png);
  png_read_info(c->png, c->info);
  png_get_IHDR(c->png, c->info, &c->w, &c->h, &c->depth, &c->ctype, &c->interlace, nullptr, nullptr);
  png_get_text(c->png, c->info, &c->text, &c->ntext);
  if (!png_get_eXIf_1(c->png, c->info, &c->nexif, &c->exif)) c->nexif = 0;
  int iccCompression = 0;
  if (!png_get_iCCP(c->png, c->info, &c->iccName, &iccCompression, &c->icc, &c->nicc)) c->nicc = 0;
  png_color_16p bk = nullptr;
  if (png_get_bKGD(c->png, c->info, &bk) && bk) {
    c->hasBKGD = true;
    c->bkgd = *bk;
  }
  if (!png_get_pHYs(c->png, c->info, &c->resx, &c->resy, &c->unit)) c->resx = c->resy = 0;
  if (!png_get_PLTE(c->png, c->info, &c->palette, &c->npal)) c->npal = 0;
  png_color_16p tcol = nullptr;
  if (!png_get_tRNS(c->png, c->info, &c->trans, &c->ntrans, &tcol)) c->ntrans = 0;

  const int d = c->depth, t = c->ctype;
  const bool grey = t == PNG_COLOR_TYPE_GRAY, pal = t == PNG_COLOR_TYPE_PALETTE;
  c->native = c->nativeWanted && (d == 8 || d == 16) && (grey || pal);
  // 1-bit pictures stay 1-bit, unless a transparent colour asks for an alpha channel.
  c->oneBit = d == 1 && c->ntrans == 0;
  // Palette pictures are mapped here rather than by libpng, which shows an index past the palette
  // as black without a word.
  c->mapped = pal && !c->native && !c->oneBit;
  if (c->native) {
    if (grey && d == 16) png_set_swap(c->png);
  } else if (c->mapped) {
    if (d < 8) png_set_packing(c->png);
  } else if (!c->oneBit) {
    if (grey && d < 8) png_set_expand_gray_1_2_4_to_8(c->png);
    if (d == 16) png_set_strip_16(c->png);
    if (d < 8) png_set_packing(c->png);
    if (grey || t == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(c->png);
    png_set_bgr(c->png);
    png_set_tRNS_to_alpha(c->png);
  }
  c->passes = png_set_interlace_handling(c->png);
  png_read_update_info(c->png, c->info);
  c->rowbytes = png_get_rowbytes(c->png, c->info);
  c->channels = png_get_channels(c->png, c->info);
  return true;
}

bool ReadRowStep(TReadCtx* c, png_bytep row) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  // The image data are read in pieces no longer than what the stream still holds, so a file cut
  // inside them hands every byte it has to the decompressor before the short read ends the rows.
  int64_t left = 0;
  try {
    left = c->io.Size - c->io.Stream->Position();
  } catch (...) {
    left = 0;
  }
  png_set_compression_buffer_size(c->png, static_cast<size_t>(std::clamp<int64_t>(left, 1, 8192)));
  png_read_row(c->png, row, nullptr);
  return true;
}

bool ReadEndStep(TReadCtx* c) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_read_end(c->png, nullptr);
  return true;
}

// One text chunk as stored: its kind, keyword (Latin-1), for an iTXt its compression, language
// and translated keyword, and its text (Latin-1 for tEXt and zTXt, UTF-8 for iTXt).
struct TRawText {
  char Kind = 't';
  bool Compressed = false;
  std::string Key, Language, TranslatedKey, Text;
};

// Reads a text chunk's data; false when it is malformed (the chunk is then passed over).
bool ParseText(const char* Type, const std::vector<uint8_t>& D, TRawText& T) {
  if (D.empty()) return false;
  const auto* b = D.data();
  const size_t n = D.size();
  const auto* nul = static_cast<const uint8_t*>(std::memchr(b, 0, n));
  if (!nul || nul == b || nul - b > 79) return false;
  T.Key.assign(reinterpret_cast<const char*>(b), static_cast<size_t>(nul - b));
  size_t p = static_cast<size_t>(nul - b) + 1;
  constexpr size_t kLimit = kPxPNGChunkMallocMax;
  if (std::memcmp(Type, "tEXt", 4) == 0) {
    T.Kind = 't';
    T.Text.assign(reinterpret_cast<const char*>(b) + p, n - p);
    return true;
  }
  if (std::memcmp(Type, "zTXt", 4) == 0) {
    T.Kind = 'z';
    return p < n && b[p] == 0 && Inflate(b + p + 1, n - p - 1, kLimit, T.Text);
  }
  // iTXt: compression flag and method, language, translated keyword, text.
  T.Kind = 'i';
  if (p + 2 > n || b[p] > 1 || b[p + 1] != 0) return false;
  T.Compressed = b[p] == 1;
  p += 2;
  for (std::string* field : {&T.Language, &T.TranslatedKey}) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(b + p, 0, n - p));
    if (!end) return false;
    field->assign(reinterpret_cast<const char*>(b) + p, static_cast<size_t>(end - (b + p)));
    p = static_cast<size_t>(end - b) + 1;
  }
  if (T.Compressed) return Inflate(b + p, n - p, kLimit, T.Text);
  T.Text.assign(reinterpret_cast<const char*>(b) + p, n - p);
  return true;
}

// What stands after the first image data chunk: the data of the first eXIf chunk (empty when there
// is none) and the text chunks, in their order. libpng hands out only what stands before the image
// data, and metadata-only reads never get that far. The stream stands at the first chunk.
struct TAfterImageData {
  std::vector<uint8_t> Exif;
  std::vector<TRawText> Texts;
  std::vector<uint8_t> Iccp;  // the iCCP before the image data, which libpng drops beside an sRGB
  // Whether every chunk lies within the stream (a cut image data chunk still gives the rows before
  // the cut); what PxPNGChunksFitStream answers, found on the same walk.
  bool Fits = true;
};

TAfterImageData AfterImageData(TStream& Stream) {
  TAfterImageData r;
  const int64_t size = Stream.Size();
  int64_t pos = Stream.Position();
  bool afterIDAT = false, exifSeen = false;
  // A picture of many image data chunks is walked only so far; the chunks after them are few.
  for (int32_t n = 0; n < (1 << 20) && pos + 8 <= size; ++n) {
    uint8_t h[8];
    Stream.SetPosition(pos);
    if (Stream.Read(h, 8) != 8) break;
    const uint32_t len = static_cast<uint32_t>(h[0]) << 24 | static_cast<uint32_t>(h[1]) << 16 |
                         static_cast<uint32_t>(h[2]) << 8 | h[3];
    if (len > 0x7FFFFFFFu) {
      r.Fits = false;
      break;
    }
    if (pos + 12 + static_cast<int64_t>(len) > size) {
      r.Fits = std::memcmp(h + 4, "IDAT", 4) == 0;
      break;
    }
    const char* type = reinterpret_cast<const char*>(h + 4);
    const bool text = std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
                      std::memcmp(type, "iTXt", 4) == 0;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      afterIDAT = true;
    } else if (!afterIDAT && r.Iccp.empty() && std::memcmp(type, "iCCP", 4) == 0 && len <= kPxPNGChunkMallocMax) {
      r.Iccp.resize(len);
      if (len > 0 && Stream.Read(r.Iccp.data(), static_cast<int32_t>(len)) != static_cast<int32_t>(len)) break;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    } else if (afterIDAT && (text || (!exifSeen && std::memcmp(type, "eXIf", 4) == 0)) && len <= kPxPNGChunkMallocMax) {
      std::vector<uint8_t> d(len);
      if (len > 0 && Stream.Read(d.data(), static_cast<int32_t>(len)) != static_cast<int32_t>(len)) break;
      if (!text) {
        r.Exif = std::move(d);
        exifSeen = true;
      } else if (TRawText t; ParseText(type, d, t)) {
        r.Texts.push_back(std::move(t));
      }
    }
    pos += 12 + static_cast<int64_t>(len);
  }
  return r;
}

// The blocks ImageMagick keeps as raw profile texts that have chunks of their own (eXIf, iCCP): those
// chunks win where both are there.
struct TRawProfiles {
  std::vector<uint8_t> Exif, Icc;
};

// A text chunk into the parameters: XMP and IPTC into their own fields, the EXIF and profile of raw
// profile texts into Raw, a Photoshop resource block into the markers a JPEG carries, any other
// text with its keyword and how it was stored.
void AddText(TIOParamsVals& IOParams, const TRawText& T, TRawProfiles& Raw) {
  const bool utf8 = T.Kind == 'i';
  const std::string value = utf8 ? T.Text : Latin1ToUTF8(T.Text);
  // The picture's XMP, as a JPEG's APP1 gives it. A text under its keyword that names a language
  // is a translation of a text of the file, as exiftool reads it, not the picture's XMP: it stays
  // the text it was.
  if (T.Key == kXMPKey && T.Language.empty()) {
    IOParams.SetXMP_Info(value);
    return;
  }
  if (T.Key == kIPTCKey && ReadIPTCProfileText(T.Text, *IOParams.IPTC_Info())) return;
  if (std::vector<uint8_t> b; T.Key == kRawEXIFKey && ReadRawProfileBytes(T.Text, b)) {
    if (b.size() < 6 || std::memcmp(b.data(), "Exif\0\0", 6) != 0) b.insert(b.begin(), {'E', 'x', 'i', 'f', 0, 0});
    if (Raw.Exif.empty()) Raw.Exif = std::move(b);
    return;
  }
  if (std::vector<uint8_t> b; (T.Key == kRawICCKey || T.Key == kRawICMKey) && ReadRawProfileBytes(T.Text, b)) {
    if (Raw.Icc.empty()) Raw.Icc = std::move(b);
    return;
  }
  if (std::vector<uint8_t> b; T.Key == kRaw8BIMKey && ReadRawProfileBytes(T.Text, b)) {
    // As a JPEG holds it in APP13 (in several segments when large); its IPTC is the picture's
    // unless a text of its own gave one.
    b.insert(b.begin(), kPhotoshopHead, kPhotoshopHead + sizeof kPhotoshopHead);
    constexpr uint8_t kAPP13 = 0xED;
    IOParams.JPEG_MarkerList()->DeleteMarkerInstances(kAPP13);
    PxSetPhotoshopBlockInMarkers(*IOParams.JPEG_MarkerList(), b);
    if (IOParams.IPTC_Info()->Count() == 0) PxIPTCFromPhotoshopBlock(b.data(), b.size(), *IOParams.IPTC_Info());
    return;
  }
  // XMP kept the older way is the picture's XMP as well, unless the packet under its own key is
  // there too (that one is read whichever comes first).
  if (std::vector<uint8_t> x; T.Key == kRawXMPKey && ReadRawProfileBytes(T.Text, x)) {
    if (IOParams.XMP_Info().empty()) IOParams.SetXMP_Info(XMPAsUTF8(std::string(x.begin(), x.end())));
    return;
  }
  // The kinds of the texts before this one are filled in for texts added without one.
  std::vector<TIOParamsVals::TPNGTextChunk>& kinds = IOParams.PNG_TextChunks();
  kinds.resize(static_cast<size_t>(IOParams.PNG_TextKeys()->Count()));
  IOParams.PNG_TextKeys()->Add(Latin1ToUTF8(T.Key));
  IOParams.PNG_TextValues()->Add(value);
  kinds.push_back({T.Kind, T.Compressed, T.Language, T.TranslatedKey});
}

uint8_t ScaleGrey(uint16_t v, int depth) {
  switch (depth) {
    case 1: return v ? 255 : 0;
    case 2: return static_cast<uint8_t>((v & 3) * 85);
    case 4: return static_cast<uint8_t>((v & 15) * 17);
    case 16: return static_cast<uint8_t>(v >> 8);
    default: return static_cast<uint8_t>(v);
  }
}

}  // namespace

void PNGReadStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
  try {
    TReadCtx c;
    c.io.Stream = &Stream;
    c.io.Size = Stream.Size();
    c.io.Aborting = Progress.Aborting;
    c.nativeWanted = IOParams.IsNativePixelFormat;
    // The chunks start after the 8-byte signature; one claiming more than the file holds is refused
    // before libpng would allocate it.
    const int64_t start = Stream.Position();
    Stream.SetPosition(start + 8);
    // An eXIf after the image data is as valid as one before it; libpng hands only the latter
    // out before the rows, and metadata-only reads never get that far. One walk over the chunks
    // finds those and whether the chunks fit (a large picture has tens of thousands of them).
    const TAfterImageData late = AfterImageData(Stream);
    const bool fits = late.Fits;
    const std::vector<uint8_t>& lateEXIf = late.Exif;
    Stream.SetPosition(start);
    if (!fits) {
      SetFlag(Progress.Aborting);
      return;
    }
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c.io, ErrorFn, WarningFn);
    if (c.png) {
      PxPNGSetReadLimits(c.png);
      c.info = png_create_info_struct(c.png);
    }
    if (!c.png || !c.info || !ReadHeaderStep(&c)) {
      // A header that ends before the image data: truncated, no picture.
      if (c.io.ShortRead && c.info && png_get_image_width(c.png, c.info) > 0) PxCodecNoteTruncated();
      SetFlag(Progress.Aborting);
      return;
    }

    // Texts (before the image data, then after it), background, parameters.
    IOParams.PNG_TextKeys()->Clear();
    IOParams.PNG_TextValues()->Clear();
    IOParams.PNG_TextChunks().clear();
    TRawProfiles raw;
    for (int i = 0; i < c.ntext; ++i) {
      const png_text& t = c.text[i];
      TRawText r;
      const bool itxt = t.compression == PNG_ITXT_COMPRESSION_NONE || t.compression == PNG_ITXT_COMPRESSION_zTXt;
      r.Kind = itxt ? 'i' : t.compression == PNG_TEXT_COMPRESSION_zTXt ? 'z' : 't';
      r.Compressed = t.compression == PNG_ITXT_COMPRESSION_zTXt;
      r.Key = t.key ? t.key : "";
      if (itxt && t.lang) r.Language = t.lang;
      if (itxt && t.lang_key) r.TranslatedKey = t.lang_key;
      if (t.text) r.Text.assign(t.text, itxt ? t.itxt_length : t.text_length);
      AddText(IOParams, r, raw);
    }
    for (const TRawText& t : late.Texts) AddText(IOParams, t, raw);
    IOParams.SetPNG_HasBackground(c.hasBKGD);
    if (c.hasBKGD) {
      TRGB bg;
      if (c.ctype == PNG_COLOR_TYPE_PALETTE) {
        if (c.bkgd.index < c.npal) {
          bg.r = c.palette[c.bkgd.index].red;
          bg.g = c.palette[c.bkgd.index].green;
          bg.b = c.palette[c.bkgd.index].blue;
          IOParams.SetPNG_Background(bg);
        }
      } else if (c.ctype == PNG_COLOR_TYPE_GRAY || c.ctype == PNG_COLOR_TYPE_GRAY_ALPHA) {
        bg.r = bg.g = bg.b = ScaleGrey(c.bkgd.gray, c.depth);
        IOParams.SetPNG_Background(bg);
      } else {
        bg.r = ScaleGrey(c.bkgd.red, c.depth == 16 ? 16 : 8);
        bg.g = ScaleGrey(c.bkgd.green, c.depth == 16 ? 16 : 8);
        bg.b = ScaleGrey(c.bkgd.blue, c.depth == 16 ? 16 : 8);
        IOParams.SetPNG_Background(bg);
      }
    }
    // The photograph's EXIF (with maker notes) and profile, into the fields a JPEG fills.
    bool exifResolution = false;  // EXIF with a resolution in rationals, as a JPEG's counts
    if (c.nexif == 0 && !lateEXIf.empty()) {
      c.exif = const_cast<png_bytep>(lateEXIf.data());
      c.nexif = static_cast<png_uint_32>(lateEXIf.size());
    }
    if (c.nexif == 0 && !raw.Exif.empty()) {
      c.exif = raw.Exif.data();
      c.nexif = static_cast<png_uint_32>(raw.Exif.size());
    }
    // The profile libpng set aside for an sRGB chunk is the picture's all the same, and a raw
    // profile text gives one where no iCCP does.
    std::string iccp;
    std::string iccName = c.nicc > 0 && c.iccName ? std::string(c.iccName) : std::string();
    if (c.nicc == 0 && late.Iccp.size() > 2) {
      const auto nul = std::find(late.Iccp.begin(), late.Iccp.begin() + std::min<size_t>(late.Iccp.size(), 80), 0);
      const size_t at = static_cast<size_t>(nul - late.Iccp.begin()) + 2;
      if (nul != late.Iccp.end() && at < late.Iccp.size() && late.Iccp[at - 1] == 0 &&
          Inflate(late.Iccp.data() + at, late.Iccp.size() - at, kPxPNGChunkMallocMax, iccp)) {
        c.icc = reinterpret_cast<png_bytep>(iccp.data());
        c.nicc = static_cast<png_uint_32>(iccp.size());
        iccName.assign(late.Iccp.begin(), nul);
      }
    }
    if (c.nicc == 0 && !raw.Icc.empty()) {
      c.icc = raw.Icc.data();
      c.nicc = static_cast<png_uint_32>(raw.Icc.size());
    }
    if (c.nexif > 0 && c.nexif < 0x7FFFFFF0) {
      std::vector<uint8_t> block;
      if (c.nexif < 6 || std::memcmp(c.exif, "Exif", 4) != 0) block = {'E', 'x', 'i', 'f', 0, 0};
      block.insert(block.end(), c.exif, c.exif + c.nexif);
      const int32_t n = static_cast<int32_t>(block.size());
      constexpr int32_t kRational = 5;
      exifResolution = PxLoadEXIFFromBuffer(block.data(), n, IOParams) &&
                       PxEXIFBlockTagType(block.data(), n, 282) == kRational &&
                       PxEXIFBlockTagType(block.data(), n, 283) == kRational;
    }
    if (c.nicc >= 128 && c.nicc < 0x7FFFFFFF) {
      IOParams.InputICCProfile()->LoadFromBuffer(c.icc, static_cast<int32_t>(c.nicc));
      IOParams.InputICCProfile()->SetName(iccName);
    }
    const int32_t W = static_cast<int32_t>(c.w), H = static_cast<int32_t>(c.h);
    IOParams.SetImageCount(1);
    IOParams.SetWidth(W);
    IOParams.SetOriginalWidth(W);
    IOParams.SetHeight(H);
    IOParams.SetOriginalHeight(H);
    IOParams.SetBitsPerSample(c.depth);
    switch (c.ctype) {
      case PNG_COLOR_TYPE_RGB: IOParams.SetSamplesPerPixel(3); break;
      case PNG_COLOR_TYPE_GRAY_ALPHA: IOParams.SetSamplesPerPixel(2); break;
      case PNG_COLOR_TYPE_RGB_ALPHA: IOParams.SetSamplesPerPixel(4); break;
      default: IOParams.SetSamplesPerPixel(1); break;
    }
    const TPxGlobalSettings* gs = PxGetGlobalSettings();
    const bool metres = c.unit == PNG_RESOLUTION_METER;
    const int32_t dx = metres ? static_cast<int32_t>(std::nearbyint(c.resx / 100.0 * 2.54)) : 0;
    const int32_t dy = metres ? static_cast<int32_t>(std::nearbyint(c.resy / 100.0 * 2.54)) : 0;
    // Without pHYs the camera's resolution (EXIF, read into inches) is the picture's.
    const double ex = IOParams.EXIF_XResolution(), ey = IOParams.EXIF_YResolution();
    const bool camera = exifResolution && IOParams.EXIF_ResolutionUnit() != 1 && ex >= 1 && ey >= 1 && ex <= 65535 && ey <= 65535;
    const int32_t fx = camera ? static_cast<int32_t>(std::trunc(ex)) : gs->DefaultDPIX();
    const int32_t fy = camera ? static_cast<int32_t>(std::trunc(ey)) : gs->DefaultDPIY();
    // Only a pHYs is the PNG's own resolution: one taken from elsewhere is written back nowhere.
    if (dx == 0 || dy == 0) {
      IOParams.SetAssumedDpi(fx, fy);
    } else {
      IOParams.SetDpiX(dx);
      IOParams.SetDpiY(dy);
    }
    // The pHYs as it stands, for the saves to keep unrounded; one without a unit is an aspect.
    using TRes = TPxStatedResolution;
    if (dx > 0 && dy > 0)
      IOParams.SetStatedResolution(TRes::Metre, c.resx, c.resy);
    else if (!metres && c.resx > 0 && c.resy > 0 && c.resx != c.resy)
      IOParams.SetStatedResolution(TRes::Aspect, c.resx, c.resy);
    else
      IOParams.SetStatedResolution(TRes::None, 0, 0);
    IOParams.FreeColorMap();
    if (c.ctype == PNG_COLOR_TYPE_PALETTE && c.npal > 0) {
      TRGB* map = IOParams.AllocColorMap(c.npal);
      for (int i = 0; i < c.npal; ++i) {
        map[i].r = c.palette[i].red;
        map[i].g = c.palette[i].green;
        map[i].b = c.palette[i].blue;
      }
    }
    IOParams.SetPNG_Interlaced(c.interlace != PNG_INTERLACE_NONE);
    if (Preview || !Bitmap) return;

    // The bitmap.
    const bool pal1 = c.ctype == PNG_COLOR_TYPE_PALETTE && c.oneBit;
    TPxPixelFormat pf = px24RGB;
    if (c.ctype == PNG_COLOR_TYPE_GRAY && c.oneBit) pf = px1g;
    else if (c.native && c.ctype == PNG_COLOR_TYPE_PALETTE) pf = px8p;
    else if (c.native && c.depth == 8) pf = px8g;
    else if (c.native && c.depth == 16) pf = px16g;
    // The header's size against the data behind it, before anything is allocated; the alpha channel
    // of four-channel pictures counts too.
    const bool four = c.mapped ? c.ntrans > 0 : c.channels == 4;
    const int32_t rawBits = c.depth * IOParams.SamplesPerPixel();
    const int32_t outBits = PxPixelFormatBits(pf) + (four ? 8 : 0);
    if (!PxPNGSizeAllowed(W, H, outBits, rawBits, Stream.Size() - Stream.Position()) || !Bitmap->Allocate(W, H, pf)) {
      SetFlag(Progress.Aborting);
      return;
    }
    if (pf == px8p) {
      Bitmap->SetPaletteUsed(1 << c.depth);
      for (int i = 0; i < std::min(c.npal, 256); ++i) Bitmap->SetPalette(i, IOParams.ColorMap()[i]);
    }
    const size_t need = c.mapped ? static_cast<size_t>(W)
                        : four   ? static_cast<size_t>(W) * 4
                        : pal1   ? (static_cast<size_t>(W) + 7) / 8
                                 : static_cast<size_t>(Bitmap->Rowlen());
    if (c.rowbytes > need) {  // a layout this reader does not expect
      SetFlag(Progress.Aborting);
      return;
    }

    Progress.per1 = 100.0 / (static_cast<double>(H) * c.passes);
    Progress.val = 0;
    // Rows that go through a buffer: 4 channels, palette indices and 1-bit palette rows. Interlaced
    // pictures keep the buffer for the whole image, since each pass fills in only some of a row's
    // pixels.
    std::vector<uint8_t> buffer;
    const bool buffered = four || pal1 || c.mapped;
    const bool whole = buffered && c.interlace != PNG_INTERLACE_NONE;
    if (buffered) buffer.assign(c.rowbytes * (whole ? static_cast<size_t>(H) : 1), 0);
    if (four) Bitmap->AlphaChannel()->SetFull(false);
    TPxBitmap* alpha = four ? Bitmap->AlphaChannel() : nullptr;
    // Each pass of an interlaced picture fills only its own pixels: a file that ends early leaves
    // the others as they were, so they start blank.
    if (c.interlace != PNG_INTERLACE_NONE) {
      Bitmap->Fill(0);
      if (alpha) alpha->Fill(0);
    }
    bool cut = false;
    const TRGB* map = IOParams.ColorMap();
    const int32_t mapCount = IOParams.ColorMapCount();
    const TRGB black{};
    const TRGB c0 = mapCount > 0 ? map[0] : black, c1 = mapCount > 1 ? map[1] : black;
    bool pastPalette = false;
    // Palette indices into colours (black past the palette) and alpha (opaque past the tRNS).
    const auto mapRow = [&](int32_t Y, const uint8_t* Indices, const auto& Filled) {
      auto* px = static_cast<TRGB*>(Bitmap->GetScanLine(Y));
      auto* a = alpha ? static_cast<uint8_t*>(alpha->GetScanLine(Y)) : nullptr;
      for (int32_t x = 0; x < W; ++x) {
        if (!Filled(x)) continue;
        const uint8_t i = Indices[x];
        if (i >= mapCount) pastPalette = true;
        px[x] = i < mapCount ? map[i] : black;
        if (a) a[x] = i < c.ntrans ? c.trans[i] : 255;
      }
    };
    int32_t cutPass = c.passes, cutRow = 0;  // where the rows stopped, for an interlaced picture

    for (int pass = 0; pass < c.passes && !cut && !FlagSet(Progress.Aborting); ++pass) {
      int32_t lastPer = -1;
      for (int32_t y = 0; y < H && !FlagSet(Progress.Aborting); ++y) {
        auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
        uint8_t* target = buffered ? buffer.data() + (whole ? static_cast<size_t>(y) * c.rowbytes : 0) : row;
        if (!ReadRowStep(&c, target)) {
          // A file cut inside its image data keeps the rows read; anything else set the flag.
          cutPass = pass;
          cutRow = y;
          if (c.io.ShortRead) {
            cut = true;
            PxCodecNoteTruncated();
            if (c.interlace == PNG_INTERLACE_NONE)
              for (int32_t k = y; k < H; ++k) {
                std::memset(Bitmap->GetScanLine(k), 0, static_cast<size_t>(Bitmap->Rowlen()));
                if (alpha) std::memset(alpha->GetScanLine(k), 0, static_cast<size_t>(alpha->Rowlen()));
              }
          }
          break;
        }
        if (c.mapped) {
          if (!whole) mapRow(y, target, [](int32_t) { return true; });
        } else if (four) {
          auto* a = static_cast<uint8_t*>(alpha->GetScanLine(y));
          for (int32_t x = 0; x < W; ++x) {
            row[x * 3] = target[x * 4];
            row[x * 3 + 1] = target[x * 4 + 1];
            row[x * 3 + 2] = target[x * 4 + 2];
            a[x] = target[x * 4 + 3];
          }
        } else if (pal1) {
          TRGB* px = reinterpret_cast<TRGB*>(row);
          for (int32_t x = 0; x < W; ++x) {
            const bool one = target[x >> 3] & (0x80 >> (x & 7));
            px[x] = one ? c1 : c0;
            pastPalette = pastPalette || (one ? mapCount < 2 : mapCount < 1);
          }
        } else if (pf == px8p) {
          for (int32_t x = 0; x < W; ++x) pastPalette = pastPalette || row[x] >= mapCount;
        }
        Progress.val += 1;
        if (Progress.fOnProgress) {
          const int32_t per = static_cast<int32_t>(Progress.val * Progress.per1);
          if (per != lastPer) {
            lastPer = per;
            Progress.fOnProgress(Progress.Sender, per);
          }
        }
      }
    }
    // An interlaced palette picture is mapped once its passes are read: the pixels of the passes
    // read (up to the row where a cut file stopped), the others left blank.
    if (c.mapped && whole) {
      static constexpr uint8_t kAdam7[8][8] = {{0, 5, 3, 5, 1, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                               {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                               {2, 5, 3, 5, 2, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                               {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6}};
      for (int32_t y = 0; y < H; ++y)
        mapRow(y, buffer.data() + static_cast<size_t>(y) * c.rowbytes, [&](int32_t x) {
          const int pass = kAdam7[y & 7][x & 7];
          return pass < cutPass || (pass == cutPass && y < cutRow);
        });
    }
    if (pastPalette) PxCodecNoteDamaged(kPxPastPaletteDamage);
    // Every row read, the file ending before its end chunk: the whole picture is shown, and said
    // to lack its end, as a JPEG without its end marker.
    if (!cut && !FlagSet(Progress.Aborting) && !ReadEndStep(&c) && c.io.ShortRead) PxCodecNoteEndMissing(true);

    // Colours through the embedded profile, as a JPEG's: the picture is sRGB once read, with or
    // without its alpha.
    PxApplyInputProfile(Bitmap, IOParams, c.ctype == PNG_COLOR_TYPE_GRAY || c.ctype == PNG_COLOR_TYPE_GRAY_ALPHA);

    // Palette transparency of native pictures.
    if (pf == px8p && c.ntrans > 0) {
      TPxBitmap* a = Bitmap->AlphaChannel();
      a->SetFull(false);
      for (int32_t y = 0; y < H; ++y) {
        const auto* idx = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
        auto* ar = static_cast<uint8_t*>(a->GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) ar[x] = idx[x] < c.ntrans ? c.trans[idx[x]] : 255;
      }
    }
  } catch (...) {
    SetFlag(Progress.Aborting);
  }
}

// ---------------------------------------------------------------- writing

namespace {

struct TWriteCtx {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TPngIO io;
  // What the header steps write.
  png_uint_32 w = 0, h = 0;
  int depth = 8, ctype = PNG_COLOR_TYPE_RGB, interlace = PNG_INTERLACE_NONE;
  png_color palette[256]{};
  int npal = 0;
  png_byte trans[1] = {0};
  int ntrans = 0;
  bool hasTransColor = false;  // a grey or RGB picture's transparent colour (tRNS)
  png_color_16 transColor{};
  bool hasBKGD = false;
  png_color_16 bkgd{};
  png_uint_32 resx = 0, resy = 0;
  int resunit = PNG_RESOLUTION_METER;
  int filters = PNG_ALL_FILTERS;
  int level = 6;
  bool bgr = false;
  png_text* text = nullptr;
  int ntext = 0;
  std::vector<uint8_t> exif;  // the EXIF block without its "Exif" header (eXIf)
  std::vector<uint8_t> icc;   // the embedded profile (iCCP)
  std::string iccName = "ICC profile";  // its name there
  int passes = 1;
  ~TWriteCtx() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// Whether Latin-1 bytes make a keyword as PNG allows one: 1 to 79 printable characters, no space at
// either end nor two in a row.
bool IsPNGKeyword(const std::string& K) {
  if (K.empty() || K.size() > 79 || K.front() == ' ' || K.back() == ' ' || K.find("  ") != std::string::npos) return false;
  return std::all_of(K.begin(), K.end(), [](char C) {
    const auto u = static_cast<unsigned char>(C);
    return (u >= 32 && u <= 126) || u >= 161;
  });
}

bool WriteHeaderStep(TWriteCtx* c) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_write_fn(c->png, &c->io, WriteData, FlushData);
  png_set_IHDR(c->png, c->info, c->w, c->h, c->depth, c->ctype, c->interlace, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  if (c->npal > 0) png_set_PLTE(c->png, c->info, c->palette, c->npal);
  if (c->ntrans > 0) png_set_tRNS(c->png, c->info, c->trans, c->ntrans, nullptr);
  else if (c->hasTransColor) png_set_tRNS(c->png, c->info, nullptr, 0, &c->transColor);
  if (c->resx > 0 && c->resy > 0) png_set_pHYs(c->png, c->info, c->resx, c->resy, c->resunit);
  png_set_filter(c->png, PNG_FILTER_TYPE_BASE, c->filters);
  if (c->hasBKGD) png_set_bKGD(c->png, c->info, &c->bkgd);
  png_set_compression_level(c->png, c->level);
  if (c->ntext > 0) png_set_text(c->png, c->info, c->text, c->ntext);
  if (!c->exif.empty()) {
    png_set_eXIf_1(c->png, c->info, static_cast<png_uint_32>(c->exif.size()), c->exif.data());
    c->io.Exif = c->info;
  }
  // A profile libpng finds unfit is dropped with a warning: the picture is saved without it.
  if (!c->icc.empty()) {
    KeepAnyProfile(c->png);
    png_set_benign_errors(c->png, 1);
    png_set_iCCP(c->png, c->info, c->iccName.c_str(), PNG_COMPRESSION_TYPE_BASE, c->icc.data(),
                 static_cast<png_uint_32>(c->icc.size()));
  }
  png_write_info(c->png, c->info);
  if (c->bgr) png_set_bgr(c->png);
  c->passes = png_set_interlace_handling(c->png);
  return true;
}

bool WriteRowStep(TWriteCtx* c, png_bytep row) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_write_row(c->png, row);
  return true;
}

bool WriteEndStep(TWriteCtx* c) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  // libpng would write the eXIf written before the image data a second time after it.
  png_free_data(c->png, c->info, PNG_FREE_EXIF, -1);
  png_write_end(c->png, c->info);
  return true;
}

[[noreturn]] void RaisePNG() { throw EInvalidGraphic("Error on creating PNG"); }

int FilterFlags(TIOPNGFilter f) {
  switch (f) {
    case ioPNG_FILTER_NONE: return PNG_FILTER_NONE;
    case ioPNG_FILTER_SUB: return PNG_FILTER_SUB;
    case ioPNG_FILTER_PAETH: return PNG_FILTER_PAETH;
    case ioPNG_FILTER_UP: return PNG_FILTER_UP;
    case ioPNG_FILTER_AVG: return PNG_FILTER_AVG;
    default: return PNG_ALL_FILTERS;
  }
}

// The colour of pixel x of a row of an 8-bit or 24-bit source.
TRGB PixelColor(TPxBitmap* B, const uint8_t* Row, int32_t X) {
  switch (B->PixelFormat()) {
    case px8p: return B->GetPalette(Row[X]);
    case px8g: return TRGB{Row[X], Row[X], Row[X]};
    default: return reinterpret_cast<const TRGB*>(Row)[X];
  }
}

// A 24-bit picture of exactly two colours as a 1-bit picture, the darker colour as bit 0.
std::unique_ptr<TPxBitmap> TwoColorsTo1Bit(TPxBitmap* B) {
  if (B->PixelFormat() != px24RGB) return nullptr;
  TRGB c[2];
  int n = 0;
  for (int32_t y = 0; y < B->Height(); ++y) {
    const TRGB* p = static_cast<const TRGB*>(B->GetScanLine(y));
    for (int32_t x = 0; x < B->Width(); ++x) {
      if ((n > 0 && p[x] == c[0]) || (n > 1 && p[x] == c[1])) continue;
      if (n == 2) return nullptr;
      c[n++] = p[x];
    }
  }
  if (n != 2) return nullptr;
  auto lum = [](const TRGB& v) { return v.r * 21 + v.g * 71 + v.b * 8; };
  const TRGB light = lum(c[0]) >= lum(c[1]) ? c[0] : c[1];
  auto out = std::make_unique<TPxBitmap>();
  if (!out->Allocate(B->Width(), B->Height(), px1g)) return nullptr;
  for (int32_t y = 0; y < B->Height(); ++y) {
    const TRGB* p = static_cast<const TRGB*>(B->GetScanLine(y));
    auto* o = static_cast<uint8_t*>(out->GetScanLine(y));
    std::memset(o, 0, static_cast<size_t>((B->Width() + 7) / 8));
    for (int32_t x = 0; x < B->Width(); ++x)
      if (p[x] == light) o[x >> 3] = static_cast<uint8_t>(o[x >> 3] | (0x80 >> (x & 7)));
  }
  return out;
}

bool MaskIsFull(TPxBitmap* Mask) {
  for (int32_t y = 0; y < Mask->Height(); ++y) {
    const auto* m = static_cast<const uint8_t*>(Mask->GetScanLine(y));
    for (int32_t x = 0; x < Mask->Width(); ++x)
      if (m[x] != 255) return false;
  }
  return true;
}

// The thumbnail of a JPEG's JFXX extension (APP0 "JFXX\0"): coded as JPEG (0x10), or as pixels of
// one byte into a palette (0x11) or of three (0x13), each its width and height first. A PNG has no
// place for the segment itself, but its EXIF has one for a thumbnail. Null without one that reads.
std::unique_ptr<TPxBitmap> JfxxThumbnail(const TPxMarkerList* Markers) {
  if (!Markers) return nullptr;
  for (int32_t i = 0; i < Markers->Count(); ++i) {
    if (Markers->MarkerType(i) != 0xE0 || Markers->MarkerLength(i) < 8) continue;
    const auto* d = static_cast<const uint8_t*>(Markers->MarkerData(i));
    const size_t n = Markers->MarkerLength(i);
    if (std::memcmp(d, "JFXX\0", 5) != 0) continue;
    auto t = std::make_unique<TPxBitmap>();
    if (d[5] == 0x10) {
      TPxMemStream ms(const_cast<uint8_t*>(d) + 6, static_cast<int32_t>(n - 6));
      std::atomic<bool> abort{false};
      TProgressRec prog;
      prog.Aborting = &abort;
      try {
        JPEGReadStream(ms, nullptr, t.get(), false, -1, false, false, true, false, false, false, prog, nullptr);
      } catch (const std::exception&) {
        return nullptr;
      }
      if (abort || t->IsEmpty()) return nullptr;
      return t;
    }
    const size_t px = d[5] == 0x11 ? 1 : d[5] == 0x13 ? 3 : 0, head = 8 + (d[5] == 0x11 ? 768 : 0);
    const size_t w = d[6], h = d[7];
    if (px == 0 || w == 0 || h == 0 || n < head + w * h * px) return nullptr;
    if (!t->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), px24RGB)) return nullptr;
    for (size_t y = 0; y < h; ++y) {
      auto* o = static_cast<TRGB*>(t->GetScanLine(static_cast<int32_t>(y)));
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* c = px == 3 ? d + head + (y * w + x) * 3 : d + 8 + 3 * size_t(d[head + y * w + x]);
        o[x].r = c[0];
        o[x].g = c[1];
        o[x].b = c[2];
      }
    }
    return t;
  }
  return nullptr;
}

}  // namespace

void PNGWriteStream(TStream& Stream, TPxBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                    TPxBitmap* AlphaMask) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) {
    SetFlag(Progress.Aborting);
    return;
  }
  TWriteCtx c;
  c.io.Stream = &Stream;
  c.io.Aborting = Progress.Aborting;
  c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c.io, WriteErrorFn, WarningFn);
  if (c.png) c.info = png_create_info_struct(c.png);
  if (!c.png || !c.info) RaisePNG();

  // 2. Bit depths a grey or palette picture can have. A palette of 2 to 7 bits keeps as many
  // colours as they count, in an 8-bit palette.
  const int32_t spp = IOParams.SamplesPerPixel();
  const int32_t colours = spp == 1 && IOParams.BitsPerSample() >= 2 && IOParams.BitsPerSample() <= 7
                              ? 1 << IOParams.BitsPerSample()
                              : 256;
  if (spp == 1 && IOParams.BitsPerSample() != 1 && IOParams.BitsPerSample() != 8 && IOParams.BitsPerSample() != 16)
    IOParams.SetBitsPerSample(8);
  const int32_t bps = IOParams.BitsPerSample();

  // 3. The source picture.
  std::unique_ptr<TPxBitmap> copy;
  TPxBitmap* src = Bitmap;
  // Converted straight into the format asked for: the conversion copies no pixel between two
  // pictures of one format, so a 24-bit picture must not pass through a 24-bit copy.
  auto convertedCopy = [&](TPxPixelFormat pf) {
    copy = std::make_unique<TPxBitmap>();
    copy->Allocate(src->Width(), src->Height(), pf);
    copy->CopyAndConvertFormat(src);
    src = copy.get();
  };
  if (spp != 1) {  // written as RGB: the rows must be 24-bit
    if (src->PixelFormat() != px24RGB) convertedCopy(px24RGB);
  } else if (bps == 1) {
    if (src->PixelFormat() != px1g) {
      if (auto two = TwoColorsTo1Bit(src)) {
        copy = std::move(two);
        src = copy.get();
      } else {
        convertedCopy(px1g);
      }
    }
  } else {
    const TPxPixelFormat pf = src->PixelFormat();
    const bool usable = pf == px24RGB || pf == px8p || pf == px8g || (pf == px16g && colours == 256);
    if (!usable) convertedCopy(px24RGB);
  }
  const TPxPixelFormat spf = src->PixelFormat();
  const int32_t W = src->Width(), H = src->Height();

  // 4. Transparency: a mask of the picture's size that is not entirely opaque. An opaque picture's
  // transparent colour hides the pixels of exactly that colour: a palette's through a mask (its
  // entries are the quantizer's, not the pixels' own), a grey or RGB picture's in tRNS.
  std::unique_ptr<TPxBitmap> keyed;
  const TRGB key = IOParams.PNG_TranspColor();
  const bool keyAsked = IOParams.PNG_FlagTranspColor() &&
                        !(AlphaMask && AlphaMask->Width() == W && AlphaMask->Height() == H && AlphaMask->PixelFormat() == px8g &&
                          !MaskIsFull(AlphaMask));
  if (keyAsked && spp == 1 && spf != px1g && !((spf == px8g || spf == px16g) && colours == 256)) {
    keyed = std::make_unique<TPxBitmap>(W, H, px8g);
    bool any = false;
    for (int32_t y = 0; y < H; ++y) {
      const auto* row = static_cast<const uint8_t*>(src->GetScanLine(y));
      auto* m = static_cast<uint8_t*>(keyed->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        const bool hit = PixelColor(src, row, x) == key;
        m[x] = hit ? 0 : 255;
        any |= hit;
      }
    }
    if (any) AlphaMask = keyed.get();
  }
  const bool hasAlpha = AlphaMask && AlphaMask->Width() == W && AlphaMask->Height() == H &&
                        AlphaMask->PixelFormat() == px8g && !MaskIsFull(AlphaMask);

  // 5, 6. Colour type, bit depth, palette.
  std::unique_ptr<TPxQuantizer> quant;
  std::vector<TRGB> qmap(256);
  bool paletteAlpha = false;
  c.w = static_cast<png_uint_32>(W);
  c.h = static_cast<png_uint_32>(H);
  if (spp == 1 && spf == px1g) {
    c.ctype = PNG_COLOR_TYPE_GRAY;
    c.depth = 1;
  } else if (spp == 1) {
    c.ctype = PNG_COLOR_TYPE_PALETTE;
    c.depth = 8;  // a palette holds at most 256 entries
    if (hasAlpha) {
      paletteAlpha = true;
      // The transparent entry is one of the colours asked for.
      const int32_t n = std::min(colours, 256) - 1;
      quant = std::make_unique<TPxQuantizer>(src, qmap.data(), n);
      const TRGB bg = IOParams.PNG_Background();
      c.palette[0] = png_color{bg.r, bg.g, bg.b};
      c.npal = n + 1;
      for (int i = 1; i < c.npal; ++i) c.palette[i] = png_color{qmap[i - 1].r, qmap[i - 1].g, qmap[i - 1].b};
      c.ntrans = 1;
      c.trans[0] = 0;
    } else {
      bool grey = (spf == px8g || spf == px16g) && colours == 256;
      if (!grey) {
        quant = std::make_unique<TPxQuantizer>(src, qmap.data(), colours);
        // A colour profile kept with the picture needs colour pixels: grey ones take a palette.
        const TPXICC* icc = IOParams.InputICCProfileOpt();
        const bool rgbProfile = icc && icc->IsValid() && !icc->IsApplied() && icc->RawLength() >= 128 &&
                                std::memcmp(icc->Raw() + 16, "RGB ", 4) == 0;
        grey = quant->GrayScale() && !rgbProfile && colours == 256;
      }
      if (grey) {
        c.ctype = PNG_COLOR_TYPE_GRAY;
        c.depth = bps == 16 ? 16 : 8;
      } else {
        c.npal = colours;
        for (int i = 0; i < colours; ++i) c.palette[i] = png_color{qmap[i].r, qmap[i].g, qmap[i].b};
      }
    }
  } else {
    c.ctype = hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    c.depth = 8;
    c.bgr = true;
  }

  // 7 to 12. Header chunks.
  c.interlace = IOParams.PNG_Interlaced() ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  if (!IOParams.DpiAssumed()) {
    // In doubles: a page may state a resolution whose pixels a metre do not fit 32 bits.
    c.resx = static_cast<png_uint_32>(std::clamp(std::nearbyint(IOParams.DpiX() * 100.0 / 2.54), 0.0, 4294967295.0));
    c.resy = static_cast<png_uint_32>(std::clamp(std::nearbyint(IOParams.DpiY() * 100.0 / 2.54), 0.0, 4294967295.0));
  }
  // A stated resolution to the pixel per metre, a stated aspect as it is.
  if (const TPxStatedResolution st = IOParams.StatedResolution(); st.Physical()) {
    c.resx = static_cast<png_uint_32>(std::clamp(std::nearbyint(st.PerMetre(st.X)), 1.0, 2147483647.0));
    c.resy = static_cast<png_uint_32>(std::clamp(std::nearbyint(st.PerMetre(st.Y)), 1.0, 2147483647.0));
  } else if (st.Unit == TPxStatedResolution::Aspect) {
    uint32_t ax = 1, ay = 1;
    st.AspectWithin(2147483647u, ax, ay);
    c.resx = ax;
    c.resy = ay;
    c.resunit = PNG_RESOLUTION_UNKNOWN;
  }
  c.filters = FilterFlags(IOParams.PNG_Filter());
  const TRGB bg = IOParams.PNG_Background();
  c.hasBKGD = IOParams.PNG_HasBackground();
  if (c.ctype == PNG_COLOR_TYPE_PALETTE) {
    int32_t idx = paletteAlpha ? 0 : (quant ? quant->GetRGBIndex(bg) : 0);
    // The background as it is: its own entry where the palette has room and lacks it.
    const png_color want{bg.r, bg.g, bg.b};
    const png_color& near = c.palette[std::clamp(idx, 0, std::max(c.npal - 1, 0))];
    if (c.hasBKGD && !paletteAlpha && (near.red != want.red || near.green != want.green || near.blue != want.blue) &&
        c.npal < 256) {
      idx = c.npal;
      c.palette[c.npal++] = want;
    }
    c.bkgd.index = static_cast<png_byte>(std::clamp(idx, 0, c.npal - 1));
  } else if (c.ctype == PNG_COLOR_TYPE_GRAY) {
    // The background's grey, in the file's depth.
    const int32_t g = (bg.r * 21 + bg.g * 71 + bg.b * 8) / 100;
    c.bkgd.gray = static_cast<png_uint_16>(c.depth == 1 ? (g >= 128 ? 1 : 0) : c.depth == 16 ? g * 257 : g);
  } else {
    c.bkgd.red = bg.r;
    c.bkgd.green = bg.g;
    c.bkgd.blue = bg.b;
  }
  // A grey or RGB picture's transparent colour; a grey picture has one where the colour is a grey.
  if (keyAsked && !paletteAlpha && c.ctype == PNG_COLOR_TYPE_RGB) {
    c.hasTransColor = true;
    c.transColor.red = key.r;
    c.transColor.green = key.g;
    c.transColor.blue = key.b;
  } else if (keyAsked && c.ctype == PNG_COLOR_TYPE_GRAY && c.depth != 1 && key.r == key.g && key.g == key.b) {
    // (A grey picture's levels are its pixels' own; black and white is a threshold's, which no
    // one colour of the picture stands for.)
    c.hasTransColor = true;
    c.transColor.gray = static_cast<png_uint_16>(c.depth == 16 ? key.r * 257 : key.r);
  }
  c.level = std::clamp(IOParams.PNG_Compression(), 0, 9);
  // Each text as it came (kind, compression, language, translated keyword); a tEXt or zTXt whose
  // text is not Latin-1 becomes an international text in UTF-8, compressed when it was.
  const int32_t ntext = std::min(IOParams.PNG_TextKeys()->Count(), IOParams.PNG_TextValues()->Count());
  const std::vector<TIOParamsVals::TPNGTextChunk>& kinds = IOParams.PNG_TextChunks();
  struct TOut {
    std::string Key, Text, Language, TranslatedKey;
    int Compression;
  };
  std::vector<TOut> outs;
  for (int32_t i = 0; i < ntext; ++i) {
    TOut o;
    if (!UTF8ToLatin1(IOParams.PNG_TextKeys()->Strings(i), o.Key) || o.Key.empty() || o.Key.size() > 79)
      continue;  // not a keyword a PNG can carry
    if (o.Key == kIPTCKey && IOParams.IPTC_Info()->Count() > 0) continue;  // written below, once
    const TIOParamsVals::TPNGTextChunk kind = i < static_cast<int32_t>(kinds.size()) ? kinds[static_cast<size_t>(i)]
                                                                                       : TIOParamsVals::TPNGTextChunk();
    // Likewise the XMP; a text under its keyword that names a language is no XMP and stays a text.
    if (((o.Key == kXMPKey && kind.Language.empty()) || o.Key == kRawXMPKey) && !IOParams.XMP_Info().empty()) continue;
    const std::string& value = IOParams.PNG_TextValues()->Strings(i);
    if (kind.Kind != 'i' && UTF8ToLatin1(value, o.Text)) {
      o.Compression = kind.Kind == 'z' ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
    } else {
      o.Text = value;
      o.Compression = kind.Compressed || kind.Kind == 'z' ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
      o.Language = kind.Language;
      o.TranslatedKey = kind.TranslatedKey;
    }
    outs.push_back(std::move(o));
  }
  // The comments of a picture of another type (a GIF's, a PNM's, a JPEG's, a JPEG 2000's) as
  // "Comment" texts, where exiftool and ImageMagick read them, unless the picture has its own.
  // Readers take one text of a keyword: several comments go into it, one to a line.
  if (std::none_of(outs.begin(), outs.end(), [](const TOut& O) { return O.Key == "Comment"; })) {
    std::string all;
    for (const std::string& c : PxPictureComments(IOParams)) all += (all.empty() ? "" : "\n") + c;
    // No PNG text holds a NUL (libpng would end the text at the first): a JPEG comment of any
    // bytes keeps the rest, its control bytes with it.
    all.erase(std::remove(all.begin(), all.end(), '\0'), all.end());
    if (!all.empty()) {
      TOut o{"Comment", "", "", "", PNG_TEXT_COMPRESSION_NONE};
      if (!UTF8ToLatin1(all, o.Text)) {
        o.Text = all;
        o.Compression = PNG_ITXT_COMPRESSION_NONE;
      }
      outs.push_back(std::move(o));
    }
  }
  std::vector<png_text> texts;
  for (TOut& o : outs) {
    png_text t{};
    t.compression = o.Compression;
    t.key = o.Key.data();
    t.text = o.Text.data();
    if (o.Compression == PNG_ITXT_COMPRESSION_NONE || o.Compression == PNG_ITXT_COMPRESSION_zTXt) {
      t.itxt_length = o.Text.size();
      t.lang = o.Language.data();
      t.lang_key = o.TranslatedKey.data();
    } else {
      t.text_length = o.Text.size();
    }
    texts.push_back(t);
  }
  // XMP as readers look for it: an uncompressed international text under its own key, in UTF-8
  // (which the chunk asks for) whatever encoding the packet came in.
  std::string xmp = XMPAsUTF8(IOParams.XMP_Info()), xmpKey = kXMPKey, noLanguage;
  if (!xmp.empty()) {
    png_text t{};
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = xmpKey.data();
    t.text = xmp.data();
    t.itxt_length = xmp.size();
    t.lang = noLanguage.data();
    t.lang_key = noLanguage.data();
    texts.push_back(t);
  }
  // A raw profile text, compressed; its key and text stay alive in the strings given until written.
  auto addRawProfile = [&texts](std::string& Key, std::string& Text) {
    if (Text.empty()) return;
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_zTXt;
    t.key = Key.data();
    t.text = Text.data();
    t.text_length = Text.size();
    texts.push_back(t);
  };
  // IPTC as ImageMagick and exiftool store it: its records in hex under their own key.
  std::string iptc, iptcKey = kIPTCKey;
  if (IOParams.IPTC_Info()->Count() > 0) iptc = IPTCProfileText(*IOParams.IPTC_Info());
  addRawProfile(iptcKey, iptc);
  // A Photoshop resource block (a JPEG's APP13, a PNG's raw profile) as ImageMagick keeps it,
  // without its IPTC, which has its text above.
  std::string bim, bimKey = kRaw8BIMKey;
  // (A JPEG spreads a large one over several segments: it is written whole.)
  if (const std::vector<uint8_t> old = PxPhotoshopBlockOfMarkers(*IOParams.JPEG_MarkerList()); !old.empty()) {
    const TPxIPTCInfoList none;
    const std::vector<uint8_t> block = JPEGPhotoshopBlockWithIPTC(old.data(), old.size(), none);
    if (block.size() > 14) bim = RawProfileText("8bim", block.data() + 14, block.size() - 14);
  }
  addRawProfile(bimKey, bim);
  c.text = texts.empty() ? nullptr : texts.data();
  c.ntext = static_cast<int>(texts.size());
  // The photograph's metadata: EXIF (with maker notes and thumbnail) and the profile the pixels
  // still carry, when its colour space is the picture's (grey or RGB as written).
  // A JPEG's JFXX thumbnail, which only a JPEG keeps as its segment, becomes the EXIF thumbnail
  // where the photo has none of its own.
  const bool ownThumb = IOParams.EXIF_Bitmap() && !IOParams.EXIF_Bitmap()->IsEmpty();
  std::unique_ptr<TPxBitmap> jfxx = ownThumb ? nullptr : JfxxThumbnail(IOParams.JPEG_MarkerList());
  if (IOParams.EXIF_HasEXIFData() || jfxx) {
    const bool had = IOParams.EXIF_HasEXIFData(), hadBitmap = IOParams.EXIF_Bitmap() != nullptr;
    if (jfxx) {
      IOParams.SetEXIF_HasEXIFData(true);
      IOParams.SetEXIF_Bitmap(std::move(jfxx));
    }
    PxSaveEXIFToBuffer(IOParams, c.exif, false);
    if (!ownThumb) {
      IOParams.SetEXIF_HasEXIFData(had);
      IOParams.SetEXIF_Bitmap(hadBitmap ? std::make_unique<TPxBitmap>() : nullptr);
    }
    if (c.exif.size() > 0x7FFFFFFF) c.exif.clear();
  }
  if (TPXICC* icc = IOParams.InputICCProfileOpt();
      icc && icc->IsValid() && !icc->IsApplied() && icc->RawLength() >= 128) {
    const uint8_t* raw = icc->Raw();
    const bool grey = c.ctype == PNG_COLOR_TYPE_GRAY || c.ctype == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (std::memcmp(raw + 16, grey ? "GRAY" : "RGB ", 4) == 0) c.icc.assign(raw, raw + icc->RawLength());
    // The name a PNG gave the profile stays, where it is one a PNG may give (1 to 79 Latin-1
    // characters without spaces at the ends or two in a row); any other is "ICC profile".
    if (IsPNGKeyword(icc->Name())) c.iccName = icc->Name();
  }
  if (!WriteHeaderStep(&c)) RaisePNG();

  // 13 to 15. Rows.
  Progress.per1 = 100.0 / (static_cast<double>(H) * c.passes);
  Progress.val = 0;
  const size_t rowLen = c.ctype == PNG_COLOR_TYPE_RGB_ALPHA ? static_cast<size_t>(W) * 4
                        : c.ctype == PNG_COLOR_TYPE_RGB     ? 0
                        : c.depth == 1                      ? 0
                                                            : static_cast<size_t>(W) * std::max(1, c.depth / 8);
  std::vector<uint8_t> buf(rowLen);
  for (int pass = 0; pass < c.passes && !FlagSet(Progress.Aborting); ++pass) {
    for (int32_t y = 0; y < H && !FlagSet(Progress.Aborting); ++y) {
      auto* row = static_cast<uint8_t*>(src->GetScanLine(y));
      const uint8_t* mask = hasAlpha ? static_cast<const uint8_t*>(AlphaMask->GetScanLine(y)) : nullptr;
      png_bytep out = buf.data();
      if (c.ctype == PNG_COLOR_TYPE_RGB || c.depth == 1) {
        out = row;
      } else if (c.ctype == PNG_COLOR_TYPE_RGB_ALPHA) {
        for (int32_t x = 0; x < W; ++x) {
          buf[x * 4] = row[x * 3];
          buf[x * 4 + 1] = row[x * 3 + 1];
          buf[x * 4 + 2] = row[x * 3 + 2];
          buf[x * 4 + 3] = mask[x];
        }
      } else if (c.ctype == PNG_COLOR_TYPE_PALETTE) {
        for (int32_t x = 0; x < W; ++x) {
          if (paletteAlpha) {
            buf[x] = mask[x] < 255 ? 0
                                   : static_cast<uint8_t>(std::clamp(quant->GetRGBIndex(PixelColor(src, row, x)), 0, 254) + 1);
          } else if (spf == px8p && colours == 256) {
            buf[x] = row[x];
          } else {
            buf[x] = static_cast<uint8_t>(std::clamp(quant->GetRGBIndex(PixelColor(src, row, x)), 0, 255));
          }
        }
      } else {  // grey, 8 or 16 bits
        for (int32_t x = 0; x < W; ++x) {
          uint16_t v;
          if (spf == px16g) v = reinterpret_cast<const uint16_t*>(row)[x];
          else if (spf == px8g) v = static_cast<uint16_t>(row[x] * 257);
          else if (spf == px8p) v = static_cast<uint16_t>(src->GetPalette(row[x]).r * 257);
          else v = static_cast<uint16_t>(std::clamp(quant->GetRGBIndex(PixelColor(src, row, x)), 0, 255) << 8);
          if (c.depth == 16) {
            buf[x * 2] = static_cast<uint8_t>(v >> 8);
            buf[x * 2 + 1] = static_cast<uint8_t>(v & 0xFF);
          } else {
            buf[x] = static_cast<uint8_t>(v >> 8);
          }
        }
      }
      if (!WriteRowStep(&c, out)) RaisePNG();
      Progress.val += 1;
      if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(Progress.val * Progress.per1));
    }
  }
  if (!FlagSet(Progress.Aborting) && !WriteEndStep(&c)) RaisePNG();
}
