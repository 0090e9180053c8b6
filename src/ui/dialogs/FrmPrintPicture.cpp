/*
 * Places one picture on a page, shows it in a preview that can be dragged, and prints it. The
 * measures live in Layout: edits and drags write into it, and Refresh then carries its state back
 * to the view, the edits and the status text. fRefreshing and fReadingSettings keep that
 * write-back from being taken for new input. Launch has to run first, since Refresh and the
 * handlers of edits and drags do nothing while Layout.fInitialized is false. A change of paper
 * goes through ReadPrinter before Refresh, so that panels and layout agree on the page.
 */
#include "FrmPrintPicture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "ui/main/ScreenAdjust.h"
#include "ui/main/UICommon.h"

namespace {

// Shows the wait cursor for as long as the object lives. Qt stacks override cursors, so each set
// needs its own restore; the destructor gives it on every way out of the scope.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// The printer's page in its own pixels; false when it does not answer.
bool ReadQPrinter(QPrinter& P, TFrmPrint_PrinterInfo& I) {
  if (!P.isValid()) return false;
  const QRectF paper = P.paperRect(QPrinter::DevicePixel);
  const QRectF page = P.pageRect(QPrinter::DevicePixel);
  // A page or paper of less than one pixel counts as no answer, which keeps empty sizes out of the
  // layout's arithmetic.
  if (paper.width() < 1 || paper.height() < 1 || page.width() < 1 || page.height() < 1) return false;
  I.Orientation = P.pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
  // The printable area's offset from the paper's corner, in device pixels.
  const double ox = page.left() - paper.left(), oy = page.top() - paper.top();
  I.Margins.Left = ox;
  I.Margins.Top = oy;
  // Right and Bottom are far edges counted from the paper's top left, not strip widths, and mirror
  // the left and top offsets: paper 5000 wide with an offset of 100 gives Right 4900.
  I.Margins.Right = paper.width() - ox;
  I.Margins.Bottom = paper.height() - oy;
  I.Xpixperinch = P.resolution();
  I.Ypixperinch = P.resolution();
  // The casts drop the fraction, so 4960.7 becomes 4960 and the size does not reach past the real
  // edge.
  I.TotWidth = static_cast<int32_t>(paper.width());
  I.TotHeight = static_cast<int32_t>(paper.height());
  I.PrintWidth = static_cast<int32_t>(page.width());
  I.PrintHeight = static_cast<int32_t>(page.height());
  return true;
}

// A plain child widget does not paint its palette's Window colour by itself; without the auto fill
// the colour set here would not show.
void SetBackground(QWidget* W, const QColor& C) {
  QPalette pal = W->palette();
  pal.setColor(QPalette::Window, C);
  W->setPalette(pal);
  W->setAutoFillBackground(true);
}

// Two lines: the sizes of picture and paper wrap below a narrow page.
constexpr int32_t kStatusHeight = 34;

}  // namespace

// ------------------------------------------------------------------ the page view

TFrmPrint_PageView::TFrmPrint_PageView(QWidget* Parent) : QWidget(Parent) {
  // The origin is the image point seen at the widget's top left corner. It may be negative, which
  // leaves white to the left of or above the image.
  setObjectName(QStringLiteral("Image1"));
  setCursor(Qt::OpenHandCursor);
}

void TFrmPrint_PageView::SetPicture(const QImage& Image) {
  fImage = Image;
  update();
}

// The callback runs for each call, even when the origin stays the same. A listener that sets the
// origin itself must guard against being called again, as ViewChanged does with fRefreshing.
void TFrmPrint_PageView::SetViewOrigin(QPoint Origin) {
  fOrigin = Origin;
  update();
  if (OnViewChange) OnViewChange();
}

void TFrmPrint_PageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // The minus turns the origin into a shift: with origin (30, 20) the image is drawn at (-30,
  // -20), so its point (30, 20) lands in the corner.
  if (!fImage.isNull()) p.drawImage(-fOrigin, fImage);
}

void TFrmPrint_PageView::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  fDragging = true;
  fDragStart = Event->position().toPoint();
  // Moves are measured from the origin at the press and not from the last move, so a correction
  // made by the listener in between does not add up over the drag.
  fOriginAtDrag = fOrigin;
}

