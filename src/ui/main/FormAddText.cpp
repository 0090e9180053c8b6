/*
 * Builds and runs the modal window that collects a text and its settings and reports to its owner
 * through callbacks. Edits to the numbers, styles and font go straight to Changed, while typed
 * text passes through fLatest and a zero-interval timer first. Launch sets the position, restores
 * the stored settings and blocks in exec. Both buttons, Escape and the close box end in
 * closeEvent, which reports a cancel if no button did, lets the owner free its snapshot and stores
 * the settings.
 */
#include "FormAddText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "Dialogs.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/UReg.h"
#include "ui/dialogs/PictureLimits.h"

namespace {

constexpr const char* kSection = "TFormAddText";

// The range has to be set before the value, because a spin box clamps what it is given: under Qt's
// default range of 0 to 99 a start value of 100 would become 99. The suffix is read as UTF-8,
// since the degree sign takes two bytes there; a null suffix adds none.
QSpinBox* Spin(QWidget* Parent, const char* Name, int Min, int Max, int Value, const char* Hint, const char* Suffix) {
  auto* s = new QSpinBox(Parent);
  s->setObjectName(QLatin1String(Name));
  s->setRange(Min, Max);
  s->setValue(Value);
  s->setToolTip(QLatin1String(Hint));
  if (Suffix) s->setSuffix(QString::fromUtf8(Suffix));
  return s;
}

}  // namespace

