/*
 * Frames a floating tool window whose caption strip, buttons and body are placed by hand in
 * LayoutFrame rather than by a Qt layout. The strip hands its mouse events to the window, which
 * moves itself and tells its owner through the callbacks. Rolling only changes the height: down
 * goes to RolledDownHeight, up to the strip's height, and both store the state through
 * WriteRolledDown. RollForRoom uses the same two methods under a flag that keeps the setting
 * untouched. InitTitle must run while the window has its full height, because it records that
 * height as the one to roll down to.
 */
#include "ToolWindow.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "ScreenAdjust.h"
#include "UICommon.h"
#include "editor/core/UReg.h"
#include "platform/Graphics.h"

// ------------------------------------------------------------------ caption strip

TZarvo_CaptionStrip::TZarvo_CaptionStrip(TZarvo_ToolWindow* Owner) : QWidget(Owner), fOwner(Owner) {
  setObjectName(QStringLiteral("Panel_MoveForm"));
}

void TZarvo_CaptionStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!fOwner->OnToolPaintCaption) {
    p.fillRect(rect(), palette().button());
    return;
  }
  // The painter draws on a canvas of the strip's size, which then becomes the strip.
  TBitmap bmp;
  // One of the two formats Bitmap_ToQImage converts; with another the strip would stay blank.
  bmp.SetPixelFormat(pf24bit);
  // A strip without a size yet still gets a 1 x 1 bitmap, while the painter is told the real size.
  bmp.SetSize(std::max(width(), 1), std::max(height(), 1));
  TCanvas* cv = bmp.Canvas();
  cv->Brush()->SetColor(QColorToTColor(palette().button().color()));
  cv->FillRect(TRect{0, 0, bmp.Width(), bmp.Height()});
  // Bold and fTitleFontSize as in InitTitle, so that the title sizes measured there fit the text
  // drawn here.
  cv->Font()->SetStyle(cv->Font()->Style() | fsBold);
  cv->Font()->SetSize(fOwner->fTitleFontSize);
  fOwner->OnToolPaintCaption(fOwner, cv, TRect{0, 0, width(), height()}, fOwner->fTitle);
  p.drawImage(0, 0, Bitmap_ToQImage(bmp));
}

void TZarvo_CaptionStrip::mousePressEvent(QMouseEvent* Event) {
  // Screen coordinates, because the strip travels with the window and a position inside it would
  // shift with every move.
  fOwner->MoveForm_MouseDown(Event->globalPosition().toPoint());
}

void TZarvo_CaptionStrip::mouseMoveEvent(QMouseEvent* Event) {
  fOwner->MoveForm_MouseMove(Event->globalPosition().toPoint());
}

void TZarvo_CaptionStrip::mouseReleaseEvent(QMouseEvent*) { fOwner->MoveForm_MouseUp(); }

void TZarvo_CaptionStrip::mouseDoubleClickEvent(QMouseEvent*) {
  if (fOwner->RollOnDoubleClick()) fOwner->SpeedButton_roll->click();
}

// ------------------------------------------------------------------ window

TZarvo_ToolWindow::TZarvo_ToolWindow(const std::string& Caption, int32_t DesignClientHeight, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStr(Caption));
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Anchored beside the display the window is a child widget, which paints no background of its
  // own: without this the display would show through its empty parts.
  setAutoFillBackground(true);
  Panel_FormArea = new QWidget(this);
  Panel_FormArea->setObjectName(QStringLiteral("Panel_FormArea"));
  Panel_Top = new QWidget(Panel_FormArea);
  Panel_Top->setObjectName(QStringLiteral("Panel_Top"));
  // The strip's constructor wants the tool window itself, so it is made on the window and then
  // moved into Panel_Top; fOwner still points to the window.
  Panel_MoveForm = new TZarvo_CaptionStrip(this);
  Panel_MoveForm->setParent(Panel_Top);
  SpeedButton_roll = new QToolButton(Panel_MoveForm);
  SpeedButton_roll->setObjectName(QStringLiteral("SpeedButton_roll"));
  SpeedButton_roll->setAutoRaise(true);
  SpeedButton_roll->setArrowType(Qt::UpArrow);
  SpeedButton_Close = new QToolButton(Panel_MoveForm);
  SpeedButton_Close->setObjectName(QStringLiteral("SpeedButton_Close"));
  SpeedButton_Close->setAutoRaise(true);
  SpeedButton_Close->setText(QStringLiteral("x"));
  connect(SpeedButton_roll, &QToolButton::clicked, this, [this] { SpeedButton_rollClick(); });
  connect(SpeedButton_Close, &QToolButton::clicked, this, [this] { close(); });
  Panel_Body = new QWidget(Panel_FormArea);
  Panel_Body->setObjectName(QStringLiteral("Panel_Body"));
  resize(DesignClientWidth, DesignClientHeight);
  // Inside the constructor this runs the base LayoutFrame and BottomGripHeight; the overrides of a
  // derived class count from the next layout on.
  LayoutFrame();
}

