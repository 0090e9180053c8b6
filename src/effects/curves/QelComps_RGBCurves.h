// The tone-curve editor's engine: four point curves (master, red, green, blue) turned into
// 256-entry tables and applied to 8-, 24- and 32-bit bitmaps and to TPxBitmap pictures, a
// histogram behind the curves, mouse editing in level coordinates, the drawing of the graph into an
// off-screen 24-bit bitmap, the curves files, and the live preview in a picture view. The widget
// TRGBCurves paints the bitmap and forwards mouse, resize and the file dialogs; everything else is
// here, where a test reaches it without a window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QelComps_DataParser.h"
#include "QelComps_RGBCurves_Math.h"
#include "QelComps_RGBCurves_Types.h"
#include "effects/preview/QelComps_PxUtils_Previews.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxMask.h"
#include "platform/Graphics.h"
#include "platform/IniFiles.h"

// Which of an axis's labels are drawn, in the order of Priority: each whose rectangle keeps a pixel
// of air to every label drawn before it; on a small graph the others would be written over them.
std::vector<bool> RGBCurves_LabelsApart(const std::vector<TRect>& Rects, const std::vector<size_t>& Priority);

// The cursor the control asks for over its graph.
enum TRGBCurves_Cursor : uint8_t { rcCross, rcHandPoint, rcArrow };

class TRGBCurves_Model : public TObject {
public:
  TRGBCurves_Model();
  ~TRGBCurves_Model() override;
  TRGBCurves_Model(const TRGBCurves_Model&) = delete;
  TRGBCurves_Model& operator=(const TRGBCurves_Model&) = delete;

  static constexpr const char* Version() { return "4.0.0"; }

