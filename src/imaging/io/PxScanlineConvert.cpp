/*
 * Converts rows of pixels between colour layouts. DefConvertColorFunction offers each row to
 * ManagedRow first, and only when the parameters' ICC profiles do not apply does it fall through
 * to a switch on the pair of layouts. For pxcmsCMYK, rows that come with IOParams take the plain
 * formulas there, and rows without them go through the built-in lcms2 profile if UseProfile
 * agrees. That profile and its transforms are one process-wide state, loaded under a lock on first
 * need and used outside it, so FreeCMYKProfile must run only when no conversion is under way.
 * PxApplyInputProfile stands apart: it converts a finished bitmap in place.
 */
#include "imaging/io/PxScanlineConvert.h"

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxCIELab.h"
#include "imaging/core/PxICC.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/core/PxUtils.h"
#include "imaging/io/IOParamsVals.h"

namespace {

#include "imaging/io/PxCMYKProfile.inc"

// The built-in profile and its two transforms, made once and shared by every thread (the
// transforms have no pixel cache, so concurrent use is safe).
struct TCMYKProfileState {
  std::mutex Lock;
  // Set once a load has been attempted, whatever came of it, so a profile that cannot be used is
  // not decompressed again for each row.
  bool Tried = false;
  bool Valid = false;
  cmsHPROFILE CMYK = nullptr;
  cmsHPROFILE SRGB = nullptr;
  // Both transforms work on 16-bit samples in which ink counts up from 0, the reverse of the
  // inverted bytes in TCMYK.
  cmsHTRANSFORM ToRGB = nullptr;
  cmsHTRANSFORM ToCMYK = nullptr;
};

// A function-local static is constructed on first use, and the language guards that against
// several threads arriving together.
TCMYKProfileState& CMYKState() {
  static TCMYKProfileState s;
  return s;
}

// The caller must hold s.Lock. LoadCMYKProfile calls this with the lock taken, and std::mutex is
// not recursive, so locking here would deadlock. Handles are nulled, so a second call frees
// nothing twice.
void FreeStateLocked(TCMYKProfileState& s) {
  if (s.ToRGB) cmsDeleteTransform(s.ToRGB);
  if (s.ToCMYK) cmsDeleteTransform(s.ToCMYK);
  if (s.CMYK) cmsCloseProfile(s.CMYK);
  if (s.SRGB) cmsCloseProfile(s.SRGB);
  s.ToRGB = s.ToCMYK = nullptr;
  s.CMYK = s.SRGB = nullptr;
  s.Valid = false;
  s.Tried = false;
}

// The setting is tested first, so the profile is not even loaded while it is off.
bool UseProfile() { return PxGetGlobalSettings()->UseCMYKProfile() && LoadCMYKProfile(); }

// Formula conversions on the inverted form. To CMYK: K the largest channel; C, M, Y each channel
// over K, rounded.
inline TCMYK FormulaRGBToCMYK(const TRGB& RGB) {
  TCMYK c;
  const int32_t k = std::max({RGB.r, RGB.g, RGB.b});
  c.k = static_cast<uint8_t>(k);
  if (k > 0) {
    // Adding k / 2 rounds to nearest, which lets values survive the way back: with K 200, a
    // channel of 100 gives (25500 + 100) / 200 = 128, and FormulaCMYKToRGB returns 128 * 200 / 255
    // = 100.
    c.c = static_cast<uint8_t>((RGB.r * 255 + k / 2) / k);
    c.m = static_cast<uint8_t>((RGB.g * 255 + k / 2) / k);
    c.y = static_cast<uint8_t>((RGB.b * 255 + k / 2) / k);
  } else {
    // Pure black is carried by K alone (0, full ink). The other three get 255, no ink, which also
    // avoids dividing by zero.
    c.c = c.m = c.y = 255;
  }
  return c;
}

inline TRGB FormulaCMYKToRGB(const TCMYK& c) {
  TRGB r;
  // In the inverted form a value is the share of light left, so ink and black multiply. If either
  // is 0 the channel is 0.
  r.r = static_cast<uint8_t>(c.c * c.k / 255);
  r.g = static_cast<uint8_t>(c.m * c.k / 255);
  r.b = static_cast<uint8_t>(c.y * c.k / 255);
  return r;
}

// Widens the row to 16 bits, transforms it in one call and narrows it again. The transform handle
// is used unchecked, so callers ask UseProfile first, and Count must not be negative because it
// sizes the buffers.
void ProfileCMYKRow(const TCMYK* Source, TRGB* Dest, int32_t Count, const int32_t* Weights) {
  std::vector<uint16_t> in(static_cast<size_t>(Count) * 4), out(static_cast<size_t>(Count) * 3);
  for (int32_t i = 0; i < Count; ++i) {
    // 257 * 255 is 65535, so 255 (no ink) becomes 0 and 0 (full ink) becomes 65535.
    in[i * 4 + 0] = static_cast<uint16_t>(65535 - 257 * Source[i].c);
    in[i * 4 + 1] = static_cast<uint16_t>(65535 - 257 * Source[i].m);
    in[i * 4 + 2] = static_cast<uint16_t>(65535 - 257 * Source[i].y);
    in[i * 4 + 3] = static_cast<uint16_t>(65535 - 257 * Source[i].k);
  }
  cmsDoTransform(CMYKState().ToRGB, in.data(), out.data(), static_cast<cmsUInt32Number>(Count));
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t r = static_cast<uint8_t>(out[i * 3 + 0] >> 8);
    const uint8_t g = static_cast<uint8_t>(out[i * 3 + 1] >> 8);
    const uint8_t b = static_cast<uint8_t>(out[i * 3 + 2] >> 8);
    if (Weights) {
      const int32_t w = Weights[i];
      // The shift by 18 divides by 262144, the weight that stands for 1. Moving from 200 towards
      // 100 with weight 131072 adds -50 and gives 150. The largest product, 255 * 262144, still
      // fits in 32 bits.
      Dest[i].r = static_cast<uint8_t>(Dest[i].r + (((r - Dest[i].r) * w) >> 18));
      Dest[i].g = static_cast<uint8_t>(Dest[i].g + (((g - Dest[i].g) * w) >> 18));
      Dest[i].b = static_cast<uint8_t>(Dest[i].b + (((b - Dest[i].b) * w) >> 18));
    } else {
      Dest[i].r = r;
      Dest[i].g = g;
      Dest[i].b = b;
    }
  }
}

