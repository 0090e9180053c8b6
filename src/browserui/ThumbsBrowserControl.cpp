/*
 * Lays thumbs out as a centred grid or a single strip, paints them into an off-screen bitmap and
 * turns scrolling, clicks and drags into actions on them. RefreshThumbs drives the display: it
 * computes the grid and the displayed index range, then paints that range, and paintEvent copies
 * the bitmap to the widget. Scroll positions exist twice, as virtual pixels and as units of the
 * scroll bar, and two conversion methods link them. Layout must come before painting or hit
 * testing, because both read the cell steps and margins it leaves behind. A drag runs through one
 * handler shared by the browsers, which keeps source, target and pointer position until the drop
 * or a reset.
 */
#include "browserui/ThumbsBrowserControl.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsLoader.h"
#include "browserui/ThumbsBrowser_InfoForm.h"

namespace {

// The bar keeps this fixed range whatever the content size; virtual pixels are scaled onto it.
// With a virtual height of 40000, position 10000 stands at 2500000.
constexpr int32_t kBarMax = 10000000;

// Rounds halves to the even neighbour (the default rounding mode).
int64_t RoundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Wraps the bitmap's pixels without copying them, so the image may only be used while the bitmap
// lives and keeps its size. It expects 24-bit rows from ScanLine(0) on, each padded to a multiple
// of 4 bytes: a width of 5 gives 15 bytes of pixels and a stride of 16.
QImage DisplayImage(const TBitmap& B) {
  if (B.Width() <= 0 || B.Height() <= 0) return {};
  const auto* bits = static_cast<const uchar*>(B.ScanLine(0));
  const qsizetype stride = ((B.Width() * 3 + 3) / 4) * 4;
  return QImage(bits, B.Width(), B.Height(), stride, QImage::Format_BGR888);
}

// TColor holds red in its lowest byte and blue in the third, so 0x0000FF becomes pure red.
QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The drag cursor with a plus: the copy variant of a drag.
const QCursor& DragPlusCursor() {
  // Built on the first call rather than at program start, because a QPixmap needs the running
  // application object. The hot spot is the top left corner, where the arrow's lines meet.
  static const QCursor c = [] {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(8, 8, 14, 14);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(15, 11, 15, 19);
    p.drawLine(11, 15, 19, 15);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(0, 0, 6, 6);
    p.drawLine(0, 0, 4, 0);
    p.drawLine(0, 0, 0, 4);
    p.end();
    return QCursor(pm, 0, 0);
  }();
  return c;
}

}  // namespace

// The bar is a child of fScrollerBox and the box a child of this widget, so Qt deletes both. The
// box starts hidden, and LayoutThumbs shows it once the thumbs no longer fit.
TThumbsBrowserControl::TThumbsBrowserControl(QWidget* Parent) : QWidget(Parent) {
  resize(100, 100);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events arrive only while a button is held, which is all that
  // mouseMoveEvent needs for drags.
  setMouseTracking(false);
  fScrollBarExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  fScrollerBox = new QWidget(this);
  fScroller = new QScrollBar(Qt::Vertical, fScrollerBox);
  fScroller->setRange(0, kBarMax);
  fScrollerBox->hide();
  // Changes made by the code itself raise fScrollEventsDetached first; only the user's scrolling
  // gets through to HandleScroll.
  QObject::connect(fScroller, &QScrollBar::valueChanged, this, [this](int v) {
    if (!fScrollEventsDetached) HandleScroll(v);
  });
  DockScroller();
  fBrowserDisplay.SetPixelFormat(pf24bit);
  fBrowserDisplay.SetSize(1, 1);
  Loaded();
}

// fDestroying goes up first so that refresh requests during the teardown return at once. The
// shared drag handler must drop its pointers to this control, since it outlives it.
TThumbsBrowserControl::~TThumbsBrowserControl() {
  fDestroying = true;
  TThumbsBrowser_DragDropHandler::Instance().Forget(this);
  OnfinishedLoading = nullptr;
  OnInitialized = nullptr;
  OnStartedLoading = nullptr;
}

bool TThumbsBrowserControl::LoaderRuns() const { return Loader() && !Loader()->Finished(); }

// ---------------------------------------------------------------- layout

void TThumbsBrowserControl::SetScrollBarExtent(int32_t V) {
  fScrollBarExtent = std::max(1, V);
  DockScroller();
  RefreshDisplay();
}

void TThumbsBrowserControl::SetThumbsSpacing(uint32_t V) {
  if (static_cast<int32_t>(V) == fspacing) return;
  fspacing = static_cast<int32_t>(V);
  RefreshDisplay();
}

// Places the box at the right edge or along the bottom and lets the bar fill it. Visibility is
// left alone, so it can be called while the bar is hidden.
void TThumbsBrowserControl::DockScroller() {
  if (fBrowserOrientation == tbo_vert) {
    fScroller->setOrientation(Qt::Vertical);
    fScrollerBox->setGeometry(width() - fScrollBarExtent, 0, fScrollBarExtent, height());
  } else {
    fScroller->setOrientation(Qt::Horizontal);
    fScrollerBox->setGeometry(0, height() - fScrollBarExtent, width(), fScrollBarExtent);
  }
  fScroller->setGeometry(0, 0, fScrollerBox->width(), fScrollerBox->height());
}

// Hiding the box and clearing fScrollerShown belong together: LayoutThumbs compares the flag with
// the new need and shows the bar again only when the two differ.
void TThumbsBrowserControl::SetBrowsingOrientation(TTB_Browser_Orientation V) {
  if (V == fBrowserOrientation) return;
  fBrowserOrientation = V;
  fScrollerBox->hide();
  fScrollerShown = false;
  DockScroller();
  RefreshDisplay();
}

