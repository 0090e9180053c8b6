// The thumbnails browser control: the window half of TThumbsBrowser. It lays the visible thumbs out
// in a grid of equal cells, paints them into an off-screen 24-bit bitmap and shows it; one scroll
// bar of a fixed 0..10,000,000 range moves a virtual position measured in pixels over the whole
// grid. Mouse and keys select, mark and drag thumbs, within one browser, between two, or out of the
// program as file URLs.
//
// For a host that only wants thumbnails and the chosen one: StartBrowsing (a folder or a list of
// files) or Add_a_Thumb (bitmaps), then OnThumbClicked / OnDblClick / SelectedThumbs.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "browser/ThumbsBrowser.h"
#include "browserui/ThumbsBrowser_InfoForm.h"

class QScrollBar;
class QTimer;

enum TTB_Browser_Orientation : uint8_t { tbo_horz, tbo_vert };
enum TTB_RotateButtonsStyle : uint8_t { bsInsideThumb, bsOutsideThumb };
struct TTB_Browser_OtherOptions {
  TTB_RotateButtonsStyle RotateButtonsStyle = bsInsideThumb;
};
enum TThumbsBrowser_DragDropMode : uint8_t { dd_Internal, dd_External };

class TThumbsBrowserControl;
using TThumbsBrowserOnThumbClickedEvent = std::function<void(TThumbEx* theThumb, int32_t idx)>;
using TThumbsBrowserOnDragRequest =
    std::function<void(TObject* Sender, Qt::KeyboardModifiers Shift, int32_t X, int32_t Y, bool& Accept)>;
using TTB_Browser_OnNavigateFolderEvent = std::function<void(const std::string& Folder)>;

// The screen cursor the drag shows while Ctrl is held (the drag-copy cursor, number 9000).
constexpr int32_t crDragPlus = 9000;

class TThumbsBrowserControl : public QWidget, public TThumbsBrowser {
public:
  explicit TThumbsBrowserControl(QWidget* Parent = nullptr);
  ~TThumbsBrowserControl() override;

  // ---- repainting (the engine's hooks)
  void PaintThumbs(bool bImmediate) override { RefreshThumbs(bImmediate, false, IfNo_condition); }
  void PaintThumb(int32_t Idx, bool bImmediate) override;
  using TThumbsBrowser::RefreshThumbs;
  void RefreshThumbs(bool bImmediateDisplay, bool bAsFromLoader, TTB_Browser_PickCondition Condition);
  void RefreshDisplay() { RefreshThumbs(true, false, IfNo_condition); }

  // ---- layout and scrolling
  TTB_Browser_Orientation BrowsingOrientation() const { return fBrowserOrientation; }
  void SetBrowsingOrientation(TTB_Browser_Orientation V);
  TColor BackgroundColor() const { return fBackgroundColor; }
  void SetBackgroundColor(TColor V) { fBackgroundColor = V; }
  uint32_t ThumbsSpacing() const { return fspacing; }
  void SetThumbsSpacing(uint32_t V);
  // Width of the vertical bar (height of the horizontal one); the style's by default.
  int32_t ScrollBarExtent() const { return fScrollBarExtent; }
  void SetScrollBarExtent(int32_t V);
  int32_t NRows() const { return static_cast<int32_t>(fNRows); }
  int32_t NColumns() const { return static_cast<int32_t>(fNColumns); }
  int32_t Margin() const { return fMargin; }
  int32_t CellWidth() const { return fpassox; }
  int32_t CellHeight() const { return fpassoy; }
  int32_t TopDisplayedThumbIdx() const override { return fTopDisplayedThumbIdx; }
  int32_t BottomDisplayedThumbIdx() const { return fBottomDisplayedThumbIdx; }
  int32_t Scroller_Position() const;
  bool ScrollBarNeeded() const { return fScrollerShown; }
  double VirtualScroll_Max() const { return static_cast<double>(fVirtualScroll_Max); }
  double VirtualScroll_Maxlimited() const { return static_cast<double>(fVirtualScroll_Maxlimited); }
  int64_t VirtualPosition() const;  // ScrollBarToVirtual of the bar's position
  QScrollBar* Scroller() const { return fScroller; }
  const TBitmap& BrowserDisplay() const { return fBrowserDisplay; }
  int32_t VirtualToScrollBar(double v) const;
  int64_t ScrollBarToVirtual(double b) const;
  void SetScrollBarPosition(double x);
  void SetVirtualScroll_Position(double theposition);
  void GotoRow(int32_t theRow);
  void GotoColumn(int32_t theCol);
  void GotoThumbPosition(int32_t Idx) override { GotoThumbPosition(Idx, false); }
  void GotoThumbPosition(int32_t Idx, bool select);
  void GotoFileName(const std::string& filename, bool select);
  void SelectThumbbyFileName(const std::string& filename) { GotoFileName(filename, true); }
  int32_t GetThumbRowbyIdx(int32_t Idx) const;
  int32_t GetThumbColumnbyIdx(int32_t Idx) const;
  int32_t XBrowser2Thumb(int32_t x, int32_t idx) const;
  int32_t YBrowser2Thumb(int32_t y, int32_t idx) const;
  int32_t XThumb2Browser(int32_t x, int32_t idx) const;
  int32_t YThumb2Browser(int32_t y, int32_t idx) const;
  TRect RectThumb2Browser(int32_t idx) const;
  TRect RectRow(int32_t idx) const;
  int32_t GetThumbIdxbyMousexy(int32_t x, int32_t y) const;
  using TThumbsBrowser::Thumbat;
  TThumbEx* Thumbat(int32_t x, int32_t y) const { return TThumbsBrowser::Thumbat(GetThumbIdxbyMousexy(x, y)); }

