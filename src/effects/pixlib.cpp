/*
 * Renders one line of turned text into bitmaps, measures such text, splits the alpha channel off
 * 32-bit pictures and paints a transparency checkerboard. Text goes through two steps: TextWorkOf
 * derives size and turning point from font metrics, then RenderTextWork draws white on black, and
 * MakeText uses that picture as coverage to blend the colour in. TextPictureSize stops after the
 * first step, so its numbers agree with what MakeText draws, and ConvertTextToBmp relies on that
 * agreement. The blending engine chosen by the constructors plays no part in any of these methods.
 */
#include "pixlib.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The font of a text drawing: dimy is a font height as a cell height is given (positive: the
// whole cell, negative: the characters without internal leading, 0: the usual small size), dimx
// an average character width (0: the font's own).
QFont TextFont(const std::string& Name, TFontStyles Style, int32_t dimy, int32_t dimx) {
  QFont f(QString::fromStdString(Name));
  int32_t h = dimy == 0 ? -11 : dimy;
  if (h < 0) {
    // A negative height is already the character size, so it goes straight to the pixel size: the
    // default -11 gives 11 pixels.
    f.setPixelSize(-h);
  } else {
    f.setPixelSize(h);
    // A positive height is the wanted cell, but Qt sets the character size. The font is therefore
    // measured at h and scaled by h / cell: for h = 20 and a measured cell of 24, 400 / 24 gives
    // 17 pixels.
    const int cell = QFontMetrics(f).height();
    if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(double(h) * h / cell))));
  }
  f.setBold(Style & fsBold);
  f.setItalic(Style & fsItalic);
  f.setUnderline(Style & fsUnderline);
  f.setStrikeOut(Style & fsStrikeOut);
  if (dimx > 0) {
    // Measured after size and styles are set, since both affect the average width. A wanted width
    // of 12 against a natural 8 gives a stretch of 150 percent.
    const int avg = QFontMetrics(f).averageCharWidth();
    if (avg > 0) f.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * dimx / avg)), 1, 4000));
  }
  return f;
}

// Rounds halves to even in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundInt(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Where a text is drawn in its work picture: the picture's size (as wide as the turned text's box
// plus the width of "g", a margin against overhangs, and as high as the box) and the point the
// text cell's top-left corner turns about. Worked out from the font's measures alone.
struct TTextWork {
  QFont Font;
  int64_t W = 0, H = 0;
  int32_t OriginX = 0, OriginY = 0;
};

// Computes the box of the turned text and where the cell's top-left corner must sit so that the
// box starts at 0, 0. The two branches cover turns of up to 180 degrees either way.
TTextWork TextWorkOf(const std::string& frase, const std::string& myfont, TFontStyles myfontstyle, int32_t dimy,
                     int32_t dimx, int32_t angle) {
  TTextWork r{TextFont(myfont, myfontstyle, dimy, dimx)};
  const QFontMetrics fm(r.Font);
  const QString text = QString::fromStdString(frase);
  const int32_t tw = fm.horizontalAdvance(text);
  const int32_t th = fm.height();
  const int32_t gw = fm.horizontalAdvance(QStringLiteral("g"));

  const auto rad = [](double deg) { return deg * std::numbers::pi / 180.0; };
  const int32_t c = std::abs(angle);
  int32_t bw = tw, bh = th, ox = 0, oy = 0;
  if (angle != 0) {
    if (c <= 90) {
      bw = RoundInt(tw * std::cos(rad(c)) + th * std::sin(rad(c)));
      bh = RoundInt(th * std::cos(rad(c)) + tw * std::sin(rad(c)));
      // A clockwise turn swings the cell's height to the left, so the corner moves right; a
      // counter-clockwise turn lifts the text's end, so the corner moves down. With tw = 100 and
      // th = 20, angle 90 gives a 20 x 100 box with the corner at (20, 0), and angle -90 the same
      // box with the corner at (0, 100).
      if (angle > 0) {
        ox = RoundInt(th * std::cos(rad(90 - c)));
      } else {
        oy = RoundInt(tw * std::sin(rad(c)));
      }
    } else {
      // Past 90 degrees only the excess b is used, which swaps the roles of sine and cosine. At
      // 180 degrees b is 90, so a 100 x 20 text keeps its box and its corner lands at (100, 20),
      // the bottom right.
      const int32_t b = c - 90;
      bw = RoundInt(tw * std::sin(rad(b)) + th * std::cos(rad(b)));
      bh = RoundInt(th * std::sin(rad(b)) + tw * std::cos(rad(b)));
      if (angle < 0) {
        ox = RoundInt(bw - th * std::cos(rad(b)));
        oy = bh;
      } else {
        ox = bw;
        oy = RoundInt(th * std::sin(rad(b)));
      }
    }
  }
  r.W = std::max<int64_t>(int64_t{bw} + gw, 0);
  r.H = std::max<int64_t>(bh, 0);
  // Half of the "g" margin goes to the left of the box and the remainder to the right; there is no
  // vertical margin.
  r.OriginX = gw / 2 + ox;
  r.OriginY = oy;
  return r;
}