// Derives the whole grid from one thumb's size, so the cells are all equal. Example for the
// vertical case: width 500 less a bar of 20 leaves 480; spacing 5 and thumb width 100 give a step
// of 110, hence 4 columns and a margin of (480 - 440) / 2 = 20; 10 thumbs then need (10 + 3) / 4 =
// 3 rows.
void TThumbsBrowserControl::ComputeLayout(const TThumbEx* Ref, bool bReserveScrollBar) {
  if (!Ref) return;
  const int64_t sp = fspacing, tw = Ref->TotalWidth(), th = Ref->TotalHeight();
  const int64_t n = ThumbsCount();
  int64_t dw, dh;
  if (fBrowserOrientation == tbo_vert) {
    dw = std::max<int64_t>(1, width() - (bReserveScrollBar ? fScrollBarExtent : 0));
    dh = std::max<int64_t>(1, height());
    fPageScrollSize = static_cast<int32_t>(dh);
  } else {
    // The strip is one cell high, or less if the control is lower. What remains below it is filled
    // by paintEvent.
    dh = std::max<int64_t>(1, std::min<int64_t>(2 * sp + th, height() - (bReserveScrollBar ? fScrollBarExtent : 0)));
    dw = std::max<int64_t>(1, width());
    fPageScrollSize = static_cast<int32_t>(dw);
  }
  if (fBrowserDisplay.PixelFormat() != pf24bit) fBrowserDisplay.SetPixelFormat(pf24bit);
  // Resized only on a real change: RefreshThumbs compares the sizes before and after the layout to
  // decide whether everything must be painted again.
  if (fBrowserDisplay.Width() != dw || fBrowserDisplay.Height() != dh)
    fBrowserDisplay.SetSize(static_cast<int32_t>(dw), static_cast<int32_t>(dh));
  fBrowserDisplay.Canvas()->Brush()->SetColor(fBackgroundColor);
  fBrowser_width = static_cast<int32_t>(dw);
  fBrowser_height = static_cast<int32_t>(dh);
  fpassox = static_cast<int32_t>(2 * sp + tw);
  fpassoy = static_cast<int32_t>(2 * sp + th);
  if (fBrowserOrientation == tbo_vert) {
    int64_t cols = fpassox > 0 ? dw / fpassox : 1;
    // Fewer thumbs than fit reduce the columns, so a short single row is centred too. The lower
    // bound of 1 also keeps the row division below from dividing by zero.
    cols = std::max<int64_t>(1, std::min<int64_t>(cols, n));
    fNColumns = static_cast<uint32_t>(cols);
    fNRows = static_cast<uint32_t>((n + cols - 1) / cols);
    fVirtualScroll_Max = std::max<int64_t>(1, static_cast<int64_t>(fNRows) * fpassoy);
    // The furthest start position that still shows a full last page; SetScrollBarPosition holds
    // the bar to it.
    fVirtualScroll_Maxlimited = std::max<int64_t>(1, static_cast<int64_t>(fNRows) * fpassoy - dh);
    fMargin = static_cast<int32_t>((dw - cols * fpassox) / 2);
  } else {
    fNRows = 1;
    fNColumns = static_cast<uint32_t>(n);
    fVirtualScroll_Max = std::max<int64_t>(1, n * fpassox);
    fVirtualScroll_Maxlimited = std::max<int64_t>(1, n * fpassox - dw);
    fMargin = 0;
  }
  fVirtualScroll_Min = 0;
}

// Sets the page step in bar units: a display of 300 on a virtual height of 3000 gives 1000000, and
// an arrow step of a third of that. The flag is up meanwhile, because a range change can move the
// value and would start another layout. It is down again on return, whatever it was before.
void TThumbsBrowserControl::SetupScrollBar() {
  fScrollEventsDetached = true;
  if (fScroller->minimum() != 0) fScroller->setMinimum(0);
  if (fScroller->maximum() != kBarMax) fScroller->setMaximum(kBarMax);
  const int32_t page = VirtualToScrollBar(fPageScrollSize);
  if (fScroller->pageStep() != page) fScroller->setPageStep(page);
  fScroller->setSingleStep(page / 3);
  fScrollEventsDetached = false;
}

// Works in two passes. The first reserves room for the bar and tests whether the thumbs fit; the
// second lays out with the answer. Since the first pass is the narrower one, a grid that fits
// there also fits without the bar, where it has at least as many columns, so the decision cannot
// flip back.
void TThumbsBrowserControl::LayoutThumbs(const TThumbEx* Ref, bool bAsLoader) {
  ComputeLayout(Ref, true);
  SetupScrollBar();
  bool needed;
  if (fBrowserOrientation == tbo_vert)
    needed = !(static_cast<int64_t>(fNRows) * fpassoy + fspacing <= fBrowser_height);
  else
    needed = !(static_cast<int64_t>(fNColumns) * fpassox <= fBrowser_width);
  ComputeLayout(Ref, needed);
  if (needed != fScrollerShown) {
    fScrollerShown = needed;
    DockScroller();
    fScrollerBox->setVisible(needed);
    // Without a bar the content starts at the top, so the value and the virtual position go back
    // together. The flag is raised again here because SetupScrollBar has just lowered it.
    if (!needed) {
      SetupScrollBar();
      fScrollEventsDetached = true;
      fScroller->setValue(fScroller->minimum());
      fVirtualScroll_Pos = 0;
      fScrollEventsDetached = false;
    }
  }
  // The second pass may have changed the page size and the virtual height, so the steps are
  // computed afresh. The displayed range comes last, as it reads the final rows, columns and cell
  // steps.
  SetupScrollBar();
  ComputeDisplayedRange(bAsLoader);
}

// Scales linearly from virtual pixels to bar units. With a virtual maximum of 30000, position 500
// gives 166667, and ScrollBarToVirtual rounds that back to 500. An empty virtual range answers the
// bar's minimum instead of dividing by zero.
int32_t TThumbsBrowserControl::VirtualToScrollBar(double v) const {
  const double vr = static_cast<double>(fVirtualScroll_Max - fVirtualScroll_Min);
  if (vr <= 0) return fScroller->minimum();
  const double br = static_cast<double>(fScroller->maximum() - fScroller->minimum());
  return static_cast<int32_t>(RoundEven((v - static_cast<double>(fVirtualScroll_Min)) / vr * br) +
                              fScroller->minimum());
}

// The fraction is capped at 1 so that a value past the bar's end cannot lead beyond the virtual
// maximum.
int64_t TThumbsBrowserControl::ScrollBarToVirtual(double b) const {
  const double br = static_cast<double>(fScroller->maximum() - fScroller->minimum());
  if (br <= 0) return fVirtualScroll_Min;
  const double f = std::min(1.0, (b - fScroller->minimum()) / br);
  return fVirtualScroll_Min + RoundEven(f * static_cast<double>(fVirtualScroll_Max - fVirtualScroll_Min));
}

int32_t TThumbsBrowserControl::Scroller_Position() const { return fScroller->value(); }

int64_t TThumbsBrowserControl::VirtualPosition() const {
  return fScrollerShown ? ScrollBarToVirtual(fScroller->value()) : 0;
}

// All scrolling with a visible bar ends here. The value is clamped to the bar, then pulled back to
// the last full page: with a virtual height of 3000 and a display of 600 the limit is 2400, so a
// request for 10000000 settles at 8000000.
void TThumbsBrowserControl::SetScrollBarPosition(double x) {
  int64_t b = std::max<int64_t>(RoundEven(x), fScroller->minimum());
  b = std::min<int64_t>(b, fScroller->maximum());
  const int64_t v = ScrollBarToVirtual(static_cast<double>(b));
  if (v >= 0 && v > fVirtualScroll_Maxlimited) b = VirtualToScrollBar(static_cast<double>(fVirtualScroll_Maxlimited));
  if (b != fScroller->value()) {
    // With the flag up, setValue does not come back through HandleScroll. It must be down before
    // the refresh below, because RefreshThumbs returns at once while it is raised.
    fScrollEventsDetached = true;
    fScroller->setValue(static_cast<int>(b));
    fVirtualScroll_Pos = ScrollBarToVirtual(static_cast<double>(b));
    fScrollEventsDetached = false;
  }
  if (ThumbsCount() > 0) RefreshThumbs(true, false, IfNo_condition);
}

// Sends the user's value through the same limits as the other callers, so a slider dragged past
// the last full page jumps back to it.
void TThumbsBrowserControl::HandleScroll(int32_t Value) {
  fScroller->update();
  SetScrollBarPosition(Value);
}

// Takes virtual pixels and clamps only to the content; the tighter limit of the last page follows
// in SetScrollBarPosition. Without a bar there is nothing to move and the thumbs are just painted
// again.
void TThumbsBrowserControl::SetVirtualScroll_Position(double theposition) {
  if (fScrollerShown) {
    theposition = std::max(0.0, std::min(theposition, static_cast<double>(fVirtualScroll_Max)));
    SetScrollBarPosition(VirtualToScrollBar(theposition));
  } else {
    RefreshThumbs(true, false, IfNo_condition);
  }
}

