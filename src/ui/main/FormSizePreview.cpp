/*
 * Shows a picture in a small square window that a timer can close. Each DoPreview call restarts or
 * stops the timer, so the window stays up while calls keep coming.
 */
#include "FormSizePreview.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "UICommon.h"
#include "platform/Graphics.h"

QPointer<TFormSizePreview_Brush> FormSizePreview_Brush;
QPointer<TFormSizePreview_Texture> FormSizePreview_Texture;

TFormSizePreview::TFormSizePreview(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose, true);
  // Keeps the keyboard focus where it was when the window appears.
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  PixoView1 = new QLabel(this);
  PixoView1->setObjectName(QStringLiteral("PixoView1"));
  PixoView1->setAlignment(Qt::AlignCenter);
  l->addWidget(PixoView1);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1500);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// For the bottom-right type, PosX 500 with MaxSize 200 puts the left edge at 300. Without
// bCloseTimed the timer stays stopped and the window stays open.
void TFormSizePreview::DoPreview(const TBitmap& PrevBitmap, int32_t PosX, int32_t PosY,
                                 TFormSizePreview_PositionType PosType, int32_t MaxSize, bool bCloseTimed,
                                 int32_t TimerInterval) {
  if (!isVisible()) show();
  resize(MaxSize, MaxSize);
  if (PosType == fsp_TopLeft)
    move(PosX, PosY);
  else
    move(PosX - MaxSize, PosY - MaxSize);
  QImage img = Bitmap_ToQImage(PrevBitmap);
  // A picture larger than the window is shown fitted; a smaller one at its own size.
  if (img.width() > MaxSize || img.height() > MaxSize)
    img = img.scaled(MaxSize, MaxSize, Qt::KeepAspectRatio, Qt::FastTransformation);
  PixoView1->setPixmap(QPixmap::fromImage(img));
  Timer1->stop();
  Timer1->setInterval(TimerInterval);
  if (bCloseTimed) Timer1->start();
}

// Closes on a tick that finds the width of the previous tick. At 1500 ms a new window has its
// width noted after 1500 and closes after 3000.
void TFormSizePreview::Timer1Timer() {
  if (width() == fRemWidth) {
    Timer1->stop();
    close();
    return;
  }
  fRemWidth = width();
}
