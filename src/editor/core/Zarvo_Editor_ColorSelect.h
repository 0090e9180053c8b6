// Selecting pixels by colour (a colour range over a rectangle, or the magic wand's connected
// region around a seed) into the processing mask, and merging a processed picture with the
// unprocessed one through the selection mask so that a change applies only where selected.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics.h"
#include "effects/bitmapeditor/BEMask.h"

class TZarvo_Output_Img_Layer;

// The processing mask the selections write into (8 bits per pixel over the rectangle searched,
// 255 where marked); the one mask the engine and the painting read.
extern TBEMask BEMask;
// The mask's value at picture pixel (x, y); 0 outside the mask.
uint8_t BEMask_ValueAt(int32_t x, int32_t y);

// From the tools window: the tolerance slider, the fade check box and the fade amount (percent).
struct TZarvo_ColorSelectParams {
  int32_t Tolerance = 0;
  bool Fade = false;
  int32_t FadeAmount = 0;
};

// Least and greatest x and y of the region the last magic wand found (inverted when nothing).
extern TRect MagicWand_BoundBox;

void BEMask_Clear();
// Picture 24-bit (or 32-bit, the fourth byte ignored); (x, y) the seed; the rectangle inclusive.
void Selection_ByColorRange(const TBitmap& Picture, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, const TZarvo_ColorSelectParams& Params);
void Selection_MagicWand(const TBitmap& Picture, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                         int32_t bottom, const TZarvo_ColorSelectParams& Params);

// Mode 1 keeps the processed pixel where the mask is fully selected and the unprocessed one where
// it is not, mixing in between; mode 0 reads the mask the other way round. The rectangle is
// inclusive; the mask picture has the pictures' size (8-bit, 24-bit grey or 32-bit with the
// level in the fourth byte; 0 = selected).
void Mask_MergeProcessed(int32_t Mode, const TBitmap& Unprocessed, TBitmap& Processed, const TRect& R,
                         const TBitmap& MaskPicture);
// Both layer pictures 32-bit in the layer's coordinates; colour and alpha are mixed.
void Mask_MergeProcessedLayer(const TZarvo_Output_Img_Layer& Layer, int32_t Mode, TBitmap& Processed,
                              const TBitmap& MaskPicture, const TBitmap& Unprocessed);
// The 24-bit Placed picture lies at (x0, y0) of Target; every pixel of the rectangle it covers is mixed.
void Mask_MergeProcessedAt(int32_t Mode, const TBitmap& Placed, TBitmap& Target, int32_t y0, int32_t x0,
                           const TRect& R, const TBitmap& MaskPicture);
