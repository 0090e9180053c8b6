/*
 * Draws the current project's layers, blended by their alpha over a repeating checkerboard tile,
 * into Shown as a 24-bit picture. The layers are taken on the calling thread first, and only the
 * pixel work goes through Run. That work refers to local variables here, so Run has to finish it
 * before returning.
 */
#include "FormMain_AlphaBackdrop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/core/Zarvo_Editor_LayerBlend.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/pixlib.h"
#include "platform/Graphics.h"

bool Display_AlphaBackdrop(TBitmap& Shown, float Zoom, const TDisplay_RunWork& Run, int32_t SquareOnScreen) {
  if (!CurProject || !CurOutput || CurProject->LastSavedDepth != depth_32bits || !EffectsLib) return false;
  const TBitmap* back = CurOutput->Back_BMP();
  if (!back || back->Empty()) return false;
  const int32_t w = back->Width(), h = back->Height();
  // The square is sized in picture pixels, so it shrinks as the zoom grows: 8 screen pixels at
  // zoom 2 give 4, and at zoom 32 the 0.25 rounds to 0 and is raised to 1.
  const int32_t box = std::max(1, static_cast<int32_t>(std::lround(SquareOnScreen / std::max(Zoom, 0.01f))));

  // One tile of two by two squares from the effects library's checkerboard, repeated: drawing
  // every square of a large picture one by one would take far too long.
  TBitmap tile;
  tile.SetPixelFormat(pf24bit);
  tile.SetSize(2 * box, 2 * box);
  EffectsLib->makebackground(tile, Rect(0, 0, 2 * box, 2 * box), Rect(0, 0, 2 * box, 2 * box), box, 0, 0);

  const TLayersForAlpha taken = Project_TakeLayersForAlpha();
  auto compose = [&] {
    TBitmap layers;
    Project_ComposeLayersWithAlpha(taken, layers);
    Shown.SetPixelFormat(pf24bit);
    Shown.SetSize(w, h);
    const int32_t tw = tile.Width();
    for (int32_t y = 0; y < h; ++y) {
      const auto* t = static_cast<const uint8_t*>(tile.ScanLine(y % tile.Height()));
      const auto* s = static_cast<const uint8_t*>(layers.ScanLine(y));
      auto* d = static_cast<uint8_t*>(Shown.ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        // The tile has 3 bytes a pixel and the layers 4, the last being alpha.
        const uint8_t* c = t + 3 * (x % tw);
        const uint8_t* p = s + 4 * x;
        for (int32_t k = 0; k < 3; ++k) d[3 * x + k] = Alpha_MixChannel(p[3], p[k], c[k]);
      }
    }
  };
  if (Run)
    Run(compose);
  else
    compose();
  return true;
}
