// The bitmap editor engine: tonal, colour and blend operations on plain 8-, 16-, 24- and 32-bit
// bitmaps, in place, on an edit rectangle.
//
// Conventions every operation keeps (BEEditRows.h implements them once):
// - a bitmap of another format (1, 4, 15 bits, device), or of width or height below 1, is left
//   alone; colour operations also leave 8- and 16-bit bitmaps alone;
// - the edit rectangle is inclusive on all four sides and clipped to the bitmap; Left > Right or
//   Top > Bottom changes nothing; the whole picture is (0, 0, Width - 1, Height - 1);
// - channels processed: the byte of 8-bit pixels, both bytes of 16-bit ones, B, G, R of 24- and
//   32-bit ones; the fourth byte of 32-bit pixels only where an operation says so;
// - Onprogress is called before every 50th row of the rectangle (the first included) with the
//   percentage done, and once more with 0 at the end, also when an exception leaves the
//   operation (the exception then goes on to the caller). Progress always comes from the calling
//   thread, though rows may be spread over the library's cores.
//
// Rectangles elsewhere differ: BE_GetAutoCropRect's fallback answers in its caller's exclusive
// rectangle, and the effects library (pixlib.h) excludes right and bottom.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/curves/QelComps_RGBCurves_Math.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "imaging/core/BlendingEngine.h"
#include "platform/Graphics.h"

class TImgSource;
class TbeHistogram;
class TZL_ProcFilter;

class EBitmapEditorError : public Exception {
  using Exception::Exception;
};

// ---- value types (channel order B, G, R, A, then Gray)
using TbeBGRAbytearray = std::array<uint8_t, 4>;
using TbeBGRAboolArray = std::array<bool, 4>;
using TbeBGRADoublearray = std::array<double, 4>;
using TbeBGRGrayintarray = std::array<int32_t, 4>;
using TbeBGRAGraybytearray = std::array<uint8_t, 5>;
using TbeBGRAGraysinglearray = std::array<float, 5>;
using TbeBGRAGrayintarray = std::array<int32_t, 5>;
using TbeBGRAGrayint64array = std::array<int64_t, 5>;
using TbeBGRAsinglearray = std::array<float, 4>;
using TbeLUT = std::array<uint8_t, 256>;
using TbeLUT2x2 = std::array<uint8_t, 65536>;  // [first * 256 + second]
using TbeLUTarray = std::array<TbeLUT, 4>;     // B, G, R, master
using TbeHueRangeLUT = std::array<uint8_t, 361>;
using TbebyteArray = std::array<uint8_t, 32768>;
using TbeMaskarray = std::vector<std::vector<uint8_t>>;   // [row][column]
using TbeTreshtable = std::vector<std::vector<uint8_t>>;  // [column][row]
using TbeLUTObjFunction = std::function<float(float)>;
using TbeLUTFunction = float (*)(float);
using Tbe5x5array = std::array<int32_t, 25>;  // [(dy + 2) * 5 + (dx + 2)]

struct TbeConvFilter {
  std::vector<std::vector<int32_t>> Rows;
  int32_t DV = 1;
  int32_t FilterSize = 0;
};

struct TBE_DiscreteZone {
  uint8_t Range_Start = 0;
  uint8_t Range_End = 0;
  uint8_t Value = 0;
};

enum TBEMorphFilter { mf_Open, mf_Close, mf_Min, mf_Max };
enum tbe_RemoveNoiseType { rn_Lum, rn_Chroma, rn_LumChroma };
enum tbe_RemoveNoise_Amount_Type { rna_Strong, rna_Normal, rna_Subtle, rna_verysubtle };
enum TbeJpegArtefactsmode { JaBig, JaSmall };
enum TBE_EdgeType : int;

// The settings the automatic noise removal chooses for a picture of W x H.
struct TBE_RemoveNoiseSettings {
  float preblur_radius = 0;
  double BilFilter_Sigma = 0;
  uint32_t BilFilter_Size = 0;
  int32_t SimplifyFilter_amt = 0;
  TBE_EdgeType EdgeType{};
};
TBE_RemoveNoiseSettings BE_RemoveNoiseAutoSettings(int32_t W, int32_t H, tbe_RemoveNoise_Amount_Type amount);

enum TBE_GlowType {
  gt_flu, gt_hikey1, gt_hikey2, gt_mood1, gt_mood2, gt_glow, gt_radiance1, gt_radiance2, gt_radiance3, gt_darkedge
};
enum TBEPencilSketch_ColorMode { cm_none, cm_Huesat, cm_Burn, cm_Stamp };

// The split-light tone tables for amount_Split S and amount_Harsh K (percentages): light pushes
// the tones up, dark pushes them down; S = K = 0 gives the identity.
void BE_SplitLightTables(int32_t S, int32_t K, TbeLUT& light, TbeLUT& dark);

enum Tbebrightmode { bmShadows, bmMidlights, bmHilights, bmAll };
// The same three spaces as the curves control's master curve.
using TbeRGBSpace = TRGBCurves_RGBSpace;
enum TBEChannel_CopyMode {
  chcopy_RedToGreen, chcopy_RedToBlue, chcopy_RedToGreenBlue,
  chcopy_GreenToRed, chcopy_GreenToBlue, chcopy_GreenToRedBlue,
  chcopy_BlueToRed, chcopy_BlueToGreen, chcopy_BlueToRedGreen
};

// The editor's blend modes; each maps to one engine mode (Convert_Blendmode_to_BLENGMode).
enum Tbeblendmode {
  blmnormal, blmoverlay, blmredeye, blmaverage, blmhardlight, blmsoftlight, blmdodge, blmBurn, blmBoost,
  blmReflect, blmGlow, blmHeat, blmFreeze, blmStamp, blmAdditive, blmmultiply, blmscreen, blmdifference,
  blmKeepSaturation, blmKeepSaturation_Half, blmHueSaturation, blmHue, blmRemoveChromaNoise, blmDarker,
  blmLighter, blmNegativeGrayScaleOverlay, blmDissolve, blmMixedHardlight, blmColorOverlay, blmColorize1,
  blmColorize2, blmColorize3, blmDeHaze
};
inline constexpr int32_t BE_BlendModeCount = 33;

// Tonal statistics and corrections of one block of a picture.
struct TBEAdaptiveExposure_Rcd {
  int32_t Contrast_Amt = 0;    // 0..127
  int32_t Brightness_Amt = 0;  // -127..127, positive lightens
  int32_t avg_Gray = 0;
  int32_t min_Gray = 0;
  int32_t max_Gray = 0;
  int32_t avg_Hi = 0, avg_Sh = 0, avg_Mid = 0;
};
// The contrast of the picture the smart shadows' curve is chosen for.
enum TBESmartShadowsMode { ssveryflat, ssFlat, ssMediumContrast, ssHighContrast };
// [block column][block row]
using TBeAdaptiveExposure_CoeffArray = std::vector<std::vector<TBEAdaptiveExposure_Rcd>>;

// Per-channel combinations of two bitmaps.
enum TBECombineMode { cbAdd, cbSub, cbLogAnd };
// The deform brush's four deformations.
enum tbe_deformmode { dmWhirlCW, dmWhirlACW, dmBulge, dmPinch };
// The letters' look in _WriteText: the font colour, or the picture beneath brightened, tinted by
// the font colour, or inverted; teaverageinverted leaves the letters white.
enum TbeTextEffects { teNone, teWater, teWaterColor, teinverted, teaverageinverted };