TFormAddText::TFormAddText(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormAddText"));
  setWindowTitle(QStringLiteral("Insert text"));
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(QStringLiteral("Your Text here"), this));
  Edit_Text = new QLineEdit(this);
  Edit_Text->setObjectName(QStringLiteral("Edit_Text"));
  Edit_Text->setToolTip(QStringLiteral("Insert your Text here"));
  v->addWidget(Edit_Text);
  sFontComboBox1 = new QComboBox(this);
  sFontComboBox1->setObjectName(QStringLiteral("sFontComboBox1"));
  sFontComboBox1->addItems(QFontDatabase::families());
  v->addWidget(sFontComboBox1);
  auto* f = new QFormLayout;
  SpinEdit_amount = Spin(this, "SpinEdit_amount", 0, 100, 100, "Amount of Text to be Applied", " %");
  SpinEdit_angle = Spin(this, "SpinEdit_angle", -180, 180, 0, "Angle of Text", " \u00b0");
  SpinEdit_X = Spin(this, "SpinEdit_X", -kPictureMaxSide, kPictureMaxSide, 50, "Horizontal Position of Text", nullptr);
  SpinEdit_Y = Spin(this, "SpinEdit_Y", -kPictureMaxSide, kPictureMaxSide, 50, "Vertical Position of Text", nullptr);
  SpinEdit_width = Spin(this, "SpinEdit_width", 0, kTextCharMaxSize, 16, "Size of Text Character (width)", nullptr);
  SpinEdit_height = Spin(this, "SpinEdit_height", 0, kTextCharMaxSize, 48, "Size of Text Character (height)", nullptr);
  f->addRow(QStringLiteral("Amount"), SpinEdit_amount);
  f->addRow(QStringLiteral("Angle"), SpinEdit_angle);
  f->addRow(QStringLiteral("X"), SpinEdit_X);
  f->addRow(QStringLiteral("Y"), SpinEdit_Y);
  f->addRow(QStringLiteral("Width"), SpinEdit_width);
  f->addRow(QStringLiteral("Height"), SpinEdit_height);
  v->addLayout(f);
  auto* styles = new QHBoxLayout;
  auto check = [this, styles](const char* Name, const char* Text) {
    auto* c = new QCheckBox(QLatin1String(Text), this);
    c->setObjectName(QLatin1String(Name));
    styles->addWidget(c);
    return c;
  };
  CheckBox_bold = check("CheckBox_bold", "Bold");
  CheckBox_italic = check("CheckBox_italic", "Italic");
  CheckBox_underline = check("CheckBox_underline", "Underline");
  CheckBox_strikeout = check("CheckBox_strikeout", "Strikeout");
  v->addLayout(styles);
  auto* buttons = new QHBoxLayout;
  BitBtn4 = new QPushButton(QStringLiteral("New Layer"), this);
  BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
  BitBtn1 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  // In a dialog, Enter presses an auto-default button. With this off for both, Enter in the text
  // box only finishes the editing and neither creates a layer nor cancels.
  BitBtn4->setAutoDefault(false);
  BitBtn1->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(BitBtn4);
  buttons->addWidget(BitBtn1);
  v->addLayout(buttons);
  // The preview follows the typing: keys typed in one go are drawn together once the window has
  // taken them, not a second after the last one.
  Timer_Writing = new QTimer(this);
  Timer_Writing->setInterval(0);

  // The signals are connected after the start values are set, so building the window raises no
  // change.
  for (QSpinBox* s : {SpinEdit_amount, SpinEdit_angle, SpinEdit_X, SpinEdit_Y, SpinEdit_width, SpinEdit_height})
    connect(s, &QSpinBox::valueChanged, this, [this] { Changed(); });
  for (QCheckBox* c : {CheckBox_bold, CheckBox_italic, CheckBox_underline, CheckBox_strikeout})
    connect(c, &QCheckBox::toggled, this, [this] { StyleChanged(); });
  // The text box itself carries the chosen family and styles; the size check for a new layer reads
  // the family back from its font.
  connect(sFontComboBox1, &QComboBox::currentIndexChanged, this, [this] {
    QFont fnt = Edit_Text->font();
    fnt.setFamily(sFontComboBox1->currentText());
    Edit_Text->setFont(fnt);
    Changed();
  });
  connect(Edit_Text, &QLineEdit::textChanged, this, [this](const QString& T) {
    fLatest = StdStr(T);
    Timer_Writing->start();
  });
  // Leaving the box shows what was typed at once.
  connect(Edit_Text, &QLineEdit::editingFinished, this, [this] { Timer_WritingTimer(); });
  connect(Timer_Writing, &QTimer::timeout, this, [this] { Timer_WritingTimer(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] {
    // A text whose picture would be past the limits: said, and the window stays to change it.
    TFontStyles style = 0;
    if (CheckBox_bold->isChecked()) style |= fsBold;
    if (CheckBox_italic->isChecked()) style |= fsItalic;
    if (CheckBox_underline->isChecked()) style |= fsUnderline;
    if (CheckBox_strikeout->isChecked()) style |= fsStrikeOut;
    if (!Text_SizeAllowed(StdStr(Edit_Text->text()), StdStr(Edit_Text->font().family()), style,
                          SpinEdit_height->value(), SpinEdit_width->value(), SpinEdit_angle->value())) {
      ShowMessage(Picture_TooLargeText());
      return;
    }
    // The callback runs while the window is still open and its fields still hold the text. fDone
    // is set before close() so that closeEvent does not report a cancel as well.
    if (OnTextCreated) OnTextCreated(this);
    fDone = true;
    close();
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    if (OnTextCanceled) OnTextCanceled(this);
    fDone = true;
    close();
  });
}

TFormAddText::~TFormAddText() = default;

// While fLoading is set the fields may change without a notice each; whoever sets the flag raises
// one notice at the end.
void TFormAddText::Changed() {
  if (!fLoading && ONTextChanged) ONTextChanged(this);
}

// Copies all four boxes into the font, whichever of them was toggled, so the text box shows the
// styles as ticked.
void TFormAddText::StyleChanged() {
  QFont fnt = Edit_Text->font();
  fnt.setBold(CheckBox_bold->isChecked());
  fnt.setItalic(CheckBox_italic->isChecked());
  fnt.setUnderline(CheckBox_underline->isChecked());
  fnt.setStrikeOut(CheckBox_strikeout->isChecked());
  Edit_Text->setFont(fnt);
  Changed();
}

// The timer repeats, so a tick with nothing new is what stops it. After typing "ab", the first
// tick stores "ab" as applied and raises the change; the second finds both strings equal and
// stops. A call from editingFinished in between leaves only the stop to do, so the same text is
// not reported twice.
void TFormAddText::Timer_WritingTimer() {
  if (fLatest == fLastApplied) {
    Timer_Writing->stop();
    return;
  }
  fLastApplied = fLatest;
  Changed();
}

