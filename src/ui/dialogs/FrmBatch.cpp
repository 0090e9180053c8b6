#include "FrmBatch.h"

#include "PictureLimits.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "BatchDialogsLogic.h"
#include "ResizeBtns.h"
#include "batch/BatchRun.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "ui/main/InputQueries.h"
#include "ui/main/ScreenAdjust.h"

namespace {

std::string Section(const char* Class) { return Batch_SettingsSection(Class); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

void Colourise(QPushButton* Box, TColor C) {
  Box->setStyleSheet(QStringLiteral("background-color: rgb(%1,%2,%3)").arg(C & 255).arg((C >> 8) & 255).arg((C >> 16) & 255));
}

bool PickColour(QWidget* Parent, TColor& C) {
  const QColor q = QColorDialog::getColor(QColor(C & 255, (C >> 8) & 255, (C >> 16) & 255), Parent);
  if (!q.isValid()) return false;
  C = RGB(q.red(), q.green(), q.blue());
  return true;
}

QPushButton* OkButton(QWidget* Parent) {
  auto* b = new QPushButton(QStringLiteral("Ok"), Parent);
  b->setObjectName(QStringLiteral("BitBtn1"));
  QFont f = b->font();
  f.setBold(true);
  b->setFont(f);
  b->setDefault(true);
  return b;
}

void CommonForm(QDialog* D, const char* Name, const char* Caption) {
  D->setObjectName(QString::fromLatin1(Name));
  D->setWindowTitle(QString::fromLatin1(Caption));
  D->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  D->setModal(true);
}

// Disabled panels show grey text.
void SetPanelEnabled(QWidget* W, bool On) { W->setEnabled(On); }

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

}  // namespace

// ================================================================ save

TFormBatch_Save::TFormBatch_Save(QWidget* Parent) : QDialog(Parent) {
  CommonForm(this, "FormBatch_Save", "Batch Save Options");
  auto* top = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setMinimumWidth(340);
  top->addWidget(Label1);

  auto* form = new QFormLayout;
  DirectoryEdit1 = new QLineEdit(Q(WithSlash(DocumentsFolder)), this);
  DirectoryEdit1->setObjectName(QStringLiteral("DirectoryEdit1"));
  DirectoryEdit1->setReadOnly(true);
  DirectoryEdit1->setToolTip(QStringLiteral("Choose the folder where you want to save the files"));
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral(".."));
  auto* dirRow = new QHBoxLayout;
  dirRow->addWidget(DirectoryEdit1, 1);
  dirRow->addWidget(SpeedButton1);
  form->addRow(QStringLiteral("Output Folder:"), dirRow);
  Checkbox_KeepOriginalNames = new QCheckBox(QStringLiteral("Keep Original Names"), this);
  Checkbox_KeepOriginalNames->setObjectName(QStringLiteral("Checkbox_KeepOriginalNames"));
  CheckBox_Overwrite = new QCheckBox(QStringLiteral("Overwrite Originals"), this);
  CheckBox_Overwrite->setObjectName(QStringLiteral("CheckBox_Overwrite"));
  CheckBox_Overwrite->setToolTip(QStringLiteral("If originals are found in the same folder they will be overwritten"));
  form->addRow(Checkbox_KeepOriginalNames);
  form->addRow(CheckBox_Overwrite);
  CBExtension = new QComboBox(this);
  CBExtension->setObjectName(QStringLiteral("CBExtension"));
  CBExtension->addItems({"BMP", "JPG", "GIF", "PNG", "TIF", "original"});
  form->addRow(QStringLiteral("File Type:"), CBExtension);
  top->addLayout(form);

  Panel_Quality = new QWidget(this);
  Panel_Quality->setObjectName(QStringLiteral("Panel_Quality"));
  auto* ql = new QHBoxLayout(Panel_Quality);
  ql->addWidget(new QLabel(QStringLiteral("Quality"), Panel_Quality));
  Slider_Quality = new QSlider(Qt::Horizontal, Panel_Quality);
  Slider_Quality->setObjectName(QStringLiteral("Slider_Quality"));
  Slider_Quality->setRange(0, 100);
  Slider_Quality->setValue(100);
  ql->addWidget(Slider_Quality, 1);
  top->addWidget(Panel_Quality);

