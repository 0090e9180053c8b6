/*
 * Keeps a list of colours and shows them as square cells, handling selection, editing, palette
 * files and the mouse. PaletteGrid_Layout is a pure function of width, height and colour count.
 * Painting and hit testing both call it afresh, so they agree on where a cell lies without any
 * stored geometry. fcolors holds the cells and fcolorscount mirrors its size, so code that resizes
 * the vector must set the count too. The selection is an index, -1 for none, plus a separate copy
 * of the colour in fselectedcolor.
 */
#include "PaletteGrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

const char* const PaletteFileFilter = "Zarvo Palette Files|*.zlc";

namespace {

// Buttons other than right and middle, such as a side button, are reported as mbLeft. OnClick is
// not affected, because mouseReleaseEvent tests the Qt button itself.
TMouseButton ButtonOf(const QMouseEvent* E) {
  switch (E->button()) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
  }
}

// QRect's right() and bottom() are the last pixels inside the rectangle, so the one-pixel frame
// stays within the cell and does not touch its neighbours.
void FrameRect(QPainter& P, const QRect& R, const QColor& C) {
  P.fillRect(R.left(), R.top(), R.width(), 1, C);
  P.fillRect(R.left(), R.bottom(), R.width(), 1, C);
  P.fillRect(R.left(), R.top(), 1, R.height(), C);
  P.fillRect(R.right(), R.top(), 1, R.height(), C);
}

// The cell's column and row in a layout.
void CellOf(const TPaletteGridLayout& L, int32_t Index, int32_t& Col, int32_t& Row) {
  // This is the inverse of the index sum in SelectAt, and the two must change together. With 5
  // columns in landscape, index 7 is row 1, column 2; with 4 rows otherwise, index 7 is column 1,
  // row 3. Columns and Rows must not be zero, which paintEvent ensures by checking CellSize first.
  if (L.Landscape) {
    Row = Index / L.Columns;
    Col = Index % L.Columns;
  } else {
    Col = Index / L.Rows;
    Row = Index % L.Rows;
  }
}


}  // namespace


// Starts from the cell size that would share the area equally, then shrinks it until the lines fit
// across the control. For 100 x 50 and 10 colours the first size is 22, giving 4 per line and 3
// lines, 66 pixels against 50. The next size is 100 / 5 = 20, giving 5 per line and 2 lines, which
// fits with Y0 = 5. An empty control or no colours returns CellSize 0, which callers must test
// before dividing.
TPaletteGridLayout PaletteGrid_Layout(int32_t Width, int32_t Height, int32_t Count) {
  TPaletteGridLayout L;
  if (Count <= 0 || Width <= 0 || Height <= 0) return L;
  L.Landscape = Height < Width;
  // Rows fill along the width of a landscape control, columns along the height of the others.
  const int32_t along = L.Landscape ? Width : Height;
  const int32_t across = L.Landscape ? Height : Width;
  int32_t s = std::max<int32_t>(2, static_cast<int32_t>(std::nearbyint(
                                       std::sqrt(static_cast<double>(Width) * Height / Count))));
  int32_t per = 1, lines = 1;
  for (;;) {
    per = std::max(1, along / s);
    lines = (Count + per - 1) / per;
    // One-pixel cells cannot shrink further: more colours than pixels run off the control.
    if (static_cast<int64_t>(lines) * s <= across || s <= 1) break;
    // A single line is too thick only because of its cell size, so the size drops straight to the
    // thickness available. Otherwise the next size is the largest that fits one more cell in a
    // line. Both are smaller than the size just tried, so the loop ends.
    if (lines == 1)
      s = std::max(1, across);
    else
      s = std::max(1, along / (per + 1));
  }
  per = std::min(per, Count);  // a single row (column) holds only the cells there are
  L.CellSize = s;
  L.Columns = L.Landscape ? per : lines;
  L.Rows = L.Landscape ? lines : per;
  // When the cells run off the control the margin would be negative, so the grid starts at the
  // edge instead.
  L.X0 = std::max(0, (Width - L.Columns * s) / 2);
  L.Y0 = std::max(0, (Height - L.Rows * s) / 2);
  return L;
}

TPaletteGrid::TPaletteGrid(QWidget* AOwner) : QWidget(AOwner) { resize(100, 100); }

void TPaletteGrid::Setcolors(const tcolorarray& Value) {
  fcolors = Value;
  fcolorscount = static_cast<int32_t>(fcolors.size());
  update();
}

// Recolours the selected cell as well as the stored colour. With no cell selected only
// fselectedcolor changes.
void TPaletteGrid::Setselectedcolor(TColor Value) {
  fselectedcolor = Value;
  if (fselectedindex >= 0 && fselectedindex < fcolorscount) fcolors[static_cast<size_t>(fselectedindex)] = Value;
  update();
}

