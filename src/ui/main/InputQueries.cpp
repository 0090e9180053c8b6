/*
 * Builds small modal dialogs in code and wraps each in an InputQuery function that copies the
 * options into the controls, runs the form and writes the answers back only when it was accepted.
 * Placement is shared: Run stores the wanted point in one event filter, which moves the form when
 * it is shown or activated. Typed numbers are parsed and clamped again on the way out, whatever
 * the edit box did with them. The timed message is the exception: a single modeless popup, reused
 * while it is open, that closes itself by timer.
 */
#include "InputQueries.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "FSpin.h"
#include "FontListBox.h"
#include "ScreenAdjust.h"
#include "Slider.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "editor/core/Zarvo_types.h"
#include "platform/Messages.h"

// The popup deletes itself on closing, and the QPointer then turns null; that is how later code
// learns that a new one is needed.
QPointer<TFormTimedInfo> FormTimedInfo;

namespace {

constexpr int32_t kUnset = Unset_Value;

// The one placement filter shared by all the forms. It is created on first use, so a query made
// after InputQueries_Finalize simply creates it again.
std::unique_ptr<TInputQueryModalHandler> gModalHandler;

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int Round(double V) { return static_cast<int>(std::nearbyint(V)); }

// Row only positions the button; Parent owns and deletes it.
QPushButton* AddButton(QBoxLayout* Row, QWidget* Parent, const char* Name, const char* Text) {
  auto* b = new QPushButton(QString::fromLatin1(Text), Parent);
  b->setObjectName(QString::fromLatin1(Name));
  Row->addWidget(b);
  return b;
}

// An "Ok" / "Cancel" row at the bottom right.
void OkCancelRow(QDialog* Form, QBoxLayout* Main, QPushButton*& Ok, QPushButton*& Cancel) {
  // The two buttons end exec() through accept and reject, and Run turns that result into true or
  // false. Ok is the default button, so Enter accepts.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  Ok = AddButton(row, Form, "ButtonOk", "Ok");
  Cancel = AddButton(row, Form, "ButtonCancel", "Cancel");
  Ok->setDefault(true);
  QObject::connect(Ok, &QPushButton::clicked, Form, &QDialog::accept);
  QObject::connect(Cancel, &QPushButton::clicked, Form, &QDialog::reject);
  Main->addLayout(row);
}

TFSpinEdit* NewSpinEdit(QWidget* Parent, const QString& Name) {
  auto* e = new TFSpinEdit(Parent);
  e->setObjectName(Name);
  e->setMinimumWidth(100);
  return e;
}

// The limits go in before the value, so that any range check the control makes on the value uses
// the new range and not the one it had before.
void SetUpSpin(TFSpinEdit* E, const TInputQueryOptions& O) {
  E->SetMinValue(O.MinValue);
  E->SetMaxValue(O.MaxValue);
  E->SetIncrement(O.Increment);
  E->SetValue(O.Value);
}

// Works from the text in the box instead of the control's Value, so the number is parsed and
// limited here even if the user left the box half edited.
double SpinAnswer(const TFSpinEdit* E, const TInputQueryOptions& O) {
  return InputQuery_ClampValue(E->Text(), O.MinValue, O.MaxValue);
}

// Gives the form its designed size (at least what its layout needs), fits it to the screen when
// asked and fixes the size.
void FinishForm(QDialog* Form, QSize Designed, bool Adjust) {
  // The larger of the two is taken per dimension: a design of 280 x 90 with a hint of 300 x 80
  // gives 300 x 90.
  Form->resize(Designed.expandedTo(Form->sizeHint()));
  if (Adjust) SR_AdjustForm(Form, 800, 600, true, true);
  // The size is frozen last, because the fit to the screen may have changed it; the layout's
  // minimum still wins over a smaller result.
  Form->setFixedSize(Form->size().expandedTo(Form->minimumSizeHint()));
}

bool Run(QDialog& Form, const QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  // This must come before exec(), since the filter does its work on the Show event that exec()
  // causes. Cancel, Esc and the close button all come back as false.
  InputQuery_SetFormPosition(&Form, Pt, Kind);
  return Form.exec() == QDialog::Accepted;
}

QSize ScreenSize() {
  // Without a primary screen a size of 800 x 600 is assumed, so the placement arithmetic still has
  // an area to work with.
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().size() : QSize(800, 600);
}

}  // namespace

// ---------------------------------------------------------------- helpers

double InputQuery_ClampValue(const std::string& Text, double MinValue, double MaxValue) {
  // The number is read in the default locale, so the decimal separator is the user's. Unreadable,
  // infinite or NaN text counts as 0 and is then clamped like any other value: with a range of 5
  // to 100, "abc" gives 5 and "250" gives 100. The upper limit is applied last, so it wins if the
  // limits are crossed.
  QLocale loc;
  bool ok = false;
  double v = loc.toDouble(QStr(Text).trimmed(), &ok);
  if (!ok || !std::isfinite(v)) v = 0;
  if (v < MinValue) v = MinValue;
  if (v > MaxValue) v = MaxValue;
  return v;
}

// Rounds to two decimals by way of text, so 3.14159 becomes 3.14. Both conversions use the C
// locale, so the separator written is the one read. A ratio that yields infinity or NaN becomes 0.
double InputQuery_RatioValue(double Value) {
  if (!std::isfinite(Value)) return 0;
  return QString::number(Value, 'f', 2).toDouble();
}

