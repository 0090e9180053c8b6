/*
 * Shows a picture, a set of pictures or a camera item with preview and facts, and writes back
 * edited texts and names. Launch or Launch_Multi sets the state fields, then Fill puts the facts
 * into the grids and StartPreview fetches the picture, which for a file comes back through
 * PreviewTerminated. User edits set bits in fEditStatus and fEditedRows; UpdateControls derives
 * the Save button from them, and Save turns them into EXIF writes and a rename. fReadingSettings
 * is raised while the code itself changes widgets, so that their signals are not taken for user
 * input.
 */
#include "browserui/ThumbsBrowser_InfoForm.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "browser/ThumbsBrowserThumbs.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsLoadThreads.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxBitmapRows.h"
#include "imaging/core/PxStreams.h"
#include "imaging/io/PixoIO.h"
#include "imaging/io/PxJpegTransform.h"
#include "imaging/io/PxMetaInject.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kRows = 16;
constexpr int32_t kTextRows = 4;  // author, title, comment, keywords: the editable rows
const QColor kColorDisabled(0xE8, 0xE8, 0xE8);
const QColor kColorEnabled(Qt::white);

// The index is the grid row: FillFileFacts passes the same numbers to SetValue, so a name moved
// here needs its value moved there. The first kTextRows entries have to stay the editable ones.
const char* const kRowNames[kRows] = {
    "Author:  ",       "Title:  ",      "Comment:  ",      "Keywords:  ",       "Exif Date:  ", "Producer:  ",
    "Model:  ",        "ISO:  ",        "Focal Length:  ", "FNumber:  ",        "ExposureTime:  ",
    "Exposure Bias:",  "Flash:  ",      "Metering:  ",     "Light Source:  ",   "Exp. Program:"};

QString QStr(const std::string& S) { return QString::fromStdString(S); }

// "%3.2g" with the locale's decimal separator.
std::string Format32g(double v) {
  char buf[32];
  // Two significant digits: 2.54 becomes "2.5". The width of 3 pads short numbers with blanks,
  // which trimmed() removes before the text is read back as a number.
  std::snprintf(buf, sizeof buf, "%3.2g", v);
  return QLocale().toString(QString::fromLatin1(buf).trimmed().toDouble(), 'g', 2).toStdString();
}

// Why an EXIF rewrite that gave false wrote nothing. A JPEG's new EXIF segment goes after its JFIF
// or EXIF segment: a JPEG with neither is left as it is.
std::string WhyNotWritten(const std::string& File, bool Jpeg) {
  if (!Jpeg) return "its TIFF structure could not be rewritten";
  // An exception while looking at the segments is swallowed on purpose: it leads to the last
  // reason below.
  try {
    TPxWideFileStream s(File, fmOpenRead | fmShareDenyWrite);
    if (!JPEGHasPlaceForEXIF(s)) return "it has neither a JFIF nor an EXIF segment for the EXIF to follow";
  } catch (const std::exception&) {
  }
  return "its segments are damaged or cut short";
}

// Fifteen significant digits hide the binary rounding of a double, so 5.6 is shown as 5.6, and the
// 'g' format adds no trailing zeros.
std::string LocaleNumber(double v) { return QLocale().toString(v, 'g', 15).toStdString(); }

QImage ToQImage(TPxBitmap& P) {
  const int32_t w = P.Width(), h = P.Height();
  if (w <= 0 || h <= 0) return {};
  // The image owns its pixels, so the bitmap may go once this returns; StartPreview relies on that
  // with its local bitmap. Rows are converted one by one because QImage pads each scan line to its
  // own alignment.
  QImage img(w, h, QImage::Format_BGR888);
  for (int32_t y = 0; y < h; ++y)
    PxRowToBGR(&P, P.PixelFormat(), static_cast<const uint8_t*>(P.GetScanLine(y)), w, img.scanLine(y));
  return img;
}

std::string WithoutExtension(const std::string& Name) {
  // Cuts at the last dot: "a.b.jpg" gives "a.b". A name whose only dot comes first, such as
  // ".jpg", is kept whole, so the result is empty only for an empty name.
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos || dot == 0 ? Name : Name.substr(0, dot);
}

}  // namespace

