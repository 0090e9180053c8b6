// TCanvas: GDI-style drawing on a TBitmap through QPainter. Each operation paints on a 32-bit copy
// of the area it can touch and writes that area back in the bitmap's own format, so every pixel
// format draws the same way and raster operations behave as on a screen.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/CanvasRows.h"
#include "platform/Graphics.h"
#include "platform/QtFont.h"

// Colours handed to the drawing procedure: the real ones, or the fixed ones of pmBlack/pmWhite,
// or opaque black while tracing which pixels an operation covers.
struct TCanvas::TInk {
  // Turned on by Paint for its second pass, where a pixel's being touched matters and its colour
  // does not.
  bool Coverage = false;
  bool Fixed = false;
  TColor FixedColor = clBlack;

  // Coverage wins over Fixed, so the tracing pass paints opaque black under any pen mode. A fixed
  // colour replaces the requested one before ColorToRGB turns it into plain red, green and blue.
  QColor operator()(TColor C) const {
    if (Coverage) return QColor(0, 0, 0);
    if (Fixed) C = FixedColor;
    C = ColorToRGB(C);
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
  }
};

namespace {

// The pen is the source and the bitmap the destination. The three modes that fall to the default
// need no raster operation, because TInk already supplies the colour they leave behind. pmNop does
// not get here, since Paint returns first.
QPainter::CompositionMode CompositionFor(TPenMode Mode) {
  switch (Mode) {
    case pmNot: return QPainter::RasterOp_NotDestination;
    case pmNotCopy: return QPainter::RasterOp_NotSource;
    case pmMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case pmMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case pmMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case pmMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case pmMerge: return QPainter::RasterOp_SourceOrDestination;
    case pmNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case pmMask: return QPainter::RasterOp_SourceAndDestination;
    case pmNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case pmXor: return QPainter::RasterOp_SourceXorDestination;
    case pmNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    default: return QPainter::CompositionMode_SourceOver;  // pmCopy, pmBlack, pmWhite
  }
}

// The fourth byte of a covered 32-bit pixel: the mode applied to the old byte and the pen's
// fourth byte, which is 0 for every colour.
uint8_t FourthByteAfter(TPenMode Mode, uint8_t D) {
  // The complement is computed as int, so the cast cuts it back to one byte: 0x0F gives 0xF0.
  const auto nd = static_cast<uint8_t>(~D);
  switch (Mode) {
    case pmWhite:
    case pmNotCopy:
    case pmMergeNotPen:
    case pmNotMask: return 0xFF;
    case pmNop:
    case pmMaskNotPen:
    case pmMerge:
    case pmXor: return D;
    case pmNot:
    case pmMergePenNot:
    case pmNotMerge:
    case pmNotXor: return nd;
    default: return 0;  // pmBlack, pmCopy, pmMaskPenNot, pmMask
  }
}

// Tests the bit count rather than one format name, so each format stored in 32 bits takes the
// four-byte path.
bool Is32(TPixelFormat F) { return PixelFormatBits(F) == 32; }

// Builds the pen for one drawing pass. The colour comes in already chosen by TInk, so the same
// shape can be drawn in its real colour or as coverage. Widths of zero and below count as one
// pixel.
QPen MakePen(const TPen& Pen, const QColor& Color) {
  if (Pen.Style() == psClear) return QPen(Qt::NoPen);
  Qt::PenStyle style = Qt::SolidLine;
  switch (Pen.Style()) {
    case psDash: style = Qt::DashLine; break;
    case psDot: style = Qt::DotLine; break;
    case psDashDot: style = Qt::DashDotLine; break;
    case psDashDotDot: style = Qt::DashDotDotLine; break;
    default: break;
  }
  QPen p(Color);
  p.setStyle(style);
  if (Pen.Width() <= 1) {
    // One-pixel lines leave out their last point, as GDI draws them.
    p.setWidth(1);
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
  } else {
    p.setWidth(Pen.Width());
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
  }
  return p;
}

// Hatched styles paint just their lines in the brush colour; the gaps keep what the bitmap held,
// because QPainter's default background mode is transparent.
QBrush MakeBrush(const TBrush& Brush, const QColor& Color) {
  switch (Brush.Style()) {
    case bsClear: return QBrush(Qt::NoBrush);
    case bsHorizontal: return QBrush(Color, Qt::HorPattern);
    case bsVertical: return QBrush(Color, Qt::VerPattern);
    case bsFDiagonal: return QBrush(Color, Qt::FDiagPattern);
    case bsBDiagonal: return QBrush(Color, Qt::BDiagPattern);
    case bsCross: return QBrush(Color, Qt::CrossPattern);
    case bsDiagCross: return QBrush(Color, Qt::DiagCrossPattern);
    default: return QBrush(Color, Qt::SolidPattern);
  }
}

}  // namespace

