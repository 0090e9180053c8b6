// The frame around the main window's display: scroll bars, rulers and their unit, the project
// tabs, the window caption with its status line, the layer label, the zoom controls and the
// marching selection outline.
#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QComboBox>
#include <QListView>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QGuiApplication>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "FormMain_Display.h"
#include "FormMain_Zarvo.h"
#include "RulerBox.h"
#include "Slider.h"
#include "UICommon.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

// The layer label: a label that reports a click.
class TClickLabel : public QLabel {
public:
  using QLabel::QLabel;
  // May stay empty: the press handler tests it before calling, so a label without a callback acts
  // as a plain QLabel.
  std::function<void()> OnClick;

protected:
  // The base class sees the event first, then the callback runs. It fires on the press, not the
  // release, and for whichever mouse button was used.
  void mousePressEvent(QMouseEvent* Event) override {
    QLabel::mousePressEvent(Event);
    if (OnClick) OnClick();
  }
};

}  // namespace

// ------------------------------------------------------------------ set-up

void TFormMain_Zarvo::CreateActions_Display() {
  // ---- the display's frame, in the place the display control had
  Panel_Display = new TZarvo_DisplayPanel(centralWidget());
  // The frame is nested by hand: Image1 and the horizontal strip sit in Panel_PicBackground, while
  // the vertical strip is its sibling in Panel_Display and so spans the full height. Each strip
  // holds a ruler panel and a scroll bar panel. No layout manages them, so Display_PlaceControls
  // must run after a change of size or visibility.
  Panel_Display->setObjectName(QStringLiteral("Panel_Display"));
  // replaceWidget hands back the layout item that held Image1, and the caller owns it, hence the
  // delete. Only the item goes, not Image1, which gets its new parent below.
  if (QLayout* l = centralWidget()->layout()) delete l->replaceWidget(Image1, Panel_Display);
  Panel_PicBackground = new QWidget(Panel_Display);
  Panel_PicBackground->setObjectName(QStringLiteral("Panel_PicBackground"));
  Image1->setParent(Panel_PicBackground);
  Panel_Horz_ScrollAndRuler = new QWidget(Panel_PicBackground);
  Panel_Horz_ScrollAndRuler->setObjectName(QStringLiteral("Panel_Horz_ScrollAndRuler"));
  Panel_RulerBox1 = new QWidget(Panel_Horz_ScrollAndRuler);
  Panel_RulerBox1->setObjectName(QStringLiteral("Panel_RulerBox1"));
  RulerBox_X = new TRulerBox(false, Panel_RulerBox1);
  RulerBox_X->setObjectName(QStringLiteral("RulerBox_X"));
  Panel_Scrollbar1 = new QWidget(Panel_Horz_ScrollAndRuler);
  Panel_Scrollbar1->setObjectName(QStringLiteral("Panel_Scrollbar1"));
  ScrollBar1 = new QScrollBar(Qt::Horizontal, Panel_Scrollbar1);
  ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
  Panel_Vert_ScrollAndRuler = new QWidget(Panel_Display);
  Panel_Vert_ScrollAndRuler->setObjectName(QStringLiteral("Panel_Vert_ScrollAndRuler"));
  Panel_RulerBox2 = new QWidget(Panel_Vert_ScrollAndRuler);
  Panel_RulerBox2->setObjectName(QStringLiteral("Panel_RulerBox2"));
  RulerBox_Y = new TRulerBox(true, Panel_RulerBox2);
  RulerBox_Y->setObjectName(QStringLiteral("RulerBox_Y"));
  Panel_Scrollbar2 = new QWidget(Panel_Vert_ScrollAndRuler);
  Panel_Scrollbar2->setObjectName(QStringLiteral("Panel_Scrollbar2"));
  ScrollBar2 = new QScrollBar(Qt::Vertical, Panel_Scrollbar2);
  ScrollBar2->setObjectName(QStringLiteral("ScrollBar2"));
  Panel_Rulers_Distance = new QWidget(Panel_Vert_ScrollAndRuler);
  Panel_Rulers_Distance->setObjectName(QStringLiteral("Panel_Rulers_Distance"));
  ImageListPanel_Units = new QToolButton(Panel_Rulers_Distance);
  ImageListPanel_Units->setObjectName(QStringLiteral("ImageListPanel_Units"));
  ImageListPanel_Units->setAutoRaise(true);
  // Controls are placed first, so the redraw sees the new size of Image1. While fDisplay_Settling
  // is set, a resize only moves the controls and starts no further update.
  Panel_Display->OnResize = [this] {
    Display_PlaceControls();
    if (Env_ProjectActive() && !fDisplay_Settling) Display_Update(false, true);
  };
  Panel_Display->hide();

  // Common entry for both bars. While fScrollBars_Setting is set, value changes are ignored, so
  // code can adjust a bar without starting a scroll. The handlers take the position by reference,
  // hence the local copy; it is not written back to the bar.
  auto scroll = [this](QScrollBar* bar, bool horz, TScrollCode code) {
    if (fScrollBars_Setting) return;
    int32_t pos = bar->value();
    if (horz)
      ScrollBar1Scroll(bar, code, pos);
    else
      ScrollBar2Scroll(bar, code, pos);
  };
  for (QScrollBar* bar : {ScrollBar1, ScrollBar2}) {
    const bool horz = bar == ScrollBar1;
    // valueChanged covers thumb drags as well as arrows, page clicks and keys. isSliderDown tells
    // them apart: a drag is sent as scTrack, which the handlers may skip, everything else as
    // scPosition, which they always apply.
    connect(bar, &QScrollBar::valueChanged, this,
            [scroll, bar, horz] { scroll(bar, horz, bar->isSliderDown() ? scTrack : scPosition); });
    // The last small moves of a drag can fall under the handlers' threshold. The release sends
    // scEndScroll, which is not subject to it, so the picture ends where the thumb was let go.
    connect(bar, &QScrollBar::sliderReleased, this, [scroll, bar, horz] { scroll(bar, horz, scEndScroll); });
  }

  Timer_Selections = new QTimer(this);
  Timer_Selections->setObjectName(QStringLiteral("Timer_Selections"));
  connect(Timer_Selections, &QTimer::timeout, this, [this] { Timer_SelectionsTimer(Timer_Selections); });

  Image1->OnWheelZoom = [this](int32_t D, int32_t X, int32_t Y) { Display_WheelZoom(D, X, Y); };

  // ---- the picture bar: zoom box, zoom slider, layer label
  ToolBar_Picture = new QToolBar(QStringLiteral("Picture"), this);
  ToolBar_Picture->setObjectName(QStringLiteral("ToolBar_Picture"));
  addToolBar(Qt::TopToolBarArea, ToolBar_Picture);
  ComboBox_Zoom = new QComboBox(ToolBar_Picture);
  ComboBox_Zoom->setObjectName(QStringLiteral("ComboBox_Zoom"));
  ComboBox_Zoom->setToolTip(QStringLiteral("Choose Preset Zoom Factor"));
  // Thirteen is the leading entry plus the twelve presets, so the list needs no scrolling.
  ComboBox_Zoom->setMaxVisibleItems(13);
  // Entry 0 is kept apart from the presets, which therefore start at index 1: 25% is 1 and 100% is
  // 4. Inserting a preset shifts the indexes after it.
  ComboBox_Zoom->addItem(QStringLiteral("100%"));
  for (const char* t : {"25%", "50%", "75%", "100%", "200%", "300%", "400%", "500%", "1000%", "2000%", "3000%", "4000%"})
    ComboBox_Zoom->addItem(QString::fromLatin1(t));
  // The first entry shows the zoom as it is: 100 % to begin with, which its preset shows already.
  if (auto* list = qobject_cast<QListView*>(ComboBox_Zoom->view())) list->setRowHidden(0, true);
  // activated is emitted only for a choice made by the user, so setting the box from code does not
  // start a zoom. It also fires when the same entry is picked again.
  connect(ComboBox_Zoom, &QComboBox::activated, this, [this](int) { ComboBox_ZoomClick(ComboBox_Zoom); });
  ToolBar_Picture->addWidget(ComboBox_Zoom);
  Slider_zoom = new TLSlider(ToolBar_Picture);
  Slider_zoom->setObjectName(QStringLiteral("Slider_zoom"));
  Slider_zoom->SetOrientation(orHorz);
  Slider_zoom->SetIncrement(10);
  Slider_zoom->SetShowUnits(false);
  Slider_zoom->SetShowText(false);
  Slider_zoom->SetShowHint(true);
  Slider_zoom->setFixedWidth(140);
  // The slider works in positions, not zoom factors, so both limits go through the same
  // conversion.
  Slider_zoom->SetMinValue(Zoom_ToSliderPos(Display_MinZoom));
  Slider_zoom->SetMaxValue(Zoom_ToSliderPos(Display_MaxZoom));
  Slider_zoom->SetSliderPos(100);
  // Attached after the range and the start position are set, so that set-up cannot reach
  // Slider_zoomChange.
  Slider_zoom->OnChange = [this](TObject*, int32_t& Pos, TSlider Which) {
    Slider_zoomChange(Slider_zoom, Pos, static_cast<int32_t>(Which));
  };
  ToolBar_Picture->addWidget(Slider_zoom);
  ToolButton_Zoom1_1 = ToolBar_Picture->addAction(QStringLiteral("1:1"), this, [this] { ToolButton_Zoom1_1Click(); });
  ToolButton_Zoom1_1->setObjectName(QStringLiteral("ToolButton_Zoom1_1"));
  ToolButton_ZoomFit = ToolBar_Picture->addAction(QStringLiteral("Fit"), this, [this] { ToolButton_ZoomFitClick(); });
  ToolButton_ZoomFit->setObjectName(QStringLiteral("ToolButton_ZoomFit"));
  ToolBar_Picture->addSeparator();
  Panel_PictureBar_Layer_Name = new QWidget(ToolBar_Picture);
  Panel_PictureBar_Layer_Name->setObjectName(QStringLiteral("Panel_PictureBar_Layer_Name"));
  auto* ll = new QHBoxLayout(Panel_PictureBar_Layer_Name);
  ll->setContentsMargins(4, 0, 4, 0);
  // TClickLabel is local to this source file, so its callback is set through this typed pointer
  // before the object is stored in Label_layer.
  auto* label = new TClickLabel(Panel_PictureBar_Layer_Name);
  label->OnClick = [this] { Label_layerClick(Label_layer); };
  Label_layer = label;
  Label_layer->setObjectName(QStringLiteral("Label_layer"));
  Label_layer->setMinimumWidth(100);
  ll->addWidget(Label_layer);
  ToolBar_Picture->addWidget(Panel_PictureBar_Layer_Name);
  // This action is never shown; its check mark serves as a mode flag. Env_Layers_ShowLayerName
  // sets it to the opposite of TextLayerMode, and Label_layerClick reads it to choose between the
  // image and the text layer menu.
  ToolButton_ShowLayer_Img = new QAction(QStringLiteral("Image Layers"), this);
  ToolButton_ShowLayer_Img->setObjectName(QStringLiteral("ToolButton_ShowLayer_Img"));
  ToolButton_ShowLayer_Img->setCheckable(true);
  ToolButton_ShowLayer_Img->setChecked(true);
  ToolButton_ShowLayer_Img->setVisible(false);

  StatusBar1_Panel0 = new QLabel(statusBar());
  StatusBar1_Panel0->setObjectName(QStringLiteral("StatusBar1_Panel0"));
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  // The stretch of 1 lets the status text take the spare width of the bar.
  statusBar()->addWidget(StatusBar1_Panel0, 1);

  // ---- View menu: rulers and zoom
  QMenu* view = MainMenu(QStringLiteral("&View"));
  Rulers1 = view->addAction(QStringLiteral("Rulers"), this, [this] { Rulers1Click(); });
  Rulers1->setObjectName(QStringLiteral("Rulers1"));
  Rulers1->setCheckable(true);
  Rulers1->setShortcut(QKeySequence(Qt::Key_F7));
  // Switching previews off strips the icon from every tab. Switching them on refreshes only the
  // current output; the other tabs get no icon from this handler.
  ShowPreviews1 = view->addAction(QStringLiteral("Show Previews"), this, [this] {
    Display_ShowTabPreviews = ShowPreviews1->isChecked();
    if (!Display_ShowTabPreviews)
      for (int i = 0; i < PageControl_Projects->count(); ++i) PageControl_Projects->setTabIcon(i, QIcon());
    else if (CurOutput) {
      // Marks the output as not built before the update, so that the update does not take the
      // existing result as finished.
      CurOutput->SetBuilt(false);
      Display_Update(false, false);
    }
  });
  ShowPreviews1->setObjectName(QStringLiteral("ShowPreviews1"));
  ShowPreviews1->setCheckable(true);
  ShowPreviews1->setChecked(Display_ShowTabPreviews);
  view->addSeparator();
  ActualPixels111 = view->addAction(QStringLiteral("Actual Pixels (1:1)"), this, [this] { ActualPixels111Click(); });
  ActualPixels111->setObjectName(QStringLiteral("ActualPixels111"));
  ActualPixels111->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  FittoScreen1 = view->addAction(QStringLiteral("Fit to Screen"), this, [this] { FittoScreen1Click(); });
  FittoScreen1->setObjectName(QStringLiteral("FittoScreen1"));
  FittoScreen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  // Zoom keys: twice and half the factor about the middle of the shown picture.
  QAction* zin = view->addAction(QStringLiteral("Zoom In"), this, [this] {
    if (Env_ProjectActive()) DOZoomlocallyCentered(Display_Zoom * 2.0);
  });
  zin->setObjectName(QStringLiteral("ViewZoomIn1"));
  // On many keyboards plus is the shifted equals key, so Ctrl with equals is accepted too and
  // zooms in without Shift.
  zin->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  QAction* zout = view->addAction(QStringLiteral("Zoom Out"), this, [this] {
    if (Env_ProjectActive()) DOZoomlocallyCentered(Display_Zoom / 2.0);
  });
  zout->setObjectName(QStringLiteral("ViewZoomOut1"));
  zout->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));

  // ---- the rulers' unit popup, on the unit button
  PopupMenu_Rulers = new QMenu(this);
  PopupMenu_Rulers->setObjectName(QStringLiteral("PopupMenu_Rulers"));
  auto* units = new QActionGroup(this);
  // Each tuple carries the address of a member pointer, so one loop both creates the action and
  // fills the member. Pixels1 and the others are valid only after it has run.
  for (auto [ptr, text, name] : {std::tuple{&Pixels1, "Pixels", "Pixels1"}, std::tuple{&Inch1, "Inch", "Inch1"},
                                 std::tuple{&Cm1, "Cm", "Cm1"}, std::tuple{&mm1, "mm", "mm1"}}) {
    QAction* a = PopupMenu_Rulers->addAction(QString::fromLatin1(text));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(true);
    // A QActionGroup is exclusive by default, so checking one unit clears the others.
    units->addAction(a);
    *ptr = a;
    // triggered is not emitted by setChecked, so checking Pixels1 below marks the start unit
    // without running Pixels1Click.
    connect(a, &QAction::triggered, this, [this, a] { Pixels1Click(a); });
  }
  Pixels1->setChecked(true);
  ImageListPanel_Units->setMenu(PopupMenu_Rulers);
  ImageListPanel_Units->setPopupMode(QToolButton::InstantPopup);

  // ---- the tabs
  PageControl_Projects->setIconSize(QSize(32, 24));
  // Starts with both strips hidden and rulers and bars off. Later calls can pass sm_None to keep a
  // state, so a defined start is needed here.
  Env_SetScrollBars_AndRulers(false, sm_Remove, sm_Remove, sm_Remove);
  Display_PlaceControls();
}