// Finds the first and last thumb to paint. With 4 columns, a row step of 110, position 250 and
// height 300, the top row is 250 / 110 = 2 and the bottom row 550 / 110 + 1 = 6, giving indexes 8
// to 23 or the last thumb. The extra row at the end makes sure that partly visible rows are
// included.
void TThumbsBrowserControl::ComputeDisplayedRange(bool bAsLoader) {
  const int64_t p = Pos();
  const int64_t py = std::max(1, fpassoy), px = std::max(1, fpassox);
  const int64_t rows = fNRows, cols = fNColumns, n = ThumbsCount();
  fTopRow = static_cast<int32_t>(std::min<int64_t>(p / py, rows - 1));
  fBottomRow = static_cast<int32_t>(std::min<int64_t>((p + fBrowser_height) / py, rows) + 1);
  fTopColumn = static_cast<int32_t>(std::min<int64_t>(p / px, cols - 1));
  fBottomColumn = static_cast<int32_t>(std::min<int64_t>((p + fBrowser_width) / px, cols) + 1);
  if (fBrowserOrientation == tbo_vert) {
    fTopDisplayedThumbIdx = static_cast<int32_t>(std::max<int64_t>(0, fTopRow) * cols);
    fBottomDisplayedThumbIdx = static_cast<int32_t>(std::min<int64_t>(fBottomRow * cols - 1, n - 1));
  } else {
    fTopDisplayedThumbIdx = std::max(0, fTopColumn);
    fBottomDisplayedThumbIdx = static_cast<int32_t>(std::min<int64_t>(fBottomColumn * rows - 1, n - 1));
  }
  // While loading, only rows or columns from the loader's first thumb onward need painting. If
  // that thumb lies above the display, the top displayed row or column is used; an index not found
  // counts as 0.
  if (bAsLoader && Loader()) {
    const int32_t start = GetThumbIdx(Thumbat_AbsoluteIdx(Loader()->LoadingRange.StartRange));
    loadertoprow = std::max(GetThumbRowbyIdx(std::max(0, start)), fTopRow);
    loadertopcolumn = std::max(GetThumbColumnbyIdx(std::max(0, start)), fTopColumn);
  } else {
    loadertoprow = fTopRow;
    loadertopcolumn = fTopColumn;
  }
}

// Before the first layout the column count may still be 0, hence the divisor of at least 1.
int32_t TThumbsBrowserControl::GetThumbRowbyIdx(int32_t Idx) const {
  if (fBrowserOrientation == tbo_horz) return 0;
  return Idx / static_cast<int32_t>(std::max<uint32_t>(1, fNColumns));
}

int32_t TThumbsBrowserControl::GetThumbColumnbyIdx(int32_t Idx) const {
  if (fBrowserOrientation == tbo_horz) return Idx;
  return Idx % static_cast<int32_t>(std::max<uint32_t>(1, fNColumns));
}

// From coordinates within a thumb to coordinates of the control. With a step of 110, spacing 5,
// margin 20 and 4 columns, thumb 6 is in column 2, so its left edge lies at 220 + 5 + 20 = 245.
// The scroll position enters only along the scrolling direction.
int32_t TThumbsBrowserControl::XThumb2Browser(int32_t x, int32_t idx) const {
  const int64_t c = GetThumbColumnbyIdx(idx);
  if (fBrowserOrientation == tbo_vert) return static_cast<int32_t>(x + c * fpassox + fspacing + fMargin);
  return static_cast<int32_t>(x + c * fpassox + fspacing - Pos());
}

int32_t TThumbsBrowserControl::YThumb2Browser(int32_t y, int32_t idx) const {
  const int64_t r = GetThumbRowbyIdx(idx);
  if (fBrowserOrientation == tbo_vert) return static_cast<int32_t>(y + r * fpassoy + fspacing - Pos());
  return y + fspacing + fMargin;
}

// The reverse of XThumb2Browser: for thumb 6 in the example there, a pointer at 300 lies at 300 -
// 220 - 5 - 20 = 55 within the thumb.
int32_t TThumbsBrowserControl::XBrowser2Thumb(int32_t x, int32_t idx) const {
  if (ThumbsCount() == 0) return -1;
  const int64_t c = GetThumbColumnbyIdx(idx);
  if (fBrowserOrientation == tbo_vert) return static_cast<int32_t>(x - c * fpassox - fspacing - fMargin);
  return static_cast<int32_t>(x + Pos() - c * fpassox - fspacing);
}

int32_t TThumbsBrowserControl::YBrowser2Thumb(int32_t y, int32_t idx) const {
  if (ThumbsCount() == 0) return -1;
  const int64_t r = GetThumbRowbyIdx(idx);
  if (fBrowserOrientation == tbo_vert) return static_cast<int32_t>(y + Pos() - r * fpassoy - fspacing);
  return y - fspacing - fMargin;
}

// Gives an empty rectangle for an index without a thumb. The result follows the scroll position,
// so it holds only until the next scroll or layout.
TRect TThumbsBrowserControl::RectThumb2Browser(int32_t idx) const {
  const TThumbEx* t = Thumbat(idx);
  if (!t) return {};
  const TRect& r = t->TotalRect();
  return TRect{XThumb2Browser(r.Left, idx), YThumb2Browser(r.Top, idx), XThumb2Browser(r.Right, idx),
               YThumb2Browser(r.Bottom, idx)};
}

TRect TThumbsBrowserControl::RectRow(int32_t idx) const {
  const TThumbEx* t = Thumbat(idx);
  if (!t) return {};
  const TRect& r = t->TotalRect();
  return TRect{0, YThumb2Browser(r.Top, idx), XThumb2Browser(fBrowser_width, idx), YThumb2Browser(r.Bottom, idx)};
}

// Negative distances are refused before the divisions, since integer division would round -5 / 110
// to cell 0. Space right of the last column counts as that column: with margin 20 and step 110, x
// = 480 gives 460 / 110 = 4, reduced to column 3 of 4. In the strip the y value plays no part.
int32_t TThumbsBrowserControl::GetThumbIdxbyMousexy(int32_t x, int32_t y) const {
  const int64_t n = ThumbsCount();
  if (n == 0 || fpassox <= 0 || fpassoy <= 0) return -1;
  const int64_t p = Pos();
  int64_t idx;
  if (fBrowserOrientation == tbo_vert) {
    if (x - fMargin < 0 || y + p < 0) return -1;  // left of the centred grid or above it
    const int64_t row = std::min<int64_t>((y + p) / fpassoy, static_cast<int64_t>(fNRows) - 1);
    const int64_t col = std::min<int64_t>((x - fMargin) / fpassox, static_cast<int64_t>(fNColumns) - 1);
    idx = col + row * fNColumns;
  } else {
    if (x + p < 0) return -1;
    idx = std::min<int64_t>((x + p) / fpassox, static_cast<int64_t>(fNColumns) - 1);
  }
  // The last row may be partly filled; its free cells yield an index at or past the count and
  // answer -1.
  return idx >= 0 && idx < n ? static_cast<int32_t>(idx) : -1;
}

