/*
 * Lays out the browser's thumbs as contact sheets and draws, prints or saves them. PreparePages
 * comes first: BuildPages asks the attached shell processor for the file names and deals their
 * thumbs out to pages of rows times columns. Preview, printing and saving then all go through the
 * page's GetBitmap, which draws one sheet into a 24-bit bitmap at the wanted resolution. An abort
 * travels from the processor to its pages, and progress travels back the other way.
 */
#include "browser/ThumbsPrint.h"

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "browser/ThumbsBrowser.h"
#include "browser/ThumbsBrowserUtils.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/io/PixoIO.h"
#include "imaging/processing/PixoProc.h"
#include "platform/Graphics.h"

namespace {

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Copies a 24-bit picture into the 24-bit page at (x, y), clipped to the page.
void Blit(TBitmap& Page, TPxBitmap& Pic, int32_t x, int32_t y) {
  // The loop moves three bytes per pixel, so another format is converted first, in the caller's
  // picture itself.
  if (Pic.PixelFormat() != px24RGB) Pic.SetPixelFormat(px24RGB);
  for (int32_t r = 0; r < Pic.Height(); ++r) {
    const int32_t py = y + r;
    if (py < 0 || py >= Page.Height()) continue;
    const auto* s = static_cast<const uint8_t*>(Pic.GetScanLine(r));
    auto* d = static_cast<uint8_t*>(Page.ScanLine(py));
    for (int32_t c = 0; c < Pic.Width(); ++c) {
      const int32_t px = x + c;
      // With x = -2, columns 0 and 1 are skipped and column 2 lands on the page's left edge.
      if (px < 0 || px >= Page.Width()) continue;
      d[px * 3] = s[c * 3];
      d[px * 3 + 1] = s[c * 3 + 1];
      d[px * 3 + 2] = s[c * 3 + 2];
    }
  }
}

// Wraps the bitmap's memory without copying it, so B must outlive the image. Rows are padded to 4
// bytes: a width of 101 needs 303 bytes and gets a stride of 304.
QImage PageImage(TBitmap& B) {
  const qsizetype stride = ((B.Width() * 3 + 3) / 4) * 4;
  return QImage(static_cast<const uchar*>(B.ScanLine(0)), B.Width(), B.Height(), stride, QImage::Format_BGR888);
}

}  // namespace

// ---------------------------------------------------------------- one page