  // ---- size (the control's; 150 x 150 at creation) ----
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  // Resize: the graph is drawn again for the new size.
  void SetBounds(int32_t W, int32_t H);
  // The background of the control around the graph (the transparent histogram's scratch fill).
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }

  // ---- curves ----
  TRGBCurves_PointList* Points() const { return fpoints; }
  TRGBCurves_PointList* AllPoints() const { return fPoints_RGB.get(); }
  TRGBCurves_PointList* LumPoints() const { return fPoints_RGB.get(); }
  TRGBCurves_PointList* InkPoints() const { return fPoints_RGB.get(); }
  TRGBCurves_PointList* RedPoints() const { return fPoints_RED.get(); }
  TRGBCurves_PointList* GreenPoints() const { return fPoints_GREEN.get(); }
  TRGBCurves_PointList* BluePoints() const { return fPoints_BLUE.get(); }
  TRGBCurves_PointList* CyanPoints() const { return fPoints_RED.get(); }
  TRGBCurves_PointList* MagentaPoints() const { return fPoints_GREEN.get(); }
  TRGBCurves_PointList* YellowPoints() const { return fPoints_BLUE.get(); }
  // The blending algorithm of this control's curve set: "ALG_3200_1" at reset, a file's on load
  // (an unknown name falls back to "ALG_3200_1").
  const std::string& RGBCurves_InterpolationAlgorithm() const { return fAlgorithm; }
  void SetRGBCurves_InterpolationAlgorithm(const std::string& Value);

  bool ComplementaryCurves() const { return fComplementaryCurves; }
  void SetComplementaryCurves(bool Value);
  int32_t InterpLinear_Min() const { return fInterpLinear_Min; }
  void SetInterpLinear_Min(int32_t Value);
  int32_t InterpLinear_Max() const { return fInterpLinear_Max; }
  void SetInterpLinear_Max(int32_t Value);
  TRGBCurves_Options Options() const { return fOptions; }
  void SetOptions(TRGBCurves_Options Value) { fOptions = Value; }
  TRGBCurves_mode CurveMode() const { return fCurveMode; }
  void SetCurveMode(TRGBCurves_mode Value);
  TRGBCurves_RGBmode RGBMode() const { return fRGBMode; }
  void SetRGBMode(TRGBCurves_RGBmode Value);
  TRGBCurves_Channel_ViewMode ChannelViewMode() const { return fChannelViewMode; }
  TRGBCurves_RGBSpace RGBSpace() const { return fRGBSpace; }
  void SetRGBSpace(TRGBCurves_RGBSpace Value);
  int32_t ColorSpaceMixAmount() const { return fColorSpaceMixAmount; }
  void SetColorSpaceMixAmount(int32_t Value) { fColorSpaceMixAmount = Value; }
  int32_t PointDetectTolerance() const { return fPointDetectTolerance; }
  void SetPointDetectTolerance(int32_t Value) { fPointDetectTolerance = Value; }
  bool UseGDIPlus() const { return fbUseGDIPlus; }
  void SetUseGDIPlus(bool Value);
  TFont* Font() { return &ffont; }
  void SetFont(const TFont& Value);
  TRGBCurves_Layout* Layout() const { return fLayout.get(); }
  TRGBCurves_IO_Options* IO_Options() const { return fIO_Options.get(); }
  const std::string& ExportDirectory() const { return fexportdirectory; }
  void SetExportDirectory(const std::string& Value) { fexportdirectory = Value; }
  TRGBCurves_editmode EditMode() const { return fEditMode; }
  TRGBCurves_Cursor Cursor() const { return fCursor; }

  // ---- formula curves (each setter runs a curve update) ----
  void SetFormulaCurve_Lum(TRGBCurves_FormulaCurve F);
  void SetFormulaCurve_Red(TRGBCurves_FormulaCurve F);
  void SetFormulaCurve_Green(TRGBCurves_FormulaCurve F);
  void SetFormulaCurve_Blue(TRGBCurves_FormulaCurve F);
  void SetFormulaCurve_Ink(TRGBCurves_FormulaCurve F) { SetFormulaCurve_Lum(std::move(F)); }
  void SetFormulaCurve_Cyan(TRGBCurves_FormulaCurve F) { SetFormulaCurve_Red(std::move(F)); }
  void SetFormulaCurve_Magenta(TRGBCurves_FormulaCurve F) { SetFormulaCurve_Green(std::move(F)); }
  void SetFormulaCurve_Yellow(TRGBCurves_FormulaCurve F) { SetFormulaCurve_Blue(std::move(F)); }

  // ---- histogram ----
  TRGBCurves_Histogram* Histogram() const { return fHistogram.get(); }
  bool ShowHistogram() const { return fShowHistogram; }
  void SetShowHistogram(bool Value) { fShowHistogram = Value; }
  TRGBCurves_HistogramDisplayMode HistogramDisplayMode() const { return fHistogram->DisplayMode; }
  void SetHistogramDisplayMode(TRGBCurves_HistogramDisplayMode Value);
  TRGBCurves_HistogramRGBMode HistogramRGBMode() const { return fHistogram->RGBMode; }
  void SetHistogramRGBMode(TRGBCurves_HistogramRGBMode Value);
  TRGBCurves_HistogramScaleMode Histogramscalemode() const { return fHistogram->ScaleMode; }
  void SetHistogramscalemode(TRGBCurves_HistogramScaleMode Value);
  // Whether the histogram is drawn on the logarithmic scale (HSmLog, or HSmauto for a histogram
  // whose largest average is at most a fifth of its largest peak).
  bool HistogramScaleIsLog() const;
  void GetHistogramfromBMP(TBitmap* bmp);
  void GetHistogramfromPxBMP(TPxBitmap* thePxbmp);
  void GetHistogramfromPixoView(IPxPreviewView* theieView);

  // ---- editing ----
  void ResetPoints_NoUpdate();
  void ResetPoints();
  int32_t AddPoint(const TRGBCurves_doublePoint& thepoint, bool bUpdate);
  int32_t AddPoint(const TPoint& thepoint, bool bUpdate) { return AddPoint(TRGBCurves_doublePoint{double(thepoint.X), double(thepoint.Y)}, bUpdate); }
  void SetthePoint(int32_t ix, const TRGBCurves_doublePoint& thepoint, bool bUpdate);
  void SetCurrentPoint(const TRGBCurves_doublePoint& thepoint, bool bUpdate);
  TRGBCurves_doublePoint GetCurrentPoint() const;
  int32_t GetCurrentPoint_IDX() const { return fpoints->CurrentIdx(); }
  void RemovePoint(int32_t ix, bool bUpdate);
  void RemovePoint_Current(bool bUpdate);

  // ---- tables and applying ----
  // Untransformed spline table of a list (the complementary form is not applied).
  TRGBCurves_LUT SplineTable(const TRGBCurves_PointList& List) const;
  void ExportLUT(TRGBCurves_RGBmode mode, TRGBCurves_LUT& result) const;
  void ExportLUTs(TRGBCurves_Lutarray& BGRALUTarray, TRGBCurves_LUT& GrayLUT) const;
  void ApplyCurvestoBitmap(TBitmap* thebitmap);
  void ApplyGrayCurvetoBitmap_ToneMapped(TBitmap* thebitmap, TBitmap* tonemap, int32_t dyn_amt);
  void ApplyCurvestoPxBitmap(TPxBitmap* thePxbmp);
  void ApplyCurvestoPxBitmap(TPxBitmap* thePxbmp, TPxMask* mask, const TRect& EditedRect, bool bUseMask);
  void ApplyCurvestoPixoView(IPxPreviewView* thePxView);

  // ---- live preview ----
  TPxUtils_PxPreviewEventsHandler* PreviewHandler() const { return fPxViewEventsHandler.get(); }
  void PxView_Preview_Register(IPxPreviewView* thePxView);
  void PxView_Preview_UnRegister();
  void PxView_Preview_Lock();
  void PxView_Preview_UnLock();
  void PxView_Preview_Toggle(bool bToggleOn);
  void PxView_Preview_ApplyChanges();
  bool UseFastPreview() const { return fPxViewEventsHandler->UseFastPreview(); }
  void SetUseFastPreview(bool Value) { fPxViewEventsHandler->SetUseFastPreview(Value); }
  TPxUtils_PxPreview_Mode PreviewMode() const { return fPxViewEventsHandler->PreviewMode(); }
  void SetPreviewMode(TPxUtils_PxPreview_Mode Value) { fPxViewEventsHandler->SetPreviewMode(Value); }
  void SetOnPxView_BeforePreview(TNotifyEvent E) { fPxViewEventsHandler->OnBeforePreview = std::move(E); }
  void SetOnPxView_AfterPreview(TNotifyEvent E) { fPxViewEventsHandler->OnAfterPreview = std::move(E); }

  // ---- mouse (control pixels) ----
  void MouseDown(TPxMouseButton Button, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(TPxMouseButton Button, int32_t X, int32_t Y);
  // First point of the edited list within PointDetectTolerance levels, or -1.
  int32_t PointAtPosition(int32_t X, int32_t Y) const;

  // ---- drawing ----
  void RedrawGraph();
  TBitmap* GraphBitmap() const { return fGraphBitmap.get(); }
  int32_t MaxFittingX() const { return fmaxfittingx; }
  int32_t MinFittingX() const { return fminfittingx; }
  int32_t XGap() const { return fxgap; }
  int32_t YGap() const { return fygap; }
  float XRatio() const { return fxratio; }
  float YRatio() const { return fyratio; }
  const std::array<TPoint, 5>& XAxis() const { return fXaxis; }
  const std::array<TPoint, 5>& YAxis() const { return fYaxis; }
  // Vertices of the last curve drawn (after thinning when drawn anti-aliased).
  int32_t LastPathVertices() const { return fLastPathVertices; }
  // Notification steps: CurveChanged redraws, refreshes the preview and fires OnChangeCurve;
  // UpdateCurves adds the copy to the screen; UpdateView redraws and copies (only the look changed).
  void CurveChanged();
  void UpdateCurves();
  void UpdateView();
  void CopyGraphToScreen();
  // While set (the control is being built), UpdateCurves and UpdateView do nothing.
  bool Loading = false;
  void Loaded();

  // ---- files ----
  void SaveCurves_ToFile(const std::string& theCurvesfile);
  // False when the file held no curves of ours (wrong header, nothing read).
  bool LoadCurves_FromFile(const std::string& theCurvesfile);
  void ExportCurvestoINI(TIniFile& Inifile, const std::string& IniSection);
  bool ImportCurvesfromINI(TIniFile& Inifile, const std::string& IniSection);
  // Raise EFCreateError / EFOpenError when the file cannot be made or opened.
  void PS_SaveCurves_ToFile(const std::string& theCurvesfile);
  // False, with the curves unchanged, for a file shorter than its counts.
  bool PS_LoadCurves_FromFile(const std::string& theCurvesfile);
  // Readers behind the files, for tests and the fuzz target: true when curves were read.
  bool ReadCurvesTags(TQelComps_DataParser& Parser);
  bool ReadCurvesV1(const std::vector<std::string>& Lines);
  bool PS_ReadCurves(const uint8_t* Data, size_t Size);
  void WriteCurvesTags(TQelComps_DataParser& Parser);

  // ---- events ----
  TNotifyEvent OnChangeRGBMode;
  TNotifyEvent OnChangeCurve;
  TRGBCurves_MovePointEvent OnMovePoint;
  TRGBCurves_MovingPointEvent OnMovingPoint;
  TRGBCurves_CustomDrawLabelEvent OnCustomDraw_Labels_HorzAxis;
  TRGBCurves_CustomDrawLabelEvent OnCustomDraw_Labels_VertAxis;
  TRGBCurves_CustomDrawPointEvent OnCustomDraw_Point;
  void SetOnAddPoint(TRGBCurves_Point_Event E);
  void SetOnRemovePoint(TRGBCurves_Point_Event E);
  // The widget's hooks: repaint from the graph bitmap, and the cursor to show.
  std::function<void()> OnScreenCopy;
  std::function<void(TRGBCurves_Cursor)> OnCursorChanged;

private:
  struct TTables {
    TRGBCurves_LUT Master, Red, Green, Blue;
  };
  TRGBCurves_LUT FormulaTable(const TRGBCurves_FormulaCurve& F) const;
  static void Complement(TRGBCurves_LUT& t);
  TTables ColourTables() const;
  TRGBCurves_LUT GrayTable() const;
  TRGBCurves_PointList* ListFor(TRGBCurves_RGBmode mode) const;
  void WireList(TRGBCurves_PointList& L);
  void FinishLoad();
  void SetCursor(TRGBCurves_Cursor C);
  void DrawHistogram();
  void DrawGrid();
  void DrawEditedCurve();
  void DrawPoints();
  void DrawFormulaCurves();
  void DrawLabels();
  void DrawLine(TColor Color, int32_t Size, TPenStyle Style, double X1, double Y1, double X2, double Y2);
  void DrawPath(TColor Color, const std::vector<TPoint>& Rounded, const std::vector<std::pair<double, double>>& Samples);
  TColor CurveColor(TRGBCurves_RGBmode Mode) const;
  TColor PointColor(TRGBCurves_RGBmode Mode) const;

  int32_t fWidth = 150;
  int32_t fHeight = 150;
  TColor fColor = 0xF0F0F0;
  std::unique_ptr<TRGBCurves_PointList> fPoints_RGB, fPoints_RED, fPoints_GREEN, fPoints_BLUE;
  TRGBCurves_PointList* fpoints;
  TRGBCurves_DSplinevector fCurveCoefs;
  std::string fAlgorithm = std::string(RGBCurves_DefaultAlgorithm);
  bool fComplementaryCurves = false;
  TRGBCurves_FormulaCurve fFormulaCurve_Lum, fFormulaCurve_Red, fFormulaCurve_Green, fFormulaCurve_Blue;
  int32_t fInterpLinear_Min = 15;
  int32_t fInterpLinear_Max = 100;
  TRGBCurves_Options fOptions = RGBCurves_Opt(Opt_Allow_AddPoints) | RGBCurves_Opt(Opt_Allow_RemovePoints);
  TRGBCurves_mode fCurveMode = cmBuildCurves;
  TRGBCurves_RGBmode fRGBMode = cmAll;
  TRGBCurves_Channel_ViewMode fChannelViewMode = fvmAll;
  TRGBCurves_RGBSpace fRGBSpace = csMixed;
  int32_t fColorSpaceMixAmount = 50;
  int32_t fPointDetectTolerance = 7;
  bool fbUseGDIPlus = true;
  bool fShowHistogram = false;
  TFont ffont;
  std::unique_ptr<TRGBCurves_Layout> fLayout;
  std::unique_ptr<TRGBCurves_Histogram> fHistogram;
  std::unique_ptr<TRGBCurves_IO_Options> fIO_Options;
  std::string fexportdirectory;
  std::unique_ptr<TBitmap> fGraphBitmap;
  int32_t fxgap = 0, fygap = 0;
  float fxratio = 1, fyratio = 1;
  std::array<TPoint, 5> fXaxis{}, fYaxis{};
  int32_t fstep = 64;
  int32_t fmaxfittingx = 255, fminfittingx = 0;
  bool fReadingFromFile = false;
  int32_t fLastPathVertices = 0;
  TRGBCurves_editmode fEditMode = emNil;
  TRGBCurves_Cursor fCursor = rcCross;
  TRGBCurves_Point_Event fOnAddPoint, fOnRemovePoint;
  std::unique_ptr<TPxUtils_PxPreviewEventsHandler> fPxViewEventsHandler;
};