void TFrmPrint_PageView::mouseMoveEvent(QMouseEvent* Event) {
  if (!fDragging) return;
  // The origin moves against the mouse so that the picture follows the hand: origin 50, pressed at
  // 100 and moved to 130 gives 50 - 30 = 20.
  SetViewOrigin(fOriginAtDrag - (Event->position().toPoint() - fDragStart));
}

void TFrmPrint_PageView::mouseReleaseEvent(QMouseEvent*) { fDragging = false; }

// ------------------------------------------------------------------ the dialog

TFormPrintPicture::TFormPrintPicture(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::WindowStaysOnTopHint), fPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setObjectName(QStringLiteral("FormPrintPicture"));
  setWindowTitle(QStringLiteral("Print Picture"));
  // Closing deletes the dialog, so it must be created with new, and a pointer to it must not be
  // used after the close.
  setAttribute(Qt::WA_DeleteOnClose, true);

  fPreviewArea = new QWidget(this);
  fPreviewArea->setObjectName(QStringLiteral("Panel_Preview"));
  fPreviewArea->setMinimumSize(300, 300);
  // The preview area is resized by the window's layout; the filter lets this dialog see that and
  // fit the page anew.
  fPreviewArea->installEventFilter(this);
  Panel_Print = new QWidget(fPreviewArea);
  Panel_Print->setObjectName(QStringLiteral("Panel_Print"));
  SetBackground(Panel_Print, Qt::white);
  // The strips are children of the page panel, so their places count from the page's corner.
  // Image1 is created after them and therefore lies above them.
  auto margin = [this](const char* Name) {
    auto* m = new QWidget(Panel_Print);
    m->setObjectName(QString::fromLatin1(Name));
    SetBackground(m, QColor(225, 225, 225));
    return m;
  };
  Panel_MarginLeft = margin("Panel_MarginLeft");
  Panel_MarginRight = margin("Panel_MarginRight");
  Panel_MarginTop = margin("Panel_MarginTop");
  Panel_MarginBottom = margin("Panel_MarginBottom");
  Image1 = new TFrmPrint_PageView(Panel_Print);
  Image1->OnViewChange = [this] { ViewChanged(); };
  StatusBar1 = new QLabel(fPreviewArea);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

  auto* options = new QWidget(this);
  options->setObjectName(QStringLiteral("Panel_Options"));
  Button_Center = new QPushButton(QStringLiteral("Center"), options);
  Button_Center->setObjectName(QStringLiteral("Button_Center"));
  Button_Fit = new QPushButton(QStringLiteral("Fit"), options);
  Button_Fit->setObjectName(QStringLiteral("Button_Fit"));
  Button_Settings = new QPushButton(QStringLiteral("Settings"), options);
  Button_Settings->setObjectName(QStringLiteral("Button_Settings"));
  auto* toolbar = new QHBoxLayout;
  toolbar->addStretch(1);
  for (QPushButton* b : {Button_Center, Button_Fit, Button_Settings}) toolbar->addWidget(b);
  toolbar->addStretch(1);

  // The box holds percent with one decimal while the layout keeps a factor; Refresh multiplies by
  // 100 on the way out.
  FloatEdit_Scale = new QDoubleSpinBox(options);
  FloatEdit_Scale->setObjectName(QStringLiteral("FloatEdit_Scale"));
  FloatEdit_Scale->setRange(1, 1000);
  FloatEdit_Scale->setDecimals(1);
  FloatEdit_Scale->setSingleStep(5);
  IntEdit_DPI = new QSpinBox(options);
  IntEdit_DPI->setObjectName(QStringLiteral("IntEdit_DPI"));
  IntEdit_DPI->setRange(50, 3000);
  IntEdit_DPI->setSingleStep(5);
  // Negative positions are allowed, so a picture can start left of or above the origin. The number
  // of decimals depends on the unit and is set in Refresh.
  auto position = [options](const char* Name) {
    auto* e = new QDoubleSpinBox(options);
    e->setObjectName(QString::fromLatin1(Name));
    e->setRange(-10000, 10000);
    e->setSingleStep(0.5);
    return e;
  };
  IntEdit_X = position("IntEdit_X");
  IntEdit_Y = position("IntEdit_Y");
  ComboBox_Units = new QComboBox(options);
  ComboBox_Units->setObjectName(QStringLiteral("ComboBox_Units"));
  ComboBox_Units->addItems({QStringLiteral("Inch"), QStringLiteral("cm"), QStringLiteral("mm")});
  auto* orientation = new QGroupBox(options);
  orientation->setObjectName(QStringLiteral("RadioGroup_Orientation"));
  Radio_Portrait = new QRadioButton(QStringLiteral("Portrait"), orientation);
  Radio_Landscape = new QRadioButton(QStringLiteral("Landscape"), orientation);
  Radio_Portrait->setChecked(true);
  auto* ol = new QHBoxLayout(orientation);
  ol->addWidget(Radio_Portrait);
  ol->addWidget(Radio_Landscape);
  CheckBox_CorrectGamma = new QCheckBox(QStringLiteral("Correct Gamma"), options);
  CheckBox_CorrectGamma->setObjectName(QStringLiteral("CheckBox_CorrectGamma"));
  CheckBox_CorrectGamma->setToolTip(QStringLiteral("Adjust Gamma for Printing (to ensure deep shadows tones)"));
  CheckBox_MultiplePictures = new QCheckBox(QStringLiteral("Multiple Copies"), options);
  CheckBox_MultiplePictures->setObjectName(QStringLiteral("CheckBox_MultiplePictures"));
  Button_Print = new QPushButton(QStringLiteral("Print"), options);
  Button_Print->setObjectName(QStringLiteral("Button_Print"));
  Button_Exit = new QPushButton(QStringLiteral("Exit"), options);
  Button_Exit->setObjectName(QStringLiteral("Button_Exit"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("% Scale"), FloatEdit_Scale);
  form->addRow(QStringLiteral("Dpi"), IntEdit_DPI);
  form->addRow(QStringLiteral("Left"), IntEdit_X);
  form->addRow(QStringLiteral("Top"), IntEdit_Y);
  form->addRow(ComboBox_Units);
  auto* ol2 = new QVBoxLayout(options);
  ol2->addLayout(toolbar);
  ol2->addLayout(form);
  ol2->addWidget(orientation);
  ol2->addWidget(CheckBox_CorrectGamma);
  ol2->addWidget(CheckBox_MultiplePictures);
  ol2->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_Print);
  buttons->addWidget(Button_Exit);
  ol2->addLayout(buttons);

  auto* main = new QHBoxLayout(this);
  main->addWidget(fPreviewArea, 1);
  main->addWidget(options);

  // The background takes the display colour of the program's options; the options' text stays
  // readable on it.
  const QColor back = TColorToQColor(DisplayBackColor(GlobalOptions ? GlobalOptions->Opt_Appearence_DisplayColor : 0));
  SetBackground(fPreviewArea, back);
  SetBackground(options, back);
  QPalette op = options->palette();
  // The red part alone decides: from 90 up the text is black, below that it is the inverse of the
  // background, so (60, 60, 60) gets text of (195, 195, 195).
  const QColor text = back.red() >= 90 ? QColor(Qt::black) : QColor(255 - back.red(), 255 - back.green(), 255 - back.blue());
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) op.setColor(role, text);
  options->setPalette(op);
  StatusBar1->setPalette(op);

  SR_AdjustForm(this, 760, 560, false, false);

  // valueChanged also fires when Refresh sets the boxes, and ApplyEditChange drops those calls.
  // The last argument tells whether the work bitmap must be rendered anew: a new place or unit
  // reuses it, a new scale or resolution does not.
  connect(IntEdit_X, &QDoubleSpinBox::valueChanged, this,
          [this](double V) { ApplyEditChange([this, V] { Layout.SetLeftFromEdit(V); }, false); });
  connect(IntEdit_Y, &QDoubleSpinBox::valueChanged, this,
          [this](double V) { ApplyEditChange([this, V] { Layout.SetTopFromEdit(V); }, false); });
  connect(ComboBox_Units, &QComboBox::currentIndexChanged, this,
          [this](int I) { ApplyEditChange([this, I] { Layout.SetUnits(I); }, false); });
  connect(FloatEdit_Scale, &QDoubleSpinBox::valueChanged, this,
          [this](double V) { ApplyEditChange([this, V] { Layout.SetScalePercent(V); }, true); });
  connect(IntEdit_DPI, &QSpinBox::valueChanged, this,
          [this](int V) { ApplyEditChange([this, V] { Layout.SetDpi(V); }, true); });
  // clicked comes from the user and not from setChecked, so these handlers need no reading guard.
  connect(Radio_Portrait, &QRadioButton::clicked, this, [this] { RadioGroup_OrientationClick(); });
  connect(Radio_Landscape, &QRadioButton::clicked, this, [this] { RadioGroup_OrientationClick(); });
  connect(Button_Settings, &QPushButton::clicked, this, [this] { Button_SettingsClick(); });
  connect(CheckBox_MultiplePictures, &QCheckBox::clicked, this, [this] { CheckBox_MultiplePicturesClick(); });
  connect(CheckBox_CorrectGamma, &QCheckBox::clicked, this, [this] { CheckBox_CorrectGammaClick(); });
  connect(Button_Center, &QPushButton::clicked, this, [this] { Center(); });
  connect(Button_Fit, &QPushButton::clicked, this, [this] { Fit(); });
  connect(Button_Print, &QPushButton::clicked, this, [this] { Button_PrintClick(); });
  connect(Button_Exit, &QPushButton::clicked, this, [this] { close(); });

  // The layout asks for the page through this hook and gets the state of fPrinter at that moment,
  // including an orientation or paper set since the last reading.
  Layout.OnReadPrinter = [this](TFrmPrint_PrinterInfo& I) { return ReadQPrinter(*fPrinter, I); };
  // The project's resolution follows the print resolution.
  Layout.OnResolutionChanged = [](int32_t Dpi) {
    // Without an open project there is nothing to carry the resolution to; the layout keeps its
    // own value.
    if (!CurProject) return;
    CurProject->userxpixperinch = Dpi;
    CurProject->userypixperinch = Dpi;
  };
}

