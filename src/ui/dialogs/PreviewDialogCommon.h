// What the preview dialogs (filters, corrections, light studio, transformations, alpha channel)
// share around their preview box: the throttled refresh, the picture shown and placed in the box,
// "Apply" under the wait cursor, the question before losing applied changes, and the mouse while
// a colour is picked from the preview (the magnifier and the pixel under the pointer).
#pragma once

#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "DialogsCommon.h"
#include "editor/filtering/FilterPipeline.h"
#include "platform/Graphics.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QTimer;
class QWidget;

// The one instance of a preview dialog: its launcher makes it when missing and reuses it while it
// exists.
template <class TForm>
QPointer<TForm>& PreviewDialog_Instance() {
  static QPointer<TForm> p;
  return p;
}

// An immediate request refreshes now (and ends a running throttle); otherwise the first request
// refreshes and starts the timer, whose tick refreshes again, so dragging a slider previews at
// the timer's pace.
void PreviewDialog_Request(QTimer* Timer, bool Immediate, const std::function<void()>& Refresh);

// The head and box of a preview column, added to Column: Caption, the zoom buttons "1:1"
// (checked) and "Fit" and, when asked, "Before/After" in one row; below, the BoxW x BoxH box with
// the preview label "Image1", whose events (moves without a button too, for the magnifier while
// picking) go to Owner's event filter.
struct TPreviewColumn {
  QToolButton* ActualSize = nullptr;
  QToolButton* Fit = nullptr;
  QPushButton* ViewOriginal = nullptr;
  QFrame* Box = nullptr;
  QLabel* Image = nullptr;
};
TPreviewColumn PreviewDialog_MakeColumn(QWidget* Owner, QBoxLayout* Column, QLabel* Caption, int32_t BoxW, int32_t BoxH,
                                        bool BeforeAfter);

// The picture into the preview label, sized to it.
void PreviewDialog_Show(QLabel* Image, const TBitmap& Picture);
// The label in a box of BoxW x BoxH: centred when fitted or smaller than the box, else moved by
// the scroll offset.
void PreviewDialog_Place(QLabel* Image, int32_t BoxW, int32_t BoxH, bool Fitted, int32_t Scrollx, int32_t Scrolly);

// A preview pass of Pipeline; when the operation fails, the unprocessed picture is shown and the
// error returned (empty when the pass ran). After runs after a pass that ran. Reach, asked after
// the operation is made, says how far the operation reads around a pixel (none: the whole area).
std::string PreviewDialog_Process(TFilterPipeline& Pipeline, const std::function<TFilterOperation()>& MakeOperation,
                                  bool NoProcess, const std::function<void()>& After = {},
                                  const std::function<int32_t()>& Reach = {});
// "Apply" of Pipeline; false with the reason in Msg when nothing was applied. The operation is made
// here from Dialog's controls; the full-size pass then runs beside the window (busy cursor,
// progress window, painting go on) while Dialog's timers are stopped and it cannot be closed, so
// nothing touches the pipeline meanwhile. The timers that ran go on afterwards.
bool PreviewDialog_Apply(QWidget* Dialog, TFilterPipeline& Pipeline,
                         const std::function<TFilterOperation()>& MakeOperation, std::string& Msg);
// Work on a dialog's private pictures, run beside the window as PreviewDialog_Apply runs its pass.
void PreviewDialog_RunLong(QWidget* Dialog, const std::function<void()>& Work);
// Whether a dialog may close: without "Ok" after an "Apply" the user is asked first.
bool PreviewDialog_MayClose(const TDialogs_AskEvent& OnAsk, const TFilterPipeline& Pipeline, bool OkClicked);

// A mouse move over a pipeline's preview: while Moving (a drag from Down), the view scrolls by the
// drag and the result is true (the caller refreshes); otherwise PreviewDialog_FollowPointer.
bool PreviewDialog_MouseMove(QWidget* Owner, QLabel* Image, TFilterPipeline& Pipeline, QPoint P, bool Moving,
                             QPoint Down, bool Picking);
// A mouse move over the preview: while picking, the magnifier follows the pointer over Image
// (created on first use, owned by Owner); otherwise an open magnifier closes.
void PreviewDialog_FollowPointer(QWidget* Owner, QLabel* Image, QPoint P, bool Picking);
void PreviewDialog_CloseMagnifier();
// The colour of the preview's pixel at P; false outside the picture.
bool PreviewDialog_PixelAt(const QLabel* Image, QPoint P, TColor& Colour);
