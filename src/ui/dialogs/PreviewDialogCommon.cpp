/*
 * Carries the steps that preview dialogs share around a filter pipeline: throttling, processing,
 * showing and placing the picture, applying the filter and sampling colours. PreviewDialog_Process
 * runs a preview pass on the calling thread, whereas PreviewDialog_Apply makes the operation there
 * and hands the full pass to LongWork_Run while the dialog is held still. PreviewDialog_Show has
 * to come before PreviewDialog_Place, which reads the label's size. The magnifier functions share
 * the single FormColorZoom window.
 */
#include "PreviewDialogCommon.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <vector>

#include "ui/main/FormColorZoom.h"
#include "ui/main/LongWork.h"
#include "ui/main/UICommon.h"

void PreviewDialog_Request(QTimer* Timer, bool Immediate, const std::function<void()>& Refresh) {
  if (Immediate) {
    Timer->stop();
    Refresh();
    return;
  }
  // A request made while the timer runs does nothing here; the tick's refresh picks up the latest
  // values. Starting the timer after Refresh keeps a slow refresh from using up the interval.
  if (!Timer->isActive()) {
    Refresh();
    Timer->start();
  }
}

void PreviewDialog_Show(QLabel* Image, const TBitmap& Picture) {
  Image->setPixmap(QPixmap::fromImage(Bitmap_ToQImage(Picture)));
  Image->resize(Image->pixmap().size());
}

void PreviewDialog_Place(QLabel* Image, int32_t BoxW, int32_t BoxH, bool Fitted, int32_t Scrollx, int32_t Scrolly) {
  const QSize pic = Image->size();
  if (Fitted) {
    Image->move((BoxW - pic.width()) / 2, (BoxH - pic.height()) / 2);
    return;
  }
  // Each axis decides alone. In a box 300 wide, a picture 200 wide sits at 50, while one 500 wide
  // with Scrollx 120 sits at -120.
  Image->move(pic.width() < BoxW ? (BoxW - pic.width()) / 2 : -Scrollx,
              pic.height() < BoxH ? (BoxH - pic.height()) / 2 : -Scrolly);
}

std::string PreviewDialog_Process(TFilterPipeline& Pipeline, const std::function<TFilterOperation()>& MakeOperation,
                                  bool NoProcess, const std::function<void()>& After,
                                  const std::function<int32_t()>& Reach) {
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // Made inside the try block, so a failure while building the operation is reported like one in
    // the pass itself.
    const TFilterOperation op = MakeOperation();
    Pipeline.ProcessPreview(op, NoProcess, false, Reach ? Reach() : FilterReach_Whole);
    if (After) After();
  } catch (const std::exception& e) {
    error = e.what();
    // This second pass has its own try block because an exception leaving here would skip
    // restoreOverrideCursor and leave the wait cursor on.
    try {
      Pipeline.ProcessPreview(nullptr, true, false);
    } catch (const std::exception&) {
      // The last picture stays; the first error is the one reported.
    }
  }
  QApplication::restoreOverrideCursor();
  return error;
}

namespace {

// Keeps a preview dialog still while its pipeline is worked on off the window's thread: its timers
// (the preview refresh above all) wait, and a close from the window system is refused.
class TPreviewDialogHold : public QObject {
public:
  // Without a dialog the hold does nothing. findChildren searches the whole widget tree, so timers
  // of nested widgets stop too.
  explicit TPreviewDialogHold(QWidget* Dialog) : fDialog(Dialog) {
    if (!Dialog) return;
    for (QTimer* t : Dialog->findChildren<QTimer*>())
      if (t->isActive()) {
        // Only running timers are remembered; otherwise the destructor would start ones that were
        // idle. The QPointer covers a timer deleted during the work.
        t->stop();
        fStopped.emplace_back(t);
      }
    Dialog->installEventFilter(this);
  }
  ~TPreviewDialogHold() override {
    if (fDialog) fDialog->removeEventFilter(this);
    // start() without an argument begins a full interval again, not the remainder that was left
    // when the timer stopped.
    for (const QPointer<QTimer>& t : fStopped)
      if (t) t->start();
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == fDialog && Event->type() == QEvent::Close) {
      // Ignoring the event tells Qt to keep the window open, and returning true keeps it from the
      // dialog's own closeEvent.
      Event->ignore();
      return true;
    }
    return false;
  }

private:
  QPointer<QWidget> fDialog;
  std::vector<QPointer<QTimer>> fStopped;
};

}  // namespace

void PreviewDialog_RunLong(QWidget* Dialog, const std::function<void()>& Work) {
  // The hold ends with this scope, so the timers and the close button come back even when
  // LongWork_Run throws.
  TPreviewDialogHold hold(Dialog);
  LongWork_Run(Work);
}

