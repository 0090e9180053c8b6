// The tone-curve model: a control point with its display overrides and the sorted, owning list
// of points that one channel's curve is made of.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <functional>
#include <memory>
#include <vector>

#include <QUuid>

#include "platform/Classes.h"
#include "platform/Graphics.h"

// Coordinates are doubles because points can sit at fractional levels, for example 0.1 away from a
// neighbour.
struct TRGBCurves_doublePoint {
  double x = 0;
  double y = 0;
};
using TRGBCurves_DoublePointsarray = std::vector<TRGBCurves_doublePoint>;

struct TRGBCurves_intPoint {
  int32_t X = 0;
  int32_t Y = 0;
};
using TRGBCurves_pointsarray = std::vector<TRGBCurves_intPoint>;


// One control point. Changing its position is silent, while changing its custom layout fires
// OnCustomEvent, so position changes have to be announced by the list that owns it.
class TRGBCurves_PointItem : public TObject {
public:
  explicit TRGBCurves_PointItem(TNotifyEvent theCustomEvent = nullptr);

  // Stays the same while the point is moved or its index shifts, so it identifies a point more
  // reliably than the index does.
  const QUuid& UniqueID() const { return fUniqueID; }
  double X() const { return fX; }
  // Neither limits the value nor restores the list's order; go through
  // TRGBCurves_PointList::SetPoint when the neighbours matter.
  void SetX(double Value) { fX = Value; }
  double Y() const { return fY; }
  void SetY(double Value) { fY = Value; }
  bool UseCustomLayout() const { return fUseCustomLayout; }
  void SetUseCustomLayout(bool Value);
  uint32_t CustomOutlineColor() const { return fCustomOutlineColor; }
  void SetCustomOutlineColor(uint32_t Value);
  uint32_t CustomFillColor() const { return fCustomFillColor; }
  void SetCustomFillColor(uint32_t Value);
  uint32_t CustomPointSize() const { return fCustomPointSize; }
  void SetCustomPointSize(uint32_t Value);
  uint32_t CustomLineSize() const { return fCustomLineSize; }
  void SetCustomLineSize(uint32_t Value);
  // Fired with the point after every change of a custom-layout property.
  TNotifyEvent OnCustomEvent;

  void SetCustom(uint32_t theCustomOutlineColor, uint32_t theCustomFillColor, uint32_t theCustomPointSize,
                 uint32_t theCustomLineSize);
  void UnSetCustom();
  // Copies position, identity and layout (not the callback); fires nothing.
  void Assign(const TObject* Source);

private:
  void FireCustom();
  QUuid fUniqueID;
  double fX = 0;
  double fY = 0;
  // Setting a custom colour or size does not turn this on; SetCustom, SetUseCustomLayout and
  // Assign do.
  bool fUseCustomLayout = false;
  uint32_t fCustomOutlineColor = 0;
  uint32_t fCustomFillColor = 0;
  uint32_t fCustomPointSize = 8;
  uint32_t fCustomLineSize = 2;
};

using TRGBCurves_Point_Event = std::function<void(TRGBCurves_PointItem* thePointItem)>;

// Kept sorted by x with x and y in 0..255 and no two x within 0.001 by AddPoint, SetPoint and
// Define; SetData and SetPointItem write as told. Never fewer than two points through RemovePoint.
class TRGBCurves_PointList : public TObject {
public:
  TRGBCurves_PointList();

  // Sent by the editing methods only when bUpdate is true, once the edit is complete. SetData and
  // SetPointItem do not send it, so call Fire_PointsChanged after using them if listeners must
  // know.
  TNotifyEvent OnPointsChanged;
  // Fired for every AddPoint whatever bUpdate says, including the ones made by Define. The point
  // is already in the list and current at that moment.
  TRGBCurves_Point_Event OnAddPoint;
  // Fired by RemovePoint only; Define drops the old points without it.
  TRGBCurves_Point_Event OnDeletePoint;
  // Handed to each point when AddPoint creates it, so set it before adding the points that should
  // report through it.
  TNotifyEvent OnCustomPointEvent;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  // A copy of the coordinates taken when the index was last set; moving the point with SetPoint or
  // SetData does not refresh it.
  const TRGBCurves_doublePoint& CurrentPoint() const { return fCurrentPoint; }
  // Is -1 in a newly constructed list, until a point is added or selected.
  int32_t CurrentIdx() const { return fCurrentIdx; }
  void SetCurrentIdx(int32_t Value);