// Colour management through the parameters' profiles; false when it does not apply or fails.
bool ManagedRow(void* In, TPxColorSpace InCS, void* Out, TPxColorSpace OutCS, int32_t Width, TIOParamsVals* P) {
  if (!P || !P->EnableCMS()) return false;
  // The picture's own profile wins when it is valid. The default profile steps in only when one is
  // set and the picture's is not valid.
  TPXICC* input = (!P->DefaultICCProfileOpt() || P->InputICCProfile()->IsValid()) ? P->InputICCProfile()
                                                                                  : P->DefaultICCProfile();
  // A profile already marked applied is refused, since a second pass would shift the colours
  // again.
  if (!input->IsValid() || input->IsApplied()) return false;
  TPXICC* output = P->OutputICCProfile();
  if (!output->IsValid()) return false;
  return input->Transform(output, static_cast<int32_t>(InCS), static_cast<int32_t>(OutCS), 0, 0, In, Out, Width);
}

}  // namespace

void PxManageColours(TIOParamsVals& Params) {
  Params.OutputICCProfile()->Assign_sRGBProfile();
  Params.SetEnableCMS(true);
}

bool PxApplyInputProfile(TPxBitmap* Bitmap, TIOParamsVals& Params, bool Grey) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != px24RGB || !Params.EnableCMS()) return false;
  TPXICC* icc = Params.InputICCProfileOpt();
  // An ICC header is 128 bytes long, so anything shorter cannot be read at offset 16 below. A
  // profile that is applied or in the middle of transforming has already had rows through it.
  if (!icc || !icc->IsValid() || icc->IsApplied() || icc->IsTransforming() || icc->RawLength() < 128) return false;
  // Bytes 16 to 19 of an ICC header name the colour space of the data, padded with a space to four
  // characters.
  const bool rgb = std::memcmp(icc->Raw() + 16, "RGB ", 4) == 0;
  const bool grey = Grey && std::memcmp(icc->Raw() + 16, "GRAY", 4) == 0;
  TPXICC* out = Params.OutputICCProfile();
  if ((!rgb && !grey) || !out->IsValid()) return false;
  const int32_t W = Bitmap->Width();
  // A grey source needs its own buffer: it has one byte per pixel while the result has three, so
  // writing over the row would destroy levels not yet read.
  std::vector<uint8_t> levels(grey ? static_cast<size_t>(W) : 0);
  bool ok = true;
  for (int32_t y = 0; y < Bitmap->Height() && ok; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    if (grey)
      for (int32_t x = 0; x < W; ++x) levels[static_cast<size_t>(x)] = row[3 * x];
    ok = icc->Transform(out, grey ? 5 : 1, 1, 0, 0, grey ? levels.data() : row, row, W);
  }
  icc->FreeTransform();  // marks it applied once it converted
  return ok;
}

