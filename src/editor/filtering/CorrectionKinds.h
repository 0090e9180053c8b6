// The kinds of the corrections dialog as data and one correction step per kind: the list of 30
// entries, the sliders each kind shows (captions, ranges, starts), its extra controls, the values
// kept per channel or tone range, the cached tone maps and the colour-temperature strip. The
// dialog binds controls to this; tests drive it without a window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "editor/core/Zarvo_types.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "platform/Graphics.h"

class TBEMask;
class TRGBCurves_Model;
class TbeHistogram;

// One entry of the kinds list: its text (without the "|picture" suffix), picture index and kind.
struct TCorrectionListEntry {
  const char* Text;
  int32_t Pic;
  TZarvoCorrectionKind Kind;
};
inline constexpr int32_t Corrections_ListCount = 30;
std::span<const TCorrectionListEntry> Corrections_List();
// The stored list entry: the text, "|" and the picture index ("Decontrast|21").
std::string Corrections_ListItem(int32_t Index);
// The first list index of the kind; Corrections_ListCount when it has none.
int32_t Corrections_ListIndexOf(TZarvoCorrectionKind Kind);
// The kind of a list index (ck_none outside the list).
TZarvoCorrectionKind Corrections_KindAt(int32_t Index);

struct TCorrectionSlider {
  const char* Caption = nullptr;  // nullptr: the slider's panel is hidden
  int32_t Min = 0, Max = 0;
  int32_t Default = 0;  // within Min..Max: every opening of the kind shows it
};

// What a kind shows.
struct TCorrectionKindSpec {
  std::array<TCorrectionSlider, 4> Sliders{};
  const char* OptionCaption = nullptr;  // CheckBox_SlidersOption1, hidden when nullptr
  bool ToneRange = false;               // RadioGroup1 (ck_RGB, ck_CMY)
  bool ColorSpace = false;              // RadioGroup4 (ck_hls)
  bool CalibrateOptions = false;        // RadioGroup_CalibrateOptions
  bool Curves = false;                  // Panel_RgbCurves
  bool CurvesToolbar = false;           // its channel toolbar and Panel_SlidersOptions_Lum
  bool ReplaceColors = false;           // GroupBox_ReplaceColors
  bool HistoLevels = false;             // GroupBox_Histogram instead of GroupBox_AutoStretch
  bool WhiteBlackPoints = false;        // Panel_WhiteBlackPoints and its options
  bool Linked = false;                  // CheckBox1 "Linked"
  bool GammaChannel = false;            // ComboBox_SlidersOption1
  bool HistogramPreview = true;         // Panel_HistogramPreview
  // What the kind still waits for in the engines; nullptr when its step runs.
  const char* Needs = nullptr;
};
// ck_Temperature_exact has no set-up: nullptr, the panels of the kind before stay.
const TCorrectionKindSpec* Corrections_KindSpec(TZarvoCorrectionKind Kind);

// The strip's 509 colours; only the top row of the design's picture is read.
inline constexpr int32_t Corrections_TemperatureStripWidth = 509;
TColor Corrections_TemperatureStrip(int32_t X);
// The colour the white balance aims at for temperature S1 (-100..100) and tint S2 (-50..50), and
// the channel coefficients (blue, green, red, 1) that take the strip's neutral colour to it: each
// channel of the target over the same channel of the neutral colour, so 0 and 0 change nothing.
TColor Corrections_TemperatureTarget(int32_t S1, int32_t S2);
TbeBGRADoublearray Corrections_TemperatureCoefs(int32_t S1, int32_t S2);

// The zone size of the kinds with a tone radius: round(zoom * (w + h) * S4 / 3000), at least 1;
// the other kinds use S4 itself.
int32_t Corrections_ZoneSize(TZarvoCorrectionKind Kind, int32_t S4, double Zoom, int32_t W, int32_t H);

struct THistogramLevels_Rcd {
  uint8_t minGray = 0, MaxGray = 255, minRed = 0, MaxRed = 255, MinGreen = 0, MaxGreen = 255, MinBlue = 0,
          MaxBlue = 255;
  int32_t gammaGray = 0, gammaRed = 0, gammaGreen = 0, GammaBlue = 0;
};