// Places the whole frame from the current panel size and the visibility flags. Strip thickness is
// read from the strips themselves, so Env_SetScrollBars_AndRulers must have sized them. With an
// 800 by 600 panel and both strips 36 thick, Image1 gets 764 by 564, the vertical strip starts at
// x 764 and the horizontal one at y 564.
void TFormMain_Zarvo::Display_PlaceControls() {
  if (!Panel_Display) return;
  // The frame follows the hidden flag of Image1 itself. isHidden does not report an ancestor being
  // hidden, so hiding the frame does not make Image1 count as hidden on the next call.
  Panel_Display->setVisible(!Image1->isHidden());
  const int32_t W = Panel_Display->width(), H = Panel_Display->height();
  const bool rulers = !Panel_RulerBox1->isHidden();
  const bool vbar = !Panel_Scrollbar2->isHidden();
  const bool hbar = !Panel_Scrollbar1->isHidden();
  // A hidden strip keeps its size, so it has to be counted as 0 here or the picture would leave a
  // gap for it.
  const int32_t vw = Panel_Vert_ScrollAndRuler->isHidden() ? 0 : Panel_Vert_ScrollAndRuler->width();
  const int32_t hh = Panel_Horz_ScrollAndRuler->isHidden() ? 0 : Panel_Horz_ScrollAndRuler->height();
  // The clamp to 0 covers a panel narrower than the strip, which would otherwise give a negative
  // width; the heights below are clamped likewise.
  Panel_PicBackground->setGeometry(0, 0, std::max(W - vw, 0), H);
  const int32_t PW = Panel_PicBackground->width();
  Image1->setGeometry(0, 0, PW, std::max(H - hh, 0));
  Panel_Horz_ScrollAndRuler->setGeometry(0, H - hh, PW, hh);
  const int32_t rt = rulers ? Display_RulerThickness : 0;
  Panel_RulerBox1->setGeometry(0, 0, PW, rt);
  RulerBox_X->setGeometry(0, 0, PW, rt);
  // With no bar the holder shrinks to zero and clips its child, so the scroll bar itself can keep
  // its full thickness.
  Panel_Scrollbar1->setGeometry(0, rt, PW, hbar ? Display_ScrollBarThickness : 0);
  ScrollBar1->setGeometry(0, 0, PW, Display_ScrollBarThickness);
  Panel_Vert_ScrollAndRuler->setGeometry(W - vw, 0, vw, H);
  Panel_RulerBox2->setGeometry(0, 0, rt, std::max(H - hh, 0));
  RulerBox_Y->setGeometry(0, 0, rt, std::max(H - hh, 0));
  Panel_Scrollbar2->setGeometry(rt, 0, vbar ? Display_ScrollBarThickness : 0, std::max(H - hh, 0));
  ScrollBar2->setGeometry(0, 0, Display_ScrollBarThickness, std::max(H - hh, 0));
  // The corner where the strips meet: as wide as the vertical strip and as high as the horizontal
  // one. If either is hidden, the corner has no area and the unit button cannot be seen.
  Panel_Rulers_Distance->setGeometry(0, std::max(H - hh, 0), vw, hh);
  ImageListPanel_Units->setGeometry(0, 0, std::max(vw, 1), std::max(hh, 1));
}

