// The tone-curve model: a control point with its display overrides and the sorted, owning list
// of points that one channel's curve is made of.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QUuid>

#include "platform/Classes.h"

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


class TRGBCurves_PointItem : public TObject {
public:
  explicit TRGBCurves_PointItem(TNotifyEvent theCustomEvent = nullptr);

  const QUuid& UniqueID() const { return fUniqueID; }
  double X() const { return fX; }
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

  TNotifyEvent OnPointsChanged;
  TRGBCurves_Point_Event OnAddPoint;
  TRGBCurves_Point_Event OnDeletePoint;
  TNotifyEvent OnCustomPointEvent;

  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const TRGBCurves_doublePoint& CurrentPoint() const { return fCurrentPoint; }
  int32_t CurrentIdx() const { return fCurrentIdx; }
  void SetCurrentIdx(int32_t Value);

  void Init();
  void DefineDefault(bool bUpdate);
  void Define(const TRGBCurves_DoublePointsarray& thePoints, bool bUpdate);
  void Fire_PointsChanged();
  // Index of the point within 0.001 of thePoint's x, or -1; ClosestItem the nearest by x.
  int32_t PointExists(const TRGBCurves_doublePoint& thePoint, TRGBCurves_PointItem*& ClosestItem) const;
  int32_t AddPoint(TRGBCurves_doublePoint thePoint, bool bUpdate);
  void RemovePoint(const TRGBCurves_doublePoint& thePoint, bool bUpdate);
  void RemovePoint(int32_t theIdx, bool bUpdate);
  void SetPoint(int32_t theIdx, const TRGBCurves_doublePoint& thePoint, bool bUpdate);
  TRGBCurves_doublePoint GetData(int32_t theIdx) const;
  void SetData(int32_t theIdx, const TRGBCurves_doublePoint& thePoint);
  TRGBCurves_PointItem* GetPointItem(int32_t theIdx) const;
  void SetPointItem(int32_t theIdx, const TRGBCurves_PointItem& thePoint);
  // The index must be valid (std::out_of_range otherwise).
  const QUuid& GetUniqueID(int32_t theIdx) const;
  // The points as an array, in list order.
  TRGBCurves_DoublePointsarray Points() const;

private:
  bool Valid(int32_t i) const { return i >= 0 && i < Count(); }
  std::vector<std::unique_ptr<TRGBCurves_PointItem>> fItems;
  TRGBCurves_doublePoint fCurrentPoint;
  int32_t fCurrentIdx = -1;
};