using TbeProgressEvent = std::function<void(TObject* Sender, int32_t per)>;
using TbeQuickInfoEvent = std::function<void(TObject* Sender, const std::string& sinfo)>;

// ---- unit constants (B, G, R, A)
inline constexpr TbeBGRAsinglearray BE_GrayConsts{0.07f, 0.64f, 0.29f, 0.0f};
inline constexpr TbeBGRAsinglearray BE_RedEyeGrayConsts_Blue{0.33f, 0.56f, 0.11f, 0.0f};
inline constexpr TbeBGRAsinglearray BE_RedEyeGrayConsts_Red{0.36f, 0.52f, 0.12f, 0.0f};

// ---- pixel functions
TColor BGRAtoColor(const TbeBGRAbytearray& TheBGRA);
TbeBGRAbytearray InvertedBGRA(const TbeBGRAbytearray& TheBGRA);
// The largest of B, G, R (every tied one) times 1.55 (at most 255), the others divided by 1.5.
TbeBGRAbytearray AmplifyBGRA(const TbeBGRAbytearray& TheBGRA);
inline uint8_t IntToByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }
int32_t Convert_Blendmode_to_BLENGMode(Tbeblendmode Value);
// Engine numbers outside 0..32 raise EBitmapEditorError.
Tbeblendmode Convert_BLENGMode_to_Blendmode(int32_t Value);

// ---- tone functions (0..255 scale)
float BE_BrightnessValue(Tbebrightmode mode, float level, float amount);
float BE_ContrastValue(float midvalue, float level, float amount);
float BE_UnlinearContrastValue(float level, float amount);
float BE_DarkenShadowsValue(float amount, float level);
float BE_LightenHilightsValue(float amount, float level);
float BE_GammaCurveValue(float x, float amount);
float BE_GammaShiftValue(float amount, float x);
float BE_LabSaturationValue(float amount, float x);

// ---- preset curves: their splines are built once, on first use, by whichever thread comes first
float BE_DarkenShadows_Curve(float x);
float BE_LightenHilights_Curve(float x);
float BE_UnlinearContrastUp_Curve(float x);
float BE_UnlinearContrastDown_Curve(float x);
float BE_FlashSoft_Curve(float x);
float BE_FlashMedium_Curve(float x);
float BE_FlashStrong_Curve(float x);
float BE_FlashMix25_Curve(float x);
float BE_FlashMix35_Curve(float x);
float BE_FlashMix55_Curve(float x);
float BE_FlashMix72_Curve(float x);
float BE_FlashMix80_Curve(float x);
float BE_ReduceHilights_Curve(float x);

enum TBE_PresetCurve {
  pc_StrongDecontrast, pc_StrongContrast, pc_UnlinearContrastDown, pc_UnlinearContrastUp, pc_DarkenShadows,
  pc_LightenHilights, pc_LiftShadows, pc_FlashMedium, pc_FlashStrong, pc_ReduceHilights, pc_FlashSoft
};
inline constexpr int32_t BE_PresetCurveCount = 11;
// The spline of one preset (built on first call).
const TRGBCurves_DSplinevector& BE_PresetSpline(TBE_PresetCurve Curve);

void BE_StrongDecontrast_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_StrongContrast_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_UnlinearContrastDown_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_UnlinearContrastUp_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_DarkenShadows_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_LightenHilights_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_LiftShadows_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_FlashMedium_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_FlashStrong_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_ReduceHilights_CurvePoints(TRGBCurves_DoublePointsarray& pts);
void BE_FlashSoft_CurvePoints(TRGBCurves_DoublePointsarray& pts);
// Master (RGB), then R, G, B curves of the vintage looks.
void BE_Vintage_CrossProcess_CurvePoints(TRGBCurves_DoublePointsarray& rgb, TRGBCurves_DoublePointsarray& r,
                                         TRGBCurves_DoublePointsarray& g, TRGBCurves_DoublePointsarray& b);
void BE_Vintage_1977_CurvePoints(TRGBCurves_DoublePointsarray& rgb, TRGBCurves_DoublePointsarray& r,
                                 TRGBCurves_DoublePointsarray& g, TRGBCurves_DoublePointsarray& b);
void BE_Vintage_Nashville_CurvePoints(TRGBCurves_DoublePointsarray& rgb, TRGBCurves_DoublePointsarray& r,
                                      TRGBCurves_DoublePointsarray& g, TRGBCurves_DoublePointsarray& b);
void BE_Vintage_xpro_CurvePoints(TRGBCurves_DoublePointsarray& rgb, TRGBCurves_DoublePointsarray& r,
                                 TRGBCurves_DoublePointsarray& g, TRGBCurves_DoublePointsarray& b);
void BE_Vintage_walden_CurvePoints(TRGBCurves_DoublePointsarray& rgb, TRGBCurves_DoublePointsarray& r,
                                   TRGBCurves_DoublePointsarray& g, TRGBCurves_DoublePointsarray& b);

// ---- unit procedures
// pf8bit 0, pf16bit 1, pf24bit 2, pf32bit 3, any other 4 (unsupported).
void BE_PixelFormatToIndex(uint8_t& index, const TBitmap& bitmap);
// Other indexes leave both unchanged.
void BE_GetBytesPerPixel(int32_t& bytesPerPixel, int32_t& lastChannel, uint8_t index, bool withAlpha);
void BE_ClipEditRect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, const TRect& rect, int32_t width,
                     int32_t height);
int32_t BE_GetTilesCount(int32_t width, int32_t height, int32_t tileW, int32_t tileH);
void BE_CopyTile(TBitmap& source, TBitmap& dest, int32_t tileW, int32_t tileH, int32_t n);
void BE_SetGrayPalette(TBitmap& bitmap);
// dest becomes a copy of the clipped inclusive rectangle (B, G, R only for 32 bits).
void BE_CopyBitmapRect(TBitmap& dest, const TBitmap& source, const TRect& rect);
bool BE_PointInBitmap(const TPoint& point, const TBitmap* bitmap);
void BE_BitmapToByteArray(TbeMaskarray& array, const TBitmap& bitmap);
void BE_ByteArrayToBitmap(TBitmap& bitmap, const TbeMaskarray& array);
// The content inside a uniform border, inclusive; with no content the rectangle passed in with
// Right - 1 and Bottom - 1 (its caller's rectangle is exclusive). Nothing for a tolerance outside
// 0..255 or an unsupported bitmap.
void BE_GetAutoCropRect(const TRect& rect, const TBitmap* bitmap, int32_t tolerance, TRect& result);
// The size _Rotate_float with bFitInWindow gives a W x H picture turned by alpha_angle radians (0 x 0
// where it gives nothing); sized before anything is made, in 64 bits.
void BE_RotatedSize(int64_t W, int64_t H, float alpha_angle, int64_t& W2, int64_t& H2);
void BE_ShiftPixelHSL(uint8_t& R, uint8_t& G, uint8_t& B, float dH, float dL, float dS);
TColor BE_ColorToWeightedGray(TColor color);
TColor BE_ColorToAverageGray(TColor color);
// pixel brought to the lightness of reference (weights 0.3, 0.6, 0.1; + 1 in the divisor).
TbeBGRAbytearray BE_LuminanceRestore(const TbeBGRAbytearray& reference, const TbeBGRAbytearray& pixel);
TbeLUTObjFunction BE_LUTFunctionAdapter(TbeLUTFunction Function);
void BE_BitmapToMixedLum8(TBitmap& bitmap);
// The bitmap keeps its size and becomes 8-bit: each pixel one field of its block's record (type
// 0 contrast, 1 brightness + 127, 2 average, 3 shadows, 4 highlights, 5 midtones); bBlur blurs it.
void BE_AdaptiveCoeffsToBitmap(const TBeAdaptiveExposure_CoeffArray& coeffs, uint8_t type, TBitmap& bitmap,
                               int32_t tilesize, float radius, bool bBlur);