  // Replaces the points with the straight line from (0,0) to (255,255) without sending
  // OnPointsChanged. Called on an existing list, it leaves the second point current, at index 1;
  // only the constructor resets the selection afterwards.
  void Init();
  void DefineDefault(bool bUpdate);
  void Define(const TRGBCurves_DoublePointsarray& thePoints, bool bUpdate);
  void Fire_PointsChanged();
  // Index of the point within 0.001 of thePoint's x, or -1; ClosestItem the nearest by x.
  int32_t PointExists(const TRGBCurves_doublePoint& thePoint, TRGBCurves_PointItem*& ClosestItem) const;
  // Limits both coordinates to 0..255, treating NaN as 255, and returns the index at which the
  // point now stands.
  int32_t AddPoint(TRGBCurves_doublePoint thePoint, bool bUpdate);
  void RemovePoint(const TRGBCurves_doublePoint& thePoint, bool bUpdate);
  void RemovePoint(int32_t theIdx, bool bUpdate);
  // Changes the item in place, so its index, identifier and custom layout stay the same. An
  // invalid index does nothing.
  void SetPoint(int32_t theIdx, const TRGBCurves_doublePoint& thePoint, bool bUpdate);
  TRGBCurves_doublePoint GetData(int32_t theIdx) const;
  // Sorting is left to the caller: PointExists copes with any order, but AddPoint picks the
  // insertion place and the spline divides by x distances on the assumption that x increases.
  void SetData(int32_t theIdx, const TRGBCurves_doublePoint& thePoint);
  // The list keeps ownership. The pointer is null for an invalid index and otherwise usable until
  // that point is removed or the list is redefined.
  TRGBCurves_PointItem* GetPointItem(int32_t theIdx) const;
  void SetPointItem(int32_t theIdx, const TRGBCurves_PointItem& thePoint);
  // The index must be valid (std::out_of_range otherwise).
  const QUuid& GetUniqueID(int32_t theIdx) const;
  // The points as an array, in list order.
  TRGBCurves_DoublePointsarray Points() const;

private:
  // Takes a signed index so that the -1 returned by PointExists is rejected like any other bad
  // value.
  bool Valid(int32_t i) const { return i >= 0 && i < Count(); }
  // Items are allocated one by one so that their addresses survive insertions and removals
  // elsewhere in the vector; callbacks receive those addresses.
  std::vector<std::unique_ptr<TRGBCurves_PointItem>> fItems;
  TRGBCurves_doublePoint fCurrentPoint;
  int32_t fCurrentIdx = -1;
};

// ---- what the curves editor control draws and edits around a curve ---------------------------

