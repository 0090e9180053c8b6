// The tools' cursors, drawn with QPainter: black strokes with a white rim so that they show on
// dark and light pictures alike. Each names the point that acts (the hot spot).
#include "ToolCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Side of the square pixmap and of the grid the drawings use. The coordinates below are plain
// pixels and nothing scales them, so another size would only add an empty margin or cut shapes
// off.
constexpr int kSize = 32;

// Draws a path with a white rim under a black line.
void Ink(QPainter& p, const QPainterPath& path, bool fill = false) {
  // The same path is stroked twice: 3 wide in white, then 1 wide in black, which leaves about one
  // pixel of white on either side of the line. The order matters, since the white pass would cover
  // the black one.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The fill goes on only with the black pass, so the white pass adds nothing but the rim.
  if (fill) p.setBrush(Qt::black);
  p.drawPath(path);
  // Callers rely on getting the painter back without a brush; MaskFrame draws plain rectangles and
  // would fill them otherwise.
  p.setBrush(Qt::NoBrush);
}

QPainterPath Line(QPointF a, QPointF b) {
  QPainterPath path(a);
  path.lineTo(b);
  return path;
}

// Joins the points in the order given. With close false the ends stay apart, as the crop marks and
// clock hands need; a filled shape should be closed so that its outline goes all the way round.
QPainterPath Poly(std::initializer_list<QPointF> pts, bool close = true) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& q : pts) {
    if (first)
      path.moveTo(q);
    else
      path.lineTo(q);
    first = false;
  }
  if (close) path.closeSubpath();
  return path;
}

// A small cross-hair at the hot spot, used by the colour and selection cursors.
void Crosshair(QPainter& p, int cx = 8, int cy = 8) {
  // The four arms stop 2 pixels short of the centre, so the pixel being aimed at stays visible.
  // With the default centre (8, 8) the left arm runs from x 1 to 6 and the right one from 10 to
  // 15. A cursor that uses the defaults must therefore have its hot spot at (8, 8).
  QPainterPath path = Line(QPointF(cx - 7, cy), QPointF(cx - 2, cy));
  path.addPath(Line(QPointF(cx + 2, cy), QPointF(cx + 7, cy)));
  path.addPath(Line(QPointF(cx, cy - 7), QPointF(cx, cy - 2)));
  path.addPath(Line(QPointF(cx, cy + 2), QPointF(cx, cy + 7)));
  Ink(p, path);
}

// The text is turned into an outline path so that Ink can give it the same white rim as the other
// shapes. addText takes the baseline, so y counts as the top of the letter and the baseline lies
// 10 below: the colour cursors pass y 10 and get a baseline at 20.
void Label(QPainter& p, const QString& Text, int x = 15, int y = 16) {
  QFont f = p.font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  QPainterPath path;
  path.addText(QPointF(x, y + 10), f, Text);
  Ink(p, path, true);
}

// Both signs share the bar from x 22 to 30 at y 26; the plus adds an upright through its middle.
// The bottom right corner is kept for this sign in the cursors that use it.
void PlusMinus(QPainter& p, bool Plus) {
  QPainterPath path = Line(QPointF(22, 26), QPointF(30, 26));
  if (Plus) path.addPath(Line(QPointF(26, 22), QPointF(26, 30)));
  Ink(p, path);
}

// A dotted frame: the mark of the selection cursors.
void MaskFrame(QPainter& p) {
  // Drawn without Ink because the black line is dotted here: the solid white frame below fills the
  // gaps between the dots, so the frame shows on dark pictures too.
  p.setPen(QPen(Qt::white, 3));
  p.drawRect(18, 18, 12, 12);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(18, 18, 12, 12);
}

// Returns the shaft and its heads as one path, so that a single Ink call puts the whole white rim
// below the whole black line.
QPainterPath Arrow(QPointF a, QPointF b, bool bothEnds) {
  QPainterPath path = Line(a, b);
  auto head = [&](QPointF tip, QPointF from) {
    // The line starts at the tip and runs back along the shaft; setLength and setAngle keep that
    // start point, so both barbs begin at the tip, 4 long and 35 degrees off the shaft. For a
    // shaft from (3, 16) to (29, 16) the barbs at the right end finish near (25.7, 18.3) and
    // (25.7, 13.7).
    QLineF l(tip, from);
    l.setLength(4);
    QLineF l1 = l, l2 = l;
    l1.setAngle(l.angle() + 35);
    l2.setAngle(l.angle() - 35);
    path.addPath(Line(tip, l1.p2()));
    path.addPath(Line(tip, l2.p2()));
  };
  head(b, a);
  if (bothEnds) head(a, b);
  return path;
}