// ------------------------------------------------------------------ scroll bars and rulers

void TFormMain_Zarvo::ScrollBar1Scroll(QObject*, TScrollCode ScrollCode, int32_t& ScrollPos) {
  // A drag redraws only once the thumb has moved more than one and a half steps since the last
  // applied position. With a step of 10 and a last position of 100, 115 is skipped and 116 is
  // applied. Other scroll codes pass at once.
  if (ScrollCode != scTrack || std::abs(ScrollPos - fScrollBar1_LastPos) > 1.5 * ScrollBar1->singleStep()) {
    fScrollBar1_LastPos = ScrollPos;
    Display_ScrollX = ScrollPos;
    Env.ScrollX = ScrollPos;
    Display_Update(false, true);
  }
  // Dragging the thumb stays responsive without pumping messages here: Qt repaints after the
  // handler returns.
}

// The vertical counterpart of ScrollBar1Scroll, with its own last position, so the two bars do not
// affect each other's threshold.
void TFormMain_Zarvo::ScrollBar2Scroll(QObject*, TScrollCode ScrollCode, int32_t& ScrollPos) {
  if (ScrollCode != scTrack || std::abs(ScrollPos - fScrollBar2_LastPos) > 1.5 * ScrollBar2->singleStep()) {
    fScrollBar2_LastPos = ScrollPos;
    Display_ScrollY = ScrollPos;
    Env.ScrollY = ScrollPos;
    Display_Update(false, true);
  }
}