enum TRGBCurves_HistogramDisplayMode : uint8_t { HDmFilled, HDmTransparent, HDmLines };
enum TRGBCurves_HistogramScaleMode : uint8_t { HSmLinear, HSmLog, HSmauto };
// Red is 0 here but 1 in TRGBCurves_RGBmode and TRGBCurves_Channel_ViewMode, so a plain cast
// between them picks the wrong channel.
enum TRGBCurves_HistogramRGBMode : uint8_t { HmRed, HmGreen, HmBlue, HmGray, HmAll };
// TRGBCurves_MovePointEvent passes this by reference, so a handler can restrict the directions of
// a move or forbid it.
enum TRGBCurves_CanMoveType : uint8_t { cm_XY, cm_X_only, cm_Y_only, cm_CannotMove };
// The values are bit positions, not masks; convert them with RGBCurves_Opt before combining them.
enum TRGBCurves_Option : uint8_t { Opt_Allow_AddPoints, Opt_Allow_RemovePoints, Opt_Allow_Grip_OnYCoord };
using TRGBCurves_Options = uint8_t;  // bit n = option n
// Opt_Allow_Grip_OnYCoord has the value 2 and gives the mask 4. The mask type has eight bits, so
// an option numbered 8 or higher would be cut to 0.
constexpr TRGBCurves_Options RGBCurves_Opt(TRGBCurves_Option O) { return static_cast<TRGBCurves_Options>(1u << O); }
enum TRGBCurves_mode : uint8_t { cmFormulaCurves, cmBuildCurves, cmNoCurves };
enum TRGBCurves_RGBmode : uint8_t { cmAll, cmRed, cmGreen, cmBlue, cmRGB };
// Unlike the other enums here it has no fixed one-byte base, so do not assume its size when
// storing it.
enum TRGBCurves_RGBSpace { csRGB, csLum, csMixed };
enum TRGBCurves_editmode : uint8_t { emNil, emMovePoint, emAddPoint };
// The first five values match TRGBCurves_RGBmode in order and number; fvmLum has no counterpart
// there.
enum TRGBCurves_Channel_ViewMode : uint8_t { fvmAll, fvmRed, fvmGreen, fvmBlue, fvmRGB, fvmLum };

using TRGBCurves_LUT = std::array<uint8_t, 256>;
using TRGBCurves_Lutarray = std::array<uint8_t, 1024>;

using TRGBCurves_CustomDrawLabelEvent = std::function<void(TCanvas* aCanvas, double aValue, std::string& aLabel,
                                                           TFont* aFont, int32_t& MaxWidth, int32_t& MaxHeight)>;
using TRGBCurves_CustomDrawPointEvent =
    std::function<void(TCanvas* aCanvas, const TRGBCurves_doublePoint& thePoint, int32_t theIdx, TColor& theOutlineColor,
                       TColor& theFillColor, uint32_t& theSize, uint32_t& theLineSize, TBrushStyle& theFillStyle)>;
using TRGBCurves_CustomDrawMedianLine =
    std::function<void(TCanvas* aCanvas, TColor& theColor, uint32_t& theLineSize, TPenStyle& theStyle)>;
using TRGBCurves_MovePointEvent = std::function<void(TObject* Sender, const TRGBCurves_doublePoint& CurrentPoint,
                                                     int32_t CurrentPoint_Idx, TRGBCurves_CanMoveType& CanMove)>;
using TRGBCurves_MovingPointEvent = std::function<void(TObject* Sender, TRGBCurves_doublePoint& MovingPoint)>;
using TRGBCurves_FormulaCurve = std::function<float(float x)>;

// Counts per level behind the curves; the owner fills them. A new record is all zero.
class TRGBCurves_Histogram : public TObject {
public:
  bool active = false;
  TRGBCurves_HistogramDisplayMode DisplayMode = HDmFilled;
  TRGBCurves_HistogramScaleMode ScaleMode = HSmLinear;
  TRGBCurves_HistogramRGBMode RGBMode = HmRed;
  // The braces zero each array; without them a histogram created as a plain local would hold
  // indeterminate counts.
  std::array<uint32_t, 256> Reds{}, Greens{}, Blues{}, Grays{};
  // Stored separately from the counts and not derived by this class, so whoever changes the arrays
  // must also update the peaks and averages.
  uint32_t peakred = 0, peakgreen = 0, peakblue = 0, peakgray = 0;
  uint32_t avgred = 0, avggreen = 0, avgblue = 0, avggray = 0;
};

// Defaults of the curves file dialogs.
class TRGBCurves_IO_Options : public TObject {
public:
  std::string File_DefaultExtension = ".zlk";
  // The text before the bar is the description and the part after it is the pattern; keep the
  // extension in step with File_DefaultExtension.
  std::string File_DefaultFilterStr = "Curve files (*.zlk)|*.zlk";
};

