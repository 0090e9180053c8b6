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
#include <string>
#include <vector>

#include "imaging/core/PxBitmap.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

class TPxMask;
class TPxFtImage;
enum TPxFtImageType : uint8_t;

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
  // Resolution of the picture: the global defaults (no view to ask).
  int32_t ImageDPIX() const;
  int32_t ImageDPIY() const;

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
  bool fPreviewFontEnabled = false;
  std::string fFiltersInitialDir;
  std::unique_ptr<TStringList> fPreviewsLog;
  std::unique_ptr<TPxBitmap> fWorkCopy;  // the selected area while an operation runs on it
};

// Start-up and shut-down of the processing unit: the 1-bit expansion table.
void PixoProcInitialize();
void PixoProcFinalize();
