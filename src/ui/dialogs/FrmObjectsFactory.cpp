/*
 * Draws a month calendar or lines of text in a chosen font and hands the picture to the object
 * repository. Edits to the controls lead to ProcessPreview, which shows DrawObject's result on a
 * checkerboard; BitBtn1Click goes through MakeObject, which uses the same DrawObject to get a mask
 * and then colours it with fColor. fBusy starts true and is lifted in showEvent once the stored
 * settings are read, so nothing is drawn before the window is shown. Closing the window, also by
 * Cancel, writes the settings back.
 */
#include "FrmObjectsFactory.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_types.h"
#include "ui/main/ScreenAdjust.h"
#include "ui/main/UICommon.h"

namespace {

constexpr const char* kSection = "TFormObjectsFactory";

}  // namespace

TFormObjectsFactory::TFormObjectsFactory(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("FormObjectsFactory"));
  setWindowTitle(QStringLiteral("Objects Factory: Create Custom Objects"));
  // The range has to come before the value: a new QSpinBox runs from 0 to 99 and would cut a year
  // such as 2024 to 99. The signal is connected after setValue, so V itself starts no preview.
  auto spin = [this](const char* Name, int Lo, int Hi, int V) {
    auto* s = new QSpinBox(this);
    s->setObjectName(QString::fromLatin1(Name));
    s->setRange(Lo, Hi);
    s->setValue(V);
    connect(s, &QSpinBox::valueChanged, this, [this] { ProcessPreview(); });
    return s;
  };
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* pCal = new QWidget;
  auto* pMemo = new QWidget;
  PageControl1->addTab(pCal, QStringLiteral("Calendar"));
  PageControl1->addTab(pMemo, QStringLiteral("Memo"));
  const QDate today = QDate::currentDate();
  Edit1 = spin("Edit1", -10000, 10000, today.year());
  ComboBox2 = new QComboBox(this);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  const QLocale locale;
  for (int m = 1; m <= 12; ++m) ComboBox2->addItem(locale.standaloneMonthName(m, QLocale::LongFormat));
  ComboBox2->setCurrentIndex(today.month() - 1);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  // Qt numbers days from 1 for Monday to 7 for Sunday, but this list starts with Sunday: item 0
  // asks for day 7, item 1 for day 1, item 6 for day 6. The calendar grid receives the item index,
  // so 0 means Sunday there.
  for (int d = 0; d < 7; ++d) ComboBox1->addItem(locale.dayName(d == 0 ? 7 : d, QLocale::LongFormat));
  ComboBox1->setCurrentIndex(0);
  IntEdit_ColSpacing = spin("IntEdit_ColSpacing", 5, 200, 5);
  IntEdit_RowSpacing = spin("IntEdit_RowSpacing", 5, 200, 5);
  auto* fc = new QFormLayout(pCal);
  fc->addRow(QStringLiteral("Year"), Edit1);
  fc->addRow(QStringLiteral("Month"), ComboBox2);
  fc->addRow(QStringLiteral("Start Day"), ComboBox1);
  fc->addRow(QStringLiteral("Col. \nSpacing %"), IntEdit_ColSpacing);
  fc->addRow(QStringLiteral("Row \nSpacing %"), IntEdit_RowSpacing);

  Memo1 = new QPlainTextEdit(pMemo);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  BitBtn2 = new QPushButton(QStringLiteral("Load from Text file.."), pMemo);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn3 = new QPushButton(QStringLiteral("Save to Text file.."), pMemo);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  IntEdit_LinePerc = spin("IntEdit_LinePerc", 5, 200, 5);
  auto* fm = new QVBoxLayout(pMemo);
  fm->addWidget(Memo1);
  auto* fmb = new QHBoxLayout;
  fmb->addWidget(BitBtn2);
  fmb->addWidget(BitBtn3);
  fm->addLayout(fmb);
  auto* fml = new QFormLayout;
  fml->addRow(QStringLiteral("Line (%)"), IntEdit_LinePerc);
  fm->addLayout(fml);

  FontComboBox1 = new QFontComboBox(this);
  FontComboBox1->setObjectName(QStringLiteral("FontComboBox1"));
  FontComboBox1->setCurrentFont(QFont(QStringLiteral("Arial")));
  Edit3 = spin("Edit3", 1, 1000, 20);
  CheckBox1 = new QCheckBox(QStringLiteral("Bold"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox2 = new QCheckBox(QStringLiteral("Italic"), this);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox3 = new QCheckBox(QStringLiteral("Underline"), this);
  CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
  Shape_Color = new QPushButton(this);
  Shape_Color->setObjectName(QStringLiteral("Shape_Color"));
  // Needs Shape_Color, whose style it sets. It also calls ProcessPreview while Image1 is still
  // null; that call returns at once because fBusy is true.
  SetObjectColor(clBlack);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setMinimumSize(240, 200);
  Image1->setAlignment(Qt::AlignCenter);
  BitBtn1 = new QPushButton(QStringLiteral("Create!"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn4 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn4->setObjectName(QStringLiteral("BitBtn4"));

  auto* ff = new QFormLayout;
  ff->addRow(QStringLiteral("Font Type"), FontComboBox1);
  ff->addRow(QStringLiteral("Font Size"), Edit3);
  auto* styles = new QHBoxLayout;
  for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3}) styles->addWidget(c);
  ff->addRow(styles);
  ff->addRow(QStringLiteral("Color"), Shape_Color);
  auto* left = new QVBoxLayout;
  left->addWidget(PageControl1);
  left->addLayout(ff);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Anteprima :"), this));
  right->addWidget(Image1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn4);
  right->addLayout(buttons);
  auto* l = new QHBoxLayout(this);
  l->addLayout(left);
  l->addLayout(right, 1);
  SR_AdjustForm(this, 640, 420, false, false);

  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { ProcessPreview(); });
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ProcessPreview(); });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ProcessPreview(); });
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { ProcessPreview(); });
  connect(FontComboBox1, &QFontComboBox::currentFontChanged, this, [this] { ProcessPreview(); });
  for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3}) connect(c, &QCheckBox::toggled, this, [this] { ProcessPreview(); });
  connect(Shape_Color, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(QColor(GetRValue(fColor), GetGValue(fColor), GetBValue(fColor)), this);
    if (c.isValid()) SetObjectColor(RGB(c.red(), c.green(), c.blue()));
  });
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("text files (*.txt)"));
    if (f.isEmpty()) return;
    std::ifstream in(f.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    Memo1->setPlainText(QString::fromStdString(s.str()));
  });
  connect(BitBtn3, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("text files (*.txt)"));
    if (f.isEmpty()) return;
    // toStdString gives UTF-8, the encoding the load handler decodes. The string must outlive the
    // call, which gets a bare pointer and length.
    const std::string text = Memo1->toPlainText().toStdString();
    try {
      SaveFileAtomically(f.toStdString(), text.data(), static_cast<int64_t>(text.size()));
    } catch (const std::exception& E) {
      Dialogs_Ask(OnAsk, E.what(), mtError, MsgDlgButtons({mbOK}));
    }
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { close(); });
}

