/*
 * Shows one part of a private gradient copy, colour or opacity, as a strip with a marker per key,
 * and edits that part's key list. PositionAt and KeyPoint convert between pixels and key positions
 * 0 to 999. A press selects or adds a key and starts a drag, moves shift the selected key, and the
 * release reports the result through Changed. fSelected is an index into the list, so it has to be
 * corrected whenever keys are moved, deleted or replaced.
 */
#include "GradientKeyBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "UICommon.h"

TGradientKeyBar::TGradientKeyBar(bool ColorBar, QWidget* Parent)
    : QWidget(Parent), fColorBar(ColorBar), fGradient(std::make_unique<TPrismaColorGradient>()) {
  setFocusPolicy(Qt::ClickFocus);
  setFixedHeight(StripHeight + MarkerHeight + 4);
  setMinimumWidth(60);
}

TGradientKeyBar::~TGradientKeyBar() = default;

void TGradientKeyBar::SetGradient(const TPrismaCustomColorGradient& G) {
  fGradient->Assign(G);
  // The new gradient may have fewer keys: selection 4 with 3 keys becomes 2. The inner max keeps
  // the upper bound at 0 for an empty list, as std::clamp requires.
  fSelected = std::clamp(fSelected, 0, std::max(0, Keys().Count() - 1));
  update();
}

TPrismaGradientKeyList& TGradientKeyBar::Keys() {
  return fColorBar ? fGradient->Color().Keys() : fGradient->Opacity().Keys();
}

void TGradientKeyBar::SetSelectedKey(int32_t Index) {
  if (Index < 0 || Index >= Keys().Count() || Index == fSelected) return;
  fSelected = Index;
  update();
  if (OnSelectionChange) OnSelectionChange();
}

void TGradientKeyBar::SetSelectedValue(int32_t Value) {
  if (fSelected < 0 || fSelected >= Keys().Count()) return;
  Keys().GetKey(fSelected)->SetValue(Value);
  Changed();
}

// Inverse of KeyPoint up to rounding. With a bar 200 wide, X = 105 gives 100 * 999 / 200 = 499.5,
// rounded to 500, and KeyPoint puts 500 back at 105. Points beyond the ends give 0 or 999.
int32_t TGradientKeyBar::PositionAt(int32_t X) const {
  return std::clamp(static_cast<int32_t>(std::lround((X - BarLeft()) * 999.0 / BarWidth())), 0, 999);
}

QPoint TGradientKeyBar::KeyPoint(int32_t Index) const {
  const TPrismaGradientKey* k =
      (fColorBar ? fGradient->Color().Keys() : fGradient->Opacity().Keys()).GetKey(Index);
  const int32_t pos = k ? k->Position() : 0;
  return QPoint(BarLeft() + static_cast<int32_t>(std::lround(pos * BarWidth() / 999.0)),
                StripHeight + 2 + MarkerHeight / 2);
}