  // ---- mouse, keys, drag and drop
  bool Enable_MoveThumbs() const { return fEnable_MoveThumbs; }
  void SetEnable_MoveThumbs(bool V) { fEnable_MoveThumbs = V; }
  bool FolderNavigation() const { return fFolderNavigation; }
  void SetFolderNavigation(bool V) { fFolderNavigation = V; }
  uint32_t DragScrollInterval() const;
  void SetDragScrollInterval(uint32_t V);
  TThumbEx* LastClickedThumb() const { return GetAbsoluteIdx(fLastClickedThumb) >= 0 ? fLastClickedThumb : nullptr; }
  // The drop index under a control point: where dropped thumbs would stand; -1 at the end.
  int32_t FindDropIndex(int32_t x, int32_t y) const;
  // Drops the source's selected thumbs here: copied from another browser or with Ctrl, else moved.
  void DropThumbs(TThumbsBrowserControl* Source, bool bCtrl, QPoint DropPt);
  void CollectDisplayedThumbs(std::vector<TThumbEx*>& List, TTB_Browser_PickCondition Condition) const;
  void TBEndDrag();
  // Drags the selected thumbs' files out of the program (text/uri-list); the host's
  // OnExternalDragAccept usually calls it.
  void StartExternalFileDrag();
  void NavigateToFolder(const std::string& theFolder);
  // The browser under a screen point, or none.
  static TThumbsBrowserControl* BrowserAt(QPoint GlobalPt);
  // The picture information form on the selected thumbs' files, or on one thumb (placed under it
  // the first time). The control owns the form while it is open.
  void ShowInfo();
  void ShowInfo(TThumbEx* thethumb);
  TThumbsbrowser_InfoForm* InfoForm() const { return fThumbsbrowser_InfoForm; }
  bool InfoOpened() const { return fInfoOpened; }

  TThumbsBrowserOnThumbClickedEvent OnThumbClicked, OnThumbCaptionClicked, OnThumbCheckClicked, OnThumbInfoClicked,
      OnThumbRotateClicked;
  TThumbsBrowserOnDragRequest OnExternalDragRequest;
  TNotifyEvent OnExternalDragAccept, OnBeforeNativeDragDrop, OnAfterNativeDragDrop, OnDblClick;
  TTB_Browser_OnNavigateFolderEvent OnNavigateFolder;

