/*
 * Implements the editable control points, the list that owns them and the geometry of the drawing
 * around them. The list puts new points in x order through AddPoint, which looks for an existing
 * neighbour with PointExists, makes the point current and then reports it. Callers pass bUpdate to
 * choose whether an edit ends with OnPointsChanged, so several edits can be grouped under one
 * notification. The layout setters store a value, recompute the geometry where it depends on that
 * value, and only then notify the owner.
 */
#include "QelComps_RGBCurves_Types.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Each new point gets its own random identifier; only Assign replaces it later.
TRGBCurves_PointItem::TRGBCurves_PointItem(TNotifyEvent theCustomEvent)
    : OnCustomEvent(std::move(theCustomEvent)), fUniqueID(QUuid::createUuid()) {}

void TRGBCurves_PointItem::FireCustom() {
  if (OnCustomEvent) OnCustomEvent(this);
}
void TRGBCurves_PointItem::SetUseCustomLayout(bool Value) {
  fUseCustomLayout = Value;
  FireCustom();
}
void TRGBCurves_PointItem::SetCustomOutlineColor(uint32_t Value) {
  fCustomOutlineColor = Value;
  FireCustom();
}
void TRGBCurves_PointItem::SetCustomFillColor(uint32_t Value) {
  fCustomFillColor = Value;
  FireCustom();
}
void TRGBCurves_PointItem::SetCustomPointSize(uint32_t Value) {
  fCustomPointSize = Value;
  FireCustom();
}
void TRGBCurves_PointItem::SetCustomLineSize(uint32_t Value) {
  fCustomLineSize = Value;
  FireCustom();
}

// Stores all the values before firing once, so the handler sees the complete layout rather than
// five partial changes.
void TRGBCurves_PointItem::SetCustom(uint32_t theCustomOutlineColor, uint32_t theCustomFillColor,
                                     uint32_t theCustomPointSize, uint32_t theCustomLineSize) {
  fUseCustomLayout = true;
  fCustomOutlineColor = theCustomOutlineColor;
  fCustomFillColor = theCustomFillColor;
  fCustomPointSize = theCustomPointSize;
  fCustomLineSize = theCustomLineSize;
  FireCustom();
}

// Clears only the flag; the colours and sizes stay stored, and SetUseCustomLayout(true) brings
// them back into use.
void TRGBCurves_PointItem::UnSetCustom() {
  fUseCustomLayout = false;
  FireCustom();
}

void TRGBCurves_PointItem::Assign(const TObject* Source) {
  // A null source or an object of another class gives null here and leaves the point untouched.
  const auto* s = dynamic_cast<const TRGBCurves_PointItem*>(Source);
  if (!s || s == this) return;
  fX = s->fX;
  fY = s->fY;
  fUniqueID = s->fUniqueID;
  fUseCustomLayout = s->fUseCustomLayout;
  fCustomOutlineColor = s->fCustomOutlineColor;
  fCustomFillColor = s->fCustomFillColor;
  fCustomPointSize = s->fCustomPointSize;
  fCustomLineSize = s->fCustomLineSize;
}

TRGBCurves_PointList::TRGBCurves_PointList() {
  Init();
  // A new list has no current point yet, though defining it made each point current in turn.
  fCurrentIdx = -1;
  fCurrentPoint = {};
}

// An invalid index leaves the current point as it was, so this cannot be used to clear the
// selection with -1.
void TRGBCurves_PointList::SetCurrentIdx(int32_t Value) {
  if (!Valid(Value)) return;
  fCurrentIdx = Value;
  fCurrentPoint = GetData(Value);
}

void TRGBCurves_PointList::Init() { DefineDefault(false); }

void TRGBCurves_PointList::DefineDefault(bool bUpdate) { Define({{0, 0}, {255, 255}}, bUpdate); }

// Destroys the old items, so pointers from GetPointItem become invalid. Input may be in any order
// because each point goes through AddPoint, which also fires OnAddPoint each time. Defining
// (200,50) and then (10,20) gives the order 10, 200, with index 0 current.
void TRGBCurves_PointList::Define(const TRGBCurves_DoublePointsarray& thePoints, bool bUpdate) {
  fItems.clear();
  for (const auto& p : thePoints) AddPoint(p, false);
  if (bUpdate) Fire_PointsChanged();
}

void TRGBCurves_PointList::Fire_PointsChanged() {
  if (OnPointsChanged) OnPointsChanged(this);
}

