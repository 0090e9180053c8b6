/*
 * Works out where and how large a picture lands on a printed page, and builds the reduced picture
 * for the on-screen page. Initialize stores the picture in a stream, reads the printer and sets
 * the defaults; PrepareBitmap rebuilds the working bitmap from that stream, and ComputePrintRect
 * turns its size, scale and DPI into printer pixels. Positions are kept both in printer pixels
 * (fPrintLayoutInfo) and in preview pixels (fDisplayInfo), with Kx and Ky converting between them.
 * RenderPreview has to run before the view-origin methods, because it fills in the sizes they use.
 */
#include "PrintPictureLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"

namespace {

int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The second value is units per inch. Rows are picked by position and SetUnits is called with a
// pu_ constant, so the row order has to follow those constants.
const TFrmPrint_UnitRow kUnits[] = {
    {pu_Inch, 1.0f, "Inches", 2},
    {pu_cm, 2.54f, "cm", 2},
    {pu_mm, 25.4f, "mm", 1},
};

std::string Fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Triangle, the bilinear kernel of the resampling filters.
constexpr int32_t kPreviewFilter = 1;

}  // namespace

const TFrmPrint_UnitRow& FrmPrint_Unit(int32_t Entry) {
  // An entry out of range takes the nearest row. The upper bound 2 must follow the table's length.
  return kUnits[std::clamp(Entry, 0, 2)];
}

TFrmPrint_Layout::TFrmPrint_Layout() = default;

double TFrmPrint_Layout::Kx() const {
  return fPreview.PageWidth > 0 ? static_cast<double>(fPrinterInfo.TotWidth) / fPreview.PageWidth : 1.0;
}

double TFrmPrint_Layout::Ky() const {
  return fPreview.PageHeight > 0 ? static_cast<double>(fPrinterInfo.TotHeight) / fPreview.PageHeight : 1.0;
}

bool TFrmPrint_Layout::ReadPrinterInfo(int32_t AvailWidth, int32_t AvailHeight, int32_t StatusHeight) {
  TFrmPrint_PrinterInfo info;
  // Sizes and resolutions must all be positive because later steps divide by them. A missing
  // callback counts as no printer.
  fPrinterOk = OnReadPrinter && OnReadPrinter(info) && info.TotWidth > 0 && info.TotHeight > 0 &&
               info.Xpixperinch > 0 && info.Ypixperinch > 0;
  if (!fPrinterOk) {
    info = TFrmPrint_PrinterInfo{};
    // Without a usable printer a square page stands in, so the preview still has a geometry.
    info.TotWidth = info.TotHeight = 1000;
  }
  fPrinterInfo = info;

  // The page keeps the paper's proportions inside the available area.
  const int32_t s = std::max(1, std::min(AvailHeight - StatusHeight, AvailWidth) - 8);
  TFrmPrint_PreviewGeometry g;
  if (info.Orientation == poLandscape) {
    g.PageWidth = s;
    g.PageHeight = std::max(1, Round(static_cast<double>(s) * info.TotHeight / info.TotWidth));
  } else {
    // With 600 x 528 available and a status height of 20, s is min(508, 600) - 8 = 500; portrait
    // paper of 2100 x 3000 then shows as 350 x 500, placed at 125, 4.
    g.PageHeight = s;
    g.PageWidth = std::max(1, Round(static_cast<double>(info.TotWidth) / info.TotHeight * s));
  }
  g.PageLeft = (AvailWidth - g.PageWidth) / 2;
  g.PageTop = (AvailHeight - StatusHeight - g.PageHeight) / 2;
  // Computed locally because Kx() and Ky() still read the previous geometry until fPreview is
  // replaced below.
  const double kx = static_cast<double>(info.TotWidth) / g.PageWidth;
  const double ky = static_cast<double>(info.TotHeight) / g.PageHeight;
  const double ox = info.Margins.Left, oy = info.Margins.Top;
  g.MarginLeft = Round(ox / kx);
  g.MarginTop = Round(oy / ky);
  // The right and bottom margins mirror the left and top ones. A left margin of 60 at 6 printer
  // pixels per preview pixel gives 10, and on the right 350 - 2040 / 6 is 10 as well.
  g.MarginRight = g.PageWidth - Round((info.TotWidth - ox) / kx);
  g.MarginBottom = g.PageHeight - Round((info.TotHeight - oy) / ky);
  fPreview = g;
  return fPrinterOk;
}

