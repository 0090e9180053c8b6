/*
 * Lets the user set the parameters for importing a RAW photo, beside a preview and the photo's
 * EXIF data. The constructor builds the controls and fills them from an INI file, which also names
 * the photo to preview. OK writes the controls back to that INI file and accepts; leaving the
 * dialog another way stores nothing. RawImport_InstallDialog registers a hook that runs the dialog
 * modally and reports whether it was accepted.
 */
#include "ui/dialogs/FrmRawImportOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxOrientation.h"
#include "platform/IniFiles.h"
#include "ui/main/FSpin.h"

namespace {
// Uses the user's locale, so 2.8 with one decimal reads "2.8" or "2,8".
QString Fixed(double V, int Decimals) { return QLocale().toString(V, 'f', Decimals); }
}  // namespace

TFormRawImport_Options::TFormRawImport_Options(const std::string& IniFileName, QWidget* Parent)
    : QDialog(Parent), fIniFileName(IniFileName) {
  setWindowTitle("Raw Import Parameters");
  setObjectName("FormRawImport_Options");
  OKBtn = new QPushButton("OK", this);
  OKBtn->setObjectName("OKBtn");
  GroupBox1 = new QGroupBox("Recovery Options", this);
  Label1 = new QLabel("HighLights Recovering", GroupBox1);
  CB_Highlights_Recovery = new QComboBox(GroupBox1);
  CB_Highlights_Recovery->setObjectName("CB_Highlights_Recovery");
  CB_Highlights_Recovery->addItems({"0 - None", "1 - All HL to Solid White", "2 - Unclipped HL to Pink",
                                    "3 - Reconstruct - Favors Whites", "4 - Reconstruct - intermediate",
                                    "5 - Reconstruct - intermediate", "6 - Reconstruct - intermediate",
                                    "7 - Reconstruct - intermediate", "8 - Reconstruct - intermediate",
                                    "9 - Reconstruct - intermediate", "10 - Reconstruct - Favors Color"});
  CheckBox_Aberration_Red = new QCheckBox("Chromatic Aberration RED (999:1001)", GroupBox1);
  CheckBox_Aberration_Blue = new QCheckBox("Chromatic Aberration BLUE (999:1001)", GroupBox1);
  CheckBox_Denoising = new QCheckBox("Denoising (100 - 1000)", GroupBox1);
  Edit_Denoising = new QSpinBox(GroupBox1);
  Edit_Denoising->setRange(100, 1000);
  Label2 = new QLabel("White Balance", GroupBox1);
  CB_WB = new QComboBox(GroupBox1);
  CB_WB->addItems({"Camera Auto", "Standard Coefficients"});
  CheckBox_NoiseSmoothing = new QCheckBox("Noise Smoothing", GroupBox1);
  CheckBox_ManualBlackPoint = new QCheckBox("Manual Black (0-256) - for noisy pictures", GroupBox1);
  Edit_BlackPoint = new QSpinBox(GroupBox1);
  Edit_BlackPoint->setRange(0, 256);
  Edit_Aberration_Red = new TFSpinEdit(GroupBox1);
  Edit_Aberration_Blue = new TFSpinEdit(GroupBox1);
  // The boxes hold the aberration factor times 1000: 999 to 1001 in steps of 0.1 stands for 0.999
  // to 1.001 in steps of 0.0001. The start value 1000 is a factor of 1 and stays when the settings
  // have the correction off.
  for (TFSpinEdit* e : {Edit_Aberration_Red, Edit_Aberration_Blue}) {
    e->SetMinValue(999);
    e->SetMaxValue(1001);
    e->SetIncrement(0.1);
    e->SetValue(1000);
  }
  PixoView1 = new QLabel(this);
  PixoView1->setFixedSize(160, 120);
  PixoView1->setAlignment(Qt::AlignCenter);
  Label_Name = new QLabel("Name", this);
  Label_Size = new QLabel("Size", this);
  Label_Iso = new QLabel("ISO", this);
  Label_FNumber_ExpTime = new QLabel("FNr", this);
  Label_Camera = new QLabel("Camera", this);
  CheckBox_KeepSettings = new QCheckBox("Keep these settings", this);

  auto* g = new QGridLayout(GroupBox1);
  g->addWidget(Label1, 0, 0);
  g->addWidget(CB_Highlights_Recovery, 0, 1);
  g->addWidget(Label2, 1, 0);
  g->addWidget(CB_WB, 1, 1);
  g->addWidget(CheckBox_ManualBlackPoint, 2, 0);
  g->addWidget(Edit_BlackPoint, 2, 1);
  g->addWidget(CheckBox_NoiseSmoothing, 3, 0, 1, 2);
  g->addWidget(CheckBox_Denoising, 4, 0);
  g->addWidget(Edit_Denoising, 4, 1);
  g->addWidget(CheckBox_Aberration_Red, 5, 0);
  g->addWidget(Edit_Aberration_Red, 5, 1);
  g->addWidget(CheckBox_Aberration_Blue, 6, 0);
  g->addWidget(Edit_Aberration_Blue, 6, 1);
  auto* info = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{PixoView1, Label_Name, Label_Camera, Label_Size, Label_Iso, Label_FNumber_ExpTime})
    info->addWidget(w);
  info->addStretch();
  auto* top = new QHBoxLayout;
  top->addLayout(info);
  top->addWidget(GroupBox1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CheckBox_KeepSettings);
  bottom->addStretch();
  bottom->addWidget(OKBtn);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addLayout(bottom);

  // FormCreate: cancel unless OK is clicked.
  setResult(QDialog::Rejected);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  for (QCheckBox* c : {CheckBox_Aberration_Red, CheckBox_Aberration_Blue, CheckBox_Denoising, CheckBox_NoiseSmoothing,
                       CheckBox_ManualBlackPoint})
    connect(c, &QCheckBox::toggled, this, [this] { UpdateControlStates(); });
  connect(CB_WB, &QComboBox::currentIndexChanged, this, [this] { UpdateControlStates(); });
  // Comes after the controls exist, since it writes to them.
  LoadSettings();
  // Needed although the boxes are connected: toggled fires only on a change, so a box that stays
  // unticked through LoadSettings would leave its edit enabled.
  UpdateControlStates();
}