  GroupBox_FileName = new QGroupBox(QStringLiteral("Automatic Rename"), this);
  GroupBox_FileName->setObjectName(QStringLiteral("GroupBox_FileName"));
  auto* gf = new QFormLayout(GroupBox_FileName);
  FileNameEdit = new QLineEdit(QStringLiteral("Pic"), GroupBox_FileName);
  FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
  FileNameEdit->setToolTip(QStringLiteral("This is the fixed part of the name of the files"));
  // One name part: no folder separator can be typed.
  FileNameEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^/\\x{0}]*")), FileNameEdit));
  gf->addRow(QStringLiteral("File Name Initials"), FileNameEdit);
  CB_NumerationFormat = new QComboBox(GroupBox_FileName);
  CB_NumerationFormat->setObjectName(QStringLiteral("CB_NumerationFormat"));
  CB_NumerationFormat->addItems({"No Null", "0", "00", "000", "0000", "00000", "000000", "0000000", "00000000"});
  CB_NumerationFormat->setToolTip(QStringLiteral("Format of the numeration"));
  gf->addRow(QStringLiteral("Numeration:"), CB_NumerationFormat);
  SpinEdit_StartFrom = new QSpinBox(GroupBox_FileName);
  SpinEdit_StartFrom->setObjectName(QStringLiteral("SpinEdit_StartFrom"));
  SpinEdit_StartFrom->setRange(1, 100000);
  SpinEdit_StartFrom->setValue(1);
  SpinEdit_StartFrom->setToolTip(QStringLiteral("Set the first file numeration"));
  gf->addRow(QStringLiteral("Start from:"), SpinEdit_StartFrom);
  top->addWidget(GroupBox_FileName);
  BitBtn1 = OkButton(this);
  top->addWidget(BitBtn1, 0, Qt::AlignRight);

  SR_AdjustForm(this, 800, 600, false, false);
  SpeedButton1->setFixedSize(DirectoryEdit1->sizeHint().height(), DirectoryEdit1->sizeHint().height());
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(FileNameEdit, &QLineEdit::textChanged, this, [this] { UpdateSampleName(); });
  connect(CBExtension, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
  connect(CB_NumerationFormat, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
  connect(Checkbox_KeepOriginalNames, &QCheckBox::clicked, this, [this] { Checkbox_KeepOriginalNamesClick(); });
  connect(Slider_Quality, &QSlider::valueChanged, this, [this] { SR_SetSliderHint(Slider_Quality); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    std::string folder = DirectoryEdit1->text().toStdString();
    QPoint pt(Unset_Value, Unset_Value);
    if (InputQuery_ChooseFolder(folder, DocumentsFolder, pt, sp_TopLEft)) {
      DirectoryEdit1->setText(Q(WithSlash(folder)));
      UpdateSampleName();
    }
  });
  CBExtension->setCurrentIndex(0);
  CB_NumerationFormat->setCurrentIndex(2);
  LoadSettings();
  Checkbox_KeepOriginalNamesClick();
}

void TFormBatch_Save::LoadSettings() {
  const std::string s = Section("TFormBatch_Save");
  if (Reg_ReadInteger(s, "Reg_Initialized", 0) != 1) return;
  DirectoryEdit1->setText(Q(WithSlash(Reg_ReadString(s, "directory", DocumentsFolder))));
  Checkbox_KeepOriginalNames->setChecked(Reg_ReadInteger(s, "KeepOriginalNames", 1) == 1);
  CBExtension->setCurrentIndex(std::clamp(Reg_ReadInteger(s, "extension_ix", 0), 0, 5));
  CheckBox_Overwrite->setChecked(Reg_ReadInteger(s, "Overwrite_Existing", 0) == 1);
  FileNameEdit->setText(Q(Batch_CleanNameComponent(Reg_ReadString(s, "filename", "Pic"), "Pic")));
  CB_NumerationFormat->setCurrentIndex(std::clamp(Reg_ReadInteger(s, "NumerationFormat", 2), 0, 8));
  SpinEdit_StartFrom->setValue(Reg_ReadInteger(s, "StartNumeration", 1));
  Slider_Quality->setValue(Reg_ReadInteger(s, "PicQuality", 100));
  SR_SetSliderHint(Slider_Quality);
  UpdateSampleName();
}

void TFormBatch_Save::SaveSettings() {
  TRegistryBatch settings;
  const std::string s = Section("TFormBatch_Save");
  Reg_WriteInteger(s, "Reg_Initialized", 1);
  Reg_WriteString(s, "directory", WithSlash(DirectoryEdit1->text().toStdString()));
  Reg_WriteInteger(s, "KeepOriginalNames", Checkbox_KeepOriginalNames->isChecked() ? 1 : 0);
  Reg_WriteString(s, "extension", CBExtension->currentText().toLower().toStdString());
  Reg_WriteInteger(s, "extension_ix", CBExtension->currentIndex());
  Reg_WriteInteger(s, "Overwrite_Existing", CheckBox_Overwrite->isChecked() ? 1 : 0);
  Reg_WriteString(s, "filename", FileNameEdit->text().toStdString());
  Reg_WriteInteger(s, "NumerationFormat", CB_NumerationFormat->currentIndex());
  Reg_WriteInteger(s, "StartNumeration", SpinEdit_StartFrom->value());
  Reg_WriteInteger(s, "PicQuality", Slider_Quality->value());
}

std::string TFormBatch_Save::SampleName() const {
  std::string n = WithSlash(DirectoryEdit1->text().toStdString());
  if (Checkbox_KeepOriginalNames->isChecked())
    n += "OriginalName.";
  else
    n += FileNameEdit->text().toStdString() + "#.";
  return n + CBExtension->currentText().toStdString();
}

void TFormBatch_Save::UpdateSampleName() {
  const QString full = Q(SampleName());
  Label1->setToolTip(full);
  Label1->setText(Label1->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(100, Label1->width())));
}

void TFormBatch_Save::TypeChanged() {
  UpdateSampleName();
  Panel_Quality->setVisible(CBExtension->currentIndex() == 1);
}

void TFormBatch_Save::Checkbox_KeepOriginalNamesClick() {
  const bool keep = Checkbox_KeepOriginalNames->isChecked();
  SetPanelEnabled(GroupBox_FileName, !keep);
  CheckBox_Overwrite->setEnabled(keep);
  UpdateSampleName();
}

void TFormBatch_Save::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  UpdateSampleName();
  Panel_Quality->setVisible(CBExtension->currentIndex() == 1);
}

void TFormBatch_Save::BitBtn1Click() {
  const std::string dir = DirectoryEdit1->text().toStdString();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    Dialogs_Ask(OnAsk, "directory doesnt exist", mtWarning, MsgDlgButtons({mbOK}));
    return;
  }
  const std::string initials = FileNameEdit->text().toStdString();
  if (!Checkbox_KeepOriginalNames->isChecked() && Batch_CleanNameComponent(initials, "") != initials) {
    Dialogs_Ask(OnAsk, "The file name initials must be a plain name (no \"/\", \".\" or \"..\")", mtWarning,
                MsgDlgButtons({mbOK}));
    return;
  }
  SaveSettings();
  accept();
}

// ================================================================ resize and crop