// A negative height is the em size in pixels and is used directly; zero falls back to an em of 11
// pixels. TextOut, TextWidth and TextHeight share this function, which keeps drawn and measured
// text in agreement.
QFont MakeQFont(const TFont& Font) {
  QFont f(QString::fromStdString(Font.Name()));
  int32_t h = Font.Height();
  if (h == 0) h = -11;
  if (h < 0) {
    f.setPixelSize(-h);
  } else {
    // A positive height is the whole cell: scale the em size so ascent + descent match it.
    f.setPixelSize(h);
    const int cell = QFontMetrics(f).height();
    // With h = 20 and a measured cell of 25 the em becomes 20 * 20 / 25 = 16. The product is taken
    // in double so that it cannot overflow, and the size is kept at 1 or more because Qt rejects a
    // pixel size of zero.
    if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(h) * h / cell))));
  }
  f.setBold(Font.Style() & fsBold);
  f.setItalic(Font.Style() & fsItalic);
  f.setUnderline(Font.Style() & fsUnderline);
  f.setStrikeOut(Font.Style() & fsStrikeOut);
  return f;
}

namespace {

// The canvases that draw with rows flipped; few, and asked once per drawing call.
std::mutex gFlipMutex;
// Keyed by address, so an entry must not outlive its canvas; the destructor removes it.
std::unordered_set<const TCanvas*> gFlipped;

}  // namespace

void Canvas_SetFlipRows(TCanvas* Canvas, bool Value) {
  std::lock_guard<std::mutex> lock(gFlipMutex);
  if (Value)
    gFlipped.insert(Canvas);
  else
    gFlipped.erase(Canvas);
}

bool Canvas_FlipRows(const TCanvas* Canvas) {
  std::lock_guard<std::mutex> lock(gFlipMutex);
  return !gFlipped.empty() && gFlipped.count(Canvas) > 0;
}

TCanvas::TCanvas(TBitmap* Owner) : fOwner(Owner) {}
// Without this, a later canvas created at the same address would start out flipped.
TCanvas::~TCanvas() { Canvas_SetFlipRows(this, false); }

