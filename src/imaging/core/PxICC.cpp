/*
 * Keeps a colour profile in two forms, the raw bytes in fRaw and an open LittleCMS handle in
 * fMSProfile, and converts pixels with it. The loaders and Assign first call Clear, then fill fRaw
 * and finish in OpenProfile, which opens the handle and reads the header texts. Transform does the
 * conversion one row at a time and caches the LittleCMS transform in the object together with the
 * settings it was built for. Apply, Apply2 and ConvertBitmap check formats and row sizes and then
 * feed it their rows, so an object holds one open transform at a time.
 */
#include "PxICC.h"

#include "PxBitmap.h"

#include <lcms2.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The LittleCMS pixel type of each row code.
cmsUInt32Number LcmsFormat(int32_t Code) {
  // The result 0 means an unknown code, and Transform then builds nothing. Code 3 has no
  // inversion, unlike code 2, so there 255 is full ink.
  switch (Code) {
    case 0: return TYPE_RGB_8;
    case 1: return TYPE_BGR_8;
    case 2: return TYPE_CMYK_8_REV;  // inverted storage: 255 means no ink
    case 3: return COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | EXTRA_SH(2) | BYTES_SH(1);
    case 4: return TYPE_Lab_8;
    case 5: return TYPE_GRAY_8;
    case 6: return TYPE_RGB_16;
    case 7: return TYPE_RGB_16_SE;
    case 8: return TYPE_YCbCr_8;
    default: return 0;
  }
}

int32_t BytesPerPixel(int32_t Code) {
  // Indexed by row code, so its order must follow LcmsFormat. Code 3 counts 6 bytes because the
  // two skipped ones take up room in the row; an unknown code gives 0, which RowFits rejects.
  static const int32_t bpp[PxICC_FormatCount] = {3, 3, 4, 6, 3, 1, 6, 6, 3};
  return Code >= 0 && Code < PxICC_FormatCount ? bpp[Code] : 0;
}

// Gives the four-character signature as a profile header stores it, padded with a space where the
// name is shorter; CheckTransform compares it with the bytes read from the header.
const char* ExpectedSpace(int32_t Code) {
  switch (Code) {
    case 2: case 3: return "CMYK";
    case 4: return "Lab ";
    case 5: return "GRAY";
    case 8: return "YCbr";
    default: return "RGB ";
  }
}

int32_t BE32(const uint8_t* p) {
  // The bytes are widened to unsigned before shifting. Values from 0x80000000 up come out
  // negative, which ReadHeader uses to reject absurd counts and offsets.
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

// LittleCMS keeps 8-bit Lab a and b offset by 128; the container's Lab bytes are signed.
void FlipLabSigns(uint8_t* Row, int32_t Width) {
  // Flipping the top bit is the same as adding 128 modulo 256, so one routine serves both
  // directions: signed -128 (0x80) becomes 0, 0 becomes 128, and a second pass restores them. L is
  // left alone.
  for (int32_t i = 0; i < Width; ++i) {
    Row[i * 3 + 1] ^= 0x80;
    Row[i * 3 + 2] ^= 0x80;
  }
}

}  // namespace

TPXICC::TPXICC(bool) {}

TPXICC::~TPXICC() { Clear(); }

void TPXICC::Clear() {
  // Must come before fApplied is reset below, because releasing an open transform sets that flag.
  FreeTransform();
  if (fMSProfile) cmsCloseProfile(static_cast<cmsHPROFILE>(fMSProfile));
  fMSProfile = nullptr;
  fRaw.clear();
  fRaw.shrink_to_fit();
  fApplied = false;
  fName.clear();
}

bool TPXICC::DescribesSRGB() const {
  if (!IsValid()) return false;
  // Lower-cased on a copy, so that "sRGB IEC61966-2.1" and "SRGB" both match.
  std::string d = fDescription;
  std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return d.find("srgb") != std::string::npos;
}

void TPXICC::FreeTransform() {
  // fApplied records that a transform was open and has been released; a call with none open
  // changes nothing.
  if (fMSTransform) {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fMSTransform));
    fMSTransform = nullptr;
    fTransformDest = nullptr;
    fApplied = true;
  }
}

void TPXICC::OpenProfile() {
  // ReadHeader runs even when there are no bytes or the handle could not be opened, because it
  // also empties the texts of the profile held before.
  if (!fRaw.empty()) fMSProfile = cmsOpenProfileFromMem(fRaw.data(), static_cast<cmsUInt32Number>(fRaw.size()));
  ReadHeader();
}