void TPaletteGrid::Setselectedindex(int32_t Value) {
  // An empty grid has the upper bound -1, so any request ends as no selection. At -1 the last
  // selected colour is kept.
  Value = std::max(std::min(Value, fcolorscount - 1), -1);
  fselectedindex = Value;
  if (Value >= 0) fselectedcolor = fcolors[static_cast<size_t>(Value)];
  update();
}

std::string TPaletteGrid::selectedHexvalue() const {
  char buf[8];
  // The low byte is red, so 0x0000FF gives "#FF0000". The masks hold each part to two digits,
  // which with the terminator fills the buffer exactly.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", fselectedcolor & 0xFF, (fselectedcolor >> 8) & 0xFF,
                (fselectedcolor >> 16) & 0xFF);
  return buf;
}

void TPaletteGrid::SetNumberOfColors(int32_t Value) {
  Value = std::max(Value, 0);
  // Growing adds cells of the blank colour at the end; shrinking drops cells from the end.
  fcolors.resize(static_cast<size_t>(Value), fblankcolor);
  fcolorscount = Value;
  update();
}

void TPaletteGrid::SetDrawCellColor(TColor Value) {
  fDrawCellColor = Value;
  update();
}

void TPaletteGrid::SetActiveCellColor(TColor Value) {
  fActiveCellColor = Value;
  update();
}

void TPaletteGrid::SetBackColor(TColor Value) {
  fBackColor = Value;
  update();
}

void TPaletteGrid::SetBlankcolor(TColor Value) {
  // Existing cells keep their colours; the new value serves later calls such as Clear and
  // SetNumberOfColors.
  fblankcolor = Value;
  update();
}

void TPaletteGrid::SetColor(TColor Value) {
  fColor = Value;
  update();
}

void TPaletteGrid::Clear() {
  std::fill(fcolors.begin(), fcolors.end(), fblankcolor);
  update();
}

void TPaletteGrid::Setonecolor(int32_t index, TColor newcolor, bool bUpdate) {
  if (index < 0 || index >= fcolorscount) return;
  fcolors[static_cast<size_t>(index)] = newcolor;
  // Passing false lets a caller change many cells and repaint once at the end.
  if (bUpdate) update();
}

void TPaletteGrid::Addcolor(TColor addedcolor) {
  fcolors.push_back(addedcolor);
  fcolorscount = static_cast<int32_t>(fcolors.size());
  update();
}

void TPaletteGrid::Insertcolor(int32_t index, TColor color) {
  // An index equal to the count is refused, so appending goes through Addcolor.
  if (index < 0 || index >= fcolorscount) return;
  fcolors.insert(fcolors.begin() + index, color);
  fcolorscount = static_cast<int32_t>(fcolors.size());
  // Cells from the insertion point on move up by one, so the selection moves with its colour:
  // selected 2 becomes 3 after an insertion at 1.
  if (fselectedindex >= index) {
    fselectedindex = std::min(fselectedindex + 1, fcolorscount - 1);
    fselectedcolor = fcolors[static_cast<size_t>(fselectedindex)];
  }
  update();
}

void TPaletteGrid::Deletecolor(int32_t index) {
  // The last remaining colour cannot be deleted.
  if (fcolorscount < 2 || index < 0 || index >= fcolorscount) return;
  fcolors.erase(fcolors.begin() + index);
  fcolorscount = static_cast<int32_t>(fcolors.size());
  fselectedindex = std::max(fselectedindex - 1, -1);
  if (fselectedindex >= fcolorscount) fselectedindex = fcolorscount - 1;
  if (fselectedindex >= 0) fselectedcolor = fcolors[static_cast<size_t>(fselectedindex)];
  update();
}

void TPaletteGrid::SaveColorstoFile(const std::string& filename) const {
  const std::string data = PaletteFile_Format(fcolors);
  SaveFileAtomically(filename, data.data(), static_cast<int64_t>(data.size()));
}