// Env receives the offsets only after the update, so it keeps whatever values Display_Update
// leaves in Display_ScrollX and Display_ScrollY.
void TFormMain_Zarvo::Display_ScrollTo(int32_t Tox, int32_t Toy) {
  Display_ScrollX = Tox;
  Display_ScrollY = Toy;
  Display_Update(false, true);
  Env.ScrollX = Display_ScrollX;
  Env.ScrollY = Display_ScrollY;
}

void TFormMain_Zarvo::Env_SetScrollBars_AndRulers(bool bInitialized, TZarvo_SetScrollBars_Mode bHasHorzScrollbar,
                                                  TZarvo_SetScrollBars_Mode bHasVertScrollbar,
                                                  TZarvo_SetScrollBars_Mode bHasRulers) {
  if (!Panel_Display) return;
  // The present state is read from the panels themselves; no separate flags are kept. The ruler
  // state comes from Panel_RulerBox1 alone, and Panel_RulerBox2 is made to match below.
  bool h = !Panel_Scrollbar1->isHidden(), v = !Panel_Scrollbar2->isHidden(), r = !Panel_RulerBox1->isHidden();
  // Only sm_Set and sm_Remove change a state. With another mode, such as sm_None, it stays: if the
  // horizontal bar is shown, sm_None leaves it shown.
  auto apply = [](bool& State, TZarvo_SetScrollBars_Mode M) {
    if (M == sm_Set) State = true;
    if (M == sm_Remove) State = false;
  };
  apply(r, bHasRulers);
  apply(h, bHasHorzScrollbar);
  apply(v, bHasVertScrollbar);
  // bInitialized governs only the outer strips. The inner panels still take their own state, so a
  // later call with true and sm_None brings back the same bars and rulers. A strip is shown if it
  // has a ruler or a bar.
  Panel_Horz_ScrollAndRuler->setVisible(bInitialized && (r || h));
  Panel_Vert_ScrollAndRuler->setVisible(bInitialized && (r || v));
  Panel_Scrollbar1->setVisible(h);
  Panel_Scrollbar2->setVisible(v);
  Panel_RulerBox1->setVisible(r);
  Panel_RulerBox2->setVisible(r);
  // A strip is as thick as the parts it holds: with a ruler of 20 and a bar of 16 it is 36, with
  // the ruler alone 20. These sizes must be set before Display_PlaceControls, which reads them
  // back from the strips.
  const int32_t hh = (r ? Display_RulerThickness : 0) + (h ? Display_ScrollBarThickness : 0);
  const int32_t vw = (r ? Display_RulerThickness : 0) + (v ? Display_ScrollBarThickness : 0);
  Panel_Horz_ScrollAndRuler->resize(Panel_Horz_ScrollAndRuler->width(), hh);
  Panel_Vert_ScrollAndRuler->resize(vw, Panel_Vert_ScrollAndRuler->height());
  Panel_RulerBox1->resize(Panel_RulerBox1->width(), Display_RulerThickness);
  Panel_RulerBox2->resize(Display_RulerThickness, Panel_RulerBox2->height());
  Panel_Rulers_Distance->resize(Panel_Rulers_Distance->width(), hh);
  Display_PlaceControls();
  RulerBox_X->update();
  RulerBox_Y->update();
}