// Defined here because the header only declares QPrinter, and unique_ptr needs the full type to
// delete it.
TFormPrintPicture::~TFormPrintPicture() = default;

bool TFormPrintPicture::TestPrinterAccess() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    TFrmPrint_PrinterInfo info;
    if (ReadQPrinter(*fPrinter, info)) return true;
    // No wait after the last try, as nothing would follow it.
    if (attempt == 4) break;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      QThread::msleep(20);
    }
  }
  Dialogs_Ask(OnAsk, "Printer Access is denied. Please check Zarvo Lumigrafter is not being limited by your Firewall Software",
              mtWarning, MsgDlgButtons({mbOK}));
  return false;
}

// Bmp is the picture to print. The window is shown and its events handled first, because the
// layout is set up from the preview area's real width and height, which are known only after the
// window has been laid out.
void TFormPrintPicture::Launch(const TBitmap& Bmp) {
  show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  TestPrinterAccess();
  // Without a project the resolution starts at 72.
  Layout.Initialize(Bmp, CurProject ? CurProject->userxpixperinch : 72, fPreviewArea->width(), fPreviewArea->height(),
                    kStatusHeight);
  PlacePreviewPanels();
  Refresh(true);
  // A picture larger than the printable view in either direction is scaled to fit; a smaller one
  // keeps its scale and is only centered.
  if (Layout.fDisplayInfo.ActualWidth > Image1->width() || Layout.fDisplayInfo.ActualHeight > Image1->height())
    Fit();
  else
    Center();
}