bool PreviewDialog_Apply(QWidget* Dialog, TFilterPipeline& Pipeline,
                         const std::function<TFilterOperation()>& MakeOperation, std::string& Msg) {
  bool ok = false;
  TBusyCursor busy;
  try {
    // The operation reads the dialog's controls: on this thread, before the work.
    const TFilterOperation op = MakeOperation();
    // The lambda refers to op, ok and Msg on this stack frame, so LongWork_Run must not return
    // before the work has ended.
    PreviewDialog_RunLong(Dialog, [&] { ok = Pipeline.ApplyFilter(op, Msg); });
  } catch (const std::exception& e) {
    ok = false;
    Msg = e.what();
  }
  return ok;
}

bool PreviewDialog_MayClose(const TDialogs_AskEvent& OnAsk, const TFilterPipeline& Pipeline, bool OkClicked) {
  // AddedActions counts what was applied; with none there is nothing to lose and no question. Any
  // answer other than mrYes keeps the dialog open.
  if (OkClicked || Pipeline.AddedActions() <= 0) return true;
  return Dialogs_Ask(OnAsk, "You have some changes pending: Are you sure you want to exit without applying?",
                     mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes;
}

bool PreviewDialog_MouseMove(QWidget* Owner, QLabel* Image, TFilterPipeline& Pipeline, QPoint P, bool Moving,
                             QPoint Down, bool Picking) {
  if (!Moving) {
    PreviewDialog_FollowPointer(Owner, Image, P, Picking);
    return false;
  }
  // The distance is taken from where the drag began, not from the previous move: pressed at x 100
  // and now at 130, it passes 30.
  Pipeline.ScrollPreview(P.x() - Down.x(), P.y() - Down.y());
  return true;
}

void PreviewDialog_FollowPointer(QWidget* Owner, QLabel* Image, QPoint P, bool Picking) {
  if (!Picking) {
    PreviewDialog_CloseMagnifier();
    return;
  }
  // Owner matters only when the window is created; later calls reuse the existing one whatever
  // Owner they pass.
  if (!FormColorZoom) FormColorZoom = new TFormColorZoom(Owner);
  // Closes by itself once the pointer has left the picture.
  FormColorZoom->DoColorZoom(Image, P.x(), P.y(), false, std::string(), true, true);
}

void PreviewDialog_CloseMagnifier() {
  if (FormColorZoom) FormColorZoom->close();
}

bool PreviewDialog_PixelAt(const QLabel* Image, QPoint P, TColor& Colour) {
  // P can index the image directly because PreviewDialog_Show sizes the label to its pixmap. A
  // label without a picture yields an empty rectangle, so the result is false.
  const QImage img = Image->pixmap().toImage();
  if (!img.rect().contains(P)) return false;
  const QRgb c = img.pixel(P);
  Colour = RGB(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)));
  return true;
}

TPreviewColumn PreviewDialog_MakeColumn(QWidget* Owner, QBoxLayout* Column, QLabel* Caption, int32_t BoxW, int32_t BoxH,
                                        bool BeforeAfter) {
  TPreviewColumn c;
  auto* top = new QHBoxLayout;
  auto zoom = [Owner](const char* Text, const char* Hint) {
    auto* b = new QToolButton(Owner);
    b->setText(QString::fromUtf8(Text));
    b->setToolTip(QString::fromUtf8(Hint));
    b->setCheckable(true);
    // Qt applies auto-exclusion among buttons with the same parent, so this pair needs no button
    // group, but another auto-exclusive button placed directly on Owner would join it.
    b->setAutoExclusive(true);
    return b;
  };
  c.ActualSize = zoom("1:1", "View Actual Size");
  c.ActualSize->setChecked(true);
  c.Fit = zoom("Fit", "Zoom To Fit the Preview");
  top->addWidget(Caption, 1);
  top->addWidget(c.ActualSize);
  top->addWidget(c.Fit);
  // Without BeforeAfter, ViewOriginal stays null, and callers have to allow for that.
  if (BeforeAfter) {
    c.ViewOriginal = new QPushButton(QStringLiteral("Before/After"), Owner);
    c.ViewOriginal->setToolTip(QStringLiteral("Before/After Preview"));
    top->addWidget(c.ViewOriginal);
  }
  Column->addLayout(top);
  c.Box = new QFrame(Owner);
  c.Box->setFixedSize(BoxW, BoxH);
  c.Box->setFrameShape(QFrame::Box);
  // The label is a child of the box without a layout, so PreviewDialog_Place can move it freely
  // and the box clips what sticks out.
  c.Image = new QLabel(c.Box);
  c.Image->setObjectName(QStringLiteral("Image1"));
  c.Image->setCursor(Qt::OpenHandCursor);
  c.Image->setMouseTracking(true);
  c.Image->installEventFilter(Owner);
  Column->addWidget(c.Box);
  return c;
}
