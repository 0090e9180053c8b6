#include "FormObjectRedefine.h"

#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "UICommon.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"

namespace {

// White, and transparent in the editor's fourth byte, where the turn leaves no picture.
const std::array<uint8_t, 4> kEmpty{255, 255, 255, 255};

void Rotate(TBitmap& B, int32_t Angle) {
  if (Angle == 0) return;
  Bitmap_RotateDeg(B, -Angle, true, TPoint{B.Width() / 2, B.Height() / 2}, kEmpty);
}

}  // namespace

bool ObjectRedefine_Apply(int32_t ScalePercent, int32_t Angle) {
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) return false;
  if (ScalePercent == 100 && Angle == 0) return true;
  TZarvoObject obj = ObjectContainer->GetObject(-1, false);
  if (!obj.Bmp) return false;
  TBitmap b;
  b.Assign(*obj.Bmp);
  const bool dual = b.PixelFormat() != pf32bit;
  const int32_t w = dual ? b.Width() / 2 : b.Width(), h = b.Height();
  const int32_t nw = std::max(1, static_cast<int32_t>(std::nearbyint(w * ScalePercent / 100.0)));
  const int32_t nh = std::max(1, static_cast<int32_t>(std::nearbyint(h * ScalePercent / 100.0)));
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
    ObjectRedefine_Apply(UpDown1->value(), UpDown2->value());
    close();
  });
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
  Rotate(b, UpDown2->value());
  const QImage img = Bitmap_ToQImage(b);
  if (!img.isNull())
    PixoView1->setPixmap(QPixmap::fromImage(
        img.convertToFormat(QImage::Format_RGB32).scaled(PixoView1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

TFormObjectRedefine* ObjectRedefine_Open(QWidget* Parent) {
  auto* f = new TFormObjectRedefine(Parent);
  f->setWindowFlag(Qt::Window, true);
  f->show();
  return f;
}