void TFrmPrint_Layout::Initialize(const TBitmap& Bmp, int32_t ProjectDpi, int32_t AvailWidth, int32_t AvailHeight,
                                  int32_t StatusHeight) {
  // The stream keeps the picture as it came, so tiling and gamma in PrepareBitmap start from it
  // each time and do not pile up.
  fBMPInfo.Stream = std::make_unique<TMemoryStream>();
  TBitmap copy;
  copy.Assign(Bmp);
  copy.SaveToStream(*fBMPInfo.Stream);
  fBMPInfo.BMP = std::make_unique<TBitmap>();
  fBMPInfo.BMP->SetPixelFormat(pf24bit);
  // The printer is read before the bitmap is prepared, since the print rectangle depends on its
  // resolution.
  ReadPrinterInfo(AvailWidth, AvailHeight, StatusHeight);
  fPrintLayoutInfo = TFrmPrint_PrintLayoutInfo{};
  SetUnits(pu_mm);
  fPrintLayoutInfo.Left = fPrintLayoutInfo.Top = 0;
  fPrintLayoutInfo.ScaleFactor = 1.0;
  // The project's DPI is only kept from falling below 1; the range of 50 to 3000 applies in
  // SetDpi.
  fPrintLayoutInfo.DPI = std::max(1, ProjectDpi);
  fInitialized = true;
  PrepareBitmap(false, false);
  ComputePrintRect();
  fDisplayInfo = TFrmPrint_DisplayInfo{};
}

void TFrmPrint_Layout::ComputePrintRect() {
  TFrmPrint_PrintLayoutInfo& l = fPrintLayoutInfo;
  const double dpi = std::max(1, l.DPI);
  // Pixels divided by DPI are inches, and inches times the printer's resolution are printer
  // pixels: 1200 pixels at scale 0.5, 300 DPI and 600 per inch give 1200.
  l.width = Round(fBMPInfo.BmpWidth * l.ScaleFactor * fPrinterInfo.Xpixperinch / dpi);
  l.height = Round(fBMPInfo.BmpHeight * l.ScaleFactor * fPrinterInfo.Ypixperinch / dpi);
  l.Right = l.Left + l.width;
  l.Bottom = l.Top + l.height;
  l.DestRect = TRect{l.Left, l.Top, l.Right, l.Bottom};
}

// Positions and sizes are stored in printer pixels, so a change of unit affects only conversions
// and needs no new rectangle.
void TFrmPrint_Layout::SetUnits(int32_t Entry) {
  const TFrmPrint_UnitRow& u = FrmPrint_Unit(Entry);
  fPrintLayoutInfo.Units = u.Units;
  fPrintLayoutInfo.UnitsRatio = u.Ratio;
  fPrintLayoutInfo.Units_Caption = u.Caption;
  fPrintLayoutInfo.Units_dec = u.Decimals;
}

void TFrmPrint_Layout::SetDpi(double Value) {
  if (!std::isfinite(Value)) return;  // an unreadable value keeps the old one
  fPrintLayoutInfo.DPI = std::clamp(Round(Value), 50, 3000);
  // The callback receives the clamped value, 50 for an entry of 20, and runs before the rectangle
  // is recomputed.
  if (OnResolutionChanged) OnResolutionChanged(fPrintLayoutInfo.DPI);
  ComputePrintRect();
}

