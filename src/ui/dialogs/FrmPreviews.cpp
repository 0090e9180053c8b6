/*
 * Runs a dialog in which an effect is chosen on a tab, tried on a reduced copy of the picture and,
 * after OK, applied to the full one. Execute drives it: it builds the tabs, makes fSmall, shows
 * the dialog and then computes the result from the source again. Tab number i, fPageIndexes[i] and
 * Editors[i] belong together, and CurrentPage, CurrentValues and Reset depend on that. fReading
 * holds back the live preview while many boxes are set at once.
 */
#include "FrmPreviews.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "PxPictureView.h"
#include "imaging/core/PxBitmap.h"
#include "platform/QtFont.h"
#include "ui/main/Dialogs.h"
#include "ui/main/UICommon.h"

namespace {

// The live preview works on the area reduced to this longer side.
constexpr int32_t kPreviewSide = 400;

// Ties the wait cursor to a scope. Qt keeps override cursors on a stack, so the restore has to
// happen exactly once, also when the work throws.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// The view receives its own copy, because the bitmap passed in may be a local of the caller, as in
// RefreshPreview.
void ShowIn(TPxPictureView* View, const TPxBitmap& Bitmap) {
  View->ClearLayers();
  auto copy = std::make_unique<TPxBitmap>(const_cast<TPxBitmap*>(&Bitmap));
  View->AddLayer(std::move(copy));
  // The whole picture fits the view.
  const double zx = View->width() > 0 ? 100.0 * View->width() / std::max(1, Bitmap.Width()) : 100;
  // The smaller of the two percentages lets both sides fit: 400 by 300 in a 200 by 200 view gives
  // 50 and 66.7, so 50. The cap of 100 keeps small pictures from being enlarged.
  const double zy = View->height() > 0 ? 100.0 * View->height() / std::max(1, Bitmap.Height()) : 100;
  View->SetZoom(std::clamp(std::min(zx, zy), 1.0, 100.0));
  View->Repaint();
}

}  // namespace

