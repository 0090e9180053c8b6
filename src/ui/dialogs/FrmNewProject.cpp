/*
 * Runs the dialog that sizes, fills and creates a new picture. Showing it loads the stored
 * settings into the controls; from then on the controls hold the state, with fUnit remembering
 * which unit the shown width and height are in. "OK" gathers the controls into a request, checks
 * the resulting size, has the picture painted into newBitmap and calls OnChildApplyChanges before
 * closing. Closing either way goes through done, which stores the settings and calls OnChildClose.
 * fReading marks the time when values are being loaded, so that a unit set from code does not
 * start a conversion.
 */
#include "FrmNewProject.h"

#include "PictureLimits.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/Dialogs.h"
#include "ui/main/ScreenAdjust.h"

namespace {

constexpr const char* kSection = "TFormNewProject";

}  // namespace

TFormNewProject::TFormNewProject(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormNewProject"));
  setWindowTitle(QStringLiteral("New Picture"));
  newBitmap = std::make_unique<TBitmap>();
  newBitmap->SetPixelFormat(pf24bit);

  Radio_Custom = new QRadioButton(QStringLiteral("  Custom Format"), this);
  Radio_Custom->setObjectName(QStringLiteral("Radio_Custom"));
  Radio_Predefined = new QRadioButton(QStringLiteral("  Predefined Format"), this);
  Radio_Predefined->setObjectName(QStringLiteral("Radio_Predefined"));
  Preference_RadioGroup = new QButtonGroup(this);
  // These ids are also what is stored as "Format": 1 means a predefined format, and other values
  // are treated as custom.
  Preference_RadioGroup->addButton(Radio_Custom, 0);
  Preference_RadioGroup->addButton(Radio_Predefined, 1);
  Radio_Custom->setChecked(true);

  auto dspin = [this](const char* Name, double V) {
    auto* s = new QDoubleSpinBox(this);
    s->setObjectName(QString::fromLatin1(Name));
    s->setDecimals(2);
    s->setRange(1, kPictureMaxSide);
    s->setValue(V);
    return s;
  };
  Width_SpinEdit = dspin("Width_SpinEdit", 800);
  Height_Spinedit = dspin("Height_Spinedit", 600);
  Units_ComboBox = new QComboBox(this);
  Units_ComboBox->setObjectName(QStringLiteral("Units_ComboBox"));
  // The order has to follow the nu_ constants, because the item index is compared with them,
  // stored, and passed on as the unit.
  Units_ComboBox->addItems({QStringLiteral("Pixels"), QStringLiteral("Cm"), QStringLiteral("Inch"), QStringLiteral("mm")});
  // A combo box selects its first item when filled; -1 clears that, so no unit is chosen until one
  // is loaded or picked.
  Units_ComboBox->setCurrentIndex(-1);
  DPISpinEdit = new QSpinBox(this);
  DPISpinEdit->setObjectName(QStringLiteral("DPISpinEdit"));
  DPISpinEdit->setRange(10, 600);
  DPISpinEdit->setValue(150);
  Label_Dpi = new QLabel(QStringLiteral("Dpi"), this);
  Shape_Color = new QPushButton(this);
  Shape_Color->setObjectName(QStringLiteral("Shape_Color"));
  Shape_Color->setToolTip(QStringLiteral("Fill Color"));
  SetFillColor(clWhite);
  Formats_ComboBox = new QComboBox(this);
  Formats_ComboBox->setObjectName(QStringLiteral("Formats_ComboBox"));
  // Items are added in table order, so the combo's index is the format's index in
  // NewProject_Format.
  for (int32_t i = 0; i < NewProject_FormatCount; ++i)
    Formats_ComboBox->addItem(QString::fromUtf8(NewProject_Format(i).Text));
  Formats_ComboBox->setCurrentIndex(-1);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));

  auto* radios = new QHBoxLayout;
  radios->addWidget(Radio_Custom);
  radios->addWidget(Radio_Predefined);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Width"), Width_SpinEdit);
  form->addRow(QStringLiteral("Height"), Height_Spinedit);
  form->addRow(QStringLiteral("Units"), Units_ComboBox);
  form->addRow(Formats_ComboBox);
  form->addRow(Label_Dpi, DPISpinEdit);
  form->addRow(QStringLiteral("Fill Color"), Shape_Color);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* l = new QVBoxLayout(this);
  l->addLayout(radios);
  l->addLayout(form);
  l->addLayout(buttons);
  SR_AdjustForm(this, 420, 260, false, false);

  connect(Preference_RadioGroup, &QButtonGroup::idClicked, this, [this] { Preference_RadioGroupClick(); });
  // This signal also fires for changes made from code. Without the fReading test, LoadSettings
  // would have its freshly loaded size converted again: a stored 21 cm, loaded while fUnit is
  // still pixels, would be taken as 21 pixels.
  connect(Units_ComboBox, &QComboBox::currentIndexChanged, this, [this] {
    if (!fReading) Units_ComboBoxClick();
  });
  connect(Formats_ComboBox, &QComboBox::currentIndexChanged, this, [this] { ResolutionControlsState(); });
  connect(Shape_Color, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(QColor(GetRValue(fFill), GetGValue(fFill), GetBValue(fFill)), this);
    if (c.isValid()) SetFillColor(RGB(c.red(), c.green(), c.blue()));
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

TFormNewProject::~TFormNewProject() = default;

void TFormNewProject::SetFillColor(TColor C) {
  fFill = C & 0xFFFFFF;
  Shape_Color->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);")
                                 .arg(GetRValue(fFill))
                                 .arg(GetGValue(fFill))
                                 .arg(GetBValue(fFill)));
}

