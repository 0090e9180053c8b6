/*
 * Fits forms to the screen size and gives them the program's font and colours. The results of the
 * SR_Init functions are kept in the SR_ globals, and the later passes read them: SR_AdjustForm
 * scales a form, sets fonts and text colours, then sets backgrounds. Each pass walks the widgets
 * found by Collect and picks a treatment by class and tag. Scaling multiplies the present
 * geometry, so a second scaled call on the same form scales it again.
 */
#include "ScreenAdjust.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "CheckCombo.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_types.h"
#include "FontListBox.h"
#include "PaletteGrid.h"
#include "PictureComboBox.h"
#include "Slider.h"

const int32_t SR_DesignWidth = 800;
const int32_t SR_DesignHeight = 600;
int32_t SR_ScreenDPI = 150;
double SR_ReduceFactor = 1.0;
double SR_ScaleX = 1.0;
double SR_ScaleY = 1.0;
std::string SR_FontName;
int32_t SR_FontSize = 8;
TColor SR_BackColor = 0;
TColor SR_EditBackColor = 0;
TColor SR_EditTextColor = 0;
TColor SR_LabelTextColor = 0;
TColor SR_ButtonTextColor = 0;
TColor SR_Shade35 = 0;
TColor SR_ThumbFrameColor = 0;
TColor SR_ThumbSelFrameColor = 0;
TColor SR_ThumbBackColor = 0;
TColor SR_ThumbBackSelColor = 0;
TColor SR_ThumbCaptionSelColor = 0;
TColor SR_SliderColor = 0;
TColor SR_SliderBorderColor = 0;
TColor SR_SliderLongLineColor = 0;

namespace {

// Tags a form puts on a control to limit scaling: kTagKeep leaves position and size alone,
// kTagMoveOnly keeps the size, kTagKeepWidth and kTagKeepHeight keep one side. The setup by class
// in SR_ScaleOwnedControls still runs for controls with these tags.
constexpr int32_t kTagKeep = 1234;
constexpr int32_t kTagMoveOnly = 999;
constexpr int32_t kTagKeepWidth = 998;
constexpr int32_t kTagKeepHeight = 997;
constexpr int32_t kTagBlendModes = 1001;

// The user-interface names of the blend modes, in the order of the blend-mode index.
const char* const kBlendModeNames[25] = {
    "Normal",   "Average", "Difference", "Multiply", "Screen",    "Overlay",   "C.Overlay", "Hue",      "Hue&Sat.",
    "HardLight", "SoftLight", "Dodge",    "Burn",     "Boost",     "Reflect",   "Glow",      "Heat",     "Freeze",
    "Stamp",    "Additive", "Darker",     "Lighter",  "Colorize1", "Colorize2", "Colorize3"};

// Halves go to the even number in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
int Round(double V) { return static_cast<int>(std::nearbyint(V)); }

// Decides whether Collect looks inside a widget. The metaObject comparisons accept the exact
// class, so a custom control derived from QWidget with its own Q_OBJECT is taken as one unit; the
// casts also accept subclasses.
bool IsContainer(const QWidget* W) {
  const QMetaObject* mo = W->metaObject();
  return mo == &QWidget::staticMetaObject || mo == &QFrame::staticMetaObject ||
         mo == &QGroupBox::staticMetaObject || mo == &QStackedWidget::staticMetaObject ||
         mo == &QSplitter::staticMetaObject || qobject_cast<const QTabWidget*>(W) ||
         qobject_cast<const QScrollArea*>(W) || qobject_cast<const QDockWidget*>(W) ||
         qobject_cast<const QToolBar*>(W) || qobject_cast<const QMainWindow*>(W);
}

// Appends parents before their children. Tab widgets, scroll areas and dock widgets are entered
// through their pages or content widget, so Qt's internal helpers, such as the tab bar or
// viewport, are not treated as controls of the form.
void Collect(QWidget* W, std::vector<QWidget*>& Out) {
  const auto visit = [&Out](QWidget* c) {
    if (!c) return;
    Out.push_back(c);
    if (IsContainer(c)) Collect(c, Out);
  };
  if (auto* tw = qobject_cast<QTabWidget*>(W)) {
    for (int i = 0; i < tw->count(); ++i) visit(tw->widget(i));
    return;
  }
  if (auto* sa = qobject_cast<QScrollArea*>(W)) {
    visit(sa->widget());
    return;
  }
  if (auto* dw = qobject_cast<QDockWidget*>(W)) {
    visit(dw->widget());
    return;
  }
  for (QObject* o : W->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    // A child that is a window of its own, such as a dialog, is left out and needs its own call.
    if (c && !c->isWindow()) visit(c);
  }
}

// A tool bar's own button; other tool buttons are the flat speed buttons of panels.
bool IsToolBarButton(const QWidget* W) {
  return qobject_cast<const QToolButton*>(W) && qobject_cast<const QToolBar*>(W->parentWidget());
}
bool IsSpeedButton(const QWidget* W) { return qobject_cast<const QToolButton*>(W) && !IsToolBarButton(W); }
// Exact classes again: QLabel derives from QFrame and would pass a cast.
bool IsPanel(const QWidget* W) {
  return W->metaObject() == &QWidget::staticMetaObject || W->metaObject() == &QFrame::staticMetaObject;
}

// Starts from the present palette so that other roles survive; the colour goes to the active,
// inactive and disabled groups alike.
void SetRole(QWidget* W, QPalette::ColorRole Role, TColor C) {
  QPalette pal = W->palette();
  pal.setColor(Role, TColorToQColor(C));
  W->setPalette(pal);
}

int32_t ScreenHeight() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : SR_DesignHeight;
}