// Runs Draw over the half-open area L..R by T..B, given in drawing coordinates. The caller's
// bounds must enclose everything Draw paints, because whatever falls outside the work image is
// lost. Draw runs a second time for 32-bit bitmaps, so it must paint the same shape on both runs
// and leave the canvas state alone. With UsePenMode false the pen's mode is ignored and colours
// are simply copied.
void TCanvas::Paint(int32_t L, int32_t T, int32_t R, int32_t B, bool UsePenMode, const TDrawProc& Draw) {
  TBitmap& bmp = *fOwner;
  const TPenMode mode = UsePenMode ? fPen.Mode() : pmCopy;
  if (mode == pmNop || bmp.Empty()) return;
  L = std::max(L, 0);
  T = std::max(T, 0);
  R = std::min(R, bmp.Width());
  B = std::min(B, bmp.Height());
  // An area wholly outside the bitmap ends here, before any pixel is read and without a change
  // notification.
  if (L >= R || T >= B) return;
  const int32_t w = R - L, h = B - T;
  // The work image is always in drawing coordinates; with flipped rows its row y is the
  // bitmap's row Height - 1 - (T + y).
  const int32_t H = bmp.Height();
  const bool flip = Canvas_FlipRows(this);
  // For a bitmap 100 rows high and T = 10, work row 0 is bitmap row 10, or 89 when flipped.
  // Reading and writing back both go through this mapping, so an untouched pixel returns to its
  // own place.
  auto Row = [&](int32_t y) { return flip ? H - 1 - (T + y) : T + y; };

  const TPixelFormat f = bmp.PixelFormat();
  const bool is24 = f == pf24bit, is32 = Is32(f);
  QImage img(w, h, QImage::Format_RGB32);
  uint8_t px[4];
  for (int32_t y = 0; y < h; ++y) {
    auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
    const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(Row(y)));
    for (int32_t x = 0; x < w; ++x) {
      if (is24) {
        // Pixels lie in memory as blue, green, red, while qRgb takes red first.
        const uint8_t* q = row + 3 * (L + x);
        d[x] = qRgb(q[2], q[1], q[0]);
      } else if (is32) {
        const uint8_t* q = row + 4 * (L + x);
        d[x] = qRgb(q[2], q[1], q[0]);
      } else {
        bmp.ReadBGRA(L + x, Row(y), px);
        d[x] = qRgb(px[2], px[1], px[0]);
      }
    }
  }
  // Kept for the palette formats so that the write-back can tell which pixels the drawing really
  // changed.
  const QImage before = (f == pf1bit || f == pf4bit || f == pf8bit) ? img.copy() : QImage();

  TInk ink;
  ink.Fixed = mode == pmBlack || mode == pmWhite;
  ink.FixedColor = mode == pmWhite ? clWhite : clBlack;
  // Smoothing applies to lines and shapes; smoothed drawing puts pixel centres on whole
  // coordinates, as GDI+ does.
  const bool smooth = AntiAlias && UsePenMode;
  auto setup = [&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Lets Draw use canvas coordinates although the work image starts at L, T.
    p.translate(-L, -T);
    if (smooth) p.translate(0.5, 0.5);
  };
  {
    // The painter lives in its own block, so it has finished with the image before the rows are
    // read below.
    QPainter p(&img);
    setup(p);
    p.setCompositionMode(CompositionFor(mode));
    Draw(p, ink);
  }

  QImage cover;
  if (is32) {
    // Starts fully transparent, so after the second pass a non-zero alpha marks a touched pixel.
    // Comparing colours would not do: a pixel painted in the colour it already had still needs its
    // fourth byte updated.
    cover = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::transparent);
    QPainter p(&cover);
    // The same setup as the first pass, smoothing included, is what makes both passes touch the
    // same pixels. The composition mode stays at its default here, because a raster operation
    // could leave no trace in the alpha.
    setup(p);
    TInk covInk;
    covInk.Coverage = true;
    Draw(p, covInk);
  }

  for (int32_t y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    const auto* o = before.isNull() ? nullptr : reinterpret_cast<const QRgb*>(before.constScanLine(y));
    const auto* c = cover.isNull() ? nullptr : reinterpret_cast<const QRgb*>(cover.constScanLine(y));
    auto* row = static_cast<uint8_t*>(bmp.ScanLine(Row(y)));
    for (int32_t x = 0; x < w; ++x) {
      const auto b = static_cast<uint8_t>(qBlue(s[x]));
      const auto g = static_cast<uint8_t>(qGreen(s[x]));
      const auto r = static_cast<uint8_t>(qRed(s[x]));
      if (is24) {
        uint8_t* q = row + 3 * (L + x);
        q[0] = b, q[1] = g, q[2] = r;
      } else if (is32) {
        uint8_t* q = row + 4 * (L + x);
        q[0] = b, q[1] = g, q[2] = r;
        // Pixels at a smoothed edge count as covered even when their alpha is partial. Pixels the
        // drawing missed keep their fourth byte.
        if (qAlpha(c[x])) q[3] = FourthByteAfter(mode, q[3]);
      } else {
        // Palette formats take only changed pixels, so duplicate entries keep their indices.
        if (o && (o[x] & 0xFFFFFF) == (s[x] & 0xFFFFFF)) continue;
        px[0] = b, px[1] = g, px[2] = r, px[3] = 0;
        bmp.WriteBGRA(L + x, Row(y), px);
      }
    }
  }
  // One notification per drawing call, sent after the last row is stored, so a listener sees the
  // finished picture.
  bmp.Changed();
}

