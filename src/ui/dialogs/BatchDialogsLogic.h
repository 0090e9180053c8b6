// What the batch step dialogs compute without a window: lengths between units, the standard
// formats of the resize and crop dialogs, and the watermark alignment of each anchor button.
#pragma once

#include <array>
#include <cstdint>

enum TBatchUnitLength : int32_t { bul_Pixels = 0, bul_Cm = 1, bul_Mm = 2, bul_Inch = 3 };

// value from one unit to another at dpi: whole pixels, else at most two decimals.
double Batch_ConvertLength(double value, int32_t fromUnit, int32_t toUnit, int32_t dpi);
// Spin step of the size and margin edits in a unit.
double Batch_UnitStep(int32_t unit);

struct TBatchStdFormat {
  const char* Text;
  double W, H;
  int32_t Unit;  // -1 for "Custom": nothing changes
};
extern const std::array<TBatchStdFormat, 29> Batch_StdFormats;

// Anchor mode (the frame's ordinal) to the watermark alignment and back.
int32_t Batch_AlignOfAnchor(int32_t AnchorMode);
int32_t Batch_AnchorOfAlign(int32_t Align);
// Drop shadow direction (0 up-left, 1 up-right, 2 down-left, 3 down-right) of an anchor mode
// and back.
int32_t Batch_DirectionOfAnchor(int32_t AnchorMode);
int32_t Batch_AnchorOfDirection(int32_t Direction);