// Raises a drop-down count to fill half the screen height.
int32_t DropDownCountFor(int32_t Current, int32_t ItemHeight) {
  if (ItemHeight <= 0) return Current;
  // Half a 1080 pixel screen with 16 pixel rows: 540 / 16 = 33.75, rounded to 34, less 2 gives 32.
  // A larger present count is kept.
  return std::max(Current, Round(ScreenHeight() / 2.0 / ItemHeight) - 2);
}

int32_t ComboItemHeight(const QComboBox* C) {
  const int h = C->count() > 0 && C->view() ? C->view()->sizeHintForRow(0) : 0;
  return h > 0 ? h : C->fontMetrics().height() + 2;
}

// Item 0 when none is selected; the enabled state is what the form gave the control.
void PrepareCombo(QComboBox* C, bool DropDownList) {
  const bool wasEnabled = C->isEnabled();
  C->setEnabled(false);
  if (DropDownList) C->setEditable(false);
  if (C->currentIndex() < 0 && C->count() > 0) C->setCurrentIndex(0);
  C->setEnabled(wasEnabled);
}

bool TakesUIFont(const QWidget* W) {
  if (qobject_cast<const TFontListBox*>(W)) return false;
  return qobject_cast<const QTabWidget*>(W) || IsPanel(W) || qobject_cast<const QLabel*>(W) ||
         qobject_cast<const QPushButton*>(W) || IsSpeedButton(W) || qobject_cast<const QGroupBox*>(W) ||
         qobject_cast<const QCheckBox*>(W) || qobject_cast<const QListView*>(W) ||
         qobject_cast<const QLineEdit*>(W) || qobject_cast<const QAbstractSpinBox*>(W) ||
         qobject_cast<const QComboBox*>(W) || qobject_cast<const TCheckedComboBox*>(W) ||
         qobject_cast<const QTreeView*>(W) || qobject_cast<const QTableView*>(W) ||
         qobject_cast<const QTextEdit*>(W) || qobject_cast<const QPlainTextEdit*>(W) ||
         qobject_cast<const QCalendarWidget*>(W);
}

bool IsEditLike(const QWidget* W) {
  // TPictureComboBox is a QComboBox and would pass below, but SR_AdjustControl colours it in its
  // own way.
  if (qobject_cast<const TFontListBox*>(W) || qobject_cast<const TPictureComboBox*>(W)) return false;
  return qobject_cast<const QListView*>(W) || qobject_cast<const QLineEdit*>(W) ||
         qobject_cast<const QAbstractSpinBox*>(W) || qobject_cast<const QTreeView*>(W) ||
         qobject_cast<const QTableView*>(W) || qobject_cast<const QComboBox*>(W) ||
         qobject_cast<const QTextEdit*>(W) || qobject_cast<const QPlainTextEdit*>(W) ||
         qobject_cast<const QCalendarWidget*>(W);
}

}  // namespace

