/*
 * Shows the program's options and those of the open project, and writes them back on Apply; two
 * helpers translate raw conversion ids and one sets the application's style and colours. The
 * constructor builds the controls, and OptionsToControls and ControlsToOptions copy between them
 * and GlobalOptions or CurProject, so an option needs a line in both. Launch clears the change
 * flags and runs the dialog, whose show event loads the current values. Apply copies back and
 * saves, while Cancel loads the stored options again. fReadingSettings marks the time in which
 * controls are filled by code.
 */
#include "FrmProgramOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/main/ScreenAdjust.h"

namespace {

// Stored ids in the order of ComboBox_RawDefaultConversion's items: TIFF 7, BMP 4, PNG 5, JPG 2.
// Reordering one list without the other would give the stored choices a different format.
constexpr int32_t kRawIds[4] = {7, 4, 5, 2};

// The name is taken once, at the first call, and kept. That call must come before a skin replaces
// the application's style, or the skin's style would be remembered as the platform's. It is empty
// when the application has no style.
QString PlatformStyleName() {
  static const QString name = QApplication::style() ? QApplication::style()->name() : QString();
  return name;
}

}  // namespace

// Id 5 gives position 2; an id that is not in the list, such as 3, gives -1, which callers must
// test before using it as an index.
int32_t ProgramOptions_RawPositionOfId(int32_t Id) {
  for (int32_t i = 0; i < 4; ++i)
    if (kRawIds[i] == Id) return i;
  return -1;
}

// The way back: position 3 gives id 2. A position outside 0 to 3, such as the -1 of a box without
// a selection, falls back to the first entry, 7.
int32_t ProgramOptions_RawIdOfPosition(int32_t Position) {
  return Position >= 0 && Position < 4 ? kRawIds[Position] : kRawIds[0];
}

// Sets style and palette for the whole application, not only for this dialog. The style goes first
// in both branches, because the palette is built from the standard palette of the style then in
// force.
void ProgramOptions_ApplySkin(bool Enabled, int32_t Skin) {
  // Read even when a skin is being switched on: this first call is what records the platform's
  // style before it is replaced below.
  const QString platform = PlatformStyleName();
  if (!Enabled) {
    // create returns null for a style it does not know, and the present one then stays. setStyle
    // takes ownership of the new object, so it is not deleted here.
    if (QStyle* s = QStyleFactory::create(platform.isEmpty() ? QStringLiteral("Fusion") : platform)) QApplication::setStyle(s);
    // Without this the colours of a skin used before would stay on the platform's style.
    QApplication::setPalette(QApplication::style()->standardPalette());
    return;
  }
  // Fusion draws its controls from the palette, while platform styles may ignore parts of it; the
  // skins are nothing but palettes and need that.
  if (QStyle* s = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(s);
  // Dark rooms (0, 2), light rooms (1, 3) and the blue gem (4).
  QPalette p = QApplication::style()->standardPalette();
  // Skins 1 and 3, and numbers outside the list, match neither branch and keep Fusion's standard
  // palette.
  if (Skin == 0 || Skin == 2) {
    // setColor without a colour group sets the active, inactive and disabled colours alike.
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(220, 220, 220));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::Text, QColor(220, 220, 220));
    p.setColor(QPalette::Button, QColor(55, 55, 60));
    p.setColor(QPalette::ButtonText, QColor(220, 220, 220));
  } else if (Skin == 4) {
    // Only window and button surfaces are tinted; text and input fields keep the standard colours.
    p.setColor(QPalette::Window, QColor(200, 215, 235));
    p.setColor(QPalette::Button, QColor(180, 200, 230));
  }
  QApplication::setPalette(p);
}