TFormBatch_SizeBase::TFormBatch_SizeBase(QWidget* Parent, bool Crop) : QDialog(Parent), fCrop(Crop) {
  CB_Format = new QComboBox(this);
  CB_Format->setObjectName(QStringLiteral("CB_Format"));
  CB_Format->setToolTip(QStringLiteral("Select a standard format"));
  for (const auto& f : Batch_StdFormats) CB_Format->addItem(QString::fromLatin1(f.Text));
  CB_UnitLength = new QComboBox(this);
  CB_UnitLength->setObjectName(QStringLiteral("CB_UnitLength"));
  CB_UnitLength->addItems({"pix.", "cm", "mm", "inch"});
  CB_UnitLength->setToolTip(QStringLiteral("Choose the Unit Length"));
  SpinEdit_DPI = new QSpinBox(this);
  SpinEdit_DPI->setObjectName(QStringLiteral("SpinEdit_DPI"));
  SpinEdit_DPI->setRange(1, 400);
  SpinEdit_DPI->setValue(120);
  SpinEdit_DPI->setToolTip(QStringLiteral("Choose the pixels per inch"));
  Label_DPI = new QLabel(QStringLiteral("dpi"), this);
  // As large as the pictures the program makes: a stored size past a smaller limit would be cut on
  // one side alone and change the shape of the box.
  FSpinEdit1 = NewSpin("FSpinEdit1", 1, kPictureMaxSide, 640);
  FSpinEdit2 = NewSpin("FSpinEdit2", 1, kPictureMaxSide, 480);
  FSpinEdit3 = NewSpin("FSpinEdit3", 1, Crop ? 100 : 300, 100);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("<>"));
  SpeedButton1->setToolTip(QStringLiteral("Swap Width and Height"));
  BitBtn1 = OkButton(this);

  connect(CB_Format, &QComboBox::activated, this, [this](int i) {
    if (fReading) return;
    ApplyStandardFormat(i);
    ShowSettings();
  });
  for (QDoubleSpinBox* s : {FSpinEdit1, FSpinEdit2})
    connect(s, &QDoubleSpinBox::valueChanged, this, [this] {
      if (fReading) return;
      const QSignalBlocker b(CB_Format);
      CB_Format->setCurrentIndex(0);
      fFormat.ID = 0;
    });
  connect(CB_UnitLength, &QComboBox::currentIndexChanged, this, [this] {
    if (!fReading) UnitChanged();
  });
  connect(SpinEdit_DPI, &QSpinBox::valueChanged, this, [this](int v) {
    if (!fReading) fFormat.dpi = v;
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    const double w = FSpinEdit1->value();
    {
      const QSignalBlocker a(FSpinEdit1), b(FSpinEdit2);
      FSpinEdit1->setValue(FSpinEdit2->value());
      FSpinEdit2->setValue(w);
    }
    const QSignalBlocker c(CB_Format);
    CB_Format->setCurrentIndex(0);
    fFormat.ID = 0;
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

QDoubleSpinBox* TFormBatch_SizeBase::NewSpin(const char* Name, double Min, double Max, double V) {
  auto* s = new QDoubleSpinBox(this);
  s->setObjectName(QString::fromLatin1(Name));
  s->setDecimals(2);
  s->setRange(Min, Max);
  s->setValue(V);
  return s;
}

QWidget* TFormBatch_SizeBase::SizesBox() {
  auto* w = new QWidget(this);
  auto* f = new QFormLayout(w);
  f->addRow(QStringLiteral("Standard Format:"), CB_Format);
  auto* row = new QHBoxLayout;
  row->addWidget(FSpinEdit1);
  row->addWidget(SpeedButton1);
  row->addWidget(FSpinEdit2);
  f->addRow(QStringLiteral("Size:"), row);
  return w;
}

QWidget* TFormBatch_SizeBase::UnitBox() {
  auto* w = new QWidget(this);
  auto* h = new QHBoxLayout(w);
  h->addWidget(new QLabel(QStringLiteral("unit"), w));
  h->addWidget(CB_UnitLength);
  h->addWidget(SpinEdit_DPI);
  h->addWidget(Label_DPI);
  return w;
}

void TFormBatch_SizeBase::ApplyStandardFormat(int32_t Index) {
  if (Index <= 0 || Index >= static_cast<int32_t>(Batch_StdFormats.size())) return;
  const TBatchStdFormat& f = Batch_StdFormats[static_cast<size_t>(Index)];
  fFormat.ID = Index;
  fFormat.size_W = f.W;
  fFormat.size_H = f.H;
  fFormat.unitlengthID = f.Unit;
}

void TFormBatch_SizeBase::ShowSettings() {
  fReading = true;
  ShowMode();
  CB_Format->setCurrentIndex(std::clamp(fFormat.ID, 0, 28));
  const double step = Batch_UnitStep(fFormat.unitlengthID);
  for (QDoubleSpinBox* s : {FSpinEdit1, FSpinEdit2}) s->setSingleStep(step);
  FSpinEdit1->setValue(fFormat.size_W);
  FSpinEdit2->setValue(fFormat.size_H);
  const double margins[4] = {fFormat.Margin_L, fFormat.Margin_T, fFormat.Margin_R, fFormat.Margin_B};
  for (int i = 0; i < 4; ++i)
    if (fMargins[i]) {
      fMargins[i]->setSingleStep(step);
      fMargins[i]->setValue(margins[i]);
    }
  FSpinEdit3->setValue(fFormat.percent);
  CB_UnitLength->setCurrentIndex(std::clamp(fFormat.unitlengthID, 0, 3));
  fShownUnit = CB_UnitLength->currentIndex();
  SpinEdit_DPI->setValue(fFormat.dpi);
  const bool dpiOn = fFormat.unitlengthID != bul_Pixels;
  SpinEdit_DPI->setEnabled(dpiOn);
  Label_DPI->setEnabled(dpiOn);
  fReading = false;
}

void TFormBatch_SizeBase::TakeSettings() {
  fFormat.ID = CB_Format->currentIndex();
  fFormat.size_W = FSpinEdit1->value();
  fFormat.size_H = FSpinEdit2->value();
  if (fMargins[0]) {
    fFormat.Margin_L = fMargins[0]->value();
    fFormat.Margin_T = fMargins[1]->value();
    fFormat.Margin_R = fMargins[2]->value();
    fFormat.Margin_B = fMargins[3]->value();
  }
  fFormat.percent = FSpinEdit3->value();
  fFormat.unitlengthID = CB_UnitLength->currentIndex();
  fFormat.dpi = SpinEdit_DPI->value();
  auto px = [this](double v) {
    return static_cast<int32_t>(Batch_ConvertLength(v, fFormat.unitlengthID, bul_Pixels, fFormat.dpi));
  };
  fFormat.size_inpixels_W = px(fFormat.size_W);
  fFormat.size_inpixels_H = px(fFormat.size_H);
  fFormat.Margin_inpixels_L = px(fFormat.Margin_L);
  fFormat.Margin_inpixels_T = px(fFormat.Margin_T);
  fFormat.Margin_inpixels_R = px(fFormat.Margin_R);
  fFormat.Margin_inpixels_B = px(fFormat.Margin_B);
}

void TFormBatch_SizeBase::UnitChanged() {
  const int32_t from = fShownUnit, to = CB_UnitLength->currentIndex();
  TakeSettings();
  fFormat.unitlengthID = to;
  auto conv = [&](double& v) { v = Batch_ConvertLength(v, from, to, fFormat.dpi); };
  conv(fFormat.size_W);
  conv(fFormat.size_H);
  conv(fFormat.Margin_L);
  conv(fFormat.Margin_T);
  conv(fFormat.Margin_R);
  conv(fFormat.Margin_B);
  // The spin ranges are in pixels' terms; a small unit's value must still fit.
  ShowSettings();
}

void TFormBatch_SizeBase::LoadSettings() {
  const std::string s = Batch_SettingsSection(SectionClass());
  LoadModeAndExtras();
  fFormat.ID = Reg_ReadInteger(s, "Format_id", fFormat.ID);
  fFormat.size_W = Reg_ReadFloat(s, "Size_W", fFormat.size_W);
  fFormat.size_H = Reg_ReadFloat(s, "Size_H", fFormat.size_H);
  fFormat.percent = Reg_ReadFloat(s, "Percent_Size", fFormat.percent);
  fFormat.unitlengthID = std::clamp(Reg_ReadInteger(s, "Unit_Length_id", fFormat.unitlengthID), 0, 3);
  fFormat.dpi = std::clamp(Reg_ReadInteger(s, "dpi", fFormat.dpi), 1, 400);
  fFormat.size_inpixels_W = Reg_ReadInteger(s, "Size_inpixels_W", fFormat.size_inpixels_W);
  fFormat.size_inpixels_H = Reg_ReadInteger(s, "Size_inpixels_H", fFormat.size_inpixels_H);
}

void TFormBatch_SizeBase::SaveSettings() {
  TRegistryBatch settings;
  const std::string s = Batch_SettingsSection(SectionClass());
  SaveModeAndExtras();
  Reg_WriteInteger(s, "Format_id", fFormat.ID);
  Reg_WriteFloat(s, "Size_W", fFormat.size_W);
  Reg_WriteFloat(s, "Size_H", fFormat.size_H);
  Reg_WriteFloat(s, "Percent_Size", fFormat.percent);
  Reg_WriteInteger(s, "Unit_Length_id", fFormat.unitlengthID);
  Reg_WriteInteger(s, "dpi", fFormat.dpi);
  Reg_WriteInteger(s, "Size_inpixels_W", fFormat.size_inpixels_W);
  Reg_WriteInteger(s, "Size_inpixels_H", fFormat.size_inpixels_H);
}

void TFormBatch_SizeBase::BitBtn1Click() {
  TakeSettings();
  SaveSettings();
  accept();
}

// ---------------------------------------------------------------- resize

TFormBatch_Resize::TFormBatch_Resize(QWidget* Parent) : TFormBatch_SizeBase(Parent, false) {
  CommonForm(this, "FormBatch_Resize", "Batch Resize Options");
  auto* top = new QVBoxLayout(this);
  auto* modeBox = new QGroupBox(QStringLiteral("Resize Method"), this);
  modeBox->setObjectName(QStringLiteral("RadioGroup_Mode"));
  auto* ml = new QHBoxLayout(modeBox);
  RadioGroup_Mode = new QButtonGroup(this);
  int id = 0;
  for (const char* t : {"Percentage", "Fixed Size", "Fit", "Fit and Fill"}) {
    auto* r = new QRadioButton(QString::fromLatin1(t), modeBox);
    r->setObjectName(QStringLiteral("RadioGroup_Mode_%1").arg(id));
    RadioGroup_Mode->addButton(r, id++);
    ml->addWidget(r);
  }
  top->addWidget(modeBox);
  PnFixedSize = new QGroupBox(this);
  PnFixedSize->setObjectName(QStringLiteral("PnFixedSize"));
  auto* pl = new QVBoxLayout(PnFixedSize);
  pl->addWidget(SizesBox());
  pl->addWidget(UnitBox());
  Shape_ColorResize = new QPushButton(PnFixedSize);
  Shape_ColorResize->setObjectName(QStringLiteral("Shape_ColorResize"));
  Colourise(Shape_ColorResize, fFormat.BackColor);
  pl->addWidget(Shape_ColorResize);
  top->addWidget(PnFixedSize);
  PnPercent = new QGroupBox(this);
  PnPercent->setObjectName(QStringLiteral("PnPercent"));
  auto* pp = new QFormLayout(PnPercent);
  pp->addRow(QStringLiteral("Percent"), FSpinEdit3);
  top->addWidget(PnPercent);
  top->addWidget(BitBtn1, 0, Qt::AlignRight);
  SR_AdjustForm(this, 800, 600, false, false);
  connect(RadioGroup_Mode, &QButtonGroup::idClicked, this, [this] { RadioGroup_ModeClick(); });
  connect(Shape_ColorResize, &QPushButton::clicked, this, [this] {
    if (PickColour(this, fFormat.BackColor)) Colourise(Shape_ColorResize, fFormat.BackColor);
  });
  fReading = true;
  if (Reg_KeyExists(Batch_SettingsSection(SectionClass()))) LoadSettings();
  fReading = false;
  ShowSettings();
}

void TFormBatch_Resize::RadioGroup_ModeClick() {
  fMode = std::max(0, RadioGroup_Mode->checkedId());
  SetPanelEnabled(PnFixedSize, fMode != 0);
  SetPanelEnabled(PnPercent, fMode == 0);
}

void TFormBatch_Resize::ShowMode() {
  if (QAbstractButton* b = RadioGroup_Mode->button(std::clamp(fMode, 0, 3))) b->setChecked(true);
  RadioGroup_ModeClick();
  Colourise(Shape_ColorResize, fFormat.BackColor);
}

void TFormBatch_Resize::SaveModeAndExtras() {
  const std::string s = Batch_SettingsSection(SectionClass());
  fMode = std::max(0, RadioGroup_Mode->checkedId());
  Reg_WriteInteger(s, "Resize_mode", fMode);
  Reg_WriteInteger(s, "Resize_BackColor", static_cast<int32_t>(fFormat.BackColor));
}

void TFormBatch_Resize::LoadModeAndExtras() {
  const std::string s = Batch_SettingsSection(SectionClass());
  fMode = std::clamp(Reg_ReadInteger(s, "Resize_mode", fMode), 0, 3);
  fFormat.BackColor = static_cast<TColor>(Reg_ReadInteger(s, "Resize_BackColor", static_cast<int32_t>(fFormat.BackColor)));
}

// ---------------------------------------------------------------- crop

TFormBatch_Crop::TFormBatch_Crop(QWidget* Parent) : TFormBatch_SizeBase(Parent, true) {
  CommonForm(this, "FormBatch_Crop", "Batch Crop Options");
  auto* top = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* p1 = new QWidget;
  auto* f1 = new QFormLayout(p1);
  f1->addRow(QStringLiteral("Percent"), FSpinEdit3);
  PageControl1->addTab(p1, QStringLiteral("Percent Size"));
  auto* p2 = new QGroupBox(QStringLiteral("Crop Size"));
  auto* l2 = new QVBoxLayout(p2);
  l2->addWidget(SizesBox());
  PageControl1->addTab(p2, QStringLiteral("Fixed Size"));
  auto* p3 = new QGroupBox(QStringLiteral("Crop Margins"));
  auto* f3 = new QFormLayout(p3);
  FSpinEdit4 = NewSpin("FSpinEdit4", 0, kPictureMaxSide, 0);
  FSpinEdit5 = NewSpin("FSpinEdit5", 0, kPictureMaxSide, 0);
  FSpinEdit6 = NewSpin("FSpinEdit6", 0, kPictureMaxSide, 0);
  FSpinEdit7 = NewSpin("FSpinEdit7", 0, kPictureMaxSide, 0);
  f3->addRow(QStringLiteral("Left"), FSpinEdit4);
  f3->addRow(QStringLiteral("Top"), FSpinEdit5);
  f3->addRow(QStringLiteral("Right"), FSpinEdit6);
  f3->addRow(QStringLiteral("Bottom"), FSpinEdit7);
  fMargins = {FSpinEdit4, FSpinEdit5, FSpinEdit6, FSpinEdit7};
  PageControl1->addTab(p3, QStringLiteral("Fixed Margins"));
  top->addWidget(PageControl1);
  PnUnitLength = UnitBox();
  PnUnitLength->setObjectName(QStringLiteral("PnUnitLength"));
  top->addWidget(PnUnitLength);
  top->addWidget(BitBtn1, 0, Qt::AlignRight);
  SR_AdjustForm(this, 800, 600, false, false);
  for (QDoubleSpinBox* s : fMargins)
    connect(s, &QDoubleSpinBox::valueChanged, this, [this] {
      if (!fReading) TakeSettings();
    });
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    if (!fReading) PageControl1Change();
  });
  fReading = true;
  if (Reg_KeyExists(Batch_SettingsSection(SectionClass()))) LoadSettings();
  fReading = false;
  ShowSettings();
}

