/*
 * Paints a ruler strip from values set by the caller: scale, tick and label spacing, view position
 * and grip. The setters keep the last usable value when given a bad one, and paintEvent turns
 * values into pixels through ValueToPixel. Those checks also keep the divisors used in painting
 * above zero.
 */
#include "RulerBox.h"

#include <QPainter>
#include <QPaintEvent>
#include <cmath>

TRulerBox::TRulerBox(bool Vertical, QWidget* Parent) : QWidget(Parent), fVertical(Vertical) {
  // Qt no longer clears the widget first, so paintEvent has to fill the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TRulerBox::SetDotsPerUnit(double Value) {
  if (Value > 0 && std::isfinite(Value)) fDotsPerUnit = Value;
  update();
}

void TRulerBox::SetLabelFrequency(double Value) {
  if (Value > 0 && std::isfinite(Value)) fLabelFrequency = Value;
  update();
}

void TRulerBox::SetFrequency(double Value) {
  if (Value > 0 && std::isfinite(Value)) fFrequency = Value;
  update();
}

void TRulerBox::SetViewPosition(double Value) {
  if (std::isfinite(Value)) fViewPosition = Value;
  update();
}

void TRulerBox::SetGripPosition(double Value) {
  if (!std::isfinite(Value)) return;
  fGripPosition = Value;
  fHasGrip = true;
  update();
}

void TRulerBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(240, 240, 232));
  const int length = fVertical ? height() : width();
  const int depth = fVertical ? width() : height();
  p.setPen(QColor(96, 96, 96));
  // The edge that meets the picture.
  if (fVertical)
    p.drawLine(0, 0, 0, height());
  else
    p.drawLine(0, 0, width(), 0);
  QFont f = font();
  f.setPixelSize(std::max(7, depth / 2 - 1));
  p.setFont(f);
  p.setPen(Qt::black);
  const double step = fFrequency;
  // Ticks closer than 2 pixels would paint a solid band: only the labelled ones are drawn then.
  const bool shortTicks = step * fDotsPerUnit >= 2;
  // Starts on a multiple of step at or before the first pixel, so ticks keep to round values while
  // scrolling: view position 23 with step 10 starts at 20.
  const double first = std::floor(PixelToValue(0) / step) * step;
  const double last = PixelToValue(length);
  const auto isLabel = [this](double v) {
    // Labels fall on ticks alone: with ticks every 10 and labels every 25, 50 is labelled and 25
    // is not. The tolerance absorbs rounding in v.
    const double q = v / fLabelFrequency;
    return std::fabs(q - std::nearbyint(q)) < 1e-6;
  };
  const int64_t count = static_cast<int64_t>((last - first) / step) + 2;
  if (count > 100000) return;
  for (int64_t k = 0; k < count; ++k) {
    const double v = first + k * step;
    const bool label = isLabel(v);
    if (!label && !shortTicks) continue;
    const int pos = static_cast<int>(std::lround(ValueToPixel(v)));
    if (pos < 0 || pos >= length) continue;
    const int tick = label ? depth / 2 : depth / 5;
    if (fVertical)
      p.drawLine(0, pos, tick, pos);
    else
      p.drawLine(pos, 0, pos, tick);
    if (label) {
      const QString text = QString::number(std::nearbyint(v * 100) / 100);
      if (fVertical) {
        p.save();
        // Turned to read upwards; the negative offset puts the text below its tick, ending at pos
        // + 2.
        p.translate(depth - 2, pos + 2);
        p.rotate(-90);
        p.drawText(QPoint(-p.fontMetrics().horizontalAdvance(text), 0), text);
        p.restore();
      } else {
        p.drawText(pos + 2, depth - 3, text);
      }
    }
  }
  if (fHasGrip) {
    const int g = static_cast<int>(std::lround(ValueToPixel(fGripPosition)));
    p.setPen(QColor(200, 0, 0));
    if (fVertical)
      p.drawLine(0, g, depth, g);
    else
      p.drawLine(g, 0, g, depth);
  }
}