TFormPreviews::TFormPreviews(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormPreviews"));
  setWindowTitle(QStringLiteral("Previews"));
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  View_Original = new TPxPictureView(this);
  View_Original->setObjectName(QStringLiteral("View_Original"));
  View_Preview = new TPxPictureView(this);
  View_Preview->setObjectName(QStringLiteral("View_Preview"));
  CheckBox_LockPreview = new QCheckBox(QStringLiteral("Lock preview"), this);
  CheckBox_LockPreview->setObjectName(QStringLiteral("CheckBox_LockPreview"));
  CheckBox_LockPreview->setToolTip(QStringLiteral("Update the preview on every change"));
  Button_Preview = new QPushButton(QStringLiteral("Preview"), this);
  Button_Preview->setObjectName(QStringLiteral("Button_Preview"));
  Button_Reset = new QPushButton(QStringLiteral("Reset"), this);
  Button_Reset->setObjectName(QStringLiteral("Button_Reset"));
  Button_OK = new QPushButton(QStringLiteral("OK"), this);
  Button_OK->setObjectName(QStringLiteral("Button_OK"));
  Button_OK->setDefault(true);
  Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));

  auto* views = new QSplitter(this);
  views->addWidget(View_Original);
  views->addWidget(View_Preview);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CheckBox_LockPreview);
  buttons->addWidget(Button_Preview);
  buttons->addWidget(Button_Reset);
  buttons->addStretch(1);
  buttons->addWidget(Button_OK);
  buttons->addWidget(Button_Cancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(views, 1);
  main->addWidget(PageControl);
  main->addLayout(buttons);

  connect(Button_Preview, &QPushButton::clicked, this, [this] { RefreshPreview(); });
  connect(Button_Reset, &QPushButton::clicked, this, [this] { Reset(); });
  connect(Button_OK, &QPushButton::clicked, this, [this] { accept(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  // While locked, each change redraws the preview, so the button is off; switching the lock on
  // catches up with earlier changes.
  connect(CheckBox_LockPreview, &QCheckBox::toggled, this, [this](bool On) {
    Button_Preview->setEnabled(!On);
    if (On) RefreshPreview();
  });
  connect(PageControl, &QTabWidget::currentChanged, this, [this] { Changed(); });
}

TFormPreviews::~TFormPreviews() = default;

// Expects a form without pages, since tabs and editors are appended while fPageIndexes is
// replaced. Each index leads from a tab to its entry in Previews_Pages, which may hold more pages
// than are shown.
void TFormPreviews::BuildPages(TPreviewEffects Effects) {
  fPageIndexes = Previews_PagesOf(Effects);
  const auto& pages = Previews_Pages();
  for (int32_t idx : fPageIndexes) {
    const TPreviewsPage& page = pages[static_cast<size_t>(idx)];
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(page.Caption));
    auto* form = new QFormLayout(w);
    std::vector<QDoubleSpinBox*> editors;
    for (const TPreviewsParam& p : page.Params) {
      auto* e = new QDoubleSpinBox(w);
      e->setObjectName(QString::fromLatin1(p.Caption));
      // Range and decimals come before the value, because setValue cuts and rounds to whatever is
      // set at that moment. The signal is connected last, so the default starts no preview.
      e->setRange(p.Min, p.Max);
      e->setDecimals(p.Decimals);
      e->setSingleStep(p.Decimals ? 0.1 : 1);
      e->setValue(p.Default);
      connect(e, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
      if (!p.Choices.empty()) {
        // Named choices: a list in front of the value it sets.
        auto* c = new QComboBox(w);
        c->setObjectName(QString::fromLatin1(p.Caption) + QStringLiteral("_Choice"));
        for (const char* n : p.Choices) c->addItem(QString::fromLatin1(n));
        c->setCurrentIndex(static_cast<int>(p.Default));
        // The hidden box stays the holder of the value, so CurrentValues and Reset need to know
        // nothing of lists. The item index is the value: item 2 sets 2.0. The two connections do
        // not loop, as setting an unchanged value sends no signal.
        connect(c, &QComboBox::currentIndexChanged, e, [e](int I) { e->setValue(I); });
        connect(e, &QDoubleSpinBox::valueChanged, c, [c](double V) { c->setCurrentIndex(static_cast<int>(V)); });
        e->hide();
        form->addRow(QString::fromLatin1(p.Caption), c);
      } else {
        form->addRow(QString::fromLatin1(p.Caption), e);
      }
      editors.push_back(e);
    }
    if (page.Effect == peUserFilt) {
      auto* grid = new QGridLayout;
      // The nine weights are stored row by row: i = 5 lands in row 1, column 2, and i = 4 is the
      // centre. The divisor follows as entry 9, an order that CurrentFilter, Reset and LoadFilter
      // rely on.
      for (int i = 0; i < 9; ++i) {
        auto* e = new QDoubleSpinBox(w);
        e->setObjectName(QStringLiteral("Filter_%1").arg(i));
        e->setRange(-999, 999);
        e->setDecimals(0);
        e->setValue(i == 4 ? 1 : 0);
        connect(e, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
        grid->addWidget(e, i / 3, i % 3);
        FilterEditors.push_back(e);
      }
      auto* div = new QDoubleSpinBox(w);
      div->setObjectName(QStringLiteral("Filter_Divisor"));
      div->setRange(0, 9999);
      div->setDecimals(0);
      div->setValue(1);
      connect(div, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
      FilterEditors.push_back(div);
      form->addRow(grid);
      form->addRow(QStringLiteral("Divisor"), div);
      Button_Load = new QPushButton(QStringLiteral("Load.."), w);
      Button_Load->setObjectName(QStringLiteral("Button_Load"));
      Button_Save = new QPushButton(QStringLiteral("Save.."), w);
      Button_Save->setObjectName(QStringLiteral("Button_Save"));
      auto* row = new QHBoxLayout;
      row->addWidget(Button_Load);
      row->addWidget(Button_Save);
      form->addRow(row);
      connect(Button_Load, &QPushButton::clicked, this, [this] { LoadFilter(); });
      connect(Button_Save, &QPushButton::clicked, this, [this] { SaveFilter(); });
    }
    if (page.Params.empty() && page.Effect != peUserFilt)
      form->addRow(new QLabel(QStringLiteral("No options: the preview shows the result"), w));
    // Added even when empty, so that Editors keeps one entry for each tab.
    Editors.push_back(editors);
    PageControl->addTab(w, QString::fromLatin1(page.Caption));
  }
}

const TPreviewsPage* TFormPreviews::CurrentPage() const {
  const int i = PageControl->currentIndex();
  if (i < 0 || i >= static_cast<int>(fPageIndexes.size())) return nullptr;
  return &Previews_Pages()[static_cast<size_t>(fPageIndexes[static_cast<size_t>(i)])];
}

std::vector<double> TFormPreviews::CurrentValues() const {
  std::vector<double> v;
  const int i = PageControl->currentIndex();
  if (i < 0 || i >= static_cast<int>(Editors.size())) return v;
  for (QDoubleSpinBox* e : Editors[static_cast<size_t>(i)]) v.push_back(e->value());
  return v;
}

// Without a user filter page there are no filter boxes, and the centre weight 1 with divisor 1 is
// returned. Otherwise all ten boxes are read.
TGraphFilter TFormPreviews::CurrentFilter() const {
  TGraphFilter f;
  f.Values[4] = 1;
  f.Divisor = 1;
  if (FilterEditors.size() == 10) {
    for (size_t i = 0; i < 9; ++i) f.Values[i] = static_cast<int32_t>(FilterEditors[i]->value());
    f.Divisor = static_cast<int32_t>(FilterEditors[9]->value());
  }
  return f;
}

// Called for every edit and tab change, but redraws only when the lock is on; otherwise the
// Preview button does it.
void TFormPreviews::Changed() {
  if (fReading) return;
  if (CheckBox_LockPreview->isChecked()) RefreshPreview();
}

void TFormPreviews::RefreshPreview() {
  const TPreviewsPage* page = CurrentPage();
  if (!page || !fSmall) return;
  // Starts from a fresh copy of fSmall each time, so effects do not pile up from one preview to
  // the next.
  TPxBitmap work(fSmall.get());
  try {
    Previews_Apply(*page, CurrentValues(), CurrentFilter(), work, fSettings ? fSettings->Background : 0);
  } catch (const std::exception&) {
    return;  // a value the operation refuses: the preview stays
  }
  ShowIn(View_Preview, work);
}

// Without settings, or with ResetAllPages, every tab goes back to its defaults, otherwise just the
// current one. fReading turns the many value changes into one redraw at the end.
void TFormPreviews::Reset() {
  fReading = true;
  const bool all = !fSettings || fSettings->ResetAllPages;
  for (size_t i = 0; i < Editors.size(); ++i) {
    if (!all && static_cast<int>(i) != PageControl->currentIndex()) continue;
    const TPreviewsPage& page = Previews_Pages()[static_cast<size_t>(fPageIndexes[i])];
    for (size_t k = 0; k < Editors[i].size(); ++k) Editors[i][k]->setValue(page.Params[k].Default);
    // Entries 4 and 9, the centre weight and the divisor, go back to 1 and the other weights to 0,
    // as BuildPages set them.
    if (page.Effect == peUserFilt)
      for (size_t k = 0; k < FilterEditors.size(); ++k) FilterEditors[k]->setValue(k == 4 || k == 9 ? 1 : 0);
  }
  fReading = false;
  // A hard reset shows the untouched area again; a soft one the defaults' result.
  if (fSettings && fSettings->HardReset && fSmall)
    ShowIn(View_Preview, *fSmall);
  else
    RefreshPreview();
}

void TFormPreviews::LoadFilter() {
  const QString name = QFileDialog::getOpenFileName(
      this, QStringLiteral("Load Filter"), QString::fromStdString(fSettings ? fSettings->FiltersInitialDir : std::string()),
      QStringLiteral("Filters (*.flt);;All files (*)"));
  if (name.isEmpty()) return;
  // Read into a local first, so a file that cannot be read leaves the boxes as they were.
  TGraphFilter f;
  try {
    PxLoadGraphFilter(name.toStdString(), f);
  } catch (const std::exception& E) {
    ShowMessage(std::string("The filter could not be read: ") + E.what());
    return;
  }
  fReading = true;
  // The boxes cut weights to their range of -999 to 999, so 1500 in a file arrives as 999.
  for (size_t i = 0; i < 9 && i < FilterEditors.size(); ++i) FilterEditors[i]->setValue(f.Values[i]);
  if (FilterEditors.size() == 10) FilterEditors[9]->setValue(f.Divisor);
  fReading = false;
  // Changed and not RefreshPreview: a loaded filter counts as an edit and shows at once only with
  // the lock on.
  Changed();
}

void TFormPreviews::SaveFilter() {
  const QString name = QFileDialog::getSaveFileName(
      this, QStringLiteral("Save Filter"), QString::fromStdString(fSettings ? fSettings->FiltersInitialDir : std::string()),
      QStringLiteral("Filters (*.flt);;All files (*)"));
  if (name.isEmpty()) return;
  try {
    PxSaveGraphFilter(name.toStdString(), CurrentFilter());
  } catch (const std::exception& E) {
    ShowMessage(std::string("The filter could not be written: ") + E.what());
  }
}

// Returns true only after OK; on every false return Result and UndoCaption are untouched. Settings
// is kept by pointer for Reset, RefreshPreview and the filter dialogs, so it must outlive their
// use.
bool TFormPreviews::Execute(TPxBitmap* Source, TPxPreviewsSettings& Settings, TPxBitmap* Result, std::string& UndoCaption) {
  if (!Source || Source->IsEmpty() || !Result) return false;
  fSettings = &Settings;
  BuildPages(Settings.Effects);
  if (fPageIndexes.empty()) return false;
  Button_Reset->setVisible(Settings.ShowResetButton);
  // With fSmall not yet made, the refresh that this may set off returns at once. The button is set
  // separately because toggled is sent only on a change.
  CheckBox_LockPreview->setChecked(Settings.LockPreview);
  Button_Preview->setEnabled(!Settings.LockPreview);
  setSizeGripEnabled(Settings.Resizeable);
  int32_t w = 0, h = 0;
  const QScreen* screen = QApplication::primaryScreen();
  PxPreviewsDialogSize(Settings.FormWidth, Settings.FormHeight, screen ? static_cast<int32_t>(screen->logicalDotsPerInch()) : 96,
                       w, h);
  resize(w, h);
  if (!Settings.Resizeable) setFixedSize(w, h);
  // A negative left or top leaves the placing of the dialog to Qt.
  if (Settings.FormLeft >= 0 && Settings.FormTop >= 0) move(Settings.FormLeft, Settings.FormTop);
  if (Settings.Font) setFont(MakeQFont(*Settings.Font));

  // The reduced area the live preview works on.
  fSmall = std::make_unique<TPxBitmap>(Source);
  const int32_t side = std::max(Source->Width(), Source->Height());
  // Integer scaling to the longer side: 1600 by 900 becomes 400 by 225. For 4000 by 5 the height
  // works out as 0 and is raised to 1. Smaller pictures keep their size.
  if (side > kPreviewSide) {
    TPixoProc proc(nullptr);
    proc.SetAttachedPxBitmap(fSmall.get());
    proc.Resample(std::max(1, Source->Width() * kPreviewSide / side), std::max(1, Source->Height() * kPreviewSide / side),
                  rfTriangle, false);
  }
  // The views have their sizes once the dialog is up: the pictures are fitted then.
  QTimer::singleShot(0, this, [this] {
    ShowIn(View_Original, *fSmall);
    RefreshPreview();
  });
  const bool ok = exec() == QDialog::Accepted;
  // Stored before the result is tested, so the lock is remembered after Cancel too.
  Settings.LockPreview = CheckBox_LockPreview->isChecked();
  if (!ok) return false;
  const TPreviewsPage* page = CurrentPage();
  if (!page) return false;
  THourglass busy;
  // The effect is computed anew on the full source with the values of the current tab; the reduced
  // preview picture is not reused, and edits on other tabs have no effect.
  Result->Assign(Source);
  Previews_Apply(*page, CurrentValues(), CurrentFilter(), *Result, Settings.Background);
  UndoCaption = page->Caption;
  if (Settings.Log) Settings.Log->Add(UndoCaption);
  return true;
}

// Has to run before the factory is first used. Each call of the factory makes a new form, which
// gives BuildPages the empty tab control it expects; the TPixoProc argument is ignored.
void PreviewsDialog_Register() {
  PxPreviewsDialogFactory = [](TPixoProc*) -> std::unique_ptr<IPxPreviewsDialog> {
    return std::make_unique<TFormPreviews>(Application_MainForm());
  };
}