// Reads the page again for the area's present size and moves the panels. It does not render: a
// caller that wants the preview to match follows with Refresh(true).
void TFormPrintPicture::ReadPrinter() {
  Layout.ReadPrinterInfo(fPreviewArea->width(), fPreviewArea->height(), kStatusHeight);
  PlacePreviewPanels();
}

void TFormPrintPicture::PlacePreviewPanels() {
  const TFrmPrint_PreviewGeometry& g = Layout.fPreview;
  Panel_Print->setGeometry(g.PageLeft, g.PageTop, g.PageWidth, g.PageHeight);
  // The side strips have the page's full height and the other two its full width, so they overlap
  // in the corners, which does not show as they share one colour.
  Panel_MarginLeft->setGeometry(0, 0, g.MarginLeft, g.PageHeight);
  Panel_MarginRight->setGeometry(g.PageWidth - g.MarginRight, 0, g.MarginRight, g.PageHeight);
  Panel_MarginTop->setGeometry(0, 0, g.PageWidth, g.MarginTop);
  Panel_MarginBottom->setGeometry(0, g.PageHeight - g.MarginBottom, g.PageWidth, g.MarginBottom);
  // The view fills what the strips leave: a page 400 wide with margins 10 and 15 gives 375,
  // starting at 10. Margins that eat the whole page still leave one pixel, so the view is not
  // empty.
  Image1->setGeometry(g.MarginLeft, g.MarginTop, std::max(1, g.PageWidth - g.MarginLeft - g.MarginRight),
                      std::max(1, g.PageHeight - g.MarginTop - g.MarginBottom));
  // The sizes take the preview's whole width, not only the page's.
  StatusBar1->setWordWrap(true);
  StatusBar1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  StatusBar1->setGeometry(0, g.PageTop + g.PageHeight, fPreviewArea->width(), kStatusHeight);
}