// Geometry, colours and styles of the curves drawing. Setters send OnChangedLayout (see each).
class TRGBCurves_Layout : public TObject {
public:
  TRGBCurves_Layout(TNotifyEvent theOnChangedLayout, int32_t theWidth, int32_t theHeight, uint32_t theBorderFixed,
                    bool bReady);
  // Recomputes the derived values from the stored size and border, sending no event; the size and
  // border setters call it before they notify.
  void Recalc();
  // Sends no event.
  void Recalc(int32_t newWidth, int32_t newHeight);

  int32_t TotWidth() const { return fTotWidth; }
  // To change width and height together, call Recalc with both: two setter calls would send two
  // events, the first with only one dimension updated.
  void SetTotWidth(int32_t Value);
  int32_t TotHeight() const { return fTotHeight; }
  void SetTotHeight(int32_t Value);
  int32_t GraphWidth() const { return fGraphWidth; }
  int32_t GraphHeight() const { return fGraphHeight; }
  // Derived from the fixed border and the total width, so it changes when the width does even
  // though the border in pixels stays the same.
  float BorderPercent() const { return fborderpercent; }
  // Limited to 0..100; sets BorderFixed from it (one event).
  void SetBorderPercent(float Value);
  uint32_t BorderFixed() const { return fborderfixed; }
  void SetBorderFixed(uint32_t Value);

// Generates a getter and a setter from one entry, for example ShowMedianLine and
// SetShowMedianLine. These setters accept any value and send the event even if nothing changed, so
// properties that need limits or a comparison are written out by hand below.
#define ZL_LAYOUT_PROP(Type, Name, field) \
  Type Name() const { return field; }     \
  void Set##Name(Type Value) {            \
    field = Value;                        \
    Changed();                            \
  }
  // Entries take no semicolon because each expands to complete function bodies. A new entry also
  // needs a private field of the same type.
  ZL_LAYOUT_PROP(bool, ShowVerticalCaptions, fShowVerticalCaptions)
  ZL_LAYOUT_PROP(bool, ShowMedianLine, fShowMedianLine)
  ZL_LAYOUT_PROP(bool, DrawPointOverCurves, fDrawPointOverCurves)
  ZL_LAYOUT_PROP(TColor, GraphBackColor, fGraphBackColor)
  ZL_LAYOUT_PROP(TColor, GraphBorderColor, fGraphBorderColor)
  ZL_LAYOUT_PROP(TPenStyle, GridPenStyle, fGridPenStyle)
  ZL_LAYOUT_PROP(TColor, GridColor, fGridColor)
  ZL_LAYOUT_PROP(TPenStyle, GridMedianLinePenStyle, fGridMedianLinePenStyle)
  ZL_LAYOUT_PROP(TColor, GridMedianLineColor, fGridMedianLineColor)
  ZL_LAYOUT_PROP(TColor, CurveColor_Lum, fCurveColor_Lum)
  ZL_LAYOUT_PROP(TColor, CurveColor_Red, fCurveColor_Red)
  ZL_LAYOUT_PROP(TColor, CurveColor_Green, fCurveColor_Green)
  ZL_LAYOUT_PROP(TColor, CurveColor_Blue, fCurveColor_Blue)
  ZL_LAYOUT_PROP(TColor, CurveColor_Ink, fCurveColor_Ink)
  ZL_LAYOUT_PROP(TColor, CurveColor_Cyan, fCurveColor_Cyan)
  ZL_LAYOUT_PROP(TColor, CurveColor_Magenta, fCurveColor_Magenta)
  ZL_LAYOUT_PROP(TColor, CurveColor_Yellow, fCurveColor_Yellow)
  ZL_LAYOUT_PROP(uint8_t, LineOpacity, fLineOpacity)
  ZL_LAYOUT_PROP(uint8_t, PointOpacity, fPointOpacity)
  ZL_LAYOUT_PROP(TColor, PointColor_Lum, fPointColor_Lum)
  ZL_LAYOUT_PROP(TColor, PointColor_Red, fPointColor_Red)
  ZL_LAYOUT_PROP(TColor, PointColor_Green, fPointColor_Green)
  ZL_LAYOUT_PROP(TColor, PointColor_Blue, fPointColor_Blue)
  ZL_LAYOUT_PROP(TColor, PointColor_Ink, fPointColor_Ink)
  ZL_LAYOUT_PROP(TColor, PointColor_Cyan, fPointColor_Cyan)
  ZL_LAYOUT_PROP(TColor, PointColor_Magenta, fPointColor_Magenta)
  ZL_LAYOUT_PROP(TColor, PointColor_Yellow, fPointColor_Yellow)