// Builds both pages, connects the controls and loads the options once at the end. Object names
// equal the member names, so a control can be found by its name as well as by its pointer.
TFormProgramOptions::TFormProgramOptions(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormProgramOptions"));
  setWindowTitle(QStringLiteral("Program Options"));
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // Created without a parent; addTab hands the page to the tab widget, which then owns it. The tab
  // order matters: showEvent addresses the project page as index 1.
  TabSheet_Program = new QWidget;
  TabSheet_Program->setObjectName(QStringLiteral("TabSheet_Program"));
  TabSheet_Project = new QWidget;
  TabSheet_Project->setObjectName(QStringLiteral("TabSheet_Project"));
  PageControl1->addTab(TabSheet_Program, QStringLiteral("Program"));
  PageControl1->addTab(TabSheet_Project, QStringLiteral("This Project"));

  auto check = [](QWidget* P, const char* Name, const char* Caption) {
    auto* c = new QCheckBox(QString::fromUtf8(Caption), P);
    c->setObjectName(QString::fromLatin1(Name));
    return c;
  };
  auto combo = [](QWidget* P, const char* Name, QStringList Items) {
    auto* c = new QComboBox(P);
    c->setObjectName(QString::fromLatin1(Name));
    c->addItems(Items);
    return c;
  };
  auto edit = [](QWidget* P, const char* Name) {
    auto* e = new QLineEdit(P);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
  };
  auto spin = [](QWidget* P, const char* Name, int Lo, int Hi) {
    auto* s = new QSpinBox(P);
    s->setObjectName(QString::fromLatin1(Name));
    s->setRange(Lo, Hi);
    return s;
  };
  // The form layout is created on the box and belongs to it, so rows added through the second
  // value appear inside the first.
  auto group = [](QWidget* P, const char* Caption) {
    auto* g = new QGroupBox(QString::fromUtf8(Caption), P);
    return std::pair{g, new QFormLayout(g)};
  };

  QWidget* pg = TabSheet_Program;
  auto [gIO, fIO] = group(pg, "Input / Output");
  // Position 0 stands for sd_WindowsStyle and position 1 for sd_ZarvoStyle; loading and saving
  // test for 0.
  ComboBox_SaveDialog = combo(gIO, "ComboBox_SaveDialog", {QStringLiteral("Standard File Dialog"), QStringLiteral("Zarvo Lumigrafter Style")});
  CheckBox_AskQuickSaveOW = check(gIO, "CheckBox_AskQuickSaveOW", "Ask Overwrite on Quick Save");
  // The items must keep the order of kRawIds, through which a position becomes the stored id.
  ComboBox_RawDefaultConversion = combo(gIO, "ComboBox_RawDefaultConversion",
                                        {QStringLiteral("TIFF"), QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("JPG")});
  CheckBox_RawKeepLastSettings = check(gIO, "CheckBox_RawKeepLastSettings", "Raw Keep Last Settings (Do not ask every time)");
  checkbox_MaxScannerCompatibility = check(gIO, "checkbox_MaxScannerCompatibility", "Max Scanner Compatibility");
  fIO->addRow(QStringLiteral("Save Dialog"), ComboBox_SaveDialog);
  fIO->addRow(CheckBox_AskQuickSaveOW);
  fIO->addRow(QStringLiteral("Default Raw Conversion"), ComboBox_RawDefaultConversion);
  fIO->addRow(CheckBox_RawKeepLastSettings);
  fIO->addRow(checkbox_MaxScannerCompatibility);
  auto [gOther, fOther] = group(pg, "Other Options");
  // The spin box holds the value within 0 to 255, so ControlsToOptions needs no check of its own.
  IntEdit_AutoCrop_Tolerance = spin(gOther, "IntEdit_AutoCrop_Tolerance", 0, 255);
  CheckBox_EnablePixelMagnification = check(gOther, "CheckBox_EnablePixelMagnification", "Enable Pixel Magnification");
  CheckBox_UseBiggerPreviews = check(gOther, "CheckBox_UseBiggerPreviews", "Use Bigger Previews");
  fOther->addRow(QStringLiteral("Auto-Crop Tolerance (0-255)"), IntEdit_AutoCrop_Tolerance);
  fOther->addRow(CheckBox_EnablePixelMagnification);
  fOther->addRow(CheckBox_UseBiggerPreviews);
  auto [gBatch, fBatch] = group(pg, "Batch");
  CheckBox_Batch_EnableUndoForEachItem = check(gBatch, "CheckBox_Batch_EnableUndoForEachItem", "Enable Undo for each Item in Script");
  fBatch->addRow(CheckBox_Batch_EnableUndoForEachItem);
  auto [gNames, fNames] = group(pg, "General Naming Conventions");
  Edit_NamingConventions_DEF_NewProject = edit(gNames, "Edit_NamingConventions_DEF_NewProject");
  Edit_NamingConventions_DEF_NewLayer = edit(gNames, "Edit_NamingConventions_DEF_NewLayer");
  Edit_NamingConventions_DEF_BackgroundLayer = edit(gNames, "Edit_NamingConventions_DEF_BackgroundLayer");
  Edit_NamingConventions_DEF_LayerFromCopy = edit(gNames, "Edit_NamingConventions_DEF_LayerFromCopy");
  Edit_NamingConventions_DEF_SaveSuffix = edit(gNames, "Edit_NamingConventions_DEF_SaveSuffix");
  fNames->addRow(QStringLiteral("New Project"), Edit_NamingConventions_DEF_NewProject);
  fNames->addRow(QStringLiteral("New Layer"), Edit_NamingConventions_DEF_NewLayer);
  fNames->addRow(QStringLiteral("Background Layer"), Edit_NamingConventions_DEF_BackgroundLayer);
  fNames->addRow(QStringLiteral("Layer from Copy"), Edit_NamingConventions_DEF_LayerFromCopy);
  fNames->addRow(QStringLiteral("Save Suffix"), Edit_NamingConventions_DEF_SaveSuffix);
  auto [gLook, fLook] = group(pg, "Appearence");
  CheckBox_CenterPicture = check(gLook, "CheckBox_CenterPicture", "Center Picture in Display");
  CheckBox_EnableSkin = check(gLook, "CheckBox_EnableSkin", "Enable Skin");
  // The position is stored as the skin number and must agree with the numbers in
  // ProgramOptions_ApplySkin: 0 and 2 are dark, 1 and 3 light, 4 the blue gem. New skins belong at
  // the end.
  ComboBox_SelectSkin = combo(gLook, "ComboBox_SelectSkin",
                              {QStringLiteral("Zarvo 7 - DarkRoom"), QStringLiteral("Zarvo 7 - LightRoom"),
                               QStringLiteral("Zarvo 7 - DarkRoom (Neuter)"), QStringLiteral("Zarvo 7 - LightRoom (Neuter)"),
                               QStringLiteral("Blue Gem")});
  // Here too the position itself is stored, so a changed order would change the meaning of saved
  // options.
  ComboBox_DisplayColor = combo(gLook, "ComboBox_DisplayColor", {QStringLiteral("Bright"), QStringLiteral("Medium"), QStringLiteral("Dark")});
  fLook->addRow(CheckBox_CenterPicture);
  fLook->addRow(CheckBox_EnableSkin);
  fLook->addRow(ComboBox_SelectSkin);
  fLook->addRow(QStringLiteral("Display Color"), ComboBox_DisplayColor);
  auto* pl = new QHBoxLayout(pg);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  left->addWidget(gIO);
  left->addWidget(gOther);
  left->addWidget(gBatch);
  right->addWidget(gNames);
  right->addWidget(gLook);
  pl->addLayout(left);
  pl->addLayout(right);

  QWidget* pp = TabSheet_Project;
  auto* fp = new QFormLayout(pp);
  // Makes one row of a name and its "Use Default" box. The two members are passed by reference
  // because the row creates the controls and stores their pointers there. The click handler
  // captures only the dialog, since the other references end with the constructor.
  auto named = [&](QLineEdit*& E, QCheckBox*& C, const char* EName, const char* CName, const char* Caption) {
    E = edit(pp, EName);
    C = check(pp, CName, "Use Default");
    auto* row = new QHBoxLayout;
    row->addWidget(E);
    row->addWidget(C);
    fp->addRow(QString::fromUtf8(Caption), row);
    connect(C, &QCheckBox::clicked, this, [this] { NamingEditsState(); });
  };
  named(Edit_NamingConventions_Project_NewLayer, CheckBox_Default_NamingConventions_NewLayer,
        "Edit_NamingConventions_Project_NewLayer", "CheckBox_Default_NamingConventions_NewLayer", "New Layer");
  named(Edit_NamingConventions_Project_BackgroundLayer, CheckBox_Default_NamingConventions_BackgroundLAyer,
        "Edit_NamingConventions_Project_BackgroundLayer", "CheckBox_Default_NamingConventions_BackgroundLAyer",
        "Background Layer");
  named(Edit_NamingConventions_Project_LayerFromCopy, CheckBox_Default_NamingConventions_LayerFromCopy,
        "Edit_NamingConventions_Project_LayerFromCopy", "CheckBox_Default_NamingConventions_LayerFromCopy",
        "Layer from Copy");
  named(Edit_NamingConventions_Project_SaveSuffix, CheckBox_Default_NamingConventions_SaveSuffix,
        "Edit_NamingConventions_Project_SaveSuffix", "CheckBox_Default_NamingConventions_SaveSuffix", "Save Suffix");
  // The undo buffer keeps at least 10 entries; a grid step of 0 would snap nowhere.
  Edit_UndoBufferMax_Project = spin(pp, "Edit_UndoBufferMax_Project", 10, 1000);
  // Both steps start at 1, and a stored value outside the range is pulled into it as soon as it is
  // loaded.
  Edit_GridSize_X_Project = spin(pp, "Edit_GridSize_X_Project", 1, 100);
  Edit_GridSize_Y_Project = spin(pp, "Edit_GridSize_Y_Project", 1, 100);
  CheckBox_GridSnap_Project = check(pp, "CheckBox_GridSnap_Project", "Snap To Grid");
  CheckBox_GridShow_Project = check(pp, "CheckBox_GridShow_Project", "Show Grid");
  CheckBox_GuidesShow_Project = check(pp, "CheckBox_GuidesShow_Project", "Show Guides");
  fp->addRow(QStringLiteral("Undo Buffer Size (Min 10)"), Edit_UndoBufferMax_Project);
  fp->addRow(QStringLiteral("Grid Size X (pixels)"), Edit_GridSize_X_Project);
  fp->addRow(QStringLiteral("Grid Size Y (pixels)"), Edit_GridSize_Y_Project);
  fp->addRow(CheckBox_GridSnap_Project);
  fp->addRow(CheckBox_GridShow_Project);
  fp->addRow(CheckBox_GuidesShow_Project);

  Button_Apply = new QPushButton(QStringLiteral("Apply"), this);
  Button_Apply->setObjectName(QStringLiteral("Button_Apply"));
  Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Apply);
  buttons->addWidget(Button_Cancel);
  auto* l = new QVBoxLayout(this);
  l->addWidget(PageControl1);
  l->addLayout(buttons);
  SR_AdjustForm(this, 640, 480, false, false);

  // clicked is raised by the user's click and not by setChecked, so loading the options leaves the
  // flag alone.
  connect(CheckBox_EnableSkin, &QCheckBox::clicked, this, [this] { Flag_Changed_Skin = true; });
  // currentIndexChanged also fires when code sets the index. Without the test, loading a stored
  // skin other than the one shown would look like a choice of the user.
  connect(ComboBox_SelectSkin, &QComboBox::currentIndexChanged, this, [this] {
    if (!fReadingSettings) Flag_Changed_Skin = true;
  });
  // activated comes only from the user, and also when the same entry is picked again. The flag
  // therefore means that the box was used, not that its value differs.
  connect(ComboBox_DisplayColor, &QComboBox::activated, this, [this] { Flag_Changed_DisplayColor = true; });
  connect(CheckBox_CenterPicture, &QCheckBox::clicked, this, [this] { Flag_Changed_PictureCentered = true; });
  connect(Button_Apply, &QPushButton::clicked, this, [this] { Button_ApplyClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  // Comes last, as it needs all controls to exist. showEvent loads again, since the options may
  // have changed between building and showing.
  OptionsToControls();
}

// Idx 1 asks for the project page; other values open the program page. The result is that of exec:
// accepted after Apply, rejected after Cancel.
int TFormProgramOptions::Launch(int32_t Idx) {
  // Cleared before each run so that the flags tell about this run only, even if the dialog object
  // is used again.
  Flag_Changed_DisplayColor = Flag_Changed_Skin = Flag_Changed_PictureCentered = false;
  // Must be set before exec, which shows the dialog and so runs showEvent, where the index is
  // read.
  fLaunchIdx = Idx;
  return exec();
}

void TFormProgramOptions::showEvent(QShowEvent* Event) {
  // A window restored by the window system also gets a show event. Loading then would overwrite
  // what the user has entered but not yet applied.
  if (!Event->spontaneous()) {
    OptionsToControls();
    const bool project = Env_ProjectActive();
    // Without an active project the page is hidden, and a request for it ends on the program page.
    PageControl1->setTabVisible(1, project);
    PageControl1->setCurrentIndex(fLaunchIdx == 1 && project ? 1 : 0);
  }
  QDialog::showEvent(Event);
}

// Fills the controls from the options in memory, not from the stored ones; Cancel therefore calls
// RegLoad before it. Without GlobalOptions the controls stay as they are.
void TFormProgramOptions::OptionsToControls() {
  if (!GlobalOptions) return;
  // Keeps the skin box from setting its change flag and ControlsToOptions from writing back
  // half-loaded values. It must be cleared at the end, or Apply would store nothing.
  fReadingSettings = true;
  const TZarvo_GlobalOptions& o = *GlobalOptions;
  // A style other than sd_WindowsStyle shows as the second entry.
  ComboBox_SaveDialog->setCurrentIndex(o.Opt_IO_SaveDlgStyle == sd_WindowsStyle ? 0 : 1);
  CheckBox_AskQuickSaveOW->setChecked(o.Opt_IO_Save_AskOverwriteOnQuickSave);
  // Another stored id leaves the box as it was.
  if (const int32_t raw = ProgramOptions_RawPositionOfId(o.Opt_IO_Save_DefaultRawConversion); raw >= 0)
    ComboBox_RawDefaultConversion->setCurrentIndex(raw);
  CheckBox_RawKeepLastSettings->setChecked(o.Opt_IO_RawKeepLAstSettings);
  checkbox_MaxScannerCompatibility->setChecked(o.Opt_IO_MaximumTwainCompatibility);
  IntEdit_AutoCrop_Tolerance->setValue(o.Opt_Other_AutoCropTolerance);
  CheckBox_EnablePixelMagnification->setChecked(o.Opt_Other_EnablePixelsMAgnification);
  CheckBox_UseBiggerPreviews->setChecked(o.Opt_Other_BigPreviews);
  CheckBox_Batch_EnableUndoForEachItem->setChecked(o.Opt_Batch_EnableUndoForEachItem);
  Edit_NamingConventions_DEF_NewProject->setText(QString::fromStdString(o.Opt_NamingConventions_Default_NewProject));
  Edit_NamingConventions_DEF_NewLayer->setText(QString::fromStdString(o.Opt_NamingConventions_Default_NewLayer));
  Edit_NamingConventions_DEF_BackgroundLayer->setText(QString::fromStdString(o.Opt_NamingConventions_Default_BackgroundLAyer));
  Edit_NamingConventions_DEF_LayerFromCopy->setText(QString::fromStdString(o.Opt_NamingConventions_Default_LayerFromCopy));
  Edit_NamingConventions_DEF_SaveSuffix->setText(QString::fromStdString(o.Opt_IO_SaveSuffix));
  CheckBox_CenterPicture->setChecked(o.Opt_Appearence_PictureCentered);
  CheckBox_EnableSkin->setChecked(o.Opt_Appearence_SkinEnabled);
  // A stored number outside the list leaves the box without a selection; ControlsToOptions then
  // saves 0.
  ComboBox_SelectSkin->setCurrentIndex(o.Opt_Appearence_SkinCurrent);
  ComboBox_DisplayColor->setCurrentIndex(o.Opt_Appearence_DisplayColor);
  // Without a project the controls on its page keep their earlier contents, which are neither
  // shown nor written back.
  if (Env_ProjectActive() && CurProject) {
    const TZarvo_Project& p = *CurProject;
    Edit_NamingConventions_Project_NewLayer->setText(QString::fromStdString(p.Opt_NamingConventions_NewLayer()));
    Edit_NamingConventions_Project_BackgroundLayer->setText(QString::fromStdString(p.Opt_NamingConventions_BackgroundLAyer()));
    Edit_NamingConventions_Project_LayerFromCopy->setText(QString::fromStdString(p.Opt_NamingConventions_LayerFromCopy()));
    Edit_NamingConventions_Project_SaveSuffix->setText(QString::fromStdString(p.Opt_IO_SaveSuffix()));
    CheckBox_Default_NamingConventions_NewLayer->setChecked(p.Opt_UseDefault_NamingConventions_NewLayer);
    CheckBox_Default_NamingConventions_BackgroundLAyer->setChecked(p.Opt_UseDefault_NamingConventions_BackgroundLAyer);
    CheckBox_Default_NamingConventions_LayerFromCopy->setChecked(p.Opt_UseDefault_NamingConventions_LayerFromCopy);
    CheckBox_Default_NamingConventions_SaveSuffix->setChecked(p.Opt_UseDefault_IO_SaveSuffix);
    // The box's range of 10 to 1000 applies on loading: a stored 5 shows as 10, and Apply then
    // writes 10 to the project.
    Edit_UndoBufferMax_Project->setValue(p.Opt_UndoBuffer_Max);
    Edit_GridSize_X_Project->setValue(p.Opt_GridSize_X);
    Edit_GridSize_Y_Project->setValue(p.Opt_GridSize_Y);
    CheckBox_GridSnap_Project->setChecked(p.Opt_Grid_Snap);
    CheckBox_GridShow_Project->setChecked(p.Opt_Grid_Show);
    CheckBox_GuidesShow_Project->setChecked(p.Opt_Guides_Show);
  }
  // Needed after the boxes are set, because setChecked does not raise the click that would
  // otherwise update the edits.
  NamingEditsState();
  fReadingSettings = false;
}

// The counterpart of OptionsToControls. It changes the options in memory only; saving them is left
// to Button_ApplyClick.
void TFormProgramOptions::ControlsToOptions() {
  if (fReadingSettings || !GlobalOptions) return;
  TZarvo_GlobalOptions& o = *GlobalOptions;
  o.Opt_IO_SaveDlgStyle = ComboBox_SaveDialog->currentIndex() == 0 ? sd_WindowsStyle : sd_ZarvoStyle;
  o.Opt_IO_Save_AskOverwriteOnQuickSave = CheckBox_AskQuickSaveOW->isChecked();
  // With nothing selected the stored id is kept, rather than replaced by the fallback 7 that
  // ProgramOptions_RawIdOfPosition would give.
  if (ComboBox_RawDefaultConversion->currentIndex() >= 0)
    o.Opt_IO_Save_DefaultRawConversion = ProgramOptions_RawIdOfPosition(ComboBox_RawDefaultConversion->currentIndex());
  o.Opt_IO_RawKeepLAstSettings = CheckBox_RawKeepLastSettings->isChecked();
  o.Opt_IO_MaximumTwainCompatibility = checkbox_MaxScannerCompatibility->isChecked();
  o.Opt_Other_AutoCropTolerance = IntEdit_AutoCrop_Tolerance->value();
  o.Opt_Other_EnablePixelsMAgnification = CheckBox_EnablePixelMagnification->isChecked();
  o.Opt_Other_BigPreviews = CheckBox_UseBiggerPreviews->isChecked();
  o.Opt_Batch_EnableUndoForEachItem = CheckBox_Batch_EnableUndoForEachItem->isChecked();
  o.Opt_NamingConventions_Default_NewProject = Edit_NamingConventions_DEF_NewProject->text().toStdString();
  o.Opt_NamingConventions_Default_NewLayer = Edit_NamingConventions_DEF_NewLayer->text().toStdString();
  o.Opt_NamingConventions_Default_BackgroundLAyer = Edit_NamingConventions_DEF_BackgroundLayer->text().toStdString();
  o.Opt_NamingConventions_Default_LayerFromCopy = Edit_NamingConventions_DEF_LayerFromCopy->text().toStdString();
  o.Opt_IO_SaveSuffix = Edit_NamingConventions_DEF_SaveSuffix->text().toStdString();
  o.Opt_Appearence_PictureCentered = CheckBox_CenterPicture->isChecked();
  o.Opt_Appearence_SkinEnabled = CheckBox_EnableSkin->isChecked();
  // A box without a selection reports -1; it is stored as 0, the first entry, so no negative
  // number reaches the options.
  o.Opt_Appearence_SkinCurrent = std::max(0, ComboBox_SelectSkin->currentIndex());
  o.Opt_Appearence_DisplayColor = std::max(0, ComboBox_DisplayColor->currentIndex());
  // The global options are already written at this point; without a project only the second half
  // is left out.
  if (!Env_ProjectActive() || !CurProject) return;
  TZarvo_Project& p = *CurProject;
  p.SetOpt_NamingConventions_NewLayer(Edit_NamingConventions_Project_NewLayer->text().toStdString());
  p.SetOpt_NamingConventions_BackgroundLAyer(Edit_NamingConventions_Project_BackgroundLayer->text().toStdString());
  p.SetOpt_NamingConventions_LayerFromCopy(Edit_NamingConventions_Project_LayerFromCopy->text().toStdString());
  p.SetOpt_IO_SaveSuffix(Edit_NamingConventions_Project_SaveSuffix->text().toStdString());
  p.Opt_UseDefault_NamingConventions_NewLayer = CheckBox_Default_NamingConventions_NewLayer->isChecked();
  p.Opt_UseDefault_NamingConventions_BackgroundLAyer = CheckBox_Default_NamingConventions_BackgroundLAyer->isChecked();
  p.Opt_UseDefault_NamingConventions_LayerFromCopy = CheckBox_Default_NamingConventions_LayerFromCopy->isChecked();
  p.Opt_UseDefault_IO_SaveSuffix = CheckBox_Default_NamingConventions_SaveSuffix->isChecked();
  // This and the two grid steps come from spin boxes with limits, so the project gets at least 10
  // undo entries and steps from 1 to 100.
  p.Opt_UndoBuffer_Max = Edit_UndoBufferMax_Project->value();
  p.Opt_GridSize_X = Edit_GridSize_X_Project->value();
  p.Opt_GridSize_Y = Edit_GridSize_Y_Project->value();
  p.Opt_Grid_Snap = CheckBox_GridSnap_Project->isChecked();
  p.Opt_Grid_Show = CheckBox_GridShow_Project->isChecked();
  p.Opt_Guides_Show = CheckBox_GuidesShow_Project->isChecked();
}

// A name can be edited only while its "Use Default" box is clear. Disabling leaves the text in
// place, so clearing the box again brings back what was there. Runs after each click on one of the
// boxes and at the end of loading.
void TFormProgramOptions::NamingEditsState() {
  Edit_NamingConventions_Project_NewLayer->setEnabled(!CheckBox_Default_NamingConventions_NewLayer->isChecked());
  Edit_NamingConventions_Project_BackgroundLayer->setEnabled(!CheckBox_Default_NamingConventions_BackgroundLAyer->isChecked());
  Edit_NamingConventions_Project_LayerFromCopy->setEnabled(!CheckBox_Default_NamingConventions_LayerFromCopy->isChecked());
  Edit_NamingConventions_Project_SaveSuffix->setEnabled(!CheckBox_Default_NamingConventions_SaveSuffix->isChecked());
}

// The order matters: RegSave stores what GlobalOptions holds, so the controls must be copied
// first. Project options are changed in CurProject but not saved to a file here. accept ends the
// exec in Launch, after which the change flags tell what was touched.
void TFormProgramOptions::Button_ApplyClick() {
  ControlsToOptions();
  if (GlobalOptions) GlobalOptions->RegSave();
  accept();
}

// Drops the edits by loading the stored options into memory and showing them. Since only Apply
// copies controls into the options, whatever is entered during the short delay before closing is
// dropped as well.
void TFormProgramOptions::Button_CancelClick() {
  if (GlobalOptions) GlobalOptions->RegLoad();
  OptionsToControls();
  // Lets the reset controls paint at once, while clicks and keys wait. The timer below is tied to
  // the dialog, so it does not fire if the dialog is destroyed first.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The stored values show a moment before the window goes.
  QTimer::singleShot(400, this, [this] { reject(); });
}