std::vector<QWidget*> SR_OwnedControls(QWidget* Form) {
  std::vector<QWidget*> out;
  if (Form) Collect(Form, out);
  return out;
}

// The font size is worked out from the screen factors, so they come first.
void ScreenAdjust_Initialize() {
  SR_InitScreenFactors(false);
  SR_InitFont();
}

// A 1920 x 1080 screen is wider than 4:3, so the height decides: 1080 / 600 = 1.8. With
// AllowReduce the sum 3000 passes both limits, the second assignment wins, and 1.8 * 0.76 gives
// 1.368.
TSR_ScreenFactors SR_ComputeScreenFactors(int32_t Width, int32_t Height, int32_t Dpi, bool AllowReduce) {
  TSR_ScreenFactors f;
  if (Width <= 0 || Height <= 0) return f;
  AllowReduce = AllowReduce && (Width > 1.1 * SR_DesignWidth || Height > 1.1 * SR_DesignHeight);
  // The cap keeps 150 - DPI in SR_ComputeFontSize from going negative.
  f.ScreenDPI = std::min(Dpi, 150);
  f.ReduceFactor = 1.0;
  if (AllowReduce) {
    if (Width + Height > 1750) f.ReduceFactor = 0.8;
    if (Width + Height > 2050) f.ReduceFactor = 0.76;
  }
  // Takes the smaller of the two axis ratios, so a form of the design size still fits: 1280 x 1024
  // gives 1280 / 800 = 1.6, not 1024 / 600 = 1.71.
  const double scale = static_cast<double>(SR_DesignWidth) / SR_DesignHeight > static_cast<double>(Width) / Height
                           ? static_cast<double>(Width) / SR_DesignWidth
                           : static_cast<double>(Height) / SR_DesignHeight;
  f.ScaleX = f.ScaleY = scale * f.ReduceFactor;
  return f;
}

void SR_InitScreenFactors(bool AllowReduce) {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return;
  const TSR_ScreenFactors f = SR_ComputeScreenFactors(s->geometry().width(), s->geometry().height(),
                                                      Round(s->logicalDotsPerInch()), AllowReduce);
  SR_ScreenDPI = f.ScreenDPI;
  SR_ReduceFactor = f.ReduceFactor;
  SR_ScaleX = f.ScaleX;
  SR_ScaleY = f.ScaleY;
}

int32_t SR_ComputeFontSize(bool Enabled, int32_t DPI, double Factor, double ScaleX, double ScaleY) {
  int32_t size = 8;
  if (!Enabled) return size;
  // Point sizes already grow with the DPI, so the extra shrinks to 0 at 150. At 96 DPI and factor
  // 1, r = Round(0.72) = 1: scale 1.8 gives size 9, scale 3.6 passes both tests and gives 8 + 1 +
  // 2 = 11.
  const int32_t r = Round(2 * Factor * (150 - DPI) / 150);
  if (ScaleX > 1.4 && ScaleY > 1.4) size += r;
  if (ScaleX > 2.0 && ScaleY > 2.0) size += r + 1;
  return size;
}

// SR_ScaleForm renews the factors but not the font, so the size stays as computed here until this
// runs again.
void SR_InitFont() {
  SR_FontName = GetMenuFontName();
  SR_FontSize = SR_ComputeFontSize(true, SR_ScreenDPI, SR_ReduceFactor, SR_ScaleX, SR_ScaleY);
}

void SR_SetSliderHint(QObject* Component) {
  auto* s = qobject_cast<TLSlider*>(Component);
  if (!s) return;
  s->SetShowHint(true);
  // The hint is a copy of the position at this moment and has to be set again after the slider
  // moves.
  s->SetHint(std::to_string(s->SliderPos()));
}

// With Scale false the form and its controls keep their geometry, yet SR_ScaleOwnedControls still
// sets up cursors, hints and drop-down counts.
void SR_ScaleForm(QWidget* Form, bool AllowReduce, bool Scale) {
  if (!Form) return;
  if (Scale) {
    SR_InitScreenFactors(AllowReduce);
    Form->resize(Round(Form->width() * SR_ScaleX), Round(Form->height() * SR_ScaleY));
  }
  SR_ScaleOwnedControls(Form, Scale);
}