#undef ZL_LAYOUT_PROP
  int32_t GridLineSize() const { return fGridLineSize; }
  void SetGridLineSize(int32_t Value);  // limited to 1..10
  int32_t GridMedianLineSize() const { return fGridMedianLineSize; }
  void SetGridMedianLineSize(int32_t Value);  // limited to 1..10
  int32_t LineSize() const { return fLineSize; }
  void SetLineSize(int32_t Value);  // no event when unchanged; limited to 1..10
  int32_t PointSize() const { return fPointSize; }
  void SetPointSize(int32_t Value);  // no event when unchanged; at least 1
  TBrushStyle PointFillStyle() const { return fPointFillStyle; }
  void SetPointFillStyle(TBrushStyle Value);  // no event when unchanged

  // A plain public field: the constructor sets it, the class does not act on it, and changing it
  // sends no event.
  bool IsReady;  // kept for the owner

private:
  // Must be called after the fields are updated, since the owner's handler may read them back at
  // once.
  void Changed();
  int32_t fTotWidth;
  int32_t fTotHeight;
  // The zeros here last only until the constructor calls Recalc.
  int32_t fGraphWidth = 0;
  int32_t fGraphHeight = 0;
  TNotifyEvent fOnChangedLayout;
  float fborderpercent = 0;
  // The border in pixels is the value that is kept; fborderpercent is recalculated from it on
  // every Recalc.
  uint32_t fborderfixed;
  bool fShowVerticalCaptions = true;
  bool fShowMedianLine = true;
  bool fDrawPointOverCurves = false;
  TColor fGraphBackColor = 0xFFFFFF;
  TColor fGraphBorderColor = 0;
  TPenStyle fGridPenStyle = psDot;
  int32_t fGridLineSize = 1;
  TColor fGridColor = 0x7F7F7F;
  TPenStyle fGridMedianLinePenStyle = psDash;
  int32_t fGridMedianLineSize = 1;
  TColor fGridMedianLineColor = 0x7F7F7F;
  // Red is in the lowest byte and blue in the highest of the three, so 0x0000FF is red and
  // 0x00FFFF is yellow. Values copied from RRGGBB notation need their outer bytes swapped.
  TColor fCurveColor_Lum = 0, fCurveColor_Red = 0x0000FF, fCurveColor_Green = 0x008000, fCurveColor_Blue = 0xFF0000,
         fCurveColor_Ink = 0, fCurveColor_Cyan = 0xFFFF00, fCurveColor_Magenta = 0x800080,
         fCurveColor_Yellow = 0x00FFFF;
  uint8_t fLineOpacity = 255;
  int32_t fLineSize = 1;
  uint8_t fPointOpacity = 255;
  TColor fPointColor_Lum = 0, fPointColor_Red = 0x0000FF, fPointColor_Green = 0x008000, fPointColor_Blue = 0xFF0000,
         fPointColor_Ink = 0, fPointColor_Cyan = 0xFFFF00, fPointColor_Magenta = 0x800080,
         fPointColor_Yellow = 0x00FFFF;
  // The same default as a point's own fCustomPointSize, so turning on an otherwise untouched
  // custom layout keeps the size at 8.
  int32_t fPointSize = 8;
  TBrushStyle fPointFillStyle = bsSolid;
};