bool InputQuery_IsWebAddress(const std::string& Address) {
  // Strict parsing rejects malformed text instead of repairing it. Scheme and host are both
  // required, so a mailto or file address fails, as does a bare word without a scheme.
  const QUrl url(QStr(Address).trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

std::string InputQuery_StartFolder(const std::string& Folder) {
  // The error_code overload reports an unreadable path as "not a directory" instead of throwing. A
  // missing folder and a path that names a file are treated like an empty one.
  std::error_code ec;
  std::string f = Folder;
  if (!f.empty() && !std::filesystem::is_directory(f, ec)) f.clear();
  if (f.empty()) f = "/";  // the root folder, as a drive's root on other systems
  return f;
}

// ---------------------------------------------------------------- placement

void InputQueries_Initialize() {
  // Repeated calls keep the existing handler, and with it the filters already installed on open
  // forms.
  if (!gModalHandler) gModalHandler = std::make_unique<TInputQueryModalHandler>();
}

void InputQueries_Finalize() { gModalHandler.reset(); }

// Creates the handler when needed, so callers can use the result without a null test.
TInputQueryModalHandler* InputQueryModalHandler() {
  InputQueries_Initialize();
  return gModalHandler.get();
}

// The area that forms are kept inside, counted from 0,0. A maximized main window gives its own
// size less 10 in height; otherwise it is the screen less 60, so 1920 x 1080 gives 1920 x 1020.
QSize InputQuery_UsableArea() {
  if (QWidget* main = Application_MainForm(); main && main->isMaximized())
    return QSize(main->width(), main->height() - 10);
  const QSize s = ScreenSize();
  return QSize(s.width(), s.height() - 60);
}

// Works on one axis at a time. Pos is the form's near edge unless Kind makes it the centre or the
// far edge. With Pos 900, Size 300 and Area 1000, sp_center gives 750, which is pulled back to 700
// so the form ends at the border, while sp_BottomRight gives 600. The clamp to 0 comes last, so a
// form larger than the area still shows its top left corner. An unset Pos returns Current without
// any clamping.
int32_t InputQuery_PlaceCoordinate(int32_t Pos, int32_t Current, int32_t Size, int32_t Area,
                                   TZarvo_FormScreenPositionType Kind) {
  if (Pos == kUnset) return Current;
  int32_t x = Pos;
  if (Kind == sp_center) x -= Size / 2;
  if (Kind == sp_BottomRight) x -= Size;
  x = std::min(x, Area - Size);
  return std::max(x, 0);
}

void TInputQueryModalHandler::HandleModalFormActivate(QWidget* Sender) {
  // Child widgets are left alone, because their positions are relative to the parent and not to
  // the screen.
  if (!Sender || !Sender->isWindow()) return;
  const QSize area = InputQuery_UsableArea();
  // Position and size of the whole window, frame included.
  const QRect frame = Sender->frameGeometry();
  const int x = InputQuery_PlaceCoordinate(ScreenPos.x(), frame.x(), frame.width(), area.width(), ScreenPosType);
  const int y = InputQuery_PlaceCoordinate(ScreenPos.y(), frame.y(), frame.height(), area.height(), ScreenPosType);
  // For a window x() and y() include the frame, so they compare directly with the computed corner;
  // a form already in place is not moved.
  if (x != Sender->x() || y != Sender->y()) Sender->move(x, y);
}

bool TInputQueryModalHandler::eventFilter(QObject* Watched, QEvent* Event) {
  // Activation repeats the placement with the frame size the window has by then. A watched object
  // that is not a widget casts to null, which the handler ignores. The event itself is passed on,
  // so the form still gets it.
  if (Event->type() == QEvent::Show || Event->type() == QEvent::WindowActivate)
    HandleModalFormActivate(qobject_cast<QWidget*>(Watched));
  return QObject::eventFilter(Watched, Event);
}

// There is one stored point and kind for all forms, so call this right before the form is shown; a
// later call replaces the point for forms that are still open too. Installing the same filter
// twice on a form does not make it run twice.
void InputQuery_SetFormPosition(QWidget* Form, const QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TInputQueryModalHandler* h = InputQueryModalHandler();
  h->ScreenPos = Pt;
  h->ScreenPosType = Kind;
  if (Form) Form->installEventFilter(h);
}

// ---------------------------------------------------------------- forms

TInputQueryForm::TInputQueryForm(QWidget* Parent) : QDialog(Parent ? Parent : Application_MainForm()) {
  // CustomizeWindowHint switches off the default decorations, so the title bar and close button
  // have to be asked for by name.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
}

TFormInputQuery_Edit1::TFormInputQuery_Edit1() {
  auto* main = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  SpinEdit1 = NewSpinEdit(this, QStringLiteral("SpinEdit1"));
  row->addWidget(Label1, 1);
  row->addWidget(SpinEdit1);
  main->addLayout(row);
  OkCancelRow(this, main, ButtonOk, ButtonCancel);
  FinishForm(this, QSize(280, 90), true);
}

TFormInputQuery_Edit2::TFormInputQuery_Edit2() {
  auto* main = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  SpinEdit1 = NewSpinEdit(this, QStringLiteral("SpinEdit1"));
  SpinEdit2 = NewSpinEdit(this, QStringLiteral("SpinEdit2"));
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(SpinEdit1, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(SpinEdit2, 1, 1);
  main->addLayout(grid);
  OkCancelRow(this, main, ButtonOk, ButtonCancel);
  // fSetting stops the two boxes from answering each other. With a ratio of 0.333, a first value
  // of 1 sets the second to 0.33; if that change were followed back, 0.33 / 0.333 would turn the
  // user's 1 into 0.99.
  SpinEdit1->OnChange = [this](TObject*) {
    if (!fSetting && preserveratio) SpinEdit1Change();
  };
  SpinEdit2->OnChange = [this](TObject*) {
    if (!fSetting && preserveratio) SpinEdit2Change();
  };
  FinishForm(this, QSize(280, 120), true);
}

// ratio is the second value over the first: 200 with a ratio of 0.5 puts 100 in the second box.
void TFormInputQuery_Edit2::SpinEdit1Change() {
  fSetting = true;
  SpinEdit2->SetValue(InputQuery_RatioValue(SpinEdit1->Value() * ratio));
  fSetting = false;
}

// The inverse of SpinEdit1Change: 100 typed in the second box with a ratio of 0.5 puts 200 in the
// first.
void TFormInputQuery_Edit2::SpinEdit2Change() {
  if (ratio == 0) return;  // no way back from a zero ratio
  fSetting = true;
  SpinEdit1->SetValue(InputQuery_RatioValue(SpinEdit2->Value() / ratio));
  fSetting = false;
}

TFormInputQuery_Edit3::TFormInputQuery_Edit3() {
  auto* main = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  for (int i = 0; i < 3; ++i) {
    Labels[i] = new QLabel(this);
    Labels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    SpinEdits[i] = NewSpinEdit(this, QStringLiteral("SpinEdit%1").arg(i + 1));
    grid->addWidget(Labels[i], i, 0);
    grid->addWidget(SpinEdits[i], i, 1);
  }
  main->addLayout(grid);
  OkCancelRow(this, main, ButtonOk, ButtonCancel);
  FinishForm(this, QSize(280, 150), false);
}

TFormInputQuery_Edit4::TFormInputQuery_Edit4() {
  auto* main = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const char* names[4] = {"Left", "Right", "Top", "Bottom"};
  for (int i = 0; i < 4; ++i) {
    Labels[i] = new QLabel(QString::fromLatin1(names[i]), this);
    Labels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    SpinEdits[i] = NewSpinEdit(this, QStringLiteral("SpinEdit%1").arg(i + 1));
    // Two label and edit pairs to a row: index 3 goes to row 1, with its label in column 2 and its
    // edit box in column 3. The fixed names are only defaults, which InputQuery_FourValues
    // replaces with the options' captions.
    grid->addWidget(Labels[i], i / 2, (i % 2) * 2);
    grid->addWidget(SpinEdits[i], i / 2, (i % 2) * 2 + 1);
  }
  main->addLayout(grid);
  OkCancelRow(this, main, ButtonOk, ButtonCancel);
  FinishForm(this, QSize(380, 120), true);
}

TFormInputQuery_Slider3::TFormInputQuery_Slider3() {
  auto* main = new QVBoxLayout(this);
  for (int i = 0; i < 3; ++i) {
    Panels[i] = new QWidget(this);
    Panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
    // The panel has no layout of its own, so its labels and slider are placed by hand and the
    // fixed size has to hold them.
    Panels[i]->setFixedSize(300, 54);
    NameLabels[i] = new QLabel(Panels[i]);
    NameLabels[i]->move(8, 2);
    ValueLabels[i] = new QLabel(QStringLiteral("0"), Panels[i]);
    Sliders[i] = new TLSlider(Panels[i]);
    Sliders[i]->setObjectName(QStringLiteral("Slider%1").arg(i + 1));
    Sliders[i]->setGeometry(8, 20, 284, 32);
    TLSlider* s = Sliders[i];
    // Both events lead to SliderChange, so the label and the caller's handler follow the slider
    // during a drag as well as at its end. The pointer s is captured by value, as the loop
    // variable is gone when the events fire.
    s->OnChange = [this, s](TObject*, int32_t&, TSlider) { SliderChange(s); };
    s->OnChanging = [this, s](TObject*, int32_t&, TSlider) { SliderChange(s); };
    main->addWidget(Panels[i]);
  }
  Panel_Extra = new QWidget(this);
  Panel_Extra->setObjectName(QStringLiteral("Panel_Extra"));
  auto* extra = new QHBoxLayout(Panel_Extra);
  extra->setContentsMargins(8, 0, 8, 0);
  Label_Extra = new QLabel(Panel_Extra);
  ComboBox1 = new QComboBox(Panel_Extra);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  extra->addWidget(Label_Extra);
  extra->addWidget(ComboBox1, 1);
  main->addWidget(Panel_Extra);
  OkCancelRow(this, main, ButtonOk, ButtonCancel);
  PlaceValueLabels();
  FinishForm(this, QSize(320, 240), true);
}

// No layout manages these labels, so they have to be resized and moved after each text change, or
// a longer text is cut off. A name at x = 8 that is 60 wide puts its value at 73.
void TFormInputQuery_Slider3::PlaceValueLabels() {
  for (int i = 0; i < 3; ++i) {
    NameLabels[i]->adjustSize();
    ValueLabels[i]->adjustSize();
    ValueLabels[i]->move(NameLabels[i]->x() + NameLabels[i]->width() + 5, NameLabels[i]->y());
  }
}

void TFormInputQuery_Slider3::SliderChange(TLSlider* Sender) {
  // All three positions are read again, not just the sender's, so OnChange gets a consistent set.
  for (int i = 0; i < 3; ++i) query_values[i] = Sliders[i]->SliderPos();
  for (int i = 0; i < 3; ++i) {
    if (Sliders[i] != Sender) continue;
    SR_SetSliderHint(Sender);
    ValueLabels[i]->setText(QString::number(Sender->SliderPos()));
  }
  PlaceValueLabels();
  if (OnChange) OnChange(this, query_values, 12);
}

TGrayscaleBar::TGrayscaleBar(QWidget* Parent) : QWidget(Parent) {
  setFixedSize(30, 256);
  setCursor(Qt::PointingHandCursor);
}

void TGrayscaleBar::SetItemIndex(int32_t Value) {
  // Positions from a drag can lie above or below the bar; the clamp here turns them into its ends,
  // so the mouse handlers need no check.
  fItemIndex = std::clamp(Value, 0, 255);
  update();
}

void TGrayscaleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // At least 2, because h - 1 is a divisor. At the fixed height of 256 each row is exactly one
  // grey level, black at the top.
  const int h = std::max(height(), 2);
  for (int y = 0; y < h; ++y) {
    const int g = y * 255 / (h - 1);
    p.fillRect(0, y, width(), 1, QColor(g, g, g));
  }
  // fItemIndex runs against the grey scale: 255 is the top, black row and 0 the bottom, white one.
  // The grey under the marker is therefore 255 less the index.
  const int y = (255 - fItemIndex) * (h - 1) / 255;
  p.fillRect(0, y, width(), 1, Qt::red);
}

void TGrayscaleBar::mousePressEvent(QMouseEvent* Event) {
  const int h = std::max(height(), 2);
  SetItemIndex(255 - Round(Event->position().y() * 255.0 / (h - 1)));
}

void TGrayscaleBar::mouseMoveEvent(QMouseEvent* Event) {
  if (Event->buttons() & Qt::LeftButton) mousePressEvent(Event);
}

TForm_IQ_PickGrayscaleColor::TForm_IQ_PickGrayscaleColor() {
  // Replaces the flags set by the base class: no frame and no title bar. With no Cancel button
  // either, Esc is the way to leave without an answer, since QDialog maps it to reject.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(4, 4, 4, 4);
  GradientBar = new TGrayscaleBar(this);
  GradientBar->setObjectName(QStringLiteral("GradientBar"));
  main->addWidget(GradientBar, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  ButtonOk = AddButton(row, this, "ButtonOk", "Ok");
  ButtonOk->setDefault(true);
  QObject::connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  main->addLayout(row);
  FinishForm(this, QSize(60, 300), false);
}

TFormInputQuery_EditText::TFormInputQuery_EditText() {
  auto* main = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("-"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Edit_Text = new QLineEdit(this);
  Edit_Text->setObjectName(QStringLiteral("Edit_Text"));
  main->addWidget(Label1);
  main->addWidget(Edit_Text);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ButtonOk = AddButton(row, this, "ButtonOk", "Ok");
  ButtonOk->setDefault(true);
  QObject::connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  main->addLayout(row);
  FinishForm(this, QSize(320, 100), true);
}

TColorBoxButton::TColorBoxButton(const QString& Caption, QWidget* Parent) : QPushButton(Caption, Parent) {
  // Gives the button its first swatch. OnChange is still empty at this point, so nobody is
  // notified.
  SetColor(clBlack);
  QObject::connect(this, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(TColorToQColor(fColor), this);
    // A cancelled colour dialog returns an invalid colour, and the current one then stays.
    if (c.isValid()) SetColor(QColorToTColor(c));
  });
}

// Notifies on every call, also for an unchanged colour or one set from code; the font form relies
// on this to redraw when its picker sets the colour. Handlers get a null sender.
void TColorBoxButton::SetColor(TColor Value) {
  fColor = Value;
  QPixmap swatch(14, 14);
  swatch.fill(TColorToQColor(Value));
  setIcon(QIcon(swatch));
  if (OnChange) OnChange(nullptr);
}

THSVColorPicker::THSVColorPicker(QWidget* Parent) : QWidget(Parent) {
  setFixedSize(120, 64);
  setCursor(Qt::CrossCursor);
}

// Moves the marker without calling OnClick, so filling the form does not count as a user's choice.
void THSVColorPicker::SetSelectedColor(TColor Value) {
  fColor = Value;
  update();
}

void THSVColorPicker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int x = 0; x < width(); ++x)
    for (int y = 0; y < height(); ++y)
      p.fillRect(x, y, 1, 1, QColor::fromHsv(x * 359 / std::max(width() - 1, 1), 255 - y * 255 / std::max(height() - 1, 1), 255));
  const QColor c = TColorToQColor(fColor);
  // A grey has hue -1, which is drawn at the left edge. Value plays no part in the position, so a
  // dark and a bright red share one spot.
  const int mx = std::max(c.hsvHue(), 0) * (width() - 1) / 359;
  const int my = (255 - c.hsvSaturation()) * (height() - 1) / 255;
  p.setPen(Qt::black);
  p.drawEllipse(QPoint(mx, my), 3, 3);
}

void THSVColorPicker::mousePressEvent(QMouseEvent* Event) {
  const QPoint pt = Event->position().toPoint();
  const int x = std::clamp(pt.x(), 0, width() - 1), y = std::clamp(pt.y(), 0, height() - 1);
  SetSelectedColor(QColorToTColor(
      QColor::fromHsv(x * 359 / std::max(width() - 1, 1), 255 - y * 255 / std::max(height() - 1, 1), 255)));
  if (OnClick) OnClick(nullptr);
}

TFormInputQuery_Font::TFormInputQuery_Font() {
  auto* main = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  FontListBox1 = new TFontListBox(this);
  FontListBox1->setObjectName(QStringLiteral("FontListBox1"));
  FontListBox1->setMinimumSize(200, 180);
  top->addWidget(FontListBox1, 1);
  auto* side = new QVBoxLayout;
  // Takes the member by reference, so one call creates the box, stores it and connects it to the
  // preview. The same goes for the spin helper below.
  const auto box = [this, side](QCheckBox*& B, const char* Name, const char* Text) {
    B = new QCheckBox(QString::fromLatin1(Text), this);
    B->setObjectName(QString::fromLatin1(Name));
    side->addWidget(B);
    QObject::connect(B, &QCheckBox::toggled, this, [this] { DrawPreview(); });
  };
  box(CheckBox_Bold, "CheckBox_Bold", "Bold");
  box(CheckBox_Italic, "CheckBox_Italic", "Italic");
  box(CheckBox_Underline, "CheckBox_Underline", "Underline");
  box(CheckBox_Strikeout, "CheckBox_Strikeout", "Strikeout");
  const auto spin = [this, side](QSpinBox*& S, const char* Name, const char* Hint) {
    S = new QSpinBox(this);
    S->setObjectName(QString::fromLatin1(Name));
    S->setRange(0, kTextCharMaxSize);
    S->setToolTip(QString::fromLatin1(Hint));
    side->addWidget(S);
    QObject::connect(S, &QSpinBox::valueChanged, this, [this] { DrawPreview(); });
  };
  spin(SpinEdit_Width, "SpinEdit_Width", "Size of Text Character (width)");
  spin(SpinEdit_Height, "SpinEdit_Height", "Size of Text Character (height)");
  ColorBox1 = new TColorBoxButton(QStringLiteral("Text Color"), this);
  ColorBox1->setObjectName(QStringLiteral("ColorBox1"));
  ColorBox1->OnChange = [this](TObject*) { DrawPreview(); };
  side->addWidget(ColorBox1);
  HSVPicker1 = new THSVColorPicker(this);
  HSVPicker1->setObjectName(QStringLiteral("HSVPicker1"));
  // The picker only hands its colour to ColorBox1, whose OnChange then redraws. The button thus
  // holds the one colour that is drawn and returned.
  HSVPicker1->OnClick = [this](TObject*) { ColorBox1->SetColor(HSVPicker1->SelectedColor()); };
  side->addWidget(HSVPicker1);
  side->addStretch(1);
  top->addLayout(side);
  main->addLayout(top);

  auto* group = new QGroupBox(QStringLiteral("Text Preview"), this);
  auto* gl = new QVBoxLayout(group);
  auto* scroll = new QScrollArea(group);
  // Created without a parent because the scroll area takes ownership in setWidget.
  ImageView_Preview = new QLabel;
  ImageView_Preview->setObjectName(QStringLiteral("ImageView_Preview"));
  scroll->setWidget(ImageView_Preview);
  scroll->setMinimumHeight(90);
  gl->addWidget(scroll);
  Edit_PreviewText = new QLineEdit(group);
  Edit_PreviewText->setObjectName(QStringLiteral("Edit_PreviewText"));
  gl->addWidget(Edit_PreviewText);
  main->addWidget(group);
  QObject::connect(FontListBox1, &QListWidget::currentRowChanged, this, [this] { DrawPreview(); });
  QObject::connect(Edit_PreviewText, &QLineEdit::textChanged, this, [this] { DrawPreview(); });
  OkCancelRow(this, main, ButtonOk, ButtonCancel);
  FinishForm(this, QSize(420, 420), true);
}

TFontStyles TFormInputQuery_Font::Style() const {
  TFontStyles s = 0;
  if (CheckBox_Bold->isChecked()) s |= fsBold;
  if (CheckBox_Italic->isChecked()) s |= fsItalic;
  if (CheckBox_Underline->isChecked()) s |= fsUnderline;
  if (CheckBox_Strikeout->isChecked()) s |= fsStrikeOut;
  return s;
}

void TFormInputQuery_Font::showEvent(QShowEvent* Event) {
  TInputQueryForm::showEvent(Event);
  // Until now DrawPreview returned at once, so the many change signals raised while
  // InputQuery_Font fills the controls cost nothing; one drawing here covers them all.
  fActivated = true;
  DrawPreview();
}

void TFormInputQuery_Font::DrawPreview() {
  if (!fActivated) return;
  // With no text of its own the preview shows the font's name in the font.
  const QString text = Edit_PreviewText->text().isEmpty() ? QStr(FontListBox1->SelectedFontName()) : Edit_PreviewText->text();
  const int fw = SpinEdit_Width->value(), fh = SpinEdit_Height->value();
  QFont f(QStr(FontListBox1->SelectedFontName()));
  // A pixel size must be above 0. A height of 0 is therefore measured as 1 here and ends in the
  // empty preview below.
  f.setPixelSize(std::clamp(fh, 1, 8000));
  // A width of 0 is the font's own: the text as wide as the font draws it.
  const double across = fw > 0 ? fw * static_cast<double>(text.length()) * 1.3
                               : static_cast<double>(QFontMetrics(f).horizontalAdvance(text)) * 1.3;
  // The limit is applied while the width is still a double, so a very long text cannot overflow
  // the int.
  const int w = static_cast<int>(std::min<double>(std::nearbyint(across), 8000));
  const int h = std::min(fh, 8000);
  // A zero height or an empty text has nothing to draw, and a painter cannot work on an image
  // without area, so the old preview is cleared instead.
  if (w <= 0 || h <= 0) {
    fPreview = QImage();
    ImageView_Preview->clear();
    return;
  }
  fPreview = QImage(w, h, QImage::Format_RGB888);
  QPainter p(&fPreview);
  // The checked ground of transparency.
  const int square = (w + h) / 15 + 2;
  for (int y = 0; y < h; y += square)
    for (int x = 0; x < w; x += square)
      p.fillRect(x, y, square, square, ((x / square + y / square) % 2) ? QColor(192, 192, 192) : Qt::white);
  const TFontStyles st = Style();
  f.setBold(st & fsBold);
  f.setItalic(st & fsItalic);
  f.setUnderline(st & fsUnderline);
  f.setStrikeOut(st & fsStrikeOut);
  // Measured after the styles are set, since bold or italic can change the average width. The
  // stretch is a percentage of it: a wanted width of 20 over an average of 10 gives 200. Qt
  // accepts 1 to 4000, hence the clamp, and a width of 0 leaves the font unstretched.
  const int avg = QFontMetrics(f).averageCharWidth();
  if (avg > 0 && fw > 0) f.setStretch(std::clamp(Round(100.0 * fw / avg), 1, 4000));
  p.setFont(f);
  p.setPen(TColorToQColor(ColorBox1->Color()));
  p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  // The painter has to be finished with fPreview before the image is scaled and shown.
  p.end();
  const double zoom = PreviewZoom > 0 ? PreviewZoom : 1.0;
  const QSize shown(std::min(Round(w * zoom), 8000), std::min(Round(h * zoom), 8000));
  // A small zoom can round a side down to 0, for which scaling would give a null image, so at
  // least one pixel is kept each way.
  ImageView_Preview->setPixmap(QPixmap::fromImage(fPreview.scaled(shown.expandedTo(QSize(1, 1)))));
  // The scroll area does not resize its widget by default, so the label must take the pixmap's
  // size itself for the scroll bars to match.
  ImageView_Preview->adjustSize();
}

TFormInputQuery_multiplebuttons::TFormInputQuery_multiplebuttons() {
  auto* main = new QVBoxLayout(this);
  Label_Question = new QLabel(this);
  Label_Question->setObjectName(QStringLiteral("Label_Question"));
  Label_Question->setWordWrap(true);
  main->addWidget(Label_Question);
  Panel_Buttons = new QWidget(this);
  Panel_Buttons->setObjectName(QStringLiteral("Panel_Buttons"));
  Panel_Buttons->setFixedSize(300, 28);
  main->addWidget(Panel_Buttons);
  Panel_Buttons->setPalette(palette());
  resize(QSize(320, 100).expandedTo(sizeHint()));
  SR_SetFonts(this, true, true);
  SR_SetColors(this);
}

void TFormInputQuery_multiplebuttons::SetOptions(const TStringList& Options) {
  // The row is laid out for two buttons: 140-pixel slots with a 4-pixel gap.
  for (int32_t i = 0; i < Options.Count(); ++i) {
    auto* b = new QPushButton(QStr(Options.Strings(i)), Panel_Buttons);
    b->setObjectName(QStringLiteral("Button%1").arg(i));
    // The panel is 300 wide, so the two buttons start at x = 6 and x = 150.
    b->setGeometry((Panel_Buttons->width() - 2 * 144) / 2 + i * 144, 0, 100, Panel_Buttons->height());
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, TColorToQColor(SR_ButtonTextColor));
    b->setPalette(pal);
    // The index is captured by value, so each button reports its own position in Options.
    QObject::connect(b, &QPushButton::clicked, this, [this, i] {
      ChosenOption = i;
      accept();
    });
    Buttons.push_back(b);
  }
}