// Gaussian blur of the whole bitmap, or of a rectangle, with a temporary editor.
void BE_BlurBitmap(TBitmap* bitmap, double radius);
void BE_BlurBitmapRect(TBitmap* bitmap, const TRect& rect, double radius);
// count must be zones.size(): EBitmapEditorError otherwise.
void BE_MakeDiscreteZones(std::vector<TBE_DiscreteZone>& zones, int32_t count);

// One strength of the quick fix: read as value / max of the step's full scale (min is never read).
struct TBEQuickFixRecord_Integer {
  int32_t value = 0;
  int32_t min = 0;
  int32_t max = 0;
};
struct TBEQuickFixRecord {
  TbeBGRAGraybytearray param_Stretch_Min{};
  TbeBGRAGraybytearray param_Stretch_Max{};
  TBEQuickFixRecord_Integer param_AutoStretch;
  TBEQuickFixRecord_Integer param_Gamma;
  TBEQuickFixRecord_Integer param_Contrast;
  TBEQuickFixRecord_Integer param_Saturation;
  TBEQuickFixRecord_Integer param_ColorCast;
  TBEQuickFixRecord_Integer param_FillLight;
  TBEQuickFixRecord_Integer param_BackLight;
  TBEQuickFixRecord_Integer param_Levels_Shadows;
  TBEQuickFixRecord_Integer param_Levels_HighLights;
};

enum TBEClarifyMode { cmSubtle, cmStrong };

// The hourglass for the length of a scope, through the hook the user interface set (true: show
// it, false: back to the default cursor); engines never touch the interface themselves.
class TbeBusyCursor {
public:
  explicit TbeBusyCursor(const std::function<void(bool)>& hook);
  ~TbeBusyCursor();
  TbeBusyCursor(const TbeBusyCursor&) = delete;
  TbeBusyCursor& operator=(const TbeBusyCursor&) = delete;

private:
  const std::function<void(bool)>& fHook;
};

// What the automatic sharpening derives from the size of a picture of W x H.
struct TBE_AutoSharpenSettings {
  double radius = 0;
  float amount = 0;
  uint8_t threshold = 0;
  int32_t MicroSharpen_amt = 0;
  int32_t black_boost = -5;
  int32_t white_boost = -10;
  int32_t mask_radius = 0;
};
TBE_AutoSharpenSettings BE_AutoSharpenSettings(int32_t W, int32_t H);

// What the enhancement presets derive from the size of a picture of W x H.
struct TBE_AutoEnhanceSettings {
  int32_t sigma4 = 0;          // contrast mask of preset 4
  int32_t lumvar_radius5 = 0;  // luminance-variation mask of preset 5
  int32_t sigma5 = 0;          // second contrast mask of preset 5
  int32_t blocksize6 = 0;      // adaptive exposure of preset 6
  int32_t radius7 = 0;         // tone-range mask of preset 7
  int32_t blocksize7 = 0;      // adaptive exposure of preset 7
  int32_t sigma7 = 0;          // contrast mask of preset 7
  int32_t sigma8 = 0;          // contrast mask of preset 8
};
TBE_AutoEnhanceSettings BE_AutoEnhanceSettings(int32_t W, int32_t H);

class Tbitmapeditor : public TObject {
public:
  // A companion not given is made and owned: a bridge that initialises per call, an engine with
  // opacity base 255 and no table built in advance.
  Tbitmapeditor();
  Tbitmapeditor(TImgSource* theImgSource, TBlendingEngine* theblendengine);
  ~Tbitmapeditor() override;
  Tbitmapeditor(const Tbitmapeditor&) = delete;
  Tbitmapeditor& operator=(const Tbitmapeditor&) = delete;

  TBlendingEngine* AttachedBlendEngine() const { return fAttachedBlendEngine; }
  TImgSource* AttachedImgSource() const { return fAttachedImgSource; }
  const TbeProgressEvent& Onprogress() const { return fOnprogress; }
  void SetOnprogress(TbeProgressEvent Value) { fOnprogress = std::move(Value); }

  // This editor's red-eye gray weights (B, G, R, A); each editor keeps its own, so the batch
  // thread's editors and the user interface's do not write each other's.
  const TbeBGRAsinglearray& RedEyeGrayConsts() const { return fRedEyeGrayConsts; }
  void SetRedEyeGrayConsts(TColor eyecolor);

  // ---- blending through the attached engine (the fourth byte of a result is 0)
  TbeBGRAbytearray BlendPixel(const TbeBGRAbytearray& backBGRA, const TbeBGRAbytearray& foreBGRA, int32_t intAmt,
                              int32_t BLENG_BLIDX, int32_t channels, int32_t MixBlendAmount) const;
  TbeBGRAbytearray BlendPixel_Legacy(const TbeBGRAbytearray& backBGRA, const TbeBGRAbytearray& foreBGRA,
                                     int32_t inttras, Tbeblendmode blendmode, int32_t channels,
                                     int32_t MixBlendAmount) const;
  int32_t BlendChannel_Legacy(int32_t backchan, int32_t forechan, int32_t inttras, Tbeblendmode blendmode) const;

  // ---- lookup table builders
  void GenerateNoChangeLUT(TbeLUT& theLUT) const;
  void GetGammaLUT(TbeLUT& theLUT, float oldgamma, float newgamma) const;
  void GetBrightnessLUT(TbeLUT& theLUT, int32_t amount, Tbebrightmode brightnessmode) const;
  void GetSaturationLUT(TbeLUT2x2& theLUT, int32_t amount) const;
  void GetContrastLUT(TbeLUT& theLUT, int32_t amount, int32_t midvalue) const;
  void GetUnlinearContrastLUT(TbeLUT& theLUT, int32_t amount) const;
  void GetDarkenShadows_OnlyLUT(TbeLUT& theLUT, int32_t amount) const;
  void GetLightenHilights_OnlyLUT(TbeLUT& theLUT, int32_t amount) const;
  void GetGammaLevels_LUT(TbeLUT& theLUT, float oldgamma, float newgamma, int32_t amount_sh, int32_t amount_hi) const;
  void GethistostretchLUT(TbeLUT& theLUT, int32_t minvalue, int32_t maxvalue) const;
  void GetThresholdLUT_shadows(TbeLUT& LUT, int32_t thresh) const;
  void GetThresholdLUT_hilights(TbeLUT& LUT, int32_t thresh) const;
  void GetLutfromCoef(TbeLUT& LUT, double coef) const;
  void GetLUTfromFunction(TbeLUT& LUT, const TbeLUTObjFunction& LutFunction) const;
  void GetLUTFromFunction(TbeLUT& LUT, TbeLUTFunction LutFunction) const;
  // The clamped curve of the points, shaping weights 0.15 and 0.65, by Algorithm.
  void GetLUTfromCurvePoints(TbeLUT& LUT, const TRGBCurves_DoublePointsarray& points,
                             std::string_view Algorithm = RGBCurves_DefaultAlgorithm) const;
  void GetUnsharpMaskLUT(TbeLUT2x2& theLUT, float amount, int32_t MicroSharpen_amt, int32_t white_boost,
                         int32_t black_boost, int32_t threshold) const;
  void GetUSMThresholdTable(int32_t radius, TbeTreshtable& treshtable, const TBitmap& bit) const;
  // The plain spline of a copy of the points.
  TbeLUTObjFunction GetInterpObjFunctionfromPoints(const TRGBCurves_DoublePointsarray& points) const;