void TCanvas::MoveTo(int32_t X, int32_t Y) { fPenPos = TPoint{X, Y}; }

void TCanvas::LineTo(int32_t X, int32_t Y) {
  const TPoint a = fPenPos;
  // The margin leaves room for the pen's thickness and caps around the end points. Since the right
  // and bottom bounds are excluded, they get one more: a one-pixel line from (10,10) to (20,10)
  // has m = 3 and asks for 7..24 by 7..14.
  const int32_t m = fPen.Width() + 2;
  Paint(std::min(a.X, X) - m, std::min(a.Y, Y) - m, std::max(a.X, X) + m + 1, std::max(a.Y, Y) + m + 1, true,
        [&](QPainter& p, const TInk& ink) {
          p.setPen(MakePen(fPen, ink(fPen.Color())));
          p.drawLine(a.X, a.Y, X, Y);
        });
  // The position moves on even when nothing was painted, for example with pmNop or outside the
  // bitmap, so a chain of LineTo calls keeps its shape.
  fPenPos = TPoint{X, Y};
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  const int32_t m = fPen.Width() + 2;
  Paint(X1 - m, Y1 - m, X2 + m, Y2 + m, true, [&](QPainter& p, const TInk& ink) {
    // The shape covers X1..X2-1 by Y1..Y2-1; without a pen its fill is one pixel smaller.
    p.setPen(MakePen(fPen, ink(fPen.Color())));
    p.setBrush(MakeBrush(fBrush, ink(fBrush.Color())));
    // Qt's outline reaches one pixel past the given width, hence the extra minus one: X1 = 2 and
    // X2 = 6 give a width of 3 and an outline on pixels 2 to 5.
    p.drawRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  });
}

// Works in copy mode whatever the pen says, and draws no outline. A clear brush returns early, so
// the bitmap is not reported as changed.
void TCanvas::FillRect(const TRect& R) {
  if (fBrush.Style() == bsClear) return;
  Paint(R.Left, R.Top, R.Right, R.Bottom, false, [&](QPainter& p, const TInk& ink) {
    p.fillRect(QRect(R.Left, R.Top, R.Width(), R.Height()), MakeBrush(fBrush, ink(fBrush.Color())));
  });
}

// Draws a border one pixel thick inside R in the brush's colour, ignoring the brush's style and
// the pen. The corners are painted twice, which does no harm in copy mode.
void TCanvas::FrameRect(const TRect& R) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  Paint(R.Left, R.Top, R.Right, R.Bottom, false, [&](QPainter& p, const TInk& ink) {
    const QColor c = ink(fBrush.Color());
    p.fillRect(QRect(R.Left, R.Top, R.Width(), 1), c);
    p.fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), c);
    p.fillRect(QRect(R.Left, R.Top, 1, R.Height()), c);
    p.fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), c);
  });
}

// Uses the same bounds and the same minus one as Rectangle, so an ellipse fits inside the
// rectangle drawn with equal arguments.
void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  const int32_t m = fPen.Width() + 2;
  Paint(X1 - m, Y1 - m, X2 + m, Y2 + m, true, [&](QPainter& p, const TInk& ink) {
    p.setPen(MakePen(fPen, ink(fPen.Color())));
    p.setBrush(MakeBrush(fBrush, ink(fBrush.Color())));
    p.drawEllipse(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  });
}