// setCurrentIndex sends no signal when Page is already current, so the preview is asked for
// directly as well. On a real change it is drawn twice.
void TFormObjectsFactory::SetPage(int32_t Page) {
  PageControl1->setCurrentIndex(Page);
  ProcessPreview();
}

void TFormObjectsFactory::SetObjectColor(TColor C) {
  // Keeps the three colour bytes and drops the top one: 0xFF0000FF read from the settings becomes
  // 0x0000FF.
  fColor = C & 0xFFFFFF;
  Shape_Color->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);")
                                 .arg(GetRValue(fColor))
                                 .arg(GetGValue(fColor))
                                 .arg(GetBValue(fColor)));
  ProcessPreview();
}

QFont TFormObjectsFactory::CurrentFont() const {
  return ObjectsFactory_Font(FontComboBox1->currentFont().family(), Edit3->value(), CheckBox1->isChecked(),
                             CheckBox2->isChecked(), CheckBox3->isChecked());
}

// Tab 0 is the calendar, any other index the memo. The calendar path reports true without a test;
// the memo path passes on what ObjectsFactory_DrawMemo returns.
bool TFormObjectsFactory::DrawObject(TBitmap& Bitmap, TColor Color, bool Checkerboard) {
  const QFont font = CurrentFont();
  if (PageControl1->currentIndex() == 0) {
    ObjectsFactory_DrawCalendar(Bitmap, ObjectsFactory_CalendarGrid(Edit1->value(), ComboBox2->currentIndex() + 1, ComboBox1->currentIndex()),
                                font, Edit3->value(), IntEdit_ColSpacing->value(), IntEdit_RowSpacing->value(), Color,
                                Checkerboard);
    return true;
  }
  const QString text = Memo1->toPlainText();
  return ObjectsFactory_DrawMemo(Bitmap, text.split(QLatin1Char('\n')), font, Edit3->value(), IntEdit_LinePerc->value(),
                                 Color, Checkerboard);
}

// Requests that arrive while fBusy is set or the window is hidden are dropped; showEvent makes up
// for them with one call at its end.
void TFormObjectsFactory::ProcessPreview() {
  if (fBusy || !isVisible()) return;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(100, 100);
  // The result is ignored on purpose of the preview alone: a memo without text is reported by
  // MakeObject, not while typing.
  DrawObject(b, fColor, true);
  QPixmap pm = QPixmap::fromImage(Bitmap_ToQImage(b));
  // Shrinks but does not enlarge. QLabel takes its size hints from its pixmap, so a large calendar
  // would otherwise push the window wider. A 480 by 200 picture in a 240 by 200 label becomes 240
  // by 100.
  if (pm.width() > Image1->width() || pm.height() > Image1->height())
    pm = pm.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  Image1->setPixmap(pm);
}