  // ---- table appliers and curves
  void _ApplyLUT1x1toGray(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect);
  void _ApplyLUT1x1toHue(const TbeHueRangeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect);
  // 24- and 32-bit pictures (the alpha byte stays).
  void _ApplyLUT1x1toLum(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect);
  void _ApplyLUT1x1toMixedGrayLum(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect, int32_t MixedAmt);
  TbeBGRAbytearray GetMixedGrayLum_NewValue(const TbeBGRAbytearray& BGRA, const TbeLUT& LUT1x1, int32_t mixedAmt,
                                            int32_t readby) const;
  void _ApplyLUT1x1toMaster(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect, TbeRGBSpace CSpace,
                            int32_t MixedAmt);
  void _ApplyLUT1x1toMaster_Default(const TbeLUT& LUT1x1, TBitmap* bitmap, TRect EditRect, bool bLum);
  void _ApplyLUTs1x1toBGRGray(const TbeLUTarray& BGRGrayLUTs, TBitmap* bitmap, TRect EditRect, bool bLum,
                              bool bPreserveLum);
  void _ApplyCurvesbyPoints(TBitmap* bitmap, TRect editrect, const TRGBCurves_DoublePointsarray& Rpoints,
                            const TRGBCurves_DoublePointsarray& GPoints, const TRGBCurves_DoublePointsarray& BPoints,
                            const TRGBCurves_DoublePointsarray& RGBPoints, bool bLum,
                            std::string_view Algorithm = RGBCurves_DefaultAlgorithm);
  void _ApplyCurvesbyFunction(TBitmap* bitmap, TRect editrect, const TbeLUTObjFunction& RFunction,
                              const TbeLUTObjFunction& GFunction, const TbeLUTObjFunction& BFunction,
                              const TbeLUTObjFunction& RGBFunction, bool bLum);
  void _ApplyCurvesbyFunction(TBitmap* bitmap, TRect editrect, TbeLUTFunction RFunction, TbeLUTFunction GFunction,
                              TbeLUTFunction BFunction, TbeLUTFunction RGBFunction, bool bLum);
  void _ApplyCoefs(TBitmap* bitmap, TRect editrect, const TbeBGRADoublearray& coefs, bool bPReserveLum);

  // ---- tonal and colour adjustments
  void _ChangeGamma(TBitmap* bitmap, TRect EditRect, float oldgamma, float newgamma);
  void _ChangeGammaInt(TBitmap* bitmap, TRect EditRect, int32_t amount);
  void _ChangeGammas(TBitmap* bitmap, TRect EditRect, float basegamma, const TbeBGRGrayintarray& gammaamount,
                     bool blum);
  void _ChangeGamma_Levels_Channels(TBitmap* bitmap, TRect EditRect, float basegamma,
                                    const TbeBGRGrayintarray& gammaamount, const TbeBGRGrayintarray& shadowsamount,
                                    const TbeBGRGrayintarray& hilightsamount, bool blum);
  void _ChangeBrightness(TBitmap* bitmap, TRect EditRect, int32_t amount, Tbebrightmode brightnessmode);
  void _ChangeBrightness_NoClipping(TBitmap* bitmap, TRect EditRect, int32_t amount, Tbebrightmode brightnessmode);
  void _ChangeContrast(TBitmap* bitmap, TRect EditRect, int32_t midvalue, int32_t amount);
  void _ChangeChannelsIntensities(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamount,
                                  Tbebrightmode brightnessmode);
  void _RGBChannels(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamount, bool preservelum);
  void _RGBColorBalance(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamount,
                        Tbebrightmode brightnessmode);
  // The four amount sets live for this call only.
  void _NewRGBColorBalance(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& BGRAamounts,
                           const TbeBGRGrayintarray& BGRAamountm, const TbeBGRGrayintarray& BGRAamounth,
                           const TbeBGRGrayintarray& BGRAamounta);
  void _ChangeSaturation(TBitmap* bitmap, TRect EditRect, int32_t amount);
  // bVivacity: the old pixels return through a mask of their saturation (dull colours gain most).
  void _ChangeSaturation_RGB(TBitmap* bitmap, TRect EditRect, const TbeBGRGrayintarray& Amounts, bool bVivacity);
  void _ChangeSaturation_LAB(TBitmap* bitmap, TRect EditRect, int32_t Amount_A, int32_t Amount_B, bool bVivacity);

  // ---- blends and pixel adjustments
  // The foreground's top-left at blendfrompoint; editrect inclusive and clipped to both bitmaps.
  void _Blend(TBitmap* forebmp, TBitmap* backbmp, TPoint blendfrompoint, TRect editrect, int32_t amount,
              Tbeblendmode blendmode, int32_t MixBlendAmount);
  void _BlendDissolve(TBitmap* forebmp, TBitmap* backbmp, TPoint blendfrompoint, TRect editrect, int32_t amount,
                      Tbeblendmode blendmode, int32_t fadeamt);
  void _Negative(TBitmap* bitmap, TRect EditRect);
  void _HueShift(TBitmap* bitmap, TRect editrect, int32_t amount);
  void _ChangeHVS(TBitmap* bitmap, TRect EditRect, double DeltaH, double DeltaS, double DeltaV);
  void _ChangeShadowsHilights(TBitmap* bitmap, TRect editrect, int32_t shadowsamount, int32_t hilightsamount,
                              bool blum);
  // 24- and 32-bit pictures.
  void _grayscale(TBitmap* bitmap, TRect editRect);
  void _UnlinearContrast(TBitmap* bitmap, TRect EditRect, int32_t amount, bool blum);

  // ---- colour fills
  void _ApplyColor(TBitmap* bitmap, TRect EditRect, TColor color, int32_t amount, Tbeblendmode blendmode);
  void _ColorizeOver(TBitmap* bitmap, TRect EditRect, TColor color, int32_t amount);
  void _Channels_Copy(TBitmap* bitmap, TRect EditRect, TBEChannel_CopyMode copymode);

  // ---- convolution
  void _GetConvFilterfromArray(Tbe5x5array& PF, int32_t& DV, const std::vector<int32_t>& values) const;
  void _ConvFilterChoice(int32_t& Dv, Tbe5x5array& PF, int32_t numero) const;
  void _Convolution5x5(TBitmap* bmp, TRect editrect, const Tbe5x5array& PF, int32_t DV);
  void _ApplyCONVFilter(TBitmap* bmp, TRect editrect, int32_t FilterNumber);
  // Kernels of any size are not supported: the bitmap stays as it is.
  void _ConvolutionAnyxAny(TBitmap* bmp, TRect editrect, const TbeConvFilter& FilterData, int32_t DV);

