/*
 * Draws an integer slider into an off-screen image and turns mouse, wheel and key input into a
 * position between a minimum and a maximum. ThumbCenter maps the position to a pixel and ValueAt
 * maps a pixel back, both over the travel left after the thumb's own length, so painting, hit
 * testing and dragging agree. Setters that affect the picture ask for a repaint, and paintEvent
 * then redraws it whole. While dragging, OnChanging passes a gate shared by all sliders that a
 * timer tick reopens; completed steps are reported through RaiseChange.
 */
#include "Slider.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "Dialogs.h"

bool Slider_ChangingAllowed = true;

namespace {

// GDI's FrameRect: a one-pixel frame inside the rectangle whose right and bottom are exclusive.
void FrameRect(QPainter& P, int l, int t, int r, int b, const QColor& C) {
  if (r <= l || b <= t) return;
  P.fillRect(l, t, r - l, 1, C);
  P.fillRect(l, b - 1, r - l, 1, C);
  P.fillRect(l, t, 1, b - t, C);
  P.fillRect(r - 1, t, 1, b - t, C);
}

// GDI's Rectangle with a solid one-pixel pen: fill, then outline, right and bottom exclusive.
void GdiRectangle(QPainter& P, int l, int t, int r, int b, const QColor& Fill, const QColor& Pen) {
  if (r <= l || b <= t) return;
  P.fillRect(l, t, r - l, b - t, Fill);
  FrameRect(P, l, t, r, b, Pen);
}

// A 3-D frame Width pixels deep: top and left in TopLeft, bottom and right in BottomRight.
void Frame3D(QPainter& P, QRect R, const QColor& TopLeft, const QColor& BottomRight, int Width) {
  // Each pass draws one ring and shrinks the rectangle by a pixel on every side, stopping early
  // when nothing is left. BottomRight is painted second, so it owns the top-right and bottom-left
  // corners.
  for (int k = 0; k < Width && R.width() > 0 && R.height() > 0; ++k) {
    P.fillRect(R.left(), R.top(), R.width(), 1, TopLeft);
    P.fillRect(R.left(), R.top(), 1, R.height(), TopLeft);
    P.fillRect(R.left(), R.bottom(), R.width(), 1, BottomRight);
    P.fillRect(R.right(), R.top(), 1, R.height(), BottomRight);
    R.adjust(1, 1, -1, -1);
  }
}

int32_t ToInt32(double V) {
  // Converting a double outside the int32_t range is undefined in C++, so such values are pinned
  // to the limits first.
  if (V >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (V <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(V);
}

uint8_t ToByte(int V) { return static_cast<uint8_t>(std::clamp(V, 0, 255)); }

}  // namespace

TLSlider::TLSlider(QWidget* AOwner) : QWidget(AOwner) {
  ftimer = std::make_unique<QTimer>();
  ftimer->setInterval(90);
  QObject::connect(ftimer.get(), &QTimer::timeout, this, [this] { SliderTimerTick(); });
  Slider_ChangingAllowed = true;
  fIsLoaded = true;
  resize(250, 32);
  // Follows the resize because it reads the new height: 32 / 4 gives tick lines of 8 pixels.
  fUnitsLength = height() / 4;
  setFont(QFont(QStringLiteral("Arial"), 8));
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent covers the whole control with its picture, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TLSlider::~TLSlider() = default;

void TLSlider::Repaint() { update(); }

// A minimum above the current maximum is ignored, so a range moving up needs its maximum set
// first: from 0..100 to 200..300, call SetMaxValue(300), then SetMinValue(200). The position is
// pulled into the range without raising an event.
void TLSlider::SetMinValue(int32_t Value) {
  if (Value > lMaxValue) return;
  lMinValue = Value;
  if (fSliderPos < Value) fSliderPos = Value;
  Repaint();
}

// The mirror case: a range moving down needs its minimum set first, or the new maximum is ignored.
void TLSlider::SetMaxValue(int32_t Value) {
  if (Value < lMinValue) return;
  lMaxValue = Value;
  if (fSliderPos > Value) fSliderPos = Value;
  Repaint();
}

// Raises no event, so a change handler can call it without being called again.
void TLSlider::SetSliderPos(int32_t Value) {
  if (Value < lMinValue || Value > lMaxValue) return;
  fSliderPos = Value;
  Repaint();
}

void TLSlider::SetUnits(uint8_t Value) {
  if (Value == 0) {
    ShowErrorBox("Sorry - At least one unit is necessary! Use ShowUnits() to disable units", "Error");
    return;
  }
  bUnits = Value;
  Repaint();
}

void TLSlider::SetUnitsLength(int32_t Value) {
  fUnitsLength = Value;
  Repaint();
}

void TLSlider::SetSliderWidth(uint8_t Value) {
  const int limit = fOrientation == orHorz ? width() / 2 : height();
  bWUnit = ToByte(std::min<int>(Value, limit));
  // Automatic sizing must go off here, or the next Paint would overwrite the width just set.
  fAutoSlider = false;
  Repaint();
}

void TLSlider::SetSliderHeight(uint8_t Value) {
  const int limit = fOrientation == orHorz ? height() : width();
  bHUnit = ToByte(std::min<int>(Value, limit));
  fAutoSlider = false;
  Repaint();
}

void TLSlider::SetSliderThickness(int32_t Value) {
  fSliderThickness = Value;
  Repaint();
}

void TLSlider::SetShowUnits(bool Value) {
  fShowUnits = Value;
  Repaint();
}

void TLSlider::SetShowText(bool Value) {
  fShowText = Value;
  Repaint();
}

void TLSlider::SetAutoSlider(bool Value) {
  fAutoSlider = Value;
  if (Value) {
    bWUnit = ToByte(width() / 10);
    bHUnit = ToByte(height() / 8);
  }
  Repaint();
}

void TLSlider::SetUseDefaultStyle(bool Value) {
  fUseDefaultStyle = Value;
  Repaint();
}

void TLSlider::SetOrientation(TLSliderOrientation Value) {
  if (Value == fOrientation) return;
  // Width and height of the thumb trade places along with those of the control, so a slider of 250
  // x 32 becomes 32 x 250 with its thumb turned too.
  std::swap(bWUnit, bHUnit);
  fOrientation = Value;
  resize(height(), width());
  Repaint();
}

void TLSlider::SetPanelState(TLsliderPanelState Value) {
  fPanelstate = Value;
  Repaint();
}

void TLSlider::SetPanelwidth(uint8_t Value) {
  fPanelWidth = std::min<uint8_t>(Value, 2);
  Repaint();
}

void TLSlider::SetBackColor(TColor Value) {
  fBackColor = Value;
  Repaint();
}

void TLSlider::SetSliderColor(TColor Value) {
  fSliderColor = Value;
  Repaint();
}

void TLSlider::SetSliderBorderColor(TColor Value) {
  fSliderBorderColor = Value;
  Repaint();
}

void TLSlider::SetSliderLongLineColor(TColor Value) {
  fSliderLongLineColor = Value;
  Repaint();
}

void TLSlider::SetOnGetSliderBMP(TLSliderGetExternalBitmapEvent Value) {
  fOnGetSliderBMP = std::move(Value);
  Repaint();
}

std::string TLSlider::Hint() const { return StdStr(toolTip()); }

void TLSlider::SetHint(const std::string& Value) { setToolTip(QStr(Value)); }

// The offset from the minimum is scaled to the free travel, and half a thumb is added. With range
// 0..100, position 50, length 250 and thumb 25, 225 * 50 / 100 = 112.5 rounds to the even 112,
// plus 12 gives 124. An empty range returns 1 and avoids a division by zero.
int32_t TLSlider::ThumbCenter() const {
  const int64_t range = static_cast<int64_t>(lMaxValue) - lMinValue;
  if (range <= 0) return 1;
  const int32_t sw = ThumbAlong();
  const double c = std::nearbyint(static_cast<double>(AxisLength() - sw) *
                                  static_cast<double>(static_cast<int64_t>(fSliderPos) - lMinValue) /
                                  static_cast<double>(range)) +
                   sw / 2;
  // The centre is a 16-bit value.
  return static_cast<int16_t>(ToInt32(c));
}

// The inverse of ThumbCenter: in the same example pixel 124 gives (124 - 12) * 100 / 225 = 49.8,
// rounded to 50. The result is not limited to the range, since pixel 0 gives -5, so mouseMoveEvent
// clamps it.
int32_t TLSlider::ValueAt(int32_t Coord) const {
  const int32_t sw = ThumbAlong();
  const int32_t span = AxisLength() - sw;
  // A slider no longer than its thumb has no travel: every position is the minimum.
  if (span <= 0) return lMinValue;
  const double range = static_cast<double>(static_cast<int64_t>(lMaxValue) - lMinValue);
  return ToInt32(lMinValue + std::nearbyint(static_cast<double>(Coord - sw / 2) * range / span));
}

int32_t TLSlider::TickPosition(int32_t Index) const {
  const int32_t sw = ThumbAlong();
  if (bUnits == 0) return sw / 2;
  // Multiplies before dividing so that the remainder is not lost at each tick. With length 250,
  // thumb 25 and 10 units, tick 5 is at 112 + 12 = 124, where the thumb's centre stands at half
  // range.
  return (AxisLength() - sw) * Index / bUnits + sw / 2;
}

int32_t TLSlider::ClampPos(int32_t V) const { return std::clamp(V, lMinValue, lMaxValue); }

void TLSlider::Paint() {
  // Worked out anew at each painting, before any thumb geometry is used, so the thumb follows the
  // control's size: 250 x 32 gives 25 by 6.
  if (fAutoSlider) {
    bWUnit = ToByte(width() / 10);
    bHUnit = ToByte(height() / 5);
  }
  const int W = width(), H = height();
  const int SW = bWUnit, SH = bHUnit;
  // At least one pixel each way, because a QImage without area is null and cannot be painted on.
  fBitmap = QImage(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
  fBitmap.fill(TColorToQColor(fBackColor));
  QPainter p(&fBitmap);
  const QColor lineColor = TColorToQColor(fSliderLongLineColor);

  if (fShowUnits) {
    const int L = fUnitsLength & 0xFF;
    for (int i = 0; i <= bUnits; ++i) {
      const int pos = TickPosition(i);
      // Lines from L to 2L, the end point excluded.
      if (fOrientation == orHorz) {
        p.fillRect(pos, L, 2, L, lineColor);
      } else {
        p.fillRect(L, pos, L, 2, lineColor);
      }
    }
  }

  if (fOnGetSliderBMP) fOnGetSliderBMP(nullptr);

  const int t = fSliderThickness / 2;
  // A thickness of 1 gives t = 0, and the track spans one row from SH / 2; a thickness of 4 spans
  // four rows, two on either side of that line.
  const int t1 = std::max(t, 0);
  const int t2 = t > 0 ? t : 1;
  if (fOrientation == orHorz)
    FrameRect(p, SW / 2, SH / 2 - t1, W - SW / 2, SH / 2 + t2, lineColor);
  else
    FrameRect(p, SW / 2 - t1, SH / 2, SW / 2 + t2, H - SH / 2, lineColor);

  const QColor fill = TColorToQColor(fSliderColor);
  const QColor border = TColorToQColor(fSliderBorderColor);
  if (fOrientation == orHorz) {
    // Holds the thumb inside the far end. With W = 250 and a thumb of 24, ThumbCenter reaches 238
    // at the maximum; the limit of 237 puts the exclusive right edge at 249.
    const int c = std::min(ThumbCenter(), W - SW / 2 - 1);
    GdiRectangle(p, c - SW / 2, 0, c + SW / 2, SH, fill, border);
  } else {
    const int c = std::min(ThumbCenter(), H - SH / 2 - 1);
    GdiRectangle(p, 0, c - SH / 2, SW, c + SH / 2, fill, border);
  }

  const QColor shadow = TColorToQColor(clBtnShadow);
  const QColor highlight = TColorToQColor(clBtnHighlight);
  const QRect all(0, 0, W, H);
  switch (fPanelstate) {
    case TLsliderPanelState::Lowered: Frame3D(p, all, shadow, highlight, fPanelWidth); break;
    case TLsliderPanelState::Raised: Frame3D(p, all, highlight, shadow, fPanelWidth); break;
    case TLsliderPanelState::Group:
      // Two nested one-pixel frames with opposite shading make the groove, so the panel width
      // plays no part here.
      Frame3D(p, all, shadow, highlight, 1);
      Frame3D(p, all.adjusted(1, 1, -1, -1), highlight, shadow, 1);
      break;
    case TLsliderPanelState::InvGroup:
      Frame3D(p, all, highlight, shadow, 1);
      Frame3D(p, all.adjusted(1, 1, -1, -1), shadow, highlight, 1);
      break;
    default: break;
  }
}

void TLSlider::ForcePaint() {
  // Painted at once, so OffscreenBitmap is current on return; update only schedules the copy to
  // the screen.
  Paint();
  update();
}

void TLSlider::paintEvent(QPaintEvent*) {
  Paint();
  QPainter p(this);
  p.drawImage(0, 0, fBitmap);
}

// Calls one handler at most: OnChanging stands in when OnChange is not set. The field itself is
// passed, so a handler's change to the position takes hold directly.
void TLSlider::RaiseChange(TSlider Which) {
  if (OnChange)
    OnChange(this, fSliderPos, Which);
  else if (OnChanging)
    OnChanging(this, fSliderPos, Which);
}

void TLSlider::mousePressEvent(QMouseEvent* Event) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  const QPoint pt = Event->position().toPoint();
  const int along = fOrientation == orHorz ? pt.x() : pt.y();
  // Only the distance along the axis counts: with centre 124 and thumb 25, pixels 112 to 136 take
  // hold of the thumb. A press elsewhere leaves the flag off, which makes the release a track
  // click.
  if (!fSliderPressed && std::abs(along - ThumbCenter()) <= ThumbAlong() / 2) fSliderPressed = true;
  Event->accept();
}

void TLSlider::mouseMoveEvent(QMouseEvent* Event) {
  if (!fSliderPressed) return;
  // Started by the first move, not by the press, so a plain click leaves the timer idle.
  if (!ftimer->isActive()) ftimer->start();
  const QPoint pt = Event->position().toPoint();
  fSliderPos = ClampPos(ValueAt(fOrientation == orHorz ? pt.x() : pt.y()));
  if (OnChanging && Slider_ChangingAllowed) {
    OnChanging(this, fSliderPos, esSlider);
    Slider_ChangingAllowed = false;
  }
  // Clamped again because the handler may have written to the position it got by reference.
  fSliderPos = ClampPos(fSliderPos);
  Repaint();
}

void TLSlider::mouseReleaseEvent(QMouseEvent* Event) {
  ftimer->stop();
  if (!fSliderPressed) {
    const QPoint pt = Event->position().toPoint();
    const int along = fOrientation == orHorz ? pt.x() : pt.y();
    // Summed in 64 bits so that a position near the int32_t limits cannot overflow before the
    // clamp.
    const int64_t next = static_cast<int64_t>(fSliderPos) + (ThumbCenter() < along ? fIncrement : -fIncrement);
    fSliderPos = static_cast<int32_t>(std::clamp<int64_t>(next, lMinValue, lMaxValue));
  }
  fSliderPos = ClampPos(fSliderPos);
  Repaint();
  RaiseChange(esSlider);
  // Cleared after the event, so a handler can still tell the end of a drag from a track click
  // through SliderPressed.
  fSliderPressed = false;
}

void TLSlider::ForceMouseWheel(int32_t WheelDelta) {
  const int64_t next = static_cast<int64_t>(fSliderPos) + (WheelDelta <= 0 ? fIncrement : -fIncrement);
  fSliderPos = static_cast<int32_t>(std::clamp<int64_t>(next, lMinValue, lMaxValue));
  Repaint();
  RaiseChange(esSlider);
}

void TLSlider::wheelEvent(QWheelEvent* Event) {
  // Touchpads send events without a notch (scroll phases, sideways motion); only notches step.
  const int delta = Event->angleDelta().y();
  if (delta == 0) {
    Event->ignore();
    return;
  }
  ForceMouseWheel(delta);
  Event->accept();
}

void TLSlider::keyPressEvent(QKeyEvent* Event) {
  // At least 1, so the keys move the slider even with an Increment of 0; the wheel and track
  // clicks use Increment as it is.
  const int64_t step = std::max(fIncrement, 1);
  int64_t next = fSliderPos;
  switch (Event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up: next += step; break;
    case Qt::Key_Left:
    case Qt::Key_Down: next -= step; break;
    case Qt::Key_PageUp: next += 10 * step; break;
    case Qt::Key_PageDown: next -= 10 * step; break;
    case Qt::Key_Home: next = lMinValue; break;
    case Qt::Key_End: next = lMaxValue; break;
    default: QWidget::keyPressEvent(Event); return;
  }
  Event->accept();
  next = std::clamp<int64_t>(next, lMinValue, lMaxValue);
  // A key that changes nothing, such as End at the maximum, is accepted but raises no event.
  if (next == fSliderPos) return;
  fSliderPos = ClampPos(static_cast<int32_t>(next));
  Repaint();
  RaiseChange(esSlider);
}

void TLSlider::SliderTimerTick() { Slider_ChangingAllowed = true; }

bool TLSlider::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip && !fShowHint) {
    // True ends the handling here without a tip, while the ignored event lets Qt offer it to the
    // parent widget.
    Event->ignore();
    return true;
  }
  return QWidget::event(Event);
}