// ---------------------------------------------------------------- painting

void TThumbsBrowserControl::RefreshThumbs(bool bImmediateDisplay, bool bAsFromLoader,
                                          TTB_Browser_PickCondition Condition) {
  // Does nothing during destruction, inside an open transaction or while the code is moving the
  // bar, because the grid may be in an intermediate state then.
  if (fDestroying || TransactionOpen() || fScrollEventsDetached) return;
  if (ThumbsCount() > 0) {
    const bool asLoader = LoaderRuns() && bAsFromLoader;
    const int32_t oldW = fBrowserDisplay.Width(), oldH = fBrowserDisplay.Height();
    // The last thumb serves as the size reference for the whole grid.
    LayoutThumbs(Thumbat(ThumbsCount() - 1), asLoader);
    // A display of a new size holds nothing yet: it is painted whole even when not asked.
    const bool resized = oldW != fBrowserDisplay.Width() || oldH != fBrowserDisplay.Height();
    if (bImmediateDisplay || resized) {
      // A resized display has no earlier rows to keep, so the loader's partial painting gives way
      // to a full one.
      if (fBrowserOrientation == tbo_vert)
        PaintRows(asLoader && !resized, Condition);
      else
        PaintColumns(asLoader && !resized, Condition);
    }
  } else {
    if (fBrowserDisplay.PixelFormat() != pf24bit) fBrowserDisplay.SetPixelFormat(pf24bit);
    fScrollerBox->hide();
    fScrollerShown = false;
    SetupScrollBar();
    fScrollEventsDetached = true;
    fScroller->setValue(fScroller->minimum());
    fScrollEventsDetached = false;
    fVirtualScroll_Pos = 0;
    fTopDisplayedThumbIdx = 0;
    // An end before the start makes every loop over the displayed range run zero times.
    fBottomDisplayedThumbIdx = -1;
    fBrowserDisplay.SetSize(std::max(1, width()), std::max(1, height()));
    fBrowserDisplay.Canvas()->Brush()->SetColor(fBackgroundColor);
    fBrowserDisplay.Canvas()->FillRect(TRect{0, 0, fBrowserDisplay.Width(), fBrowserDisplay.Height()});
  }
  if (parentWidget() || isVisible()) {
    fScroller->update();
    update();
  }
}

void TThumbsBrowserControl::PaintOne(TThumbEx* T, int32_t x, int32_t y) {
  T->PaintToCanvas(fBrowserDisplay.Canvas(), x, y, LoaderRuns());
}

// Loader mode leaves the background uncleared, so rows above loadertoprow keep their pixels. A
// thumb that fails the condition still takes up its cell and shows as a gap.
void TThumbsBrowserControl::PaintRows(bool bAsLoader, TTB_Browser_PickCondition Condition) {
  TCanvas* cv = fBrowserDisplay.Canvas();
  if (!bAsLoader) {
    cv->Brush()->SetColor(fBackgroundColor);
    cv->FillRect(TRect{0, 0, fBrowserDisplay.Width(), fBrowserDisplay.Height()});
  }
  const int32_t x0 = fspacing + fMargin;
  int32_t x = x0;
  // The top row starts above the edge by the part already scrolled away: at position 250 with a
  // step of 110 and spacing 5, y is 5 - 30 = -25.
  int32_t y = static_cast<int32_t>(fspacing - (Pos() % std::max(1, fpassoy)));
  for (int32_t i = fTopDisplayedThumbIdx; i <= fBottomDisplayedThumbIdx; ++i) {
    // Breaks the row where the next cell would no longer fit, which matches the column count from
    // ComputeLayout: at width 480 and step 110, four cells need 440 and a fifth would need 550.
    // The first thumb is exempt, so a display narrower than one cell still begins on its top row.
    if (i != fTopDisplayedThumbIdx && fBrowser_width < x + fpassox - x0) {
      y += fpassoy;
      x = x0;
    }
    TThumbEx* t = Thumbat(i);
    if (t && t->SatisfiesCondition(Condition) && (!bAsLoader || GetThumbRowbyIdx(i) >= loadertoprow))
      PaintOne(t, x, y);
    x += fpassox;
  }
}

// The one-row counterpart of PaintRows: the scroll offset moves x instead of y, and the index
// itself is the column.
void TThumbsBrowserControl::PaintColumns(bool bAsLoader, TTB_Browser_PickCondition Condition) {
  TCanvas* cv = fBrowserDisplay.Canvas();
  if (!bAsLoader) {
    cv->Brush()->SetColor(fBackgroundColor);
    cv->FillRect(TRect{0, 0, fBrowserDisplay.Width(), fBrowserDisplay.Height()});
  }
  int32_t x = static_cast<int32_t>(fspacing - (Pos() % std::max(1, fpassox)));
  const int32_t y = fspacing + fMargin;
  for (int32_t i = fTopDisplayedThumbIdx; i <= fBottomDisplayedThumbIdx; ++i) {
    TThumbEx* t = Thumbat(i);
    if (t && t->SatisfiesCondition(Condition) && (!bAsLoader || i >= loadertopcolumn)) PaintOne(t, x, y);
    x += fpassox;
  }
}

// Paints one thumb into the display without clearing the rest. The layout runs first, as an added
// thumb can change the rows and the need for a bar; a thumb outside the displayed range is left
// out.
void TThumbsBrowserControl::PaintThumb(int32_t Idx, bool bImmediate) {
  TThumbEx* t = Thumbat(Idx);
  if (fDestroying || !t) return;
  LayoutThumbs(t, false);
  const bool shown = fBrowserOrientation == tbo_vert
                         ? (GetThumbRowbyIdx(Idx) >= fTopRow && GetThumbRowbyIdx(Idx) <= fBottomRow)
                         : (GetThumbColumnbyIdx(Idx) >= fTopColumn && GetThumbColumnbyIdx(Idx) <= fBottomColumn);
  if (!shown) return;
  // In a single centred row, each further thumb shifts all the others: at width 480 and step 110,
  // two thumbs have a margin of 130 and three one of 75. Painting just the new one would leave the
  // old positions on screen.
  if (fBrowserOrientation == tbo_vert && fNRows < 2) {
    RefreshThumbs(bImmediate, false, IfNo_condition);
    return;
  }
  PaintOne(t, XThumb2Browser(0, Idx), YThumb2Browser(0, Idx));
  if (bImmediate) {
    fScroller->update();
    const TRect r = RectThumb2Browser(Idx);
    update(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
  }
}

// Copies the prepared display and draws the insertion bar on top of it. As the bar is not part of
// the bitmap, an ordinary repaint removes it.
void TThumbsBrowserControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (ThumbsCount() == 0) {
    p.fillRect(rect(), ToQColor(fBackgroundColor));
    return;
  }
  p.drawImage(0, 0, DisplayImage(fBrowserDisplay));
  // The part of the control the display does not cover (below a horizontal strip).
  if (fBrowserDisplay.Height() < height() && fBrowserOrientation == tbo_horz)
    p.fillRect(0, fBrowserDisplay.Height(), width(), height() - fBrowserDisplay.Height() - (fScrollerShown ? fScrollBarExtent : 0),
               ToQColor(fBackgroundColor));
  auto& h = TThumbsBrowser_DragDropHandler::Instance();
  if (h.DraggingActive() && h.DropRequest_Sender() == this && h.DragDropMode == dd_Internal && h.PreviousInsertIdx >= 0) {
    const int32_t d = h.PreviousInsertIdx;
    if (const TThumbEx* t = Thumbat(d)) {
      // Stepping back by the spacing reaches the border between two cells, so the bar of 2 pixels
      // stands in the middle of the gap before the thumb at d.
      const int32_t x = XThumb2Browser(0, d) - fspacing;
      const int32_t y = YThumb2Browser(0, d);
      p.fillRect(x - 1, y, 2, static_cast<int>(t->TotalHeight()), ToQColor(t->FrameColorSelected()));
    }
  }
}

