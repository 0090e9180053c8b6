/*
 * Lets the user edit the print options of a contact sheet and keeps them in the settings store
 * between uses. The constructor builds the controls, loads the stored values into fields and
 * controls, and only then connects the signals. From there on, a change in a control copies all
 * controls back into the fields, which callers read through the accessors. The page count comes
 * from the attached print processor and is refreshed when the grid, the pick mode or the browser
 * changes. Destroying the dialog writes the fields back.
 */
#include "SI_PrintPrev_DLG.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/core/UReg.h"

namespace {
// All stored values live under this name; changing it would orphan the settings users have already
// saved.
const char* kSection = "TSI_PrintPrev_DLG_form";
}

double ConvertUnitLengths(double v, TSI_PrintUnitLength from, TSI_PrintUnitLength to) {
  if (from == to) return v;
  // Equal units have returned above, so each case has just two possible sources and one test tells
  // them apart. For example, 20.5 cm to inches takes the last branch: 20.5 / 2.54 = 8.07.
  switch (to) {
    case ul_mm: return from == ul_cm ? v * 10 : v * 25.4;
    case ul_cm: return from == ul_mm ? v * 0.1 : v * 2.54;
    default: return from == ul_mm ? v * 0.1 / 2.54 : v / 2.54;
  }
}

TSI_PrintPrev_DLG_form::TSI_PrintPrev_DLG_form(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("SI_PrintPrev_DLG_form"));
  setWindowTitle(QStringLiteral("Print Options"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(347, 318);
  auto* g = new QGridLayout(this);
  // The last widget of each grid row advances the counter with row++, so a new row must do the
  // same or it will overlap the next one.
  int row = 0;
  g->addWidget(new QLabel(QStringLiteral("Pick:"), this), row, 0);
  ComboBox_PickMode = new QComboBox(this);
  ComboBox_PickMode->addItems({"All", "Selected"});
  g->addWidget(ComboBox_PickMode, row++, 1, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("Width"), this), row, 0);
  Edit_Width = new QDoubleSpinBox(this);
  g->addWidget(Edit_Width, row, 1);
  g->addWidget(new QLabel(QStringLiteral("Height"), this), row, 2);
  Edit_Height = new QDoubleSpinBox(this);
  g->addWidget(Edit_Height, row++, 3);
  for (QDoubleSpinBox* e : {Edit_Width, Edit_Height}) {
    // Set before the stored values are loaded, because setValue clamps and rounds to the limits in
    // force at that moment.
    e->setRange(0.01, 100);
    e->setDecimals(2);
  }
  g->addWidget(new QLabel(QStringLiteral("Unit Length"), this), row, 0);
  Radiogroup_UnitLength = new QButtonGroup(this);
  auto* units = new QHBoxLayout;
  // The ids follow the order of TSI_PrintUnitLength (0 mm, 1 cm, 2 inch), which lets the code cast
  // between id and unit directly.
  int id = 0;
  for (const char* u : {"mm", "cm", "inch"}) {
    auto* r = new QRadioButton(QString::fromLatin1(u), this);
    Radiogroup_UnitLength->addButton(r, id++);
    units->addWidget(r);
  }
  g->addLayout(units, row++, 1, 1, 3);
  // The label and the box share one panel so that DisableDPI can hide both at once.
  Panel_DPI = new QWidget(this);
  auto* dl = new QHBoxLayout(Panel_DPI);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->addWidget(new QLabel(QStringLiteral("DPI"), Panel_DPI));
  UpDown_DPI = new QSpinBox(Panel_DPI);
  UpDown_DPI->setRange(76, 400);
  dl->addWidget(UpDown_DPI);
  g->addWidget(Panel_DPI, row++, 0, 1, 4);
  g->addWidget(new QLabel(QStringLiteral("Rows"), this), row, 0);
  UpDown_Rows = new QSpinBox(this);
  g->addWidget(UpDown_Rows, row, 1);
  g->addWidget(new QLabel(QStringLiteral("Columns"), this), row, 2);
  UpDown_Cols = new QSpinBox(this);
  g->addWidget(UpDown_Cols, row++, 3);
  // The same 1..50 range to which ReadPrintSettings clamps the stored rows and columns.
  for (QSpinBox* s : {UpDown_Rows, UpDown_Cols}) s->setRange(1, 50);
  Label_Pages = new QLabel(QStringLiteral("Total N° of Pages"), this);
  g->addWidget(Label_Pages, row++, 0, 1, 4);
  CheckBox_ShowFileName = new QCheckBox(QStringLiteral("Show Name"), this);
  CheckBox_ShowDate = new QCheckBox(QStringLiteral("Show Date"), this);
  CheckBox_ShowSize = new QCheckBox(QStringLiteral("Show Size"), this);
  CheckBox_DropShadow = new QCheckBox(QStringLiteral("Drop Shadow"), this);
  g->addWidget(CheckBox_ShowFileName, row, 0, 1, 2);
  g->addWidget(CheckBox_ShowDate, row++, 2, 1, 2);
  g->addWidget(CheckBox_ShowSize, row, 0, 1, 2);
  g->addWidget(CheckBox_DropShadow, row++, 2, 1, 2);
  auto* bl = new QHBoxLayout;
  bl->addStretch(1);
  Button_Print = new QPushButton(QStringLiteral("Print"), this);
  btn_Close = new QPushButton(QStringLiteral("Cancel"), this);
  bl->addWidget(Button_Print);
  bl->addWidget(btn_Close);
  g->addLayout(bl, row++, 0, 1, 4);
  Button_Print->setDefault(true);
  // Accepting only closes the dialog with a result; the printing itself is left to the caller.
  connect(Button_Print, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_Close, &QPushButton::clicked, this, &QDialog::reject);

  // Runs before the connections below, so filling the controls for the first time triggers no
  // handler.
  ReadPrintSettings();
  // Recounts explicitly, because ObserveSettings does so only when rows or columns change.
  connect(ComboBox_PickMode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
    ObserveSettings();
    UpdatePageCount();
  });
  for (QDoubleSpinBox* e : {Edit_Width, Edit_Height})
    connect(e, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] { ObserveSettings(); });
  for (QSpinBox* s : {UpDown_DPI, UpDown_Rows, UpDown_Cols})
    connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this] { ObserveSettings(); });
  // idClicked comes only from a user's click, so checking a radio button from code does not end up
  // here.
  connect(Radiogroup_UnitLength, &QButtonGroup::idClicked, this, [this] { ObserveSettings(); });
  for (QCheckBox* c : {CheckBox_ShowFileName, CheckBox_ShowDate, CheckBox_ShowSize, CheckBox_DropShadow})
    connect(c, &QCheckBox::toggled, this, [this] { ObserveSettings(); });
  UpdatePageCount();
}