  // The tooltip of the thumb at a control point: its file name and why it shows no picture, for a
  // thumb whose file could not be read; empty otherwise (a readable picture needs no tooltip).
  QString ThumbToolTip(QPoint Pt) const;

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
  friend class TThumbsBrowser_DragDropHandler;
  void ComputeLayout(const TThumbEx* Ref, bool bReserveScrollBar);
  void LayoutThumbs(const TThumbEx* Ref, bool bAsLoader);
  void SetupScrollBar();
  void ComputeDisplayedRange(bool bAsLoader);
  void PaintRows(bool bAsLoader, TTB_Browser_PickCondition Condition);
  void PaintColumns(bool bAsLoader, TTB_Browser_PickCondition Condition);
  void PaintOne(TThumbEx* T, int32_t x, int32_t y);
  void DockScroller();
  void HandleScroll(int32_t Value);
  void HandleThumbMouseUp(TMouseButton Button, QPoint Pt);
  void CheckDragDropType(Qt::KeyboardModifiers Shift, int32_t X, int32_t Y);
  void DragFeedback();
  void EraseInsertionBar();
  bool LoaderRuns() const;
  int64_t Pos() const { return VirtualPosition(); }

  TTB_Browser_Orientation fBrowserOrientation = tbo_vert;
  TColor fBackgroundColor = 0xFFFFFF;
  int32_t fspacing = 6;
  int32_t fpassox = 0, fpassoy = 0;
  uint32_t fNRows = 0, fNColumns = 0;
  int32_t fMargin = 0;
  TBitmap fBrowserDisplay;
  int32_t fBrowser_width = 0, fBrowser_height = 0;
  int32_t fPageScrollSize = 0;
  int64_t fVirtualScroll_Min = 0, fVirtualScroll_Max = 1, fVirtualScroll_Maxlimited = 1;
  int64_t fVirtualScroll_Pos = 0;
  int32_t fTopRow = 0, fBottomRow = 0, fTopColumn = 0, fBottomColumn = 0;
  int32_t fTopDisplayedThumbIdx = 0, fBottomDisplayedThumbIdx = -1;
  int32_t loadertoprow = 0, loadertopcolumn = 0;
  QWidget* fScrollerBox = nullptr;
  QScrollBar* fScroller = nullptr;
  bool fScrollerShown = false;
  bool fScrollEventsDetached = false;
  int32_t fScrollBarExtent = 17;
  bool fDestroying = false;
  TThumbsbrowser_InfoForm* EnsureInfoForm();
  QPointer<TThumbsbrowser_InfoForm> fThumbsbrowser_InfoForm;
  bool fInfoOpened = false;

  bool fEnable_MoveThumbs = false, fFolderNavigation = false;
  bool fMouseDownFlag = false, fdoubleclickFlag = false;
  QPoint fMouseDownPoint;
  TThumbEx* fLastClickedThumb = nullptr;
};

// One drag at a time for the whole process: the source and target browsers, the insertion bar and
// the auto-scroll timer.
class TThumbsBrowser_DragDropHandler : public TObject {
public:
  static TThumbsBrowser_DragDropHandler& Instance();

  void NotifyStartDragRequest(TThumbsBrowserControl* Browser, QPoint Pt);
  void NotifyDragOverRequest(TThumbsBrowserControl* Browser, QPoint Pt);
  void DoDragDrop(bool bCtrl, QPoint Pt);
  void DoDragDrop(bool bCtrl) { DoDragDrop(bCtrl, fDropRequest_Point); }
  void ResetDragDrop();
  void HandleTimer();
  // Scrolls the target by a quarter cell while the pointer rests near one of its ends.
  void AutoScroll();
  // A browser that goes away leaves no dangling drag.
  void Forget(TThumbsBrowserControl* Browser);

  TThumbsBrowserControl* DragRequest_Sender() const { return fDragRequest_Sender; }
  TThumbsBrowserControl* DropRequest_Sender() const { return fDropRequest_Sender; }
  QPoint DropRequest_Point() const { return fDropRequest_Point; }
  bool DraggingActive() const { return fDraggingActive; }
  uint32_t fDragScrollInterval = 200;
  TThumbsBrowser_DragDropMode DragDropMode = dd_Internal;
  bool ExternalAccepted = false;
  QPoint PreviousInsertPt{-1234, -1234};
  int32_t PreviousInsertIdx = -1;

private:
  TThumbsBrowserControl* fDragRequest_Sender = nullptr;
  TThumbsBrowserControl* fDropRequest_Sender = nullptr;
  QPoint fDragRequest_Point, fDropRequest_Point;
  std::unique_ptr<QTimer> fTimer;
  bool fDraggingActive = false;
};