void TPaletteGrid::LoadColorsfromFile(const std::string& filename) {
  std::error_code ec;
  if (!std::filesystem::exists(filename, ec)) return;
  TMemoryStream ms;
  ms.LoadFromFile(filename);
  const std::string data(static_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
  // Parsing finishes before Setcolors is called, so an exception from it leaves the cells
  // untouched.
  Setcolors(PaletteFile_Parse(data, filename));
}

void TPaletteGrid::Exportcolorstopalette(TLogPalette& palette) const {
  palette.palVersion = 0x300;
  palette.palPalEntry.clear();
  for (TColor c : fcolors) {
    const TColor rgb = PaletteColorToRGB(c);
    palette.palPalEntry.push_back(TPaletteEntry{static_cast<uint8_t>(rgb & 0xFF),
                                                static_cast<uint8_t>((rgb >> 8) & 0xFF),
                                                static_cast<uint8_t>((rgb >> 16) & 0xFF), 0});
  }
}

void TPaletteGrid::Importcolorsfrompalette(const TLogPalette& palette, int32_t colorsinpalette) {
  // A count beyond the entries present is cut to their number, and a negative one becomes 0.
  const int32_t n = std::clamp(colorsinpalette, 0, static_cast<int32_t>(palette.palPalEntry.size()));
  fcolors.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const TPaletteEntry& e = palette.palPalEntry[static_cast<size_t>(i)];
    // Red goes into the low byte: red 255, green 128, blue 0 become 0x0080FF. peFlags is dropped.
    fcolors[static_cast<size_t>(i)] = e.peRed | (e.peGreen << 8) | (e.peBlue << 16);
  }
  fcolorscount = n;
  fselectedindex = n > 0 ? 0 : -1;
  fselectedcolor = fblankcolor;
  update();
}

void TPaletteGrid::SelectAt(int32_t X, int32_t Y) {
  const TPaletteGridLayout L = Layout();
  if (fcolorscount <= 0 || L.CellSize <= 0) return;
  fmousex = X - L.X0;
  fmousey = Y - L.Y0;
  const int32_t col = fmousex / L.CellSize;
  const int32_t row = fmousey / L.CellSize;
  const int64_t idx = L.Landscape ? static_cast<int64_t>(row) * L.Columns + col
                                  : static_cast<int64_t>(col) * L.Rows + row;
  // A point in the unused end of the last line selects the last colour: with 7 cells in 2 rows of
  // 5, row 1, column 4 gives 9, which becomes 6.
  fselectedindex = static_cast<int32_t>(std::clamp<int64_t>(idx, 0, fcolorscount - 1));
  fselectedcolor = fcolors[static_cast<size_t>(fselectedindex)];
  update();
}

void TPaletteGrid::paintEvent(QPaintEvent*) {
  if (fcolorscount <= 0) return;
  const TPaletteGridLayout L = Layout();
  if (L.CellSize <= 0) return;
  const QColor own = TColorToQColor(fColor);
  fbitmap = QImage(width(), height(), QImage::Format_RGB888);
  fbitmap.fill(own);
  {
    // The picture is drawn in grid coordinates, without X0 and Y0, which are added when it is
    // copied to the control. The inner block ends this painter before the image is used.
    QPainter b(&fbitmap);
    for (int32_t i = 0; i < fcolorscount; ++i) {
      int32_t col, row;
      CellOf(L, i, col, row);
      const QRect cell(col * L.CellSize, row * L.CellSize, L.CellSize, L.CellSize);
      b.fillRect(cell, TColorToQColor(fcolors[static_cast<size_t>(i)]));
      FrameRect(b, cell, own);
    }
  }
  QPainter p(this);
  p.fillRect(rect(), TColorToQColor(fBackColor));
  // The picture is as large as the control, so fBackColor stays visible only left of X0 and above
  // Y0.
  p.drawImage(L.X0, L.Y0, fbitmap);
  // The outline follows the selected cell, wherever the selection came from.
  if (fselectedindex >= 0 && fselectedindex < fcolorscount) {
    int32_t col, row;
    CellOf(L, fselectedindex, col, row);
    FrameRect(p, QRect(L.X0 + col * L.CellSize, L.Y0 + row * L.CellSize, L.CellSize, L.CellSize),
              TColorToQColor(fActiveCellColor));
  }
}

void TPaletteGrid::mousePressEvent(QMouseEvent* Event) {
  const QPoint pt = Event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, ButtonOf(Event), pt.x(), pt.y());
}

void TPaletteGrid::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint pt = Event->position().toPoint();
  // Selection comes before the callbacks, so OnMouseUp and OnClick handlers already read the new
  // cell. Any button selects, but only a left release inside the control counts as a click.
  if (fcolorscount > 0) SelectAt(pt.x(), pt.y());
  if (OnMouseUp) OnMouseUp(this, ButtonOf(Event), pt.x(), pt.y());
  if (Event->button() == Qt::LeftButton && rect().contains(pt) && OnClick) OnClick(this);
}

// The base handler would call mousePressEvent, so without that call the second press raises
// OnDblClick and no OnMouseDown. Its release still selects and raises OnMouseUp.
void TPaletteGrid::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnDblClick) OnDblClick(this);
}

void TPaletteGrid::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  if (OnResize) OnResize(this);
}