bool LoadCMYKProfile() {
  TCMYKProfileState& s = CMYKState();
  std::lock_guard<std::mutex> lock(s.Lock);
  if (s.Tried) return s.Valid;
  // Set before the work starts, so that the early return below also counts as an attempt.
  s.Tried = true;
  std::vector<uint8_t> raw(PxCMYKProfileSize);
  uLongf len = PxCMYKProfileSize;
  // The length is compared as well, because uncompress also reports success for data that unpack
  // to fewer bytes than the buffer holds.
  if (uncompress(raw.data(), &len, PxCMYKProfileZ, sizeof(PxCMYKProfileZ)) != Z_OK || len != PxCMYKProfileSize)
    return false;
  // lcms2 copies the block when it opens a profile from memory, so raw may go out of scope at the
  // end of this function.
  s.CMYK = cmsOpenProfileFromMem(raw.data(), static_cast<cmsUInt32Number>(len));
  s.SRGB = cmsCreate_sRGBProfile();
  // The transforms declare four-channel CMYK input and output, so a profile of another colour
  // space must not reach them.
  if (s.CMYK && s.SRGB && cmsGetColorSpace(s.CMYK) == cmsSigCmykData) {
    s.ToRGB = cmsCreateTransform(s.CMYK, TYPE_CMYK_16, s.SRGB, TYPE_RGB_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    s.ToCMYK = cmsCreateTransform(s.SRGB, TYPE_RGB_16, s.CMYK, TYPE_CMYK_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  }
  s.Valid = s.ToRGB && s.ToCMYK;
  if (!s.Valid) {
    FreeStateLocked(s);
    // FreeStateLocked has just cleared Tried. Without setting it again each later call would
    // repeat the failed load.
    s.Tried = true;
  }
  return s.Valid;
}

void FreeCMYKProfile() {
  TCMYKProfileState& s = CMYKState();
  std::lock_guard<std::mutex> lock(s.Lock);
  FreeStateLocked(s);
}

TRGB CMYKToRGB(TCMYK CMYK) {
  TRGB r;
  // With null Weights the old destination is never read, so r may be passed uninitialised.
  CMYKRowToRGB(&CMYK, &r, 1, nullptr);
  return r;
}

void CMYKRowToRGB(const TCMYK* Source, TRGB* Dest, int32_t Count, const int32_t* Weights) {
  // Keeps a negative Count from turning into a huge size_t when ProfileCMYKRow sizes its buffers.
  if (Count <= 0) return;
  if (UseProfile()) {
    ProfileCMYKRow(Source, Dest, Count, Weights);
    return;
  }
  for (int32_t i = 0; i < Count; ++i) {
    const TRGB n = FormulaCMYKToRGB(Source[i]);
    if (Weights) {
      const int32_t w = Weights[i];
      Dest[i].r = static_cast<uint8_t>(Dest[i].r + (((n.r - Dest[i].r) * w) >> 18));
      Dest[i].g = static_cast<uint8_t>(Dest[i].g + (((n.g - Dest[i].g) * w) >> 18));
      Dest[i].b = static_cast<uint8_t>(Dest[i].b + (((n.b - Dest[i].b) * w) >> 18));
    } else {
      Dest[i] = n;
    }
  }
}

TCMYK RGBToCMYK(TRGB RGB) {
  TCMYK c;
  if (UseProfile()) {
    // Multiplying by 257 stretches 0..255 exactly over 0..65535. The order is red first, as
    // TYPE_RGB_16 expects, unlike the byte order of TRGB.
    const uint16_t in[3] = {static_cast<uint16_t>(257 * RGB.r), static_cast<uint16_t>(257 * RGB.g),
                            static_cast<uint16_t>(257 * RGB.b)};
    uint16_t out[4] = {};
    cmsDoTransform(CMYKState().ToCMYK, in, out, 1);
    // The high byte is the ink amount, and XOR with 255 turns it into the inverted form: 0 ink
    // becomes 255.
    c.c = static_cast<uint8_t>((out[0] >> 8) ^ 255);
    c.m = static_cast<uint8_t>((out[1] >> 8) ^ 255);
    c.y = static_cast<uint8_t>((out[2] >> 8) ^ 255);
    c.k = static_cast<uint8_t>((out[3] >> 8) ^ 255);
    return c;
  }
  const int32_t k = std::max({RGB.r, RGB.g, RGB.b});
  c.k = static_cast<uint8_t>(k);
  if (k > 0) {
    // This division truncates where FormulaRGBToCMYK rounds: 100 under a K of 200 gives 127 here
    // and 128 there.
    c.c = static_cast<uint8_t>(RGB.r * 255 / k);
    c.m = static_cast<uint8_t>(RGB.g * 255 / k);
    c.y = static_cast<uint8_t>(RGB.b * 255 / k);
  } else {
    c.c = c.m = c.y = 255;
  }
  return c;
}

void DefConvertColorFunction(void* InputScanline, TPxColorSpace InputColorSpace, void* OutputScanline,
                             TPxColorSpace OutputColorSpace, int32_t ImageWidth, TIOParamsVals* IOParams) {
  if (ImageWidth <= 0) return;
  if (ManagedRow(InputScanline, InputColorSpace, OutputScanline, OutputColorSpace, ImageWidth, IOParams)) return;

  auto* in = static_cast<uint8_t*>(InputScanline);
  auto* out = static_cast<uint8_t*>(OutputScanline);
  const int32_t n = ImageWidth;
  switch (InputColorSpace) {
    case pxcmsRGB:
      if (OutputColorSpace == pxcmsBGR) SwapRBCopy(in, out, n);
      break;
    case pxcmsBGR: {
      const TRGB* src = reinterpret_cast<const TRGB*>(in);
      switch (OutputColorSpace) {
        case pxcmsBGR:
          // memmove allows the input and output rows to overlap or be the same buffer.
          std::memmove(out, in, static_cast<size_t>(n) * 3);
          break;
        case pxcmsCMYK: {
          TCMYK* dst = reinterpret_cast<TCMYK*>(out);
          // A file's rows without a profile of their own (no transform above) take the formula:
          // every reader shows a CMYK file without a profile by it (Pillow, ImageMagick, libjpeg's
          // users), so the built-in profile would give them other colours than the picture's.
          if (IOParams)
            for (int32_t i = 0; i < n; ++i) dst[i] = FormulaRGBToCMYK(src[i]);
          else
            for (int32_t i = 0; i < n; ++i) dst[i] = RGBToCMYK(src[i]);
          break;
        }
        case pxcmsCIELab: {
          PxRGBRowToCIELab(src, reinterpret_cast<TCIELab*>(out), n);
          break;
        }
        case pxcmsGray8: {
          const TPxGlobalSettings* g = PxGetGlobalSettings();
          // The coefficients are percentages, hence the division by 100. Their sum must not exceed
          // 100, or white would overflow the byte.
          const int32_t rc = g->RedToGrayCoef(), gc = g->GreenToGrayCoef(), bc = g->BlueToGrayCoef();
          for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>((src[i].r * rc + src[i].g * gc + src[i].b * bc) / 100);
          break;
        }
        default:
          break;
      }
      break;
    }
    case pxcmsCMYK:
      if (OutputColorSpace == pxcmsBGR) {
        const TCMYK* src = reinterpret_cast<const TCMYK*>(in);
        TRGB* dst = reinterpret_cast<TRGB*>(out);
        // A file's rows without a profile of their own: by the formula, as above.
        if (IOParams)
          for (int32_t i = 0; i < n; ++i) dst[i] = FormulaCMYKToRGB(src[i]);
        else
          CMYKRowToRGB(src, dst, n, nullptr);
      }
      break;
    case pxcmsCMYK6:
      if (OutputColorSpace == pxcmsBGR) {
        TRGB* dst = reinterpret_cast<TRGB*>(out);
        for (int32_t i = 0; i < n; ++i) {
          uint8_t* p = in + i * 6;
          // Pixels are six bytes apart and only the first four are used. They are inverted inside
          // the input buffer itself, so the caller's row is changed and must not be converted a
          // second time.
          for (int32_t k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(255 - p[k]);
          TCMYK c;
          c.c = p[0];
          c.m = p[1];
          c.y = p[2];
          c.k = p[3];
          dst[i] = CMYKToRGB(c);
        }
      }
      break;
    case pxcmsCIELab:
      if (OutputColorSpace == pxcmsBGR) {
        const TCIELab* src = reinterpret_cast<const TCIELab*>(in);
        TRGB* dst = reinterpret_cast<TRGB*>(out);
        for (int32_t i = 0; i < n; ++i) PxCIELab2RGB(dst[i], src[i]);
      }
      break;
    case pxcmsRGB48:
      if (OutputColorSpace == pxcmsBGR) {
        const uint16_t* src = reinterpret_cast<const uint16_t*>(in);
        for (int32_t i = 0; i < n; ++i) {
          // Keeps the high byte of each 16-bit sample and reverses the order, from red first to
          // blue first.
          out[i * 3] = static_cast<uint8_t>(src[i * 3 + 2] >> 8);
          out[i * 3 + 1] = static_cast<uint8_t>(src[i * 3 + 1] >> 8);
          out[i * 3 + 2] = static_cast<uint8_t>(src[i * 3] >> 8);
        }
      }
      break;
    case pxcmsRGB48_SE:
      if (OutputColorSpace == pxcmsBGR)
        for (int32_t i = 0; i < n; ++i) {
          // Here the high byte of each sample comes first in memory, so it is picked by position:
          // offsets 4, 2 and 0 are blue, green and red.
          out[i * 3] = in[i * 6 + 4];
          out[i * 3 + 1] = in[i * 6 + 2];
          out[i * 3 + 2] = in[i * 6];
        }
      break;
    case pxcmsYCBCR:
      if (OutputColorSpace == pxcmsBGR) {
        TRGB* dst = reinterpret_cast<TRGB*>(out);
        for (int32_t i = 0; i < n; ++i) {
          const uint8_t y = in[i * 3], cb = in[i * 3 + 1], cr = in[i * 3 + 2];
          PxYCbCr2RGB(dst[i], y, cb, cr);
        }
      }
      break;
    default:
      break;
  }
}

void PxConvertColorRow(void* InputScanline, TPxColorSpace InputColorSpace, void* OutputScanline,
                       TPxColorSpace OutputColorSpace, int32_t ImageWidth, TIOParamsVals* IOParams) {
  // An installed hook that wants the standard result must call DefConvertColorFunction, as calling
  // this function would lead back into the hook.
  const TPxConvertColorFunction f = PxGetGlobalSettings()->ConvertColorFunction();
  (f ? f : DefConvertColorFunction)(InputScanline, InputColorSpace, OutputScanline, OutputColorSpace, ImageWidth,
                                    IOParams);
}