void TThumbsBrowserControl::resizeEvent(QResizeEvent*) {
  if (fScroller->hasFocus()) setFocus();
  DockScroller();
  RefreshThumbs(false, false, IfNo_condition);
  RefreshThumbs(true, false, IfNo_condition);
}

// ---------------------------------------------------------------- scrolling to a thumb

void TThumbsBrowserControl::GotoRow(int32_t theRow) {
  // Row 3 with a step of 110 asks for virtual position 330; a row on the last page ends at the
  // scroll limit rather than at the top edge.
  SetVirtualScroll_Position(static_cast<double>(theRow) * fpassoy);
}

void TThumbsBrowserControl::GotoColumn(int32_t theCol) {
  SetVirtualScroll_Position(static_cast<double>(theCol) * fpassox);
}

// An index out of range is clamped to the first or last thumb. With select set, the old selection
// is removed and the new one made before a single RefreshDisplay shows both changes.
void TThumbsBrowserControl::GotoThumbPosition(int32_t Idx, bool select) {
  TThumbsBrowser::GotoThumbPosition(Idx);
  if (ThumbsCount() == 0) return;
  Idx = std::clamp(Idx, 0, ThumbsCount() - 1);
  RefreshThumbs(false, false, IfNo_condition);  // the grid must be laid out before it is walked
  if (fBrowserOrientation == tbo_horz)
    GotoColumn(GetThumbColumnbyIdx(Idx));
  else
    GotoRow(GetThumbRowbyIdx(Idx));
  if (select) {
    if (MultiSelect() || SelectedIndex() < 0)
      DeselectAllThumbsNoUpdate();
    else
      DeSelectThumbNoUpdate(SelectedIndex());
    SelectThumbNoUpdate(Idx);
    RefreshDisplay();
  }
}

void TThumbsBrowserControl::GotoFileName(const std::string& filename, bool select) {
  const int32_t i = GetThumbIdxbyFileName(filename);
  if (i >= 0) GotoThumbPosition(i, select);
}

// ---------------------------------------------------------------- wheel and keys

void TThumbsBrowserControl::wheelEvent(QWheelEvent* e) {
  e->accept();
  if (!fScrollerShown) return;
  const int32_t step = fBrowserOrientation == tbo_vert ? fpassoy / 2 : fpassox / 2;
  const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
  if (delta == 0) return;
  const double base = static_cast<double>(Pos());
  SetVirtualScroll_Position(delta < 0 ? base + step : base - step);
}

// Steps are in bar units: half a page for the page keys, a third for the arrows. End asks for the
// bar's maximum and is brought back to the last full page by SetScrollBarPosition. Other keys go
// to QWidget and are not accepted here.
void TThumbsBrowserControl::keyPressEvent(QKeyEvent* e) {
  SetClickFlags(e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
  const double b = fScroller->value();
  switch (e->key()) {
    case Qt::Key_PageUp: SetScrollBarPosition(b - fScroller->pageStep() / 2); break;
    case Qt::Key_PageDown: SetScrollBarPosition(b + fScroller->pageStep() / 2); break;
    case Qt::Key_Up: SetScrollBarPosition(b - fScroller->singleStep()); break;
    case Qt::Key_Down: SetScrollBarPosition(b + fScroller->singleStep()); break;
    case Qt::Key_Home: SetScrollBarPosition(fScroller->minimum()); break;
    case Qt::Key_End: SetScrollBarPosition(fScroller->maximum()); break;
    default: QWidget::keyPressEvent(e); return;
  }
  e->accept();
}

void TThumbsBrowserControl::keyReleaseEvent(QKeyEvent* e) {
  ResetClickRange();
  QWidget::keyReleaseEvent(e);
}

// ---------------------------------------------------------------- mouse

void TThumbsBrowserControl::TBEndDrag() { fMouseDownFlag = false; }

void TThumbsBrowserControl::mousePressEvent(QMouseEvent* e) {
  QWidget::mousePressEvent(e);
  SetClickFlags(e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
  TBEndDrag();
  fMouseDownFlag = true;
  fMouseDownPoint = e->position().toPoint();
  // After a double click the flag is still up, as its own release only skips the click handling.
  // The next press clears it and starts no drag; the release after that press counts as a normal
  // click again.
  if (fdoubleclickFlag) {
    fdoubleclickFlag = false;
    fMouseDownFlag = false;
  } else {
    setFocus();
  }
}

// Only a thumb that failed to load has a tip: its short file name and the reason. Elsewhere the
// empty string tells event() to hide the tip.
QString TThumbsBrowserControl::ThumbToolTip(QPoint Pt) const {
  const int32_t i = GetThumbIdxbyMousexy(Pt.x(), Pt.y());
  if (i < 0) return {};
  const TThumbEx* t = Thumbat(i);
  if (!t || t->LoadFailReason().empty()) return {};
  return QString::fromStdString(t->SourceFileNameShort() + "\n" + TB_CannotShowText(t->LoadFailReason()));
}

bool TThumbsBrowserControl::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    const QString tip = ThumbToolTip(he->pos());
    if (tip.isEmpty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      QToolTip::showText(he->globalPos(), tip, this);
    }
    return true;
  }
  return QWidget::event(e);
}

void TThumbsBrowserControl::mouseMoveEvent(QMouseEvent* e) {
  QWidget::mouseMoveEvent(e);
  if (fdoubleclickFlag) return;
  auto& h = TThumbsBrowser_DragDropHandler::Instance();
  const QPoint pt = e->position().toPoint();
  // A drag starts once the pointer is more than 5 pixels from the press in either direction: 5
  // still counts as a click, 6 drags.
  if (!h.DraggingActive() && fMouseDownFlag && fEnable_MoveThumbs &&
      (std::abs(pt.x() - fMouseDownPoint.x()) > 5 || std::abs(pt.y() - fMouseDownPoint.y()) > 5)) {
    TThumbEx* t = Thumbat(pt.x(), pt.y());
    // Dragging a thumb that is not selected first clicks it, because a drag carries the selected
    // thumbs. The start must then be reported before the drag-over, which is ignored as long as no
    // source is known.
    if (t && !t->Selected()) HandleThumbMouseUp(mbLeft, pt);
    if (SelectedCount() > 0) {
      h.NotifyStartDragRequest(this, pt);
      h.NotifyDragOverRequest(this, pt);
    }
  }
  if (h.DraggingActive() && h.DragRequest_Sender() == this) {
    CheckDragDropType(e->modifiers(), pt.x(), pt.y());
    // Asked a second time because CheckDragDropType ends the drag when an outside target accepts
    // it.
    if (h.DraggingActive()) {
      // The target follows the pointer at once; the timer keeps it up to date while it rests.
      TThumbsBrowserControl* target = BrowserAt(mapToGlobal(pt));
      if (!target && rect().contains(pt)) target = this;
      if (target) h.NotifyDragOverRequest(target, target->mapFromGlobal(mapToGlobal(pt)));
      DragFeedback();
    }
  }
}