TZarvo_ToolWindow::~TZarvo_ToolWindow() {
  // A box holding typed text gives its value while the widgets are taken down, after the window's
  // own part is gone: nothing of its children may reach it any more.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

void TZarvo_ToolWindow::InitTitle(bool bComputeWidth) {
  // The program's fonts and colours (the palettes keep their size).
  SR_AdjustForm(this, SR_DesignWidth, SR_DesignHeight, false, false);
  fTitle = windowTitle().toStdString();
  // pointSize() is -1 for a font set in pixels; 8 stands in then.
  fTitleFontSize = font().pointSize() > 0 ? font().pointSize() : 8;
  // Needed only for its canvas, on which the title is measured.
  TBitmap probe;
  probe.SetPixelFormat(pf24bit);
  probe.SetSize(1, 1);
  TCanvas* cv = probe.Canvas();
  cv->Font()->SetStyle(cv->Font()->Style() | fsBold);
  cv->Font()->SetSize(fTitleFontSize);
  fTitleHeight = cv->TextHeight(fTitle);
  if (bComputeWidth) fTitleWidth = cv->TextWidth(fTitle);
  fmovingForm = false;
  RolledDown = true;
  RolledDownHeight = ClientHeight();
}

void TZarvo_ToolWindow::SetClientHeight(int32_t Value) {
  resize(width(), std::max(Value, 1));
  // A window not shown yet gets its resize event only when shown: its parts are placed now.
  LayoutFrame();
}

int32_t TZarvo_ToolWindow::RolledUpHeight() const { return Panel_Top->height(); }

void TZarvo_ToolWindow::WriteRolledDown(bool Value) {
  // Both roll methods end here, also when RollForRoom calls them; then neither the mark nor the
  // stored setting may change.
  if (fRollingForRoom) return;
  // The user's own roll: the window keeps it whatever room there is.
  fRolledUpForRoom = false;
  Reg_WriteBool(ClassName(), "rolled_down", Value);
}

void TZarvo_ToolWindow::RollForRoom(bool Down) {
  fRollingForRoom = true;
  if (Down)
    RollTheFormDown();
  else
    RollTheFormUp();
  fRollingForRoom = false;
  // Set after the roll: true once rolled up for room, false once rolled down again. A later click
  // on the roll button clears it through WriteRolledDown.
  fRolledUpForRoom = !Down;
}

void TZarvo_ToolWindow::RollTheFormDown() {
  // The height changes before RolledDown does, so a resize handler run by this call still sees the
  // old state.
  SetClientHeight(RolledDownHeight);
  RolledDown = true;
  SpeedButton_roll->setArrowType(Qt::UpArrow);
  WriteRolledDown(true);
}

void TZarvo_ToolWindow::RollTheFormUp() {
  // The present height is not saved here; rolling down returns to whatever RolledDownHeight holds.
  SetClientHeight(RolledUpHeight());
  RolledDown = false;
  SpeedButton_roll->setArrowType(Qt::DownArrow);
  WriteRolledDown(false);
}

void TZarvo_ToolWindow::SpeedButton_rollClick() {
  if (RolledDown)
    RollTheFormUp();
  else
    RollTheFormDown();
}

void TZarvo_ToolWindow::MoveForm_MouseDown(QPoint ScreenPos) {
  fmovingForm = true;
  fDownPoint = ScreenPos;
}

void TZarvo_ToolWindow::MoveForm_MouseMove(QPoint ScreenPos) {
  if (!fmovingForm) return;
  // Only the step since the last event is added: window at x 100, last point 300, mouse now at 310
  // gives 110. A place altered by the move handler is thus the start of the next step.
  int32_t x = this->x() + ScreenPos.x() - fDownPoint.x();
  int32_t y = this->y() + ScreenPos.y() - fDownPoint.y();
  if (OnToolWindowMove) OnToolWindowMove(this, x, y);
  move(x, y);
  if (OnToolWindowDisplace) OnToolWindowDisplace(this);
  fDownPoint = ScreenPos;
}

void TZarvo_ToolWindow::MoveForm_MouseUp() { fmovingForm = false; }

void TZarvo_ToolWindow::LayoutFrame() {
  const int32_t w = width(), h = height();
  const int32_t grip = BottomGripHeight();
  Panel_FormArea->setGeometry(0, 0, w, h);
  Panel_Top->setGeometry(0, 0, w, CaptionStripHeight);
  Panel_MoveForm->setGeometry(0, 0, w, CaptionStripHeight);
  // At width 212 the buttons are 16 pixels square, close at x 195 and roll at x 178, which leaves
  // one pixel between them and one at the right edge.
  const int32_t b = CaptionStripHeight - 2;
  SpeedButton_Close->setGeometry(w - b - 1, 1, b, b);
  SpeedButton_roll->setGeometry(w - 2 * b - 2, 1, b, b);
  // Rolled up to 18 pixels nothing is left for the body: the height is held at 0 and the body
  // hidden.
  const int32_t bodyH = std::max(h - CaptionStripHeight - grip, 0);
  Panel_Body->setGeometry(0, CaptionStripHeight, w, bodyH);
  Panel_Body->setVisible(bodyH > 0);
}

void TZarvo_ToolWindow::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  static int64_t shown = 0;
  // One counter serves all tool windows. Shows that come from the window system, such as a restore
  // after minimising, do not make a window the latest.
  if (!Event->spontaneous()) fShownOrder = ++shown;
  if (OnToolWindowOpen) OnToolWindowOpen(this, ClassName());
}

void TZarvo_ToolWindow::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  // Minimising the whole application also hides tool windows: only a real hide counts.
  if (Event->spontaneous()) return;
  if (OnToolWindowClose) OnToolWindowClose(this, ClassName());
}

void TZarvo_ToolWindow::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  LayoutFrame();
  if (OnToolWindowResize) OnToolWindowResize(this);
}

void TZarvo_ToolWindow::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange) Panel_MoveForm->update();
}