// The part Clip of the text's work picture (white on black, turned clockwise by angle degrees):
// the picture made is Clip's size, never the whole text's.
QImage RenderTextWork(const TTextWork& Work, const std::string& frase, int32_t angle, const QRect& Clip) {
  if (Clip.isEmpty()) return {};
  QImage work(Clip.size(), QImage::Format_RGB32);
  // Qt returns a null picture when the memory cannot be had; MakeText tests for it and then draws
  // nothing.
  if (work.isNull()) return work;
  work.fill(Qt::black);
  QPainter p(&work);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setFont(Work.Font);
  p.setPen(Qt::white);
  // The shift must come before the turn so that it is measured in the unturned axes of the work
  // picture. Subtracting Clip's corner makes that corner pixel (0, 0) of the smaller picture.
  p.translate(Work.OriginX - Clip.x(), Work.OriginY - Clip.y());
  p.rotate(angle);
  // drawText takes the baseline, so the ascent moves the cell's top edge onto the turning point.
  p.drawText(0, QFontMetrics(Work.Font).ascent(), QString::fromStdString(frase));
  p.end();
  return work;
}

}  // namespace

Tmypix::Tmypix() : Tmypix(nullptr) {}

// A passed engine is only pointed to and must outlive this object; without one, an engine is
// created that the object owns and frees.
Tmypix::Tmypix(TBlendingEngine* theBlendingEngine) : fBlendingEngine(theBlendingEngine) {
  if (!fBlendingEngine) {
    fOwnBlendingEngine = std::make_unique<TBlendingEngine>(255, -1);
    fBlendingEngine = fOwnBlendingEngine.get();
  }
}

Tmypix::~Tmypix() = default;

void Tmypix::MakeText(TBitmap& bitmap, int32_t& ReturnedWidth, int32_t& ReturnedHeight, const std::string& frase,
                      const std::string& myfont, TFontStyles myfontstyle, TColor mycolor, int32_t posx,
                      int32_t posy, int32_t dimy, int32_t dimx, int32_t angle, int32_t tras) {
  const TTextWork tw = TextWorkOf(frase, myfont, myfontstyle, dimy, dimx, angle);
  // The sizes are set before the early returns, so a caller gets them even when the format is
  // unsupported or nothing lands on the bitmap.
  ReturnedWidth = static_cast<int32_t>(std::min<int64_t>(tw.W, INT32_MAX));
  ReturnedHeight = static_cast<int32_t>(std::min<int64_t>(tw.H, INT32_MAX));
  const int32_t bpp = bitmap.PixelFormat() == pf24bit ? 3 : bitmap.PixelFormat() == pf32bit ? 4 : 0;
  if (bpp == 0) return;
  // Only the part of the text that lands on the bitmap is drawn: a text far larger than the
  // picture costs no more than the picture.
  const int64_t x1 = std::max<int64_t>(posx, 0), x2 = std::min<int64_t>(bitmap.Width() - 1, posx + tw.W - 1);
  const int64_t y1 = std::max<int64_t>(posy, 0), y2 = std::min<int64_t>(bitmap.Height() - 1, posy + tw.H - 1);
  if (x2 < x1 || y2 < y1) return;
  // Bitmap coordinates become work picture coordinates by subtracting the position. With posx =
  // -30, a text 100 wide and a bitmap 50 wide, x1 = 0 and x2 = 49, so the clip starts at column 30
  // and is 50 wide.
  const QImage work = RenderTextWork(
      tw, frase, angle,
      QRect(static_cast<int>(x1 - posx), static_cast<int>(y1 - posy), static_cast<int>(x2 - x1 + 1), static_cast<int>(y2 - y1 + 1)));
  if (work.isNull()) return;

  const double k = 1.0 - tras / 100.0;
  const TColor col = ColorToRGB(mycolor);
  const int32_t cb = GetBValue(col), cg = GetGValue(col), cr = GetRValue(col);
  for (int32_t y = 0; y < work.height(); ++y) {
    const QRgb* w = reinterpret_cast<const QRgb*>(work.constScanLine(y));
    uint8_t* d = static_cast<uint8_t*>(bitmap.ScanLine(static_cast<int32_t>(y1) + y)) + x1 * bpp;
    for (int32_t x = 0; x < work.width(); ++x, d += bpp) {
      const float v = static_cast<float>(qRed(w[x])) / 255.0f;
      // Squaring the coverage thins the soft edges: a grey of 128 gives about 0.25 instead of 0.5.
      // Full coverage stays 1, so the inside of the letters is unaffected.
      const double a = static_cast<double>(v * v) * k;
      if (a == 0.0) continue;
      // Channels lie in the order B, G, R; the fourth byte of a 32-bit pixel is left as it was.
      d[0] = static_cast<uint8_t>(std::clamp(RoundInt(cb * a + (1.0 - a) * d[0]), 0, 255));
      d[1] = static_cast<uint8_t>(std::clamp(RoundInt(cg * a + (1.0 - a) * d[1]), 0, 255));
      d[2] = static_cast<uint8_t>(std::clamp(RoundInt(cr * a + (1.0 - a) * d[2]), 0, 255));
    }
  }
}