// The point of the pencil is at (1, 30), which the cursors using it give as their hot spot. The
// same holds for the dropper below; move a tip and its hot spots together.
void Pencil(QPainter& p) { Ink(p, Poly({{1, 30}, {4, 23}, {22, 5}, {26, 9}, {8, 27}})); }
void Dropper(QPainter& p) {
  Ink(p, Poly({{1, 30}, {3, 24}, {15, 12}, {19, 16}, {7, 28}}));
  Ink(p, Poly({{17, 10}, {24, 3}, {28, 7}, {21, 14}}), true);
}
void Stamp(QPainter& p) {
  Ink(p, Poly({{12, 4}, {20, 4}, {18, 14}, {26, 16}, {26, 22}, {6, 22}, {6, 16}, {14, 14}}));
  Ink(p, Line(QPointF(6, 26), QPointF(26, 26)));
}
void Sun(QPainter& p, bool Filled) {
  QPainterPath path;
  path.addEllipse(QPointF(16, 16), 5, 5);
  Ink(p, path, Filled);
  QPainterPath rays;
  for (int i = 0; i < 8; ++i) {
    QLineF l(QPointF(16, 16), QPointF(16, 6));
    // setAngle turns the line about the centre and keeps its length of 10. Only the last quarter
    // is drawn, from 7.5 to 10 away from the centre, which leaves a gap around the disc of radius
    // 5. The first ray, at 90 degrees, runs from (16, 8.5) to (16, 6).
    l.setAngle(90 + i * 45);
    QLineF r(l.pointAt(0.75), l.p2());
    rays.addPath(Line(r.p1(), r.p2()));
  }
  Ink(p, rays);
}
void FourArrows(QPainter& p, int cx, int cy, int r) {
  Ink(p, Arrow(QPointF(cx - r, cy), QPointF(cx + r, cy), true));
  Ink(p, Arrow(QPointF(cx, cy - r), QPointF(cx, cy + r), true));
}
// Two open corners that cross at (6, 6) and (24, 24). The crop cursor acts at the first crossing.
void CropMarks(QPainter& p) {
  Ink(p, Poly({{6, 0}, {6, 24}, {30, 24}}, false));
  Ink(p, Poly({{0, 6}, {24, 6}, {24, 30}}, false));
}

// One entry of the table before it is drawn: Paint gets a painter on an empty picture, and Hot is
// in the same pixel grid.
struct TDraw {
  int32_t Index;
  const char* Name;
  QPoint Hot;
  std::function<void(QPainter&)> Paint;
};