void TThumbsBrowserControl::mouseReleaseEvent(QMouseEvent* e) {
  fMouseDownFlag = false;
  // The release that ends a double click must not also count as a click. For other releases the
  // modifier flags are set first, since both the selection and the drop read them.
  if (!fdoubleclickFlag) {
    TMouseButton b = e->button() == Qt::RightButton ? mbRight : (e->button() == Qt::MiddleButton ? mbMiddle : mbLeft);
    SetClickFlags(e->modifiers() & Qt::ShiftModifier, e->modifiers() & Qt::ControlModifier);
    HandleThumbMouseUp(b, e->position().toPoint());
  }
  QWidget::mouseReleaseEvent(e);
}

void TThumbsBrowserControl::mouseDoubleClickEvent(QMouseEvent* e) {
  fdoubleclickFlag = true;
  TThumbEx* t = Thumbat(static_cast<int32_t>(e->position().x()), static_cast<int32_t>(e->position().y()));
  if (fFolderNavigation && t && (t->SourceType() == st_Folder || t->SourceType() == st_FolderNav)) {
    NavigateToFolder(t->SourceFileName());
    return;
  }
  if (OnDblClick) OnDblClick(this);
}

// Opens a folder, or its parent for a path ending in "..": "/a/b/.." is cut to "/a/b", and the
// call repeats with the path part of that. OnNavigateFolder therefore receives the resolved
// folder, not the path with the dots. Trailing slashes are dropped first, but a lone "/" stays.
void TThumbsBrowserControl::NavigateToFolder(const std::string& theFolder) {
  ClearThumbs(true);
  std::string f = theFolder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  const std::string last = f.substr(f.find_last_of('/') == std::string::npos ? 0 : f.find_last_of('/') + 1);
  if (last != "..") {
    StartBrowsing(TB_IncludeTrailingBackslash(f));
    if (OnNavigateFolder) OnNavigateFolder(TB_IncludeTrailingBackslash(f));
    return;
  }
  // "<folder>/.." goes to the parent of <folder>
  f.resize(f.size() - 3);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  NavigateToFolder(TB_ExtractFilePath(f));
}

// ---------------------------------------------------------------- information form

TThumbsbrowser_InfoForm* TThumbsBrowserControl::EnsureInfoForm() {
  // One form serves the control and is used again while it is open.
  if (fThumbsbrowser_InfoForm) return fThumbsbrowser_InfoForm;
  auto* f = new TThumbsbrowser_InfoForm(this);
  // The callback comes from the form itself, so the form is deleted later by the event loop, not
  // in the middle of its own code. Clearing the pointer makes the next request build a new one.
  f->OnClose = [this, f](TObject*) {
    fInfoOpened = false;
    fThumbsbrowser_InfoForm = nullptr;
    f->deleteLater();
  };
  f->OnAcceptChanges = [this](int32_t Idx) {
    if (Idx >= 0) RefreshThumb(Idx, true);
  };
  // The loop goes on after a match, as several thumbs may show the same file. Each gets the new
  // name, reads its parameters again and is repainted.
  f->OnAcceptFilenameChange = [this](const std::string& OldName, const std::string& NewName) {
    for (const auto& t : Thumbs()) {
      if (t->SourceFileName() != OldName) continue;
      t->SetSourceFileName(NewName);
      t->RetrieveParamsfromSourceFile(NewName);
      t->RefreshCaptions();
      const int32_t idx = GetThumbIdx(t.get());
      if (idx >= 0) RefreshThumb(idx, true);
    }
  };
  fThumbsbrowser_InfoForm = f;
  return f;
}

void TThumbsBrowserControl::ShowInfo() {
  if (SelectedCount() == 0) return;
  std::vector<std::string> names;
  for (TThumbEx* t : SelectedThumbs()) names.push_back(t->SourceFileName());
  EnsureInfoForm()->Launch_Multi(names);
}

void TThumbsBrowserControl::ShowInfo(TThumbEx* thethumb) {
  if (ThumbsCount() == 0 || !thethumb) return;
  const int32_t idx = GetThumbIdx(thethumb);
  if (idx < 0) return;
  TThumbsbrowser_InfoForm* f = EnsureInfoForm();
  // Only a newly opened form is placed, so one that the user has moved stays where it is. It goes
  // below the thumb and is centred on it: a thumb from 200 to 300 and a form 400 wide give 200 +
  // (100 - 400) / 2 = 50.
  if (!fInfoOpened) {
    const TRect r = RectThumb2Browser(idx);
    QPoint p = mapToGlobal(QPoint(r.Left + ((r.Right - r.Left) - f->width()) / 2, r.Bottom));
    if (const QScreen* s = screen()) {
      const QRect g = s->geometry();
      // A form larger than the screen would put the upper bound below the lower one, which
      // std::clamp does not allow; the inner max prevents that and keeps the top edge visible.
      p.setY(std::clamp(p.y(), g.top(), std::max(g.top(), g.bottom() - f->height() - 10)));
      p.setX(std::clamp(p.x(), g.left(), std::max(g.left(), g.right() - f->width())));
    }
    f->move(p);
  }
  f->Launch(idx, thethumb->SourceFileName(), thethumb->Source_IS_WIA(), thethumb->AttachedWIAItem(), nullptr,
            tbi_editname | tbi_info | tbi_preview, thethumb->LoadFailReason());
  fInfoOpened = true;
}