  // ---- shared blur, resize, stretch and equalisation
  // The filter library's Gaussian (sigma = radius) through _ImgSrc_GBlur; radius 0 or less does
  // nothing.
  void _GaussianBlur(TBitmap* bitmap, TRect editRect, double radius);
  // Nearest pixel: target row y takes source row Trunc(y * H / newheight), the same for columns.
  void _FastResize(TBitmap* bitmap, int32_t newwidth, int32_t newheight);
  // The analyser's limits and averages (picture scale on); the Gray entries in the last three.
  void Getautohistogramvalues(bool grayonly, const TBitmap* bitmap, TRect editrect, TbeBGRAbytearray& minBGRA,
                              TbeBGRAbytearray& maxBGRA, TbeBGRAbytearray& avBGRA, uint8_t& mingray,
                              uint8_t& maxgray, uint8_t& avgray) const;
  void Getgrayautohistogramvalues(const TBitmap* bitmap, TRect editrect, uint8_t& mingray, uint8_t& maxgray,
                                  uint8_t& avgray) const;
  // Levels minvalue..maxvalue stretched to 0..255 on every processed channel; an empty range
  // (maxvalue <= minvalue, a flat picture) leaves the levels as they are.
  void _grayhistostretch(TBitmap* bitmap, TRect editrect, int32_t minvalue, int32_t maxvalue);
  // The processing component's automatic equalisation of the whole bitmap (24 bits; 8- and 32-bit
  // pictures are equalised through a 24-bit copy and keep their format and fourth byte).
  void _Equalize_Auto(TBitmap* bitmap);

  // ---- adaptive exposure: block statistics (gray levels by BE_GrayConsts)
  void GetAdaptiveExposureValues(const TBitmap* bitmap, TRect editRect, TBEAdaptiveExposure_Rcd& AdaptExposure_Rcd) const;
  void GetAdaptiveExposureValues_STDDev(const TBitmap* bitmap, TRect editRect, int32_t amount,
                                        int32_t brightness_amplification,
                                        TBEAdaptiveExposure_Rcd& AdaptExposure_Rcd) const;
  // Blocks of blocksize x blocksize over the whole picture, the last ones cut at the edges.
  void GetAdaptiveExposure_Coefs(TBeAdaptiveExposure_CoeffArray& coeffarray, const TBitmap* thebmp,
                                 int32_t blocksize, int32_t amount, int32_t brightness_amplification) const;
  // Each pixel's luminance corrected by the smooth contrast (and, with bSmartDecontrast,
  // brightness) maps of the picture's blocks; hue and saturation kept. 24- and 32-bit pictures;
  // blocksize 0 or less does nothing.
  void _AdaptiveExposure(TBitmap* bitmap, TRect editRect, bool bSmartDecontrast, int32_t amount,
                         int32_t brightness_amplification, int32_t blocksize, bool bHardlight_Original);
  // The contrast map alone; bLum has no effect.
  void _AdaptiveContrast(TBitmap* bitmap, TRect editRect, int32_t amount, int32_t blocksize, bool bLum);
  // Shadows brightened by the mode's flash curve and highlights tamed (at half amountHi) through a
  // shadows-and-midtones mask of the rectangle; bPreserveClipping has no effect.
  void _SmartShadowsHilights(TBitmap* bitmap, TRect EditRect, int32_t amountSh, int32_t amountHi, int32_t radius,
                             TBESmartShadowsMode mode, bool bLum_Sh, bool bLum_Hi, bool bPreserveClipping,
                             bool bDownSample);

  // ---- texture, lens correction and borders
  // The texture, tiled from the picture's origin, blended over the inclusive rectangle with the
  // engine's mode blendtype (negative: 0) at opacity Round(amount * 2.55); 24- and 32-bit
  // pictures only (a 32-bit picture keeps its fourth byte).
  void _Texturize(TBitmap* bitmap, TRect editrect, int32_t amount, int32_t blendtype, const TBitmap* mytexture);
  // Makes room for the negative coefficients with borders of grey Border_Color, then stretches
  // the picture radially (the same A, B, C, D for every channel); uncovered pixels take grey
  // AlphaNot_Value.
  void _LensCorrection(TBitmap* bitmap, double A, double B, double C, double D, uint8_t AlphaNot_Value,
                       uint8_t Border_Color);
  // The picture, made 24-bit, grows by the four widths filled with bordercolor.
  void _addBorders(TBitmap* bitmap, int32_t sin, int32_t sup, int32_t destro, int32_t inf, TColor bordercolor);

  // ---- artistic filters
  // The picture kept along its Canny edges: amount % multiplies the light-on-black edges over it.
  void _Artistic_Trace(TBitmap* bitmap, TRect EditRect, int32_t amount, double UsmRadius, double Sigma,
                       double LowValue, double HighValue);
  // A bevel Amount pixels deep along the picture's four borders (only inside the rectangle), the
  // sides coloured by bmode 0..5 from lightcolor and a dark gray; other bmode values change
  // nothing.
  void _FilterButtonize(TBitmap* BMP, TRect EditRect, int32_t Amount, int32_t bmode, TColor lightcolor);
  void _FilterNegativeVariation1(TBitmap* bitmap, TRect EditRect, TColor color, int32_t amount,
                                 Tbeblendmode blendmode);
  // Light tones pushed up (dark ones down below Range_Min) through tone-range masks; Range_Max is
  // not used.
  void _Filter_SplitLight(TBitmap* bitmap, TRect EditRect, int32_t amount_Split, int32_t amount_BuildUp,
                          int32_t amount_Harsh, int32_t amount_Blend, int32_t amount_Radius, uint8_t Range_Min,
                          uint8_t Range_Max);
  void _Filter_Radiance_Glow(TBitmap* bitmap, TRect EditRect, int32_t amount, double Radius, int32_t contrastAmt,
                             int32_t SaturationAmt, TBE_GlowType glowType);

  // ---- painterly and drawing filters
  // Recipes of edge masks, the library's oil paint and the unsharp mask.
  void _WaterColor(TBitmap* bitmap, TRect EditRect, int32_t BrushSize, double BlurAmt, Tbeblendmode blendmode,
                   int32_t blendAmt);
  void _OilPAint1(TBitmap* bitmap, TRect EditRect, uint32_t BrushSize, uint32_t MaxDensity,
                  int32_t PaletteSimplification);
  void _OilPAint2(TBitmap* bitmap, TRect EditRect, uint32_t BrushSize, uint32_t MaxDensity,
                  int32_t PaletteSimplification);
  void _OilPAint_Pro(TBitmap* bitmap, TRect EditRect, uint32_t BrushSize, uint32_t MaxDensity,
                     int32_t PaletteSimplification);
  // The lightness reduced to NumberOfColors palette colours (ordered dither), hue and saturation kept.
  void _PaletteSimplification(TBitmap* bitmap, TRect EditRect, int32_t NumberOfColors);
  // The lightness cut into NumberOfZones even zones, hue and saturation kept.
  void _ZonesSimplification(TBitmap* bitmap, TRect EDitRect, int32_t NumberOfZones);
  // Black outlines along the edges; UsmAmt is not used.
  void _CartoonizeFilter(TBitmap* bitmap, TRect EditRect, double UsmRadius, double UsmAmt);
  void _Charcoal(TBitmap* bitmap, TRect EditRect, double UsmRadius, double UsmAmt);
  void _CrayonFilter(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t Painted_Amt, int32_t Gamma,
                     int32_t ShadowLEvel, int32_t Highlight_Level);
  // et_canny and et_gblurdiff draw with the Canny and the blur-difference edges; cm_Burn and
  // cm_Stamp leave the sketch gray.
  void _PencilSketchFilter(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t Gamma, int32_t ShadowLEvel,
                           int32_t Highlight_Level, TBEPencilSketch_ColorMode colormode, TBE_EdgeType edgesmode);
  // The library's scribble; nothing without a bridge.
  void _ScribbleFilter(TBitmap* bitmap, TRect EditRect, uint32_t Dark, uint32_t Mode, uint32_t bFilterFirst);