// Runs however the dialog was closed, so changes are kept after Cancel as well as after Print.
TSI_PrintPrev_DLG_form::~TSI_PrintPrev_DLG_form() { SavePrintSettings(); }

void TSI_PrintPrev_DLG_form::ReadPrintSettings() {
  // On a later call the signals are connected, and this flag stops ObserveSettings from copying
  // half-filled controls over the values just read. The pick mode handler still recounts the
  // pages, which is why mode and grid are loaded before any control is touched.
  fReading = true;
  // The current value is the default for a missing entry. The clamp keeps a stray stored number
  // within the enum before the cast.
  PickMode = static_cast<TTB_Shell_PickMode>(std::clamp(Reg_ReadInteger(kSection, "PickMode", PickMode), 0, int(omPickSameExifDateRange)));
  fPrintFormat.Print_Width = Reg_ReadFloat(kSection, "Print_Width", fPrintFormat.Print_Width);
  fPrintFormat.Print_Height = Reg_ReadFloat(kSection, "Print_Height", fPrintFormat.Print_Height);
  fPrintFormat.DPI = Reg_ReadInteger(kSection, "DPI", fPrintFormat.DPI);
  fPrintFormat.Unit_Length =
      static_cast<TSI_PrintUnitLength>(std::clamp(Reg_ReadInteger(kSection, "Unit_Length", fPrintFormat.Unit_Length), 0, 2));
  NRows = static_cast<uint32_t>(std::clamp(Reg_ReadInteger(kSection, "NRows", static_cast<int32_t>(NRows)), 1, 50));
  NCols = static_cast<uint32_t>(std::clamp(Reg_ReadInteger(kSection, "NCols", static_cast<int32_t>(NCols)), 1, 50));
  // The captions default to fixed values, not to the current ones: a missing entry turns the name
  // on and the others off.
  fPrintOptions.ShowName = Reg_ReadBool(kSection, "PO_ShowName", true);
  fPrintOptions.ShowDate = Reg_ReadBool(kSection, "PO_ShowDate", false);
  fPrintOptions.ShowSize = Reg_ReadBool(kSection, "PO_ShowSize", false);
  fPrintOptions.HasDropShadows = Reg_ReadBool(kSection, "PO_DropShadows", false);
  // Other pick modes have no list entry and show as no selection. ObserveSettings ignores index
  // -1, so such a mode survives until the user picks an entry.
  ComboBox_PickMode->setCurrentIndex(PickMode == omPickSelected ? 1 : PickMode == omPickAll ? 0 : -1);
  Edit_Width->setValue(fPrintFormat.Print_Width);
  Edit_Height->setValue(fPrintFormat.Print_Height);
  UpDown_DPI->setValue(fPrintFormat.DPI);
  // The clamp to 0..2 above guarantees that a button with this id exists.
  Radiogroup_UnitLength->button(fPrintFormat.Unit_Length)->setChecked(true);
  UpDown_Rows->setValue(static_cast<int>(NRows));
  UpDown_Cols->setValue(static_cast<int>(NCols));
  CheckBox_ShowFileName->setChecked(fPrintOptions.ShowName);
  CheckBox_ShowDate->setChecked(fPrintOptions.ShowDate);
  CheckBox_ShowSize->setChecked(fPrintOptions.ShowSize);
  CheckBox_DropShadow->setChecked(fPrintOptions.HasDropShadows);
  // Reads the boxes, not the fields, so the inches follow the clamped, two-decimal value on
  // display. The default 20.5 x 29.0 cm gives about 8.07 x 11.42.
  fPrintFormat.W_Inch = ConvertUnitLengths(Edit_Width->value(), fPrintFormat.Unit_Length, ul_inch);
  fPrintFormat.H_Inch = ConvertUnitLengths(Edit_Height->value(), fPrintFormat.Unit_Length, ul_inch);
  fReading = false;
}