void TFormMain_Zarvo::Rulers1Click() {
  // The action has already toggled its check.
  Env_SetScrollBars_AndRulers(true, sm_None, sm_None, Rulers1->isChecked() ? sm_Set : sm_Remove);
  Display_Update(true, false);
}

// The unit is switched first, so that the rulers are adjusted to the new one. The sender is the
// menu action, which tells SetNewUnits what was chosen.
void TFormMain_Zarvo::Pixels1Click(QObject* Sender) {
  SetNewUnits(Sender);
  Env_AdjustRulers();
}

// ------------------------------------------------------------------ tabs, caption, layer label

void TFormMain_Zarvo::Env_SetCurrentProject_TabName(const std::string& thefilename) {
  if (!PageControl_Projects || !ProjectsShell || !CurrentProject) return;
  const int idx = ProjectsShell->CurProj_idx();
  // The project index doubles as the tab index. It is checked against the tab count because a
  // project may be current before its tab exists or when there is none.
  if (idx < 0 || idx >= PageControl_Projects->count()) return;
  PageControl_Projects->setTabText(
      idx, AsCaption(Display_TabCaption(thefilename, CurrentProject->MultiFrames, CurrentProject->FrameIdx)));
}

void TFormMain_Zarvo::Env_Refresh_FormCaption() {
  // The platform appends the application's display name unless the title ends with it: the two
  // are the same caption, so the name shows once.
  const QString caption = QString::fromLatin1(Display_FormCaption).trimmed();
  // Written only when it differs, so repeated refreshes do not set the application-wide name
  // again.
  if (QGuiApplication::applicationDisplayName() != caption) QGuiApplication::setApplicationDisplayName(caption);
  setWindowTitle(caption);
  if (!StatusBar1_Panel0) return;
  if (CurrentProject && Env_ProjectActive())
    StatusBar1_Panel0->setText(QString::fromStdString(
        Display_StatusText(CurrentProject->FileName_Current(), CurrentProject->bmpfilesize, CurrentProject->Proj_Width,
                           CurrentProject->Proj_Height, CurrentProject->userxpixperinch)));
  else
    StatusBar1_Panel0->clear();
}

