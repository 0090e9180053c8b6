/*
 * Turns three slider values into a transform of the shared SelectionMask. Showing the dialog
 * copies the mask and saves an undo step; a slider's OnChange then goes through SliderChanged to
 * DoTransform(true), which restores the mask from that copy. Each transform therefore starts from
 * the original and they don't add up: width 150 followed by 120 gives 120 % of the original, not
 * 180 %. OK calls DoTransform(false) and closes only if that succeeds.
 */
#include "FormSelectionTransform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "Dialogs.h"
#include "LongWork.h"
#include "ui/dialogs/PreviewDialogCommon.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"

namespace {

TLSlider* MakeSlider(QWidget* Parent, const char* Name, int32_t Min, int32_t Max, int32_t Pos) {
  auto* s = new TLSlider(Parent);
  s->setObjectName(QLatin1String(Name));
  s->SetMinValue(Min);
  s->SetMaxValue(Max);
  // The position is set before the constructor attaches any handler, so the starting values cause
  // no preview.
  s->SetSliderPos(Pos);
  s->setFixedHeight(22);
  s->setMinimumWidth(160);
  return s;
}

}  // namespace

TFormSelectionTransform::TFormSelectionTransform(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormSelectionTransform"));
  setWindowTitle(QStringLiteral("Transform Selection"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* g = new QGridLayout(this);
  Slider_Width = MakeSlider(this, "Slider_Width", 0, 300, 100);
  Slider_Height = MakeSlider(this, "Slider_Height", 0, 300, 100);
  Slider_Rotate = MakeSlider(this, "Slider_Rotate", -180, 180, 0);
  Label1 = new QLabel(QStringLiteral("100 %"), this);
  Label2 = new QLabel(QStringLiteral("100 %"), this);
  Label6 = new QLabel(QStringLiteral("0\u00b0"), this);
  g->addWidget(new QLabel(QStringLiteral("Width"), this), 0, 0);
  g->addWidget(Slider_Width, 0, 1);
  g->addWidget(Label1, 0, 2);
  g->addWidget(new QLabel(QStringLiteral("Height"), this), 1, 0);
  g->addWidget(Slider_Height, 1, 1);
  g->addWidget(Label2, 1, 2);
  g->addWidget(new QLabel(QStringLiteral("Rotate"), this), 2, 0);
  g->addWidget(Slider_Rotate, 2, 1);
  g->addWidget(Label6, 2, 2);
  CheckBox1 = new QCheckBox(QStringLiteral("Adapt to Frame"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setEnabled(false);
  CheckBox1->setToolTip(QStringLiteral("Not available yet"));
  g->addWidget(CheckBox1, 3, 0, 1, 3);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  // With auto-default off on both buttons, Enter in the dialog presses neither of them.
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  g->addWidget(BitBtn1, 4, 1);
  g->addWidget(BitBtn2, 4, 2);

  // The handlers capture s by value because they outlive the loop; it tells them which label and
  // unit to use. OnChanging only updates the text, while OnChange runs the preview.
  for (TLSlider* s : {Slider_Width, Slider_Height, Slider_Rotate}) {
    s->OnChange = [this, s](TObject*, int32_t&, TSlider) { SliderChanged(s); };
    s->OnChanging = [this, s](TObject*, int32_t& P, TSlider) {
      QLabel* l = s == Slider_Width ? Label1 : s == Slider_Height ? Label2 : Label6;
      l->setText(QString::number(P) + (s == Slider_Rotate ? QStringLiteral(" \u00b0") : QStringLiteral(" %")));
    };
  }
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    if (DoTransform(false)) close();
  });
  // Nothing to undo here, since each preview has already put the mask back.
  connect(BitBtn2, &QPushButton::clicked, this, [this] { close(); });
}

TFormSelectionTransform::~TFormSelectionTransform() = default;

void TFormSelectionTransform::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (ONChildOpen) ONChildOpen(this);
  // Taken after ONChildOpen, so that anything its receiver does to the mask is part of the copy.
  // Without a mask bitmap the copy stays empty, and DoTransform then skips the restore.
  fBMPCopy = std::make_unique<TBitmap>();
  if (SelectionMask && SelectionMask->BMP()) fBMPCopy->Assign(*SelectionMask->BMP());
  UndoMask_Save();
  Selection_CalcRect(false, true);
}

void TFormSelectionTransform::SliderChanged(TLSlider* Which) {
  DoTransform(true);
  QLabel* l = Which == Slider_Width ? Label1 : Which == Slider_Height ? Label2 : Label6;
  l->setText(QString::number(Which->SliderPos()) +
             (Which == Slider_Rotate ? QStringLiteral(" \u00b0") : QStringLiteral(" %")));
}

// Width and height are percentages, and the angle is passed on negated: 30 on the slider becomes
// -30. With 100, 100 and 0 a final call succeeds without touching the mask.
bool TFormSelectionTransform::DoTransform(bool Preview) {
  if (!SelectionMask) return false;
  const int32_t w = Slider_Width->SliderPos(), h = Slider_Height->SliderPos(), a = Slider_Rotate->SliderPos();
  const bool changed = w != 100 || h != 100 || a != 0;
  // Checked before any work, so a refusal leaves the mask as it is and the dialog open. Previews
  // skip the check because their size is bound by the screen.
  if (!Preview && changed && !SelectionMask->TransformAllowed(w, h, -a)) {
    ShowMessage(Picture_TooLargeText());
    return false;
  }
  if (Preview) {
    TBusyCursor busy;
    // At the display's size at most: what is shown is never finer than the screen.
    const QSize screen = this->screen() ? this->screen()->size() : QSize(1920, 1080);
    if (changed) SelectionMask->TransformPreview(w, h, -a, std::max({screen.width(), screen.height(), 1}));
    // Raised for unchanged values too, so that moving the sliders back to 100, 100 and 0 shows the
    // original again. It must come before the restore below, while the mask still holds the
    // preview.
    if (OnPreviewSelection) OnPreviewSelection(this);
    // The mask goes back to how it was; its file keeps the original.
    if (changed && fBMPCopy && !fBMPCopy->Empty()) SelectionMask->SetMaskBMP(fBMPCopy.get(), false, true);
  } else if (changed) {
    // Seconds on a large picture: made aside while the windows keep painting (this one held open),
    // then taken in here, where the windows hear of the new selection.
    const TZarvoMask& mask = *SelectionMask;
    mask.BMP();
    TZarvoMask::TMade made;
    // The work captures locals by reference, so it has to be finished when this call returns;
    // Adopt also needs the complete result. It reaches the mask only through a const reference.
    PreviewDialog_RunLong(this, [&] { mask.MakeTransformed(w, h, -a, 5, made); });
    SelectionMask->Adopt(made);
  }
  return true;
}

void TFormSelectionTransform::closeEvent(QCloseEvent* Event) {
  if (OnChildClose) OnChildClose(this);
  Event->accept();
  QDialog::closeEvent(Event);
  // Deletion waits for the event loop because close() may have been called from a button handler
  // of this very dialog. The dialog must therefore be created with new.
  deleteLater();
}
