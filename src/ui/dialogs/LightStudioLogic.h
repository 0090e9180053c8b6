// What the light studio dialog computes, without a window: the slider ranges of each light
// effect for a picture size, and one pass of the effects library's light studio with the records
// the dialog keeps (only the chosen effect's record is filled before a pass).
#pragma once

#include <array>
#include <cstdint>

#include "effects/pixlib.h"
#include "platform/Graphics.h"

enum TLightStudioEffect : int32_t { lsDoubleBeam, lsEllipticSpot, lsSuperNova, lsSun };

struct TLightStudioRow {
  bool Shown = false;
  const char* Caption = nullptr;
  int32_t Min = 0, Max = 0;
};
// The nine rows (Slider1 .. Slider9) of an effect on a w x h layer.
std::array<TLightStudioRow, 9> LightStudio_Rows(int32_t Effect, int32_t W, int32_t H);

struct TLightStudioSettings {
  int32_t Effect = lsDoubleBeam;
  std::array<int32_t, 9> S{0, 0, 45, 1, 1, 50, 0, 0, 50};
  TColor LightColor = 0xFFFFFF;
  int32_t BlendMode = 0;        // ComboBox_LightBlendMode
  int32_t Slider5Max = 150;     // the spikes' maximum
};

class TLightStudioState {
public:
  TLightStudio_Info_DoubleBeam DoubleBeam_Info;
  TLightStudio_Info_EllipticSpot EllipticSpot_Info;
  TLightStudio_Info_SNova SNova_Info;
  // One pass on Bitmap's exclusive rectangle R at pass zoom Z.
  void Run(TBitmap& Bitmap, const TRect& R, double Z, const TLightStudioSettings& S);
};