void Tmypix::MakeText(TBitmap& bitmap, const std::string& frase, const std::string& myfont, TFontStyles myfontstyle,
                      TColor mycolor, int32_t posx, int32_t posy, int32_t dimy, int32_t dimx, int32_t angle,
                      int32_t tras) {
  int32_t w = 0, h = 0;
  MakeText(bitmap, w, h, frase, myfont, myfontstyle, mycolor, posx, posy, dimy, dimx, angle, tras);
}

void Tmypix::proftesto(TCanvas& cv, int32_t angle, int32_t dimy, int32_t /*dimx*/, bool ruota, const TFont& myfont) {
  // The canvas font carries name, height, styles and colour; the average width and the turn are
  // applied where the text is drawn (RenderTextWork), as a QFont stretch and a QPainter turn.
  TFont& f = *cv.Font();
  f.SetName(myfont.Name());
  // The height comes from dimy, not from myfont's own height.
  f.SetHeight(dimy);
  f.SetStyle(myfont.Style());
  f.SetColor(myfont.Color());
  (void)angle;
  (void)ruota;
}

void Tmypix::GetTextsize(int32_t& textw, int32_t& texth, const std::string& textstring, int32_t angle, int32_t fontw,
                         int32_t fonth, const std::string& fontname) {
  // Measured with no styles set, so bold or italic text may need a different width.
  const QFontMetrics fm(TextFont(fontname, 0, fonth, fontw));
  const int32_t w = fm.horizontalAdvance(QString::fromStdString(textstring));
  const int32_t h = fm.height();
  if (angle == 0) {
    textw = w;
    texth = h;
    return;
  }
  const float a = static_cast<float>(angle * std::numbers::pi / 180.0);
  const double c = std::cos(a), s = std::sin(a);
  // The box has no "g" margin and is cut down, not rounded: a 100 x 20 text at 45 degrees gives
  // 84, where TextWorkOf rounds 84.85 to 85.
  textw = static_cast<int32_t>(std::trunc(std::fabs(c * w) + std::fabs(s * h)));
  texth = static_cast<int32_t>(std::trunc(std::fabs(s * w) + std::fabs(c * h)));
}

void Tmypix::TextPictureSize(int64_t& W, int64_t& H, const std::string& frase, const std::string& myfont,
                             TFontStyles myfontstyle, int32_t dimy, int32_t dimx, int32_t angle) {
  const TTextWork tw = TextWorkOf(frase, myfont, myfontstyle, dimy, dimx, angle);
  W = tw.W;
  H = tw.H;
}

void Tmypix::ConvertTextToBmp(TBitmap& bitmap, const std::string& frase, const std::string& myfont,
                              TFontStyles myfontstyle, TColor mycolor, int32_t /*posx*/, int32_t /*posy*/,
                              int32_t dimy, int32_t dimx, int32_t angle, int32_t /*tras*/, uint8_t alphaconst,
                              uint8_t alphaNotconst) {
  int64_t w = 0, h = 0;
  TextPictureSize(w, h, frase, myfont, myfontstyle, dimy, dimx, angle);
  const int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
  bitmap.SetPixelFormat(pf24bit);
  // Each row holds W pixels of plain colour followed by W pixels of mask; d runs on from the first
  // loop into the second.
  bitmap.SetSize(2 * W, H);
  const TColor col = ColorToRGB(mycolor);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* d = static_cast<uint8_t*>(bitmap.ScanLine(y));
    for (int32_t x = 0; x < W; ++x, d += 3) {
      d[0] = GetBValue(col);
      d[1] = GetGValue(col);
      d[2] = GetRValue(col);
    }
    for (int32_t x = 0; x < W; ++x, d += 3) d[0] = d[1] = d[2] = alphaNotconst;
  }
  // Drawing at x = W puts the work picture exactly over the mask half. The grey alphaconst is
  // blended over alphaNotconst at full opacity, so with 255 over 0 a squared coverage of 0.25
  // becomes 64.
  MakeText(bitmap, frase, myfont, myfontstyle, RGB(alphaconst, alphaconst, alphaconst), W, 0, dimy, dimx, angle, 0);
}