namespace {

// Converts the points and collects their bounds on the way. The bounds include the outermost
// points, so callers add one on the right and bottom for Paint. An empty list would leave them
// inverted, and both callers return before that.
QPolygon ToPolygon(const std::vector<TPoint>& Points, int32_t& L, int32_t& T, int32_t& R, int32_t& B) {
  QPolygon poly;
  poly.reserve(static_cast<int>(Points.size()));
  L = T = INT32_MAX;
  R = B = INT32_MIN;
  for (const TPoint& pt : Points) {
    poly.append(QPoint(pt.X, pt.Y));
    L = std::min(L, pt.X);
    T = std::min(T, pt.Y);
    R = std::max(R, pt.X);
    B = std::max(B, pt.Y);
  }
  return poly;
}

}  // namespace

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  if (Points.size() < 2) return;
  int32_t l, t, r, b;
  const QPolygon poly = ToPolygon(Points, l, t, r, b);
  const int32_t m = fPen.Width() + 2;
  Paint(l - m, t - m, r + m + 1, b + m + 1, true, [&](QPainter& p, const TInk& ink) {
    p.setPen(MakePen(fPen, ink(fPen.Color())));
    p.setBrush(MakeBrush(fBrush, ink(fBrush.Color())));
    // The outline is closed from the last point to the first. With the odd-even rule, a region
    // that the outline encloses twice stays unfilled.
    p.drawPolygon(poly, Qt::OddEvenFill);
  });
}

// Unlike Polygon it neither closes the figure nor uses the brush. The pen position used by LineTo
// is left as it was.
void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  if (Points.size() < 2) return;
  int32_t l, t, r, b;
  const QPolygon poly = ToPolygon(Points, l, t, r, b);
  const int32_t m = fPen.Width() + 2;
  Paint(l - m, t - m, r + m + 1, b + m + 1, true, [&](QPainter& p, const TInk& ink) {
    p.setPen(MakePen(fPen, ink(fPen.Color())));
    p.drawPolyline(poly);
  });
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text) {
  const QFont font = MakeQFont(fFont);
  const QFontMetrics fm(font);
  const QString s = QString::fromStdString(Text);
  const int32_t tw = fm.horizontalAdvance(s);
  const int32_t th = fm.height();
  // Glyphs can reach beyond their advance width, as slanted ones do, so the area is widened by one
  // text height on every side of the cell.
  Paint(X - th, Y - th, X + tw + th, Y + 2 * th, false, [&](QPainter& p, const TInk& ink) {
    // An opaque brush paints the text cell's background first.
    if (fBrush.Style() != bsClear) p.fillRect(QRect(X, Y, tw, th), ink(fBrush.Color()));
    p.setFont(font);
    p.setPen(ink(fFont.Color()));
    // Qt places text by its baseline while Y is the top of the cell: with Y = 30 and an ascent of
    // 12 the baseline is 42.
    p.drawText(X, Y + fm.ascent(), s);
  });
  fPenPos = TPoint{X + tw, Y};
}

int32_t TCanvas::TextWidth(const std::string& Text) {
  return QFontMetrics(MakeQFont(fFont)).horizontalAdvance(QString::fromStdString(Text));
}

int32_t TCanvas::TextHeight(const std::string&) { return QFontMetrics(MakeQFont(fFont)).height(); }