void TFormBatch_Crop::PageControl1Change() {
  fMode = PageControl1->currentIndex();
  PnUnitLength->setVisible(fMode != 0);
  SpinEdit_DPI->setEnabled(CB_UnitLength->currentIndex() != bul_Pixels);
}

void TFormBatch_Crop::ShowMode() {
  PageControl1->setCurrentIndex(std::clamp(fMode, 0, 2));
  PnUnitLength->setVisible(fMode != 0);
}

void TFormBatch_Crop::SaveModeAndExtras() {
  const std::string s = Batch_SettingsSection(SectionClass());
  fMode = PageControl1->currentIndex();
  Reg_WriteInteger(s, "Crop_mode", fMode);
  Reg_WriteFloat(s, "Margin_L", fFormat.Margin_L);
  Reg_WriteFloat(s, "Margin_T", fFormat.Margin_T);
  Reg_WriteFloat(s, "Margin_R", fFormat.Margin_R);
  Reg_WriteFloat(s, "Margin_B", fFormat.Margin_B);
  Reg_WriteInteger(s, "Margin_inpixels_L", fFormat.Margin_inpixels_L);
  Reg_WriteInteger(s, "Margin_inpixels_T", fFormat.Margin_inpixels_T);
  Reg_WriteInteger(s, "Margin_inpixels_R", fFormat.Margin_inpixels_R);
  Reg_WriteInteger(s, "Margin_inpixels_B", fFormat.Margin_inpixels_B);
}

