// Contact sheets: pages that show a browser's pictures in a grid of square cells with optional
// captions and drop shadows. TThumbsBrowserPrintProcessor picks the files through a shell
// processor, cuts them into pages and renders, prints or saves them; TThumbsPrintPage renders one
// page at a resolution and paper size.
//
// Printing goes to any paged paint device (a QPrinter, or a QPdfWriter in tests), so this stays
// free of the print dialogs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/ThumbsShellProcessor.h"

class QPagedPaintDevice;
class TBitmap;

struct TTB_Print_Options {
  bool ShowName = false, ShowDate = false, ShowSize = false, HasDropShadows = false;
};
using TTB_Browser_ProgressEvent_Perc = std::function<void(TObject* Sender, int32_t per)>;

class TThumbsPrintPage : public TObject {
public:
  void AddPrintThumb(TThumbEx* thethumb) { FthList.push_back(thethumb); }
  // Renders the page into bmp (24-bit, round(dpi × inches) pixels a side, white); nothing when the
  // page has no thumbs.
  void GetBitmap(TBitmap& bmp, uint32_t dpi, double w_inch, double h_inch, const TTB_Print_Options& options);
  void AbortPage() { fPageAborted = true; }
  const std::vector<TThumbEx*>& Thumbs() const { return FthList; }
  uint32_t Cols() const { return FCols; }
  uint32_t Rows() const { return FRows; }
  void SetCols(uint32_t V) { FCols = V; }
  void SetRows(uint32_t V) { FRows = V; }
  // The caption font's size in points and the cell size of the last rendering (for tests).
  int32_t LastFontSize = 0, LastCellSize = 0;

  TTB_Browser_ProgressEvent_Perc OnPageProgress;

private:
  std::vector<TThumbEx*> FthList;
  uint32_t FCols = 1, FRows = 1;
  bool fPageAborted = false;
};

class TThumbsBrowserPrintProcessor : public TObject {
public:
  TThumbsBrowserPrintProcessor();

  TThumbsBrowserShellProcessor* AttachedShellProcessor() const { return fAttachedShellProcessor; }
  void SetAttachedShellProcessor(TThumbsBrowserShellProcessor* V) { fAttachedShellProcessor = V; }
  bool Aborted() const { return fAborted; }
  void SetAborted(bool V);
  void AbortProcess() { SetAborted(true); }

  void PreparePages(uint32_t NRowspp, uint32_t NColspp, TTB_Shell_PickMode om, TTB_Browser_PickCondition condition);
  int32_t PageCount() const { return static_cast<int32_t>(fPages.size()); }
  TThumbsPrintPage* Page(int32_t i) const;
  void GetPageBMP(int32_t pgidx, TBitmap& destbmp, int32_t pgwidth_pix, int32_t pgheight_pix);
  void GetPageBMP(int32_t pgidx, TBitmap& destbmp, double pgwidth_inch, double pgheight_inch, uint32_t dpi);
  // Prints every page as one job on the device (landscape when wider than high); answers whether
  // every page was printed.
  bool PrintAllPages(QPagedPaintDevice& Device, double pgwidth_inch, double pgheight_inch);
  bool PrintPage(QPagedPaintDevice& Device, int32_t pgidx, double pgwidth_inch, double pgheight_inch);
  bool SavePageBMPtoFile(int32_t pgidx, const std::string& filename, double pgwidth_inch, double pgheight_inch,
                         uint32_t dpi);

  int32_t MinExifYear = 1970;
  TDateTime Compare_Date = 0, Compare_DateRange_Start = 0, Compare_DateRange_End = 0;
  TTB_Browser_ProgressEvent_Perc OnProgress;
  int32_t NPages = 0;
  int32_t NThumbstoPrint = 0;
  TTB_Print_Options PrintOptions;

private:
  void CollectPrintFileNames(std::vector<std::string>& List, TTB_Shell_PickMode om, TTB_Browser_PickCondition condition);
  void BuildPages(TTB_Shell_PickMode om, TTB_Browser_PickCondition condition);
  bool PrintPages(QPagedPaintDevice& Device, int32_t First, int32_t Last, double w, double h);

  TThumbsBrowserShellProcessor* fAttachedShellProcessor = nullptr;
  std::vector<std::unique_ptr<TThumbsPrintPage>> fPages;
  uint32_t FColspp = 1, FRowspp = 1;
  bool fAborted = true;
};
