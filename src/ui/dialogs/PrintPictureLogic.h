// What the print picture dialog decides, without a window: the printer's page in printer pixels,
// where the picture lands on it at a scale and resolution, the units of the position edits, the
// page preview's geometry, and the bitmap that is printed (copies side by side, gamma corrected).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

enum TPrinterOrientation : int32_t { poPortrait = 0, poLandscape = 1 };

struct TFrmPrint_PrintMargins {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TFrmPrint_PrinterInfo {
  TPrinterOrientation Orientation = poPortrait;
  TFrmPrint_PrintMargins Margins;
  int32_t Xpixperinch = 0, Ypixperinch = 0;
  int32_t TotWidth = 1000, TotHeight = 1000;      // the physical page
  int32_t PrintWidth = 1000, PrintHeight = 1000;  // the printable area
};

enum TFrmPrint_PrintUnits : int32_t { pu_Inch = 0, pu_cm = 1, pu_mm = 2 };

struct TFrmPrint_PrintLayoutInfo {
  // Printer pixels, relative to the printable area.
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0, width = 0, height = 0;
  TRect DestRect;
  float UnitsRatio = 25.4f;
  TFrmPrint_PrintUnits Units = pu_mm;
  std::string Units_Caption = "mm";
  int32_t Units_dec = 1;
  double ScaleFactor = 1.0;
  int32_t DPI = 72;
};

struct TFrmPrint_PictureInfo {
  std::unique_ptr<TBitmap> BMP;  // 24 bit, as it will be printed
  std::unique_ptr<TMemoryStream> Stream;  // the picture as handed over
  int32_t BmpWidth = 0, BmpHeight = 0;
};

struct TFrmPrint_DisplayInfo {
  int32_t ActualWidth = 0, ActualHeight = 0;
  int32_t PageWidth = 0, PAgeHeight = 0;  // the preview's work bitmap
  int32_t X = 0, Y = 0;                   // the picture on the preview page
};

// The page preview's panels, in preview pixels.
struct TFrmPrint_PreviewGeometry {
  int32_t PageLeft = 0, PageTop = 0, PageWidth = 0, PageHeight = 0;
  int32_t MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
};

class TFrmPrint_Layout {
public:
  TFrmPrint_Layout();

  // Reads the printer into fPrinterInfo; false when the printer does not answer (the page is then
  // 1000 x 1000 and nothing that needs the printer runs).
  std::function<bool(TFrmPrint_PrinterInfo& Info)> OnReadPrinter;
  // The picture's new resolution goes to the project.
  std::function<void(int32_t Dpi)> OnResolutionChanged;

  TFrmPrint_PrinterInfo fPrinterInfo;
  TFrmPrint_PrintLayoutInfo fPrintLayoutInfo;
  TFrmPrint_PictureInfo fBMPInfo;
  TFrmPrint_DisplayInfo fDisplayInfo;
  TFrmPrint_PreviewGeometry fPreview;
  bool fInitialized = false;
  bool fPrinterOk = false;

  // Keeps a copy of the picture and starts the layout in mm at 100 % and the project's resolution.
  void Initialize(const TBitmap& Bmp, int32_t ProjectDpi, int32_t AvailWidth, int32_t AvailHeight, int32_t StatusHeight);

  // Printer information and the page preview's geometry inside the available area.
  bool ReadPrinterInfo(int32_t AvailWidth, int32_t AvailHeight, int32_t StatusHeight);
  double Kx() const;
  double Ky() const;

  void ComputePrintRect();
  void SetUnits(int32_t Entry);
  void SetDpi(double Value);
  void SetScalePercent(double Value);
  void SetLeftFromEdit(double Value);
  void SetTopFromEdit(double Value);
  void SetDragged(int32_t X, int32_t Y);

  // The edits' values: positions from the paper's edge in the chosen unit.
  double EditLeft() const;
  double EditTop() const;
  std::string StatusText() const;

  // The picture's place on the preview page from the edits, and the work bitmap's view origin
  // that shows it there.
  void PlaceFromEdits();
  TPoint ViewOriginForPicture() const;
  // A view origin set by dragging gives the picture's place on the preview page.
  TPoint PictureFromViewOrigin(TPoint Origin) const;
  TPoint CenterViewOrigin(int32_t ViewWidth, int32_t ViewHeight) const;

  // The scale at which the picture fills the printable height or width.
  double FitScale(int32_t ViewWidth, int32_t ViewHeight) const;

  // Copies that fit on the whole page at the current scale (at least one each way).
  void CopiesFitting(int32_t& Columns, int32_t& Rows) const;
  void PrepareBitmap(bool MultipleCopies, bool CorrectGamma);

  // The resized picture drawn in the middle of a bitmap of itself plus twice the page.
  std::unique_ptr<TBitmap> RenderPreview();
};

// Units table entries.
struct TFrmPrint_UnitRow {
  TFrmPrint_PrintUnits Units;
  float Ratio;
  const char* Caption;
  int32_t Decimals;
};
const TFrmPrint_UnitRow& FrmPrint_Unit(int32_t Entry);