void TFormBatch_Crop::LoadModeAndExtras() {
  const std::string s = Batch_SettingsSection(SectionClass());
  fMode = std::clamp(Reg_ReadInteger(s, "Crop_mode", fMode), 0, 2);
  fFormat.Margin_L = Reg_ReadFloat(s, "Margin_L", 0);
  fFormat.Margin_T = Reg_ReadFloat(s, "Margin_T", 0);
  fFormat.Margin_R = Reg_ReadFloat(s, "Margin_R", 0);
  fFormat.Margin_B = Reg_ReadFloat(s, "Margin_B", 0);
}

// ================================================================ watermark

TFormBatch_Watermark::TFormBatch_Watermark(QWidget* Parent) : QDialog(Parent) {
  CommonForm(this, "FormBatch_Watermark", "Batch Watermark Options");
  Watermark1.SetWatermarkLines({"<<FileName>>", ""});
  Watermark1.WatermarkFont().SetName("times New Roman");
  Watermark1.WatermarkFont().SetHeight(21);
  Watermark1.SetAlignedto(waBottomCenter);
  Watermark1.SetAutoscale(false);
  Watermark1.SetBlendMode(wbwatercolor);
  Watermark1.SetDefaultscalewidth(640);
  Watermark1.SetDefaultscaleheight(480);
  Watermark1.SetXMargin(0);
  Watermark1.SetYMargin(0);
  Watermark1.SetXMarginPercent(1);
  Watermark1.SetYMarginPercent(1);
  Watermark1.SetMaxTotalHeightPercent(50);
  Watermark1.SetMaxTotalWidthPercent(90);
  Watermark1.SetNumberofPasses(1);
  Watermark1.SetShadowmode(wsnone);
  Watermark1.SetShadowPercent(7);
  Watermark1.SetTransparence(0);

  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto lineRow = [&](const char* Name, const char* Icon, const char* Label, const char* Hint, QLineEdit*& Edit,
                     QToolButton*& Btn, int32_t Target) {
    Edit = new QLineEdit(this);
    Edit->setObjectName(QString::fromLatin1(Name));
    Edit->setToolTip(QString::fromLatin1(Hint));
    Btn = new QToolButton(this);
    Btn->setObjectName(QString::fromLatin1(Icon));
    Btn->setText(QStringLiteral("…"));
    Btn->setToolTip(QStringLiteral("Presets"));
    auto* row = new QHBoxLayout;
    row->addWidget(Btn);
    row->addWidget(Edit, 1);
    form->addRow(QString::fromLatin1(Label), row);
    connect(Btn, &QToolButton::clicked, this, [this, Btn, Target] {
      fTokenTarget = Target;
      PopupMenu_AutoCaptions->popup(Btn->mapToGlobal(QPoint(0, 0)));
    });
  };
  PopupMenu_AutoCaptions = new QMenu(this);
  PopupMenu_AutoCaptions->setObjectName(QStringLiteral("PopupMenu_AutoCaptions"));
  int tag = 0;
  for (const char* t : {"<<FileName>>", "<<FileDate>>", "<<ExifSummary>>"}) {
    QAction* a = PopupMenu_AutoCaptions->addAction(QString::fromLatin1(t));
    connect(a, &QAction::triggered, this, [this, tag] { ChooseToken(tag); });
    ++tag;
  }
  lineRow("Line1", "Image1", "Line 1 Text:", "Enter here the first line of text (can be empty)", Line1, Image1, 1);
  lineRow("Line2", "Image2", "Line 2 Text:", "Enter here the second line of text (can be empty)", Line2, Image2, 2);
  Shape_Color = new QPushButton(this);
  Shape_Color->setObjectName(QStringLiteral("Shape_Color"));
  form->addRow(QStringLiteral("Color"), Shape_Color);
  sFontComboBox1 = new QFontComboBox(this);
  sFontComboBox1->setObjectName(QStringLiteral("sFontComboBox1"));
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral(".."));
  SpeedButton1->setToolTip(QStringLiteral("Choose font size"));
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(sFontComboBox1, 1);
  fontRow->addWidget(SpeedButton1);
  form->addRow(QStringLiteral("Font"), fontRow);
  SpinEdit_Amount = new QSpinBox(this);
  SpinEdit_Amount->setObjectName(QStringLiteral("SpinEdit_Amount"));
  SpinEdit_Amount->setRange(0, 100);
  SpinEdit_Amount->setSingleStep(5);
  SpinEdit_Amount->setValue(100);
  SpinEdit_Amount->setToolTip(QStringLiteral("Additional Transparence"));
  form->addRow(QStringLiteral("Opacity"), SpinEdit_Amount);
  CheckBox_Autosize = new QCheckBox(QStringLiteral("Autosize"), this);
  CheckBox_Autosize->setObjectName(QStringLiteral("CheckBox_Autosize"));
  CheckBox_Autosize->setToolTip(QStringLiteral("The Text size will be kept proportional to the picture size"));
  CheckBox_Shadow = new QCheckBox(QStringLiteral("Drop Shadow"), this);
  CheckBox_Shadow->setObjectName(QStringLiteral("CheckBox_Shadow"));
  CheckBox_Shadow->setToolTip(QStringLiteral("The Watermark will have a shadow"));
  form->addRow(CheckBox_Autosize);
  form->addRow(CheckBox_Shadow);
  top->addLayout(form);
  Framebuttons1 = new TFrameButtons(this);
  Framebuttons1->setObjectName(QStringLiteral("Framebuttons1"));
  Framebuttons1->setToolTip(QStringLiteral("Choose the location of the Watermark"));
  top->addWidget(Framebuttons1, 0, Qt::AlignHCenter);
  BitBtn1 = OkButton(this);
  top->addWidget(BitBtn1, 0, Qt::AlignRight);
  SR_AdjustForm(this, 800, 600, false, false);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(Shape_Color, &QPushButton::clicked, this, [this] {
    TColor c = fColor;
    if (PickColour(this, c)) {
      SetColorBox(c);
      FontDialog1Font.SetColor(c);
    }
  });
  connect(sFontComboBox1, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
    if (!fReading) FontDialog1Font.SetName(f.family().toStdString());
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    bool ok = false;
    QFont start(Q(FontDialog1Font.Name()));
    start.setPointSize(std::max(1, FontDialog1Font.Size()));
    const QFont f = QFontDialog::getFont(&ok, start, this);
    if (!ok) return;
    FontDialog1Font.SetName(f.family().toStdString());
    FontDialog1Font.SetSize(f.pointSize());
    TFontStyles st = 0;
    if (f.bold()) st |= fsBold;
    if (f.italic()) st |= fsItalic;
    if (f.underline()) st |= fsUnderline;
    if (f.strikeOut()) st |= fsStrikeOut;
    FontDialog1Font.SetStyle(st);
    const QSignalBlocker b(sFontComboBox1);
    sFontComboBox1->setCurrentFont(f);
  });
  fReading = true;
  if (Reg_KeyExists(Section("TFormBatch_Watermark"))) LoadSettings();
  ShowSettings();
  fReading = false;
}