  // ---- noise removal (smooth a copy, blend it back through a mask of where it may act)
  // Each pixel mixed with its blur by how close they are: flat noise takes the blur, edges (a
  // channel sum 51 or more away from the blur) stay. The first row and column and the last two
  // of each stay; fewer than 4 rows or columns change nothing.
  void _RemoveRGBNoise(TBitmap* bitmap, TRect editrect, float radius);
  void _RemoveRGBNoiseWeighted(int32_t amount, TBitmap* bitmap, TRect editrect);
  // Bilateral and simplified copies (luminance) and a smoothed colour (chroma) blended back where
  // the picture is flat and has no edges.
  void _RemoveNoise(TBitmap* bitmap, TRect editrect, float preblur_radius, double BilFilter_Sigma,
                    uint32_t BilFilter_Size, int32_t SimplifyFilter_amt, TBE_EdgeType EdgeType,
                    tbe_RemoveNoiseType removenoise_type);
  void _RemoveNoise_AUTO(TBitmap* bitmap, TRect editrect, tbe_RemoveNoiseType removenoise_type,
                         tbe_RemoveNoise_Amount_Type remove_Amount_type);
  // Dark areas take a blur of the rectangle (inclusive), bright ones keep their detail.
  void _RemoveJpegArtefacts(TBitmap* bitmap, TRect editrect, TbeJpegArtefactsmode mode);
  void _Skin_Cleanup(TBitmap* bitmap, TRect EditRect, TColor skin_tone, double smooth_radius, float selectivity,
                     int32_t strength);
  // Pixels near aColor take a blur of the rectangle, except along the Sobel edges.
  void _SmoothByColor(TBitmap* bitmap, TRect EditRect, TColor aColor, double smooth_radius, float Selectivity_HUE,
                      float Selectivity_SAT, float Selectivity_LUM, int32_t strength);
  // Colour fringes along strong detail pulled to gray; the second keeps the correction to the
  // edges the picture's shifted differences find (Selectivity 0..100 raises their threshold).
  void _RemoveChromaticAberration1(TBitmap* bitmap, TRect EditRect, int32_t EdgesSize);
  void _RemoveChromaticAberration2(TBitmap* bitmap, TRect EditRect, int32_t EdgesSize, int32_t Selectivity);
  // Whole picture, 24 and 32 bits: pixels whose hue differs from their blurred surroundings
  // (colour fringes) are pulled towards gray.
  void _ApplyChromaticAberration_Correction(TBitmap* bitmap, int32_t edgesize);
  // The library's bilateral filter where the picture is locally flat: Selectivity 0 uses a
  // local-threshold radius of FilterSize, 100 a radius of 1.
  void _Selective_BilateralFilter(TBitmap* bitmap, TRect EditRect, uint32_t FilterSize, uint32_t FilterType,
                                  double Sigma, int32_t Selectivity);

  // ---- edge, threshold and morphology filters
  // Most work on a copy of the clipped rectangle and draw it back at the rectangle's corner (B, G,
  // R only on 32 bits). A radius above 1 widens the found edges with _ExpandEdges (bSmooth).
  // The picture half-mixed with the negative of its blur: flat areas go to middle gray.
  void _HighPass_Filter(TBitmap* bitmap, TRect EditRect, double Radius);
  void _MorphFilter(TBitmap* bitmap, TRect EditRect, TBEMorphFilter morphFilter, uint32_t windowSize);
  // Whole bitmap: blurred by Size, equalised, then cut at ThresholdValue (clamped to 0..255).
  void _ExpandEdges(TBitmap* bitmap, int32_t Size, int32_t ThresholdValue, bool bSmooth);
  // The threshold byte 150 - 5 * detailLevel is clamped to 0..255.
  void _FindEdgesFilter1(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t detailLevel, bool bInvert);
  void _FindEdgesFilter2(TBitmap* bitmap, TRect EditRect, double UsmRadius, int32_t detailLevel, bool bInvert);
  void _FindEdgesFilter_Sobel(TBitmap* bitmap, TRect EditRect, double UsmRadius, bool bInvert);
  // Each channel becomes |picture - blur|: black on flat areas (white with bInvert).
  void _FindEdgesFilter_gblurdiff(TBitmap* bitmap, TRect EditRect, double Radius, bool bInvert);
  // Dark edges on white.
  void FindEdges_CannyEdges(TBitmap* bitmap, TRect EditRect, double USMRadius, double Sigma, double LowValue,
                            double HighValue);
  // Every processed channel becomes LUT[gray] (8-bit pixels: their value; 16-bit pictures are left
  // alone). bInvert has no effect.
  void _ApplyThresholdLut_ToGray(TBitmap* bitmap, TRect EditRect, const TbeLUT& LUT, bool bInvert);
  // Every processed channel byte c becomes LUT[c]. bInvert has no effect.
  void _ApplyThresholdLut_ToRGB(TBitmap* bitmap, TRect EditRect, const TbeLUT& LUT, bool bInvert);
  // Gray <= VMin black, >= VMax white, the gray itself between.
  void _CutBelowMin_AboveMax_Threshold(TBitmap* bitmap, TRect EditRect, uint8_t VMin, uint8_t VMax, bool bInvert);
  // Gray <= V black, the gray itself above.
  void _CutBelowThreshold(TBitmap* bitmap, TRect EditRect, uint8_t V, bool bInvert);
  // The table of _CutBelowMin_AboveMax_Threshold on each channel.
  void _CutThresholdFilter(TBitmap* bitmap, TRect EditRect, uint8_t VMin, uint8_t VMax);
  // ---- library filters (the bridge's filters on a copy of the clipped rectangle)
  // Runs the descriptor's filter, chosen by its exact Name, on a copy of the rectangle and copies
  // the result back (B, G, R only on 32 bits: the editor's fourth byte is never filtered). An
  // unknown name, a 16-bit picture or an editor without a bridge leaves the picture as it is; an
  // error of the filter reaches the caller with the picture unchanged. Rows are top-down: a
  // centre given in picture coordinates is that pixel.
  void _ImgSrc_GeneralProcess(TZL_ProcFilter* aFilter, TBitmap* bitmap, const TRect& EditRect);
  // Sigma 0 does nothing.
  void _ImgSrc_GBlur(TBitmap* bitmap, const TRect& EditRect, double Sigma);
  // Centres in picture coordinates; Amount 0..1.
  void _ImgSrc_ZoomBlur(TBitmap* bitmap, const TRect& EditRect, int32_t Center_X, int32_t Center_Y, double Amount);
  // Angle in radians, counter-clockwise on screen.
  // Shown: when not empty, the exclusive part of the picture the caller shows; the rest of
  // EditRect is read but not worked out.
  void _ImgSrc_RadialBlur(TBitmap* bitmap, const TRect& EditRect, int32_t Center_X, int32_t Center_Y, double Quality,
                          double Angle, const TRect& Shown = TRect{});
  void _ImgSrc_MotionBlur(TBitmap* bitmap, const TRect& EditRect, double Sigma, double Angle);
  // 8-bit pictures only: EAssertionFailed otherwise, nothing changed. Low and High are fractions
  // of the strongest gradient.
  void _ImgSrc_CannyEdges8Bits(TBitmap* bitmap, const TRect& EditRect, double Sigma, double LowValue, double HighValue);
  void _ImgSrc_DustScratches(TBitmap* bitmap, const TRect& EditRect, uint32_t FilterSize, uint32_t Threshold,
                             double Amount);
  void _ImgSrc_BilateralFilter(TBitmap* bitmap, const TRect& EditRect, uint32_t FilterSize, uint32_t FilterType,
                               double Sigma);
  // Amount 0..1 of the way to the median.
  void _MedianFilter(TBitmap* bitmap, const TRect& EditRect, uint32_t FilterSize, double Amount);
  void _ImgSrc_OilPAint(TBitmap* bitmap, const TRect& EditRect, uint32_t BrushSize, uint32_t MaxDensity);
  void _ImgSrc_ContrastMask(TBitmap* bitmap, const TRect& EditRect, uint32_t BlendMode, double Sigma);
  void _ImgSrc_AdjustBrightnessContrast2(TBitmap* bitmap, const TRect& EditRect, double Brightness, double Contrast,
                                         double CurvePower);
  void _ImgSrc_AdaptiveUSM(TBitmap* bitmap, const TRect& EditRect, uint32_t Threshold, double Amount, uint32_t Mode);
  void _ImgSrc_WaterColor(TBitmap* bitmap, const TRect& EditRect, double BlurAmt);
  void _Imgsrc_HalfTone(TBitmap* bitmap, const TRect& EditRect, uint32_t dotsize, bool bsmooth);
  void _ImgSrc_StippleFilter(TBitmap* bitmap, const TRect& EditRect, uint32_t Size, uint32_t Filter, uint32_t Mode);

