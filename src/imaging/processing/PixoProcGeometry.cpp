// Geometry operations of the processing component: resampling, mirroring and rotation of the
// whole picture (the selection is not used).
#include <cstdio>
#include <string>

#include "imaging/processing/PixoProc.h"
#include "imaging/processing/PxResample.h"
#include "imaging/processing/PxRotate.h"

// Resizes, mirrors or rotates the whole picture in fPxBitmap; each operation starts work only when
// PrepareBitmap(0) succeeds and ends a completed run with DoFinishWork. ResampleTo writes its
// pixels to the caller's Target, so it saves no undo step and calls no Update. The other three
// change the picture itself: they call AutoSaveUndo before touching pixels and Update afterwards.
void TPixoProc::ResampleTo(TPxBitmap* Target, int32_t TargetWidth, int32_t TargetHeight, TResampleFilter FilterType,
                           bool bMaintainAspectRatio) {
  if (Target == nullptr || !PrepareBitmap(0) || fPxBitmap->Width() == 0 || fPxBitmap->Height() == 0) return;
  ComputeResampleSize(TargetWidth, TargetHeight, fPxBitmap->Width(), fPxBitmap->Height(), bMaintainAspectRatio);
  if (TargetWidth <= 0 || TargetHeight <= 0) return;  // both sides asked negative: no size to make
  if (!Target->Allocate(TargetWidth, TargetHeight, fPxBitmap->PixelFormat()))
    throw EOutOfMemory("Not enough memory to resample the picture");
  ResampleBitmapTo(fPxBitmap, Target, FilterType, this, OnProgress);
  DoFinishWork();
}

void TPixoProc::Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio) {
  if (!PrepareBitmap(0) || fPxBitmap->IsEmpty()) return;
  if (NewWidth == fPxBitmap->Width() && NewHeight == fPxBitmap->Height()) return;
  char caption[64];
  std::snprintf(caption, sizeof caption, "Resample %d, %d", NewWidth, NewHeight);
  AutoSaveUndo(caption);
  int32_t w = NewWidth, h = NewHeight;
  ComputeResampleSize(w, h, fPxBitmap->Width(), fPxBitmap->Height(), bMaintainAspectRatio);
  if (w <= 0 || h <= 0) return;
  // The new pixels go into a separate bitmap because the resampler reads fPxBitmap while it
  // writes; the picture is replaced only once the result is complete.
  TPxBitmap result(w, h, fPxBitmap->PixelFormat());
  if (result.IsEmpty()) throw EOutOfMemory("Not enough memory to resample the picture");
  ResampleBitmapTo(fPxBitmap, &result, FilterType, this, OnProgress);
  fPxBitmap->Assign(&result);
  Update();
  DoFinishWork();
}

void TPixoProc::Flip(TFlipDir dir) {
  if (!PrepareBitmap(0)) return;
  AutoSaveUndo("Flip");
  FlipPxBitmap(fPxBitmap, dir);
  Update();
  DoFinishWork();
}

void TPixoProc::Rotate(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor) {
  // An angle of exactly 0 returns before an undo step is saved; 360 still goes through the
  // rotation.
  if (Angle == 0 || !PrepareBitmap(0)) return;
  char caption[64];
  std::snprintf(caption, sizeof caption, "Rotate %.2f", Angle);
  AutoSaveUndo(caption);
  // The value -1 stands for the component's own background colour.
  if (BackgroundColor == static_cast<TColor>(-1)) BackgroundColor = Background();
  fPxBitmap->RotateEx(Angle, AntiAlias, AntialiasMode, BackgroundColor, OnProgress, this);
  Update();
  DoFinishWork();
}