void TFrmPrint_Layout::SetScalePercent(double Value) {
  if (!std::isfinite(Value) || Value <= 0) return;
  fPrintLayoutInfo.ScaleFactor = Value / 100.0;
  ComputePrintRect();
}

// The edit counts from the paper's edge and Left from the margin. At 600 pixels per inch and a
// margin of 100, 50.8 mm is 1200 pixels, so Left becomes 1100. A value inside the margin gives a
// negative Left.
void TFrmPrint_Layout::SetLeftFromEdit(double Value) {
  fPrintLayoutInfo.Left =
      Round(Value / fPrintLayoutInfo.UnitsRatio * fPrinterInfo.Xpixperinch - Round(fPrinterInfo.Margins.Left));
  ComputePrintRect();
}

void TFrmPrint_Layout::SetTopFromEdit(double Value) {
  fPrintLayoutInfo.Top =
      Round(Value / fPrintLayoutInfo.UnitsRatio * fPrinterInfo.Ypixperinch - Round(fPrinterInfo.Margins.Top));
  ComputePrintRect();
}

// X and Y are preview pixels from the paper's edge. With Kx 6 and a left margin of 60, X 50 is 300
// printer pixels and Left becomes 240.
void TFrmPrint_Layout::SetDragged(int32_t X, int32_t Y) {
  fDisplayInfo.X = X;
  fDisplayInfo.Y = Y;
  fPrintLayoutInfo.Left = Round(X * Kx() - Round(fPrinterInfo.Margins.Left));
  fPrintLayoutInfo.Top = Round(Y * Ky() - Round(fPrinterInfo.Margins.Top));
  ComputePrintRect();
}

// The inverse of SetLeftFromEdit: the margin is added back before converting to the current unit.
double TFrmPrint_Layout::EditLeft() const {
  if (fPrinterInfo.Xpixperinch <= 0) return 0;
  return (Round(fPrinterInfo.Margins.Left) + fPrintLayoutInfo.Left) * static_cast<double>(fPrintLayoutInfo.UnitsRatio) /
         fPrinterInfo.Xpixperinch;
}

double TFrmPrint_Layout::EditTop() const {
  if (fPrinterInfo.Ypixperinch <= 0) return 0;
  return (Round(fPrinterInfo.Margins.Top) + fPrintLayoutInfo.Top) * static_cast<double>(fPrintLayoutInfo.UnitsRatio) /
         fPrinterInfo.Ypixperinch;
}

std::string TFrmPrint_Layout::StatusText() const {
  const TFrmPrint_PrintLayoutInfo& l = fPrintLayoutInfo;
  // The bound of 1 avoids a division by zero when the printer reported no resolution.
  const double xr = std::max(1, fPrinterInfo.Xpixperinch), yr = std::max(1, fPrinterInfo.Ypixperinch);
  const double w = l.width / xr * l.UnitsRatio, h = l.height / yr * l.UnitsRatio;
  const double pw = fPrinterInfo.TotWidth / xr * l.UnitsRatio, ph = fPrinterInfo.TotHeight / yr * l.UnitsRatio;
  return "Picture Size: " + Fixed1(w) + " x " + Fixed1(h) + " " + l.Units_Caption + "  -->  " + " Paper: " + Fixed1(pw) +
         " x " + Fixed1(ph) + " " + l.Units_Caption + "     ";
}

void TFrmPrint_Layout::PlaceFromEdits() {
  const double ratio = fPrintLayoutInfo.UnitsRatio;
  // The unit ratio cancels out, leaving (margin + Left) / Kx, the reverse of SetDragged: (60 +
  // 240) / 6 is 50 again.
  fDisplayInfo.X = Round(EditLeft() / ratio * fPrinterInfo.Xpixperinch / Kx());
  fDisplayInfo.Y = Round(EditTop() / ratio * fPrinterInfo.Ypixperinch / Ky());
}