TFormConfirmMultiple::TFormConfirmMultiple() {
  auto* main = new QVBoxLayout(this);
  // Ties the form to its layout's size, so it shrinks by itself when the memo or the extra panel
  // is hidden.
  main->setSizeConstraint(QLayout::SetFixedSize);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setFixedSize(420, 120);
  main->addWidget(Memo1);
  Panel_Extra = new QWidget(this);
  Panel_Extra->setObjectName(QStringLiteral("Panel_Extra"));
  auto* extra = new QHBoxLayout(Panel_Extra);
  extra->setContentsMargins(0, 0, 0, 0);
  Memo_Extra = new QLineEdit(Panel_Extra);
  Memo_Extra->setObjectName(QStringLiteral("Memo_Extra"));
  Memo_Extra->setReadOnly(true);
  Button_Extra_Link = new QPushButton(Panel_Extra);
  Button_Extra_Link->setObjectName(QStringLiteral("Button_Extra_Link"));
  QObject::connect(Button_Extra_Link, &QPushButton::clicked, this, [this] { OpenLink(); });
  extra->addWidget(Memo_Extra, 1);
  extra->addWidget(Button_Extra_Link);
  main->addWidget(Panel_Extra);
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedSize(420, 40);
  main->addWidget(Panel1);
}