void SR_ScaleOwnedControls(QWidget* Form, bool Scale) {
  if (!Form) return;
  for (QWidget* c : SR_OwnedControls(Form)) {
    const int32_t tag = ComponentTag(c);
    // A tool bar lays out its own buttons, so their geometry is not touched.
    if (Scale && tag != kTagKeep && !IsToolBarButton(c)) {
      const int w = c->width(), h = c->height();
      // The 0.49 is below half, so at factor 1 positions do not move (10.49 gives 10); at 1.8 a
      // control at 0 goes to 0.88, which becomes 1.
      c->move(Round((c->x() + 0.49) * SR_ScaleX), Round((c->y() + 0.49) * SR_ScaleY));
      if (tag != kTagMoveOnly)
        c->resize(tag == kTagKeepWidth ? w : Round(w * SR_ScaleX), tag == kTagKeepHeight ? h : Round(h * SR_ScaleY));
    }

    if (IsSpeedButton(c)) {
      static_cast<QToolButton*>(c)->setAutoRaise(true);
    } else if (auto* s = qobject_cast<TLSlider*>(c)) {
      s->setCursor(Qt::PointingHandCursor);
      // The clamp comes before the cast because uint8_t would wrap: 300 would become 44.
      s->SetSliderWidth(static_cast<uint8_t>(std::clamp(Round(s->SliderWidth() * SR_ScaleX), 0, 255)));
      s->SetSliderHeight(static_cast<uint8_t>(std::clamp(Round(s->SliderHeight() * SR_ScaleY * 1.05), 0, 255)));
      s->SetUnitsLength(std::clamp(Round(2 * SR_ScaleY), 1, 3));
      SR_SetSliderHint(s);
    } else if (auto* pc = qobject_cast<TPictureComboBox*>(c)) {
      // Tested ahead of QComboBox, its base class. Its row height comes from ItemHeight, and it
      // keeps its editable state.
      PrepareCombo(pc, false);
      pc->SetDropDownCount(DropDownCountFor(pc->DropDownCount(), pc->ItemHeight()));
    } else if (auto* cb = qobject_cast<QComboBox*>(c)) {
      // Other combo boxes become pure lists here: the true argument turns off editing.
      PrepareCombo(cb, true);
      cb->setMaxVisibleItems(DropDownCountFor(cb->maxVisibleItems(), ComboItemHeight(cb)));
    } else if (auto* grid = qobject_cast<QTableView*>(c)) {
      if (Scale)
        grid->horizontalHeader()->setDefaultSectionSize(
            Round(grid->horizontalHeader()->defaultSectionSize() * SR_ScaleX));
    } else if (auto* cc = qobject_cast<TCheckedComboBox*>(c)) {
      if (tag >= 0) cc->SetDropDownLines(DropDownCountFor(cc->DropDownLines(), cc->GetItemHeight()));
    }
  }
}

void SR_AdjustControl(QWidget* Control, bool SetSize, bool SetColors) {
  if (!Control) return;
  if (TakesUIFont(Control)) {
    const auto* box = qobject_cast<const QGroupBox*>(Control);
    QFont f = Control->font();
    f.setFamilies({QStr(SR_FontName)});
    if (SetSize && (!box || !box->title().isEmpty())) f.setPointSize(SR_FontSize);
    Control->setFont(f);
  }
  if (!SetColors) return;
  // The branches set different palette roles: ButtonText for tabs and buttons, WindowText for
  // panels, labels and boxes, Text together with Base for input fields.
  if (qobject_cast<QTabWidget*>(Control) || qobject_cast<QPushButton*>(Control) || IsSpeedButton(Control)) {
    SetRole(Control, QPalette::ButtonText, SR_ButtonTextColor);
  } else if (IsPanel(Control) || qobject_cast<QGroupBox*>(Control) || qobject_cast<QCheckBox*>(Control) ||
             qobject_cast<QLabel*>(Control)) {
    SetRole(Control, QPalette::WindowText, SR_LabelTextColor);
  } else if (auto* pc = qobject_cast<TPictureComboBox*>(Control)) {
    SetRole(pc, QPalette::Base, clInactiveBorder);
    SetRole(pc, QPalette::Text, SR_EditTextColor);
    pc->SetBackgroundColour(SR_EditBackColor);
  } else if (auto* cc = qobject_cast<TCheckedComboBox*>(Control)) {
    cc->SetBackColor(SR_EditBackColor);
    SetRole(cc->Edit(), QPalette::Text, SR_EditTextColor);
  } else if (IsEditLike(Control)) {
    SetRole(Control, QPalette::Base, SR_EditBackColor);
    SetRole(Control, QPalette::Text, SR_EditTextColor);
  }
}