// A release either ends a drag that began here or acts as a click. mouseMoveEvent also calls it to
// select a thumb before dragging. For a click the order is: the thumb's own state, the selection,
// the repaint, the information form and finally the events, so handlers see the finished state.
void TThumbsBrowserControl::HandleThumbMouseUp(TMouseButton Button, QPoint Pt) {
  auto& h = TThumbsBrowser_DragDropHandler::Instance();
  if (h.DraggingActive() && h.DragRequest_Sender() == this) {
    if (h.DragDropMode == dd_External) {
      h.ResetDragDrop();
    } else {
      TThumbsBrowserControl* target = BrowserAt(mapToGlobal(Pt));
      if (!target && rect().contains(Pt)) target = this;
      // The target and its point are brought up to the release position first, because the pointer
      // may have moved since the last drag-over.
      if (target) h.NotifyDragOverRequest(target, target->mapFromGlobal(mapToGlobal(Pt)));
      h.DoDragDrop(CTRLFlag());
    }
    return;
  }
  const int32_t i = GetThumbIdxbyMousexy(Pt.x(), Pt.y());
  if (i < 0) return;
  TThumbEx* t = Thumbat(i);
  fLastClickedThumb = t;
  t->SetClickPoint(TPoint{XBrowser2Thumb(Pt.x(), i), YBrowser2Thumb(Pt.y(), i)});
  const TTB_Thumb_MouseUpResult r = t->HandleMouseUp(Button, t->ClickPoint().X, t->ClickPoint().Y);
  if (r != mupOutside) {
    switch (r) {
      case mupCheck: t->SetChecked(!t->Checked()); break;
      case mupRotateButtonLeft: t->SetRotated(tRmLeft); break;
      case mupRotateButtonNone: t->SetRotated(TRmNone); break;
      case mupRotateButtonRight: t->SetRotated(tRmRight); break;
      default: break;
    }
    // With several thumbs selected, a click on the check box, a rotate button or the info box must
    // not replace the selection, so only this thumb is repainted.
    if (r != mupSelect && r != mupCaption && MultiSelect() && SelectedCount() > 0) {
      RefreshThumb(i, true);
    } else if (MultiSelect() && ShiftFlag()) {
      ApplyClickSelection(i);
      RefreshDisplay();
    } else {
      // The selected thumbs on display are gathered before the click changes the selection;
      // afterwards there would be no telling which ones have lost their frame and need painting.
      std::vector<TThumbEx*> shown;
      CollectDisplayedThumbs(shown, IfSelected);
      ApplyClickSelection(i);
      for (TThumbEx* s : shown) RefreshThumb(GetThumbIdx(s), false);
      RefreshDisplay();
      RefreshThumb(i, true);
    }
  }
  // An open information form follows the clicked thumb.
  if (r != mupOutside && fThumbsbrowser_InfoForm) ShowInfo(t);
  switch (r) {
    case mupSelect:
      if (OnThumbClicked) OnThumbClicked(t, i);
      break;
    case mupCaption:
      if (OnThumbCaptionClicked) OnThumbCaptionClicked(t, i);
      if (OnThumbClicked) OnThumbClicked(t, i);
      break;
    case mupCheck:
      if (OnThumbCheckClicked) OnThumbCheckClicked(t, i);
      break;
    case mupInfoBox:
      if (OnThumbInfoClicked) OnThumbInfoClicked(t, i);
      break;
    case mupRotateButtonLeft:
    case mupRotateButtonNone:
    case mupRotateButtonRight:
      if (OnThumbRotateClicked) OnThumbRotateClicked(t, i);
      break;
    default: break;
  }
}

// Uses the range of the latest layout, so the list can include thumbs of the extra row just below
// the visible part.
void TThumbsBrowserControl::CollectDisplayedThumbs(std::vector<TThumbEx*>& List,
                                                   TTB_Browser_PickCondition Condition) const {
  List.clear();
  for (int32_t i = fTopDisplayedThumbIdx; i <= fBottomDisplayedThumbIdx; ++i)
    if (TThumbEx* t = Thumbat(i); t && t->SatisfiesCondition(Condition)) List.push_back(t);
}

// ---------------------------------------------------------------- drag and drop

uint32_t TThumbsBrowserControl::DragScrollInterval() const {
  return TThumbsBrowser_DragDropHandler::Instance().fDragScrollInterval;
}

void TThumbsBrowserControl::SetDragScrollInterval(uint32_t V) {
  // The interval is shared by all browsers through the handler and is at least 100 milliseconds.
  // It is read when a drag creates its timer, so a running drag keeps the old value.
  TThumbsBrowser_DragDropHandler::Instance().fDragScrollInterval = std::max<uint32_t>(100, V);
}

// Inside the control the drag is internal. Outside, OnExternalDragRequest is asked on each move
// until it accepts; without a handler or an acceptance the drag stays internal and can still reach
// another browser.
void TThumbsBrowserControl::CheckDragDropType(Qt::KeyboardModifiers Shift, int32_t X, int32_t Y) {
  auto& h = TThumbsBrowser_DragDropHandler::Instance();
  if (rect().contains(X, Y)) {
    h.DragDropMode = dd_Internal;
    return;
  }
  if (h.ExternalAccepted) {
    h.DragDropMode = dd_External;
    return;
  }
  bool accept = false;
  if (OnExternalDragRequest) OnExternalDragRequest(this, Shift, X, Y, accept);
  if (accept) {
    // Both fields are set before OnExternalDragAccept so that its handler can read them.
    // ResetDragDrop then ends the internal drag and clears them again.
    h.DragDropMode = dd_External;
    h.ExternalAccepted = true;
    if (OnExternalDragAccept) OnExternalDragAccept(this);
    h.ResetDragDrop();
  } else {
    h.DragDropMode = dd_Internal;
  }
}

void TThumbsBrowserControl::DragFeedback() {
  auto& h = TThumbsBrowser_DragDropHandler::Instance();
  if (!h.DraggingActive()) {
    unsetCursor();
    setCursor(Qt::PointingHandCursor);
    return;
  }
  // Reads the key's present state, so the cursor changes between copy and move when Ctrl is
  // pressed or let go during the drag.
  if (QApplication::keyboardModifiers() & Qt::ControlModifier)
    setCursor(DragPlusCursor());
  else
    setCursor(Qt::DragMoveCursor);
  TThumbsBrowserControl* target = h.DropRequest_Sender();
  if (!target || h.DragDropMode != dd_Internal) return;
  const QPoint dp = h.DropRequest_Point();
  const int32_t d = target->FindDropIndex(dp.x(), dp.y());
  // Repaints only when the insertion index changes, not on each pixel of movement.
  if (d != h.PreviousInsertIdx) {
    target->EraseInsertionBar();
    h.PreviousInsertIdx = d;
    h.PreviousInsertPt = dp;
    target->update();
  }
}

void TThumbsBrowserControl::EraseInsertionBar() {
  // The bar is drawn over the display at paint time; a repaint of the two neighbours clears it.
  auto& h = TThumbsBrowser_DragDropHandler::Instance();
  if (h.PreviousInsertIdx < 0) return;
  update();
}

// Answers the index before which a drop inserts, or -1 past the thumbs. The right half of a thumb
// means the place after it: with 10 thumbs in 4 columns, the right half of thumb 3 gives column 4,
// which wraps to row 1 and index 4, while the right half of thumb 9 gives 10 and so -1.
int32_t TThumbsBrowserControl::FindDropIndex(int32_t x, int32_t y) const {
  const int32_t i = GetThumbIdxbyMousexy(x, y);
  if (i < 0) return -1;
  const TThumbEx* t = Thumbat(i);
  int64_t c = GetThumbColumnbyIdx(i), r = GetThumbRowbyIdx(i);
  if (XBrowser2Thumb(x, i) > static_cast<int32_t>(t->TotalWidth()) / 2) ++c;
  if (fBrowserOrientation == tbo_vert) {
    if (c >= static_cast<int64_t>(fNColumns)) {
      if (r + 1 < static_cast<int64_t>(fNRows)) {
        c = 0;
        ++r;
      } else {
        c = static_cast<int64_t>(fNColumns) - 1;  // the hit test keeps to the last column
      }
    }
    const int64_t idx = c + r * fNColumns;
    return idx < ThumbsCount() ? static_cast<int32_t>(idx) : -1;
  }
  c = std::min<int64_t>(c, static_cast<int64_t>(fNColumns) - 1);
  return c < ThumbsCount() ? static_cast<int32_t>(c) : -1;
}