void TFormConfirmMultiple::SetAnswers(const TStringList& Answers, int32_t Focused) {
  const int32_t n = Answers.Count();
  // n is a divisor below; without answers the panel stays empty.
  if (n <= 0) return;
  const int32_t W = Panel1->width();
  const int32_t gap = 20 / n;
  const int32_t width = std::min((W - 20) / n, 140);
  // Centres the row. Three answers in 420 pixels get a gap of 6 and a width of 133, and start at
  // (420 - 3 * 139) / 2 = 1; a single one is held to 140 wide and starts at 130.
  int32_t left = (W - n * (gap + width)) / 2;
  for (int32_t i = 0; i < n; ++i) {
    auto* b = new QPushButton(QStr(Answers.Strings(i)), Panel1);
    b->setObjectName(QStringLiteral("Answer%1").arg(i));
    b->setGeometry(left, 6, width, 28);
    left += gap + width;
    QObject::connect(b, &QPushButton::clicked, this, [this, i] {
      Answer = i;
      accept();
    });
    // The preselected answer gets both the focus and the default mark, so Enter chooses it. An
    // index outside the list marks none.
    if (i == Focused) {
      b->setDefault(true);
      b->setFocus();
    }
    Buttons.push_back(b);
  }
}

void TFormConfirmMultiple::OpenLink() {
  // The address reaches the system's opener only if it passes the web address test; anything else
  // makes the click do nothing. It is trimmed here because the test ignores surrounding blanks
  // too.
  if (InputQuery_IsWebAddress(Extra_Link)) ShellOpen(StdStr(QStr(Extra_Link).trimmed()));
}

