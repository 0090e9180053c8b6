/*
 * Builds several small widgets and windows, chief among them the pair that picks a colour from the
 * screen. A press on the button of TForm_PickColor opens a TForm_ScreenShot showing a still of the
 * desktop, and the mouse release there reads one pixel and calls back. Without a still, a desktop
 * portal request is tried instead. Both ways end in Picked, which reports the colour and closes
 * the picker. The two windows delete themselves on closing, so a plain pointer to either goes
 * stale then.
 */
#include "SmallWindows.h"


#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "DesktopPortal.h"
#include "Dialogs.h"
#include "UICommon.h"

// A QPointer turns null by itself once the window has been deleted.
QPointer<TForm_PickColor> Form_PickColor;

// ------------------------------------------------------------------ image-list panel

TZL_ImageList_Panel::TZL_ImageList_Panel(QWidget* Parent) : QWidget(Parent) {}

void TZL_ImageList_Panel::SetAttachedImageList(const std::vector<QImage>* Value) {
  // Only the pointer is kept: the list must outlive its use here, and null leaves the panel blank.
  fAttachedImageList = Value;
  SetImgIdx(0);
}

void TZL_ImageList_Panel::SetImgIdx(int32_t Value) {
  fImgIdx = Value;
  update();
}

void TZL_ImageList_Panel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  // The index is checked at painting, not when set, because the list belongs to someone else and
  // may have shrunk since.
  if (!fAttachedImageList || fImgIdx < 0 || fImgIdx >= static_cast<int32_t>(fAttachedImageList->size())) return;
  const QImage& img = (*fAttachedImageList)[size_t(fImgIdx)];
  // Centred; an image larger than the panel gets a negative offset and loses both edges, so 32
  // pixels in a panel of 20 start at -6.
  p.drawImage((width() - img.width()) / 2, (height() - img.height()) / 2, img);
}

// ------------------------------------------------------------------ check list box

TZLCheckListBox::TZLCheckListBox(QWidget* Parent) : QListWidget(Parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// ------------------------------------------------------------------ memo

TWebMemoForm::TWebMemoForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("WebMemoForm"));
  setWindowTitle(QStringLiteral("Memo"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  v->addWidget(Memo1, 1);
  auto* b = new QHBoxLayout;
  OkBtn = new QPushButton(QStringLiteral("Ok"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  b->addStretch(1);
  b->addWidget(OkBtn);
  b->addWidget(CancelBtn);
  v->addLayout(b);
  // The buttons only set the dialog's result; the text stays in Memo1 either way.
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// ------------------------------------------------------------------ desktop pick

QImage DesktopStill() {
  // On Wayland a client cannot read the screen: the still stays empty and the colour picker asks
  // the desktop portal instead.
  if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) return QImage();
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return QImage();
  return s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

TForm_ScreenShot::TForm_ScreenShot(const QImage* Still)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Form_ScreenShot"));
  setWindowTitle(QStringLiteral("Screenshot"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  // The still is taken in the constructor, before this window is shown, so the window is not in
  // its own picture.
  fStill = Still ? Still->convertToFormat(QImage::Format_RGB32) : DesktopStill();
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setPixmap(QPixmap::fromImage(fStill));
  Image1->setCursor(Qt::CrossCursor);
  // The label fills the window; letting the mouse through brings the release to the form, in the
  // form's coordinates.
  Image1->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  l->addWidget(Image1);
  // An empty still has no size, so the window is kept at one pixel or more.
  setGeometry(0, 0, std::max(1, fStill.width()), std::max(1, fStill.height()));
}

void TForm_ScreenShot::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  // A release outside the picture leaves PickedColor unchanged; the listener is called all the
  // same.
  if (fStill.valid(p)) PickedColor = QColorToTColor(fStill.pixelColor(p));
  if (OnMouseUp) OnMouseUp(this);
  close();
}

// ------------------------------------------------------------------ colour picker window

TForm_PickColor::TForm_PickColor(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Form_PickColor"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  button_picker = new QToolButton(this);
  button_picker->setObjectName(QStringLiteral("button_picker"));
  button_picker->setText(QStringLiteral("+"));
  button_picker->setToolTip(QStringLiteral("Pick Color from Picture Preview"));
  button_picker->setCheckable(true);
  button_picker->setAutoRaise(true);
  button_picker->setGeometry(0, 0, 16, 16);
  setFixedSize(16, 16);
  Timer1 = new QTimer(this);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(button_picker, &QToolButton::clicked, this, [this](bool Down) {
    if (!Down) return;
    Timer1->stop();
    TForm_ScreenShot* s = OnCreatePick ? OnCreatePick() : new TForm_ScreenShot;
    if (!s->Available()) {
      // This window was not shown and will not be closed, so its delete-on-close does not apply
      // and it is freed by hand.
      delete s;
      // Where the screen cannot be read, the desktop portal lets the user pick.
      auto* portal = new TDesktopPortalPick(
          [this](bool Ok, TColor Color) {
            if (Ok) {
              Picked(Color);
            } else {
              button_picker->setChecked(false);
              close();
            }
          },
          this);
      // A request that started is remembered, and the picker stays open until the callback
      // arrives. One that did not start is deleted, the button is released and the user is told
      // before the picker closes.
      if (OnStartPortal ? OnStartPortal(*portal) : portal->Start()) {
        PortalPick = portal;
        return;
      }
      delete portal;
      button_picker->setChecked(false);
      const std::string msg = "Picking a colour from the screen is not available here";
      if (OnMessage)
        OnMessage(msg);
      else
        ShowMessage(msg);
      close();
      return;
    }
    ScreenShot = s;
    // The cast holds because TForm_ScreenShot passes itself as the sender, and it does so after
    // storing the colour.
    s->OnMouseUp = [this](TObject* S) { Picked(static_cast<TForm_ScreenShot*>(S)->PickedColor); };
    s->show();
  });
}

void TForm_PickColor::Launch(int32_t x, int32_t y, TObject* Sender) {
  // Only stored, to be handed back through OnPickedColor when a colour is chosen.
  ExtSender = Sender;
  move(x, y);
  show();
  raise();
  Timer1->start();
}

void TForm_PickColor::Timer1Timer() {
  if (isVisible() && !button_picker->isChecked()) {
    Timer1->stop();
    close();
  }
}

void TForm_PickColor::Picked(TColor Color) {
  // Stored before the event so that the handler can read it from the window; closing comes last
  // because it leads to the window's deletion.
  PickedColor = Color;
  if (OnPickedColor) OnPickedColor(ExtSender);
  button_picker->setChecked(false);
  close();
}