// ---------------------------------------------------------------- preview view

struct TTB_InfoPreviewView::TData {
  // Held behind a pointer, so the header does without the definition of QImage.
  QImage Picture;
};

TTB_InfoPreviewView::TTB_InfoPreviewView(QWidget* Parent) : QWidget(Parent), fData(std::make_shared<TData>()) {}

void TTB_InfoPreviewView::Clear() {
  fData->Picture = QImage();
  update();
}

void TTB_InfoPreviewView::SetPicture(const QImage& Picture) {
  fData->Picture = Picture;
  update();
}

const QImage& TTB_InfoPreviewView::Picture() const { return fData->Picture; }

QRect TTB_InfoPreviewView::PictureRect() const {
  const QImage& p = fData->Picture;
  if (p.isNull() || width() <= 0 || height() <= 0) return {};
  QSize s = p.size();
  // Only a picture too large in some direction is scaled, so small ones keep their size. A 600 x
  // 300 picture in a 300 x 200 view becomes 300 x 150 and is placed at (0, 25).
  if (s.width() > width() || s.height() > height()) s.scale(size(), Qt::KeepAspectRatio);
  return QRect((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void TTB_InfoPreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QRect r = PictureRect();
  if (!r.isEmpty()) p.drawImage(r, fData->Picture);
}

// ---------------------------------------------------------------- form

TThumbsbrowser_InfoForm::TThumbsbrowser_InfoForm(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("Thumbsbrowser_InfoForm"));
  setWindowTitle(QStringLiteral("Info Picture"));
  resize(340, 620);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 4, 4, 4);
  v->setSpacing(3);

  PageControl_MultiPics = new QTabBar(this);
  PageControl_MultiPics->setObjectName(QStringLiteral("PageControl_MultiPics"));
  PageControl_MultiPics->setExpanding(false);
  PageControl_MultiPics->hide();
  v->addWidget(PageControl_MultiPics);

  PixoView1 = new TTB_InfoPreviewView(this);
  PixoView1->setObjectName(QStringLiteral("PixoView1"));
  PixoView1->setMinimumHeight(200);
  v->addWidget(PixoView1, 2);

  Panel_Progress = new QWidget(this);
  auto* pr = new QHBoxLayout(Panel_Progress);
  pr->setContentsMargins(0, 0, 0, 0);
  ProgressBar1 = new QProgressBar(Panel_Progress);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  button_close = new QPushButton(QStringLiteral("Close"), Panel_Progress);
  button_close->setObjectName(QStringLiteral("button_close"));
  pr->addWidget(ProgressBar1, 1);
  pr->addWidget(button_close);
  v->addWidget(Panel_Progress);

  auto* facts = new QWidget(this);
  auto* fl = new QVBoxLayout(facts);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->setSpacing(1);
  Label_Location = new QLabel(QStringLiteral("Location:"), facts);
  Label_FSize = new QLabel(QStringLiteral("Size:"), facts);
  Label_FDate = new QLabel(QStringLiteral("File Date:"), facts);
  Label_Location->setObjectName(QStringLiteral("Label_Location"));
  Label_FSize->setObjectName(QStringLiteral("Label_FSize"));
  Label_FDate->setObjectName(QStringLiteral("Label_FDate"));
  Label_CannotShow = new QLabel(facts);
  Label_CannotShow->setObjectName(QStringLiteral("Label_CannotShow"));
  Label_CannotShow->setWordWrap(true);
  Label_CannotShow->hide();
  fl->addWidget(Label_Location);
  fl->addWidget(Label_FSize);
  fl->addWidget(Label_FDate);
  fl->addWidget(Label_CannotShow);
  v->addWidget(facts);

  Panel_EditName = new QWidget(this);
  auto* en = new QHBoxLayout(Panel_EditName);
  en->setContentsMargins(0, 0, 0, 0);
  Edit_FileName = new QLineEdit(Panel_EditName);
  Edit_FileName->setObjectName(QStringLiteral("Edit_FileName"));
  en->addWidget(Edit_FileName);
  v->addWidget(Panel_EditName);

  Panel_info = new QWidget(this);
  Panel_info->setObjectName(QStringLiteral("Panel_info"));
  auto* gi = new QHBoxLayout(Panel_info);
  gi->setContentsMargins(0, 0, 0, 0);
  gi->setSpacing(0);
  auto makeGrid = [this](const char* Name) {
    auto* g = new QTableWidget(kRows, 1, Panel_info);
    g->setObjectName(QLatin1String(Name));
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setDefaultSectionSize(QFontMetrics(g->font()).height() + 4);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    // Each cell gets its item here because SetValue, Value, Fill and UpdateControls use item()
    // without a null check. It happens before itemChanged is connected, so it marks nothing as
    // edited.
    for (int32_t r = 0; r < kRows; ++r) g->setItem(r, 0, new QTableWidgetItem);
    return g;
  };
  SG1 = makeGrid("SG1");
  SG2 = makeGrid("SG2");
  SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The names column has no scroll bar to see, but its hidden one still moves with that of SG2
  // through the connections below.
  SG1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SG1->setMaximumWidth(120);
  gi->addWidget(SG1);
  gi->addWidget(SG2, 1);
  v->addWidget(Panel_info, 3);

  Panel_save = new QWidget(this);
  Panel_save->setObjectName(QStringLiteral("Panel_save"));
  Panel_save->setFixedHeight(34);
  // Panel_save has no layout; resizeEvent keeps this button centred in it.
  Button_save = new QPushButton(QStringLiteral("Save"), Panel_save);
  Button_save->setObjectName(QStringLiteral("Button_save"));
  Button_save->resize(120, 26);
  v->addWidget(Panel_save);

  connect(button_close, &QPushButton::clicked, this, [this] { close(); });
  connect(Button_save, &QPushButton::clicked, this, [this] { Save(); });
  // Only what the user types marks the name as edited, never the form filling itself.
  connect(Edit_FileName, &QLineEdit::textEdited, this, [this] {
    if (fReadingSettings) return;
    fEditStatus |= tbiEdited_FileName;
    UpdateControls();
  });
  // itemChanged also fires when the code sets a text, flag or background, so this relies on
  // fReadingSettings being raised around such changes. Row 2 sets bit 1 << 2 = 4, the bit
  // SaveExifTexts tests for the comment.
  connect(SG2, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    if (fReadingSettings || !it || it->row() >= kTextRows) return;
    fEditStatus |= tbiEdited_Exif;
    fEditedRows |= static_cast<uint8_t>(1u << it->row());
    UpdateControls();
  });
  // The two grids select and scroll as one.
  connect(SG1, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
    // With its signals blocked, the other grid does not send the selection back here.
    QSignalBlocker b(SG2);
    SG2->setCurrentCell(r, 0);
  });
  connect(SG2, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
    QSignalBlocker b(SG1);
    SG1->setCurrentCell(r, 0);
  });
  // The mutual connection ends by itself, since a scroll bar emits valueChanged only when its
  // value really changes.
  connect(SG1->verticalScrollBar(), &QScrollBar::valueChanged, SG2->verticalScrollBar(), &QScrollBar::setValue);
  connect(SG2->verticalScrollBar(), &QScrollBar::valueChanged, SG1->verticalScrollBar(), &QScrollBar::setValue);
  // Changing the tab reloads the whole page in the same order as a launch: state first, then
  // facts, then preview.
  connect(PageControl_MultiPics, &QTabBar::currentChanged, this, [this](int Tab) {
    if (fReadingSettings || !fMultiPics) return;
    ReadPageState(Tab);
    Fill();
    StartPreview();
  });
}

