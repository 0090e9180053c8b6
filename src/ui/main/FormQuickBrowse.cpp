/*
 * Runs one floating picker that is shared by its callers and reports back through two callbacks.
 * QuickBrowse_Open stores the kind and callbacks first, because PrepareForKind picks the panels by
 * kind and SetCurrentFolder then picks the file filter by it. The slider and check box handlers
 * write straight into CurrentBrush and the shared pattern settings, and PrepareForKind loads the
 * same controls from those settings. fReading is set during that load, so that filling a control
 * is not taken for a user's change.
 */
#include "FormQuickBrowse.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "InputQueries.h"
#include "Slider.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Textures.h"
#include "editor/tools/Zarvo_Editor_Brush_Types.h"

// Becomes null by itself when the window is destroyed, which is how QuickBrowse_Open knows to
// create a new one.
QPointer<TFormQuickBrowse> FormQuickBrowse;

namespace {

// "/pics" becomes "/pics/" and "/pics/" stays as it is. An empty string stays empty, since
// SetCurrentFolder reads it as no folder; a lone "/" would mean the root.
std::string WithSlash(std::string S) {
  if (!S.empty() && S.back() != '/') S += '/';
  return S;
}

std::string KindFilter(tzarvo_picbrowserkind_ui K) { return K == qbkGradients ? "*.gdt" : "*.*"; }

TLSlider* MakeSlider(QWidget* Parent, const char* Name, int32_t Min, int32_t Max) {
  auto* s = new TLSlider(Parent);
  s->setObjectName(QLatin1String(Name));
  s->SetMinValue(Min);
  s->SetMaxValue(Max);
  s->setFixedHeight(22);
  return s;
}

}  // namespace