namespace {
// The text of a localized-Unicode tag of Size bytes: the English record when there is one, else
// the first; UTF-16 (big-endian) to UTF-8, at most 999 characters. Empty when malformed.
std::string MlucText(const uint8_t* t, int64_t Size) {
  if (Size < 16) return std::string();
  // The record count stands at byte 8 and the record size at byte 12; the records start at 16.
  // Each has a language and country code, a byte length and an offset counted from the start of
  // the tag, which takes 12 bytes.
  const uint32_t records = BE32(t + 8), recSize = BE32(t + 12);
  // Keeps the whole record table inside the tag, so that the search below can read each record
  // without further checks.
  if (records == 0 || recSize < 12 || recSize > Size || records > Size / 12 ||
      16 + int64_t(records) * recSize > Size)
    return std::string();
  uint32_t pick = 0;
  for (uint32_t r = 0; r < records; ++r)
    if (std::memcmp(t + 16 + int64_t(r) * recSize, "en", 2) == 0) {
      pick = r;
      break;
    }
  const uint8_t* rec = t + 16 + int64_t(pick) * recSize;
  const uint32_t len = BE32(rec + 4), at = BE32(rec + 8);
  // The sum is taken in 64 bits, because two large 32-bit values could wrap round and pass the
  // test.
  if (int64_t(at) + len > Size) return std::string();
  std::u16string u;
  // Each step takes two bytes, and an odd last byte is ignored. The text also ends at a zero
  // character.
  for (uint32_t i = 0; i + 1 < len && u.size() < 999; i += 2) {
    const char16_t c = static_cast<char16_t>((t[at + i] << 8) | t[at + i + 1]);
    if (c == 0) break;
    u.push_back(c);
  }
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size())).toStdString();
}
}  // namespace

void TPXICC::ReadHeader() {
  fCopyright.clear();
  fDescription.clear();
  fInputColorSpace.clear();
  fOutputColorSpace.clear();
  const int64_t n = static_cast<int64_t>(fRaw.size());
  // The fixed header is 128 bytes long; the profile's colour space stands at 16 and its connection
  // space at 20. Shorter data leaves all four texts empty.
  if (n <= 128) return;
  const uint8_t* p = fRaw.data();
  fInputColorSpace.assign(reinterpret_cast<const char*>(p + 16), 4);
  fOutputColorSpace.assign(reinterpret_cast<const char*>(p + 20), 4);
  if (n < 132) return;
  const int32_t count = BE32(p + 128);
  if (count < 0 || count > 1000) return;
  // Zero-terminated text at Pos, taken only up to the end of the profile; longer than 999: none.
  auto textAt = [&](int64_t Pos) -> std::string {
    if (Pos < 0 || Pos >= n) return std::string();
    // Looking at up to 1000 bytes tells a text of 999 characters with its zero from one that is
    // too long. Text that reaches the end of the profile without a zero is kept.
    const int64_t maxLen = std::min<int64_t>(n - Pos, 1000);
    const void* z = std::memchr(p + Pos, 0, static_cast<size_t>(maxLen));
    const int64_t len = z ? static_cast<const uint8_t*>(z) - (p + Pos) : maxLen;
    if (len >= 1000) return std::string();
    return std::string(reinterpret_cast<const char*>(p + Pos), static_cast<size_t>(len));
  };
  for (int32_t i = 0; i < count; ++i) {
    // The tag table follows the count at 128: entries of 12 bytes from 132 on, holding signature,
    // offset and size. Entry 2, for example, starts at 156.
    const int64_t e = 132 + int64_t(i) * 12;
    if (e + 12 > n) break;
    const std::string sig(reinterpret_cast<const char*>(p + e), 4);
    const int32_t off = BE32(p + e + 4);
    const int32_t size = BE32(p + e + 8);
    // A bad entry ends the search, but the texts found before it stay.
    if (off < 0 || size < 0 || off > n || size > n) break;
    if (sig != "cprt" && sig != "desc") continue;
    // Version 4 profiles store both texts as localized Unicode ("mluc"); earlier ones as ASCII.
    if (int64_t(off) + 4 <= n && std::memcmp(p + off, "mluc", 4) == 0) {
      std::string t = MlucText(p + off, std::min<int64_t>(size, n - off));
      (sig == "cprt" ? fCopyright : fDescription) = std::move(t);
      continue;
    }
    // A plain text tag has its characters after 8 bytes of type and reserved space; a description
    // tag has a 4-byte character count as well, so they start at 12.
    if (sig == "cprt" && size <= 999) fCopyright = textAt(int64_t(off) + 8);
    if (sig == "desc" && size < 1000) fDescription = textAt(int64_t(off) + 12);
  }
}

