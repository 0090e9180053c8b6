// The window's own life beyond opening and closing: the order keys reach the tool logic, the
// floating windows following activation, moves and resizes, their anchoring, the blinking "Apply"
// of a pending layer operation, the reaction to a new skin, "Close All" and the Help commands.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLayout>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "ToolIcons.h"
#include "FormLayers.h"
#include "FormMain_Zarvo.h"
#include "FormTools.h"
#include "ScreenAdjust.h"
#include "ToolWindow.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

constexpr const char* kLayoutSection = "Options_Layout";
constexpr const char* kDefaultHomePage = "https://zarvo-lumigrafter.org/";

}  // namespace

void TFormMain_Zarvo::CreateActions_LifeCycle() {
  Timer_Layer_Operations->setInterval(350);
  connect(Timer_Layer_Operations, &QTimer::timeout, this, [this] { Timer_Layer_OperationsTimer(); });

  QMenu* view = MainMenu(QStringLiteral("&View"));
  QAction* anchor = view->addAction(QStringLiteral("Floating Windows Anchored"));
  anchor->setObjectName(QStringLiteral("Menu_AnchorFloatingWindows1"));
  anchor->setCheckable(true);
  anchor->setChecked(FloatingWindowsAnchored);
  connect(anchor, &QAction::triggered, this, [this] { Menu_AnchorFloatingWindows1Click(); });

  QMenu* help = MainMenu(QStringLiteral("&Help"));
  for (QAction* a : help->actions())
    if (a->text() == QStringLiteral("About")) {
      a->setText(QStringLiteral("About.."));
      a->setObjectName(QStringLiteral("About1"));
    }
  QAction* home = help->addAction(QStringLiteral("Go to Zarvo Lumigrafter Home Page"));
  home->setObjectName(QStringLiteral("GotoRodirAviraduraveHomePage1"));
  connect(home, &QAction::triggered, this, [this] { GotoRodirAviraduraveHomePage1Click(); });
}

// ------------------------------------------------------------------ keys

void TFormMain_Zarvo::FormKeyDown(int32_t Key, TShiftState Shift) {
  if (OnKeyRouted) OnKeyRouted("CheckEscKey", true);
  CheckEscKey(Key, Shift);
  if (OnKeyRouted) OnKeyRouted("CheckCursor", true);
  CheckCursor(Key, Shift);
  if (OnKeyRouted) OnKeyRouted("CheckOtherKey", true);
  CheckOtherKey(Key, Shift, true);
}

void TFormMain_Zarvo::FormKeyUp(int32_t Key, TShiftState Shift) {
  if (OnKeyRouted) OnKeyRouted("CheckEscKey", false);
  CheckEscKey(Key, Shift);
  if (OnKeyRouted) OnKeyRouted("CheckCursor", false);
  CheckCursor(Key, Shift);
  if (OnKeyRouted) OnKeyRouted("CheckOtherKey", false);
  CheckOtherKey(Key, Shift, false);
}

// ------------------------------------------------------------------ activation, moves, resizes

void TFormMain_Zarvo::FormActivate() {
  // The floating windows come back in front of the main window.
  for (TZarvo_ToolWindow* f : FloatingWindows())
    if (f->isVisible() && f->isWindow()) f->raise();
}

void TFormMain_Zarvo::FormResize() {
  if (!fInstanceInitialized || fInstanceTerminated || !Env_ProjectActive()) return;
  // The column of the anchored windows is where the layout puts it for the new size: the layout
  // runs first (it would otherwise run only after this event, leaving the column's old place).
  if (layout()) layout()->activate();
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  Env_FloatingWindows_CheckDisplacement(nullptr);
  if (ProjectsShell && ProjectsShell->Numproj() > 0) Display_Update(false, false);
}

void TFormMain_Zarvo::Menu_AnchorFloatingWindows1Click() {
  QAction* a = findChild<QAction*>(QStringLiteral("Menu_AnchorFloatingWindows1"));
  FloatingWindowsAnchored = a ? a->isChecked() : !FloatingWindowsAnchored;
  Reg_WriteBool(kLayoutSection, "FloatingWindows_Anchor", FloatingWindowsAnchored);
  Env_SetFloatingWindows_Anchor();
  Env_FloatingWindows_SavePositions_All();
  if (Env_ProjectActive()) Display_Update(false, true);
}

