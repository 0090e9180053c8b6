// The processing component: one picture (its own TPxBitmap, a caller's TPxBitmap or a wrapped
// platform TBitmap) on which the processing operations run. Each changing operation brings the
// picture into a pixel format it accepts, may store an undo copy, works on the picture (or on a
// copy of the selected area) and announces its end through OnProgress(100) and OnFinishWork.
//
// This system has no view controls of the image library: the component attaches to pictures
// only, so selections, objects and layers are never stored as undo entries (those sources are
// accepted and store nothing) and GetReSel finds no selection unless a descendant supplies one;
// with one, operations work on a copy of the selection's bounding box, written back through the
// mask.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxMask;
class TPxFtImage;
enum TPxFtImageType : uint8_t;

enum TPxDeinterlaceMode : uint8_t { pxdDiscard, pxdIntelliMerge };

// The default beep of pxdIntelliMerge on a picture that is not interlaced; the user interface
// sets it (engines make no sound of their own).
extern std::function<void()> PxMessageBeep;

enum TPxMedFilType : uint8_t { mfMedianFilter = 0, mfSharpen = 1, mfEdgeExtract = 2 };

enum TPxUndoSource : uint8_t { pxuUnknown, pxuImage, pxuSelection, pxuObject, pxuLayer, pxuFullLayer, pxuObjectsAndLayers };

// Bit n stands for pixel format n; the empty set accepts every format.
using TPxPixelFormatSet = uint16_t;
constexpr TPxPixelFormatSet PxFormatSet(std::initializer_list<TPxPixelFormat> Formats) {
  TPxPixelFormatSet s = 0;
  for (TPxPixelFormat f : Formats) s = static_cast<TPxPixelFormatSet>(s | (1u << f));
  return s;
}
constexpr bool PxFormatInSet(TPxPixelFormatSet Set, TPxPixelFormat F) { return (Set >> F) & 1u; }

enum TPRPreviewsParamsItems : uint8_t { prppDefaultLockPreview, prppShowResetButton, prppHardReset, prppResetSelectedTab };
using TPRPreviewsParams = uint8_t;  // bit n = item n

using TPxSaveUndoEvent = std::function<void(TObject* Sender, TPxUndoSource Source)>;

// One histogram level: counts of red, green, blue and grey values equal to the level.
struct THistogramItem {
  uint32_t r = 0, g = 0, b = 0, gray = 0;
};
using THistogram = std::array<THistogramItem, 256>;
static_assert(sizeof(THistogram) == 4096);

// Colour channels of a picture; a set of them is a bit mask.
enum TPxChannel : uint8_t { pxcRed = 0, pxcGreen = 1, pxcBlue = 2 };
using TPxChannels = uint8_t;
constexpr TPxChannels PxAllChannels = 7;
constexpr TPxChannels PxChannelBit(TPxChannel c) { return static_cast<TPxChannels>(1u << c); }
enum TPxThreshMode : uint8_t { pxtMean, pxtMedian, pxtMeanMinMax };
enum TPxCmpMode : uint8_t { pxcmpRMSE, pxcmpHamming, pxcmpCovariance };

class TPixoProc;
class TPxTransitionEngine;
enum TPxTransitionType : uint8_t;
enum TPxTransitionTiming : uint8_t;

// The pages a previews dialog offers (bit n = item n).
enum TPreviewEffect : uint8_t {
  peAll, peContrast, peHSV, peHSL, peRGB, peUserFilt, peEqualize, peBumpMap, peLens, peWave, peMorph, peRotate,
  peFFT, peGamma, peSharpen
};
using TPreviewEffects = uint16_t;

// What the component hands a previews dialog.
struct TPxPreviewsSettings {
  TPreviewEffects Effects = 0;
  bool Resizeable = true;
  int32_t FormWidth = 0, FormHeight = 0, FormLeft = -1, FormTop = -1;
  TColor Background = 0;
  bool LockPreview = false;  // in: the default; out: the state the user left
  bool ShowResetButton = false, HardReset = false, ResetAllPages = true;
  TFont* Font = nullptr;  // nullptr: the default dialog font
  std::string FiltersInitialDir;
  TPxProgressEvent OnProgress;
  TStringList* Log = nullptr;
};
// A previews dialog of the user interface: shows Source with live previews of the pages' operations
// and, when the user confirms, leaves the processed picture in Result and the operation's caption
// in UndoCaption.
class IPxPreviewsDialog {
public:
  virtual ~IPxPreviewsDialog() = default;
  virtual bool Execute(TPxBitmap* Source, TPxPreviewsSettings& Settings, TPxBitmap* Result,
                       std::string& UndoCaption) = 0;
};
using TPxPreviewsDialogFactory = std::function<std::unique_ptr<IPxPreviewsDialog>(TPixoProc* Owner)>;
// Set by the program at start-up; without it DoPreviews shows nothing.
extern TPxPreviewsDialogFactory PxPreviewsDialogFactory;
// The dialog's size: the form size given, or 538 x 435 at 96 pixels per inch scaled to the screen's.
void PxPreviewsDialogSize(int32_t FormWidth, int32_t FormHeight, int32_t PixelsPerInch, int32_t& Width,
                          int32_t& Height);