// Half the difference between work bitmap and picture is the white border RenderPreview puts
// before the picture. For a work width of 950 and a picture of 250 it is 350; with margin 10 and X
// 50 the origin is 310.
TPoint TFrmPrint_Layout::ViewOriginForPicture() const {
  return TPoint{fPreview.MarginLeft + (fDisplayInfo.PageWidth - fDisplayInfo.ActualWidth) / 2 - fDisplayInfo.X,
                fPreview.MarginTop + (fDisplayInfo.PAgeHeight - fDisplayInfo.ActualHeight) / 2 - fDisplayInfo.Y};
}

// Position and origin trade places in the same sum, so the two methods undo each other exactly: 10
// + 350 - 310 gives 50.
TPoint TFrmPrint_Layout::PictureFromViewOrigin(TPoint Origin) const {
  return TPoint{fPreview.MarginLeft + (fDisplayInfo.PageWidth - fDisplayInfo.ActualWidth) / 2 - Origin.X,
                fPreview.MarginTop + (fDisplayInfo.PAgeHeight - fDisplayInfo.ActualHeight) / 2 - Origin.Y};
}

// Negative when the view is larger than the work bitmap.
TPoint TFrmPrint_Layout::CenterViewOrigin(int32_t ViewWidth, int32_t ViewHeight) const {
  return TPoint{fDisplayInfo.PageWidth / 2 - ViewWidth / 2, fDisplayInfo.PAgeHeight / 2 - ViewHeight / 2};
}

double TFrmPrint_Layout::FitScale(int32_t ViewWidth, int32_t ViewHeight) const {
  const double bw = std::max(1, fBMPInfo.BmpWidth), bh = std::max(1, fBMPInfo.BmpHeight);
  const double vw = std::max(1, ViewWidth), vh = std::max(1, ViewHeight);
  const double dpi = fPrintLayoutInfo.DPI;
  // The side that fills more of the view sets the scale. The result is a factor, not the
  // percentage SetScalePercent takes: 1000 rows at 300 DPI on 3000 printable pixels at 600 per
  // inch give 1.5.
  if (bh / vh >= bw / vw) return fPrinterInfo.PrintHeight / bh / std::max(1, fPrinterInfo.Ypixperinch) * dpi;
  return fPrinterInfo.PrintWidth / bw / std::max(1, fPrinterInfo.Xpixperinch) * dpi;
}

void TFrmPrint_Layout::CopiesFitting(int32_t& Columns, int32_t& Rows) const {
  const TFrmPrint_PrintLayoutInfo& l = fPrintLayoutInfo;
  const double dpi = std::max(1, l.DPI);
  // The picture's size on the preview page; the page's size in the same pixels.
  const double cw = fBMPInfo.BmpWidth * l.ScaleFactor / Kx() * fPrinterInfo.Xpixperinch / dpi;
  const double ch = fBMPInfo.BmpHeight * l.ScaleFactor / Ky() * fPrinterInfo.Ypixperinch / dpi;
  const double pw = fPreview.PageWidth, ph = fPreview.PageHeight;
  // The fraction is cut off, so a page 350 wide takes three copies of 100. The cap of 1000 keeps
  // tiny pictures from producing huge counts.
  Columns = cw > 0 ? static_cast<int32_t>(std::min(pw / cw, 1000.0)) : 1;
  Rows = ch > 0 ? static_cast<int32_t>(std::min(ph / ch, 1000.0)) : 1;
  // A picture larger than the page still counts as one copy.
  Columns = std::max(1, Columns);
  Rows = std::max(1, Rows);
}