void TFormNewProject::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    // This is only a starting value: it goes into the spin box, which LoadSettings then uses as
    // the fallback for "dpi". A stored resolution replaces it.
    newxpixperinch = Env_ProjectActive() && CurProject ? CurProject->userxpixperinch : 120;
    {
      const QSignalBlocker b(DPISpinEdit);
      DPISpinEdit->setValue(newxpixperinch);
    }
    LoadSettings();
    // Called after loading, so the handler finds the controls already filled.
    if (OnChildOpen) OnChildOpen(this);
  }
  QDialog::showEvent(Event);
}

// Most reads use the control's present value as the fallback, so a missing entry leaves that
// control as it is. The order matters: the unit gives the limits, the limits must be in place
// before the values, and fUnit is set once values and unit belong together.
void TFormNewProject::LoadSettings() {
  fReading = true;
  SetFillColor(static_cast<TColor>(Reg_ReadInteger(kSection, "BgColor", 0xFFFFFF)));
  const int32_t fmt = Reg_ReadInteger(kSection, "Format", Preference_RadioGroup->checkedId());
  (fmt == 1 ? Radio_Predefined : Radio_Custom)->setChecked(true);
  int32_t unit = Reg_ReadInteger(kSection, "unitlength", Units_ComboBox->currentIndex());
  // -1 is allowed and means that no unit is selected; an index outside the list is turned into it.
  if (unit < -1 || unit > nu_mm) unit = -1;
  double lo = 0, hi = 0;
  NewProject_UnitLimits(unit, lo, hi);
  // The spin boxes cut values to their range, so a size set before this would be cut to the limits
  // of the previous unit.
  Width_SpinEdit->setRange(lo, hi);
  Height_Spinedit->setRange(lo, hi);
  Width_SpinEdit->setValue(Reg_ReadFloat(kSection, "width_f", Width_SpinEdit->value()));
  Height_Spinedit->setValue(Reg_ReadFloat(kSection, "height_f", Height_Spinedit->value()));
  Units_ComboBox->setCurrentIndex(unit);
  fUnit = unit;
  const int32_t pos = Reg_ReadInteger(kSection, "custom_fmt_idx", Formats_ComboBox->currentIndex());
  Formats_ComboBox->setCurrentIndex(pos >= -1 && pos < NewProject_FormatCount ? pos : -1);
  // The bounds repeat the spin box's own range: a stored 1200 becomes 600, and 5 becomes 10.
  DPISpinEdit->setValue(std::clamp(Reg_ReadInteger(kSection, "dpi", DPISpinEdit->value()), 10, 600));
  newxpixperinch = DPISpinEdit->value();
  fReading = false;
  // setChecked does not emit idClicked, so the rows for the loaded choice have to be shown and
  // hidden by hand.
  Preference_RadioGroupClick();
}

// Width and height are stored as shown, in the selected unit, so they mean something only together
// with "unitlength". Hidden controls are stored too, which keeps the custom size while a
// predefined format is in use.
void TFormNewProject::SaveSettings() {
  TRegistryBatch settings;
  Reg_WriteInteger(kSection, "BgColor", static_cast<int32_t>(fFill));
  Reg_WriteInteger(kSection, "Format", Preference_RadioGroup->checkedId());
  Reg_WriteFloat(kSection, "width_f", Width_SpinEdit->value());
  Reg_WriteFloat(kSection, "height_f", Height_Spinedit->value());
  Reg_WriteInteger(kSection, "unitlength", Units_ComboBox->currentIndex());
  Reg_WriteInteger(kSection, "custom_fmt_idx", Formats_ComboBox->currentIndex());
  Reg_WriteInteger(kSection, "dpi", DPISpinEdit->value());
}

void TFormNewProject::Preference_RadioGroupClick() {
  const bool custom = Preference_RadioGroup->checkedId() != 1;
  Width_SpinEdit->setVisible(custom);
  Height_Spinedit->setVisible(custom);
  Units_ComboBox->setVisible(custom);
  // The captions were created by the form from plain text and have no member of their own, so they
  // are looked up through the layout; otherwise they would stay visible beside hidden fields.
  for (QWidget* w : {static_cast<QWidget*>(Width_SpinEdit), static_cast<QWidget*>(Height_Spinedit),
                     static_cast<QWidget*>(Units_ComboBox)})
    if (auto* form = findChild<QFormLayout*>())
      if (QWidget* label = form->labelForField(w)) label->setVisible(custom);
  Formats_ComboBox->setVisible(!custom);
  ResolutionControlsState();
}