// Brings the view, the status text and the edits in line with the layout. NewPreview renders the
// work bitmap again; false is enough when only the place has changed. The guard ends calls that
// come back in through the view or the edits.
void TFormPrintPicture::Refresh(bool NewPreview) {
  if (!Layout.fInitialized || fRefreshing) return;
  fRefreshing = true;
  if (NewPreview) {
    const std::unique_ptr<TBitmap> work = Layout.RenderPreview();
    Image1->SetPicture(Bitmap_ToQImage(*work));
  }
  StatusBar1->setText(QStr(Layout.StatusText()));
  // Must be set before the first edit is touched: a change of decimals may already round the value
  // and raise valueChanged.
  fReadingSettings = true;
  const TFrmPrint_PrintLayoutInfo& l = Layout.fPrintLayoutInfo;
  // Decimals go before the values, since the box rounds a value to the decimals it has when it is
  // set.
  IntEdit_X->setDecimals(l.Units_dec);
  IntEdit_Y->setDecimals(l.Units_dec);
  IntEdit_X->setValue(Layout.EditLeft());
  IntEdit_Y->setValue(Layout.EditTop());
  // The picture where the edits put it; the view follows without being taken as a drag.
  Layout.PlaceFromEdits();
  Image1->SetViewOrigin(QPoint(Layout.ViewOriginForPicture().X, Layout.ViewOriginForPicture().Y));
  FloatEdit_Scale->setValue(l.ScaleFactor * 100);
  IntEdit_DPI->setValue(l.DPI);
  ComboBox_Units->setCurrentIndex(l.Units);
  fReadingSettings = false;
  fRefreshing = false;
}

// Common path of all edits: change the layout, then show the result. Without a usable printer the
// change is not applied, and the number just stays in its box.
void TFormPrintPicture::ApplyEditChange(const std::function<void()>& Change, bool NewPreview) {
  if (fReadingSettings || !Layout.fInitialized || !Layout.fPrinterOk) return;
  Change();
  Refresh(NewPreview);
}

// Turns a moved view into a new picture place. The layout has the last word: Refresh reads the
// place back from it, fills the edits and sets the view's origin again. Center relies on this path
// too.
void TFormPrintPicture::ViewChanged() {
  if (fRefreshing || fReadingSettings || !Layout.fInitialized || !Layout.fPrinterOk) return;
  const QPoint o = Image1->ViewOrigin();
  const TPoint pt = Layout.PictureFromViewOrigin(TPoint{o.x(), o.y()});
  Layout.SetDragged(pt.X, pt.Y);
  Refresh(false);
}

// Sets only the view's origin; the picture's place in the layout follows through OnViewChange and
// ViewChanged.
void TFormPrintPicture::Center() {
  if (!Layout.fInitialized) return;
  const TPoint o = Layout.CenterViewOrigin(Image1->width(), Image1->height());
  Image1->SetViewOrigin(QPoint(o.X, o.Y));
}

void TFormPrintPicture::Fit() {
  if (!Layout.fInitialized || !Layout.fPrinterOk) return;
  const double scale = Layout.FitScale(Image1->width(), Image1->height());
  {
    // The box rounds to one decimal, the layout gets the full value: a factor of 0.33333 shows
    // 33.3 but is stored as 33.333. Without the blocker the box would first send its rounded
    // number and render the preview a second time.
    const QSignalBlocker b(FloatEdit_Scale);
    FloatEdit_Scale->setValue(scale * 100);
  }
  Layout.SetScalePercent(scale * 100);
  Refresh(true);
  Center();
}