void TThumbsPrintPage::GetBitmap(TBitmap& bmp, uint32_t dpi, double w_inch, double h_inch,
                                 const TTB_Print_Options& options) {
  // A page without thumbs leaves bmp as it was; the printing and saving code detects this by the
  // bitmap's size.
  if (FthList.empty()) return;
  fPageAborted = false;
  const int32_t W = std::max(1, RoundEven(dpi * w_inch)), H = std::max(1, RoundEven(dpi * h_inch));
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(W, H);
  TCanvas* cv = bmp.Canvas();
  cv->Brush()->SetColor(0xFFFFFF);
  cv->FillRect(TRect{0, 0, W, H});
  cv->Brush()->SetStyle(bsClear);
  TFont* font = cv->Font();
  font->SetName("Arial");
  font->SetStyle(font->Style() | fsBold);
  // The font follows the page height but stays at 8 or more: a height of 2338 gives 9.35, so 9.
  font->SetSize(std::max(8, RoundEven(H * 8.0 / 2000.0)));
  font->SetColor(0);
  LastFontSize = font->Size();
  const int32_t t = cv->TextHeight("I");
  const int32_t lines = int32_t(options.ShowName) + int32_t(options.ShowDate) + int32_t(options.ShowSize);
  const int32_t k = t * lines;
  const int32_t mx = RoundEven(W * 0.03), my = RoundEven(H * 0.03);
  const int32_t gx = mx, gy = my + k;
  const int32_t rows = static_cast<int32_t>(std::max<uint32_t>(1, FRows)), cols = static_cast<int32_t>(std::max<uint32_t>(1, FCols));
  // The largest square cell that fits both ways. For W 1654, H 2338, 4 rows, 3 columns and k 40:
  // mx and gx are 50, my is 70 and gy 110. The height allows 2198 / 4 - 110 = 439, the width 1554
  // / 3 - 50 = 468, so s is 439. The grid then starts at x0 = (1654 - 3 * 489) / 2 = 93 and y0 =
  // 71 - 40 = 31.
  const int32_t s = std::max(1, std::min((H - 2 * my) / rows - gy, (W - 2 * mx) / cols - gx));
  LastCellSize = s;
  const int32_t x0 = (W - cols * (s + gx)) / 2;
  const int32_t y0 = (H - rows * (s + gy)) / 2 - k;
  const int32_t memSize = static_cast<int32_t>(FthList.front()->SizeOffScreen());
  const uint32_t effDpi = dpi == 0 ? 200 : dpi;
  int32_t x = x0, y = y0;
  const int32_t n = static_cast<int32_t>(FthList.size());
  for (int32_t i = 0; i < n; ++i) {
    // Tested once per thumb, so an abort takes effect before the next one; the bitmap keeps what
    // was drawn so far.
    if (fPageAborted) {
      if (OnPageProgress) OnPageProgress(this, 100);
      return;
    }
    TThumbEx* th = FthList[static_cast<size_t>(i)];
    const int32_t r = std::max(92, th->SourceFileRes());
    const int32_t D = std::max(th->SourceFileWidth(), th->SourceFileHeight());
    // The longer side in page pixels at the picture's own print size, capped by the cell, so small
    // pictures are not blown up. At 200 dpi, 300 pixels with resolution 300 give 200; with no
    // resolution 92 is used, and 652 is cut to the cell size.
    const int32_t NewWidth = std::min(s, RoundEven(static_cast<double>(D) / r * effDpi));
    TPxBitmap pic;
    // The picture in memory serves only if it is large enough and its orientation is consistent;
    // otherwise the source file is read.
    if (memSize >= NewWidth && th->HasConsistentOrientation())
      pic.Assign(th->PxBitmap());
    else
      TB_LoadPicture(&pic, th->SourceFileName());
    // When no picture could be had the cell stays white, but its captions are still drawn.
    if (pic.Width() > 0 && pic.Height() > 0 && NewWidth > 0) {
      if (pic.PixelFormat() != px24RGB) pic.SetPixelFormat(px24RGB);
      // The longer side gets NewWidth: for 400, a 1600 x 1200 picture becomes 400 x 300 and a 1200
      // x 1600 one 300 x 400. The minimum of 1 keeps very thin pictures from vanishing.
      const double q = static_cast<double>(pic.Width()) / pic.Height();
      const int32_t nw = q > 1 ? NewWidth : std::max(1, RoundEven(q * NewWidth));
      const int32_t nh = q > 1 ? std::max(1, RoundEven(NewWidth / q)) : NewWidth;
      TPixoProc proc;
      proc.SetAttachedPxBitmap(&pic);
      proc.Resample(nw, nh, rfLanczos3, false);
      if (options.HasDropShadows) {
        const int32_t o = RoundEven(s * 0.03);
        TPxBitmap shadowed;
        shadowed.Assign(&pic);
        TPixoProc sp;
        sp.SetAttachedPxBitmap(&shadowed);
        sp.AddSoftShadow(o, o, o, true, 0, 100);
        // The shadow's soft edge is flattened onto the page's white.
        if (shadowed.PixelFormat() != px24RGB) shadowed.SetPixelFormat(px24RGB);
        if (shadowed.HasAlphaChannel()) shadowed.RemoveAlphaChannel(true, 0xFFFFFF);
        // Brings the picture together with its shadow back to the planned size, so that it still
        // fits the cell.
        sp.Resample(nw, nh, rfBilinear, false);
        pic.Assign(&shadowed);
      }
      Blit(bmp, pic, x + (s - pic.Width()) / 2, y + (s - pic.Height()) / 2);
    }
    int32_t ty = y + s;
    // Each caption is centred under the cell and moves ty down one line, filling the height k that
    // the layout set aside. Long text is not cut and may reach past the cell.
    auto caption = [&](const std::string& text) {
      cv->TextOut(x + (s - cv->TextWidth(text)) / 2, ty, text);
      ty += t;
    };
    if (options.ShowName) caption(th->SourceFileNameShort());
    if (options.ShowDate) caption(TB_FormatShortDateTime(th->SourceFileDate()));
    if (options.ShowSize) caption(std::to_string(th->SourceFileSize()) + " bytes");
    if (OnPageProgress) OnPageProgress(this, TB_Percent(i + 1, 1, n));
    x += s + gx;
    if ((i + 1) % cols == 0) {
      x = x0;
      y += s + gy;
    }
  }
}

// ---------------------------------------------------------------- the processor