void TFormBatch_Watermark::SetColorBox(TColor C) {
  fColor = C;
  Colourise(Shape_Color, C);
}

void TFormBatch_Watermark::ChooseToken(int32_t Tag) {
  static const char* const kTokens[] = {"<<FileName>>", "<<FileDate>>", "<<ExifSummary>>"};
  if (Tag < 0 || Tag > 2) return;
  (fTokenTarget == 2 ? Line2 : Line1)->setText(QString::fromLatin1(kTokens[Tag]));
}

void TFormBatch_Watermark::LoadSettings() {
  const std::string s = Section("TFormBatch_Watermark");
  Watermark1.SetWatermarkLines({Reg_ReadString(s, "Line1", ""), Reg_ReadString(s, "Line2", "")});
  TFont& f = Watermark1.WatermarkFont();
  f.SetColor(static_cast<TColor>(Reg_ReadInteger(s, "Color", static_cast<int32_t>(f.Color()))));
  Watermark1.SetTransparence(static_cast<uint32_t>(std::clamp(Reg_ReadInteger(s, "Transparence", 0), 0, 100)));
  f.SetName(Reg_ReadString(s, "Font_name", f.Name()));
  f.SetSize(std::max(1, Reg_ReadInteger(s, "Font_size", std::max(1, f.Size()))));
  TFontStyles st = f.Style();
  if (Reg_ReadInteger(s, "Font_options_bold", 0) == 1) st |= fsBold;
  if (Reg_ReadInteger(s, "Font_options_italic", 0) == 1) st |= fsItalic;
  if (Reg_ReadInteger(s, "Font_options_underline", 0) == 1) st |= fsUnderline;
  if (Reg_ReadInteger(s, "Font_options_strikeout", 0) == 1) st |= fsStrikeOut;
  f.SetStyle(st);
  Watermark1.SetAutoscale(Reg_ReadInteger(s, "Autosize", 0) == 1);
  Watermark1.SetShadowmode(Reg_ReadInteger(s, "HasShadow", 0) == 1 ? wsbottomright : wsnone);
  const int32_t al = Reg_ReadInteger(s, "AlignedTo", waBottomCenter);
  Watermark1.SetAlignedto(al >= wanone && al <= waTopRight ? static_cast<TWatermarkAlign>(al) : waBottomCenter);
  const int32_t m = static_cast<int32_t>(std::nearbyint(Reg_ReadFloat(s, "Margin_Percent", 1)));
  Watermark1.SetXMarginPercent(m);
  Watermark1.SetYMarginPercent(m);
}

