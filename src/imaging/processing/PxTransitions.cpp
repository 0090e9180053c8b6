/*
 * Keeps copies of two pictures and turns a progress value into one frame of the transition between
 * them. Prepare has to run first, since Render draws nothing until it has. For the blending
 * effects it brings both copies to px24RGB at the frame size. Render bends the progress through
 * Timed, then either scales a moving rectangle of the start picture to the frame or combines the
 * two copies pixel by pixel. It leaves the stored settings alone, so frames can be asked for in
 * any order.
 */
#include "imaging/processing/PxTransitions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/processing/PxResample.h"

void TPxTransitionEngine::Prepare(TPxBitmap* Start, TPxBitmap* End, TPxTransitionType Effect,
                                  TPxTransitionTiming Timing, int32_t Width, int32_t Height, const TRect& StartRect,
                                  const TRect& EndRect) {
  fStart.Assign(Start);
  if (End) fEnd.Assign(End);
  // The frame-blending effects read both pictures at the frame size.
  if (Effect != pxttPanZoom)
    for (TPxBitmap* b : {&fStart, &fEnd}) {
      if (b->IsEmpty()) b->Allocate(std::max(Width, 1), std::max(Height, 1), px24RGB);
      if (b->PixelFormat() != px24RGB) b->SetPixelFormat(px24RGB);
      if (b->Width() != Width || b->Height() != Height) {
        // Render walks both copies with the same x and y, so each needs the frame's size. The
        // scaled picture is built in a temporary because b is still the source being read.
        TPxBitmap sized(std::max(Width, 1), std::max(Height, 1), px24RGB);
        StretchFastLinear24(b, &sized);
        b->Assign(&sized);
      }
    }
  fEffect = Effect;
  fTiming = Timing;
  fWidth = Width;
  fHeight = Height;
  const TRect whole{0, 0, fStart.Width(), fStart.Height()};
  fStartRect = StartRect.Width() > 0 && StartRect.Height() > 0 ? StartRect : whole;
  fEndRect = EndRect.Width() > 0 && EndRect.Height() > 0 ? EndRect : whole;
  fPrepared = true;
}

double TPxTransitionEngine::Timed(double Progress, TPxTransitionTiming Timing) {
  const double t = std::clamp(Progress, 0.0, 1.0);
  switch (Timing) {
    // Both curves run from 0 to 1 and are inverses of each other: t = 0.5 gives about 0.18 here
    // and about 0.79 for the logarithmic one.
    case pxttExponential: return (std::exp(3 * t) - 1) / (std::exp(3.0) - 1);
    case pxttLogarithmic: return std::log1p(t * (std::exp(3.0) - 1)) / 3;
    default: return t;
  }
}

void TPxTransitionEngine::Render(double Progress, TPxBitmap* Dest) {
  if (!fPrepared || fWidth <= 0 || fHeight <= 0) return;
  const double t = Timed(Progress, fTiming);
  Dest->Allocate(fWidth, fHeight, px24RGB);
  if (fEffect == pxttPanZoom) {
    const auto lerp = [t](int32_t a, int32_t b) { return static_cast<int32_t>(std::lround(a + (b - a) * t)); };
    const int32_t l = lerp(fStartRect.Left, fEndRect.Left), tp = lerp(fStartRect.Top, fEndRect.Top);
    const int32_t r = lerp(fStartRect.Right, fEndRect.Right), b = lerp(fStartRect.Bottom, fEndRect.Bottom);
    // The rectangle, clipped to the picture, scaled to the frame.
    const int32_t cl = std::clamp(l, 0, fStart.Width() - 1), ct = std::clamp(tp, 0, fStart.Height() - 1);
    // The size is measured from the clamped corner and is at least 1: l = -10 and r = 50 give cl =
    // 0 and cw = 50.
    const int32_t cw = std::max(1, std::min(r, fStart.Width()) - cl), ch = std::max(1, std::min(b, fStart.Height()) - ct);
    TPxBitmap part(cw, ch, px24RGB);
    fStart.CopyRectTo(&part, cl, ct, 0, 0, cw, ch);
    StretchFastLinear24(&part, Dest);
    return;
  }
  const int32_t W = fWidth, H = fHeight;
  // Weight of the end picture in 256ths, so 256 gives exactly e. With s = 200, e = 100 and a = 128
  // the blend is 200 - 50 = 150.
  const auto a = static_cast<int32_t>(std::lround(t * 256));
  // Columns (or rows) of the end picture shown by a wipe.
  const int32_t wipeX = static_cast<int32_t>(std::lround(t * W)), wipeY = static_cast<int32_t>(std::lround(t * H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const uint8_t*>(fStart.GetScanLine(std::min(y, fStart.Height() - 1)));
    const auto* e = static_cast<const uint8_t*>(fEnd.GetScanLine(std::min(y, fEnd.Height() - 1)));
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const int32_t i = 3 * x;
      bool showEnd = false;
      switch (fEffect) {
        // With W = 100 and wipeX = 25 the end picture fills columns 75 to 99.
        case pxttWipeLeft: showEnd = x >= W - wipeX; break;
        case pxttWipeRight: showEnd = x < wipeX; break;
        case pxttWipeUp: showEnd = y >= H - wipeY; break;
        case pxttWipeDown: showEnd = y < wipeY; break;
        default:
          for (int c = 0; c < 3; ++c) d[i + c] = static_cast<uint8_t>(s[i + c] + (((e[i + c] - s[i + c]) * a) >> 8));
          // Goes on to the next x, past the wipe copy below, which would overwrite the blended
          // pixel.
          continue;
      }
      const uint8_t* src = showEnd ? e : s;
      d[i] = src[i], d[i + 1] = src[i + 1], d[i + 2] = src[i + 2];
    }
  }
  Dest->UnMapAllRows();
}