// Text colours are taken from the globals as they stand, so with SetColors the SR_InitColors call
// has to come earlier.
void SR_SetFonts(QWidget* Container, bool SetSize, bool SetColors) {
  if (!Container) return;
  const std::vector<QWidget*> owned = SR_OwnedControls(Container);
  // The controls adjusted by class start from their own font, not from the container's new one
  // (a group box without caption keeps its size); the others follow the container as before.
  for (QWidget* c : owned) {
    if (!TakesUIFont(c)) continue;
    QFont own = c->font();
    // Qt hands a parent's font down for attributes a child has not set itself. Writing the
    // families and size back, though unchanged, marks them as set, so Container->setFont below
    // does not replace them.
    own.setFamilies(own.families().isEmpty() ? QStringList{own.family()} : own.families());
    // pointSizeF is -1 for a font sized in pixels.
    if (own.pointSizeF() > 0)
      own.setPointSizeF(own.pointSizeF());
    else
      own.setPixelSize(own.pixelSize());
    c->setFont(own);
  }
  QFont f = Container->font();
  f.setFamilies({QStr(SR_FontName)});
  if (SetSize) f.setPointSize(SR_FontSize);
  Container->setFont(f);
  for (QWidget* c : owned) SR_AdjustControl(c, SetSize, SetColors);
}

namespace {
// Set by the first SR_InitColors call, with or without a skin, and not cleared afterwards.
bool gColorsChosen = false;
}  // namespace

void SR_SetColors(QWidget* Container) {
  if (!Container) return;
  // A window coloured before the program chose its colours (the splash) gets the system ones.
  if (!gColorsChosen) SR_InitColors(nullptr);
  SetRole(Container, QPalette::Window, SR_BackColor);
  // A child widget does not fill itself with its Window colour without this.
  Container->setAutoFillBackground(true);
  const QColor back = TColorToQColor(SR_BackColor);
  for (QWidget* c : SR_OwnedControls(Container)) {
    if (auto* s = qobject_cast<TLSlider*>(c)) {
      s->SetBackColor(SR_BackColor);
      s->SetSliderColor(SR_SliderColor);
      s->SetSliderBorderColor(SR_SliderBorderColor);
      s->SetSliderLongLineColor(SR_SliderLongLineColor);
    } else if (auto* tb = qobject_cast<QToolBar*>(c)) {
      // The back colour as a plain colour: the controls on a tool bar take its window colour
      // from it, and a gradient brush (or style sheet) there reads as black to them.
      QPalette pal = tb->palette();
      pal.setColor(QPalette::Window, back);
      tb->setPalette(pal);
      tb->setAutoFillBackground(true);
    } else if (qobject_cast<QDockWidget*>(c)) {
      SetRole(c, QPalette::Window, SR_BackColor);
      c->setAutoFillBackground(true);
    } else if (auto* g = qobject_cast<QProgressBar*>(c)) {
      SetRole(g, QPalette::Base, SR_BackColor);
      SetRole(g, QPalette::Highlight, SR_Shade35);
    } else if (auto* pg = qobject_cast<TPaletteGrid*>(c)) {
      pg->SetBackColor(SR_BackColor);
      pg->SetBlankcolor(clWhite);
    } else if (qobject_cast<QLabel*>(c) || IsSpeedButton(c)) {
      // Unfilled, so the parent's colour shows through.
      c->setAutoFillBackground(false);
    } else if (auto* cb = qobject_cast<QComboBox*>(c);
               cb && !qobject_cast<TPictureComboBox*>(c) && ComponentTag(cb) == kTagBlendModes) {
      // Each call rebuilds the list and goes back to item 0, so a mode chosen earlier has to be
      // set again afterwards.
      cb->clear();
      for (const char* n : kBlendModeNames) cb->addItem(QString::fromLatin1(n));
      cb->setCurrentIndex(0);
    }
  }
}