void TPXICC::LoadFromBuffer(const void* buffer, int32_t bufferlen) {
  Clear();
  if (buffer && bufferlen > 0) {
    const auto* b = static_cast<const uint8_t*>(buffer);
    fRaw.assign(b, b + bufferlen);
  }
  OpenProfile();
}

void TPXICC::LoadFromStream(TStream& Stream, bool StandardICC) {
  Clear();
  int64_t len;
  if (StandardICC) {
    len = Stream.Size() - Stream.Position();
  } else {
    int32_t n = 0;
    uint8_t b[4];
    Stream.ReadBuffer(b, 4);
    // The byte count is little-endian on every machine, matching SaveToStream.
    n = static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    // Checked before fRaw is resized, so a bad count cannot ask for a huge allocation. Clear has
    // already run, so the object holds no profile after the exception.
    if (n < 0 || n > Stream.Size() - Stream.Position()) throw EReadError("ICC profile: byte count runs past the stream");
    len = n;
  }
  if (len > 0) {
    fRaw.resize(static_cast<size_t>(len));
    Stream.ReadBuffer(fRaw.data(), len);
  }
  OpenProfile();
}

void TPXICC::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f, true);
}

void TPXICC::SaveToStream(TStream& Stream, bool StandardICC) const {
  const int32_t n = RawLength();
  if (!StandardICC) {
    const uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    Stream.WriteBuffer(b, 4);
  }
  if (n > 0) Stream.WriteBuffer(fRaw.data(), n);
}

void TPXICC::Assign(const TPXICC& source) {
  if (&source == this) return;
  const std::vector<uint8_t> raw = source.fRaw;
  const std::string name = source.fName;
  Clear();
  // The bytes are opened again rather than the handle shared, since each object closes its own in
  // Clear. The name is set after Clear, which empties it.
  fRaw = raw;
  fName = name;
  OpenProfile();
}

bool TPXICC::CheckTransform(int32_t InputFormat) const {
  // With no header read there is nothing to compare, so any format passes, even an unknown code.
  if (fInputColorSpace.empty()) return true;
  if (InputFormat < 0 || InputFormat >= PxICC_FormatCount) return false;
  return fInputColorSpace == ExpectedSpace(InputFormat);
}