// Builds the table anew on each call; ToolCursor_Defs keeps the drawn result. The indices run from
// 5 to 60 without a gap, and a lookup takes the first match, so a new entry needs an index of its
// own.
std::vector<TDraw> Drawings() {
  // Makes the paint routine for the cursors that differ only in letter and sign. The lambda copies
  // the pointer, not the text, so the letter must be a string literal, which lives as long as the
  // program.
  auto colour = [](const char* letter, bool plus) {
    return [=](QPainter& p) {
      Crosshair(p);
      Label(p, QString::fromLatin1(letter), 14, 10);
      PlusMinus(p, plus);
    };
  };
  return {
      {5, "MYPENNA", {1, 30}, [](QPainter& p) {
         Ink(p, Poly({{1, 30}, {6, 18}, {20, 4}, {27, 11}, {13, 25}}));
         Ink(p, Line(QPointF(1, 30), QPointF(9, 22)));
       }},
      {6, "MYZOOM", {11, 11}, [](QPainter& p) {
         // The lens is centred on the hot spot, so the point zoomed is the one seen in its middle.
         QPainterPath c;
         c.addEllipse(QPointF(11, 11), 8, 8);
         Ink(p, c);
         Ink(p, Line(QPointF(17, 17), QPointF(29, 29)));
       }},
      {7, "MYGOMMA", {4, 27}, [](QPainter& p) {
         Ink(p, Poly({{2, 24}, {16, 10}, {26, 20}, {12, 30}}));
         Ink(p, Line(QPointF(9, 17), QPointF(19, 27)));
       }},
      {8, "MYRIEMPI", {28, 26}, [](QPainter& p) {
         Ink(p, Poly({{4, 14}, {14, 4}, {26, 16}, {16, 26}}));
         Ink(p, Poly({{26, 16}, {29, 22}, {28, 26}, {26, 22}}), true);
       }},
      {9, "MYMAGIC", {4, 4}, [](QPainter& p) {
         Ink(p, Line(QPointF(8, 8), QPointF(29, 29)));
         Ink(p, Poly({{4, 0}, {5, 3}, {8, 4}, {5, 5}, {4, 8}, {3, 5}, {0, 4}, {3, 3}}), true);
       }},
      {10, "MYCOLOR", {1, 30}, [](QPainter& p) { Dropper(p); }},
      {11, "MYDEFORM", {16, 16}, [](QPainter& p) {
         QPainterPath s;
         s.moveTo(16, 16);
         // A spiral whose angle and radius grow together by 0.35 a step. After 40 steps both are
         // 14, a little over two turns, and the curve still lies within 2 to 30 on either axis.
         for (int i = 1; i <= 40; ++i) {
           const double a = i * 0.35, r = i * 0.35;
           s.lineTo(16 + r * std::cos(a), 16 + r * std::sin(a));
         }
         Ink(p, s);
       }},
      {12, "MYCLONE", {16, 28}, [](QPainter& p) { Stamp(p); }},
      {13, "MYWAND", {2, 2}, [](QPainter& p) {
         Ink(p, Line(QPointF(6, 6), QPointF(28, 28)));
         Ink(p, Line(QPointF(2, 0), QPointF(2, 5)));
         Ink(p, Line(QPointF(0, 2), QPointF(5, 2)));
         Ink(p, Poly({{20, 20}, {24, 18}, {30, 26}, {26, 30}}), true);
       }},
      {14, "MYTESTO", {16, 16}, [](QPainter& p) {
         Ink(p, Poly({{8, 6}, {24, 6}}, false));
         Ink(p, Line(QPointF(16, 6), QPointF(16, 26)));
         Ink(p, Line(QPointF(12, 26), QPointF(20, 26)));
       }},
      {15, "MYMUOVI", {16, 16}, [](QPainter& p) { FourArrows(p, 16, 16, 13); }},
      {16, "MYMATITA", {1, 30}, [](QPainter& p) { Pencil(p); }},
      {17, "MYBLUEMENO", {8, 8}, colour("B", false)},
      {18, "MYBLUEPIU", {8, 8}, colour("B", true)},
      {19, "MYGREENMENO", {8, 8}, colour("G", false)},
      {20, "MYGREENPIU", {8, 8}, colour("G", true)},
      {21, "MYREDMENO", {8, 8}, colour("R", false)},
      {22, "MYREDPIU", {8, 8}, colour("R", true)},
      {23, "MYLUCEMENO", {8, 8}, colour("L", false)},
      {24, "MYLUCEPIU", {8, 8}, colour("L", true)},
      {25, "MYBLUR", {16, 28}, [](QPainter& p) {
         QPainterPath d;
         d.moveTo(16, 4);
         // The two curves mirror each other about x 16 and meet at (16, 28), the drop's lowest
         // point and its hot spot.
         d.cubicTo(24, 16, 24, 28, 16, 28);
         d.cubicTo(8, 28, 8, 16, 16, 4);
         Ink(p, d);
       }},
      {26, "MYSHARP", {16, 2}, [](QPainter& p) { Ink(p, Poly({{16, 2}, {26, 28}, {6, 28}})); }},
      {27, "MYSATURAMENO", {8, 8}, colour("S", false)},
      {28, "MYSATURAPIU", {8, 8}, colour("S", true)},
      {29, "MYCONTRASTMENO", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         QPainterPath c;
         c.addEllipse(QPointF(21, 12), 6, 6);
         Ink(p, c);
         PlusMinus(p, false);
       }},
      {30, "MYCONTRASTPIU", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         QPainterPath c;
         c.addEllipse(QPointF(21, 12), 6, 6);
         // The filled disc sets this cursor apart from its minus twin, which leaves the disc
         // empty.
         Ink(p, c, true);
         PlusMinus(p, true);
       }},
      {31, "MYTEXTURE", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         for (int y = 0; y < 3; ++y)
           for (int x = 0; x < 3; ++x) {
             QPainterPath r;
             r.addRect(17 + x * 4, 17 + y * 4, 4, 4);
             // Cells with an even sum of column and row are filled, which gives a chequered block
             // with black corners and centre.
             Ink(p, r, (x + y) % 2 == 0);
           }
       }},
      {32, "MYGETCOLORMASK", {1, 30}, [](QPainter& p) {
         Dropper(p);
         MaskFrame(p);
       }},
      {33, "MYAIRBRUSHMASK", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         for (int i = 0; i < 7; ++i) {
           QPainterPath d;
           // The remainders scatter the dots in a fixed pattern, the same at each run: dot 0 is at
           // (20, 4), dot 1 at (25, 7), dot 2 at (21, 10). No centre goes below y 12, so the dots
           // stay clear of the frame that starts at 18.
           d.addEllipse(QPointF(20 + (i * 5) % 9, 4 + (i * 3) % 9), 1, 1);
           Ink(p, d, true);
         }
         MaskFrame(p);
       }},
      {34, "MYILLUMINA", {16, 16}, [](QPainter& p) { Sun(p, false); }},
      {35, "MYBRUCIA", {16, 16}, [](QPainter& p) { Sun(p, true); }},
      {36, "MYYELLOWPIU", {8, 8}, colour("Y", true)},
      {37, "MYYELLOWMENO", {8, 8}, colour("Y", false)},
      {38, "MYCYANPIU", {8, 8}, colour("C", true)},
      {39, "MYCYANMENO", {8, 8}, colour("C", false)},
      {40, "MYMAGENTAPIU", {8, 8}, colour("M", true)},
      {41, "MYMAGENTAMENO", {8, 8}, colour("M", false)},
      {42, "MYREPLACECOLOR", {1, 30}, [](QPainter& p) {
         Dropper(p);
         Ink(p, Arrow(QPointF(18, 22), QPointF(30, 22), false));
       }},
      {43, "MYREPLACE", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         QPainterPath a, b;
         a.addRect(17, 2, 8, 8);
         b.addRect(20, 20, 8, 8);
         Ink(p, a);
         Ink(p, b, true);
         Ink(p, Arrow(QPointF(21, 11), QPointF(24, 19), false));
       }},
      {44, "MYHISTORY", {16, 16}, [](QPainter& p) {
         QPainterPath c;
         c.addEllipse(QPointF(16, 16), 12, 12);
         Ink(p, c);
         Ink(p, Poly({{16, 8}, {16, 16}, {22, 19}}, false));
       }},
      {45, "MYCROSS", {16, 16}, [](QPainter& p) {
         Ink(p, Line(QPointF(16, 2), QPointF(16, 30)));
         Ink(p, Line(QPointF(2, 16), QPointF(30, 16)));
       }},
      {46, "MYMATITAMASK", {1, 30}, [](QPainter& p) {
         Pencil(p);
         MaskFrame(p);
       }},
      {47, "MYRECTMASK", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         QPainterPath r;
         r.addRect(17, 17, 12, 10);
         Ink(p, r);
       }},
      {48, "MYCIRCLEMASK", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         QPainterPath c;
         c.addEllipse(QPointF(23, 23), 6, 6);
         Ink(p, c);
       }},
      {49, "MYPOLTGONMASK", {8, 8}, [](QPainter& p) {
         Crosshair(p);
         Ink(p, Poly({{18, 18}, {29, 20}, {26, 29}, {17, 27}}));
       }},
      {50, "HORZRESIZE", {16, 16}, [](QPainter& p) { Ink(p, Arrow(QPointF(3, 16), QPointF(29, 16), true)); }},
      {51, "VERTRESIZE", {16, 16}, [](QPainter& p) { Ink(p, Arrow(QPointF(16, 3), QPointF(16, 29), true)); }},
      {52, "MYMUOVITESTO", {16, 16}, [](QPainter& p) {
         FourArrows(p, 16, 16, 13);
         Label(p, QStringLiteral("T"), 19, 16);
       }},
      {53, "MYCROP", {6, 6}, [](QPainter& p) { CropMarks(p); }},
      {54, "MYMOVECROP", {16, 16}, [](QPainter& p) {
         CropMarks(p);
         FourArrows(p, 15, 15, 6);
       }},
      {55, "MYDIAGONALRESIZE1", {16, 16}, [](QPainter& p) { Ink(p, Arrow(QPointF(5, 5), QPointF(27, 27), true)); }},
      {56, "MYDIAGONALRESIZE2", {16, 16}, [](QPainter& p) { Ink(p, Arrow(QPointF(27, 5), QPointF(5, 27), true)); }},
      {57, "MYLAYERRESIZE", {16, 16}, [](QPainter& p) {
         QPainterPath r;
         r.addRect(9, 9, 14, 14);
         Ink(p, r);
         Ink(p, Arrow(QPointF(3, 3), QPointF(29, 29), true));
       }},
      {58, "MYDIAGONALRESIZE1K", {16, 16}, [](QPainter& p) {
         Ink(p, Arrow(QPointF(5, 5), QPointF(27, 27), true));
         // The bracket in the top right lies off the arrow's diagonal and is what tells this
         // cursor from index 55, which has the same arrow.
         Ink(p, Poly({{20, 4}, {28, 4}, {28, 12}}, false));
       }},
      {59, "MYDIAGONALRESIZE2K", {16, 16}, [](QPainter& p) {
         Ink(p, Arrow(QPointF(27, 5), QPointF(5, 27), true));
         Ink(p, Poly({{4, 4}, {12, 4}}, false));
         Ink(p, Line(QPointF(4, 4), QPointF(4, 12)));
       }},
      {60, "MYCLONE_SETSRC", {16, 16}, [](QPainter& p) {
         QPainterPath c;
         c.addEllipse(QPointF(16, 16), 9, 9);
         Ink(p, c);
         Crosshair(p, 16, 16);
       }},
  };
}

}  // namespace

