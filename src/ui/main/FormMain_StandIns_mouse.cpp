// Minimal versions of routines other areas own, so that the mouse handling runs before they arrive.
#include "FormMain_Zarvo.h"
#include "StandIns_mouse.h"

#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include <algorithm>
#include <cmath>
#include "editor/tools/Zarvo_Editor_Tool_Types.h"

// One byte per picture pixel, at index y * width + x: 1 is selected, 0 is not. Check_Azzeramask
// must size it before pixels are marked; temp_masktobmp then carries the marks into the mask
// bitmap, where the scale is reversed: 0 is selected and 255 is unselected.
std::vector<uint8_t> Mask_PixelData;

// Sizes the array to the current picture and clears it; only smAdd and smLogAnd then start from
// the existing selection.
void Check_Azzeramask(tZarvo_SelectionMode selmode) {
  if (!CurOutput) return;
  const TBitmap* back = CurOutput->Back_BMP();
  const int32_t w = back->Width(), h = back->Height();
  Mask_PixelData.assign(size_t(w) * size_t(h), 0);
  if (selmode != smAdd && selmode != smLogAnd) return;
  if (!SelectionMask) return;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) Mask_PixelData[size_t(y) * w + x] = SelectionMask->Data(x, y) ? 1 : 0;
}

void temp_masktobmp(tZarvo_SelectionMode selmode) {
  if (!SelectionMask || !CurOutput) return;
  const TBitmap* back = CurOutput->Back_BMP();
  const int32_t w = back->Width(), h = back->Height();
  // The array must match the current picture, because the loops below index it with this width and
  // height.
  if (Mask_PixelData.size() != size_t(w) * size_t(h)) return;
  const bool hasFile = SelectionMask->MaskObj_FileExists();
  if (!hasFile && selmode == smSubtract) return;
  // With no stored mask there is nothing to subtract from, and adding amounts to a fresh
  // selection.
  if (!hasFile && selmode == smAdd) selmode = smOnce;
  if (selmode == smOnce) SelectionMask->DefineNewBMP(w, h);
  TBitmap work;
  if (SelectionMask->BMP() && !SelectionMask->BMP()->Empty()) work.Assign(*SelectionMask->BMP());
  if (work.Width() != w || work.Height() != h) {
    work.SetPixelFormat(pf8bit);
    work.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(work.ScanLine(y)), w, uint8_t(255));
  }
  if (selmode == smOnce || selmode == smAdd || selmode == smSubtract) {
    const uint8_t v = selmode == smSubtract ? 255 : 0;
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(work.ScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (Mask_PixelData[size_t(y) * w + x]) row[x] = v;
    }
  }
  SelectionMask->SetMaskBMP(&work, selmode != smOnce, true);
  // Bounds with Left beyond Right mean that no selected pixel is left, so the mask is switched
  // off.
  SelectionMask->Active = SelectionMask->BoundRect().Left <= SelectionMask->BoundRect().Right;
}

// Combines a soft-edged shape with the mask, both on the scale 0 selected to 255 unselected. Shape
// must be pf24bit and at least picture-sized; its third byte per pixel is the value used.
void temp_grayscalemasktobmp(tZarvo_SelectionMode selmode, const TBitmap& Shape) {
  if (!SelectionMask || !CurOutput) return;
  const bool hasFile = SelectionMask->MaskObj_FileExists() && SelectionMask->Active;
  if (!hasFile && (selmode == smSubtract || selmode == smLogAndNot)) return;
  if (!hasFile && (selmode == smAdd || selmode == smLogAnd)) selmode = smOnce;
  UndoMask_Save();
  const int32_t w = CurOutput->Back_BMP()->Width(), h = CurOutput->Back_BMP()->Height();
  TBitmap m;
  if (selmode != smOnce && SelectionMask->BMP() && SelectionMask->BMP()->Width() == w &&
      SelectionMask->BMP()->Height() == h) {
    m.Assign(*SelectionMask->BMP());
  } else {
    m.SetPixelFormat(pf8bit);
    m.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(m.ScanLine(y)), w, uint8_t(255));
  }
  if (Shape.PixelFormat() != pf24bit || Shape.Width() < w || Shape.Height() < h) return;
  auto rnd = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(m.ScanLine(y));
    const auto* s = static_cast<const uint8_t*>(Shape.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t b = s[x * 3 + 2], v = r[x];
      switch (selmode) {
        case smOnce:
        case smAdd:
          // The smaller value is the stronger selection, so overlapping soft edges never weaken
          // each other.
          if (b < 255) r[x] = uint8_t(std::min(b, v));
          break;
        // Mask 100 with shape 128 gives 50 + 127 = 177, less selected than before; shape 0 gives
        // 255 and shape 255 leaves the mask as it was.
        case smSubtract: r[x] = uint8_t(std::clamp(rnd(v * b / 255.0) + 255 - b, 0, 255)); break;
        case smLogAnd:
          // Pixels outside the old mask stay out. Mask 100 with shape 128 gives 114, while shape 0
          // keeps the mask value.
          if (v < 255) r[x] = b < 255 ? uint8_t(rnd(b / 255.0 * b + (255 - b) / 255.0 * v)) : 255;
          break;
        case smLogAndNot:
          if (v < 255 && b < 255) r[x] = uint8_t(255 - rnd(b / 255.0 * (255 - v)));
          break;
      }
    }
  }
  SelectionMask->SetMaskBMP(&m, true, true);
  SelectionMask->Active = SelectionMask->BoundRect().Left <= SelectionMask->BoundRect().Right;
}
