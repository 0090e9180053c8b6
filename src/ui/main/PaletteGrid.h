// TPaletteGrid: a grid of square colour cells that lays itself out to fill the control, with one
// selected cell; its colours are kept in palette files (".zlc": one TColor a line, as a signed
// decimal integer, lines ending in CR LF, in cell order).
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "UICommon.h"
#include "editor/core/PaletteFile.h"

// The open and save dialogs' filter of palette files.
extern const char* const PaletteFileFilter;


// The windows palette record the grid exports to and imports from.
struct TPaletteEntry {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
struct TLogPalette {
  uint16_t palVersion = 0x300;
  std::vector<TPaletteEntry> palPalEntry;
};

// Where the cells go: Columns x Rows square cells of CellSize pixels, the grid's origin at X0, Y0.
// A landscape control (height below width) fills rows, others fill columns.
struct TPaletteGridLayout {
  int32_t CellSize = 0;
  int32_t Rows = 0;
  int32_t Columns = 0;
  int32_t X0 = 0;
  int32_t Y0 = 0;
  bool Landscape = false;
};
TPaletteGridLayout PaletteGrid_Layout(int32_t Width, int32_t Height, int32_t Count);

class TPaletteGrid : public QWidget, public TObject {
  Q_OBJECT

public:
  explicit TPaletteGrid(QWidget* AOwner = nullptr);

  const tcolorarray& colors() const { return fcolors; }
  void Setcolors(const tcolorarray& Value);
  TColor selectedcolor() const { return fselectedcolor; }
  void Setselectedcolor(TColor Value);
  int32_t selectedindex() const { return fselectedindex; }
  void Setselectedindex(int32_t Value);
  // "#RRGGBB" of the selected colour, upper-case digits.
  std::string selectedHexvalue() const;

  int32_t NumberOfColors() const { return fcolorscount; }
  void SetNumberOfColors(int32_t Value);
  TColor DrawCellColor() const { return fDrawCellColor; }
  void SetDrawCellColor(TColor Value);
  TColor ActiveCellColor() const { return fActiveCellColor; }
  void SetActiveCellColor(TColor Value);
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value);
  TColor Blankcolor() const { return fblankcolor; }
  void SetBlankcolor(TColor Value);
  // The control's own colour: the cells' outline and the space round them in the picture.
  TColor Color() const { return fColor; }
  void SetColor(TColor Value);

  void Clear();
  void Setonecolor(int32_t index, TColor newcolor, bool bUpdate);
  void Addcolor(TColor addedcolor);
  void Insertcolor(int32_t index, TColor color);
  void Deletecolor(int32_t index);

  // Saves through a temporary file; loading a missing file does nothing, a bad file raises and
  // leaves the cells as they were.
  void SaveColorstoFile(const std::string& filename) const;
  void LoadColorsfromFile(const std::string& filename);
  void Exportcolorstopalette(TLogPalette& palette) const;
  void Importcolorsfrompalette(const TLogPalette& palette, int32_t colorsinpalette);

  TPaletteGridLayout Layout() const { return PaletteGrid_Layout(width(), height(), fcolorscount); }
  // Selects the cell under a point of the control, as a mouse release does.
  void SelectAt(int32_t X, int32_t Y);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  TColor fBackColor = clBtnFace;
  TColor fActiveCellColor = clRed;
  TColor fDrawCellColor = clBlack;
  TColor fColor = clBtnFace;
  tcolorarray fcolors;
  int32_t fcolorscount = 0;
  int32_t fselectedindex = -1;
  TColor fselectedcolor = clBlack;
  TColor fblankcolor = 0x7F7F7F;
  int32_t fmousex = 0;
  int32_t fmousey = 0;
  QImage fbitmap;
};