int32_t TGradientKeyBar::KeyAt(QPoint P) const {
  if (P.y() < StripHeight) return -1;
  const auto& keys = fColorBar ? fGradient->Color().Keys() : fGradient->Opacity().Keys();
  // A marker counts within 6 pixels. At equal distance the later key wins, which is also the one
  // painted on top.
  int32_t best = -1, bestD = 6;
  for (int32_t i = 0; i < keys.Count(); ++i) {
    const int32_t d = std::abs(KeyPoint(i).x() - P.x());
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

void TGradientKeyBar::Changed() {
  update();
  if (OnChange) OnChange();
}

void TGradientKeyBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int32_t w = BarWidth();
  TPrismaColorArray colors(static_cast<size_t>(w));
  TPrismaOpacityArray ops(static_cast<size_t>(w));
  if (fColorBar)
    fGradient->Color().GetColors(colors, 0, 0, false);
  else
    fGradient->Opacity().GetOpacities(ops, 0, 0, 255);
  // One pixel per bar column, stretched to the strip's height when drawn.
  QImage strip(w, 1, QImage::Format_RGB32);
  for (int32_t x = 0; x < w; ++x) {
    QRgb c;
    if (fColorBar) {
      const QColor q = TColorToQColor(static_cast<TColor>(colors[size_t(x)] & 0xFFFFFF));
      c = q.rgb();
    } else {
      const int32_t g = std::clamp(ops[size_t(x)], 0, 255);
      c = qRgb(g, g, g);
    }
    strip.setPixel(x, 0, c);
  }
  p.drawImage(QRect(BarLeft(), 0, w, StripHeight), strip);
  p.setPen(Qt::gray);
  p.drawRect(BarLeft() - 1, 0, w + 1, StripHeight - 1);
  const auto& keys = Keys();
  for (int32_t i = 0; i < keys.Count(); ++i) {
    const QPoint c = KeyPoint(i);
    QPainterPath tri;
    tri.moveTo(c.x(), StripHeight + 1);
    tri.lineTo(c.x() - 5, StripHeight + 1 + MarkerHeight);
    tri.lineTo(c.x() + 5, StripHeight + 1 + MarkerHeight);
    tri.closeSubpath();
    QColor fill;
    if (fColorBar) {
      fill = TColorToQColor(static_cast<TColor>(keys.GetKey(i)->Value()));
    } else {
      const int32_t g = std::clamp(keys.GetKey(i)->Value(), 0, 255);
      fill = QColor(g, g, g);
    }
    p.fillPath(tri, fill);
    p.setPen(QPen(i == fSelected ? Qt::red : Qt::black, i == fSelected ? 2 : 1));
    p.drawPath(tri);
  }
}

void TGradientKeyBar::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  const QPoint pt = Event->position().toPoint();
  int32_t k = KeyAt(pt);
  if (k < 0) {
    // A new key on the strip takes the gradient's value at that place.
    const int32_t pos = PositionAt(pt.x());
    const int32_t w = BarWidth();
    // A press may fall in the side margins; the limit keeps the index inside the sampled row.
    // Sampling comes before the new key joins the list and alters the gradient.
    const int32_t x = std::clamp(pt.x() - BarLeft(), 0, w - 1);
    int32_t value;
    if (fColorBar) {
      TPrismaColorArray colors(static_cast<size_t>(w));
      fGradient->Color().GetColors(colors, 0, 0, false);
      value = static_cast<int32_t>(colors[size_t(x)] & 0xFFFFFF);
    } else {
      TPrismaOpacityArray ops(static_cast<size_t>(w));
      fGradient->Opacity().GetOpacities(ops, 0, 0, 255);
      value = ops[size_t(x)];
    }
    TPrismaGradientKey* key = Keys().Add();
    key->SetPosition(pos);
    key->SetValue(value);
    Keys().ApplyChanges();
    k = Keys().IndexOf(key);
    fSelected = k;
    Changed();
    if (OnSelectionChange) OnSelectionChange();
  } else if (k != fSelected) {
    fSelected = k;
    update();
    if (OnSelectionChange) OnSelectionChange();
  }
  // Set for a new key too, so the same press can go on to drag it.
  fDragging = true;
  fMoved = false;
}

void TGradientKeyBar::mouseMoveEvent(QMouseEvent* Event) {
  if (!fDragging || fSelected < 0 || fSelected >= Keys().Count()) return;
  // Held by pointer because the key's index can change when it passes a neighbour. OnChange waits
  // for the release, so a whole drag is reported once.
  TPrismaGradientKey* key = Keys().GetKey(fSelected);
  key->SetPosition(PositionAt(Event->position().toPoint().x()));
  Keys().ApplyChanges();
  fSelected = Keys().IndexOf(key);
  fMoved = true;
  update();
}

void TGradientKeyBar::mouseReleaseEvent(QMouseEvent* Event) {
  if (!fDragging) return;
  fDragging = false;
  const QPoint pt = Event->position().toPoint();
  // Dragged well below the bar: the key goes away.
  if (fMoved && pt.y() > height() + 20 && Keys().Count() > 2) {
    Keys().Delete(fSelected);
    fSelected = std::min(fSelected, Keys().Count() - 1);
  }
  if (fMoved) Changed();
}

// Not passed to QWidget, whose default treats a double click as another press and would start a
// drag.
void TGradientKeyBar::mouseDoubleClickEvent(QMouseEvent* Event) {
  const int32_t k = KeyAt(Event->position().toPoint());
  if (k >= 0 && OnKeyDblClick) OnKeyDblClick(k);
}

void TGradientKeyBar::keyPressEvent(QKeyEvent* Event) {
  // With two keys left, Delete is passed on like any other key.
  if (Event->key() == Qt::Key_Delete && Keys().Count() > 2 && fSelected >= 0) {
    Keys().Delete(fSelected);
    fSelected = std::min(fSelected, Keys().Count() - 1);
    Changed();
    return;
  }
  QWidget::keyPressEvent(Event);
}