// Fills the preview and labels from one file. When both load attempts abort it returns early and
// the captions stay; exceptions pass on to LoadSettings.
void TFormRawImport_Options::ShowFile(const std::string& FileName) {
  TPixoIO io;
  // Asks for the thumbnail before loading, as the preview area is only 160 by 120.
  io.Params()->SetGetThumbnail(true);
  io.Params()->SetRAW_GetExifThumbnail(true);
  io.LoadFromFile(FileName);
  // Only RAW files come here: an extension no format claims is read by the built-in RAW reader.
  if (io.Aborting()) io.LoadFromFileFormat(FileName, iofmtRAW);
  if (io.Aborting()) return;
  // Both p and b belong to io, so they must not be kept beyond this method.
  const TIOParamsVals& p = *io.Params();
  TPxBitmap* b = io.PxBitmap();
  // Shown as the photo opens: turned by its orientation.
  PxTurnUpright(b, *io.Params());
  // The copy below assumes three bytes per pixel in blue, green, red order. A bitmap in another
  // format leaves the preview empty, but the labels are still filled.
  if (b && !b->IsEmpty() && b->PixelFormat() == px24RGB) {
    QImage img(b->Width(), b->Height(), QImage::Format_BGR888);
    // Copied row by row because QImage pads each row to a multiple of four bytes: 161 pixels take
    // 483 bytes in a row of 484.
    for (int32_t y = 0; y < b->Height(); ++y) std::memcpy(img.scanLine(y), b->ScanLine(y), static_cast<size_t>(b->Width()) * 3);
    PixoView1->setPixmap(QPixmap::fromImage(img.scaled(PixoView1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  Label_Name->setText(QString::fromStdString(std::filesystem::path(FileName).filename().string()));
  Label_Camera->setText(QString::fromStdString(p.EXIF_Model()));
  Label_Size->setText(QString::number(p.Width()) + " X " + QString::number(p.Height()));
  Label_Iso->setText("ISO: " + QString::number(p.GetEXIF_ISOSpeedRatings(0)));
  Label_FNumber_ExpTime->setText("FNr: " + Fixed(p.EXIF_FNumber(), 1) + " Exp. Time: " + Fixed(p.EXIF_ExposureTime(), 3) +
                                 " sec." + " Exp. Bias: " + Fixed(p.EXIF_ExposureBiasValue(), 2));
}

void TFormRawImport_Options::LoadSettings() {
  CheckBox_KeepSettings->setChecked(GlobalOptions && GlobalOptions->Opt_IO_RawKeepLAstSettings);
  TIniFile ini(fIniFileName);
  // The import hook takes no arguments, so the file to preview is passed through the INI file; an
  // empty name skips the preview.
  const std::string file = ini.ReadString("Current_File", "Name", "");
  if (!file.empty()) {
    // An exception leaving here would abort the constructor; caught, it costs only the preview and
    // the settings below still load.
    try {
      ShowFile(file);
    } catch (...) {
      // The labels keep their captions.
    }
  }
  TRawImport_Settings s;
  s.Load(ini, true);
  // The setting is one less than the list position: -1 selects "0 - None" and 9 the last entry.
  // The clamp keeps an out-of-range value from the INI on a real entry, so 20 also selects the
  // last.
  CB_Highlights_Recovery->setCurrentIndex(std::clamp(s.HighLightsRecovery + 1, 0, CB_Highlights_Recovery->count() - 1));
  CB_WB->setCurrentIndex(std::clamp(s.WB_Type, 0, CB_WB->count() - 1));
  CheckBox_ManualBlackPoint->setChecked(s.Has_Manual_Black);
  Edit_BlackPoint->setValue(s.Manual_Black_Value);
  CheckBox_NoiseSmoothing->setChecked(s.Noise_Smoothing);
  // -1 marks denoising as off; the number is then not put in the edit, whose range starts at 100.
  CheckBox_Denoising->setChecked(s.Denoising != -1);
  if (s.Denoising != -1) Edit_Denoising->setValue(s.Denoising);
  CheckBox_Aberration_Red->setChecked(s.ChromaticAberration_Red != -1.0);
  // Turns the stored factor into the edit's scale, 0.9995 becoming 999.5; -1.0 means no
  // correction.
  if (s.ChromaticAberration_Red != -1.0) Edit_Aberration_Red->SetValue(s.ChromaticAberration_Red * 1000);
  CheckBox_Aberration_Blue->setChecked(s.ChromaticAberration_Blue != -1.0);
  if (s.ChromaticAberration_Blue != -1.0) Edit_Aberration_Blue->SetValue(s.ChromaticAberration_Blue * 1000);
}

// Changes only the enabled state; a disabled edit keeps its number, which is there again when the
// box is ticked.
void TFormRawImport_Options::UpdateControlStates() {
  Edit_BlackPoint->setEnabled(CheckBox_ManualBlackPoint->isChecked());
  Edit_Aberration_Red->setEnabled(CheckBox_Aberration_Red->isChecked());
  Edit_Aberration_Blue->setEnabled(CheckBox_Aberration_Blue->isChecked());
  Edit_Denoising->setEnabled(CheckBox_Denoising->isChecked());
}

// The reverse of LoadSettings, with the same offsets, scales and -1 markers, so a change to one
// needs the matching change in the other.
void TFormRawImport_Options::SaveSettings() {
  TRawImport_Settings s;
  // Position 0 is stored as -1, position 4 as 3.
  s.HighLightsRecovery = CB_Highlights_Recovery->currentIndex() - 1;
  s.WB_Type = CB_WB->currentIndex();
  s.Has_Manual_Black = CheckBox_ManualBlackPoint->isChecked();
  // Stored even when the box is unticked, since Has_Manual_Black carries the on or off state
  // separately.
  s.Manual_Black_Value = Edit_BlackPoint->value();
  s.Noise_Smoothing = CheckBox_NoiseSmoothing->isChecked();
  s.Denoising = CheckBox_Denoising->isChecked() ? Edit_Denoising->value() : -1;
  // 1000.5 in the edit is stored as 1.0005.
  s.ChromaticAberration_Red = CheckBox_Aberration_Red->isChecked() ? Edit_Aberration_Red->Value() / 1000 : -1.0;
  s.ChromaticAberration_Blue = CheckBox_Aberration_Blue->isChecked() ? Edit_Aberration_Blue->Value() / 1000 : -1.0;
  TIniFile ini(fIniFileName);
  s.Save(ini);
  // The keep choice lives in the global options, not among the RAW settings, and so needs its own
  // save.
  if (GlobalOptions) {
    GlobalOptions->Opt_IO_RawKeepLAstSettings = CheckBox_KeepSettings->isChecked();
    GlobalOptions->RegSave();
  }
}

void TFormRawImport_Options::OKBtnClick() {
  // Saved before accepting, so the new values are in the INI file by the time exec returns to the
  // hook.
  SaveSettings();
  accept();
}

// The hook keeps the bare Parent pointer, so Parent must be null or outlive the hook's use. Each
// call builds a new dialog, which reads the INI file afresh.
void RawImport_InstallDialog(QWidget* Parent) {
  IO_RawImportDialogHook = [Parent] {
    TFormRawImport_Options f(MainIniFileName, Parent);
    return f.exec() == QDialog::Accepted;
  };
}