void TFormMain_Zarvo::Env_SetFloatingWindows_Anchor() {
  if (QAction* a = findChild<QAction*>(QStringLiteral("Menu_AnchorFloatingWindows1"))) {
    const QSignalBlocker block(a);
    a->setChecked(FloatingWindowsAnchored);
  }
  const bool open = ProjectsShell && ProjectsShell->Numproj() > 0;
  // The anchored windows stand in their own column beside the display.
  if (Panel_Container) {
    Panel_Container->setVisible(open && FloatingWindowsAnchored);
    if (FloatingWindowsAnchored) Panel_Container->setFixedWidth(FormTools ? FormTools->width() : 1);
  }
  if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  if (open) Env_FloatingWindows_CheckDisplacement(nullptr);
}

void TFormMain_Zarvo::Splitter_FloatingWindowsMoved() {
  if (Env_ProjectActive()) Display_Update(false, true);
  Env_FloatingWindows_CheckDisplacement(nullptr);
}

// ------------------------------------------------------------------ the blinking "Apply"

void TFormMain_Zarvo::Timer_Layer_OperationsTimer() {
  std::vector<QWidget*> buttons;
  if (FormLayers && FormLayers->Button_OkResize) buttons.push_back(FormLayers->Button_OkResize);
  for (QAbstractButton* b : findChildren<QAbstractButton*>(QStringLiteral("button_applyresize"))) buttons.push_back(b);
  for (QWidget* b : buttons) {
    QPalette p = b->palette();
    const QColor c = p.color(QPalette::ButtonText);
    p.setColor(QPalette::ButtonText, QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()));
    b->setPalette(p);
  }
}

// ------------------------------------------------------------------ skin

void TFormMain_Zarvo::SkinData1SkinChanged() {
  static bool running = false;
  if (running) return;
  running = true;
  struct TDone {
    ~TDone() { running = false; }
  } done;
  // The skin's scheme colours come from the application's palette now in force.
  const QPalette ap = QApplication::palette();
  const QColor bg = ap.color(QPalette::Window);
  TSR_Skin skin;
  skin.SchemeColors.assign(32, RGB(bg.red(), bg.green(), bg.blue()));
  SR_InitColors(&skin);
  SR_SetColors(this);
  SR_SetFonts(this, false, true);
  Env_SetBackgroundColour();
  // Light outlines on a dark ground and dark ones on a light ground, whatever the skin's name.
  const QColor ground = Toolbar1 ? Toolbar1->palette().color(Toolbar1->backgroundRole()) : bg;
  const bool lightIcons = ground.lightness() < 128;
  if (Toolbar1)
    Toolbar1->setProperty("zl_toolIcons", lightIcons ? QStringLiteral("ImageList_tools_light")
                                                     : QStringLiteral("ImageList_tools_dark"));
  for (const auto& [mode, action] : ToolButtons)
    if (action) action->setIcon(ToolIcon_Draw(static_cast<tzarvo_toolmode>(mode), lightIcons));
  std::vector<QWidget*> windows;
  if (FormTools) windows.push_back(FormTools);
  if (FormLayers) windows.push_back(FormLayers);
  for (TZarvo_ToolWindow* f : FloatingWindows()) windows.push_back(f);
  if (fQuickFixFrame && fQuickFixFrame->Frame()) windows.push_back(fQuickFixFrame->Frame());
  for (QWidget* w : windows) {
    SR_SetColors(w);
    SR_SetFonts(w, false, true);
  }
}

// ------------------------------------------------------------------ Close All

void TFormMain_Zarvo::MenuItem_File_CloseAllClick() {
  if (!ProjectsShell || ProjectsShell->Numproj() == 0) return;
  Project_Deactivate();
  for (int32_t i = ProjectsShell->Numproj() - 1; i >= 0; --i) {
    Project_Activate(i);
    if (!Project_Eliminate() && i > 0) Project_Deactivate();
  }
  // The projects kept open: the first of them becomes current again.
  if (ProjectsShell->Numproj() > 0 && !Env_ProjectActive()) Project_Activate(0);
}

// ------------------------------------------------------------------ Help

void TFormMain_Zarvo::About1Click() { About(); }

void TFormMain_Zarvo::GotoRodirAviraduraveHomePage1Click() {
  const std::string address = Reg_ReadString("Settings_General", "HomePage_Address", kDefaultHomePage);
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  // Only a web address: the setting could otherwise name a local program or file.
  if (!url.isValid() || (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")) ||
      url.host().isEmpty())
    return;
  if (OnOpenUrl)
    OnOpenUrl(url.toString().toStdString());
  else
    QDesktopServices::openUrl(url);
}

void TFormMain_Zarvo::LifeCycle_WindowEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::WindowActivate: FormActivate(); break;
    case QEvent::Resize:
    case QEvent::Move: FormResize(); break;
    case QEvent::ApplicationPaletteChange: SkinData1SkinChanged(); break;
    default: break;
  }
}