// Builds the panels of every kind at once; PrepareForKind later decides which are visible, so a
// reused window can change kind without being rebuilt. The handlers are attached at the end, when
// each widget they touch exists.
TFormQuickBrowse::TFormQuickBrowse(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormQuickBrowse"));
  setWindowTitle(QStringLiteral("Browse Pictures"));
  // Closing deletes the window, so a plain pointer to it, such as the one QuickBrowse_Open
  // returns, must not be kept past the close.
  setAttribute(Qt::WA_DeleteOnClose, true);
  resize(260, 360);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(2);
  TabControl_Brushes = new QTabBar(this);
  TabControl_Brushes->setObjectName(QStringLiteral("TabControl_Brushes"));
  TabControl_Brushes->addTab(QStringLiteral("Default Brush"));
  TabControl_Brushes->addTab(QStringLiteral("Brush From File"));
  v->addWidget(TabControl_Brushes);

  Panel_DefaultBrush = new QWidget(this);
  Panel_DefaultBrush->setObjectName(QStringLiteral("Panel_DefaultBrush"));
  auto* db = new QVBoxLayout(Panel_DefaultBrush);
  Pixo_Brush = new QLabel(Panel_DefaultBrush);
  Pixo_Brush->setObjectName(QStringLiteral("Pixo_Brush"));
  Pixo_Brush->setAlignment(Qt::AlignCenter);
  Pixo_Brush->setMinimumSize(96, 96);
  db->addWidget(Pixo_Brush, 1);
  db->addWidget(new QLabel(QStringLiteral("Hardness"), Panel_DefaultBrush));
  Slider_Hardness = MakeSlider(Panel_DefaultBrush, "Slider_Hardness", 0, 100);
  db->addWidget(Slider_Hardness);
  db->addWidget(new QLabel(QStringLiteral("Dithering"), Panel_DefaultBrush));
  Slider_Dithering = MakeSlider(Panel_DefaultBrush, "Slider_Dithering", 0, 100);
  db->addWidget(Slider_Dithering);
  v->addWidget(Panel_DefaultBrush, 1);

  Panel_Browsing = new QWidget(this);
  Panel_Browsing->setObjectName(QStringLiteral("Panel_Browsing"));
  auto* br = new QVBoxLayout(Panel_Browsing);
  br->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  Label_Folder = new QLabel(Panel_Browsing);
  Label_Folder->setObjectName(QStringLiteral("Label_Folder"));
  Button_Folder = new QToolButton(Panel_Browsing);
  Button_Folder->setObjectName(QStringLiteral("Button_Folder"));
  Button_Folder->setText(QStringLiteral("..."));
  Button_Folder->setToolTip(QStringLiteral("Choose a different disk location.."));
  top->addWidget(Label_Folder, 1);
  top->addWidget(Button_Folder);
  br->addLayout(top);
  // The list object belongs to fThumbs and, being a member, is destroyed before the QWidget base
  // deletes the remaining child widgets.
  fThumbs = QuickBrowse_CreateThumbs(Panel_Browsing);
  br->addWidget(fThumbs->Widget(), 1);
  v->addWidget(Panel_Browsing, 1);

  Panel_PatternSize = new QWidget(this);
  Panel_PatternSize->setObjectName(QStringLiteral("Panel_PatternSize"));
  auto* ps = new QVBoxLayout(Panel_PatternSize);
  ps->setContentsMargins(0, 0, 0, 0);
  ps->addWidget(new QLabel(QStringLiteral("Scale"), Panel_PatternSize));
  Slider_PatternScale = MakeSlider(Panel_PatternSize, "Slider_PatternScale", 1, 400);
  ps->addWidget(Slider_PatternScale);
  CheckBox_Adapt = new QCheckBox(QStringLiteral("Adapt Size to Brush"), Panel_PatternSize);
  CheckBox_Adapt->setObjectName(QStringLiteral("CheckBox_Adapt"));
  CheckBox_Invert = new QCheckBox(QStringLiteral("Invert"), Panel_PatternSize);
  CheckBox_Invert->setObjectName(QStringLiteral("CheckBox_Invert"));
  ps->addWidget(CheckBox_Adapt);
  ps->addWidget(CheckBox_Invert);
  v->addWidget(Panel_PatternSize);

  Button_Close = new QPushButton(QStringLiteral("Close"), this);
  Button_Close->setObjectName(QStringLiteral("Button_Close"));
  v->addWidget(Button_Close);

  // Connected after the tabs were added, because adding the first tab already emits
  // currentChanged. The fReading test keeps setCurrentIndex in PrepareForKind from raising
  // fOnPictureSelected as if the user had switched tabs.
  connect(TabControl_Brushes, &QTabBar::currentChanged, this, [this](int I) {
    if (!fReading) TabChanged(I);
  });
  // The hint follows the slider even while the controls are being loaded; the brush is changed,
  // and its preview redrawn, only outside a load and when there is a brush.
  Slider_Hardness->OnChange = [this](TObject*, int32_t& P, TSlider) {
    Slider_Hardness->SetHint(std::to_string(P));
    if (fReading || !CurrentBrush) return;
    CurrentBrush->SetHardness(P);
    DrawBrushPreview();
  };
  Slider_Dithering->OnChange = [this](TObject*, int32_t& P, TSlider) {
    Slider_Dithering->SetHint(std::to_string(P));
    if (fReading || !CurrentBrush) return;
    CurrentBrush->SetDithering(P);
    DrawBrushPreview();
  };
  Slider_PatternScale->OnChange = [this](TObject*, int32_t& P, TSlider) {
    Slider_PatternScale->SetHint(std::to_string(P));
    if (!fReading) PatternScale = P;
  };
  connect(CheckBox_Adapt, &QCheckBox::toggled, this, [this](bool On) {
    if (!fReading) PatternAdaptToBrush = On;
  });
  connect(CheckBox_Invert, &QCheckBox::toggled, this, [this](bool On) {
    if (!fReading) PatternInverted = On;
  });
  connect(Button_Folder, &QToolButton::clicked, this, [this] { ChooseFolder(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { close(); });
  // The callback is looked up at the moment of the click, so reusing the window for another caller
  // redirects the clicks without connecting anything again.
  fThumbs->OnThumbClick = [this] {
    if (fOnPictureSelected) fOnPictureSelected(this);
  };
}

TFormQuickBrowse::~TFormQuickBrowse() = default;

void TFormQuickBrowse::SetCurrentFolder(const std::string& Value) {
  const std::string f = WithSlash(Value);
  Label_Folder->setText(QStr(f));
  Label_Folder->setToolTip(QStr(f));
  // The same folder is not listed twice, but one that shows no thumbnails is tried again. The
  // label is set before this test, so it is right in both cases.
  if (f == fCurrentFolder && fThumbs->Count() > 0) return;
  fCurrentFolder = f;
  // The old thumbnails go even when the new folder is empty, which then leaves an empty list.
  fThumbs->Clear();
  if (!f.empty()) fThumbs->Browse(f, KindFilter(fpicbrowserKind));
}

// Nothing may return between setting and clearing fReading, or the controls would stop writing the
// settings from then on.
void TFormQuickBrowse::PrepareForKind() {
  fReading = true;
  fThumbs->SetShowCaptions(fpicbrowserKind != qbkBrushes);
  const bool brushes = fpicbrowserKind == qbkBrushes;
  TabControl_Brushes->setVisible(brushes);
  if (brushes && CurrentBrush) {
    Slider_Hardness->SetSliderPos(CurrentBrush->Hardness());
    Slider_Dithering->SetSliderPos(CurrentBrush->Dithering());
    // An Idx() of -1 stands for the default brush and selects tab 0; another index selects the
    // file tab. This has to come before tab0 is computed below, which reads the current tab.
    TabControl_Brushes->setCurrentIndex(CurrentBrush->Idx() != -1 ? 1 : 0);
  }
  // For kinds other than brushes this is false whatever tab is current, so they get the
  // thumbnails.
  const bool tab0 = brushes && TabControl_Brushes->currentIndex() == 0;
  Panel_DefaultBrush->setVisible(tab0);
  Panel_Browsing->setVisible(!tab0);
  const bool pattern = fpicbrowserKind == qbkPattern;
  Panel_PatternSize->setVisible(pattern);
  if (pattern) {
    Slider_PatternScale->SetSliderPos(PatternScale);
    CheckBox_Adapt->setChecked(PatternAdaptToBrush);
    CheckBox_Invert->setChecked(PatternInverted);
  }
  fReading = false;
  if (brushes) DrawBrushPreview();
}

// The callback runs before the preview is drawn, so the preview shows the brush as the receiver
// leaves it.
void TFormQuickBrowse::TabChanged(int32_t Index) {
  Panel_DefaultBrush->setVisible(Index == 0);
  Panel_Browsing->setVisible(Index != 0);
  if (fpicbrowserKind != qbkBrushes) return;
  // The sender is the tab control: the handler reads the brush tab, not a thumbnail.
  if (fOnPictureSelected) fOnPictureSelected(&fTabSender);
  DrawBrushPreview();
}

// Without a brush, or when no bitmap is made, the previous preview stays in place.
void TFormQuickBrowse::DrawBrushPreview() {
  if (!CurrentBrush) return;
  if (std::unique_ptr<TBitmap> b = CurrentBrush->CreateBMP())
    Pixo_Brush->setPixmap(QPixmap::fromImage(Bitmap_ToQImage(*b)));
}

void TFormQuickBrowse::ChooseFolder() {
  std::string folder = fCurrentFolder;
  bool ok;
  if (OnChooseFolder) {
    ok = OnChooseFolder(folder);
  } else {
    // Passed to the dialog beside the current folder, by kind; the general kind has none and
    // passes an empty string.
    std::string def;
    switch (fpicbrowserKind) {
      case qbkTexture: def = Folder_Textures; break;
      case qbkBrushes: def = Folder_Brushes; break;
      case qbkPattern: def = Folder_Patterns; break;
      case qbkGradients: def = Folder_Gradients; break;
      default: break;
    }
    QPoint pt = mapToGlobal(QPoint(0, 0));
    ok = InputQuery_ChooseFolder(folder, def, pt, sp_TopLEft);
  }
  if (!ok) return;
  fCurrentFolder.clear();  // browse even when the same folder was chosen again
  SetCurrentFolder(folder);
}

// Browsing is stopped and the caller told while the window and its list still exist; deletion
// follows once the close is accepted.
void TFormQuickBrowse::closeEvent(QCloseEvent* Event) {
  fThumbs->StopBrowsing();
  if (fOnClosePressed) fOnClosePressed(this);
  QWidget::closeEvent(Event);
}

// A reused window takes over the new callbacks and drops the former ones without calling them.
TFormQuickBrowse* QuickBrowse_Open(tzarvo_picbrowserkind_ui Kind, const std::string& Folder, QPoint Pt,
                                   TNotifyEvent OnPictureSelected, TNotifyEvent OnClose) {
  if (!FormQuickBrowse) FormQuickBrowse = new TFormQuickBrowse;
  TFormQuickBrowse* f = FormQuickBrowse.data();
  f->fpicbrowserKind = Kind;
  f->fOnPictureSelected = std::move(OnPictureSelected);
  f->fOnClosePressed = std::move(OnClose);
  f->PrepareForKind();
  f->SetCurrentFolder(Folder);
  f->move(Pt);
  f->show();
  // Beside the button that asked for it, but whole on the screen that button is on (its size is
  // known once it is shown).
  f->KeepOnScreen(Pt);
  f->raise();
  return f;
}

void TFormQuickBrowse::KeepOnScreen(QPoint Pt) {
  const QScreen* screen = QGuiApplication::screenAt(Pt);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = frameGeometry().size();
  QPoint at = Pt;
  // QRect::right() is the last column inside, hence the + 1. On an area from 0 to 1919, a window
  // 260 wide asked for at 1800 gets min(1800, 1920 - 260) = 1660. The outer max wins when the
  // window is larger than the area, so its left and top edges stay visible.
  at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
  at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
  if (at != pos()) move(at);
}

void TFormQuickBrowse::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // Resizes before the window is shown are ignored, as QuickBrowse_Open has yet to place it.
  if (isVisible()) KeepOnScreen(pos());
}