  // ---- rotation, box transformation and combining (8-, 16-, 24- and 32-bit; whole pixels, the
  // fourth byte included). Uncovered pixels take the first bytes of EmptyBGRA.
  // Turns the picture counter-clockwise on screen by a positive angle (degrees; radians for
  // _Rotate_float) about Center; the picture's middle pixel (Width div 2, Height div 2) stands for
  // its centre line, so quarter turns about it are exact. bFitInWindow enlarges the bitmap to hold
  // the turned picture, which keeps its centre in the middle.
  void _Rotate(TBitmap* bitmap, double angle, bool bFitInWindow, TPoint Center, const TbeBGRAbytearray& EmptyBGRA);
  void _Rotate_float(TBitmap* bitmap, float alpha_angle, bool bFitInWindow, TPoint Center,
                     const TbeBGRAbytearray& EmptyBGRA);
  // Maps the picture into the quadrilateral whose corners move inwards by Box's four offsets.
  void _Transformation_Box(TBitmap* bitmap, const TRect& Box, const TbeBGRAbytearray& EmptyBGRA);
  // bmp_src combined into bmp_tgt channel by channel (not the fourth byte); the processed range
  // never reads outside the source.
  void _Combine(TBECombineMode mode, uint8_t Alpha_Const, TBitmap* bmp_tgt, TBitmap* bmp_src, int32_t src_X,
                int32_t src_Y, int32_t tgt_X, int32_t tgt_Y, TRect editrect, TRect& resultRect);

  // ---- text with effects: thetext's box top-left at topleftpoint, cut at the picture's edges;
  // transparence 0 opaque, 100 invisible. 24- and 32-bit pictures.
  void _WriteText(TBitmap* bitmap, TPoint topleftpoint, const std::string& thetext, const TFont& textfont,
                  TbeTextEffects texteffects, int32_t transparence);
  // The water-colour channel intensities (B, G, R, master 0) of a font colour.
  static TbeBGRGrayintarray WriteText_WaterColorIntensities(TColor fontcolor);

  // ---- deform brush: the square of side 2 radius + 1 around Pt_Move sampled from buffer (the
  // unchanged picture, same size and format), clipped to EditRect (inclusive), the bitmap and the
  // buffer. Pt_start and antialiasvalue are not used.
  void _deform(TBitmap* bitmap, const TBitmap* buffer, TRect EditRect, TPoint Pt_start, TPoint Pt_Move,
               int32_t RatioVal, int32_t radius, tbe_deformmode dmode, int32_t antialiasvalue);

  // ---- vintage looks and gradient map (24- and 32-bit)
  // Each pixel's gray picks a gradient entry blended over it with engine mode BLENG_BLIDX at
  // amount percent of the entry's opacity.
  void _GradientReplace(TBitmap* bitmap, TRect EditRect, int32_t BLENG_BLIDX, int32_t amount,
                        const Tgradientarray& gradientarray);
  void _Vintage_Lomo(TBitmap* bitmap, TRect EditRect);
  void _Vintage_CrossProcess(TBitmap* bitmap, TRect EditRect);
  void _Vintage_1977(TBitmap* bitmap, TRect EditRect);
  void _Vintage_Nashville(TBitmap* bitmap, TRect EditRect);
  void _Vintage_xpro(TBitmap* bitmap, TRect EditRect);
  void _Vintage_walden(TBitmap* bitmap, TRect EditRect);

  // ---- unsharp mask and pixel shift
  // Lightness sharpened against a blur of the clipped rectangle through GetUnsharpMaskLUT, every
  // channel scaled by one ratio so the hue stays; a mode other than blmnormal blends the result
  // over the picture at full opacity.
  void _UnsharpMask(TBitmap* bitmap, TRect EditRect, double radius, float amount, Tbeblendmode blendmode,
                    uint8_t threshold, int32_t black_boost, int32_t white_boost, int32_t MicroSharpen_amt);
  // The rectangle blended with the picture displaced by (xshift, yshift).
  void _PixelShift(TBitmap* bitmap, TRect editrect, int32_t xshift, int32_t yshift, Tbeblendmode blendmode);