// What the component needs of a picture view; the display implements it, tests use a fake.
class IPxPictureView {
public:
  // Called by the view when its picture changes, and with Destroying true when the view goes.
  using TBitmapChangeHandler = std::function<void(bool Destroying)>;
  virtual ~IPxPictureView() = default;
  virtual TPxBitmap* ViewPxBitmap() = 0;  // nullptr when the view shows a platform bitmap only
  virtual TBitmap* ViewBitmap() = 0;
  // The handle identifies the registration for UnregisterBitmapChange.
  virtual void* RegisterBitmapChange(TBitmapChangeHandler Handler) = 0;
  virtual void UnregisterBitmapChange(void* Handle) = 0;
  virtual int32_t ViewDpiX() = 0;
  virtual int32_t ViewDpiY() = 0;
  virtual int32_t XBmp2Scr(int32_t x) = 0;
  virtual int32_t YBmp2Scr(int32_t y) = 0;
  virtual double Zoom() = 0;  // percent
  // Right and bottom exclusive, in screen pixels.
  virtual void UpdateRect(const TRect& R) = 0;
  // The view calls Proc->ViewFreed(this) when it is destroyed.
  virtual void FreeNotification(TPixoProc* Proc) = 0;
  virtual void RemoveFreeNotification(TPixoProc* Proc) = 0;
  // Redraws after the picture changed.
  virtual void ImageChanged() = 0;
  // The resolution a load read, for the view to keep with its picture; a view without one
  // ignores it.
  virtual void SetViewDpi(int32_t DpiX, int32_t DpiY) {
    (void)DpiX;
    (void)DpiY;
  }
  // Shows the frame the loader's parameters now name (ImageIndex) from the view's own source;
  // false when the view cannot, and the caller loads the frame itself.
  virtual bool UpdateFrame() { return false; }
};

// A 3 x 3 kernel, top row first.
struct TGraphFilter {
  std::array<int32_t, 9> Values{};
  int32_t Divisor = 0;
};

// Corners of a quadrilateral: top-left, top-right, bottom-right, bottom-left.
struct TPxQuadCoords {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};

// An operation caption: printf placeholders, with %f written at two decimals.
std::string PxFormatCaption(const char* Fmt, ...);

class TPixoProc : public TObject {
public:
  // AutoUndo is on exactly when an owner is given.
  explicit TPixoProc(TObject* Owner = nullptr);
  static std::unique_ptr<TPixoProc> CreateFromBitmap(TPxBitmap* Bitmap);
  static std::unique_ptr<TPixoProc> CreateFromBitmap(TBitmap* Bitmap);
  ~TPixoProc() override;
  TPixoProc(const TPixoProc&) = delete;
  TPixoProc& operator=(const TPixoProc&) = delete;