// The controls a step reads besides the sliders.
struct TCorrectionControls {
  std::array<int32_t, 4> S{0, 0, 0, 5};
  bool Option = false;            // CheckBox_SlidersOption1
  int32_t ToneRange = 3;          // RadioGroup1: "Shadows", "Midlights", "Highlights", "All"
  int32_t ColorSpace = 1;         // RadioGroup4: "HLS", "HVS"
  int32_t CalibrateMode = 0;      // "Global", "Target Range"
  // The channel the list shows is the one the sliders act on: "Master" until another is chosen.
  int32_t GammaChannel = 0;       // ComboBox_SlidersOption1: "Master", "Red", "Green", "Blue"
  int32_t HistoChannel = 0;       // ComboBox_HistoLevels likewise
  TColor SourceColor = 0xFFFFFF, DestColor = 0xFFFFFF;
  TColor Black = 0x000000, Gray = 0x808080, White = 0xFFFFFF;
  bool WB_OnlyLum = false, WB_Normalize = true;
  int32_t LumAmount = 50;         // Slider_Lum_Amount
  bool AutoStretch = false;
  int32_t AutoStretchMode = 1;    // RadioGroup7: "Stretch Lum.", "Stretch Colors"
  int32_t AutoStretchAmount = 100;
};

struct TToneMap {
  bool Valid = false;
  int32_t zoneSize = 0;
  int32_t W = 0, H = 0;  // the picture it was made of
  std::unique_ptr<TBitmap> PXBMP;
};
struct TToneMap_Discrete {
  bool Valid = false;
  int32_t ZonesCount = 0;
  int32_t W = 0, H = 0;
  std::unique_ptr<TBitmap> PXBMP;
};

class TCorrectionEngine {
public:
  TCorrectionEngine();
  ~TCorrectionEngine();
  TCorrectionEngine(const TCorrectionEngine&) = delete;
  TCorrectionEngine& operator=(const TCorrectionEngine&) = delete;

  TZarvoCorrectionKind Kind() const { return fKind; }
  // The kind in use; its kept values, caches and editing mask start afresh.
  void SetKind(TZarvoCorrectionKind Kind);
  // What "Apply" resets for the kind in use.
  void ResetStores();
  void InvalidateCaches();

  TCorrectionControls Controls;
  // The curves of the curve kinds (the dialog's control); null: those kinds change nothing.
  TRGBCurves_Model* Curves = nullptr;
  // The histogram sample and its statistics (the dynamic range kind and the auto stretch).
  const TBitmap* Sample = nullptr;
  const TbeHistogram* Histogram = nullptr;
  // The size the zone size is measured on (the layer's, or the picture's for the background).
  int32_t LayerW = 1, LayerH = 1;

  // The values kept for the chosen channel or range, to put back into Slider1..Slider3; none when
  // the kind keeps none or no channel is chosen.
  std::optional<std::array<int32_t, 3>> StoredSliders() const;
  // Puts S1..S3 into the store of the chosen channel or range (the step does this too).
  void StoreSliders();

  // How far the step of the kind in use reads around a pixel (FilterReach_Whole: the whole area,
  // for the tone maps, masks and statistics taken of the area; 0: pointwise).
  int32_t Reach() const;

  // One step on Bitmap's area R (right and bottom exclusive). Zoom: 1 when applying; Sample: the
  // picture is the histogram sample; Apply: the caches are dropped first.
  void Process(TBitmap& Bitmap, const TRect& R, double Zoom, bool IsSample, bool Apply);

  const THistogramLevels_Rcd& HistoLevels() const { return fHistoLevels_rcd; }
  const TbeBGRGrayintarray& GammaAmounts() const { return Gamma_Amounts; }
  // Tone maps: a fresh map for the sample, else the kept one while the key is the same.
  void GetToneMap(const TBitmap& Picture, int32_t Z, bool IsSample, TBitmap& Dest);
  void GetToneMapDiscrete(const TBitmap& Picture, int32_t N, bool IsSample, TBitmap& Dest);
  // How many tone maps were computed (tests watch the cache through it).
  int32_t ToneMapsComputed() const { return fToneMapsComputed; }

private:
  void Step(TBitmap& Bitmap, const TRect& R, int32_t Z, bool IsSample, bool Apply);

  TZarvoCorrectionKind fKind = ck_GammaLevels;
  THistogramLevels_Rcd fHistoLevels_rcd;
  std::array<std::array<int32_t, 3>, 4> fBalance{};  // [range][red, green, blue]
  TbeBGRGrayintarray Gamma_Amounts{}, LEvels_Amounts_Sh{}, Levels_Amounts_Hi{};
  TToneMap fToneMap;
  TToneMap_Discrete fToneMap_Discrete;
  std::unique_ptr<TBEMask> fEditingMask;
  std::array<int32_t, 9> fEditingMaskKey{};  // what the mask was made of
  std::unique_ptr<Tbitmapeditor> fBE;
  int32_t fToneMapsComputed = 0;
};
