/*
 * Scales and turns the current object (index -1 of the shared ObjectContainer) and gives the user
 * a small dialog for it. ObjectRedefine_SizeAllowed works out the result's dimensions without
 * touching a pixel; ObjectRedefine_Apply repeats that check, then resamples and turns a bitmap of
 * its own and stores it back. The dialog previews the turn alone and calls both functions from its
 * OK button. Both functions and the preview first test for a null container or an absent object.
 */
#include "FormObjectRedefine.h"

#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "Dialogs.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"

namespace {

// White, and transparent in the editor's fourth byte, where the turn leaves no picture.
const std::array<uint8_t, 4> kEmpty{255, 255, 255, 255};

// The sign is flipped here, so callers pass the spin box's angle as it is: 90 reaches
// Bitmap_RotateDeg as -90.
void Rotate(TBitmap& B, int32_t Angle) {
  if (Angle == 0) return;
  Bitmap_RotateDeg(B, -Angle, true, TPoint{B.Width() / 2, B.Height() / 2}, kEmpty);
}

// The picture's own size (a bitmap of another depth than 32 bits holds picture and mask side by
// side) and its size scaled by ScalePercent.
void Sizes(const TBitmap& B, int32_t ScalePercent, int32_t& w, int32_t& h, int32_t& nw, int32_t& nh) {
  w = B.PixelFormat() != pf32bit ? B.Width() / 2 : B.Width();
  h = B.Height();
  // Halves round to the even number in the default rounding mode: 333 at 50 % is 166.5 and gives
  // 166. The floor of 1 keeps a side from vanishing, as at 0 %, which the dialog permits.
  nw = std::max(1, static_cast<int32_t>(std::nearbyint(w * ScalePercent / 100.0)));
  nh = std::max(1, static_cast<int32_t>(std::nearbyint(h * ScalePercent / 100.0)));
}

}  // namespace

bool ObjectRedefine_SizeAllowed(int32_t ScalePercent, int32_t Angle) {
  // True without an object, so no size message appears; ObjectRedefine_Apply makes its own test
  // and returns false.
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) return true;
  const TZarvoObject obj = ObjectContainer->GetObject(-1, false);
  if (!obj.Bmp) return true;
  int32_t w = 0, h = 0, nw = 0, nh = 0;
  Sizes(*obj.Bmp, ScalePercent, w, h, nw, nh);
  int64_t rw = nw, rh = nh;
  // The scaled size goes in, matching the order of work in ObjectRedefine_Apply. The angle is in
  // radians (90 becomes about 1.5708) and not negated, since a rectangle's bounding box is the
  // same for either direction.
  if (Angle != 0) BE_RotatedSize(nw, nh, static_cast<float>(Angle / 180.0 * std::numbers::pi), rw, rh);
  return Picture_SizeAllowed(rw, rh, w, h);
}

bool ObjectRedefine_Apply(int32_t ScalePercent, int32_t Angle) {
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) return false;
  if (ScalePercent == 100 && Angle == 0) return true;
  // Tested before the bitmap is copied, so a refused size costs no pixel work and leaves the
  // object as it was.
  if (!ObjectRedefine_SizeAllowed(ScalePercent, Angle)) return false;
  TZarvoObject obj = ObjectContainer->GetObject(-1, false);
  if (!obj.Bmp) return false;
  TBitmap b;
  b.Assign(*obj.Bmp);
  int32_t w = 0, h = 0, nw = 0, nh = 0;
  Sizes(b, ScalePercent, w, h, nw, nh);
  // nw and nh measure the picture alone, while b may also hold the mask: a 24-bit bitmap of 400 x
  // 100 at 50 % gives 100 x 50 here. A pure rotation skips this step and its resampling loss.
  if (nw != w || nh != h) Bitmap_ResampleDual(b, nw, nh, 3);
  Rotate(b, Angle);
  ObjectContainer->SetObject(-1, ObjectContainer->GetObjectName(-1), b, ObjectContainer->GetObjectPosition(-1));
  return true;
}

TFormObjectRedefine::TFormObjectRedefine(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormObjectRedefine"));
  setWindowTitle(QStringLiteral("Redefine object"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  auto* v = new QVBoxLayout(this);
  auto* f = new QFormLayout;
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName(QStringLiteral("UpDown1"));
  UpDown1->setRange(0, 300);
  UpDown1->setValue(100);
  UpDown1->setSuffix(QStringLiteral(" %"));
  UpDown2 = new QSpinBox(this);
  UpDown2->setObjectName(QStringLiteral("UpDown2"));
  UpDown2->setRange(-180, 180);
  UpDown2->setValue(0);
  UpDown2->setSuffix(QStringLiteral(" degrees"));
  f->addRow(QStringLiteral("Scale by :"), UpDown1);
  f->addRow(QStringLiteral("Rotate of :"), UpDown2);
  v->addLayout(f);
  PixoView1 = new QLabel(this);
  PixoView1->setObjectName(QStringLiteral("PixoView1"));
  PixoView1->setFixedSize(120, 120);
  PixoView1->setAlignment(Qt::AlignCenter);
  v->addWidget(PixoView1, 0, Qt::AlignHCenter);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  v->addWidget(OKBtn);
  connect(UpDown2, &QSpinBox::valueChanged, this, [this] { DrawPreview(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    // Checked here as well because the false of ObjectRedefine_Apply doesn't tell its cause. On
    // refusal the dialog stays open with its values.
    if (!ObjectRedefine_SizeAllowed(UpDown1->value(), UpDown2->value())) {
      ShowMessage(Picture_TooLargeText());
      return;
    }
    ObjectRedefine_Apply(UpDown1->value(), UpDown2->value());
    // Closing also deletes the form (WA_DeleteOnClose), so nothing should use it afterwards.
    close();
  });
  // Draws the first preview, as the handler above runs only on later changes of the angle.
  DrawPreview();
}

void TFormObjectRedefine::DrawPreview() {
  PixoView1->clear();
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) return;
  TZarvoObject obj = ObjectContainer->GetObject(-1, false);
  if (!obj.Bmp) return;
  TBitmap b;
  b.Assign(*obj.Bmp);
  if (b.PixelFormat() != pf32bit) Bitmap_Crop(b, 0, 0, b.Width() / 2, b.Height());  // the picture half
  // Turned at the preview's size: a long object turned at its own could be hundreds of megapixels.
  const int32_t box = std::max(PixoView1->width(), PixoView1->height());
  if (b.Width() > box || b.Height() > box) Bitmap_ResampleToFit(b, box, box);
  // The same helper as in ObjectRedefine_Apply, so the preview turns the same way as the result.
  Rotate(b, UpDown2->value());
  const QImage img = Bitmap_ToQImage(b);
  if (!img.isNull())
    PixoView1->setPixmap(QPixmap::fromImage(
        img.convertToFormat(QImage::Format_RGB32).scaled(PixoView1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The form deletes itself when closed; a caller that keeps the pointer needs a guarded one such as
// QPointer.
TFormObjectRedefine* ObjectRedefine_Open(QWidget* Parent) {
  auto* f = new TFormObjectRedefine(Parent);
  f->setWindowFlag(Qt::Window, true);
  f->show();
  return f;
}