// Switches projects when the user picks a tab. It does nothing with a single project, with no
// current tab (index -1), or when the tab already belongs to the current project, so selecting a
// tab from code to match the project does not reload it.
void TFormMain_Zarvo::TabPageControlChange(QObject*) {
  if (!ProjectsShell || ProjectsShell->Numproj() <= 1) return;
  const int idx = PageControl_Projects->currentIndex();
  if (idx < 0 || idx == ProjectsShell->CurProj_idx()) return;
  // The old project is deactivated while it is still the current one; activating the new one first
  // would change what there is to deactivate.
  Project_Deactivate();
  Project_Activate(idx);
}

void TFormMain_Zarvo::Env_Layers_ShowLayerName() {
  if (!Label_layer) return;
  // Without a picture there is no layer to name.
  if (!ProjectsShell || ProjectsShell->Numproj() == 0 || !CurOutput) {
    Label_layer->clear();
    return;
  }
  std::string text;
  QFont f = Label_layer->font();
  if (TextLayerMode) {
    f.setItalic(true);
    const int32_t t = CurOutput ? CurOutput->ActiveString() : 0;
    if (!CurOutput || CurOutput->TextLayers_Count() == 0)
      text = "[No Text]";
    else if (t >= 1 && t <= CurOutput->TextLayers_HighIdx())
      text = CurOutput->Txt_Layer(t)->Text();
  } else {
    f.setItalic(false);
    const int32_t a = CurOutput ? CurOutput->ActiveLayer() : 0;
    // Layer 0 is the background. A number above the highest index gets the same name instead of
    // being looked up: with a highest index of 3, an active layer of 5 shows as Background.
    text = a == 0 || !CurOutput || a > CurOutput->ImgLayers_HighIdx() ? "Background" : CurOutput->Img_Layer(a)->Name();
  }
  Label_layer->setFont(f);
  Label_layer->setText(QString::fromStdString(Display_LayerLabelText(text)));
  if (ToolButton_ShowLayer_Img) ToolButton_ShowLayer_Img->setChecked(!TextLayerMode);
}