TFormChooseFolder::TFormChooseFolder() {
  setWindowTitle(QStringLiteral("Choose directory :"));
  auto* main = new QVBoxLayout(this);
  Model = new QFileSystemModel(this);
  Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Model->setRootPath(QStringLiteral("/"));
  ShellTree = new QTreeView(this);
  ShellTree->setObjectName(QStringLiteral("ShellTree"));
  ShellTree->setModel(Model);
  // Column 0 is the name; the model's other columns are hidden to leave a plain tree.
  for (int c = 1; c < Model->columnCount(); ++c) ShellTree->hideColumn(c);
  ShellTree->header()->hide();
  main->addWidget(ShellTree, 1);
  auto* row = new QHBoxLayout;
  Button_Default = AddButton(row, this, "Button_Default", "Default");
  row->addStretch(1);
  ButtonOk = AddButton(row, this, "ButtonOk", "Ok");
  ButtonCancel = AddButton(row, this, "ButtonCancel", "Cancel");
  ButtonOk->setDefault(true);
  QObject::connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(Button_Default, &QPushButton::clicked, this, [this] {
    std::error_code ec;
    // The folder is checked at the moment of the click, as it may have gone since the form opened;
    // in that case the selection stays where it is.
    if (!DefaultFolder.empty() && std::filesystem::is_directory(DefaultFolder, ec)) OpenAt(DefaultFolder);
  });
  main->addLayout(row);
  FinishForm(this, QSize(300, 360), true);
}