  // ---- attaching ----
  TPxBitmap* AttachedPxBitmap() const { return fPxBitmap; }
  void SetAttachedPxBitmap(TPxBitmap* Value) { AttachToPxBitmap(Value); }
  void AttachToPxBitmap(TPxBitmap* Value);
  TBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TBitmap* Value) { AttachToBitmap(Value); }
  void AttachToBitmap(TBitmap* Value);
  // Frees the own picture when the component made it, and takes B (not owned).
  void ReleaseOwnBitmap(TPxBitmap* B);
  // A view: its TPxBitmap is borrowed, or its platform bitmap wrapped by an own picture; nil
  // gives the component an empty picture of its own.
  IPxPictureView* AttachedPixo() const { return fPixoView; }
  void SetAttachedPixo(IPxPictureView* Value);
  // The view tells that it is gone; the link is cleared.
  void ViewFreed(IPxPictureView* View);
  // Whether the component made (and frees) its current picture.
  bool PxBitmapCreated() const { return fPxBitmap != nullptr && fPxBitmap == fOwnBitmap.get(); }

  // ---- properties ----
  bool AutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool Value) { fAutoUndo = Value; }
  TColor Background() const { return fBackground; }
  void SetBackground(TColor Value) { fBackground = Value; }
  bool AutoConvertFormat() const { return fAutoConvertFormat; }
  void SetAutoConvertFormat(bool Value) { fAutoConvertFormat = Value; }
  TPxLocation UndoLocation() const { return fUndoLocation; }
  void SetUndoLocation(TPxLocation Value) { fUndoLocation = Value; }
  int32_t UndoLimit() const { return fUndoLimit; }
  void SetUndoLimit(int32_t Value) { fUndoLimit = Value; }
  TPRPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TPRPreviewsParams Value) { fPreviewsParams = Value; }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
  const std::string& FiltersInitialDir() const { return fFiltersInitialDir; }
  void SetFiltersInitialDir(const std::string& Value) { fFiltersInitialDir = Value; }
  TStringList* PreviewsLog() const { return fPreviewsLog.get(); }
  std::string PixoVersion() const { return "1.0.0"; }
  void SetPixoVersion(const std::string&) {}
  // Resolution of the picture: the attached view's, else the global defaults.
  int32_t ImageDPIX() const { return GetDpiX(); }
  int32_t ImageDPIY() const { return GetDpiY(); }
  int32_t GetDpiX() const;
  int32_t GetDpiY() const;

  TPxProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TPxSaveUndoEvent OnSaveUndo;

  // ---- undo and redo (positions from the latest entry unless said otherwise) ----
  virtual bool CanUndo() const { return !fUndo.empty(); }
  virtual bool CanRedo() const { return !fRedo.empty(); }
  virtual int32_t UndoCount() const { return static_cast<int32_t>(fUndo.size()); }
  virtual int32_t RedoCount() const { return static_cast<int32_t>(fRedo.size()); }
  virtual std::string RedoCaptions(int32_t index) const;
  virtual std::string UndoCaptions(int32_t index) const;
  void SetUndoCaptions(int32_t index, const std::string& Value);
  virtual void DoFinishWork();
  virtual void SaveUndo(TPxUndoSource Source = pxuImage);
  virtual void SaveUndoCaptioned(const std::string& Caption, TPxUndoSource Source = pxuImage);
  virtual void ClearUndo();
  virtual void ClearAllUndo();
  virtual void Undo(bool AutoRedo = false) { UndoAt(0, AutoRedo); }
  virtual void UndoAt(int32_t Position, bool AutoRedo = false);
  virtual void SaveRedo(TPxUndoSource Source = pxuImage);
  virtual void SaveRedoCaptioned(const std::string& Caption, TPxUndoSource Source = pxuImage);
  virtual void ClearAllRedo();
  virtual void ClearRedo();
  virtual void Redo() { RedoAt(0); }
  virtual void RedoAt(int32_t Position);
  void ClearUndoAt(int32_t Position);
  void ClearRedoAt(int32_t Position);
  // Counted from the oldest entry; pxuUnknown outside the stack.
  TPxUndoSource UndoPeekAt(int32_t Position) const;
  TPxUndoSource RedoPeekAt(int32_t Position) const;
  // Copies the rectangle (corners included) back from the latest image entry.
  void UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // ---- the operation frame ----
  // After every change: a wrapped platform bitmap loses the alpha channel of the container (it has
  // none of its own) and is told that it changed.
  void Update();
  // Re-wraps an attached platform bitmap and converts the picture into the allowed set; false
  // when there is no picture or the set cannot be reached.
  bool PrepareBitmap(TPxPixelFormatSet AllowedFormats);
  bool ConvertToAllowedFormat(TPxPixelFormatSet AllowedFormats);
  // The bracket of every changing operation: rectangle x1, y1 inclusive, x2, y2 exclusive.
  bool BeginImageProcessing(TPxPixelFormatSet AllowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                            const std::string& OpName, TPxBitmap*& ProcBitmap, TPxMask*& mask);
  void EndImageProcessing(TPxBitmap* ProcBitmap, TPxMask* mask);
  // The bracket of every measuring operation (no undo, nothing written back).
  bool BeginImageAnalysis(TPxPixelFormatSet AllowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                          TPxBitmap*& ProcBitmap, TPxMask*& mask);
  // Whether pixel (x, y) of the work bitmap of Begin... is selected (always without a mask).
  static bool WorkPixelSelected(TPxMask* mask, int32_t x, int32_t y);
  void EndImageAnalysis(TPxBitmap* ProcBitmap);
  // The selected area: false with the whole picture and no mask when nothing is selected.
  virtual bool GetReSel(int32_t& fSX1, int32_t& fSY1, int32_t& fSX2, int32_t& fSY2, TPoint*& PolySel,
                        int32_t& PolySelCount, TPxMask*& mask);

  // ---- geometry ----
  // Caption "Resample %d, %d". Nothing happens for the current size.
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType, bool bMaintainAspectRatio);
  // The attached picture unchanged; Target receives the scaled copy.
  void ResampleTo(TPxBitmap* Target, int32_t TargetWidth, int32_t TargetHeight, TResampleFilter FilterType,
                  bool bMaintainAspectRatio);
  void Flip(TFlipDir dir);
  // BackgroundColor -1: the component's Background. Angle 0 does nothing.
  void Rotate(double Angle, bool AntiAlias, TPxAntialiasMode AntialiasMode, TColor BackgroundColor);

  // ---- colour reduction ----
  // Below 3 colours: black and white (px1g) by the dither method; 3 .. 1024: quantised, still
  // px24RGB; more: unchanged.
  void ConvertTo(int32_t NumColors, TPxDitherMethod DitherMethod);
  // As ConvertTo, the chosen colours written to Palette (black and white for 2 colours).
  void ConvertToPalette(int32_t NumColors, TRGB* Palette, TPxDitherMethod DitherMethod);
  void ConvertToBWOrdered();
  // Threshold 0..255, -1 the grey of the average colour, -2 the maximum-entropy threshold.
  void ConvertToBWThreshold(int32_t Threshold);
  void ConvertTo24Bit();

  // ---- operation pattern ----
  // Worker of the region pattern: the work bitmap and its rectangle (x2, y2 exclusive).
  using TPxRegionWorker =
      std::function<void(TPxBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask* mask)>;
  // Region pattern: BeginImageProcessing (undo with Caption), Worker, EndImageProcessing, notice.
  // False, with nothing done and nothing announced, when the picture is refused.
  bool RunRegionOperation(TPxPixelFormatSet AllowedFormats, const std::string& Caption, const TPxRegionWorker& Worker);
  // Whole-picture pattern: format check, undo captioned by Caption() (only asked with AutoUndo),
  // Worker on the whole picture, Update, then the notice when Notify.
  bool RunWholePictureOperation(TPxPixelFormatSet AllowedFormats, const std::function<std::string()>& Caption,
                                const std::function<void()>& Worker, bool Notify = true);
  // Analysis pattern: BeginImageAnalysis, Worker, EndImageAnalysis, notice; no undo.
  bool RunAnalysisOperation(TPxPixelFormatSet AllowedFormats, const TPxRegionWorker& Worker);

  // ---- pen marker ----
  // Paints pixels of BackgroundColor (within Tolerance per channel) in Color around (x, y).
  void PaintPenMarker(int32_t x, int32_t y, int32_t Width, TColor Color, TColor BackgroundColor, int32_t Tolerance);

  // ---- canvas geometry ----
  // Inclusive corners; clipped to the picture; the full picture does nothing.
  void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Crop(const TRect& R) { Crop(R.Left, R.Top, R.Right, R.Bottom); }
  // The box (inclusive) of what differs from Background by more than Tolerance; with DoCrop the
  // picture is cropped to it. A picture that is background everywhere gives the full rectangle.
  TRect AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop);
  TRect AutoCrop(int32_t Tolerance, TColor Background, bool DoCrop);
  // The box inside a low-contrast border; BorderRate <= 0 gives the full rectangle.
  TRect AutoCrop2(double BorderRate, bool DoCrop);
  void CropTransparentBorder();
  void MakeTile(int32_t columns, int32_t rows);
  void RotateAndCrop(double Angle, bool antialias, TPxAntialiasMode AntialiasMode);
  void RoundImage(int32_t RoundWidth, int32_t RoundHeight);
  void RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen, double CGreen,
                     double DGreen, double ABlue, double BBlue, double CBlue, double DBlue, TColor emptyColor);
  void Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage);
  // Canvas size change without scaling: content placed by the alignments, new area in the
  // component's Background and FillAlpha.
  void ImageResize(int32_t newWidth, int32_t newHeight, TPxHAlign HorizAlign, TPxVAlign VertAlign, int32_t FillAlpha);

  // ---- perspective ----
  // Source (24-bit) onto the quadrilateral P0..P3 of the picture (top-left, top-right,
  // bottom-right, bottom-left); alphaMin, alphaMax >= 0 fade the alpha along the source's height.
  void PerspectiveDraw(TPxBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax, bool mergeAlpha);
  TPxQuadCoords ProjectDraw(TPxBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t destWidth,
                            int32_t destHeight, double depth, int32_t translateX, int32_t translateY, double rotateX,
                            double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax, bool mergeAlpha);
  TPxQuadCoords ProjectDraw(TPxBitmap* Source, int32_t centerDestX, int32_t centerDestY, double scale, double depth,
                            int32_t translateX, int32_t translateY, double rotateX, double rotateY,
                            int32_t specularAlphaMin, int32_t specularAlphaMax, bool mergeAlpha);

  // ---- measuring ----
  void GetHistogram(THistogram* Hist);
  int32_t CalcImageNumColors();
  // Palette must hold MaxCol entries.
  void CalcImagePalette(TRGB* Palette, int32_t MaxCol);
  TRGB CalcAverageRGB();
  double CalcStdDev();


  // ==== fill, Fourier transforms, distortions, morphology, edges, skew and hidden data ====
  // (bodies in PixoProcFill.cpp, PxDistort.cpp, PxMorphology.cpp, PxShenCastan.cpp, PxSkew.cpp,
  // PxHiddenData.cpp)
  // Caption "Fill (%d, %d, %d)"; every pixel format.
  void Fill(TRGB FillColor);
  void Fill(TColor FillColor);
  // The transform of the picture (px24RGB), at NewWidth x NewHeight when either is not negative
  // (the other one -1: kept in proportion); the caller owns it. nullptr without a picture.
  std::unique_ptr<TPxFtImage> FTCreateImage(TPxFtImageType ImageType, int32_t NewWidth, int32_t NewHeight);
  // The picture becomes the transform turned back (FTConvertFrom) or its spectrum (FTDisplayFrom).
  void FTConvertFrom(TPxFtImage* ft);
  void FTDisplayFrom(TPxFtImage* ft);

  // Light position, spread, percentage of the pixel kept, light colour.
  void BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color);
  void Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction);
  void Wave(int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective);

  // WindowSize is the half-width r of the (2r + 1) x (2r + 1) window.
  void Maximum(int32_t WindowSize);
  void Minimum(int32_t WindowSize);
  void Opening(int32_t WindowSize);
  void Closing(int32_t WindowSize);

  // The picture becomes its 1-bit edge map (edges black).
  void EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor, bool DoHysteresis);
  // Degrees a document is tilted (positive when lines descend to the right); 0 when nothing is
  // found.
  double SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect);

  // Data hidden in the lowest bits of the colour bytes behind an 8-byte header. Write returns
  // the number of data bytes actually written.
  int32_t WriteHiddenData(const uint8_t* data, int32_t count);
  int32_t WriteHiddenText(const std::string& text);
  int32_t GetHiddenDataSpace();
  // The header's count (0 without valid hidden data); at most maxlen bytes stored into data.
  int32_t ReadHiddenData(uint8_t* data, int32_t maxlen);
  std::string ReadHiddenText();
  void ClearHiddenText();

  // ==== 3 x 3 filters, convolution, tonal and colour operations, channels and merging ====
  // (bodies in PixoProcFilters.cpp, PixoProcTonal.cpp, PixoProcColorOps.cpp, PixoProcMerge.cpp)
  // 3 x 3 filter on px24RGB: per channel |sum of weights x neighbours| div Divisor (0 taken as 1),
  // clamped; neighbours outside the picture repeat the edge.
  void ApplyFilter(const TGraphFilter& filter);
  // The same on a px8g bitmap (x2, y2 exclusive), without progress; other formats are left alone.
  static void ApplyFilterGray(TPxBitmap* Bitmap, const TGraphFilter& filter, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2);
  // Entry filter of the preset list; an index outside it does nothing.
  void ApplyFilterPreset(int32_t filter);
  // width x height weights row by row, both odd (an even side is refused); each sum times factor,
  // rounded and clamped. Factor 0 does nothing. Bands run on the thread pool.
  void Convolve(const std::vector<double>& kernel, int32_t width, int32_t height, double factor);

  // Contrast around the whole picture's average colour: vv > 0 stretches, vv = -100 flattens.
  void Contrast(double vv);
  void IntensityRGBAll(int32_t r, int32_t g, int32_t b);
  // Per channel: at most DownLimit becomes DownVal; then above UpLimit becomes UpVal.
  void Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal);
  // Thresholds are clamped to 0 .. 255.
  void Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue);
  void HistEqualize(TRGB LoThresh, TRGB HiThresh);
  void HistAutoEqualize();
  // Every pixel format; CMYK and Lab through RGB.
  void Negative();

  void HSLvar(int32_t oHue, int32_t oSat, int32_t oLum);
  // Hue offsets of any number of turns wrap; saturation and value are limited to 0 .. 99.
  void HSVvar(int32_t oHue, int32_t oSat, int32_t oVal);
  void ConvertToGray();
  // Pixels with every channel within BeginColor .. EndColor become CastColor.
  void CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor);
  // The number of matched pixels (0 when the operation could not start); no hue wrap-around.
  int32_t MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin,
                        int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                        TRGB NonMatchColor);
  // Grey px24RGB pictures of one channel of the whole picture (the selection is ignored, no undo);
  // returned ones belong to the caller, nullptr when the picture cannot be prepared. RGB: 0 blue,
  // 1 green, 2 or more red. HSV: 0 hue, 1 saturation, 2 value, scaled to 0 .. 255.
  std::unique_ptr<TPxBitmap> GetRGBChannel(int32_t ch);
  std::unique_ptr<TPxBitmap> GetHSVChannel(int32_t ch);
  void GetRGBChannelAll(TPxBitmap* BitmapR, TPxBitmap* BitmapG, TPxBitmap* BitmapB);
  void GetHSVChannelAll(TPxBitmap* BitmapH, TPxBitmap* BitmapS, TPxBitmap* BitmapV);

  // The selected area becomes pcf percent of itself and the rest of DBitmap stretched to its size.
  void MergePxBitmap(TPxBitmap* DBitmap, int32_t pcf);
  void Merge(TBitmap* DBitmap, int32_t pcf);

  // The whole picture in the Background colour, the selection ignored.
  void Clear();
  // The selected pixels in the Background colour (8-bit masks blend); nothing without a selection.
  void ClearSel();
  // TransparencyOnly: the alpha channel becomes the selection. Otherwise the picture becomes the
  // selection's bounding box, unselected pixels transparent (no alpha channel when none are).
  void CropSel(bool TransparencyOnly);

  // ---- clipboard (a packed DIB, and with UseInternalFormat the raw container keeping format
  // and alpha); paste takes the raw container, then PNG, then the DIB ----
  bool CopyToClipboard(bool UseInternalFormat);
  void PasteFromClipboard();
  bool IsClipboardAvailable();
  // The clipboard picture with its top-left corner at (x1, y1); only what fits is pasted.
  void PointPasteFromClip(int32_t x1, int32_t y1, bool MergeAlpha);
  // Into the selection, stretched to its bounding box (or fitted keeping the aspect ratio);
  // without a selection these paste the whole picture.
  void SelPasteFromClipStretch(bool MergeAlpha);
  void SelPasteFromClip(bool MergeAlpha, bool MaintainAspectRatio);
  // The selection (its pixels over the background) to the clipboard; without one the picture.
  bool SelCopyToClip(bool UseInternalFormat);
  // As SelCopyToClip, then the selection cleared to the background; false without a selection.
  bool SelCutToClip(bool UseInternalFormat);

  // ==== blur, shadows, sharpening, automatic enhancements, colour and channel operations ====
  // (bodies in PxGaussBlur.cpp, PxSharpen.cpp and their siblings)
  // Caption "Blur %f"; px8g and px24RGB; radius <= 0 does nothing.
  void Blur(double radius);
  // Drop shadow behind the opaque content (the whole picture, any format); AdaptSize enlarges the
  // canvas to hold it; Intensity 0..100 (0 gives a third of the opacity).
  void AddSoftShadow(double radius, int32_t OffSetX, int32_t OffSetY, bool AdaptSize, TColor ShadowColor,
                     int32_t Intensity);
  // Darkens the inside of the content along its edges (24-bit pictures only change).
  void AddInnerShadow(double radius, int32_t OffSetX, int32_t OffSetY, TColor ShadowColor);
  // Pushes each pixel away from the mean of its neighbourhood (centre row and column left out).
  void Sharpen(int32_t Intensity, int32_t Neighbourhood);
  // Threshold is a fraction of the full range, 0..1.
  void UnsharpMask(double Radius, double Amount, double Threshold);
  void MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast, int32_t Multiplier,
                    int32_t Threshold, TPxMedFilType MedianOp);
  // Local contrast: window sizes in percent of the shorter side (at least 21 pixels), targets in
  // percent; Thresholding gives black and white.
  void WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain, int32_t Edge,
                    int32_t Limit, bool Thresholding);
  // Automatic colour equalisation on a copy SubsampledSize pixels wide (<= 0: the width).
  void AutoImageEnhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour);
  // Multi-scale retinex; ScaleCurve 0 exponential, 1 inverted exponential, 2 linear spacing.
  void AutoImageEnhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh, bool Luminance);
  // Sharpens against the 5 x 5 mean, by up to Intensity tenths in flat areas and little across
  // edges (rate: the edge detector's ratio).
  void AutoSharp(int32_t Intensity, double rate);
  // Local tone mapping: shadows brightened by a two-scale local brightness, then the gamma curve;
  // Saturation is the percentage of the chroma kept (100 keeps it).
  void AutoImageEnhance3(double Gamma, int32_t Saturation);
  // White balance by channel factors: given, grey world, a picked white point, near-white pixels.
  void WhiteBalance_coef(double Red, double Green, double Blue);
  void WhiteBalance_GrayWorld();
  void WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY);
  void WhiteBalance_AutoWhite();
  // Each channel stretched from its minimum to its maximum (24- and 48-bit pictures).
  void AdjustGainOffset();
  // The region connected to the seed (x, y) through pixels within tolerance of the seed gets
  // newColor, or newAlpha in the alpha channel; a seed outside the picture changes nothing.
  void CastColor(int32_t x, int32_t y, TRGB newColor, int32_t tolerance);
  void CastAlpha(int32_t x, int32_t y, int32_t newAlpha, int32_t tolerance);
  // Brightness, contrast and saturation in percent (-100..100; contrast pivots on 170).
  void AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation);
  // Chroma changed by Amount percent around the luminance (-100 gives grey).
  void AdjustSaturation(int32_t Amount);
  // Hue rotation by Amount degrees; the overloads spare a colour range, or the colour of a pixel.
  void AdjustTint(int32_t Amount);
  void AdjustTint(int32_t Amount, TRGB FixedColorStart, TRGB FixedColorEnd);
  void AdjustTint(int32_t Amount, const TPoint& FixedColorPos);
  // Colour filter of a black-body radiator at temperature kelvin (1000..40000).
  void AdjustTemperature(int32_t temperature);
  // Triangular boost of the levels LoLimit..HiLimit, peaking by Change at their middle.
  void Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB, bool DoRed, bool DoGreen,
                 bool DoBlue);
  // Contrast Change (-255..255) around the level Midpoint + 100 (Midpoint -100..100).
  void Contrast3(int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue);
  // Value histogram reshaped by the power Amount (1 equalises, 0 spreads the used levels evenly).
  void Contrast2(double Amount);
  // The same on the saturation and the value histograms at once.
  void AdjustLumSatHistogram(double Saturation, double Luminance);
  // Tints by grey level: hue 0..359, saturation 0..99, luminosity a factor on the grey.
  void Colorize(int32_t hue, int32_t saturation, double luminosity);
  // Each pixel becomes map[its grey level]; false, nothing done, for a map of fewer than 256.
  bool MapGrayToColor(const std::vector<TRGB>& map);
  // Moves one component (memory order: 0 blue of 24-bit, 0 red of 48-bit) by the offsets; what
  // comes from outside is fillValue, or the nearest edge when fillValue < 0.
  void ShiftChannel(int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue);
  // New blue, green, red from the old ones: "BGR" keeps, "RGB" swaps, "0" a zero component.
  void DisposeChannels(const std::string& newDispo);
  // Line doubling; pxdIntelliMerge only when the picture looks interlaced (else PxMessageBeep).
  void Deinterlace(TPxDeinterlaceMode mode);
  // Sobel edge magnitude as a grey picture (24-bit when the picture is a wrapped platform bitmap).
  void EdgeDetect_Sobel();
  // Blur trailing on one side of each pixel along angle (degrees, y down); sigma < 1 does nothing.
  void MotionBlur(double angle, int32_t radius, int32_t sigma);
  // Every value of the area replaced by Gaussian noise (mean and deviation on the 0..1 scale).
  void Random(double mean, double stdDev);
  // Clears a rectangle given in the spectrum of the reduced preview, then transforms back.
  void FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale);

  // ---- text, transitions and the previews dialog ----
  // Text at (X, Y), turned Angle degrees counter-clockwise; -901 .. -904 place it at the left
  // margin, centred, at the right margin or flush right (and the same downwards). Font nullptr:
  // the default font.
  void TextOut(int32_t X, int32_t Y, const std::string& sText, TFont* AFont, int32_t Angle, bool bAntiAlias);
  void TextOut(int32_t X, int32_t Y, const std::string& sText, const std::string& sFontName, int32_t iFontSize,
               TColor cFontColor, TFontStyles Style, int32_t Angle, bool bAntiAlias);
  // Brings both pictures to iWidth x iHeight (negative: the larger of the two) over the background
  // (-1: Background) and prepares the transition; the rectangles serve pan-and-zoom.
  void PrepareTransitionBitmaps(TBitmap* StartBitmap, TBitmap* EndBitmap, TPxTransitionType Effect, int32_t iWidth,
                                int32_t iHeight, TColor BackgroundColor, TResampleFilter ResamplingFilter);
  void PrepareTransitionBitmapsEx(TBitmap* StartBitmap, TBitmap* EndBitmap, TPxTransitionType Effect, TRect StartRect,
                                  TRect EndRect, bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                  bool bStretchSmall, TColor BackgroundColor, TResampleFilter ResamplingFilter,
                                  TPxTransitionTiming Timing);
  // The frame at TransitionProgress (0..1); raises before any preparation.
  void CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap);
  // The previews dialog on the selected area; true when confirmed (the result written back).
  bool DoPreviews(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight, int32_t FormLeft,
                  int32_t FormTop);
  // Called with the dialog before it is shown.
  std::function<void(TObject* Sender, IPxPreviewsDialog* Dialog)> OnPreview;

  // ==== documents and analysis: 1-bit clean-up, density profiles, red eyes, gamma, transparent
  // colours, comparison, object separation, binarisation, encryption ====
  // (bodies in PxOneBitClean.cpp, PxDensity.cpp, PxColorMarks.cpp, PxCompare.cpp,
  // PxChainCode.cpp, PxBinarize.cpp, PxEncrypt.cpp)
  // Specks of NoiseColor (0 black, else white) with at most PixelsCount of them in their 3 x 3
  // neighbourhood take the other colour; PixelsCount 0 does nothing at all.
  void RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount);
  // kFill salt-and-pepper filter of px1g pictures; InvertImage cleans the black pixels.
  void RemoveNoise(int32_t Iterations, bool InvertImage);
  // Row (VertHist) and column (HorizHist) profiles of the selection's box, scaled to the norms:
  // grey sums of px24RGB pixels, counts of white px1g pixels. The arrays hold the box's rows and
  // columns; other formats leave them as they are.
  void CalcDensityHistogram(int32_t* VertHist, int32_t* HorizHist, int32_t norm_vert, int32_t norm_horiz);
  // 90 when text lines run vertically, else 0.
  int32_t CalcOrientation();
  // The angle within StartingAngle +- range / 2 (steps of resolution) whose turned row profile is
  // most contrasted; StartingAngle when nothing scores or resolution <= 0.
  double SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality);
  void RemoveRedEyes();
  // Gamma <= 0 changes nothing.
  void GammaCorrect(double Gamma, TPxChannels Channel);
  // Pixels within MinColor .. MaxColor (px24RGB), or black / white by MinColor's red (px1g), get
  // the opacity Alpha in the alpha channel (created opaque when absent).
  void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
  // Dots of Color on every (Frequency + 1)-th row and column.
  void PaintMark(int32_t Frequency, TRGB Color);
  // Share in percent of the most frequent colour (written to Color); -1 when it cannot be found.
  double GetDominantColor(TRGB& Color);
  // Per channel measures of SecondImage against the picture (both px24RGB, one size): minimum and
  // maximum over the channels. True when identical; false, outputs untouched, when not comparable.
  bool ComputeImageEquality(TPxBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                            double& mse_max, double& rmse_min, double& rmse_max, double& pae_min, double& pae_max,
                            double& mae_min, double& mae_max);
  // Grey similarity 0..1 over the top-left overlap; DiffBitmap (px8g or px8p, may be nil) receives
  // the grey differences.
  double CompareWith(TPxBitmap* SecondImage, TPxBitmap* DiffBitmap);
  // Inclusive boxes of the objects on a plain background; nullopt when the picture is refused.
  // Quality (at least 1) is the tracing scale.
  std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas);
  std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas,
                                                    TRGB BackgroundColorBegin, TRGB BackgroundColorEnd);
  // The picture (px24RGB) becomes 1-bit.
  void ConvertToBW_FloydSteinberg();
  // WinSize below 2 leaves the picture unchanged.
  void ConvertToBWLocalThreshold(int32_t WinSize, TPxThreshMode Mode, int32_t Offset);
  // 1 for equal histograms.
  double CompareHistogramWith(TPxBitmap* SecondImage, TPxCmpMode Mode, bool GrayScale);
  // Pixel bytes (and the alpha channel) scrambled with a 16-byte key (shorter keys padded with
  // zeros, longer ones cut), or with the key derived from a pass key.
  void Encrypt(std::span<const uint8_t> Key);
  void Decrypt(std::span<const uint8_t> Key);
  void Encrypt(const std::string& Passkey);
  void Decrypt(const std::string& Passkey);