// Name is set before the drawing, so it has a value even when the result is false; Out is written
// only on success.
bool TFormObjectsFactory::MakeObject(TBitmap& Out, std::string& Name) {
  TBitmap mask;
  Name = PageControl1->currentIndex() == 0 ? "Calendar" : "Text Memo";
  // Drawn in equal parts of AlphaConst and without the checkerboard, because this picture is the
  // mask. ObjectsFactory_ColourAndMask then joins it with the real colour in Out.
  if (!DrawObject(mask, RGB(AlphaConst, AlphaConst, AlphaConst), false)) return false;
  ObjectsFactory_ColourAndMask(mask, fColor, Out);
  return true;
}

// A failed MakeObject leaves the window open so that text can be typed; otherwise it closes, even
// without an ObjectContainer to take the picture.
void TFormObjectsFactory::BitBtn1Click() {
  TBitmap pic;
  std::string name;
  if (!MakeObject(pic, name)) {
    // An empty memo would add an object without pixels.
    Dialogs_Ask(OnAsk, "The memo has no text: write the lines of the object first", mtInformation, MsgDlgButtons({mbOK}));
    return;
  }
  if (ObjectContainer) {
    // Current_AddToRepository takes no arguments and relies on the name and picture set just
    // before, so the two calls belong together in this order.
    ObjectContainer->SetObject(-1, name, pic);
    ObjectContainer->Current_AddToRepository();
  }
  close();
}

// Spontaneous events come from the window system, for instance when a minimised window is
// restored. They skip this block, so the stored settings do not overwrite edits made since the
// window was opened.
void TFormObjectsFactory::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    fClosing = false;
    // Setting the controls one after the other would start a preview for each change; fBusy holds
    // these back until the single call below.
    fBusy = true;
    if (ONChildOpen) ONChildOpen(this);
    if (Reg_KeyExists(kSection)) LoadSettings();
    fBusy = false;
  }
  QWidget::showEvent(Event);
  ProcessPreview();
}

// fClosing is raised before the handler runs, so a second close event, even one caused by
// OnChildClose, neither saves nor notifies again. The next showEvent lowers it.
void TFormObjectsFactory::closeEvent(QCloseEvent* Event) {
  if (!fClosing) {
    fClosing = true;
    SaveSettings();
    if (OnChildClose) OnChildClose(this);
  }
  QWidget::closeEvent(Event);
}

// Runs only when the section exists. A missing key then leaves the spacings, the line percentage
// and the colour as they are, but clears the style boxes.
void TFormObjectsFactory::LoadSettings() {
  const std::string font = Reg_ReadString(kSection, "Font_name", "");
  if (!font.empty()) FontComboBox1->setCurrentFont(QFont(QString::fromStdString(font)));
  // The limits repeat the range of Edit3: a stored 0 becomes 1 and 5000 becomes 1000.
  Edit3->setValue(std::clamp(Reg_ReadInteger(kSection, "Font_size", 8), 1, 1000));
  CheckBox1->setChecked(Reg_ReadInteger(kSection, "Font_options_bold", 0) == 1);
  CheckBox2->setChecked(Reg_ReadInteger(kSection, "Font_options_italic", 0) == 1);
  CheckBox3->setChecked(Reg_ReadInteger(kSection, "Font_options_underline", 0) == 1);
  SetObjectColor(static_cast<TColor>(Reg_ReadInteger(kSection, "Font_color", static_cast<int32_t>(fColor))));
  // setValue cuts to the box's range of 5 to 200, so a stored 500 shows as 200; the same holds for
  // the two spacings.
  IntEdit_LinePerc->setValue(Reg_ReadInteger(kSection, "Memo_LinePerc", IntEdit_LinePerc->value()));
  IntEdit_RowSpacing->setValue(Reg_ReadInteger(kSection, "Cal_RowSpacingPerc", IntEdit_RowSpacing->value()));
  IntEdit_ColSpacing->setValue(Reg_ReadInteger(kSection, "Cal_ColSpacingPerc", IntEdit_ColSpacing->value()));
}

void TFormObjectsFactory::SaveSettings() {
  TRegistryBatch settings;
  Reg_WriteString(kSection, "Font_name", FontComboBox1->currentFont().family().toStdString());
  Reg_WriteInteger(kSection, "Font_size", Edit3->value());
  Reg_WriteInteger(kSection, "Font_options_bold", CheckBox1->isChecked() ? 1 : 0);
  Reg_WriteInteger(kSection, "Font_options_italic", CheckBox2->isChecked() ? 1 : 0);
  Reg_WriteInteger(kSection, "Font_options_underline", CheckBox3->isChecked() ? 1 : 0);
  Reg_WriteInteger(kSection, "Font_color", static_cast<int32_t>(fColor));
  Reg_WriteInteger(kSection, "Page", PageControl1->currentIndex());
  Reg_WriteInteger(kSection, "Memo_LinePerc", IntEdit_LinePerc->value());
  Reg_WriteInteger(kSection, "Cal_RowSpacingPerc", IntEdit_RowSpacing->value());
  Reg_WriteInteger(kSection, "Cal_ColSpacingPerc", IntEdit_ColSpacing->value());
}
