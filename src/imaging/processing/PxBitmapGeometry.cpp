// The container's geometry operations and DIB exchange, which hand the pixel work to the
// processing routines and take care of the alpha channel.

#include <cmath>
#include <memory>

#include "imaging/core/PxGeometry.h"
#include "imaging/core/PxProcBasics.h"
#include "imaging/processing/PxColorHelpers.h"
#include "imaging/processing/PxProcGeometry.h"
#include "platform/Graphics.h"

void TPxBitmap::Flip(TFlipDir Dir) { FlipPxBitmap(this, Dir); }

void TPxBitmap::Rotate(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor) {
  RotateEx(Angle, AntiAlias, AntialiasMode, BackgroundColor, nullptr, nullptr);
}

void TPxBitmap::RotateEx(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor,
                         const TPxProgressEvent& OnProgress, TObject* Sender) {
  if (IsEmpty()) return;
  TPxProgressEvent progress;
  if (OnProgress) progress = [&](TObject*, int32_t per) { OnProgress(Sender, per); };
  const TRGB bg = [&] {
    TRGB c;
    ColorToRGBTriple(BackgroundColor, c);
    return c;
  }();
  std::unique_ptr<TPxBitmap> alpha;
  if (HasAlphaChannel()) alpha = std::make_unique<TPxBitmap>(AlphaChannelOpt());
  const TPxPixelFormat pf = PixelFormat();
  const bool quarter = std::fabs(Angle) < 1e15 && Angle == std::trunc(Angle) && static_cast<int64_t>(Angle) % 90 == 0;
  if (!AntiAlias || (pf != px24RGB && pf != px1g)) {
    if (alpha) RotateAnyFormat(alpha.get(), 0, nullptr, Angle);
    RotateAnyFormat(this, BackgroundColor, progress, Angle);
  } else if (!quarter && AntialiasMode != pxrFast && pf == px24RGB) {
    if (alpha) RotateInterpolated8(alpha.get(), 0, AntialiasMode, Angle);
    RotateInterpolated24(this, BackgroundColor, AntialiasMode, progress, Angle);
  } else {
    if (alpha) {
      if (pf == px1g)
        RotateByteImageNearest(alpha.get(), 0, Angle);
      else
        RotateGrayByShears(alpha.get(), AntiAlias, 0, Angle);
    }
    RotateByShears(this, AntiAlias, Sender, Angle, (uint32_t{bg.r} << 16) | (uint32_t{bg.g} << 8) | bg.b, OnProgress);
  }
  if (alpha) AlphaChannel()->Assign(alpha.get());
}

void TPxBitmap::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio) {
  if (IsEmpty() || (NewWidth == Width() && NewHeight == Height())) return;
  ComputeResampleSize(NewWidth, NewHeight, Width(), Height(), bMaintainAspectRatio);
  ResampleBitmapInPlace(this, FilterType, NewWidth, NewHeight);
}

std::vector<uint8_t> TPxBitmap::CreateDIB() { return CreateDIB(0, 0, 0, 0); }

std::vector<uint8_t> TPxBitmap::CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const TPxGlobalSettings* s = PxGetGlobalSettings();
  return _CopyBitmaptoDIBEx(this, x1, y1, x2, y2, s->DefaultDPIX(), s->DefaultDPIY());
}

bool TPxBitmap::CopyFromDIB(const std::vector<uint8_t>& Source) {
  return DecodeDIBToPxBitmap(Source.data(), Source.size(), this);
}

bool TPxBitmap::CopyFromDIB(const void* BitmapInfo, size_t InfoSize, const void* Pixels, size_t PixelsSize) {
  return DecodeDIBToPxBitmap(static_cast<const uint8_t*>(BitmapInfo), InfoSize, static_cast<const uint8_t*>(Pixels),
                             PixelsSize, this);
}

namespace {
// The picture with its rows made columns (mirrored across as PxTransposeTurn says) in one pass
// into fresh storage, which then takes the old one's place. A picture that wraps a platform
// bitmap gets a fresh platform bitmap traded in, so the turned rows are never copied back.
void TransposeInPlace(TPxBitmap* bitmap, bool mirrorX, bool mirrorY) {
  const bool full = bitmap->Full();
  std::unique_ptr<TPxBitmap> alpha;
  if (TPxBitmap* a = bitmap->AlphaChannelOpt()) {
    alpha = std::make_unique<TPxBitmap>();
    PxTransposeTurn(a, alpha.get(), mirrorX, mirrorY);
  }
  TBitmap* vcl = bitmap->Location() == pxTBitmap && bitmap->EncapsulatedFromTBitmap() ? bitmap->VclBitmap() : nullptr;
  if (vcl) {
    TBitmap fresh;
    {
      TPxBitmap into;
      into.EncapsulateTBitmap(&fresh, false);
      into.SetOrigin(bitmap->Origin());  // rows stored in the same order, as the swap keeps them
      PxTransposeTurn(bitmap, &into, mirrorX, mirrorY);
    }
    vcl->SwapPixels(fresh);
    bitmap->EncapsulateTBitmap(vcl, false);
  } else {
    TPxBitmap turned;
    PxTransposeTurn(bitmap, &turned, mirrorX, mirrorY);
    PxTakeImage(bitmap, &turned);
  }
  if (alpha) bitmap->AlphaChannel()->Assign(alpha.get());
  bitmap->SetFull(full);
}
}  // namespace

// Each orientation in one pass: a mirror or a half turn in place, a quarter turn, transpose or
// transverse (the 5 and 7 of the EXIF standard) into fresh storage.
void PxApplyEXIFOrientation(TPxBitmap* bitmap, int32_t orientation) {
  if (bitmap == nullptr || bitmap->IsEmpty()) return;
  switch (orientation) {
    case 2: FlipPxBitmap(bitmap, fdHorizontal); break;
    case 3: PxHalfTurnInPlace(bitmap); break;
    case 4: FlipPxBitmap(bitmap, fdVertical); break;
    case 5: TransposeInPlace(bitmap, false, false); break;
    case 6: TransposeInPlace(bitmap, false, true); break;
    case 7: TransposeInPlace(bitmap, true, true); break;
    case 8: TransposeInPlace(bitmap, true, false); break;
    default: break;
  }
}