// Draws the whole table at the first call and hands out the same list from then on, so references
// to it stay valid until the program ends. QPixmap needs a running QGuiApplication, so no static
// initialiser may call this.
const std::vector<TToolCursorDef>& ToolCursor_Defs() {
  static const std::vector<TToolCursorDef> defs = [] {
    std::vector<TToolCursorDef> out;
    for (const TDraw& d : Drawings()) {
      QPixmap pm(kSize, kSize);
      // A new pixmap's content is undefined until it is filled.
      pm.fill(Qt::transparent);
      {
        // The inner block ends the painter before the pixmap is copied into the list, so the
        // drawing is complete by then.
        QPainter p(&pm);
        // Without smoothing each pixel is fully white, black or clear, which keeps the one-pixel
        // lines sharp.
        p.setRenderHint(QPainter::Antialiasing, false);
        d.Paint(p);
      }
      out.push_back({d.Index, d.Name, pm, d.Hot});
    }
    return out;
  }();
  return defs;
}

// Standard shapes are answered at once; a custom index goes through the cache and then the table.
QCursor ToolCursor_Get(int32_t Idx) {
  switch (Idx) {
    case 0: return QCursor(Qt::ArrowCursor);  // the default cursor of the display
    case -2: return QCursor(Qt::ArrowCursor);
    case -3: return QCursor(Qt::CrossCursor);
    case -11: return QCursor(Qt::WaitCursor);
    case -21: return QCursor(Qt::PointingHandCursor);
    default: break;
  }
  // Each custom cursor is built at its first request and copied out afterwards. An unknown index
  // is not stored, so it searches the table again each time.
  static std::map<int32_t, QCursor> made;
  auto it = made.find(Idx);
  if (it != made.end()) return it->second;
  for (const TToolCursorDef& d : ToolCursor_Defs())
    if (d.Index == Idx) return made.emplace(Idx, QCursor(d.Picture, d.HotSpot.x(), d.HotSpot.y())).first->second;
  // Reached for an index outside the table, such as 4 or 61, so the caller gets a usable cursor in
  // that case too.
  return QCursor(Qt::ArrowCursor);
}