void TFormBatch_Watermark::ShowSettings() {
  const bool was = fReading;
  fReading = true;
  const auto& lines = Watermark1.WatermarkLines();
  Line1->setText(Q(lines.size() > 0 ? lines[0] : std::string()));
  Line2->setText(Q(lines.size() > 1 ? lines[1] : std::string()));
  const TFont& f = Watermark1.WatermarkFont();
  SetColorBox(f.Color());
  SpinEdit_Amount->setValue(100 - static_cast<int32_t>(Watermark1.Transparence()));
  sFontComboBox1->setCurrentFont(QFont(Q(f.Name())));
  FontDialog1Font.Assign(f);
  CheckBox_Autosize->setChecked(Watermark1.Autoscale());
  CheckBox_Shadow->setChecked(Watermark1.Shadowmode() != wsnone);
  Framebuttons1->Writemode(Batch_AnchorOfAlign(Watermark1.Alignedto()));
  fReading = was;
}

void TFormBatch_Watermark::TakeSettings() {
  Watermark1.SetWatermarkLines({Line1->text().toStdString(), Line2->text().toStdString()});
  TFont& f = Watermark1.WatermarkFont();
  f.SetColor(fColor);
  Watermark1.SetTransparence(static_cast<uint32_t>(100 - SpinEdit_Amount->value()));
  f.SetName(sFontComboBox1->currentFont().family().toStdString());
  FontDialog1Font.SetName(f.Name());
  FontDialog1Font.SetColor(fColor);
  f.Assign(FontDialog1Font);
  Watermark1.SetAutoscale(CheckBox_Autosize->isChecked());
  Watermark1.SetShadowmode(CheckBox_Shadow->isChecked() ? wsbottomright : wsnone);
  Watermark1.SetAlignedto(static_cast<TWatermarkAlign>(Batch_AlignOfAnchor(Framebuttons1->mode())));
}

