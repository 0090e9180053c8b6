/*
 * Magnifies a small part of a widget in a frameless window beside the mouse. DoColorZoom takes
 * each new point, moves the window there and starts the timer; the timer tick then shows the hint
 * and decides when to close. Painting grabs the source widget afresh, so the view follows its
 * current content.
 */
#include "FormColorZoom.h"

#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include "UICommon.h"

QPointer<TFormColorZoom> FormColorZoom;

namespace {
constexpr int32_t kSide = 40;
// The window shows kSide / kZoom = 10 source pixels across 40, so each one becomes a 4 by 4 block.
constexpr int32_t kZoom = 4;
}  // namespace

TFormColorZoom::TFormColorZoom(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormColorZoom"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setMouseTracking(true);
  resize(116, 62);
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // The hint is a top-level window without a parent, so Qt does not delete it with this one; the
  // destructor must.
  fHintWindow = new QLabel(nullptr, Qt::ToolTip);
  fHintWindow->setObjectName(QStringLiteral("fHintWindow"));
  fHintWindow->setAutoFillBackground(true);
  fHintWindow->setPalette(QPalette(QColor(255, 255, 225)));
}

TFormColorZoom::~TFormColorZoom() { delete fHintWindow; }

int64_t TFormColorZoom::Tick() const { return OnGetTick ? OnGetTick() : QDateTime::currentMSecsSinceEpoch(); }

void TFormColorZoom::DoColorZoom(QWidget* Theimage, int32_t ImgPosX, int32_t ImgPosY, bool bHasHint,
                                 const std::string& sHint, bool bCloseTimed, bool bCloseOnlyIfOutOfBounds) {
  fHasHint = bHasHint;
  fCloseIsTimed = bCloseTimed;
  fCloseOnlyIfOutOfBounds = bCloseOnlyIfOutOfBounds;
  fImage = Theimage;
  fHint = sHint;
  if (!Theimage) return;
  fImgPos = QPoint(ImgPosX, ImgPosY);
  resize(kSide, kSide);
  move(Theimage->mapToGlobal(fImgPos) + QPoint(2, 4));
  if (!isVisible()) show();
  update();
  PlaceHint(false);
  Timer1->start();
}

void TFormColorZoom::PlaceHint(bool Show) {
  if (!fHasHint) {
    fHintWindow->hide();
    return;
  }
  const QFontMetrics fm(fHintWindow->font());
  const QString t = QStr(fHint);
  fHintWindow->setGeometry(x() + kSide, y(), fm.horizontalAdvance(t) + 10, fm.height() + 5);
  if (Show) {
    fHintWindow->setText(t);
    fHintWindow->show();
  }
}

void TFormColorZoom::Timer1Timer() {
  newTk = Tick();
  // A hint appears only when its text differs from the last one shown and more than fHintTiming
  // has passed since then.
  if (fHasHint && fHint != oldHint && newTk - oldTKHint > fHintTiming) {
    PlaceHint(true);
    oldHint = fHint;
    oldTKHint = newTk;
  }
  if (fCloseIsTimed && newTk - oldTKClose > fCloseTiming) {
    oldTKClose = newTk;
    bool close_ = true;
    // If the picture widget is gone, the QPointer is null, the mouse test is skipped and the
    // window closes.
    if (fCloseOnlyIfOutOfBounds && fImage) {
      const QPoint m = OnGetCursorPos ? OnGetCursorPos() : QCursor::pos();
      const QRect r(fImage->mapToGlobal(QPoint(0, 0)), fImage->size());
      // Bounds inclusive on every side.
      close_ = m.x() < r.left() || m.x() > r.left() + r.width() || m.y() < r.top() || m.y() > r.top() + r.height();
    }
    if (close_) {
      Timer1->stop();
      fHintWindow->hide();
      close();
    }
  }
}

void TFormColorZoom::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (!fImage) return;
  // The picture's pixels around the point, enlarged.
  const int32_t half = kSide / kZoom / 2;
  // For the point (50, 30) this grabs the 10 by 10 square from (45, 25). grab renders the widget
  // itself, so the magnifier lying over it is not in the picture.
  const QPixmap part = fImage->grab(QRect(fImgPos.x() - half, fImgPos.y() - half, kSide / kZoom, kSide / kZoom));
  p.drawPixmap(rect(), part);
  p.setPen(Qt::gray);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFormColorZoom::mouseMoveEvent(QMouseEvent* Event) {
  // Out of the mouse's way.
  const QPoint e = Event->position().toPoint();
  QPoint p = pos();
  // With the mouse at (3, 5) inside the window, it moves 4 right and 6 down, which leaves the
  // mouse just outside its top left corner.
  if (e.x() >= 0) p.rx() += e.x() + 1;
  if (e.y() >= 0) p.ry() += e.y() + 1;
  move(p);
  PlaceHint(false);
}

void TFormColorZoom::wheelEvent(QWheelEvent* Event) {
  const QPoint gp = Event->globalPosition().toPoint();
  if (OnMouseWheel) OnMouseWheel(this, Event->angleDelta().y(), TPoint{gp.x(), gp.y()});
  Event->accept();
}