int32_t TRGBCurves_PointList::PointExists(const TRGBCurves_doublePoint& thePoint,
                                          TRGBCurves_PointItem*& ClosestItem) const {
  ClosestItem = nullptr;
  for (int32_t i = 0; i < Count(); ++i) {
    TRGBCurves_PointItem* p = fItems[static_cast<size_t>(i)].get();
    if (std::fabs(thePoint.x - p->X()) < 0.001) {
      ClosestItem = p;
      return i;
    }
    // The strict comparison keeps the earlier point on a tie: with points at 10 and 20, x = 15
    // gives the one at 10.
    if (!ClosestItem || std::fabs(ClosestItem->X() - thePoint.x) > std::fabs(p->X() - thePoint.x)) ClosestItem = p;
  }
  return -1;
}

namespace {
double ClampLevel(double v) {
  // NaN fails every ordinary comparison and would break the ordering by x, so it is caught first
  // and becomes 255.
  if (std::isnan(v) || v > 255) return 255;
  return v < 0 ? 0 : v;
}
}  // namespace

// If a point already lies within 0.001 in x, it is kept with its old y and its index is returned;
// it still becomes current and OnAddPoint still fires.
int32_t TRGBCurves_PointList::AddPoint(TRGBCurves_doublePoint thePoint, bool bUpdate) {
  thePoint.x = ClampLevel(thePoint.x);
  thePoint.y = ClampLevel(thePoint.y);
  TRGBCurves_PointItem* closest = nullptr;
  int32_t idx = PointExists(thePoint, closest);
  if (idx < 0) {
    auto item = std::make_unique<TRGBCurves_PointItem>(OnCustomPointEvent);
    item->SetX(thePoint.x);
    item->SetY(thePoint.y);
    // No closest point means the list is empty.
    if (!closest) {
      idx = 0;
    } else {
      int32_t ci = 0;
      while (fItems[static_cast<size_t>(ci)].get() != closest) ++ci;
      // In a sorted list the nearest point is a direct neighbour of the new one, so the place is
      // just before or just after it. Adding x = 100 to 0 and 255 finds 0 as nearest, and the new
      // point goes to index 1.
      idx = closest->X() >= thePoint.x ? ci : ci + 1;
    }
    fItems.insert(fItems.begin() + idx, std::move(item));
  }
  SetCurrentIdx(idx);
  if (OnAddPoint) OnAddPoint(fItems[static_cast<size_t>(idx)].get());
  if (bUpdate) Fire_PointsChanged();
  return idx;
}

// Matches by x alone; the y of thePoint is ignored.
void TRGBCurves_PointList::RemovePoint(const TRGBCurves_doublePoint& thePoint, bool bUpdate) {
  TRGBCurves_PointItem* closest = nullptr;
  const int32_t idx = PointExists(thePoint, closest);
  if (idx >= 0) RemovePoint(idx, bUpdate);
}

void TRGBCurves_PointList::RemovePoint(int32_t theIdx, bool bUpdate) {
  // With two points left nothing is removed, since a curve needs both ends.
  if (Count() < 3 || !Valid(theIdx)) return;
  // The item is held here after leaving the list, so OnDeletePoint can still read it. The handler
  // must not keep the pointer, because the item is destroyed straight afterwards.
  std::unique_ptr<TRGBCurves_PointItem> removed = std::move(fItems[static_cast<size_t>(theIdx)]);
  fItems.erase(fItems.begin() + theIdx);
  // The point to the left becomes current, or the new first point when index 0 was removed.
  SetCurrentIdx(std::max(0, theIdx - 1));
  if (OnDeletePoint) OnDeletePoint(removed.get());
  removed.reset();
  if (bUpdate) Fire_PointsChanged();
}

void TRGBCurves_PointList::SetPoint(int32_t theIdx, const TRGBCurves_doublePoint& thePoint, bool bUpdate) {
  if (!Valid(theIdx)) return;
  double x = thePoint.x;
  // Keeps x at a distance of 0.1 from its neighbours so a drag cannot pass them. Between points at
  // 50 and 100, x = 30 becomes 50.1 and x = 120 becomes 99.9.
  if (theIdx > 0) x = std::min(std::max(x, fItems[static_cast<size_t>(theIdx - 1)]->X() + 0.1), 255.0);
  if (theIdx < Count() - 1) x = std::max(std::min(x, fItems[static_cast<size_t>(theIdx + 1)]->X() - 0.1), 0.0);
  fItems[static_cast<size_t>(theIdx)]->SetX(x);
  fItems[static_cast<size_t>(theIdx)]->SetY(thePoint.y);
  if (bUpdate) Fire_PointsChanged();
}

TRGBCurves_doublePoint TRGBCurves_PointList::GetData(int32_t theIdx) const {
  // The fallback (0,0) is also a possible point, so the result alone does not reveal a bad index.
  if (!Valid(theIdx)) return {};
  const auto& p = fItems[static_cast<size_t>(theIdx)];
  return {p->X(), p->Y()};
}