// Hands the two check boxes to the layout for the bitmap that is printed. Does nothing without a
// usable printer, so code that reads the result checks fPrinterOk first.
void TFormPrintPicture::PrepareBitmap() {
  if (!Layout.fPrinterOk) return;
  THourglass busy;
  Layout.PrepareBitmap(CheckBox_MultiplePictures->isChecked(), CheckBox_CorrectGamma->isChecked());
}

void TFormPrintPicture::RadioGroup_OrientationClick() {
  // The printer must have the new orientation before ReadPrinter, which takes the page's size from
  // it.
  fPrinter->setPageOrientation(Radio_Landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
  ReadPrinter();
  Refresh(true);
  Center();
}

void TFormPrintPicture::Button_SettingsClick() {
  QPageSetupDialog dlg(fPrinter.get(), this);
  // Paper and margins may have changed, so accepting needs the same reading, rendering and
  // centering as a new orientation.
  if (dlg.exec() == QDialog::Accepted) RadioGroup_OrientationClick();
}

void TFormPrintPicture::CheckBox_MultiplePicturesClick() {
  PrepareBitmap();
  Refresh(true);
  if (CheckBox_MultiplePictures->isChecked()) {
    const TFrmPrint_DisplayInfo& d = Layout.fDisplayInfo;
    // With copies the origin comes from the layout's page and picture sizes instead of
    // CenterViewOrigin: a page of 1000 and a picture of 400 give 300.
    Image1->SetViewOrigin(QPoint((d.PageWidth - d.ActualWidth) / 2, (d.PAgeHeight - d.ActualHeight) / 2));
  } else {
    Center();
  }
}

void TFormPrintPicture::CheckBox_CorrectGammaClick() {
  PrepareBitmap();
  Refresh(true);
}

// Prints in a fixed order: printer setup, reading the page, print rectangle, bitmap, painting.
// Each step uses what the one before it left in the layout. True means that the painter opened and
// closed the print job without error.
bool TFormPrintPicture::Button_PrintClick() {
  if (!Layout.fInitialized) return false;
  if (OnPreparePrinter) {
    if (!OnPreparePrinter(*fPrinter)) return false;
  } else {
    QPrintDialog dlg(fPrinter.get(), this);
    if (dlg.exec() != QDialog::Accepted) return false;
  }
  // The setup may have changed the paper: the layout keeps its place on the printable area.
  ReadPrinter();
  if (!Layout.fPrinterOk) return false;
  Layout.ComputePrintRect();
  PrepareBitmap();
  const TFrmPrint_PrintLayoutInfo& l = Layout.fPrintLayoutInfo;
  // Only valid after PrepareBitmap; the fPrinterOk test above makes sure that it did not return
  // early.
  const QImage image = Bitmap_ToQImage(*Layout.fBMPInfo.BMP);
  QPainter p;
  if (!p.begin(fPrinter.get())) return false;
  // The rectangle is in the printer's pixels, and the image is stretched to fill it whatever its
  // own size.
  p.drawImage(QRect(l.Left, l.Top, l.width, l.height), image);
  const bool ok = p.end();
  // The chosen paper may differ from the one shown before, so the preview is rendered for it.
  Refresh(true);
  return ok;
}

void TFormPrintPicture::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Spontaneous show events come from the window system, such as restoring a minimized window, and
  // are not an opening.
  if (!Event->spontaneous() && ONChildOpen) ONChildOpen(this);
}

void TFormPrintPicture::closeEvent(QCloseEvent* Event) {
  // The flag is set before the callback, so a handler that closes the dialog again does not get a
  // second notice.
  if (!fClosing) {
    fClosing = true;
    if (OnChildClose) OnChildClose(this);
  }
  QWidget::closeEvent(Event);
}

bool TFormPrintPicture::eventFilter(QObject* Watched, QEvent* Event) {
  // Before Launch has set up the layout there is no page to fit. The event is passed on in all
  // cases, so the area still handles its own resize.
  if (Watched == fPreviewArea && Event->type() == QEvent::Resize && Layout.fInitialized && !fRefreshing) {
    ReadPrinter();
    Refresh(true);
  }
  return QWidget::eventFilter(Watched, Event);
}