// Shared by Draw, StretchDraw and CopyRect. It walks the destination pixels and fetches one source
// pixel for each, so enlarging leaves no holes. Pen, brush and smoothing play no part.
void TCanvas::Blit(const TRect& Dest, const TBitmap& Src, const TRect& SrcRect, bool UseTransparency) {
  TBitmap& bmp = *fOwner;
  const int32_t dw = Dest.Width(), dh = Dest.Height(), sw = SrcRect.Width(), sh = SrcRect.Height();
  // The extents are divisors further down, so a zero must not get past this point.
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0 || bmp.Empty() || Src.Empty()) return;
  // Work from a copy when source and destination are one bitmap, so overlaps read old pixels.
  TBitmap copy;
  const TBitmap* src = &Src;
  if (&Src == &bmp) {
    copy.Assign(Src);
    src = &copy;
  }
  // The fourth byte carries over just between two 32-bit bitmaps; in other combinations it is
  // written as 0.
  const bool keepFourth = Is32(src->PixelFormat()) && Is32(bmp.PixelFormat());
  const bool flip = Canvas_FlipRows(this);
  bool transparent = UseTransparency && Src.Transparent;
  TColor key = Src.TransparentColor;
  // With clDefault the key is the colour of the source's bottom-left pixel.
  if (transparent && key == clDefault) key = src->PixelColor(0, src->Height() - 1);
  // The key is reduced to 24 bits because it is compared with a plain RGB value in the loop.
  key = ColorToRGB(key) & 0xFFFFFF;

  const int32_t x0 = std::max(std::min(Dest.Left, Dest.Right), 0);
  const int32_t x1 = std::min(std::max(Dest.Left, Dest.Right), bmp.Width());
  const int32_t y0 = std::max(std::min(Dest.Top, Dest.Bottom), 0);
  const int32_t y1 = std::min(std::max(Dest.Top, Dest.Bottom), bmp.Height());
  uint8_t px[4];
  for (int32_t y = y0; y < y1; ++y) {
    // Nearest source pixel; a negative extent on either side mirrors.
    const int64_t sy = SrcRect.Top + ((2 * static_cast<int64_t>(y - Dest.Top) + (dh > 0 ? 1 : -1)) * sh) / (2 * static_cast<int64_t>(dh));
    if (sy < 0 || sy >= src->Height()) continue;
    for (int32_t x = x0; x < x1; ++x) {
      // Samples at the pixel's centre, computed in 64 bits so the products do not overflow.
      // Stretching 2 source pixels over 4 takes 2/8, 6/8, 10/8 and 14/8, which gives source
      // columns 0, 0, 1, 1.
      const int64_t sx = SrcRect.Left + ((2 * static_cast<int64_t>(x - Dest.Left) + (dw > 0 ? 1 : -1)) * sw) / (2 * static_cast<int64_t>(dw));
      // A source rectangle may reach outside its bitmap; the destination pixels that fall there
      // stay unchanged.
      if (sx < 0 || sx >= src->Width()) continue;
      src->ReadBGRA(static_cast<int32_t>(sx), static_cast<int32_t>(sy), px);
      if (transparent && RGB(px[2], px[1], px[0]) == key) continue;
      if (!keepFourth) px[3] = 0;
      // Flipping affects the destination row alone; the source is read in its bitmap's own row
      // order.
      bmp.WriteBGRA(x, flip ? bmp.Height() - 1 - y : y, px);
    }
  }
  bmp.Changed();
}

// Draws at natural size. The final true merely permits transparency; the graphic's own Transparent
// flag decides whether it is used.
void TCanvas::Draw(int32_t X, int32_t Y, const TBitmap& Graphic) {
  Blit(Bounds(X, Y, Graphic.Width(), Graphic.Height()), Graphic, Rect(0, 0, Graphic.Width(), Graphic.Height()), true);
}

void TCanvas::StretchDraw(const TRect& R, const TBitmap& Graphic) {
  Blit(R, Graphic, Rect(0, 0, Graphic.Width(), Graphic.Height()), true);
}

// Copies key-coloured pixels like the others, even if the source bitmap is marked transparent.
void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& Src) {
  Blit(Dest, *Source.fOwner, Src, false);
}

// Takes drawing coordinates, so a flipped canvas reads back the pixel that SetPixels stored at the
// same X and Y. Outside the bitmap the result is CLR_INVALID.
TColor TCanvas::Pixels(int32_t X, int32_t Y) const {
  if (X < 0 || Y < 0 || X >= fOwner->Width() || Y >= fOwner->Height()) return CLR_INVALID;
  return fOwner->PixelColor(X, Canvas_FlipRows(this) ? fOwner->Height() - 1 - Y : Y);
}

// Ignores points outside the bitmap. Each stored pixel sends its own change notification, unlike
// the drawing calls, which send one for the whole area.
void TCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= fOwner->Width() || Y >= fOwner->Height()) return;
  fOwner->SetPixelColor(X, Canvas_FlipRows(this) ? fOwner->Height() - 1 - Y : Y, Color);
  fOwner->Changed();
}