void TRGBCurves_PointList::SetData(int32_t theIdx, const TRGBCurves_doublePoint& thePoint) {
  if (!Valid(theIdx)) return;
  fItems[static_cast<size_t>(theIdx)]->SetX(thePoint.x);
  fItems[static_cast<size_t>(theIdx)]->SetY(thePoint.y);
}

TRGBCurves_PointItem* TRGBCurves_PointList::GetPointItem(int32_t theIdx) const {
  return Valid(theIdx) ? fItems[static_cast<size_t>(theIdx)].get() : nullptr;
}

void TRGBCurves_PointList::SetPointItem(int32_t theIdx, const TRGBCurves_PointItem& thePoint) {
  // Assign also copies the unique identifier, so this position takes over the identity of the
  // source point.
  if (Valid(theIdx)) fItems[static_cast<size_t>(theIdx)]->Assign(&thePoint);
}

const QUuid& TRGBCurves_PointList::GetUniqueID(int32_t theIdx) const {
  if (!Valid(theIdx)) throw std::out_of_range("List index out of bounds");
  return fItems[static_cast<size_t>(theIdx)]->UniqueID();
}

TRGBCurves_DoublePointsarray TRGBCurves_PointList::Points() const {
  TRGBCurves_DoublePointsarray r;
  r.reserve(fItems.size());
  for (const auto& p : fItems) r.push_back({p->X(), p->Y()});
  return r;
}

// ---- layout ----------------------------------------------------------------------------------

TRGBCurves_Layout::TRGBCurves_Layout(TNotifyEvent theOnChangedLayout, int32_t theWidth, int32_t theHeight,
                                     uint32_t theBorderFixed, bool bReady)
    : IsReady(bReady),
      fTotWidth(theWidth),
      fTotHeight(theHeight),
      fOnChangedLayout(std::move(theOnChangedLayout)),
      fborderfixed(theBorderFixed) {
  // Derives the graph size and border percentage without notifying the owner, which may still be
  // under construction.
  Recalc();
}

void TRGBCurves_Layout::Changed() {
  if (fOnChangedLayout) fOnChangedLayout(this);
}

void TRGBCurves_Layout::Recalc() { Recalc(fTotWidth, fTotHeight); }

// With a width of 400 and a border of 40, the graph is 360 wide and the percentage is 10. The
// percentage refers to the width only, is rounded to a whole number, and treats widths below 1 as
// 1 to avoid dividing by zero.
void TRGBCurves_Layout::Recalc(int32_t newWidth, int32_t newHeight) {
  fTotWidth = newWidth;
  fTotHeight = newHeight;
  // The cast keeps the subtraction signed; mixing in the unsigned border would wrap when it
  // exceeds the size.
  fGraphWidth = newWidth - static_cast<int32_t>(fborderfixed);
  fGraphHeight = newHeight - static_cast<int32_t>(fborderfixed);
  fborderpercent = static_cast<float>(
      std::nearbyint(static_cast<double>(fborderfixed) / std::max(1, newWidth) * 100.0));
}

void TRGBCurves_Layout::SetTotWidth(int32_t Value) {
  fTotWidth = Value;
  Recalc();
  Changed();
}
void TRGBCurves_Layout::SetTotHeight(int32_t Value) {
  fTotHeight = Value;
  Recalc();
  Changed();
}
void TRGBCurves_Layout::SetBorderFixed(uint32_t Value) {
  fborderfixed = Value;
  Recalc();
  Changed();
}
void TRGBCurves_Layout::SetBorderPercent(float Value) {
  fborderpercent = std::clamp(Value, 0.0f, 100.0f);
  const auto border = fTotWidth - static_cast<int32_t>(std::nearbyint((100.0 - fborderpercent) / 100.0 * fTotWidth));
  // Recalc then derives the percentage again from whole pixels, so it can differ from the request:
  // 12 percent of a width of 10 becomes a border of 1 and reads back as 10.
  SetBorderFixed(static_cast<uint32_t>(std::max(0, border)));
}
void TRGBCurves_Layout::SetGridLineSize(int32_t Value) {
  fGridLineSize = std::clamp(Value, 1, 10);
  Changed();
}
void TRGBCurves_Layout::SetGridMedianLineSize(int32_t Value) {
  fGridMedianLineSize = std::clamp(Value, 1, 10);
  Changed();
}
void TRGBCurves_Layout::SetLineSize(int32_t Value) {
  if (Value == fLineSize) return;
  fLineSize = std::clamp(Value, 1, 10);
  Changed();
}
void TRGBCurves_Layout::SetPointSize(int32_t Value) {
  if (Value == fPointSize) return;
  fPointSize = std::max(1, Value);
  Changed();
}
void TRGBCurves_Layout::SetPointFillStyle(TBrushStyle Value) {
  if (Value == fPointFillStyle) return;
  fPointFillStyle = Value;
  Changed();
}