void TFormChooseFolder::OpenAt(const std::string& Folder) {
  // The model gives an invalid index for a path it cannot find, and the tree then keeps its
  // current selection.
  const QModelIndex idx = Model->index(QStr(Folder));
  if (!idx.isValid()) return;
  ShellTree->setCurrentIndex(idx);
  ShellTree->expand(idx);
  ShellTree->scrollTo(idx);
}

// Returns an empty string when nothing is selected; InputQuery_ChooseFolder then falls back to its
// start folder.
std::string TFormChooseFolder::SelectedFolder() const {
  const QModelIndex idx = ShellTree->currentIndex();
  return idx.isValid() ? StdStr(Model->filePath(idx)) : std::string();
}

TFormTimedInfo::TFormTimedInfo() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // close() also deletes the form, so it must live on the heap and be reached through
  // FormTimedInfo. The next attribute keeps it from taking the focus from the window in use.
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  QFont f = Label1->font();
  f.setBold(true);
  Label1->setFont(f);
  Label1->setFrameShape(QFrame::Box);
  lay->addWidget(Label1);
  Timer1 = std::make_unique<QTimer>();
  QObject::connect(Timer1.get(), &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// Defined here, where QTimer is a complete type, as unique_ptr needs in order to delete it.
TFormTimedInfo::~TFormTimedInfo() = default;

void TFormTimedInfo::Settimelimit(int32_t Value) { ftimelimit = Value; }

void TFormTimedInfo::SetDisplayTime(int32_t DisplayTime) {
  // Stopped first, so that a popup being reused is not closed by the old schedule while its new
  // text is set up.
  Timer1->stop();
  Timer1->setInterval(std::max(DisplayTime, 0));
  // Interval, step and limit are the same number, so the first tick closes the popup: for 2000 the
  // counter goes from 0 to 2000 and meets the limit. A negative time runs with interval 0 and also
  // closes at the first tick.
  fincr = DisplayTime;
  Settimelimit(DisplayTime);
}

// Starting a running timer begins its interval anew, so a repeated message gets its full time.
void TFormTimedInfo::StartTimer() {
  ftimecounter = 0;
  Timer1->start();
}

void TFormTimedInfo::Timer1Timer() {
  ftimecounter += fincr;
  if (ftimecounter >= ftimelimit) {
    // Stopped before close(), so no further tick can arrive while the form waits to be deleted.
    Timer1->stop();
    close();
  }
}

// ---------------------------------------------------------------- queries

bool InputQuery_Value(TInputQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_Edit1 f;
  f.setWindowTitle(QStr(Options.Caption));
  // An empty caption leaves the label as the form made it.
  if (!Options.ValueCaption.empty()) f.Label1->setText(QStr(Options.ValueCaption));
  SetUpSpin(f.SpinEdit1, Options);
  if (!Run(f, Pt, Kind)) return false;
  Options.Value = SpinAnswer(f.SpinEdit1, Options);
  return true;
}

bool InputQuery_TwoValues(TInputQueryOptions& O1, TInputQueryOptions& O2, bool PreserveRatio, double Ratio,
                          QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_Edit2 f;
  f.setWindowTitle(QStr(O1.Caption + " " + O2.Caption));
  f.Label1->setText(QStr(O1.ValueCaption));
  f.Label2->setText(QStr(O2.ValueCaption));
  SetUpSpin(f.SpinEdit1, O1);
  SetUpSpin(f.SpinEdit2, O2);
  // Ratio and switch are set after both values, so filling the boxes does not make one recalculate
  // the other.
  f.ratio = Ratio;
  f.preserveratio = PreserveRatio;
  if (!Run(f, Pt, Kind)) return false;
  // Each answer is limited to its own range, so at a limit the pair may depart from the ratio.
  O1.Value = SpinAnswer(f.SpinEdit1, O1);
  O2.Value = SpinAnswer(f.SpinEdit2, O2);
  return true;
}

bool InputQuery_ThreeValues(TInputQueryOptions& O1, TInputQueryOptions& O2, TInputQueryOptions& O3, QPoint& Pt,
                            TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_Edit3 f;
  f.setWindowTitle(QStr(O1.Caption + " " + O2.Caption));
  // Pointers to the caller's options, so the loop after Run writes the answers straight back.
  TInputQueryOptions* o[3] = {&O1, &O2, &O3};
  for (int i = 0; i < 3; ++i) {
    f.Labels[i]->setText(QStr(o[i]->ValueCaption));
    SetUpSpin(f.SpinEdits[i], *o[i]);
  }
  if (!Run(f, Pt, Kind)) return false;
  for (int i = 0; i < 3; ++i) o[i]->Value = SpinAnswer(f.SpinEdits[i], *o[i]);
  return true;
}

bool InputQuery_FourValues(TInputQueryOptions& O1, TInputQueryOptions& O2, TInputQueryOptions& O3,
                           TInputQueryOptions& O4, QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_Edit4 f;
  f.setWindowTitle(QStr(O1.Caption + " " + O2.Caption + O3.Caption + " " + O4.Caption));
  TInputQueryOptions* o[4] = {&O1, &O2, &O3, &O4};
  for (int i = 0; i < 4; ++i) {
    f.Labels[i]->setText(QStr(o[i]->ValueCaption));
    SetUpSpin(f.SpinEdits[i], *o[i]);
  }
  if (!Run(f, Pt, Kind)) return false;
  for (int i = 0; i < 4; ++i) o[i]->Value = SpinAnswer(f.SpinEdits[i], *o[i]);
  return true;
}

bool InputQuery_Sliders(TInputQueryOptions& O1, TInputQueryOptions& O2, TInputQueryOptions& O3,
                        TInputQuerySelection& Selection, const TStringList* Choices, QPoint& Pt,
                        TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_Slider3 f;
  f.setWindowTitle(QStr(O1.Caption + " " + O2.Caption));
  // The handler hears of slider changes while the dialog is still open. After Cancel the options
  // are unchanged, but the handler has already seen the values tried.
  f.OnChange = O1.NotifyEventPointer;
  TInputQueryOptions* o[3] = {&O1, &O2, &O3};
  for (int i = 0; i < 3; ++i) {
    // A maximum below the minimum is how a caller leaves a slider out.
    const bool shown = o[i]->MaxValue >= o[i]->MinValue;
    f.Panels[i]->setVisible(shown);
    if (!shown) continue;
    TLSlider* s = f.Sliders[i];
    const int lo = Round(o[i]->MinValue), hi = Round(o[i]->MaxValue);
    // The slider refuses a minimum above its current maximum: widen towards the new range first.
    if (lo > s->MaxValue()) {
      s->SetMaxValue(hi);
      s->SetMinValue(lo);
    } else {
      s->SetMinValue(lo);
      s->SetMaxValue(hi);
    }
    s->SetShowUnits(true);
    s->SetSliderPos(Round(o[i]->Value));
    f.NameLabels[i]->setText(QStr(o[i]->ValueCaption));
    // Read back from the slider, so the label shows the position it really took.
    f.ValueLabels[i]->setText(QString::number(s->SliderPos()));
    f.query_values[i] = s->SliderPos();
  }
  const bool hasChoices = Choices && Choices->Count() > 0;
  f.Panel_Extra->setVisible(hasChoices);
  if (hasChoices) {
    f.Label_Extra->setText(QStr(Selection.Caption));
    for (int32_t i = 0; i < Choices->Count(); ++i) f.ComboBox1->addItem(QStr(Choices->Strings(i)));
    // Only after the items are added, since a combo box cannot select an index it does not have
    // yet.
    f.ComboBox1->setCurrentIndex(Selection.Selected);
  }
  f.PlaceValueLabels();
  // The constructor froze the size with every panel counted, so it has to be fixed again for the
  // panels that remain.
  f.setFixedSize(f.sizeHint().expandedTo(f.minimumSizeHint()));
  if (!Run(f, Pt, Kind)) return false;
  for (int i = 0; i < 3; ++i) o[i]->Value = f.Sliders[i]->SliderPos();
  // Without choices the combo box is empty and Selected becomes -1.
  Selection.Selected = f.ComboBox1->currentIndex();
  return true;
}

bool InputQuery_PickGrayscale(TInputQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TForm_IQ_PickGrayscaleColor f;
  // The bar counts from white to black, so the grey is mirrored on the way in and out: 40 becomes
  // index 215, and 255 - 215 gives 40 again.
  f.GradientBar->SetItemIndex(Round(255 - Options.Value));
  if (!Run(f, Pt, Kind)) return false;
  Options.Value = 255 - f.GradientBar->ItemIndex();
  return true;
}

bool InputQuery_PickGrayscale(TInputQueryOptions& Options, QPoint& Pt) {
  return InputQuery_PickGrayscale(Options, Pt, sp_TopLEft);
}

bool InputQuery_Text(TInputTextQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_EditText f;
  f.setWindowTitle(QStr(Options.Caption));
  f.Label1->setText(QStr(Options.ValueCaption));
  f.Edit_Text->setText(QStr(Options.Text));
  if (!Run(f, Pt, Kind)) return false;
  Options.Text = StdStr(f.Edit_Text->text());
  return true;
}

bool InputQuery_Font(TInputFontQueryOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_Font f;
  f.setWindowTitle(QStringLiteral("Choose Font"));
  f.FontListBox1->SetSelectedFontName(Options.Family);
  f.CheckBox_Bold->setChecked(Options.Style & fsBold);
  f.CheckBox_Italic->setChecked(Options.Style & fsItalic);
  f.CheckBox_Underline->setChecked(Options.Style & fsUnderline);
  f.CheckBox_Strikeout->setChecked(Options.Style & fsStrikeOut);
  // The spin boxes limit the sizes to 0 to kTextCharMaxSize, so a larger one comes back reduced
  // after Ok.
  f.SpinEdit_Width->setValue(Options.FontWidth);
  f.SpinEdit_Height->setValue(Options.FontHeight);
  f.ColorBox1->SetColor(Options.Color);
  f.HSVPicker1->SetSelectedColor(Options.Color);
  f.PreviewZoom = Options.PreviewZoom;
  f.Edit_PreviewText->setText(QStr(Options.PreviewText));
  if (!Run(f, Pt, Kind)) return false;
  // Only the font's own settings are returned; the preview text and zoom serve the dialog alone.
  Options.Family = f.FontListBox1->SelectedFontName();
  Options.Style = f.Style();
  Options.FontWidth = f.SpinEdit_Width->value();
  Options.FontHeight = f.SpinEdit_Height->value();
  Options.Color = f.ColorBox1->Color();
  return true;
}

bool InputQuery_MultipleButtons(TInputQueryMultipleOptions& Options, QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TFormInputQuery_multiplebuttons f;
  f.setWindowTitle(QStr(Options.Caption));
  f.Label_Question->setText(QStr(Options.Text));
  // A null list gives a question without buttons, which can only be closed, so the result is then
  // false.
  if (Options.Options) f.SetOptions(*Options.Options);
  if (!Run(f, Pt, Kind)) return false;
  Options.Choice = f.ChosenOption;
  return true;
}

// Answer works both ways: on entry it is the index of the button to focus, after acceptance the
// index of the one pressed. Closing the window leaves it as it was.
bool InputQuery_ConfirmMultiple(int32_t& Answer, const TStringList& Answers, const std::string& Caption,
                                const TStringList* Details, bool ExtraVisible, TColor ExtraBackColor,
                                TColor ExtraTextColor, const std::string& ExtraText, const std::string& LinkCaption,
                                const std::string& LinkAddress, QPoint& Pt, TZarvo_FormScreenPositionType Kind) {
  TFormConfirmMultiple f;
  f.setWindowTitle(QStr(Caption));
  if (Details) {
    QStringList lines;
    for (int32_t i = 0; i < Details->Count(); ++i) lines << QStr(Details->Strings(i));
    f.Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  } else {
    f.Memo1->hide();  // the layout shortens the form by the memo's height
  }
  f.Panel_Extra->setVisible(ExtraVisible);
  f.Memo_Extra->setText(QStr(ExtraText));
  QPalette pal = f.Memo_Extra->palette();
  pal.setColor(QPalette::Base, TColorToQColor(ExtraBackColor));
  pal.setColor(QPalette::Text, TColorToQColor(ExtraTextColor));
  f.Memo_Extra->setPalette(pal);
  f.Button_Extra_Link->setText(QStr(LinkCaption));
  f.Extra_Link = LinkAddress;
  f.SetAnswers(Answers, Answer);
  // Comes after the hiding and filling above, so the size fits what is really shown.
  f.adjustSize();
  if (!Run(f, Pt, Kind)) return false;
  Answer = f.Answer;
  return true;
}

bool InputQuery_ChooseFolder(std::string& Folder, const std::string& DefaultFolder, QPoint& Pt,
                             TZarvo_FormScreenPositionType Kind) {
  TFormChooseFolder f;
  f.setWindowTitle(QStringLiteral("Choose Folder"));
  const std::string start = InputQuery_StartFolder(Folder);
  f.DefaultFolder = DefaultFolder;
  f.Button_Default->setVisible(!DefaultFolder.empty());
  f.OpenAt(start);
  if (!Run(f, Pt, Kind)) return false;
  const std::string chosen = f.SelectedFolder();
  // With nothing selected, Ok confirms the folder the dialog started in.
  Folder = AddTrailingBackslash(chosen.empty() ? start : chosen);
  return true;
}

void InputQuery_ShowTimedInfo(const std::string& Text, int32_t DisplayTime, int32_t Width, QPoint& Pt,
                              TZarvo_FormScreenPositionType Kind) {
  // A popup still on screen is reused: it gets the new text and time instead of a second window
  // appearing.
  const bool fresh = !FormTimedInfo;
  if (fresh) FormTimedInfo = new TFormTimedInfo();
  TFormTimedInfo* f = FormTimedInfo;
  f->SetDisplayTime(DisplayTime);
  const QFontMetrics fm(f->Label1->font());
  const QSize screen = ScreenSize();
  // A given width is used as it is; otherwise the text sets it, with 20 pixels to spare and at
  // most half the screen.
  const int w = Width != kUnset ? Width : std::min(fm.horizontalAdvance(QStr(Text)) + 20, screen.width() / 2);
  const int h = fm.height() + 16;
  f->resize(w, h);
  // A new popup is centred first, because an unset coordinate in Pt keeps the current position:
  // 200 wide on a 1000 wide screen starts at 400. A reused one stays where it was instead.
  if (fresh) f->move((screen.width() - w) / 2, (screen.height() - h) / 2);
  const QSize area = InputQuery_UsableArea();
  f->move(InputQuery_PlaceCoordinate(Pt.x(), f->x(), w, area.width(), Kind),
          InputQuery_PlaceCoordinate(Pt.y(), f->y(), h, area.height(), Kind));
  f->Label1->setText(QStr(Text));
  f->show();
  // Lets the popup paint before the caller goes on with work that may block the event loop. The
  // timer starts after this, so the time counts from when the text is visible.
  ProcessMessages();
  if (!FormTimedInfo) return;  // closed while messages were processed
  f->StartTimer();
}
