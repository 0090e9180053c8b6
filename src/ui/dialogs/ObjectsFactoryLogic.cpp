/*
 * Lays out month calendars and text memos, draws them with Qt and converts them to the editor's
 * 24-bit bitmaps. The calendar grid is built first as plain texts and then drawn with steps
 * derived from the font. Both drawing functions paint on a picture from Canvas and pass it through
 * ToBitmap. ObjectsFactory_ColourAndMask is a separate step that sets a flat colour beside a
 * finished mask.
 */
#include "ObjectsFactoryLogic.h"

#include <QDate>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "editor/core/Zarvo_types.h"

namespace {

int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The background uses the mask's transparent level, so untouched pixels read as transparent when
// the picture serves as a mask.
constexpr uint8_t kTransparentGrey = AlphaNotConst;

QImage Canvas(int32_t W, int32_t H, int32_t Size, bool Checkerboard) {
  // A QImage with a zero side would be null and couldn't be painted on, hence the minimum of 1.
  QImage img(std::max(W, 1), std::max(H, 1), QImage::Format_RGB888);
  img.fill(QColor(kTransparentGrey, kTransparentGrey, kTransparentGrey));
  if (Checkerboard) {
    QPainter p(&img);
    const int32_t sq = std::max(1, 2 * Size);
    for (int32_t y = 0, row = 0; y < img.height(); y += sq, ++row)
      for (int32_t x = 0, col = 0; x < img.width(); x += sq, ++col)
        p.fillRect(x, y, sq, sq, (row + col) % 2 == 0 ? QColor(255, 255, 255) : QColor(128, 128, 128));
  }
  return img;
}

// Qt's RGB888 stores red first and the bitmap blue first, so the outer bytes are swapped. Rows are
// fetched one by one because they may be padded at the end.
void ToBitmap(const QImage& Img, TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(Img.width(), Img.height());
  for (int32_t y = 0; y < Img.height(); ++y) {
    const uchar* s = Img.constScanLine(y);
    uint8_t* d = static_cast<uint8_t*>(Bitmap.ScanLine(y));
    for (int32_t x = 0; x < Img.width(); ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
}

QPen TextPen(TColor C) { return QPen(QColor(GetRValue(C), GetGValue(C), GetBValue(C))); }

}  // namespace

TObjectsFactory_Grid ObjectsFactory_CalendarGrid(int32_t Year, int32_t Month, int32_t StartDay) {
  TObjectsFactory_Grid g;
  const QLocale locale;
  // The double remainder also brings negative values into 0..6: -1 becomes 6, Saturday.
  StartDay = ((StartDay % 7) + 7) % 7;
  for (int32_t j = 0; j < 7; ++j) {
    const int32_t dow = (StartDay + j) % 7;  // 0 Sunday
    // Qt counts Monday as 1 to Sunday as 7, so only Sunday's 0 has to be changed.
    g[0][static_cast<size_t>(j)] = locale.dayName(dow == 0 ? 7 : dow, QLocale::ShortFormat);
  }
  const QDate first(Year, std::clamp(Month, 1, 12), 1);
  // For an invalid date, such as one in year 0, the grid holds only the day names.
  if (!first.isValid()) return g;
  const int32_t firstDow = first.dayOfWeek() % 7;  // 0 Sunday
  // The first day's column is its distance from StartDay: a month starting on Wednesday (3) in
  // weeks from Monday (1) begins in column 2. At most 6 empty cells and 31 days make 37, which
  // fits the 42 cells.
  int32_t col = (firstDow - StartDay + 7) % 7, row = 1;
  for (int32_t d = 1; d <= first.daysInMonth() && row <= 6; ++d) {
    g[static_cast<size_t>(row)][static_cast<size_t>(col)] = QString::number(d);
    if (++col == 7) {
      col = 0;
      ++row;
    }
  }
  return g;
}

int32_t ObjectsFactory_TextHeight(const QFont& Font) {
  // Measured on fixed capitals, so the steps depend on the font and not on the text drawn.
  return QFontMetrics(Font).boundingRect(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUWYZ")).height();
}

// Size 20, 50 % and h = 24 give 12 + 20 + 22 = 54.
int32_t ObjectsFactory_ColumnStep(int32_t FontSize, int32_t ColPerc, int32_t h) {
  return RoundEven(ColPerc / 100.0 * h) + FontSize + RoundEven(FontSize * 1.1);
}

int32_t ObjectsFactory_RowStep(int32_t FontSize, int32_t RowPerc, int32_t h) {
  return FontSize + RoundEven(h * RowPerc / 100.0);
}

QFont ObjectsFactory_Font(const QString& Name, int32_t Size, bool Bold, bool Italic, bool Underline) {
  QFont f(Name);
  f.setPixelSize(std::max(1, Size));
  f.setBold(Bold);
  f.setItalic(Italic);
  f.setUnderline(Underline);
  // Without antialiasing text pixels have the pure text colour; blended edges would become
  // half-transparent levels in a mask.
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

void ObjectsFactory_DrawCalendar(TBitmap& Bitmap, const TObjectsFactory_Grid& Grid, const QFont& Font, int32_t Size,
                                 int32_t ColPerc, int32_t RowPerc, TColor Color, bool Checkerboard) {
  const int32_t h = ObjectsFactory_TextHeight(Font);
  const int32_t k = ObjectsFactory_ColumnStep(Size, ColPerc, h), r = ObjectsFactory_RowStep(Size, RowPerc, h);
  QImage img = Canvas(7 * k, 7 * r, Size, Checkerboard);
  QPainter p(&img);
  p.setFont(Font);
  p.setPen(TextPen(Color));
  const int32_t ascent = QFontMetrics(Font).ascent();
  for (int32_t i = 0; i < 7; ++i)
    for (int32_t j = 0; j < 7; ++j) p.drawText(k * j + 4, r * i + ascent, Grid[static_cast<size_t>(i)][static_cast<size_t>(j)]);
  // Painting is ended before the pixels are read.
  p.end();
  ToBitmap(img, Bitmap);
}

bool ObjectsFactory_DrawMemo(TBitmap& Bitmap, const QStringList& Lines, const QFont& Font, int32_t Size,
                             int32_t LinePerc, TColor Color, bool Checkerboard) {
  const QFontMetrics fm(Font);
  int32_t w = 0;
  for (const QString& l : Lines) w = std::max(w, static_cast<int32_t>(fm.horizontalAdvance(l)));
  // With no lines, or only empty ones, the widest is 0 and Bitmap stays untouched.
  if (w == 0) return false;
  const int32_t h = ObjectsFactory_TextHeight(Font);
  // The step from line to line: h = 24 with 50 % gives 36, so three lines make a picture 108 high.
  const int32_t t = h + RoundEven(LinePerc / 100.0 * h);
  QImage img = Canvas(w + 5, t * static_cast<int32_t>(Lines.size()), Size, Checkerboard);
  QPainter p(&img);
  p.setFont(Font);
  p.setPen(TextPen(Color));
  for (int32_t n = 0; n < Lines.size(); ++n) p.drawText(0, t * n + fm.ascent(), Lines[n]);
  p.end();
  ToBitmap(img, Bitmap);
  return true;
}

// Out is resized before Mask is copied, so they must be different pictures. The copy m allows the
// change to 24 bits without altering Mask.
void ObjectsFactory_ColourAndMask(const TBitmap& Mask, TColor Color, TBitmap& Out) {
  const int32_t w = Mask.Width(), h = Mask.Height();
  Out.SetPixelFormat(pf24bit);
  Out.SetSize(2 * w, h);
  TBitmap m;
  m.Assign(Mask);
  m.SetPixelFormat(pf24bit);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* d = static_cast<uint8_t*>(Out.ScanLine(y));
    const uint8_t* s = static_cast<const uint8_t*>(m.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      d[x * 3] = GetBValue(Color);
      d[x * 3 + 1] = GetGValue(Color);
      d[x * 3 + 2] = GetRValue(Color);
      // The mask starts w pixels to the right: with w = 100 its first pixel lands in column 100.
      std::copy_n(s + x * 3, 3, d + (w + x) * 3);
    }
  }
}