void TFormMain_Zarvo::Label_layerClick(QObject*) {
  if (!Label_layer) return;
  // Without the layers window (found by its object name) nothing happens.
  bool layersWindow = findChild<QWidget*>(QStringLiteral("FormLayers")) != nullptr;
  // findChild reaches only descendants of this window, so a layers window without a parent has to
  // be looked for among the top-level ones.
  for (QWidget* w : QApplication::topLevelWidgets()) layersWindow = layersWindow || w->objectName() == "FormLayers";
  if (!layersWindow) return;
  QMenu* popup = ToolButton_ShowLayer_Img && ToolButton_ShowLayer_Img->isChecked() ? fPopupImageLayers : fPopupTextLayers;
  if (!popup) return;
  // The label's geometry is relative to its panel, so the panel does the mapping to screen
  // coordinates. The menu opens at the label's top left corner, over the label.
  popup->popup(Panel_PictureBar_Layer_Name->mapToGlobal(Label_layer->geometry().topLeft()));
}

void TFormMain_Zarvo::SpTBXSubmenuItem1Click(QObject*) { Label_layerClick(Label_layer); }

void TFormMain_Zarvo::Env_ProjectInfo(TZarvo_ProjectInfo_Mode) {
  // The histogram and object window is the tool windows' share; until it is part of the program
  // there is nothing to show.
}