bool TPXICC::Transform(TPXICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent,
                       int32_t Flags, const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth) {
  // Rebuilds when there is no transform or a setting differs. The destination is compared by its
  // profile handle, not by its object, and a null Destination accepts the open transform as it is.
  // After a failed build nothing is open, so the next call tries again.
  if (!fMSTransform || InputFormat != fInputFormat || OutputFormat != fOutputFormat || Intent != fIntent ||
      Flags != fFlags || (Destination && Destination->fMSProfile != fTransformDest)) {
    FreeTransform();
    const cmsUInt32Number inF = LcmsFormat(InputFormat), outF = LcmsFormat(OutputFormat);
    if (fMSProfile && Destination && Destination->fMSProfile && inF && outF) {
      fMSTransform = cmsCreateTransform(static_cast<cmsHPROFILE>(fMSProfile), inF,
                                        static_cast<cmsHPROFILE>(Destination->fMSProfile), outF,
                                        INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
      fTransformDest = fMSTransform ? Destination->fMSProfile : nullptr;
    }
    fInputFormat = InputFormat;
    fOutputFormat = OutputFormat;
    fIntent = Intent;
    fFlags = Flags;
  }
  if (!fMSTransform) return false;
  // A call without pixels still builds the transform and reports that it exists, so it can serve
  // as a test.
  if (ImageWidth <= 0 || !InputBuffer || !OutputBuffer) return true;
  // Work rows keep the caller's buffers untouched until the result is known, and make the
  // conversion safe when input and output are the same row.
  const size_t inLen = size_t(ImageWidth) * size_t(BytesPerPixel(InputFormat));
  const size_t outLen = size_t(ImageWidth) * size_t(BytesPerPixel(OutputFormat));
  std::vector<uint8_t> in(static_cast<const uint8_t*>(InputBuffer), static_cast<const uint8_t*>(InputBuffer) + inLen);
  std::vector<uint8_t> out(outLen);
  if (InputFormat == 4) FlipLabSigns(in.data(), ImageWidth);
  // The two skipped bytes of a code 3 output pixel keep what the caller's row held.
  if (OutputFormat == 3) std::memcpy(out.data(), OutputBuffer, outLen);
  cmsDoTransform(static_cast<cmsHTRANSFORM>(fMSTransform), in.data(), out.data(), static_cast<cmsUInt32Number>(ImageWidth));
  if (OutputFormat == 4) FlipLabSigns(out.data(), ImageWidth);
  std::memcpy(OutputBuffer, out.data(), outLen);
  return true;
}

void TPXICC::Assign_sRGBProfile() {
  Clear();
  fMSProfile = cmsCreate_sRGBProfile();
}

void TPXICC::Assign_LabProfile(double, double, double) { Clear(); }
void TPXICC::Assign_LabProfileFromTemp(int32_t) { Clear(); }
void TPXICC::Assign_LabProfileD50() { Clear(); }
void TPXICC::Assign_XYZProfile() { Clear(); }

namespace {

// Whether a row of the code's pixels fits a row of the bitmap.
bool RowFits(TPxBitmap* B, int32_t Code) {
  // Compared in 64 bits: a row of 100 pixels in code 6 needs 600 bytes, which a bitmap with
  // 300-byte rows cannot hold.
  const int32_t bpp = BytesPerPixel(Code);
  return bpp > 0 && int64_t(bpp) * B->Width() <= B->Rowlen();
}

// Gives the row code in which each bitmap format is stored, or -1 when ConvertBitmap cannot handle
// it.
int32_t FormatCode(TPxPixelFormat F) {
  switch (F) {
    case px8g: return 5;
    case px24RGB: return 1;
    case pxCMYK: return 2;
    case px48RGB: return 6;
    case pxCIELab: return 4;
    default: return -1;
  }
}

}  // namespace

bool TPXICC::Apply(TPxBitmap* SourceBitmap, int32_t SourceFormat, TPxBitmap* DestinationBitmap,
                   int32_t DestinationFormat, TPXICC* DestinationProfile, int32_t Intent, int32_t Flags) {
  if (!SourceBitmap || !DestinationBitmap) return false;
  const int32_t w = SourceBitmap->Width(), h = SourceBitmap->Height();
  if (DestinationBitmap->Width() != w || DestinationBitmap->Height() != h)
    DestinationBitmap->Allocate(w, h, DestinationBitmap->PixelFormat());
  // Checked after the destination may have been resized, since its row length depends on the new
  // width.
  if (h <= 0 || !RowFits(SourceBitmap, SourceFormat) || !RowFits(DestinationBitmap, DestinationFormat)) return false;
  bool ok = false;
  for (int32_t y = 0; y < h; ++y) {
    // The first row builds the transform and later rows reuse it. It stays open afterwards, ready
    // for another bitmap with the same settings.
    ok = Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, SourceBitmap->GetScanLine(y),
                   DestinationBitmap->GetScanLine(y), w);
    if (!ok) break;
  }
  return ok;
}

bool TPXICC::Apply2(TPxBitmap* Bitmap, int32_t SourceFormat, int32_t DestinationFormat, TPXICC* DestinationProfile,
                    int32_t Intent, int32_t Flags) {
  if (!Bitmap || Bitmap->Height() <= 0) return false;
  if (!RowFits(Bitmap, SourceFormat) || !RowFits(Bitmap, DestinationFormat)) return false;
  bool ok = false;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    void* row = Bitmap->GetScanLine(y);
    // Input and output are the same row, which works because Transform copies the pixels into work
    // rows first.
    ok = Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, row, row, Bitmap->Width());
    if (!ok) break;
  }
  return ok;
}

bool TPXICC::ConvertBitmap(TPxBitmap* Bitmap, TPxPixelFormat DestPixelFormat, TPXICC* DestProfile) {
  if (!Bitmap) return false;
  const int32_t inCode = FormatCode(Bitmap->PixelFormat()), outCode = FormatCode(DestPixelFormat);
  if (inCode < 0 || outCode < 0) return false;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // Rows go into a separate bitmap because the two formats may differ in bytes per pixel, and so
  // that a failure leaves the original alone.
  TPxBitmap out(w, h, DestPixelFormat);
  bool ok = h > 0;
  for (int32_t y = 0; y < h && ok; ++y)
    ok = Transform(DestProfile, inCode, outCode, 0, 0, Bitmap->GetScanLine(y), out.GetScanLine(y), w);
  FreeTransform();
  // Without a transform nothing was converted: the bitmap stays as it was.
  if (!ok) return false;
  Bitmap->AssignImage(&out);
  return true;
}