void TThumbsBrowserControl::DropThumbs(TThumbsBrowserControl* Source, bool bCtrl, QPoint DropPt) {
  if (!Source || Source->SelectedCount() == 0) return;
  const int32_t d = FindDropIndex(DropPt.x(), DropPt.y());
  // Past the thumbs (-1): moved thumbs go last, copies are appended after the last thumb.
  if (Source != this || bCtrl)
    CopySelectedThumbs(Source, d, bCtrl);
  else
    MoveSelectedThumbs(d < 0 ? ThumbsCount() : d);
  // The drop has changed the order or the content, so both states are marked as out of date.
  SetSort_Updated(false);
  SetFilter_Updated(false);
}

// Offers the selected files to other programs as local URLs. Thumbs without a file name and those
// of type st_WIA are left out, and if none remain no drag starts.
void TThumbsBrowserControl::StartExternalFileDrag() {
  QList<QUrl> urls;
  for (TThumbEx* t : SelectedThumbs())
    if (!t->SourceFileName().empty() && t->SourceType() != st_WIA)
      urls.push_back(QUrl::fromLocalFile(QString::fromStdString(t->SourceFileName())));
  if (urls.isEmpty()) return;
  // Qt disposes of the drag object after the operation, and the drag owns its mime data, so
  // neither is deleted here.
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// ---------------------------------------------------------------- the drag handler

TThumbsBrowser_DragDropHandler& TThumbsBrowser_DragDropHandler::Instance() {
  // Made on the first drag, on the user-interface thread; it owns only a timer.
  static TThumbsBrowser_DragDropHandler h;
  return h;
}

// Only records the source and tells its handler; the drag becomes active with the first
// NotifyDragOverRequest.
void TThumbsBrowser_DragDropHandler::NotifyStartDragRequest(TThumbsBrowserControl* Browser, QPoint Pt) {
  if (!Browser) return;
  fDragRequest_Sender = Browser;
  fDragRequest_Point = Pt;
  if (Browser->OnBeforeNativeDragDrop) Browser->OnBeforeNativeDragDrop(Browser);
}

void TThumbsBrowser_DragDropHandler::NotifyDragOverRequest(TThumbsBrowserControl* Browser, QPoint Pt) {
  if (!fDragRequest_Sender) return;
  fDropRequest_Sender = Browser;
  fDropRequest_Point = Pt;
  fDraggingActive = true;
  // One timer per drag, made with the first target. It lets scrolling go on while the pointer
  // rests near an edge and no move events arrive; the target is updated first, then AutoScroll
  // uses it.
  if (!fTimer) {
    fTimer = std::make_unique<QTimer>();
    fTimer->setInterval(static_cast<int>(fDragScrollInterval));
    QObject::connect(fTimer.get(), &QTimer::timeout, [this] {
      HandleTimer();
      AutoScroll();
    });
    fTimer->start();
  }
}

// Climbs through the parents because the widget under the pointer may be a child of the browser,
// such as its scroll bar. Answers null if no browser is found on the way.
TThumbsBrowserControl* TThumbsBrowserControl::BrowserAt(QPoint GlobalPt) {
  TThumbsBrowserControl* b = nullptr;
  for (QWidget* p = QApplication::widgetAt(GlobalPt); p && !b; p = p->parentWidget())
    b = dynamic_cast<TThumbsBrowserControl*>(p);
  return b;
}

void TThumbsBrowser_DragDropHandler::HandleTimer() {
  TThumbsBrowserControl* b = TThumbsBrowserControl::BrowserAt(QCursor::pos());
  if (!b && fDragRequest_Sender) {
    // Offscreen there is no window under the pointer: the source itself answers for points inside.
    const QPoint lp = fDragRequest_Sender->mapFromGlobal(QCursor::pos());
    if (fDragRequest_Sender->rect().contains(lp)) b = fDragRequest_Sender;
  }
  // Over no browser, the last target and point stay, so AutoScroll goes on from where the pointer
  // left.
  if (!b) return;
  NotifyDragOverRequest(b, b->mapFromGlobal(QCursor::pos()));
}

// Scrolls by a quarter cell per tick while the pointer is within a quarter cell of an edge. With a
// cell height of 110 and a display of 300, y above 273 moves 27 forward and y below 27 moves 27
// back. Running past either end is caught by SetVirtualScroll_Position.
void TThumbsBrowser_DragDropHandler::AutoScroll() {
  TThumbsBrowserControl* b = fDropRequest_Sender;
  if (!b) return;
  const QPoint pt = fDropRequest_Point;
  const bool vert = b->BrowsingOrientation() == tbo_vert;
  const int32_t e = (vert ? b->CellHeight() : b->CellWidth()) / 4;
  const int32_t v = vert ? pt.y() : pt.x();
  const int32_t len = vert ? b->fBrowser_height : b->fBrowser_width;
  const double pos = static_cast<double>(b->VirtualPosition());
  if (v > len - e)
    b->SetVirtualScroll_Position(pos + e);
  else if (v < e)
    b->SetVirtualScroll_Position(pos - e);
}

// The thumbs are dropped first, then the browsers involved are repainted, then the handler runs,
// and the state is reset at the end so that the handler can still read it. A missing source or
// target just cancels the drag.
void TThumbsBrowser_DragDropHandler::DoDragDrop(bool bCtrl, QPoint Pt) {
  if (!fDragRequest_Sender || !fDropRequest_Sender) {
    ResetDragDrop();
    return;
  }
  fDropRequest_Point = Pt;
  TThumbsBrowserControl* src = fDragRequest_Sender;
  TThumbsBrowserControl* dst = fDropRequest_Sender;
  dst->DropThumbs(src, bCtrl, Pt);
  dst->RefreshDisplay();
  if (src != dst) src->RefreshDisplay();
  // Between two browsers the source's handler runs, with the target as sender.
  if (src == dst) {
    if (dst->OnAfterNativeDragDrop) dst->OnAfterNativeDragDrop(dst);
  } else if (dst->OnAfterNativeDragDrop && src->OnAfterNativeDragDrop) {
    src->OnAfterNativeDragDrop(dst);
  }
  ResetDragDrop();
}

void TThumbsBrowser_DragDropHandler::ResetDragDrop() {
  if (fTimer) {
    fTimer->stop();
    fTimer.reset();
  }
  // Kept in local variables because the fields are cleared before the two browsers are repainted.
  // Those repaints then find no active drag and leave the insertion bar out.
  TThumbsBrowserControl* src = fDragRequest_Sender;
  TThumbsBrowserControl* dst = fDropRequest_Sender;
  if (src) src->TBEndDrag();
  PreviousInsertPt = QPoint(-1234, -1234);
  PreviousInsertIdx = -1;
  fDragRequest_Sender = nullptr;
  fDropRequest_Sender = nullptr;
  fDraggingActive = false;
  DragDropMode = dd_Internal;
  ExternalAccepted = false;
  if (src) {
    src->setCursor(Qt::PointingHandCursor);
    src->update();
  }
  if (dst && dst != src) dst->update();
}

// Called from the browser's destructor, so unlike ResetDragDrop it touches no widget. If the
// browser is either end of the drag, the whole drag is dropped, as the other end alone could not
// finish it.
void TThumbsBrowser_DragDropHandler::Forget(TThumbsBrowserControl* Browser) {
  if (fDragRequest_Sender == Browser || fDropRequest_Sender == Browser) {
    if (fTimer) fTimer.reset();
    fDragRequest_Sender = nullptr;
    fDropRequest_Sender = nullptr;
    fDraggingActive = false;
    PreviousInsertIdx = -1;
  }
}