void TFormMain_Zarvo::Env_RefreshObject() { Env_ProjectInfo(pjinfo_object); }

// ------------------------------------------------------------------ marching outline

void TFormMain_Zarvo::Timer_SelectionsTimer(QObject*) {
  // Whatever interval the timer was started with, it runs at 800 ms from the first tick on. The
  // test matters, since setInterval restarts a running timer.
  if (Timer_Selections->interval() != 800) Timer_Selections->setInterval(800);
  constexpr int32_t L = 10;
  // The phase runs from 0 to 100 and then starts over: 100 becomes 101, which exceeds 10 * L, and
  // is set to 0. It advances even when there is no screen to paint on.
  if (++SelectionOutline_Phase > 10 * L) SelectionOutline_Phase = 0;
  if (!CurOutput || !CurOutput->Screen()) return;
  // Draws the outline straight into the built screen, without a full Display_Update on each tick.
  Display_PaintOutline(*CurOutput->Screen(), SelectionOutline, SelectionOutline_Phase);
  Display_ReassignClean();
  // Drawn last, on the picture of Image1 and not on the output's screen, so it comes after
  // Display_ReassignClean. Layer 0, the background, gets no rectangle.
  if (CurOutput->ActiveLayer() > 0) Display_DrawLayerRect(Image1->Picture(), false);
}
