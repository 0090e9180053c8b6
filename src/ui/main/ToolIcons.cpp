/*
 * Draws the tool icons in code, each on a 32 by 32 grid that the painter scales to the size
 * wanted. ToolIcon_Draw asks ToolIcon_Picture for several sizes; that sets the shared outline
 * colour, prepares an empty image and calls Paint, whose switch picks the drawing for the mode.
 * The outline colour kInk is a variable of the whole file, so it must be set before a pen is made,
 * and two drawings must not run at once. The helpers leave their pen and brush on the painter, so
 * a drawing sets what it needs before each shape.
 */
#include "ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {

// Drawn on a 32 x 32 grid and scaled to the size asked.
// The outline colour: dark on the dark list, light on the light list (set by each drawing).
QColor kInk(40, 40, 40);
// These accent colours stay the same on light and dark lists; only the ink follows the list.
const QColor kBlue(40, 110, 200);
const QColor kRed(200, 50, 40);
const QColor kGreen(40, 150, 70);
const QColor kWood(190, 140, 70);

// The default argument is read at each call, not once, so a pen made here has the ink colour of
// the drawing in progress.
QPen Ink(qreal W = 2, const QColor& C = kInk) { return QPen(C, W, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }
QPen Dashed(const QColor& C = kInk) {
  QPen p(C, 1.5, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
  // Dash lengths count in pen widths: at 1.5 wide, dashes and gaps are 3 grid units each. The flat
  // caps matter, since round ones would reach into the gaps.
  p.setDashPattern({2, 2});
  return p;
}

// Corners lie on a circle of radius R, starting at the top because y grows downwards, and go
// clockwise on the screen. For centre (15, 15), radius 12 and 5 sides the first is (15, 3) and the
// second about (26.4, 11.3).
QPolygonF RegularPolygon(QPointF C, qreal R, int Sides) {
  QPolygonF poly;
  for (int i = 0; i < Sides; ++i) {
    const qreal a = -M_PI / 2 + 2 * M_PI * i / Sides;
    poly << QPointF(C.x() + R * std::cos(a), C.y() + R * std::sin(a));
  }
  return poly;
}

void Arrow(QPainter& P, QPointF From, QPointF To, const QPen& Pen) {
  P.setPen(Pen);
  P.drawLine(From, To);
  // The head is a triangle with its point at To; the other two corners lie 7 units back, 0.45
  // radians to either side of the shaft. An arrow from (16, 16) to (30, 16) gets them near (23.7,
  // 19) and (23.7, 13).
  const qreal a = std::atan2(To.y() - From.y(), To.x() - From.x());
  const qreal h = 7;
  QPolygonF head;
  head << To << QPointF(To.x() - h * std::cos(a - 0.45), To.y() - h * std::sin(a - 0.45))
       << QPointF(To.x() - h * std::cos(a + 0.45), To.y() - h * std::sin(a + 0.45));
  P.setBrush(Pen.color());
  P.drawPolygon(head);
  // Shapes drawn after an arrow are thus unfilled, but a brush the caller had set is lost and must
  // be set again.
  P.setBrush(Qt::NoBrush);
}

QPainterPath BezierPath() {
  QPainterPath path(QPointF(4, 24));
  path.cubicTo(QPointF(10, 2), QPointF(22, 30), QPointF(28, 8));
  return path;
}

// A brush: a handle with a ferrule and a tip of the given colour, from top right to bottom left.
void Brush(QPainter& P, const QColor& Tip) {
  P.setPen(Ink(1));
  P.setBrush(kWood);
  P.drawPolygon(QPolygonF({QPointF(28, 2), QPointF(30, 4), QPointF(18, 17), QPointF(15, 14)}));
  P.setBrush(QColor(170, 170, 170));
  P.drawPolygon(QPolygonF({QPointF(15, 14), QPointF(18, 17), QPointF(15, 20), QPointF(12, 17)}));
  P.setBrush(Tip);
  // The tip begins and ends on the two lower corners of the ferrule, (12, 17) and (15, 20), so the
  // parts join without a gap.
  QPainterPath tip(QPointF(12, 17));
  tip.cubicTo(QPointF(6, 18), QPointF(5, 24), QPointF(2, 30));
  tip.cubicTo(QPointF(8, 27), QPointF(14, 26), QPointF(15, 20));
  tip.closeSubpath();
  P.drawPath(tip);
}

void Pencil(QPainter& P) {
  P.setPen(Ink(1));
  P.setBrush(QColor(240, 200, 60));
  P.drawPolygon(QPolygonF({QPointF(24, 3), QPointF(29, 8), QPointF(11, 26), QPointF(6, 21)}));
  P.setBrush(QColor(240, 210, 170));
  // The sharpened end shares the edge from (6, 21) to (11, 26) with the body.
  P.drawPolygon(QPolygonF({QPointF(6, 21), QPointF(11, 26), QPointF(3, 29)}));
}

// The small dashed frame in the corner that marks a selection tool.
void SelectionMark(QPainter& P) {
  P.setPen(Dashed(kBlue));
  // Clears whatever fill the drawing before it left, so the frame does not hide the picture
  // beneath.
  P.setBrush(Qt::NoBrush);
  P.drawRect(QRectF(20, 20, 10, 10));
}

// A drawing tool and its selection twin share one shape here and differ only in the pen passed in.
// It sets no brush, so the outlines stay open as long as the caller has set none. A mode without a
// shape draws nothing.
void DrawShape(QPainter& P, tzarvo_toolmode M, const QPen& Pen) {
  P.setPen(Pen);
  switch (M) {
    case tmLine:
    case tmGeomSelectLine: P.drawLine(QPointF(4, 26), QPointF(26, 5)); break;
    case tmArrow:
    case tmGeomSelectArrow: Arrow(P, QPointF(4, 27), QPointF(26, 6), Pen); break;
    case tmEllipse:
    case tmGeomSelectEllipse: P.drawEllipse(QRectF(3, 7, 24, 17)); break;
    case tmRect:
    case tmGeomSelectRect: P.drawRect(QRectF(4, 7, 22, 16)); break;
    case tmRoundRect:
    case tmGeomSelectRoundRect: P.drawRoundedRect(QRectF(4, 7, 22, 16), 6, 6); break;
    case tmRegularPolygon:
    case tmGeomSelectRegularPolygon: P.drawPolygon(RegularPolygon(QPointF(15, 15), 12, 5)); break;
    case tmBezier:
    case tmGeomSelectBezier: P.drawPath(BezierPath()); break;
    // Only the selection mode has this free curve; tmPencil goes to the Pencil drawing instead.
    case tmGeomSelectPencil: {
      QPainterPath free(QPointF(4, 20));
      free.cubicTo(QPointF(6, 4), QPointF(16, 26), QPointF(20, 10));
      free.cubicTo(QPointF(22, 4), QPointF(28, 8), QPointF(26, 16));
      P.drawPath(free);
      break;
    }
    default: break;
  }
}

// Within a case the order is back to front: what is drawn later covers what came before.
void Paint(QPainter& P, tzarvo_toolmode M) {
  switch (M) {
    case tmcrop:
      P.setPen(Ink(3));
      P.drawPolyline(QPolygonF({QPointF(8, 2), QPointF(8, 24), QPointF(30, 24)}));
      P.drawPolyline(QPolygonF({QPointF(2, 8), QPointF(24, 8), QPointF(24, 30)}));
      break;
    case tmmovelayer: {
      const QPen pen = Ink(2);
      for (QPointF to : {QPointF(16, 2), QPointF(16, 30), QPointF(2, 16), QPointF(30, 16)})
        Arrow(P, QPointF(16, 16), to, pen);
      break;
    }
    case tmmoveselection:
      P.setPen(Dashed(kBlue));
      P.drawRect(QRectF(2, 2, 16, 16));
      Arrow(P, QPointF(12, 12), QPointF(29, 29), Ink(2));
      break;
    case tmSelectbyColor:
      for (int i = 0; i < 3; ++i) {
        P.setPen(Ink(1));
        // The swatches are green, red and blue from left to right, at x 2, 11 and 20. The dashed
        // frame below surrounds the middle one with a margin of 1.
        P.setBrush(i == 1 ? kRed : (i == 0 ? kGreen : kBlue));
        P.drawRect(QRectF(2 + 9 * i, 4, 8, 8));
      }
      // With the last swatch's blue still set, the frame would be filled and cover the red square.
      P.setBrush(Qt::NoBrush);
      P.setPen(Dashed(kBlue));
      P.drawRect(QRectF(10, 3, 10, 10));
      Arrow(P, QPointF(15, 28), QPointF(15, 15), Ink(2));
      break;
    case tmSelectbyMagicWand:
      P.setPen(Ink(3));
      P.drawLine(QPointF(4, 28), QPointF(20, 12));
      P.setPen(Ink(1.5, QColor(230, 170, 0)));
      for (QLineF l : {QLineF(24, 2, 24, 8), QLineF(24, 16, 24, 22), QLineF(16, 8, 20, 8), QLineF(28, 8, 31, 8),
                       QLineF(20, 4, 22, 6), QLineF(28, 4, 26, 6)})
        P.drawLine(l);
      break;
    case tmSelectbyPainting:
      P.setPen(Dashed(kBlue));
      P.drawEllipse(QRectF(2, 12, 18, 16));
      // The brush comes after the dashed ellipse so that it lies on top of it.
      Brush(P, kBlue);
      break;
    case tmSelectbyLasso: {
      P.setPen(Dashed(kBlue));
      P.drawEllipse(QRectF(3, 3, 26, 16));
      P.setPen(Ink(2));
      QPainterPath rope(QPointF(10, 18));
      rope.cubicTo(QPointF(6, 24), QPointF(14, 26), QPointF(12, 30));
      P.drawPath(rope);
      break;
    }
    case tmSelectbyPolygon:
      P.setPen(Dashed(kBlue));
      P.drawPolygon(QPolygonF({QPointF(3, 26), QPointF(8, 4), QPointF(20, 12), QPointF(28, 3), QPointF(26, 28)}));
      P.setPen(Ink(1));
      P.setBrush(Qt::white);
      // The handles repeat the polygon's corners, so the two lists must be changed together.
      for (QPointF c : {QPointF(3, 26), QPointF(8, 4), QPointF(20, 12), QPointF(28, 3), QPointF(26, 28)})
        P.drawRect(QRectF(c.x() - 2, c.y() - 2, 4, 4));
      break;
    case tmGeomSelectPencil:
    case tmGeomSelectLine:
    case tmGeomSelectArrow:
    case tmGeomSelectEllipse:
    case tmGeomSelectRect:
    case tmGeomSelectRoundRect:
    case tmGeomSelectRegularPolygon:
    case tmGeomSelectBezier: {
      QPen pen = Dashed(kBlue);
      // Widening the pen also stretches its dashes, as they count in pen widths: 2 wide gives 4
      // units on and 4 off.
      pen.setWidthF(2);
      DrawShape(P, M, pen);
      SelectionMark(P);
      break;
    }
    case tmPickColor:
      P.setPen(Ink(1));
      P.setBrush(QColor(220, 220, 230));
      P.drawPolygon(QPolygonF({QPointF(20, 8), QPointF(24, 12), QPointF(8, 28), QPointF(4, 28), QPointF(4, 24)}));
      P.setBrush(kInk);
      P.drawEllipse(QRectF(20, 2, 10, 10));
      P.setBrush(kRed);
      P.drawEllipse(QRectF(2, 26, 5, 5));
      break;
    case tmText: {
      QFont f;
      // The size is in grid units and is scaled with the rest: 26 becomes 13 pixels in a 16-pixel
      // icon and 39 in a 48-pixel one.
      f.setPixelSize(26);
      f.setBold(true);
      f.setFamily(QStringLiteral("Serif"));
      P.setFont(f);
      P.setPen(kInk);
      P.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("T"));
      break;
    }
    case tmPencil: Pencil(P); break;
    case tmLine:
    case tmArrow:
    case tmEllipse:
    case tmRect:
    case tmRoundRect:
    case tmRegularPolygon:
    case tmBezier: DrawShape(P, M, Ink(2.5)); break;
    case tmFill:
      P.setPen(Ink(1.5));
      P.setBrush(QColor(230, 230, 230));
      P.drawPolygon(QPolygonF({QPointF(4, 12), QPointF(14, 2), QPointF(26, 14), QPointF(16, 24)}));
      P.setBrush(kBlue);
      P.drawEllipse(QRectF(24, 18, 6, 10));
      break;
    case tmReplace:
      P.setPen(Ink(1));
      P.setBrush(kRed);
      P.drawRect(QRectF(2, 2, 12, 12));
      P.setBrush(kGreen);
      P.drawRect(QRectF(18, 18, 12, 12));
      Arrow(P, QPointF(14, 14), QPointF(22, 22), Ink(2));
      break;
    case tmPaint: Brush(P, kRed); break;
    case tmHistoryBrush:
      P.setPen(Ink(1.5));
      P.setBrush(Qt::white);
      P.drawEllipse(QRectF(2, 2, 16, 16));
      P.drawLine(QPointF(10, 10), QPointF(10, 5));
      P.drawLine(QPointF(10, 10), QPointF(14, 10));
      Brush(P, QColor(140, 90, 170));
      break;
    case tmCloneBrush:
      P.setPen(Ink(1.5));
      P.setBrush(Qt::NoBrush);
      P.drawEllipse(QRectF(2, 2, 12, 12));
      P.drawLine(QPointF(8, 0), QPointF(8, 16));
      P.drawLine(QPointF(0, 8), QPointF(16, 8));
      Brush(P, kGreen);
      break;
    case tmeraselayer:
      P.setPen(Ink(1.5));
      P.setBrush(QColor(240, 150, 160));
      P.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(18, 6), QPointF(28, 16), QPointF(14, 30)}));
      P.setBrush(Qt::white);
      // The white part lies over the lower left of the pink one and has its added corners, (10,
      // 14) and (20, 24), on the pink outline, so the two look like one block.
      P.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(10, 14), QPointF(20, 24), QPointF(14, 30)}));
      break;
    case tmObjectStamp:
      P.setPen(Ink(1.5));
      P.setBrush(kWood);
      P.drawRect(QRectF(12, 2, 8, 12));
      P.drawRect(QRectF(5, 14, 22, 6));
      P.setBrush(kRed);
      P.drawPolygon(RegularPolygon(QPointF(16, 26), 5, 5));
      break;
    case tmDeform: {
      P.setPen(Ink(1.2));
      for (int i = 0; i <= 4; ++i) {
        QPainterPath h(QPointF(2, 4 + 6 * i)), v(QPointF(4 + 6 * i, 2));
        // The bend runs from -6 to 6 over the five lines, so the outer ones bulge outwards and the
        // middle one stays straight. A curve moves by half of its control point's shift: the top
        // line, at y 4, has its control point at -2 and passes through y 1 in the middle.
        const qreal bend = (i - 2) * 3.0;
        h.quadTo(QPointF(16, 4 + 6 * i + (i == 2 ? 0 : bend)), QPointF(30, 4 + 6 * i));
        v.quadTo(QPointF(4 + 6 * i + (i == 2 ? 0 : bend), 16), QPointF(4 + 6 * i, 30));
        P.drawPath(h);
        P.drawPath(v);
      }
      break;
    }
    case tmMeasure:
      P.setPen(Ink(1.5));
      P.setBrush(QColor(240, 220, 120));
      P.drawRect(QRectF(2, 10, 28, 12));
      // Marks stand every 4 units from x 5 to 29, and every second one is long: 5, 13, 21 and 29
      // leave a remainder of 5 when divided by 8.
      for (int x = 5; x < 30; x += 4) P.drawLine(QPointF(x, 10), QPointF(x, x % 8 == 5 ? 17 : 14));
      break;
    case tmRotateLayer: {
      P.setPen(Ink(2.5));
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
      // starts at 30 degrees, near (26.4, 10), where the arrow below takes over, and sweeps 280
      // degrees, which leaves an opening on the right.
      P.drawArc(QRectF(4, 4, 24, 24), 30 * 16, 280 * 16);
      Arrow(P, QPointF(26, 10), QPointF(27, 3), Ink(2.5));
      break;
    }
    case tmTransformLayer:
      P.setPen(Ink(2));
      P.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(28, 8), QPointF(24, 28), QPointF(3, 24)}));
      P.setPen(Ink(1));
      P.setBrush(Qt::white);
      for (QPointF c : {QPointF(6, 4), QPointF(28, 8), QPointF(24, 28), QPointF(3, 24)})
        P.drawRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
      break;
    case tmnone:
    // A mode without a drawing of its own gets the pointer too, so a newly added mode still has a
    // visible icon.
    default:
      // The plain pointer.
      P.setPen(Ink(1));
      P.setBrush(Qt::white);
      P.drawPolygon(QPolygonF({QPointF(8, 3), QPointF(8, 26), QPointF(13, 21), QPointF(17, 29), QPointF(20, 28),
                               QPointF(16, 20), QPointF(23, 20)}));
      break;
  }
}

}  // namespace

QImage ToolIcon_Picture(tzarvo_toolmode Mode, int Size, bool Light) {
  // Must come before Paint, as the pens copy the colour when they are made.
  kInk = Light ? QColor(228, 228, 228) : QColor(40, 40, 40);
  QImage img(Size, Size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before drawing.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // From here on the drawings work in grid units. At size 16 the factor is 0.5, so a pen 2 wide
  // gives a line of one pixel.
  p.scale(Size / 32.0, Size / 32.0);
  Paint(p, Mode);
  return img;
}

// Each size is drawn afresh rather than shrunk from a larger one, which keeps the lines clear. The
// ink is fixed in the pixmaps, so a switch between a light and a dark list needs a new icon.
// QPixmap needs a running QGuiApplication.
QIcon ToolIcon_Draw(tzarvo_toolmode Mode, bool Light) {
  QIcon icon;
  for (int size : {16, 24, 32, 48}) icon.addPixmap(QPixmap::fromImage(ToolIcon_Picture(Mode, size, Light)));
  return icon;
}
