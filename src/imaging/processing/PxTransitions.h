// A small engine of slide-show transitions between two pictures of one size: a cross-fade, four
// wipes and a pan-and-zoom over one picture, each with a linear, accelerating (exponential) or
// decelerating (logarithmic) timing.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/PxBitmap.h"
#include "platform/Graphics.h"

enum TPxTransitionType : uint8_t {
  pxttCrossFade,
  pxttWipeLeft,   // the end picture comes in from the right, moving left
  pxttWipeRight,
  pxttWipeUp,
  pxttWipeDown,
  pxttPanZoom,    // from StartRect to EndRect of one picture
};
enum TPxTransitionTiming : uint8_t { pxttLinear, pxttExponential, pxttLogarithmic };

class TPxTransitionEngine {
public:
  // Start and End are px24RGB pictures of the frame size (for pxttPanZoom, Start is the whole
  // picture and the rectangles, right and bottom exclusive, lie in it; an empty one is all of it).
  void Prepare(TPxBitmap* Start, TPxBitmap* End, TPxTransitionType Effect, TPxTransitionTiming Timing,
               int32_t Width, int32_t Height, const TRect& StartRect, const TRect& EndRect);
  bool Prepared() const { return fPrepared; }
  // The frame at Progress (0 the start, 1 the end; clamped) as a px24RGB picture of the frame size.
  void Render(double Progress, TPxBitmap* Dest);
  // Where along the transition Progress lies under the timing (0..1).
  static double Timed(double Progress, TPxTransitionTiming Timing);

private:
  TPxBitmap fStart, fEnd;
  TPxTransitionType fEffect = pxttCrossFade;
  TPxTransitionTiming fTiming = pxttLinear;
  int32_t fWidth = 0, fHeight = 0;
  TRect fStartRect{}, fEndRect{};
  bool fPrepared = false;
};
