// The clone-source and selection-transform windows seen from the main window.
#include <QScrollArea>
#include <QScrollBar>

#include "FormClone.h"
#include "FormMain_ChildForms.h"
#include "FormMain_Zarvo.h"
#include "FormSelectionTransform.h"
#include "editor/core/Zarvo_Editor_Output.h"

// Opens the clone-source window, keeps it in step with clicks that set a source point, and
// supplies the bitmap a clone stroke copies from. The window gets pointers to the main window's
// own source, target and pending fields, so both sides work on the same values; whichever of
// opening or clicking comes first builds it. A click alone does not show it. The
// selection-transform dialog is created through the same template, then shown and raised.
void TFormMain_Zarvo::CloneWindow_Open() {
  if (!FormClone) {
    TFormClone* f = Env_CreateGenericChildForm(FormClone);
    f->SourcePoint = &CloneSource_Point;
    f->TargetPoint = &CloneTarget_Point;
    f->SourcePointSet = &CloneSource_Pending;
    f->OnGetZoom = [this] { return static_cast<double>(Env.ZoomFactor); };
    f->PrepareClonePicture(cs_Project, true, "");
    f->show();
    return;
  }
  if (FormClone->isMinimized()) {
    FormClone->showNormal();
    return;
  }
  FormClone->show();
}

void TFormMain_Zarvo::CloneWindow_SourceClicked(bool FromLayer) {
  if (!FormClone) {
    TFormClone* f = Env_CreateGenericChildForm(FormClone);
    f->SourcePoint = &CloneSource_Point;
    f->TargetPoint = &CloneTarget_Point;
    f->SourcePointSet = &CloneSource_Pending;
    f->OnGetZoom = [this] { return static_cast<double>(Env.ZoomFactor); };
  }
  TFormClone* f = FormClone.data();
  f->PrepareClonePicture(FromLayer ? cs_Layer : cs_Project, true, "");
  f->displayclonepoints();
  if (!f->isVisible()) return;
  // A window over the display is put away rather than hiding the picture.
  if (Image1) {
    const int32_t dl = Image1->mapToGlobal(QPoint(0, 0)).x(), dr = dl + Image1->width();
    // Compares horizontal spans: a display at 300 to 1100 and a window at 1000 to 1400 overlap,
    // while a window starting at 1100 only touches and stays.
    if (dl < f->x() + f->width() && f->x() < dr) {
      f->hide();
      return;
    }
  }
  // Scrolls to ten pixels before the point, so 250 gives 240; near the edge 4 gives -6, which the
  // scroll bar clamps to its minimum.
  const QPoint v = f->Image1->ToView(QPoint(CloneSource_Point.X, CloneSource_Point.Y));
  f->ScrollBox1->horizontalScrollBar()->setValue(v.x() - 10);
  f->ScrollBox1->verticalScrollBar()->setValue(v.y() - 10);
  f->Image1->update();
}

void TFormMain_Zarvo::CloneWindow_PrepareStrokeSource(TBitmap& Target) {
  // The project's composite until the clone window prepared a source.
  if (FormClone && CloneStream_Read(Target)) return;
  Target.Assign(*CurOutput->Proj_BMP());
  Target.SetPixelFormat(pf24bit);
}

void TFormMain_Zarvo::SelectionTransform_Open() {
  TFormSelectionTransform* f = Env_CreateGenericChildForm(fFormSelectionTransform);
  f->show();
  f->raise();
}
