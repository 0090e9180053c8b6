/*
 * Draws a two-part colour picker pixel by pixel and turns mouse positions back into colours with
 * the same arithmetic, so a marker lands where the click was. Hue, saturation and value are the
 * working state, and fColor is derived from them on a pick. SetColor goes the other way and stays
 * silent, while PickAt calls OnChange. The second widget just fills itself with one colour and
 * reports mouse releases.
 */
#include "HSVBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

QColor ToQColor(TColor C) { return QColor(GetRValue(C), GetGValue(C), GetBValue(C)); }

// H is in degrees, S and V are fractions. All three are clamped, so callers may pass values past
// the ends; 360 becomes 359.999, practically the red of 0.
TColor FromHSV(double H, double S, double V) {
  const QColor q = QColor::fromHsvF(static_cast<float>(std::clamp(H, 0.0, 359.999) / 360.0),
                                    static_cast<float>(std::clamp(S, 0.0, 1.0)), static_cast<float>(std::clamp(V, 0.0, 1.0)));
  return RGB(q.red(), q.green(), q.blue());
}

}  // namespace

THSVBox::THSVBox(QWidget* Parent) : QWidget(Parent) {
  setMinimumSize(80, 60);
  setMouseTracking(false);
}

void THSVBox::SetColor(TColor Value) {
  Value &= 0xFFFFFF;
  // Setting the colour already shown keeps the exact picked hue and saturation, which 8-bit
  // channels could only give back rounded.
  if (Value == fColor && fVal > 0) return;
  fColor = Value;
  const QColor q = ToQColor(Value);
  float h = 0, s = 0, v = 0;
  q.getHsvF(&h, &s, &v);
  // A grey reports hue -1, so the last hue stays and the square keeps its tint.
  if (h >= 0 && s > 0) fHue = h * 360.0;
  fSat = s;
  fVal = v;
  update();
}

TColor THSVBox::ColorAt(int32_t X, int32_t Y) const {
  const int32_t sw = SquareWidth();
  // The last row's index, at least 1 to avoid dividing by zero. With height 101, Y = 25 on the bar
  // gives 0.25, or 90 degrees.
  const double h = std::max(1, height() - 1);
  if (X > sw) return FromHSV(std::clamp(Y / h, 0.0, 1.0) * 360.0, fSat, fVal);
  return FromHSV(fHue, std::clamp(double(X) / std::max(1, sw - 1), 0.0, 1.0), 1.0 - std::clamp(Y / h, 0.0, 1.0));
}

void THSVBox::PickAt(int32_t X, int32_t Y, bool Start) {
  const int32_t sw = SquareWidth();
  const double h = std::max(1, height() - 1);
  // The press decides the part for the whole drag: one begun in the square and carried over the
  // bar still sets saturation, clamped to 1.
  if (Start) fDraggingHue = X > sw;
  if (fDraggingHue) {
    fHue = std::clamp(Y / h, 0.0, 1.0) * 360.0;
  } else {
    fSat = std::clamp(double(X) / std::max(1, sw - 1), 0.0, 1.0);
    fVal = 1.0 - std::clamp(Y / h, 0.0, 1.0);
  }
  // Set before OnChange, so a handler reading Color() gets the new colour.
  fColor = FromHSV(fHue, fSat, fVal);
  update();
  if (OnChange) OnChange();
}

void THSVBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int32_t sw = SquareWidth(), h = height();
  QImage sq(sw, h, QImage::Format_RGB32);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(sq.scanLine(y));
    const double v = 1.0 - double(y) / std::max(1, h - 1);
    for (int32_t x = 0; x < sw; ++x) {
      const TColor c = FromHSV(fHue, double(x) / std::max(1, sw - 1), v);
      row[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  }
  p.drawImage(0, 0, sq);
  for (int32_t y = 0; y < h; ++y) {
    p.setPen(ToQColor(FromHSV(360.0 * y / std::max(1, h - 1), 1.0, 1.0)));
    p.drawLine(sw + 2, y, width() - 1, y);
  }
  // Markers: a ring at the colour, a line at the hue.
  p.setPen(fVal > 0.5 ? Qt::black : Qt::white);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPoint(int(std::lround(fSat * (sw - 1))), int(std::lround((1.0 - fVal) * (h - 1)))), 4, 4);
  p.setPen(Qt::black);
  const int32_t hy = int(std::lround(fHue / 360.0 * (h - 1)));
  p.drawLine(sw + 2, hy, width() - 1, hy);
}

void THSVBox::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) PickAt(Event->position().toPoint().x(), Event->position().toPoint().y(), true);
}

void THSVBox::mouseMoveEvent(QMouseEvent* Event) {
  // A move event has no single causing button, so the held ones are tested.
  if (Event->buttons() & Qt::LeftButton) PickAt(Event->position().toPoint().x(), Event->position().toPoint().y(), false);
  if (OnMouseMove) OnMouseMove(Event->buttons());
}

void THSVBox::mouseReleaseEvent(QMouseEvent* Event) {
  if (OnMouseUp) OnMouseUp(Event->button(), Event->globalPosition().toPoint());
}

TZarvo_ColorShape::TZarvo_ColorShape(QWidget* Parent) : QWidget(Parent) { setMinimumSize(24, 24); }

void TZarvo_ColorShape::SetColor(TColor Value) {
  fColor = Value & 0xFFFFFF;
  update();
}

void TZarvo_ColorShape::Pick(TColor Value) {
  SetColor(Value);
  if (OnChange) OnChange();
}

void TZarvo_ColorShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(fColor));
  p.setPen(Qt::black);
  // The outline's right and bottom edges fall one pixel outside the rectangle given, hence the -1.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TZarvo_ColorShape::mouseReleaseEvent(QMouseEvent* Event) {
  if (OnMouseUp) OnMouseUp(Event->button(), Event->globalPosition().toPoint());
}