// A key that is not stored falls back to the field's present value. X and Y are not among the
// settings, because Launch sets them from the clicked point.
void TFormAddText::RestoreSettings() {
  fLoading = true;
  SpinEdit_amount->setValue(Reg_ReadInteger(kSection, "transparence", SpinEdit_amount->value()));
  SpinEdit_width->setValue(Reg_ReadInteger(kSection, "width", SpinEdit_width->value()));
  SpinEdit_height->setValue(Reg_ReadInteger(kSection, "height", SpinEdit_height->value()));
  SpinEdit_angle->setValue(Reg_ReadInteger(kSection, "angle", SpinEdit_angle->value()));
  CheckBox_bold->setChecked(Reg_ReadBool(kSection, "bold", CheckBox_bold->isChecked()));
  CheckBox_italic->setChecked(Reg_ReadBool(kSection, "italic", CheckBox_italic->isChecked()));
  CheckBox_underline->setChecked(Reg_ReadBool(kSection, "underline", CheckBox_underline->isChecked()));
  CheckBox_strikeout->setChecked(Reg_ReadBool(kSection, "strikeout", CheckBox_strikeout->isChecked()));
  const int last = sFontComboBox1->count() - 1;
  const int font = Reg_ReadInteger(kSection, "font", sFontComboBox1->currentIndex());
  // std::clamp needs its lower bound not above the upper one. With 200 families a stored index of
  // 250 becomes 199; with no families last is -1, both bounds are -1 and nothing is selected.
  sFontComboBox1->setCurrentIndex(std::clamp(font, std::min(0, last), last));
  QFont fnt = Edit_Text->font();
  // Setting the combo box to the index it already has sends no signal, so the family is put into
  // the text box here in any case.
  fnt.setFamily(sFontComboBox1->currentText());
  Edit_Text->setFont(fnt);
  fLoading = false;
  Changed();
}

void TFormAddText::StoreSettings() const {
  Reg_WriteInteger(kSection, "transparence", SpinEdit_amount->value());
  Reg_WriteInteger(kSection, "width", SpinEdit_width->value());
  Reg_WriteInteger(kSection, "height", SpinEdit_height->value());
  Reg_WriteInteger(kSection, "angle", SpinEdit_angle->value());
  Reg_WriteInteger(kSection, "font", sFontComboBox1->currentIndex());
  Reg_WriteBool(kSection, "bold", CheckBox_bold->isChecked());
  Reg_WriteBool(kSection, "italic", CheckBox_italic->isChecked());
  Reg_WriteBool(kSection, "underline", CheckBox_underline->isChecked());
  Reg_WriteBool(kSection, "strikeout", CheckBox_strikeout->isChecked());
}

// The position is set quietly before RestoreSettings, whose single notice at the end then already
// finds the new point. The result of exec is not used: it is Rejected after New Layer too, and the
// outcome is told by the callbacks.
void TFormAddText::Launch(int xt, int yt) {
  fDone = false;
  fLoading = true;
  SpinEdit_X->setValue(xt);
  SpinEdit_Y->setValue(yt);
  fLoading = false;
  RestoreSettings();
  Edit_Text->setFocus();
  exec();
}

// QDialog's own reject hides the window without a close event, which would skip the cancel notice,
// the snapshot release and the storing of settings in closeEvent.
void TFormAddText::reject() {
  // Escape closes the window like its close box.
  close();
}

void TFormAddText::closeEvent(QCloseEvent* Event) {
  // A pending tick must not ask for another preview once the snapshot has been released below.
  Timer_Writing->stop();
  if (!fDone && OnTextCanceled) OnTextCanceled(this);
  // Set in every case, so a further close event cannot report a cancel again.
  fDone = true;
  if (OnFreeSnapshot) OnFreeSnapshot();
  StoreSettings();
  if (OnChildClose) OnChildClose(this);
  Event->accept();
  // Ends the modal loop without a second close event.
  done(QDialog::Rejected);
}
