// The display of a project kept with alpha (opened from a picture with alpha, or last saved with
// it): its layers are shown over the transparency checkerboard, as they will be written, not over
// the black background that only holds their place.
#pragma once

#include <cstdint>
#include <functional>

class TBitmap;

// True for the current project when it is kept with alpha; Shown then receives the 24-bit picture
// the display draws in place of the composite: the layers and text layers composed with their
// alpha (as a save with alpha writes them) over a white and grey checkerboard whose squares are
// about SquareOnScreen display pixels at the zoom. The layers are taken from the project here; Run,
// when given, runs the composing (which touches no project and no window) and returns at its end.
using TDisplay_RunWork = std::function<void(const std::function<void()>& Work)>;
bool Display_AlphaBackdrop(TBitmap& Shown, float Zoom, const TDisplay_RunWork& Run = nullptr, int32_t SquareOnScreen = 8);