protected:
  bool BeginWork(TPxPixelFormatSet AllowedFormats, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                 TPxBitmap*& ProcBitmap, TPxMask*& mask, bool WithAlpha);
  struct TUndoEntry {
    std::unique_ptr<TObject> Data;
    TPxUndoSource Source = pxuUnknown;
    std::string Caption;
  };
  // The stored object for Source, or nullptr when nothing can be stored.
  std::unique_ptr<TObject> MakeUndoObject(TPxUndoSource Source);
  void PushEntry(std::vector<TUndoEntry>& Stack, std::unique_ptr<TObject> Data, TPxUndoSource Source);
  void RestoreEntry(const TUndoEntry& Entry);
  // Caption of an operation, saved as an undo entry when AutoUndo is on.
  void AutoSaveUndo(const std::string& Caption);
  void ReduceColors(int32_t NumColors, TRGB* Palette, TPxDitherMethod DitherMethod);
  // The DIB, and the raw container of RawSource when given, as the clipboard's new content.
  bool PutOnClipboard(const std::vector<uint8_t>& DIB, TPxBitmap* RawSource);
  void PasteIntoSelection(bool MergeAlpha, bool Stretch, bool MaintainAspectRatio, const char* Caption);
  bool CopySelection(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxMask* mask, bool UseInternalFormat);

  bool fAutoUndo = false;
  TPxBitmap* fPxBitmap = nullptr;
  std::unique_ptr<TPxBitmap> fOwnBitmap;  // fPxBitmap when the component made it
  TBitmap* fBitmap = nullptr;
  TColor fBackground = 0;
  bool fAutoConvertFormat = true;
  std::vector<TUndoEntry> fUndo;  // index 0 the oldest
  std::vector<TUndoEntry> fRedo;
  TPxLocation fUndoLocation = pxFile;
  int32_t fUndoLimit = 1;
  TPRPreviewsParams fPreviewsParams = (1u << prppShowResetButton) | (1u << prppHardReset);
  std::unique_ptr<TFont> fPreviewFont;
  std::unique_ptr<TPxTransitionEngine> fTransition;  // made by the first preparation
  bool fPreviewFontEnabled = false;
  std::string fFiltersInitialDir;
  std::unique_ptr<TStringList> fPreviewsLog;
  std::unique_ptr<TPxBitmap> fWorkCopy;  // the selected area while an operation runs on it
  // The attached view and its registration.
  IPxPictureView* fPixoView = nullptr;
  void* fPixoViewBitmapChangeHandle = nullptr;
  void UnregisterFromView();
  void ViewBitmapChanged(bool Destroying);
  // Whether the picture could pass a format check (no conversion made).
  bool FormatAcceptable(TPxPixelFormatSet AllowedFormats);
  // The channel getters: Values(pixel, v) gives one value per target; false without a picture.
  bool ExtractChannels(const std::function<void(const TRGB&, uint8_t*)>& Values,
                       std::initializer_list<TPxBitmap*> Targets);
  TPxQuadCoords ProjectDrawSized(TPxBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t w, int32_t h,
                                 double depth, int32_t translateX, int32_t translateY, double rotateX, double rotateY,
                                 int32_t specularAlphaMin, int32_t specularAlphaMax, bool mergeAlpha);
};