TThumbsBrowserPrintProcessor::TThumbsBrowserPrintProcessor() {
  // Until the caller sets other dates, date conditions compare with the moment of construction.
  const TDateTime now = TB_FileTimeToDateTime(static_cast<int64_t>(std::time(nullptr)), 0);
  Compare_Date = Compare_DateRange_Start = Compare_DateRange_End = now;
}

// Only an abort is passed on to the pages; clearing needs no such step because GetBitmap resets
// its page's flag when it starts.
void TThumbsBrowserPrintProcessor::SetAborted(bool V) {
  fAborted = V;
  if (V)
    for (auto& p : fPages) p->AbortPage();
}

// Null for an index out of range, which the preview and saving calls rely on to do nothing.
TThumbsPrintPage* TThumbsBrowserPrintProcessor::Page(int32_t i) const {
  return i >= 0 && i < PageCount() ? fPages[static_cast<size_t>(i)].get() : nullptr;
}

void TThumbsBrowserPrintProcessor::CollectPrintFileNames(std::vector<std::string>& List, TTB_Shell_PickMode om,
                                                         TTB_Browser_PickCondition condition) {
  TThumbsBrowserShellProcessor* sp = fAttachedShellProcessor;
  if (!sp) return;
  const int32_t y = sp->MinExifYear;
  const TDateTime a = sp->Compare_Date, b = sp->Compare_DateRange_Start, c = sp->Compare_DateRange_End;
  // The shell processor is lent this object's comparison values for one query. Its own are put
  // back on both ways out, so its other operations do not pick with the print settings.
  sp->MinExifYear = MinExifYear;
  sp->Compare_Date = Compare_Date;
  sp->Compare_DateRange_Start = Compare_DateRange_Start;
  sp->Compare_DateRange_End = Compare_DateRange_End;
  try {
    sp->SH_OP_GetFilenameList(List, om, condition);
  } catch (...) {
    sp->MinExifYear = y;
    sp->Compare_Date = a, sp->Compare_DateRange_Start = b, sp->Compare_DateRange_End = c;
    throw;
  }
  sp->MinExifYear = y;
  sp->Compare_Date = a, sp->Compare_DateRange_Start = b, sp->Compare_DateRange_End = c;
}

void TThumbsBrowserPrintProcessor::PreparePages(uint32_t NRowspp, uint32_t NColspp, TTB_Shell_PickMode om,
                                                TTB_Browser_PickCondition condition) {
  // At least one row and one column, since BuildPages divides by their product.
  FRowspp = std::max<uint32_t>(1, NRowspp);
  FColspp = std::max<uint32_t>(1, NColspp);
  BuildPages(om, condition);
}

void TThumbsBrowserPrintProcessor::BuildPages(TTB_Shell_PickMode om, TTB_Browser_PickCondition condition) {
  if (!fAttachedShellProcessor || !fAttachedShellProcessor->AttachedBrowser()) return;
  TThumbsBrowser* b = fAttachedShellProcessor->AttachedBrowser();
  std::vector<std::string> names;
  CollectPrintFileNames(names, om, condition);
  NThumbstoPrint = static_cast<int32_t>(names.size());
  const int64_t per = static_cast<int64_t>(FRowspp) * FColspp;
  // Rounds up: 25 names at 12 per page give (25 + 11) / 12 = 3 pages. With no names there is still
  // one page, an empty one.
  NPages = static_cast<int32_t>(std::max<int64_t>(1, (NThumbstoPrint + per - 1) / per));
  fPages.clear();
  size_t next = 0;
  for (int32_t p = 0; p < NPages; ++p) {
    auto page = std::make_unique<TThumbsPrintPage>();
    page->SetRows(FRowspp);
    page->SetCols(FColspp);
    // OnProgress is looked up at each call, so a handler set after the pages were built is used
    // too.
    page->OnPageProgress = [this](TObject* s, int32_t per) {
      if (OnProgress) OnProgress(s, per);
    };
    for (int64_t k = 0; k < per && next < names.size(); ++k, ++next) {
      // The visible thumb of that file (names are exact here).
      const int32_t idx = b->GetThumbIdxbyFileName(names[next]);
      // A name without a visible thumb still uses up its place, so the page gets fewer thumbs
      // instead of taking one from the next page.
      if (TThumbEx* t = b->Thumbat(idx)) page->AddPrintThumb(t);
    }
    fPages.push_back(std::move(page));
  }
}