// The loader's callbacks capture this form, so the load is closed before the form's members go.
TThumbsbrowser_InfoForm::~TThumbsbrowser_InfoForm() { ForgetPreview(); }

void TThumbsbrowser_InfoForm::closeEvent(QCloseEvent* e) {
  // Closing only hides the form, which can be launched again, so the load is stopped here and not
  // left to the destructor.
  ForgetPreview();
  QWidget::closeEvent(e);
  if (OnClose) OnClose(nullptr);
}

void TThumbsbrowser_InfoForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Button_save->move((Panel_save->width() - Button_save->width()) / 2, (Panel_save->height() - Button_save->height()) / 2);
}

void TThumbsbrowser_InfoForm::keyPressEvent(QKeyEvent* e) {
  // Accepted here, so it goes no further: the window beneath has an Escape of its own (aborting its file
  // operations, with a message) that is not meant for this one.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    e->accept();
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

std::string TThumbsbrowser_InfoForm::ExposureTimeText(double t) {
  if (t >= 1) return Format32g(t) + " secs";
  if (t > 0) return "1/" + std::to_string(static_cast<int64_t>(std::nearbyint(1 / t))) + " sec";
  return {};
}

// Values within 0.05 of a third, a half or two thirds are named as fractions: -0.67 gives "- 2/3
// stop" and 1.5 gives "+ 1.5 stops". The three ranges do not overlap, so the order of the tests
// does not matter. Zero gives an empty text.
std::string TThumbsbrowser_InfoForm::ExposureBiasText(double b) {
  if (b == 0) return {};
  const std::string sign = b > 0 ? "+ " : "- ";
  const double a = std::fabs(b);
  if (std::fabs(a - 0.33) <= 0.05) return sign + "1/3 stop";
  if (std::fabs(a - 0.66) <= 0.05) return sign + "2/3 stop";
  if (std::fabs(a - 0.5) <= 0.05) return sign + "1/2 stop";
  return sign + Format32g(a) + " stops";
}

void TThumbsbrowser_InfoForm::Launch(int32_t idx, const std::string& theFileName, bool bIsWia,
                                     TQelComps_WIAItem* theWIAItem, TQelComps_WIA* theWIAIO,
                                     TTB_Browser_InfoDlg_Mode mode, const std::string& CannotShowReason) {
  fMultiPics = false;
  fItemidx = idx;
  fFileName = theFileName;
  fCannotShowReason = bIsWia ? std::string() : CannotShowReason;
  // A camera launch without an item is handled as a file. The two pointers are kept, not owned,
  // and are used again by FillWIAFacts and StartPreview, so they must stay valid while the item is
  // shown.
  fIsWIA = bIsWia && theWIAItem;
  fWIA_Item = fIsWIA ? theWIAItem : nullptr;
  fWIA_IO = fIsWIA ? theWIAIO : nullptr;
  fmode = mode;
  // Edits not yet saved for the previous picture are dropped here.
  fEditStatus = 0;
  fEditedRows = 0;
  // FillFileFacts sets this from the file. For a camera item it stays false, which keeps the grids
  // hidden.
  fHasExif = false;
  fISVideo = TB_IsVideoExt(TB_ExtractFileExt(theFileName));
  fReadingSettings = true;
  PageControl_MultiPics->hide();
  fReadingSettings = false;
  ShowInFront();
  Fill();
  StartPreview();
}

void TThumbsbrowser_InfoForm::Launch_Multi(const std::vector<std::string>& theFilenames) {
  fFileNames = theFilenames;
  fMultiPics = true;
  // Removing, adding and selecting tabs emits currentChanged; without the flag its handler would
  // read pages from a half-built tab bar. The first page is read explicitly further down instead.
  fReadingSettings = true;
  while (PageControl_MultiPics->count() > 0) PageControl_MultiPics->removeTab(0);
  PageControl_MultiPics->addTab(QStringLiteral("[Selected Files]"));
  for (const std::string& f : fFileNames) PageControl_MultiPics->addTab(QStr(TB_ExtractFileName(f)));
  PageControl_MultiPics->setCurrentIndex(0);
  PageControl_MultiPics->show();
  fReadingSettings = false;
  ReadPageState(0);
  ShowInFront();
  Fill();
  StartPreview();
}

void TThumbsbrowser_InfoForm::ShowInFront() {
  // Opened, the form takes the keyboard, so that its keys (Escape) reach it and not the window it was
  // opened from; moved to another thumb while open, it leaves the keyboard where the user is browsing.
  const bool opening = !isVisible();
  show();
  raise();
  if (opening) activateWindow();
}

// Tab 0 stands for the whole set, and tab n for fFileNames[n - 1]: tab 3 shows the file at index
// 2. An index outside the list is treated like tab 0. A name typed but not saved is dropped on
// each change of page.
void TThumbsbrowser_InfoForm::ReadPageState(int32_t Tab) {
  fCannotShowReason.clear();  // a set's pages come without their thumbs
  fEditStatus &= static_cast<uint8_t>(~tbiEdited_FileName);
  if (Tab > 0 && Tab <= static_cast<int32_t>(fFileNames.size())) {
    fFileName = fFileNames[static_cast<size_t>(Tab - 1)];
    fItemidx = -1;
    fmode = tbi_editname | tbi_info | tbi_preview;
  } else {
    fEditStatus = 0;
    fEditedRows = 0;
    fItemidx = -1;
    fFileName.clear();
    // Without tbi_editname the name field is read-only, as a set has no single name to change.
    fmode = tbi_info | tbi_preview;
  }
  fIsWIA = false;
  fWIA_IO = nullptr;
  fWIA_Item = nullptr;
  // The set page has no file to read, so FillFileFacts leaves this true, and the grid and the Save
  // panel stay visible for typing. On a file's page it is replaced by what the file holds.
  fHasExif = true;
  fISVideo = false;
}

void TThumbsbrowser_InfoForm::SetValue(int32_t Row, const std::string& Text) { SG2->item(Row, 0)->setText(QStr(Text)); }

std::string TThumbsbrowser_InfoForm::Value(int32_t Row) const { return SG2->item(Row, 0)->text().toStdString(); }

// Rebuilds the shown facts from the state fields. Both grids are emptied first, so a field missing
// from this picture does not keep the text of the one before.
void TThumbsbrowser_InfoForm::Fill() {
  fReadingSettings = true;
  QString caption = QStringLiteral("Info Picture");
  // The index counts from 0 and the caption from 1; -1, used for the pages of a set, shows no
  // number.
  if (fItemidx >= 0) caption += QStringLiteral(": n° ") + QString::number(fItemidx + 1);
  setWindowTitle(caption);
  Edit_FileName->setText(QStr(TB_ExtractFileName(fFileName)));
  Edit_FileName->setToolTip(QStr(fFileName));
  for (int32_t r = 0; r < kRows; ++r) {
    SG1->item(r, 0)->setText(QString());
    SG2->item(r, 0)->setText(QString());
  }
  if (fIsWIA)
    FillWIAFacts();
  else
    FillFileFacts();
  const std::string cannot = TB_CannotShowText(fCannotShowReason);
  Label_CannotShow->setText(QStr(cannot));
  Label_CannotShow->setVisible(!cannot.empty());
  fReadingSettings = false;
  UpdateControls();
}

void TThumbsbrowser_InfoForm::FillFileFacts() {
  // Written before the early returns, so the set page and files without EXIF data have the names
  // of the text rows too.
  for (int32_t r = 0; r < kTextRows; ++r) SG1->item(r, 0)->setText(QString::fromLatin1(kRowNames[r]));
  if (fFileName.empty()) return;
  TPixoIO io;
  io.ParamsFromFile(fFileName);
  // Refers to the parameters inside io, so io has to outlive its use.
  const TIOParamsVals& p = *io.Params();
  fHasExif = p.EXIF_HasEXIFData();
  const QString folder = QStr(TB_ExtractFilePath(fFileName));
  // The folder is shortened in the middle to three quarters of the label's width, but not below 40
  // pixels; the tooltip has it in full.
  Label_Location->setText(
      QFontMetrics(Label_Location->font()).elidedText(folder, Qt::ElideMiddle, std::max(Label_Location->width() * 3 / 4, 40)));
  Label_Location->setToolTip(folder);
  Label_FDate->setText(QStringLiteral("Date:  ") + QStr(TB_FormatShortDateTime(TB_FileDate(fFileName))));
  if (fISVideo) {
    Label_FSize->setText(QString());
  } else {
    // The size as the photo is shown (the preview stands it upright): orientations 5 to 8 turn it on its side.
    const bool sideways = p.EXIF_Orientation() >= 5 && p.EXIF_Orientation() <= 8;
    // A file of 4000 x 3000 with orientation 6 is shown as 3000 x 4000.
    const int32_t w = sideways ? p.Height() : p.Width(), h = sideways ? p.Width() : p.Height();
    // A file without a resolution has none to show: the one the program measures it by is named as assumed.
    if (p.DpiAssumed())
      Label_FSize->setText(QStringLiteral("Size:  %1 x %2  no resolution (%3 dpi assumed)").arg(w).arg(h).arg(p.DpiX()));
    else
      Label_FSize->setText(QStringLiteral("Size:  %1 x %2 %3 dpi").arg(w).arg(h).arg(p.DpiX()));
  }
  if (!fHasExif) return;
  for (int32_t r = kTextRows; r < kRows; ++r) SG1->item(r, 0)->setText(QString::fromLatin1(kRowNames[r]));
  std::string author, title, comment;
  TB_PictureTexts(p, author, title, comment);
  SetValue(0, author);
  SetValue(1, title);
  SetValue(2, comment);
  SetValue(3, p.EXIF_XPKeywords());
  SetValue(4, p.EXIF_DateTimeOriginal());
  SetValue(5, p.EXIF_Make());
  SetValue(6, p.EXIF_Model());
  // A field the file does not have stays empty (the readers leave 0 or a negative value for it).
  if (p.GetEXIF_ISOSpeedRatings(0) > 0) SetValue(7, std::to_string(p.GetEXIF_ISOSpeedRatings(0)));
  if (p.EXIF_FocalLength() > 0) SetValue(8, LocaleNumber(p.EXIF_FocalLength()) + " mm");
  if (p.EXIF_FNumber() > 0) SetValue(9, LocaleNumber(p.EXIF_FNumber()));
  SetValue(10, ExposureTimeText(p.EXIF_ExposureTime()));
  // Zero and negative values are real biases, so the test is against -1000 and not against zero as
  // in the rows above.
  if (p.EXIF_ExposureBiasValue() > -1000) SetValue(11, ExposureBiasText(p.EXIF_ExposureBiasValue()));
  SetValue(12, TB_ExifFlashName(p.EXIF_Flash()));
  SetValue(13, TB_ExifMeteringModeName(p.EXIF_MeteringMode()));
  SetValue(14, TB_ExifLightSourceName(p.EXIF_LightSource()));
  SetValue(15, TB_ExifExposureProgramName(p.EXIF_ExposureProgram()));
}

void TThumbsbrowser_InfoForm::FillWIAFacts() {
  for (int32_t r = 0; r < kTextRows; ++r) SG1->item(r, 0)->setText(QString::fromLatin1(kRowNames[r]));
  Label_Location->setText(QString());
  Label_Location->setToolTip(QString());
  // The item's own time, as its thumb shows it; the current time when the camera gives none.
  TBrowserThumb t(nullptr, false);
  t.RetrieveParamsFromWIA(fWIA_IO, fWIA_Item);
  Label_FDate->setText(QStringLiteral("Date:  ") + QStr(TB_FormatShortDateTime(t.SourceFileDate())));
  Label_FSize->setText(QStringLiteral("Size:  %1 x %2 ").arg(fWIA_Item->Width).arg(fWIA_Item->Height));
}

// May be called with no load running. Close comes before the reset because the gate is shared:
// dropping this reference alone would tell another holder nothing.
void TThumbsbrowser_InfoForm::ForgetPreview() {
  if (floadThread) floadThread->Close();
  floadThread.reset();
  fLoading = false;
}

void TThumbsbrowser_InfoForm::StartPreview() {
  PixoView1->Clear();
  // Ends the load of the previous picture before a new one replaces its gate.
  ForgetPreview();
  if (fIsWIA) {
    TPxBitmap pic;
    // A camera thumbnail is fetched directly within this call, so fLoading stays false and
    // PreviewTerminated is not involved.
    if (fWIA_IO && fWIA_IO->GetThumbnail(fWIA_Item, &pic)) PixoView1->SetPicture(ToQImage(pic));
    return;
  }
  if (fFileName.empty()) return;
  // Set ahead of Launch, so a callback that clears it cannot be overruled afterwards.
  fLoading = true;
  floadThread = TThumbsBrowser_LoadPicThread::Launch(
      fFileName, [this](TPxBitmap* Picture, const std::string& Name) { PreviewTerminated(Picture, Name); },
      [this](int32_t Per) {
        // Only multiples of ten move the bar, which saves repaints.
        if (Per % 10 == 0) ProgressBar1->setValue(Per);
      });
}

void TThumbsbrowser_InfoForm::PreviewTerminated(TPxBitmap* Picture, const std::string& FileName) {
  ProgressBar1->setValue(0);
  // A picture loaded for a file other than the one now shown is dropped.
  if (FileName != fFileName || !Picture) return;
  try {
    PixoView1->SetPicture(ToQImage(*Picture));
  } catch (...) {
    // A picture that cannot be shown leaves the view empty.
  }
  fLoading = false;
}

// Derives what can be edited and what is visible from fmode, fEditStatus, fHasExif, fIsWIA and the
// file's extension. Run it after changing one of these, or the widgets keep showing the old state.
void TThumbsbrowser_InfoForm::UpdateControls() {
  fValuesEditable = !TB_IsRAWExt(TB_ExtractFileExt(fFileName)) && !fIsWIA;
  fNameEditable = (fmode & tbi_editname) != 0 && !fIsWIA;
  // setFlags and setBackground emit itemChanged, which would otherwise mark the text rows as
  // edited. The flag is a plain bool and is cleared below, so a caller that is still filling
  // widgets would lose its own guard; Fill therefore calls this last.
  fReadingSettings = true;
  for (int32_t r = 0; r < kRows; ++r) {
    QTableWidgetItem* it = SG2->item(r, 0);
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (r < kTextRows && fValuesEditable) f |= Qt::ItemIsEditable;
    it->setFlags(f);
    it->setBackground(r < kTextRows ? kColorEnabled : kColorDisabled);
    SG1->item(r, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  fReadingSettings = false;
  SG2->setEditTriggers(fValuesEditable ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
  Edit_FileName->setReadOnly(!fNameEditable);
  Panel_save->setVisible((fmode & tbi_editname) != 0 || fHasExif);
  Button_save->setEnabled(fEditStatus != 0);
  // The caption names what Save will do: "Rename" for the name alone, "Save and Rename" for both
  // kinds of edit, and "Save" otherwise.
  if (!(fEditStatus & tbiEdited_FileName))
    Button_save->setText(QStringLiteral("Save"));
  else if (fEditStatus & tbiEdited_Exif)
    Button_save->setText(QStringLiteral("Save and Rename"));
  else
    Button_save->setText(QStringLiteral("Rename"));
  Panel_info->setVisible(fHasExif);
}

void TThumbsbrowser_InfoForm::Report(const std::string& Text) {
  if (OnError)
    OnError(Text);
  else
    QMessageBox::warning(this, windowTitle(), QStr(Text));
}

// True means that nothing failed, which includes the cases where there was nothing to write; each
// false has been told through Report.
bool TThumbsbrowser_InfoForm::SaveExifTexts(const std::string& File, bool Force) {
  const std::string ext = TB_ExtractFileExt(File);
  const bool jpeg = TB_IsJPEGExt(ext), tiff = TB_IsTIFFExt(ext);
  if (!jpeg && !tiff) return true;  // other file types keep no EXIF texts
  TPixoIO io;
  io.ParamsFromFile(File);
  TIOParamsVals& p = *io.Params();
  // Stops here so that parameters not read from the file are not written into it.
  if (p.FileType() == 0) {
    Report("\"" + File + "\" could not be read; its texts were not written.");
    return false;
  }
  if (!p.EXIF_HasEXIFData() && !Force) return true;
  // Matters with Force, where the file may have had no EXIF data until now.
  p.SetEXIF_HasEXIFData(true);
  // Only the rows the user edited: the others keep what each file holds.
  if (fEditedRows & 1) p.SetEXIF_XPAuthor(Value(0));
  if (fEditedRows & 2) p.SetEXIF_XPTitle(Value(1));
  if (fEditedRows & 4) p.SetEXIF_XPComment(Value(2));
  if (fEditedRows & 8) p.SetEXIF_XPKeywords(Value(3));
  std::string why;
  try {
    // A refusal by false has its reason looked up afterwards, while an exception brings its own
    // text. Both end in the same report.
    if (jpeg ? InjectJpegEXIF(io, File) : InjectTIFFEXIF(io, File, 0)) return true;
    why = WhyNotWritten(File, jpeg);
  } catch (const std::exception& E) {
    why = E.what();
  }
  Report("The texts could not be written into \"" + File + "\": " + why + "; the file was left as it was.");
  return false;
}

bool TThumbsbrowser_InfoForm::RenameFile() {
  const std::string typed = Edit_FileName->text().toStdString();
  // Whatever extension is typed is replaced by the file's own: "b.png" typed for "a.jpg" gives
  // "b.jpg".
  const std::string stem = WithoutExtension(typed);
  // The name is one path component in the picture's own folder.
  if (stem.empty() || stem == "." || stem == ".." || typed.find('/') != std::string::npos ||
      typed.find('\0') != std::string::npos) {
    Report("\"" + typed + "\" is not a valid file name.");
    return false;
  }
  // A copy, since fFileName is overwritten below. It is still the old name while
  // OnAcceptFilenameChange runs.
  const std::string oldName = fFileName;
  const std::string newName = TB_ExtractFilePath(oldName) + stem + TB_ExtractFileExt(oldName);
  // An unchanged name counts as success, without a rename or a callback.
  if (newName == oldName) return true;
  std::error_code ec;
  // Never over another file: only another spelling of the same file may be in the way.
  if (fs::exists(newName, ec) && !fs::equivalent(newName, oldName, ec)) {
    Report("\"" + TB_ExtractFileName(newName) + "\" exists already; the file was not renamed.");
    return false;
  }
  fs::rename(oldName, newName, ec);
  if (ec) {
    Report("\"" + TB_ExtractFileName(oldName) + "\" could not be renamed: " + ec.message());
    return false;
  }
  if (OnAcceptFilenameChange) OnAcceptFilenameChange(oldName, newName);
  fFileName = newName;
  fReadingSettings = true;
  Edit_FileName->setText(QStr(TB_ExtractFileName(newName)));
  Edit_FileName->setToolTip(QStr(newName));
  // The list and the tab follow the new name, or coming back to this tab would look for the old
  // file.
  if (fMultiPics) {
    const int32_t tab = PageControl_MultiPics->currentIndex();
    if (tab > 0 && tab <= static_cast<int32_t>(fFileNames.size())) {
      fFileNames[static_cast<size_t>(tab - 1)] = newName;
      PageControl_MultiPics->setTabText(tab, QStr(TB_ExtractFileName(newName)));
    }
  }
  fReadingSettings = false;
  return true;
}

void TThumbsbrowser_InfoForm::Save() {
  if (fIsWIA) return;
  // On a file's own tab, a member of a set is saved like a single picture.
  const bool setTab = fMultiPics && PageControl_MultiPics->currentIndex() == 0;
  if (!setTab) {
    // The texts are written under the current name, then the file is renamed. Both steps take the
    // path from fFileName, which RenameFile updates.
    if ((fEditStatus & tbiEdited_Exif) && !fFileName.empty()) SaveExifTexts(fFileName, false);
    if (fEditStatus & tbiEdited_FileName) RenameFile();
    fEditStatus = 0;
    fEditedRows = 0;
    if (OnAcceptChanges) OnAcceptChanges(fItemidx);
    UpdateControls();
    return;
  }
  // The set: the edited texts go into every file, also those without EXIF data; no file is renamed.
  const bool force = (fEditStatus & tbiEdited_Exif) != 0;
  if (force)
    for (const std::string& f : fFileNames) SaveExifTexts(f, true);
  fEditStatus = 0;
  fEditedRows = 0;
  if (OnAcceptChanges) OnAcceptChanges(fItemidx);
  // Reads the set page anew, which empties the text rows for the next edit.
  ReadPageState(0);
  Fill();
  StartPreview();
}