void TSI_PrintPrev_DLG_form::SavePrintSettings() {
  // Lives until the function returns and so spans all the writes below.
  TRegistryBatch settings;
  // The inch sizes and the page count are not stored, since both are derived again from the other
  // values.
  Reg_WriteInteger(kSection, "PickMode", PickMode);
  Reg_WriteFloat(kSection, "Print_Width", fPrintFormat.Print_Width);
  Reg_WriteFloat(kSection, "Print_Height", fPrintFormat.Print_Height);
  Reg_WriteInteger(kSection, "DPI", fPrintFormat.DPI);
  Reg_WriteInteger(kSection, "Unit_Length", fPrintFormat.Unit_Length);
  Reg_WriteInteger(kSection, "NRows", static_cast<int32_t>(NRows));
  Reg_WriteInteger(kSection, "NCols", static_cast<int32_t>(NCols));
  Reg_WriteBool(kSection, "PO_ShowName", fPrintOptions.ShowName);
  Reg_WriteBool(kSection, "PO_ShowDate", fPrintOptions.ShowDate);
  Reg_WriteBool(kSection, "PO_ShowSize", fPrintOptions.ShowSize);
  Reg_WriteBool(kSection, "PO_DropShadows", fPrintOptions.HasDropShadows);
}

void TSI_PrintPrev_DLG_form::ObserveSettings() {
  if (fReading) return;
  const int p = ComboBox_PickMode->currentIndex();
  if (p == 0) PickMode = omPickAll;
  if (p == 1) PickMode = omPickSelected;
  fPrintFormat.Print_Width = Edit_Width->value();
  fPrintFormat.Print_Height = Edit_Height->value();
  fPrintFormat.DPI = UpDown_DPI->value();
  // checkedId is -1 when no button is checked; the unit then stays as it was.
  if (Radiogroup_UnitLength->checkedId() >= 0)
    fPrintFormat.Unit_Length = static_cast<TSI_PrintUnitLength>(Radiogroup_UnitLength->checkedId());
  // Changing the unit keeps the typed number and changes its meaning: 20.5 cm becomes 20.5 inches,
  // so W_Inch goes from 8.07 to 20.5.
  fPrintFormat.W_Inch = ConvertUnitLengths(fPrintFormat.Print_Width, fPrintFormat.Unit_Length, ul_inch);
  fPrintFormat.H_Inch = ConvertUnitLengths(fPrintFormat.Print_Height, fPrintFormat.Unit_Length, ul_inch);
  const uint32_t r = static_cast<uint32_t>(UpDown_Rows->value()), c = static_cast<uint32_t>(UpDown_Cols->value());
  // Must be compared before the fields are overwritten, or a grid change would go unnoticed.
  const bool grid = r != NRows || c != NCols;
  NRows = r;
  NCols = c;
  fPrintOptions.ShowName = CheckBox_ShowFileName->isChecked();
  fPrintOptions.ShowDate = CheckBox_ShowDate->isChecked();
  fPrintOptions.ShowSize = CheckBox_ShowSize->isChecked();
  fPrintOptions.HasDropShadows = CheckBox_DropShadow->isChecked();
  if (grid) UpdatePageCount();
}

// Both pointers are only borrowed, so they must stay valid while attached. Passing null for either
// stops the counting and leaves the last count and label in place.
void TSI_PrintPrev_DLG_form::SetBrowser(TThumbsBrowser* tb, TThumbsBrowserPrintProcessor* pp) {
  fattachedbrowser = tb;
  fattachedPrintProcessor = pp;
  UpdatePageCount();
}

// Only hides the panel; the resolution is still loaded, saved and returned by PrintFormat.
void TSI_PrintPrev_DLG_form::DisableDPI() { Panel_DPI->hide(); }

void TSI_PrintPrev_DLG_form::UpdatePageCount() {
  if (!fattachedbrowser || !fattachedPrintProcessor) return;
  // Has to come before NPages is read, so that the count belongs to the current grid and pick
  // mode.
  fattachedPrintProcessor->PreparePages(NRows, NCols, PickMode, IfNo_condition);
  NPages = static_cast<uint32_t>(fattachedPrintProcessor->NPages);
  Label_Pages->setText(QStringLiteral("Total N° of Pages: ") + QString::number(NPages));
}