  // ---- automatic analysis (measurements change no pixel; results stay as passed when the
  // bitmap cannot be read)
  void GetAutoBalanceValues(TbeBGRGrayintarray& BGRAamounts, const TBitmap* bitmap, TRect editrect) const;
  void GetAutoSaturationValues(int32_t& SatAmount, int32_t& globalsat, const TBitmap* bitmap, TRect editrect) const;
  void GetAutoColorCast(TColor& ColorCast, const TBitmap* bitmap, TRect editrect) const;
  // B, G, R of each cast; the fourth bytes are not written.
  void GetAutoColorCasts_SMH(int32_t GuessAmount, TbeBGRAbytearray& Cast_Sh, TbeBGRAbytearray& Cast_Mid,
                             TbeBGRAbytearray& Cast_Hi, const TBitmap* bitmap, TRect editrect) const;
  void GetAutoSkinColor(TColor& SkinColor, const TBitmap* bitmap, TRect editrect) const;
  // Levels by curves through picked colours; amounts are percentages.
  void _SetBlackGrayWhitePoints(TBitmap* bitmap, TRect editrect, TColor black, TColor gray, TColor white,
                                int32_t amt_black, int32_t amt_gray, int32_t amt_white, bool bonlyLevels,
                                bool bNormalize);
  void _SetBlackWhitePoints(TBitmap* bitmap, TRect editrect, TColor Black, TColor White);
  void _AutoColor(TBitmap* bitmap, TRect editrect);
  // Each channel stretched from its min to its max; a channel whose max is at or below its min
  // keeps its levels.
  void _Colorhistostretch(TBitmap* bitmap, TRect editrect, TbeBGRAbytearray minBGRA, TbeBGRAbytearray maxBGRA);

  // ---- one-click corrections
  // The unsharp mask with settings from the picture's size, through a mask of its detailed areas.
  void _AutoSharpen(TBitmap* bitmap, TRect EditRect);
  // (W + H) div 600, limited to 2..6.
  int32_t _SmartContrast_GetMaskRadius(int32_t bmp_w, int32_t bmp_h) const;
  void _SmartAutoHistoStretch(TBitmap* bitmap, TRect editrect);
  // A nil analyser changes nothing.
  void _SmartAutoHistoStretch(TBitmap* bitmap, TRect editrect, const TbeHistogram* Histo);

  // The quick fix. Suggest mode (bCustomValues false) chooses every strength and writes it into
  // Params; custom mode reads them from Params and leaves it alone. The measurements cover the
  // whole picture, the corrections the rectangle.
  void _QuickFix_DO(TBitmap* bitmap, TRect editrect, bool bShowComments, bool bCustomValues, bool bScaleHisto,
                    TBEQuickFixRecord& Params, const TbeProgressEvent& OnPRogress,
                    const TbeQuickInfoEvent& OnInfoComment);
  void _QuickFix_AUTO(TBitmap* bitmap, TRect editrect, bool showcomments, const TbeProgressEvent& OnPRogress,
                      const TbeQuickInfoEvent& OnInfoComment);
  // These two show the hourglass while they run.
  void _QuickFix_Suggest_And_Do(TBitmap* bitmap, TRect editrect, bool showcomments, TBEQuickFixRecord& Params,
                                const TbeProgressEvent& OnPRogress);
  void _QuickFix_Custom(TBitmap* bitmap, TRect editrect, bool showcomments, TBEQuickFixRecord& Params,
                        const TbeProgressEvent& OnPRogress, const TbeQuickInfoEvent& OnInfoComment);
  // The hook the hourglass goes through; none by default.
  void SetOnBusyCursor(std::function<void(bool)> Value) { fOnBusyCursor = std::move(Value); }

  // ---- decontrast overlay, dehaze and clarity (the blends show the hourglass; amount 0 does
  // nothing)
  int32_t GetAutomatic_DecontrastOverlay_Amount(const TBitmap* bitmap, TRect editrect) const;
  // (W + H) div 650, limited to 1..6.
  static int32_t DecontrastOverlay_MaskRadius(int32_t W, int32_t H);
  void _DecontrastOverlay(TBitmap* bitmap, TRect editrect, int32_t amount, bool bMidtonesOnly);
  void _DeHaze(TBitmap* bitmap, TRect editrect, int32_t amount);
  void _DeHaze_Auto(TBitmap* bitmap, TRect editrect);
  // Local contrast where the picture's own local contrast is low; mode is not used.
  void _Clarify(TBitmap* bmp, TRect EditRect, int32_t mask_Radius, float Clarify_Radius, int32_t amount,
                TBEClarifyMode mode);
  void _Clarify_auto(TBitmap* bmp, TRect EditRect, TBEClarifyMode mode);

  // ---- enhancement presets (1..8; other types do nothing), white balance and temperature
  void _AutoEnhance_px(TBitmap* bitmap, TRect editRect, int32_t enhancetype);
  // Weighted toward the dark parts of the rectangle.
  void _AutoWhiteBalance(TBitmap* bitmap, TRect editRect);
  void _ChangeTemperature(TBitmap* bitmap, TRect editRect, int32_t Temperature, int32_t TintAmt);
  // No visible effect, by design.
  void _AutoDeepColors(TBitmap* bitmap, TRect editRect);
  // No detection: always (0, 0, 0, 0).
  void _DetectRedEyeRectangle(TRect& RedeyeRect, const TBitmap* bitmap, TPoint clickpoint) const;

  // ---- smart tonal tools (a corrected copy blended back through a tone mask; mask amounts 0..255)
  void _SmartContrast(TBitmap* bitmap, TRect EditRect, int32_t amount);
  void _SmartDecontrast(TBitmap* bitmap, TRect EditRect, int32_t amount);
  // The plain curves of the two above; amount is not used.
  void _SmartContrast_Apply(TBitmap* bitmap, TRect EditRect, int32_t amount);
  void _SmartDeContrast_Apply(TBitmap* bitmap, TRect EditRect, int32_t amount);
  // cl_radius -1: the smart contrast's mask radius. Amount 0 or below does nothing.
  void _CompressMidtones(TBitmap* bitmap, TRect EditRect, int32_t amount, int32_t cl_radius, bool bDownSample);
  void _CompressMidtones_Auto(TBitmap* bitmap, TRect EditRect);
  // contrastfactor is not used.
  void _SmartExposureCompensation(TBitmap* bitmap, TRect EditRect, int32_t amount, int32_t contrastfactor);
  // bPreserveClipping is not used.
  void _SmartFlash(TBitmap* bitmap, TRect EditRect, int32_t amountFine, int32_t amountRough, int32_t radius,
                   bool bLum, bool bPreserveClipping, bool bDownSample);
  void _SmartReduceHilights(TBitmap* bitmap, TRect EditRect, int32_t amount, int32_t radius, bool bLum,
                            bool bPreserveClipping, bool bDownSample);
  // Fill flash, highlight reduction, exposure and levels chosen from a histogram of the whole
  // picture (measured here when histogram is nil); sfradius -1 chooses the radius.
  void _AutoDR(TBitmap* bitmap, TRect editrect, int32_t amountAll, int32_t amountSh, int32_t amountHi,
               int32_t amountExp, bool bAuto, bool smartStretch, const TbeHistogram* histogram, int32_t sfradius);

  // The progress call of the editor's protocol (row relative to y1).
  void DoProgress(int32_t per);

private:
  std::unique_ptr<TImgSource> fOwnImgSource;
  std::unique_ptr<TBlendingEngine> fOwnBlendingEngine;
  TbeProgressEvent fOnprogress;
  TImgSource* fAttachedImgSource = nullptr;
  TBlendingEngine* fAttachedBlendEngine = nullptr;
  TbeBGRAsinglearray fRedEyeGrayConsts = BE_RedEyeGrayConsts_Blue;
  std::function<void(bool)> fOnBusyCursor;

  void SmartContrastThroughMidtones(TBitmap* bitmap, TRect EditRect, int32_t amount, bool decontrast);
};
