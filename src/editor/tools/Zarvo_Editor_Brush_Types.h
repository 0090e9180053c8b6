// The brush of every painting tool: radius, spacing, opacity, density, hardness and dithering,
// and a square mask of 2 x radius levels (0 lays down full paint, 255 nothing) either generated
// as a round brush or taken from a picture of the brushes folder. The brush can turn its mask,
// hands a grey picture of it to the tool windows and keeps its parameters in the settings
// section "TZarvoBrush".
//
// CurrentBrush lives from CurrentBrush_Create to CurrentBrush_Free; the painting thread makes a
// private copy at every stroke.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Graphics.h"

using tbrushrow = std::vector<uint8_t>;
using tbrusharray = std::vector<tbrushrow>;  // [row][column]
using pbrushrow = uint8_t*;
using tpbrushrowarray = std::vector<pbrushrow>;

class TZarvoBrush : public TObject {
public:
  // Defaults, the brush list from the brushes folder, the settings, then the mask.
  TZarvoBrush();
  // Writes the parameters to the settings.
  ~TZarvoBrush() override;
  TZarvoBrush(const TZarvoBrush&) = delete;
  TZarvoBrush& operator=(const TZarvoBrush&) = delete;

  // Deep copy of the mask (and, when asked, of the unrotated mask) and of the parameters and
  // derived values; the list, the pattern and the events stay. No event fires.
  void AssignParamsAndData(const TZarvoBrush& Source, bool bCopyFixedData);
  // Every file of the folder with a readable picture extension, in natural or plain order; an
  // index beyond the list becomes -1. Fires OnBrushListFilled with no sender.
  void FillBrushList(const std::string& Thefolder, bool comparenatural);
  // A new 24-bit grey picture of the unrotated mask; the caller owns it.
  std::unique_ptr<TBitmap> CreateBMP() const;
  void ForceUpdate() { Update(3); }
  uint8_t GetValue(int32_t i, int32_t j) const { return fData[size_t(i)][size_t(j)]; }
  uint8_t GetValue_Fixed(int32_t i, int32_t j) const { return fData_Fixed[size_t(i)][size_t(j)]; }
  void SetValue(uint8_t Value, int32_t i, int32_t j) { fData[size_t(i)][size_t(j)] = Value; }
  void SetValue_Fixed(uint8_t Value, int32_t i, int32_t j) { fData_Fixed[size_t(i)][size_t(j)] = Value; }
  // The mask turned by alfa radians from the unrotated one (rotations never accumulate).
  void RotateBrush(double alfa);
  // Flag 2: derived values, then OnBrushPropertiesChanged; flag 1: the mask, then
  // OnBrushPictureChanged.
  void Update(int32_t flags);
  void Load_Settings();
  void Save_Settings();

  const tbrusharray& Data_fixed() const { return fData_Fixed; }
  const tbrusharray& Data() const { return fData; }
  // Side of the masks: 2 x radius, at least 2.
  int32_t MaskSize() const { return static_cast<int32_t>(fData.size()); }

  int32_t Radius() const { return fRadius; }
  void SetRadius(int32_t Value);
  int32_t Idx() const { return fIdx; }
  void SetIdx(int32_t Value);
  int32_t Opacity() const { return fOpacity; }
  void SetOpacity(int32_t Value);
  int32_t Hardness() const { return fHardness; }
  void SetHardness(int32_t Value);
  int32_t Dithering() const { return fDithering; }
  void SetDithering(int32_t Value);
  int32_t Density() const { return fDensity; }
  void SetDensity(int32_t Value);
  int32_t StepPerc() const { return fStepPerc; }
  void SetStepPerc(int32_t Value);
  bool LargeSteps() const { return fLargeSteps; }
  void SetLargeSteps(bool Value);
  bool UsePattern() const { return fUsePattern; }
  void SetUsePattern(bool Value) { fUsePattern = Value; }
  TBitmap* Pattern() const { return fPattern; }
  void SetPattern(TBitmap* Value) { fPattern = Value; }
  bool IsCrayon() const { return fIsCrayon; }
  float Density_Fract() const { return fDensity_Fract; }
  int32_t Step() const { return fStep; }
  float Transp_Fract() const { return fTransp_Fract; }
  int32_t Transp() const { return fTransp; }

  TBitmap* fBmp = nullptr;  // not used by the editor
  TStringList BrushList;  // full file names of the brush pictures
  bool Streaming = false;  // the tools window is copying the brush into its controls
  TNotifyEvent OnBrushPictureChanged;
  TNotifyEvent OnBrushPropertiesChanged;
  TNotifyEvent OnBrushListFilled;
  TNotifyEvent OnBrushStreamedIn;

private:
  friend class Tretouchthread;  // indexes the mask through row pointers
  void SetDefaults();
  void CalcProperties();
  void CreateBrushPicture();
  void SizeMasks(int32_t Side);
  void LoadPictureBrush(int32_t radius, int32_t index);
  void GenerateRoundBrush(int32_t a);

  tbrusharray fData_Fixed;
  tbrusharray fData;
  int32_t fRadius = 20;
  int32_t fIdx = -1;        // picture in BrushList; -1 the generated round brush
  int32_t fDensity = 100;
  int32_t fOpacity = 100;
  int32_t fStepPerc = 15;
  bool fUsePattern = false;
  TBitmap* fPattern = nullptr;  // not owned
  int32_t fHardness = 50;
  int32_t fDithering = 50;
  bool fLargeSteps = false;
  bool fIsCrayon = false;
  float fDensity_Fract = 1.0f;
  int32_t fStep = 1;
  float fTransp_Fract = 0.0f;
  int32_t fTransp = 0;
};

// The largest radius the settings may give; larger stored values are taken as this.
constexpr int32_t Brush_MaxRadius = 1000;

extern TZarvoBrush* CurrentBrush;
void CurrentBrush_Create();
void CurrentBrush_Free();