// Start-up and shut-down of the processing unit: the 1-bit expansion table, the kernel presets
// and the private clipboard format.
void PixoProcInitialize();
void PixoProcFinalize();

// ---- kernel presets ----
// Appends a copy; returns its index.
int32_t PxAddGraphFilterPreset(const TGraphFilter& Filter, const std::string& Name);
const TGraphFilter& PxGraphFilterPreset(int32_t Index);  // throws std::out_of_range
std::string PxGraphFilterPresetName(int32_t Index);
int32_t PxGraphFilterPresetCount();
// Caption of kind 0..8; empty for any other value.
std::string PxGraphFilterKindName(int32_t Kind);
// Each value as value/divisor, no separators.
std::string PxGraphFilterToText(const TGraphFilter& Filter);

// The 43-byte 3 x 3 filter file: 1, 3, 3, the nine weights and the divisor (little-endian). A file
// with other leading bytes, or a short one, loads nothing; a file that cannot be opened raises.
void PxLoadGraphFilter(const std::string& FileName, TGraphFilter& filter);
void PxSaveGraphFilter(const std::string& FileName, const TGraphFilter& filter);

// The private clipboard format of raw pictures: its name and the identifier registered at start-up
// (0 before).
inline constexpr const char* kPixoRawClipboardFormatName = "PIXO RAW FORMAT";
uint32_t PxPixoRawClipboardFormat();