namespace {

// The 32-bit picture's rows with the alpha bytes handed to Put(x, y, A), then the picture made 24-bit.
template <typename TPut>
void SplitAlpha(TBitmap& bit, TPut Put) {
  // A picture in another format is converted first, so its fourth bytes are whatever that
  // conversion leaves.
  if (bit.PixelFormat() != pf32bit) bit.SetPixelFormat(pf32bit);
  for (int32_t y = 0; y < bit.Height(); ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(bit.ScanLine(y));
    for (int32_t x = 0; x < bit.Width(); ++x) Put(x, y, s[4 * x + 3]);
  }
  // Must follow the loop, because the 24-bit format drops the alpha bytes being read.
  bit.SetPixelFormat(pf24bit);
}

}  // namespace

void Tmypix::convert32to24bit(TBitmap& bit, TBitmap& maskbit) {
  // Emptied first so that the format change has no old pixels to convert. The mask must be a
  // different bitmap from bit, and it needs its final size before SplitAlpha writes into it.
  maskbit.SetSize(0, 0);
  maskbit.SetPixelFormat(pf24bit);
  maskbit.SetSize(bit.Width(), bit.Height());
  SplitAlpha(bit, [&maskbit](int32_t x, int32_t y, uint8_t A) {
    uint8_t* d = static_cast<uint8_t*>(maskbit.ScanLine(y)) + 3 * x;
    d[0] = d[1] = d[2] = A;
  });
}

void Tmypix::convert32to24_8_bit(TBitmap& bit, TBitmap& maskbit) {
  maskbit.SetSize(0, 0);
  maskbit.SetPixelFormat(pf8bit);
  auto& pal = maskbit.Palette();
  pal.resize(256);
  // The grey ramp makes index and brightness equal, so alpha bytes can be stored unchanged as
  // pixel values.
  for (int32_t i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    pal[static_cast<size_t>(i)] = TRGBQuad{v, v, v, 0};
  }
  maskbit.SetSize(bit.Width(), bit.Height());
  SplitAlpha(bit, [&maskbit](int32_t x, int32_t y, uint8_t A) { static_cast<uint8_t*>(maskbit.ScanLine(y))[x] = A; });
}

void Tmypix::makebackground(TBitmap& bit, const TRect& GenRect, const TRect& Boundrect, int32_t boxwidth,
                            int32_t offsetx, int32_t offsety) {
  if (boxwidth == -1) {
    const int32_t w = GenRect.Width() < GenRect.Height() ? GenRect.Width() : GenRect.Height();
    // Halves go to even here too: a GenRect of 200 x 85 gives 8.5 and so boxes of 8.
    boxwidth = std::max(1, RoundInt(w / 10.0));
  }
  // A step of 0 or less would keep the loops below from ever reaching their end.
  if (boxwidth < 1) return;
  TCanvas* cv = bit.Canvas();
  cv->Brush()->SetStyle(bsSolid);
  bool rowWhite = true;
  for (int32_t y = GenRect.Top + offsety; y < GenRect.Bottom; y += boxwidth, rowWhite = !rowWhite) {
    bool white = rowWhite;
    for (int32_t x = GenRect.Left + offsetx; x < GenRect.Right; x += boxwidth, white = !white) {
      // Skipped boxes still flip the colour in the loop step, so the pattern depends on GenRect
      // and the offsets and stays in place whichever Boundrect is painted.
      if (y + boxwidth < Boundrect.Top || y > Boundrect.Bottom || x + boxwidth < Boundrect.Left ||
          x > Boundrect.Right)
        continue;
      cv->Brush()->SetColor(white ? clWhite : static_cast<TColor>(0x808080));
      // Boxes are cut to Boundrect only, so the last box of a row or column may reach past
      // GenRect.
      cv->FillRect(Rect(std::max(x, Boundrect.Left), std::max(y, Boundrect.Top), std::min(Boundrect.Right, x + boxwidth),
                        std::min(Boundrect.Bottom, y + boxwidth)));
    }
  }
}