// Changes the colour globals but no widget; open windows follow when SR_SetFonts and SR_SetColors
// run on them.
void SR_InitColors(const TSR_Skin* Skin) {
  gColorsChosen = true;
  // Skin colours only come with skin data: without it every scheme colour would read as black.
  const bool skinsOn = Skin && !Skin->SchemeColors.empty() && GlobalOptions && GlobalOptions->Opt_Appearence_SkinEnabled;
  const int32_t skinNumber = GlobalOptions ? GlobalOptions->Opt_Appearence_SkinCurrent : 0;
  // An index past the end gives black instead of reading outside the vector.
  const auto scheme = [Skin](size_t n) -> TColor {
    return Skin && n < Skin->SchemeColors.size() ? Skin->SchemeColors[n] : clBlack;
  };
  const TColor background = skinsOn ? scheme(3) : clBtnFace;
  // Reset on each call, so white text from skin 0 does not carry over to skin 1, which sets none.
  SR_ButtonTextColor = SR_EditTextColor = SR_LabelTextColor = clBtnText;
  SR_BackColor = SR_EditBackColor = PaletteColorToRGB(background);
  // 35 percent of each channel, worked out separately so that no channel spills into the next:
  // 0xF0 is 240, times 0.35 is 84, or 0x54.
  SR_Shade35 = static_cast<TColor>(Round((SR_BackColor & 0xFF) * 0.35)) |
               (static_cast<TColor>(Round(((SR_BackColor >> 8) & 0xFF) * 0.35)) << 8) |
               (static_cast<TColor>(Round(((SR_BackColor >> 16) & 0xFF) * 0.35)) << 16);
  SR_ThumbBackColor = SR_BackColor;
  if (!skinsOn) {
    SR_ThumbFrameColor = SR_ThumbBackSelColor = clInactiveBorder;
    SR_ThumbSelFrameColor = clActiveBorder;
    SR_ThumbCaptionSelColor = clBlack;
    SR_SliderColor = SR_SliderBorderColor = SR_SliderLongLineColor = clActiveBorder;
    return;
  }
  switch (skinNumber) {
    case 0:
    case 2:
      SR_ThumbFrameColor = SR_ThumbBackSelColor = scheme(16);
      SR_ThumbSelFrameColor = scheme(10);
      SR_ThumbCaptionSelColor = clWhite;
      SR_SliderColor = 0xFAFAFA;
      SR_SliderBorderColor = 0xC8C8C8;
      SR_SliderLongLineColor = 0x808080;
      SR_EditTextColor = SR_LabelTextColor = clWhite;
      break;
    case 1:
    case 3:
      SR_ThumbFrameColor = SR_ThumbBackSelColor = 0xA0A0A0;
      SR_ThumbSelFrameColor = clWhite;
      SR_ThumbCaptionSelColor = clBlack;
      SR_SliderColor = 0xFAFAFA;
      SR_SliderBorderColor = 0x7F7F7F;
      SR_SliderLongLineColor = 0xA0A0A0;
      break;
    case 4:
    case 5:
      SR_ThumbFrameColor = SR_ThumbBackSelColor = scheme(7);
      SR_ThumbSelFrameColor = scheme(13);
      SR_ThumbCaptionSelColor = clWhite;
      SR_SliderColor = skinNumber == 4 ? 0x70D47E : clWhite;
      SR_SliderBorderColor = SR_SliderLongLineColor = scheme(7);
      break;
    default:
      break;  // an unknown skin keeps the thumb and slider colours of the last call
  }
}

void SR_AdjustForm(QWidget* Form, int32_t, int32_t, bool AllowReduce, bool Scale) {
  if (!Form) return;
  // A window opens on the main window's screen.
  QWidget* main = Application_MainForm();
  if (main && main != Form && Form->isWindow() && main->screen()) Form->setScreen(main->screen());
  // The scale factors come from the primary screen, whichever screen the form is on.
  SR_ScaleForm(Form, AllowReduce, Scale);
  SR_SetFonts(Form, true, true);
  SR_SetColors(Form);
}