void TThumbsBrowserPrintProcessor::GetPageBMP(int32_t pgidx, TBitmap& destbmp, int32_t pgwidth_pix,
                                              int32_t pgheight_pix) {
  // Dividing by 90 and drawing at 90 dpi returns the requested pixels: 450 becomes 5 inches and
  // then 450 again.
  if (TThumbsPrintPage* p = Page(pgidx)) p->GetBitmap(destbmp, 90, pgwidth_pix / 90.0, pgheight_pix / 90.0, PrintOptions);
}

void TThumbsBrowserPrintProcessor::GetPageBMP(int32_t pgidx, TBitmap& destbmp, double pgwidth_inch,
                                              double pgheight_inch, uint32_t dpi) {
  if (TThumbsPrintPage* p = Page(pgidx)) p->GetBitmap(destbmp, dpi, pgwidth_inch, pgheight_inch, PrintOptions);
}

// First and Last must be valid page indexes, as Page(i) is used without a test; both callers see
// to that.
bool TThumbsBrowserPrintProcessor::PrintPages(QPagedPaintDevice& Device, int32_t First, int32_t Last, double w,
                                              double h) {
  SetAborted(false);
  bool ok = true;
  // Set before the painter begins, so that the first sheet already has the right orientation.
  Device.setPageOrientation(w > h ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPainter painter;
  if (!painter.begin(&Device)) {
    SetAborted(true);
    return false;
  }
  try {
    for (int32_t i = First; i <= Last && !fAborted; ++i) {
      TBitmap page;
      page.SetPixelFormat(pf24bit);
      Page(i)->GetBitmap(page, 200, w, h, PrintOptions);
      // The page at its paper size, centred on the printable area.
      const double dx = Device.logicalDpiX(), dy = Device.logicalDpiY();
      // The sheet is drawn at 200 dpi and scaled to the device: 8.27 x 11.69 inches at 300 dpi
      // fill 2481 x 3507 pixels. On a printable width of 2400 the target starts at -40, so both
      // margins lose about the same.
      const int pw = RoundEven(dx * w), ph = RoundEven(dy * h);
      const QRect target((Device.width() - pw) / 2, (Device.height() - ph) / 2, pw, ph);
      if (page.Width() > 0 && page.Height() > 0) painter.drawImage(target, PageImage(page));
      // Asked for only between pages, as a call after the last one would add a blank sheet.
      if (i < Last && !Device.newPage()) {
        ok = false;
        break;
      }
    }
  } catch (...) {
    ok = false;
  }
  painter.end();
  // Must be read before the next line, which leaves the processor marked as aborted after every
  // run, successful or not.
  if (fAborted) ok = false;
  SetAborted(true);
  return ok;
}

bool TThumbsBrowserPrintProcessor::PrintAllPages(QPagedPaintDevice& Device, double pgwidth_inch, double pgheight_inch) {
  if (fPages.empty()) return false;
  return PrintPages(Device, 0, PageCount() - 1, pgwidth_inch, pgheight_inch);
}

bool TThumbsBrowserPrintProcessor::PrintPage(QPagedPaintDevice& Device, int32_t pgidx, double pgwidth_inch,
                                             double pgheight_inch) {
  if (!Page(pgidx)) return false;
  return PrintPages(Device, pgidx, pgidx, pgwidth_inch, pgheight_inch);
}

bool TThumbsBrowserPrintProcessor::SavePageBMPtoFile(int32_t pgidx, const std::string& filename, double pgwidth_inch,
                                                     double pgheight_inch, uint32_t dpi) {
  TThumbsPrintPage* p = Page(pgidx);
  if (!p) return false;
  TBitmap page;
  p->GetBitmap(page, dpi, pgwidth_inch, pgheight_inch, PrintOptions);
  // True for a page without thumbs, for which no file is written.
  if (page.Width() <= 0 || page.Height() <= 0) return false;
  TPxBitmap px;
  px.Allocate(page.Width(), page.Height(), px24RGB);
  for (int32_t y = 0; y < page.Height(); ++y)
    std::copy_n(static_cast<const uint8_t*>(page.ScanLine(y)), page.Width() * 3, static_cast<uint8_t*>(px.GetScanLine(y)));
  std::unique_ptr<TPixoIO> io = TPixoIO::CreateFromBitmap(&px);
  // Stores the drawing resolution with the picture, so that its pixels still stand for the
  // requested size in inches.
  io->Params()->SetDpiX(static_cast<int32_t>(dpi));
  io->Params()->SetDpiY(static_cast<int32_t>(dpi));
  io->SaveToFile(filename);
  return !io->Aborting();
}