// Decides whether the resolution can be seen and edited. A predefined format shows it only if the
// format is a printed one. A custom size always shows it, but greyed out for pixels or when no
// unit is selected.
void TFormNewProject::ResolutionControlsState() {
  if (Preference_RadioGroup->checkedId() == 1) {
    const bool printed = NewProject_FormatIsPrinted(Formats_ComboBox->currentIndex());
    Label_Dpi->setVisible(printed);
    DPISpinEdit->setVisible(printed);
    // The custom branch may have left these disabled, for instance with pixels selected, so they
    // are enabled again here.
    Label_Dpi->setEnabled(true);
    DPISpinEdit->setEnabled(true);
  } else {
    const int32_t u = Units_ComboBox->currentIndex();
    const bool physical = u == nu_Cm || u == nu_Inch || u == nu_mm;
    Label_Dpi->setVisible(true);
    DPISpinEdit->setVisible(true);
    Label_Dpi->setEnabled(physical);
    DPISpinEdit->setEnabled(physical);
  }
}

void TFormNewProject::Units_ComboBoxClick() {
  // Values go through pixels at the resolution now shown; the remembered unit then matches it.
  const int32_t unit = Units_ComboBox->currentIndex();
  const double res = DPISpinEdit->value();
  // By now the combo holds the new unit, and fUnit still the old one. Both sides are converted
  // before the ranges change, because setRange would cut the old numbers first. At 150 dpi, 300
  // pixels become 2 inches.
  const double w = NewProject_ConvertValue(Width_SpinEdit->value(), fUnit, unit, res);
  const double h = NewProject_ConvertValue(Height_Spinedit->value(), fUnit, unit, res);
  double lo = 0, hi = 0;
  NewProject_UnitLimits(unit, lo, hi);
  // A size that the new unit's limits would cut stays whole (one side cut alone would change the
  // picture's shape); "OK" refuses a picture past the program's limits.
  Width_SpinEdit->setRange(lo, std::max(hi, w));
  // With a limit of 100 and a converted height of 120, for example, the range ends at 120 and the
  // height is kept.
  Height_Spinedit->setRange(lo, std::max(hi, h));
  Width_SpinEdit->setValue(w);
  Height_Spinedit->setValue(h);
  fUnit = unit;
  newxpixperinch = DPISpinEdit->value();
  ResolutionControlsState();
}

// Takes every control as it stands, including the hidden ones; Predefined tells which group of
// values counts.
TNewProject_Request TFormNewProject::Request() const {
  TNewProject_Request r;
  r.Predefined = Preference_RadioGroup->checkedId() == 1;
  r.Format = Formats_ComboBox->currentIndex();
  r.Width = Width_SpinEdit->value();
  r.Height = Height_Spinedit->value();
  r.Unit = Units_ComboBox->currentIndex();
  r.Dpi = DPISpinEdit->value();
  int32_t screen = ScreenDpi;
  // With no resolution set by the owner, the primary screen's is rounded to a whole number. 96
  // stands in when there is no screen or the result is not positive.
  if (screen <= 0) {
    const QScreen* s = QGuiApplication::primaryScreen();
    screen = s ? static_cast<int32_t>(std::lround(s->logicalDotsPerInchX())) : 96;
    if (screen <= 0) screen = 96;
  }
  r.ScreenDpi = screen;
  r.Fill = fFill;
  return r;
}

// The size is worked out and checked before anything is painted, so a refused picture leaves
// newBitmap untouched and the dialog open. After painting, newxpixperinch holds the new picture's
// resolution, ready for the OnChildApplyChanges handler.
void TFormNewProject::BitBtn1Click() {
  const TNewProject_Result size = NewProject_Size(Request());
  if (!Picture_SizeAllowed(size.Width, size.Height)) {
    MessageDlg(Picture_TooLargeText(), mtWarning, MsgDlgButtons({mbOK}));
    return;
  }
  newxpixperinch = NewProject_Calculate(Request(), *newBitmap);
  if (OnChildApplyChanges) OnChildApplyChanges(this);
  accept();
}

// Runs for "OK" and "Cancel" alike. A standard exception from saving is caught so that
// OnChildClose and the closing itself still happen. OnChildClose comes before QDialog::done, so
// the dialog's result is not yet set when its handler runs.
void TFormNewProject::done(int R) {
  try {
    SaveSettings();
  } catch (const std::exception&) {
    // settings that cannot be written keep the last ones
  }
  if (OnChildClose) OnChildClose(this);
  QDialog::done(R);
}