void TFrmPrint_Layout::PrepareBitmap(bool MultipleCopies, bool CorrectGamma) {
  if (!fBMPInfo.Stream || !fBMPInfo.BMP) return;
  TBitmap picture;
  // Saving or an earlier load leaves the stream's position past the picture, so it is rewound
  // first.
  fBMPInfo.Stream->SetPosition(0);
  picture.LoadFromStream(*fBMPInfo.Stream);
  picture.SetPixelFormat(pf24bit);
  // Sizes use the single picture; the copies come from it.
  fBMPInfo.BmpWidth = picture.Width();
  fBMPInfo.BmpHeight = picture.Height();
  TBitmap& bmp = *fBMPInfo.BMP;
  int32_t cols = 1, rows = 1;
  // CopiesFitting reads BmpWidth and BmpHeight, which must hold the single picture's size at this
  // point, not that of an earlier tiling.
  if (MultipleCopies && fPrinterOk) CopiesFitting(cols, rows);
  if (cols == 1 && rows == 1) {
    bmp.Assign(picture);
  } else {
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(picture.Width() * cols, picture.Height() * rows);
    const size_t rowBytes = static_cast<size_t>(picture.Width()) * 3;
    for (int32_t y = 0; y < bmp.Height(); ++y) {
      // The modulo repeats the picture downwards: with a height of 100, row 250 copies source row
      // 50.
      const auto* src = static_cast<const uint8_t*>(picture.ScanLine(y % picture.Height()));
      auto* dst = static_cast<uint8_t*>(bmp.ScanLine(y));
      for (int32_t c = 0; c < cols; ++c) std::copy(src, src + rowBytes, dst + c * rowBytes);
    }
  }
  bmp.SetPixelFormat(pf24bit);
  // From here the sizes cover all copies, so the print rectangle does too: three columns of 400
  // pixels make 1200.
  fBMPInfo.BmpWidth = bmp.Width();
  fBMPInfo.BmpHeight = bmp.Height();
  if (CorrectGamma && !bmp.Empty() && BitmapEditor)
    BitmapEditor->_ChangeGamma(&bmp, TRect{0, 0, bmp.Width() - 1, bmp.Height() - 1}, 1.8f, 2.2f);
  ComputePrintRect();
}

std::unique_ptr<TBitmap> TFrmPrint_Layout::RenderPreview() {
  auto work = std::make_unique<TBitmap>();
  work->SetPixelFormat(pf24bit);
  // An empty result leaves fDisplayInfo as it was, so its sizes may come from an earlier
  // rendering.
  if (!fBMPInfo.BMP || fBMPInfo.BMP->Empty()) return work;
  // A print width of 1200 at Kx 6 becomes 200 preview pixels. The bounds keep the bitmap from
  // being empty or growing without limit at large scales.
  const int32_t w = std::clamp(Round(fPrintLayoutInfo.width / Kx()), 1, 20000);
  const int32_t h = std::clamp(Round(fPrintLayoutInfo.height / Ky()), 1, 20000);
  TBitmap small;
  small.Assign(*fBMPInfo.BMP);
  if (w != small.Width() || h != small.Height()) Bitmap_Resample(small, w, h, kPreviewFilter);
  const int32_t pw = fPreview.PageWidth, ph = fPreview.PageHeight;
  // A full page of white on each side lets the view scroll the picture across the page: 250 wide
  // on a page of 350 gives 950.
  work->SetSize(w + 2 * pw, h + 2 * ph);
  for (int32_t y = 0; y < work->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(work->ScanLine(y));
    std::fill(row, row + static_cast<size_t>(work->Width()) * 3, uint8_t(255));
  }
  for (int32_t y = 0; y < h; ++y) {
    const auto* src = static_cast<const uint8_t*>(small.ScanLine(y));
    // The offset of one page height and one page width puts the picture inside the white border.
    auto* dst = static_cast<uint8_t*>(work->ScanLine(y + ph)) + static_cast<size_t>(pw) * 3;
    std::copy(src, src + static_cast<size_t>(w) * 3, dst);
  }
  // These sizes feed the view-origin methods, so they have to match the bitmap returned here.
  fDisplayInfo.ActualWidth = w;
  fDisplayInfo.ActualHeight = h;
  fDisplayInfo.PageWidth = work->Width();
  fDisplayInfo.PAgeHeight = work->Height();
  return work;
}
