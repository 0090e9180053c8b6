/*
 * A tool window with two pages: the histogram of a composite picture, and a thumbnail of the
 * current object with access to its menu. Its content is pushed in by calls: Env_ShowHistogram
 * counts the pixels into the curve control's own histogram record and repaints it, while
 * Env_ShowCurrentObject draws the thumbnail and stores the menu that Env_ShowObjectMenu later pops
 * up. Each call also brings its page to the front.
 */
#include "FormProjectInfo.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "UICommon.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "ui/dialogs/QelComps_RGBCurves.h"

// The window deletes itself on close, and a QPointer to it then turns null, so test it before use.
QPointer<TFormProjectInfo> FormProjectInfo;

void ProjectInfo_FillHistogram(const TBitmap& Bmp, TRGBCurves_Histogram& H) {
  H.Reds.fill(0);
  H.Greens.fill(0);
  H.Blues.fill(0);
  H.Grays.fill(0);
  // Any other pixel format gives 0, which skips the loop: all counts stay zero and active ends up
  // false.
  const int32_t bpp = Bmp.PixelFormat() == pf32bit ? 4 : Bmp.PixelFormat() == pf24bit ? 3 : 0;
  // Sums need 64 bits: with channel values of 255, a 32-bit sum would overflow after about 16.8
  // million pixels.
  uint64_t sr = 0, sg = 0, sb = 0, sy = 0, n = 0;
  if (bpp)
    for (int32_t y = 0; y < Bmp.Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(Bmp.ScanLine(y));
      for (int32_t x = 0; x < Bmp.Width(); ++x, p += bpp) {
        // Bytes lie in the order blue, green, red. The weights add up to 1000 and the 500 rounds,
        // so lum stays within 0 to 255 and is a valid index: pure red gives (76245 + 500) / 1000 =
        // 76, white gives 255.
        const int32_t lum = (p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000;
        ++H.Blues[p[0]];
        ++H.Greens[p[1]];
        ++H.Reds[p[2]];
        ++H.Grays[size_t(lum)];
        sb += p[0];
        sg += p[1];
        sr += p[2];
        sy += uint64_t(lum);
        ++n;
      }
    }
  auto peak = [](const std::array<uint32_t, 256>& a) { return *std::max_element(a.begin(), a.end()); };
  H.peakred = peak(H.Reds);
  H.peakgreen = peak(H.Greens);
  H.peakblue = peak(H.Blues);
  H.peakgray = peak(H.Grays);
  // Averages are cut to whole numbers, and the test of n avoids dividing by zero for an empty or
  // unsupported bitmap.
  H.avgred = n ? uint32_t(sr / n) : 0;
  H.avggreen = n ? uint32_t(sg / n) : 0;
  H.avgblue = n ? uint32_t(sb / n) : 0;
  H.avggray = n ? uint32_t(sy / n) : 0;
  H.active = n > 0;
}

TFormProjectInfo::TFormProjectInfo(QWidget* Parent) : TZarvo_ToolWindow("Histogram", DesignClientHeight, Parent) {
  setObjectName(QStringLiteral("FormProjectInfo"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  auto* v = new QVBoxLayout(Panel_Body);
  v->setContentsMargins(1, 1, 1, 1);
  PageControl1 = new QTabWidget(Panel_Body);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Histogram = new TRGBCurves;
  Histogram->setObjectName(QStringLiteral("Histogram"));
  Histogram->SetCurveMode(cmNoCurves);
  Histogram->SetShowHistogram(true);
  PageControl1->addTab(Histogram, QStringLiteral("Histogram"));
  auto* obj = new QWidget;
  auto* ov = new QVBoxLayout(obj);
  PixoView_Object = new QLabel(obj);
  PixoView_Object->setObjectName(QStringLiteral("PixoView_Object"));
  PixoView_Object->setAlignment(Qt::AlignCenter);
  PixoView_Object->setMinimumHeight(100);
  // A QLabel has no click signal, so its mouse events are caught in eventFilter.
  PixoView_Object->installEventFilter(this);
  button_objectmenu = new QPushButton(QStringLiteral("Options"), obj);
  button_objectmenu->setObjectName(QStringLiteral("button_objectmenu"));
  button_objectmenu->setToolTip(QStringLiteral("Show Objects Menu"));
  button_objectmenu->setEnabled(false);
  ov->addWidget(PixoView_Object, 1);
  ov->addWidget(button_objectmenu);
  PageControl1->addTab(obj, QStringLiteral("Object"));
  v->addWidget(PageControl1);
  // Connected after both tabs exist, so adding them doesn't run this handler; the title passed to
  // the base class stands until the page changes.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int I) {
    fTitle = I == 0 ? "Histogram" : "Current Object";
    setWindowTitle(QStr(fTitle));
    if (Panel_MoveForm) Panel_MoveForm->update();
  });
  connect(button_objectmenu, &QPushButton::pressed, this, [this] { Env_ShowObjectMenu(); });
  InitTitle(true);
}

void TFormProjectInfo::RollTheFormDown() {
  // The base class rolls first, so the optional callback finds the window already in its new
  // state. RollTheFormUp keeps the same order.
  TZarvo_ToolWindow::RollTheFormDown();
  if (OnRolledDown) OnRolledDown(this);
}

void TFormProjectInfo::RollTheFormUp() {
  TZarvo_ToolWindow::RollTheFormUp();
  if (OnRolledUP) OnRolledUP(this);
}

void TFormProjectInfo::Env_ShowHistogram(const TBitmap* Composite) {
  PageControl1->setCurrentIndex(0);
  // Without a composite the former counts stay and are simply drawn again.
  if (Composite && Histogram->Histogram()) ProjectInfo_FillHistogram(*Composite, *Histogram->Histogram());
  Histogram->Refresh();
}

void TFormProjectInfo::Env_ShowCurrentObject(QMenu* PopupObjects) {
  // Stored before the early returns, so the menu is replaced even when there is no object to show.
  // The thumbnail is cleared and the button disabled first, and only a complete run enables it
  // again.
  fPopupObjects = PopupObjects;
  PageControl1->setCurrentIndex(1);
  PixoView_Object->clear();
  button_objectmenu->setEnabled(false);
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) return;
  TZarvoObject obj = ObjectContainer->GetObject(-1, false);
  if (!obj.Bmp) return;
  QImage img = Bitmap_ToQImage(*obj.Bmp);
  // Other depths hold picture and mask side by side; the left half is the picture, so a 200 pixel
  // wide bitmap shows its first 100 columns.
  if (obj.Bmp->PixelFormat() != pf32bit) img = img.copy(0, 0, img.width() / 2, img.height());
  // Fitted to the label's size at this moment, small objects being enlarged too: 50 x 50 in a 200
  // x 100 label becomes 100 x 100.
  const QImage fitted = img.convertToFormat(QImage::Format_RGB32)
                            .scaled(PixoView_Object->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  PixoView_Object->setPixmap(QPixmap::fromImage(fitted));
  button_objectmenu->setEnabled(true);
}

void TFormProjectInfo::Env_ShowObjectMenu() {
  if (fPopupObjects) fPopupObjects->popup(PixoView_Object->mapToGlobal(QPoint(0, 0)));
}

bool TFormProjectInfo::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == PixoView_Object && Event->type() == QEvent::MouseButtonRelease) {
    Env_ShowObjectMenu();
    // Returning true ends the handling of this release, whichever mouse button it was; everything
    // else goes on to the base class.
    return true;
  }
  return TZarvo_ToolWindow::eventFilter(Watched, Event);
}