void TFormBatch_Watermark::SaveSettings() {
  TRegistryBatch settings;
  const std::string s = Section("TFormBatch_Watermark");
  const auto& lines = Watermark1.WatermarkLines();
  if (lines.size() > 0) Reg_WriteString(s, "Line1", lines[0]);
  if (lines.size() > 1) Reg_WriteString(s, "Line2", lines[1]);
  const TFont& f = Watermark1.WatermarkFont();
  Reg_WriteInteger(s, "Color", static_cast<int32_t>(f.Color()));
  Reg_WriteInteger(s, "Transparence", static_cast<int32_t>(Watermark1.Transparence()));
  Reg_WriteString(s, "Font_name", f.Name());
  Reg_WriteInteger(s, "Font_size", f.Size());
  Reg_WriteInteger(s, "Font_options_bold", (f.Style() & fsBold) ? 1 : 0);
  Reg_WriteInteger(s, "Font_options_italic", (f.Style() & fsItalic) ? 1 : 0);
  Reg_WriteInteger(s, "Font_options_underline", (f.Style() & fsUnderline) ? 1 : 0);
  Reg_WriteInteger(s, "Font_options_strikeout", (f.Style() & fsStrikeOut) ? 1 : 0);
  Reg_WriteInteger(s, "Autosize", Watermark1.Autoscale() ? 1 : 0);
  Reg_WriteInteger(s, "HasShadow", Watermark1.Shadowmode() != wsnone ? 1 : 0);
  Reg_WriteInteger(s, "AlignedTo", Watermark1.Alignedto());
  Reg_WriteFloat(s, "Margin_Percent", Watermark1.XMarginPercent());
}

void TFormBatch_Watermark::BitBtn1Click() {
  TakeSettings();
  SaveSettings();
  accept();
  if (fOnBeforeClosing) fOnBeforeClosing(this);
}

// ================================================================ drop shadow

TFormBatch_DropShadow::TFormBatch_DropShadow(QWidget* Parent) : QDialog(Parent) {
  CommonForm(this, "FormBatch_DropShadow", "Batch Drop Shadow Options");
  auto* top = new QVBoxLayout(this);
  Framebuttons1 = new TFrameButtons(this);
  Framebuttons1->setObjectName(QStringLiteral("Framebuttons1"));
  Framebuttons1->setToolTip(QStringLiteral("Choose Shadow Direction"));
  for (int m : {fbm_center, fbm_top, fbm_bottom, fbm_left, fbm_right})
    if (QToolButton* b = Framebuttons1->Button(m)) b->setVisible(false);
  Framebuttons1->Writemode(fbm_bottomright);
  top->addWidget(Framebuttons1, 0, Qt::AlignCenter);
  auto* form = new QFormLayout;
  Shape_Color = new QPushButton(this);
  Shape_Color->setObjectName(QStringLiteral("Shape_Color"));
  form->addRow(QStringLiteral("Background Color"), Shape_Color);
  Edit_Size = new QLineEdit(this);
  Edit_Size->setObjectName(QStringLiteral("Edit_Size"));
  Edit_Size->setReadOnly(true);
  UpDown_size = new QSpinBox(this);
  UpDown_size->setObjectName(QStringLiteral("UpDown_size"));
  UpDown_size->setRange(1, 10);
  UpDown_size->setValue(3);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addWidget(Edit_Size);
  sizeRow->addWidget(UpDown_size);
  form->addRow(QStringLiteral("Shadow Size %"), sizeRow);
  top->addLayout(form);
  BitBtn1 = OkButton(this);
  top->addWidget(BitBtn1, 0, Qt::AlignRight);
  SR_AdjustForm(this, 800, 600, true, false);
  connect(UpDown_size, &QSpinBox::valueChanged, this, [this](int v) { Edit_Size->setText(QString::number(v)); });
  connect(Shape_Color, &QPushButton::clicked, this, [this] {
    TColor c = fColor;
    if (PickColour(this, c)) SetBackColor(c);
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { accept(); });
  SetBackColor(clWhite);
  Edit_Size->setText(QStringLiteral("3"));
  LoadSettings();
}

void TFormBatch_DropShadow::SetBackColor(TColor C) {
  fColor = C;
  Colourise(Shape_Color, C);
}

void TFormBatch_DropShadow::LoadSettings() {
  const std::string s = Section("TFormBatch_DropShadow");
  SetBackColor(static_cast<TColor>(Reg_ReadInteger(s, "Background_Color", static_cast<int32_t>(fColor))));
  Framebuttons1->Writemode(Batch_AnchorOfDirection(Reg_ReadInteger(s, "DropShadow_Direction", 3)));
  UpDown_size->setValue(std::clamp(Reg_ReadInteger(s, "DropShadow_Size", UpDown_size->value()), 1, 10));
}

void TFormBatch_DropShadow::SaveSettings() {
  TRegistryBatch settings;
  const std::string s = Section("TFormBatch_DropShadow");
  Reg_WriteInteger(s, "Background_Color", static_cast<int32_t>(fColor));
  Reg_WriteInteger(s, "DropShadow_Direction", Batch_DirectionOfAnchor(Framebuttons1->mode()));
  Reg_WriteInteger(s, "DropShadow_Size", UpDown_size->value());
}

void TFormBatch_DropShadow::done(int R) {
  // Closed by any means: the settings are kept.
  SaveSettings();
  QDialog::done(R);
}
