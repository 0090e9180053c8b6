// The main window's set-up: the File menu and its toolbar, the toolbars and their visibility, the
// side panel with the palettes, the popup menus copied from menu branches, the built-in batch
// scripts, the keyboard target and the floating windows' commands.
#include <QAction>
#include <cmath>
#include <tuple>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "CheckCombo.h"
#include "FormMain_PopupCopies.h"
#include "FormMain_Zarvo.h"
#include "PaletteGrid.h"
#include "ScreenAdjust.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/FrmObjectsRepository.h"

namespace {

// Settings section shared by the toolbar toggles, which write their flags here, and Env_Init,
// which reads them back. The section and the value names must stay the same on both sides, or a
// saved choice is not found at the next start.
constexpr const char* kLayoutSection = "Options_Layout";

// Number of white places given to the recent-colours grid when it has no colours.
// Env_AddColorToPalette takes the length from the grid itself, so a palette loaded from file keeps
// its own number of places.
constexpr size_t RecentColorsCount = 16;

// Greys from black to white, then twelve hues around the colour wheel, each full, dark and light.
tcolorarray DefaultCustomPalette() {
  tcolorarray c;
  for (int32_t v : {0, 64, 128, 192, 224, 255}) c.push_back(RGB(v, v, v));
  // The greys give 6 colours and this loop adds 3 for each of 12 hues, so the palette holds 42 in
  // all. The order matters to the look of the grid: full, dark and light of one hue stand side by
  // side.
  for (int32_t h = 0; h < 12; ++h) {
    // Half a sextant per step. For h = 3 the hue is 1.5, so the sextant is 1 and f is 0.5. Case 1
    // then gives r = 0.5, g = 1, b = 0, which comes out as RGB(128, 255, 0).
    const double hue = h / 2.0;  // sextant of the wheel, 0 .. 6
    const int32_t sextant = static_cast<int32_t>(hue);
    const double f = hue - sextant;
    double r = 0, g = 0, b = 0;
    // In every sextant one channel is full, one stays at 0 and one moves with f, rising in the
    // even sextants and falling in the odd ones. Neighbouring cases meet at the same colour, so
    // the wheel has no jumps.
    switch (sextant) {
      case 0: r = 1, g = f; break;
      case 1: r = 1 - f, g = 1; break;
      case 2: g = 1, b = f; break;
      case 3: g = 1 - f, b = 1; break;
      case 4: r = f, b = 1; break;
      default: r = 1, b = 1 - f; break;
    }
    // Scales a channel and then lifts it. Pure red gives (255, 0, 0) at full, (128, 0, 0) with
    // scale 0.5, and (255, 128, 128) with a lift of 0.5 as well. The scale and lift pairs used
    // below keep the result between 0 and 1, so the cast to a byte cannot overflow.
    auto at = [&](double scale, double lift) {
      auto ch = [&](double x) { return static_cast<uint8_t>(std::lround(255.0 * (x * scale + lift))); };
      return RGB(ch(r), ch(g), ch(b));
    };
    c.push_back(at(1.0, 0.0));
    c.push_back(at(0.5, 0.0));
    c.push_back(at(0.5, 0.5));
  }
  return c;
}

// The link of a menu item copy to the item it was copied from: the copy runs that item's click.
class TMenuClickLink : public QObject {
public:
  // The link is a child of the copy and is deleted with it. It is also the context object of its
  // own connection, so deleting the link alone is enough to stop the copy from running the old
  // command.
  TMenuClickLink(QAction* Copy, QAction* Origin) : QObject(Copy), fOrigin(Origin) {
    QObject::connect(Copy, &QAction::triggered, this, [this](bool Checked) {
      // The origin is looked up at the moment of the click. If that item has been deleted
      // meanwhile, the QPointer is null and the click does nothing.
      QAction* o = fOrigin.data();
      if (!o) return;
      // The tick is carried over before the signal, because handlers such as LayersWindow1Click
      // read it from the origin itself. setChecked does not emit triggered, so the handler runs
      // once. Calling trigger() instead would turn the tick a second time.
      if (o->isCheckable()) o->setChecked(Checked);
      emit o->triggered(Checked);
    });
  }
  QAction* Origin() const { return fOrigin.data(); }
  // For comparison only. Unlike Origin(), this address stays set after the item is deleted, so it
  // must not be dereferenced.
  const QAction* OriginKey() const { return fKey; }
  // Points the link at another item without a new connection, since the click handler reads
  // fOrigin each time it runs. Both members have to change together, or matching by key and
  // running the click would disagree.
  void SetOrigin(QAction* Origin) {
    fOrigin = Origin;
    fKey = Origin;
  }

private:
  QPointer<QAction> fOrigin;
  // Initialised from fOrigin, and members are initialised in the order of their declaration, so
  // this field has to stay below fOrigin.
  const QAction* fKey = fOrigin.data();
};

TMenuClickLink* ClickLinkOf(QAction* Item) {
  return Item->findChild<TMenuClickLink*>(QString(), Qt::FindDirectChildrenOnly);
}

// The identity of an item's click: the copied item for a copy, none for a separator or an item
// that only holds children, the item itself otherwise.
const QAction* ClickKey(QAction* Item) {
  if (TMenuClickLink* l = ClickLinkOf(Item)) return l->OriginKey();
  if (Item->isSeparator() || Item->menu()) return nullptr;
  return Item;
}

// The children of an item: the actions of its menu.
QList<QAction*> ChildrenOf(QAction* Item) { return Item && Item->menu() ? Item->menu()->actions() : QList<QAction*>(); }

QMenu* EnsureMenu(QAction* Item) {
  if (QMenu* m = Item->menu()) return m;
  // The new menu is parented to the widget that owns the item. If the item has no parent, or one
  // that is not a widget, the cast gives null and the menu has no parent either; the connection
  // below is then what releases it.
  auto* m = new QMenu(qobject_cast<QWidget*>(Item->parent()));
  // The branch goes with its item: a popup refilled at every opening would otherwise keep every
  // old branch as a hidden child.
  QObject::connect(Item, &QObject::destroyed, m, [m] { m->deleteLater(); });
  Item->setMenu(m);
  return m;
}

// The batch scripts of the batch toolbar, in the order of their numbers in a batch run.
const char* const kBatchScripts[] = {
    "Grayscale", "Negative", "Auto Rotate", "Rotate 90 Left", "Rotate 90 Right", "Auto Dynamic Range",
    "Auto Decontrast", "Auto Contrast", "Auto Stretch", "Auto Adaptive Exposure", "Auto Enhance (ACE)",
    "Auto Enhance (RETINEX)", "Auto Enhance (VIVACITY)", "Auto Enhance (HDR Soft)", "Auto Enhance (HDR Crisp)",
    "Auto Enhance (HDR Relight)", "Auto Enhance (HDR Detail)", "Auto Enhance (HDR Boost)", "Quick Fix",
    "Auto Colors", "Auto White Balance", "Smart Flash Strong", "Smart Flash Normal", "Smart Flash Faint",
    "Reduce Hilights Strong", "Reduce Hilights Normal", "Reduce Hilights Faint", "Smart Contrast",
    "Smart Decontrast", "Smart Exposure Compensation", "Auto De-Haze", "Compress Midtones",
    "Improve by Equalization", "Natural Skin Tones", "Natural Green Tones", "Natural Sky Tones",
    "Remove Lum. Noise (Subtle)", "Remove Lum. Noise (Normal)", "Remove Lum. Noise (Strong)",
    "Remove Chroma Noise", "Remove Noise (Subtle)", "Remove Noise (Normal)", "Remove Noise (Strong)",
    "Remove RGB Noise", "Auto Sharpen", "Clarify", "Last Plugin (Auto)", "Last Plugin (Manual)", "Vintage Lomo",
    "Vintage Cross-Process", "Vintage Nashville", "Vintage 1977", "Vintage XPRO", "Vintage Walden",
    "Add Watermark", "Convert to Mac Screen", "Convert to Pc Screen", "Add Drop Shadow", "Crop", "Resize",
    "SAVE TO FILE"};

}  // namespace

// ------------------------------------------------------------------ menus and toolbars

void TFormMain_Zarvo::CreateActions_Menus() {
  // Builds a command, owned by Menu and appended at its end, so the order of the calls is the
  // order on screen. The object name is more than a label: later code finds items by it, for
  // example LayersWindow1 or ShowToolbar_File1, and a changed name makes that search come back
  // empty. A handler may take the new tick state or no argument.
  auto act = [this](QMenu* Menu, const char* Name, const char* Caption, const QKeySequence& Key, auto Handler) {
    auto* a = new QAction(QString::fromUtf8(Caption), Menu);
    a->setObjectName(QString::fromLatin1(Name));
    if (!Key.isEmpty()) a->setShortcut(Key);
    connect(a, &QAction::triggered, this, Handler);
    Menu->addAction(a);
    return a;
  };
  MenuFile->menuAction()->setObjectName(QStringLiteral("File1"));
  // aboutToShow comes before the menu appears, so whatever File1Click changes is already in place
  // when the user sees it.
  connect(MenuFile, &QMenu::aboutToShow, this, [this] { File1Click(); });
  QMenu* mNew = new QMenu(QStringLiteral("New"), MenuFile);
  mNew->setObjectName(QStringLiteral("MenuNew"));
  mNew->menuAction()->setObjectName(QStringLiteral("MenuItem_File_New"));
  QAction* aBlank = act(mNew, "MenuItem_File_New_Blank", "Blank Picture..", QKeySequence(QStringLiteral("Ctrl+N")),
                        [this] { MenuItem_File_New_BlankClick(); });
  act(mNew, "MenuItem_File_New_Clipboard", "From Clipboard", QKeySequence(QStringLiteral("Ctrl+Alt+W")),
      [this] { MenuItem_File_New_ClipboardClick(); });
  act(mNew, "MenuItem_File_New_Screenshot", "From Desktop Screenshot", QKeySequence(QStringLiteral("Ctrl+Alt+D")),
      [this] { MenuItem_File_New_ScreenshotClick(); });
  mNew->addSeparator();
  act(mNew, "MenuItem_File_New_Scanner", "Acquire from Scanner..", QKeySequence(),
      [this] { MenuItem_File_New_ScannerClick(); });
  act(mNew, "AcquirefromWebCamorCameraWIA1", "Acquire from WebCam or Camera (SANE)..", QKeySequence(),
      [this] { AcquirefromWebCamorCameraWIA1Click(); });

  // The File menu in its designed order; the history menus keep their place after the openings.
  QAction* first = MenuFile->actions().isEmpty() ? nullptr : MenuFile->actions().first();
  // Every insertion goes before the same item, so the entries end up in the order in which they
  // are inserted: New, the openings, a separator, then what the menu already held. With an empty
  // menu first is null, and inserting before null appends, which gives the same order.
  MenuFile->insertMenu(first, mNew);
  // Built by hand and not with act, which appends at the end; this item and the three after it
  // have to stand before the existing entries.
  QAction* aOpen = new QAction(QStringLiteral("Open Picture from File.."), MenuFile);
  aOpen->setObjectName(QStringLiteral("MenuItem_File_OpenFile"));
  aOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  connect(aOpen, &QAction::triggered, this, [this] { MenuItem_File_OpenFileClick(); });
  QAction* aOpenZarvo = new QAction(QStringLiteral("Open Zarvo Project.."), MenuFile);
  aOpenZarvo->setObjectName(QStringLiteral("MenuItem_File_OpenZarvo"));
  aOpenZarvo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+O")));
  connect(aOpenZarvo, &QAction::triggered, this, [this] { MenuItem_File_OpenZarvoClick(); });
  QAction* aBrowse = new QAction(QStringLiteral("Browse Pictures.."), MenuFile);
  aBrowse->setObjectName(QStringLiteral("MenuItem_File_Browse"));
  connect(aBrowse, &QAction::triggered, this, [this] { MenuItem_File_BrowseClick(); });
  QAction* aWebAlbum = new QAction(QStringLiteral("Create Web Album.."), MenuFile);
  aWebAlbum->setObjectName(QStringLiteral("MenuItem_File_WebAlbum"));
  connect(aWebAlbum, &QAction::triggered, this, [this] { MenuItem_File_WebAlbumClick(); });
  fTableActions["MenuItem_File_WebAlbum"] = aWebAlbum;
  MenuFile->insertActions(first, {aOpen, aOpenZarvo, aBrowse, aWebAlbum});
  MenuFile->insertSeparator(first);
  Menu_FilesHistory->menuAction()->setObjectName(QStringLiteral("MenuItem_File_FilesHistory"));
  Menu_ProjectsHistory->menuAction()->setObjectName(QStringLiteral("MenuItem_File_ProjectsHistory"));

  // From here on the commands are appended, so they follow everything the menu held before. The
  // saving actions are also kept in members, and the first two of them go onto the file toolbar
  // further down.
  MenuFile->addSeparator();
  Action_SavePicture = act(MenuFile, "MenuItem_File_SaveFile", "Save Picture to File..",
                           QKeySequence(QStringLiteral("Ctrl+S")), [this] { MenuItem_File_SaveFileClick(); });
  Action_QuickSave =
      act(MenuFile, "MenuItem_File_QuickSave", "Quick Save", QKeySequence(), [this] { MenuItem_File_QuickSaveClick(); });
  Action_SaveProject = act(MenuFile, "MenuItem_File_SaveZarvo", "Save Zarvo Project..",
                           QKeySequence(QStringLiteral("Ctrl+Alt+S")), [this] { MenuItem_File_SaveZarvoClick(); });
  MenuFile->addSeparator();
  QAction* aPrint = act(MenuFile, "MenuItem_File_Print", "Print Picture..", QKeySequence(QStringLiteral("Ctrl+P")),
                        [this] { MenuItem_File_PrintClick(); });
  act(MenuFile, "MenuItem_File_Info", "File Information", QKeySequence(QStringLiteral("Ctrl+I")),
                       [this] { MenuItem_File_InfoClick(); });
  QAction* aMail = act(MenuFile, "MenuItem_File_SendbyEmail", "Send Picture by Email",
                       QKeySequence(QStringLiteral("Ctrl+M")), [this] { MenuItem_File_SendbyEmailClick(); });
  QAction* aWall = act(MenuFile, "MenuItem_File_Wallpaper", "Set Picture as Desktop Wallpaper", QKeySequence(),
                       [this] { MenuItem_File_WallpaperClick(); });
  MenuFile->addSeparator();
  Action_Close = act(MenuFile, "MenuItem_File_Close", "Close File", QKeySequence(QStringLiteral("Ctrl+E")),
                     [this] { MenuItem_File_CloseClick(); });
  Action_CloseAll = act(MenuFile, "MenuItem_File_CloseAll", "Close All", QKeySequence(),
                        [this] { MenuItem_File_CloseAllClick(); });
  MenuFile->addSeparator();
  act(MenuFile, "MenuItem_File_Associations", "File Associations..", QKeySequence(),
      [this] { MenuItem_File_AssociationsClick(); });
  MenuFile->addSeparator();
  act(MenuFile, "MenuItem_File_Exit", "Exit", QKeySequence(QStringLiteral("Ctrl+Alt+Q")),
      [this] { MenuItem_File_ExitClick(); });
  for (QAction* a : {aPrint, aMail, aWall}) a->setProperty("zl_needsProject", true);

  QMenu* help = MainMenu(QStringLiteral("&Help"));
  // The same insertion as in the File menu: Contents and Version go before the entries already
  // there, or at the end when the menu is still empty.
  QAction* helpFirst = help->actions().isEmpty() ? nullptr : help->actions().first();
  auto* aContents = new QAction(QStringLiteral("Contents"), help);
  aContents->setObjectName(QStringLiteral("Contents1"));
  aContents->setShortcut(QKeySequence(Qt::Key_F1));
  connect(aContents, &QAction::triggered, this, [this] { Contents1Click(); });
  auto* aVersion = new QAction(QStringLiteral("Version"), help);
  aVersion->setObjectName(QStringLiteral("Version1"));
  connect(aVersion, &QAction::triggered, this, [this] { Version1Click(); });
  help->insertActions(helpFirst, {aContents, aVersion});

  // View: the floating windows, the toolbars' visibility.
  QMenu* view = MainMenu(QStringLiteral("&View"));
  QAction* aLayers = act(view, "LayersWindow1", "Layers", QKeySequence(Qt::Key_F6), [this] { LayersWindow1Click(); });
  // Being checkable, the item turns its own tick before triggered is emitted. LayersWindow1Click
  // and ToolsWindow1Click rely on that when they read the tick to decide between showing and
  // hiding.
  aLayers->setCheckable(true);
  QAction* aTools =
      act(view, "ToolsWindow1", "Tools Options", QKeySequence(Qt::Key_F9), [this] { ToolsWindow1Click(); });
  aTools->setCheckable(true);
  for (auto [name, caption, cls] : {std::tuple{"Textures1", "Textures", "TFormTexture"},
                                   std::tuple{"MenuGradienti1", "Gradients", "TFormGradients"},
                                   std::tuple{"Histogram1", "Histogram", "TFormProjectInfo"}}) {
    // The names are captured through initialisers because structured bindings cannot be captured
    // directly before C++20. They point at string literals, so they outlive the loop in which the
    // lambda is made.
    QAction* a = act(view, name, caption, QKeySequence(),
                     [this, name = name, cls = cls] { Env_FloatingWindow_MenuToggle(name, cls); });
    a->setCheckable(true);
  }
  QMenu* tb = view->addMenu(QStringLiteral("Toolbars"));
  tb->menuAction()->setObjectName(QStringLiteral("Toolbars1"));
  // One row ties together the menu item's name, the member flag and the settings value. The item
  // names come back in Env_SetShowToolbars and the value names in Env_Init, so a change to a row
  // has to be made there as well.
  struct {
    const char* Name;
    const char* Caption;
    bool* Flag;
    const char* Value;
  } const toggles[] = {{"ShowToolbar_File1", "File", &ShowToolbar_File, "ToolBar_MenuFile.Show"},
                       {"ShowToolbar_Corr1", "Correction", &ShowToolbar_Correction, "ToolBar_MenuCorrection.Show"},
                       {"ShowToolbar_Batch1", "Batch Process", &ShowToolbar_Batch, "ToolBar_MenuBatch.Show"}};
  for (const auto& t : toggles) {
    // Flag and Value are captured by value, since the table is gone when the click comes. The flag
    // has to be set before Env_SetShowToolbars runs, because that method takes the visibility from
    // the flags and not from the menu items.
    QAction* a = act(tb, t.Name, t.Caption, QKeySequence(), [this, flag = t.Flag, value = t.Value](bool Checked) {
      *flag = Checked;
      Reg_WriteBool(kLayoutSection, value, Checked);
      Env_SetShowToolbars();
    });
    a->setCheckable(true);
  }

  // The toolbars, one action serving menu and button.
  Toolbar1 = new QToolBar(QStringLiteral("Tool Selection"), this);
  Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
  ToolBar_MenuFile = new QToolBar(QStringLiteral("File"), this);
  ToolBar_MenuFile->setObjectName(QStringLiteral("ToolBar_MenuFile"));
  ToolBar_MenuEdit = new QToolBar(QStringLiteral("Correction"), this);
  ToolBar_MenuEdit->setObjectName(QStringLiteral("ToolBar_MenuEdit"));
  toolbar_MenuBatch = new QToolBar(QStringLiteral("Batch Process"), this);
  toolbar_MenuBatch->setObjectName(QStringLiteral("toolbar_MenuBatch"));
  for (QToolBar* t : {ToolBar_MenuFile, ToolBar_MenuEdit}) addToolBar(Qt::TopToolBarArea, t);
  // The batch toolbar has a row of its own: beside the others its scripts list found no room.
  addToolBarBreak(Qt::TopToolBarArea);
  addToolBar(Qt::TopToolBarArea, toolbar_MenuBatch);
  // The tool buttons stand in a column beside the picture, where all of them fit.
  addToolBar(Qt::LeftToolBarArea, Toolbar1);
  Toolbar1->setOrientation(Qt::Vertical);
  const std::pair<QAction*, const char*> fileButtons[] = {{aBlank, "ToolButton1"},
                                                          {aOpen, "ToolButton2"},
                                                          {Action_QuickSave, "ToolButton_QuickSave"},
                                                          {Action_SavePicture, "ToolButton_SaveFile"}};
  for (const auto& [a, name] : fileButtons) {
    ToolBar_MenuFile->addAction(a);
    // The toolbar makes the button when the action is added, so it can be asked for only
    // afterwards. The button gets a name of its own here, while the action keeps the name of its
    // menu item.
    if (QWidget* w = ToolBar_MenuFile->widgetForAction(a)) w->setObjectName(QString::fromLatin1(name));
  }
  // Made empty here; Env_Init fills it later through Env_Create_Batch.
  BatchScriptCombo = new TCheckedComboBox(toolbar_MenuBatch);
  BatchScriptCombo->setObjectName(QStringLiteral("BatchScriptCombo"));
  // The list lays out its own parts and has no size of its own to offer: without a width the
  // toolbar would give it none.
  BatchScriptCombo->setMinimumWidth(BatchScriptCombo->fontMetrics().averageCharWidth() * 28);
  toolbar_MenuBatch->addWidget(BatchScriptCombo);

  // The side panel with the colour grids; it docks on either side of the picture.
  Panel_Side = new QDockWidget(QStringLiteral("Colors"), this);
  Panel_Side->setObjectName(QStringLiteral("Panel_Side"));
  // With no dock features the user cannot close, float or drag the panel. It changes sides through
  // Env_AlignLayout.
  Panel_Side->setFeatures(QDockWidget::NoDockWidgetFeatures);
  auto* side = new QWidget(Panel_Side);
  auto* sl = new QVBoxLayout(side);
  // Adds a caption, if there is one, and a grid below it to the panel's column. The order of the
  // three calls is therefore the order from top to bottom.
  auto grid = [&](const char* Name, const char* Caption) {
    if (Caption) sl->addWidget(new QLabel(QString::fromUtf8(Caption), side));
    auto* g = new TPaletteGrid(side);
    g->setObjectName(QString::fromLatin1(Name));
    g->setMinimumSize(96, 48);
    sl->addWidget(g);
    return g;
  };
  PaletteGrid1 = grid("PaletteGrid1", "Custom Palette");
  PaletteGrid2 = grid("PaletteGrid2", "Recent Colors");
  PaletteGrid_eyecolor = grid("PaletteGrid_eyecolor", "Eye Colors");
  // The stretch takes the spare height, so the grids stay together at the top of a tall panel.
  sl->addStretch(1);
  Panel_Side->setWidget(side);
  addDockWidget(Qt::RightDockWidgetArea, Panel_Side);

  PopupMenu_Env_LayoutAlign = new QMenu(this);
  PopupMenu_Env_LayoutAlign->setObjectName(QStringLiteral("PopupMenu_Env_LayoutAlign"));
  QAction* aLeft = act(PopupMenu_Env_LayoutAlign, "menu_Env_LayoutAlign_Left", "Align Left", QKeySequence(),
                       [this] { menu_Env_LayoutAlign_LeftClick(); });
  QAction* aRight = act(PopupMenu_Env_LayoutAlign, "menu_Env_LayoutAlign_Right", "Align Right", QKeySequence(),
                        [this] { menu_Env_LayoutAlign_RightClick(); });
  aLeft->setCheckable(true);
  aRight->setCheckable(true);
  // The ticks are set afresh at each opening, because a click turns a tick by itself. Choosing
  // Align Left while the panel is already on the left unticks the item, and the next opening puts
  // the tick back from Env_LayoutAlign.
  connect(PopupMenu_Env_LayoutAlign, &QMenu::aboutToShow, this, [this, aLeft, aRight] {
    aLeft->setChecked(Env_LayoutAlign == Qt::LeftDockWidgetArea);
    aRight->setChecked(Env_LayoutAlign != Qt::LeftDockWidgetArea);
  });
}

void TFormMain_Zarvo::Env_HideNarrowScreenButtons(int32_t ScreenWidth) {
  // A width exactly equal to NarrowScreenWidth is not narrow. Env_Init uses this when there is no
  // screen to ask: it passes the limit itself, and the buttons stay visible.
  const bool narrow = ScreenWidth < NarrowScreenWidth;
  for (const char* n : {"ToolButton_whitebalance", "ToolButton_autocontrast", "ToolButton_GammaLevels",
                        "ToolButton_ColorizeHLS"}) {
    const QString name = QString::fromLatin1(n);
    // The button is the action of that name on the correction toolbar, or a widget of that name.
    for (QAction* a : ToolBar_MenuEdit->actions())
      if (a->objectName() == name)
        if (QWidget* w = ToolBar_MenuEdit->widgetForAction(a)) w->setVisible(!narrow);
    if (QWidget* w = ToolBar_MenuEdit->findChild<QWidget*>(name)) w->setVisible(!narrow);
  }
}

// Brings the window to its starting state. CreateActions_Menus has to run first, since the
// toolbars, grids and script list used here are created there without any later check. The stored
// flags must be read before Env_SetShowToolbars applies them.
void TFormMain_Zarvo::Env_Init() {
  SR_AdjustForm(this, 800, 600, false, false);
  setMinimumSize(800, 600);
  Toolbar1->setEnabled(false);
  Env_SetBackgroundColour();
  const QScreen* screen = QGuiApplication::primaryScreen();
  Env_HideNarrowScreenButtons(screen ? screen->geometry().width() : NarrowScreenWidth);
  // Eye colours of the red-eye tool, the first selected.
  const TColor eye[] = {RGB(128, 128, 128), RGB(160, 125, 80), RGB(110, 170, 60),
                        RGB(0, 150, 150),   RGB(0, 120, 170),  RGB(80, 80, 200)};
  PaletteGrid_eyecolor->Setcolors(tcolorarray(std::begin(eye), std::end(eye)));
  PaletteGrid_eyecolor->Setselectedindex(0);
  try {
    PaletteGrid1->LoadColorsfromFile(LastPalette1File);
    PaletteGrid2->LoadColorsfromFile(LastPalette2File);
  } catch (const std::exception&) {
    // A damaged palette file leaves the grid as it is.
  }
  // First start (or an empty file): the custom palette offers a default set, and the recent colours
  // keep a fixed number of places that new colours push along.
  if (PaletteGrid1->NumberOfColors() == 0) PaletteGrid1->Setcolors(DefaultCustomPalette());
  // The places must exist before the first colour is picked: Env_AddColorToPalette returns at once
  // on an empty palette and does not add places, so without this fill no recent colour would be
  // kept.
  if (PaletteGrid2->NumberOfColors() == 0) PaletteGrid2->Setcolors(tcolorarray(RecentColorsCount, clWhite));
  // With nothing stored yet, the file and correction toolbars are shown and the batch toolbar is
  // hidden. These value names are the ones that the toggles in CreateActions_Menus write.
  ShowToolbar_File = Reg_ReadBool(kLayoutSection, "ToolBar_MenuFile.Show", true);
  ShowToolbar_Correction = Reg_ReadBool(kLayoutSection, "ToolBar_MenuCorrection.Show", true);
  ShowToolbar_Batch = Reg_ReadBool(kLayoutSection, "ToolBar_MenuBatch.Show", false);
  FloatingWindowsAnchored = Reg_ReadBool(kLayoutSection, "FloatingWindows_Anchor", true);
  Env_ResizeToolbars();
  Env_SetShowToolbars();
  Env_Create_Batch();
  Env_DisableProjectsInterface();
}

void TFormMain_Zarvo::Env_ResizeToolbars() {
  for (QToolBar* t : {ToolBar_MenuFile, toolbar_MenuBatch, ToolBar_MenuEdit}) {
    t->adjustSize();
    t->update();
  }
}

// Applies the three flags to the toolbars and then to the ticks in the menu. Env_Init calls it
// after reading the flags and each toggle calls it after changing one, so the flags are the one
// source for both displays.
void TFormMain_Zarvo::Env_SetShowToolbars() {
  Env_ResizeToolbars();
  ToolBar_MenuFile->setVisible(ShowToolbar_File);
  ToolBar_MenuEdit->setVisible(ShowToolbar_Correction);
  toolbar_MenuBatch->setVisible(ShowToolbar_Batch);
  const std::pair<const char*, bool> checks[] = {
      {"ShowToolbar_File1", ShowToolbar_File}, {"ShowToolbar_Corr1", ShowToolbar_Correction}, {"ShowToolbar_Batch1", ShowToolbar_Batch}};
  for (const auto& [name, on] : checks)
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(name))) {
      // The toggles' handler hangs on triggered, which setChecked does not emit. The blocker also
      // holds back toggled and changed while the tick is brought into line.
      const QSignalBlocker block(a);
      a->setChecked(on);
    }
}

void TFormMain_Zarvo::Env_Create_Batch() {
  // Cleared first, so that a second call does not list the scripts twice. The entries are added in
  // table order, which keeps the position in the list equal to the script's place in the table.
  BatchScriptCombo->Clear();
  for (const char* s : kBatchScripts) BatchScriptCombo->Items().Add(s);
  BatchScriptCombo->SetItems(BatchScriptCombo->Items());
}

void TFormMain_Zarvo::Env_AlignLayout(Qt::DockWidgetArea altype) {
  // Any area other than the left one is taken as right, so Env_LayoutAlign holds one of two values
  // afterwards. The popup's ticks depend on that.
  Env_LayoutAlign = altype == Qt::LeftDockWidgetArea ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea;
  // Removing a dock widget also hides it, which is why show() is needed after it has been added on
  // the new side.
  removeDockWidget(Panel_Side);
  addDockWidget(Env_LayoutAlign, Panel_Side);
  Panel_Side->show();
}

void TFormMain_Zarvo::menu_Env_LayoutAlign_LeftClick() { Env_AlignLayout(Qt::LeftDockWidgetArea); }

void TFormMain_Zarvo::menu_Env_LayoutAlign_RightClick() { Env_AlignLayout(Qt::RightDockWidgetArea); }

void TFormMain_Zarvo::PageControl_EditModeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers,
                                                  int32_t X, int32_t Y) {
  if (Button != Qt::RightButton) return;
  auto* w = qobject_cast<QWidget*>(Sender);
  // The position is in the sender's own coordinates and the popup needs screen coordinates. If the
  // sender is not a widget, X and Y are taken as screen coordinates already.
  const QPoint at = w ? w->mapToGlobal(QPoint(X, Y)) : QPoint(X, Y);
  PopupMenu_Env_LayoutAlign->popup(at);
}

// Called by Image1MouseMove while no operation is running, so it has to leave the focus alone in
// several cases. The guards cover a window that is disabled, hidden or already focused, an open
// script list and a visible FormColorZoom window.
void TFormMain_Zarvo::Env_SetKeyboardTarget() {
  if (!isEnabled() || !isVisible() || hasFocus()) return;
  // There is no active window when another program is in front, and moving the mouse over the
  // picture must not take the focus then.
  if (!QApplication::activeWindow()) return;
  if (auto* combo = BatchScriptCombo->findChild<QComboBox*>()) {
    // An open list loses its popup when the focus moves away, so the focus stays where it is until
    // the list closes.
    if (combo->view() && combo->view()->isVisible()) return;
  }
  if (QWidget* zoom = findChild<QWidget*>(QStringLiteral("FormColorZoom")); zoom && zoom->isVisible()) return;
  setFocus();
  // Over the display the focus goes on to the zoom slider; elsewhere it stays with the window. A
  // missing slider leaves it with the window too.
  if (MouseInDisplay())
    if (QWidget* slider = findChild<QWidget*>(QStringLiteral("Slider_zoom"))) slider->setFocus();
}

void TFormMain_Zarvo::Env_CheckObject_Interface() {
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) return;
  QAction* objectMenu = findChild<QAction*>(QStringLiteral("Oggetto1"));
  if (!objectMenu || !objectMenu->menu()) return;
  // The commands are recognised by their exact captions, so rewording one of them in the menu also
  // takes it out of this list. The method only enables; it does not disable anything when the
  // container is empty.
  for (QAction* a : objectMenu->menu()->actions()) {
    const QString t = a->text();
    if (t == QStringLiteral("Redefine..") || t == QStringLiteral("Export To") ||
        t == QStringLiteral("Promote to Layer") || t == QStringLiteral("Add to Repository"))
      a->setEnabled(true);
  }
}

void TFormMain_Zarvo::Env_ShowObjectsRepository() {
  auto* f = dynamic_cast<TFormObjectsRepository*>(fObjectsRepository.data());
  // An open repository window is used again. A new one is built when none is held, and its menus
  // and its question handler have to be set before it is first shown.
  if (!f) {
    f = new TFormObjectsRepository;  // a window of its own; closing releases it
    f->setAttribute(Qt::WA_DeleteOnClose, true);
    f->AssignMenus(CommandAction("menu_Object_ImportPIC"), CommandAction("menu_Object_Export32BitPNG"),
                   CommandAction("menu_Object_PromoteToLayer"));
    f->OnAsk = [this](const std::string& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) { return Ask(Msg, Type, Buttons); };
    fObjectsRepository = f;
    // The window has no parent, so it is deleted here when the main window goes. As f is the
    // context of the connection, a repository that was closed earlier has already removed it and
    // is not deleted twice.
    connect(this, &QObject::destroyed, f, [f] { delete f; });
  }
  // The offer comes before the refresh, so the view is built from the container as it stands after
  // it. The window is raised at the end because it may already be open behind others.
  if (ObjectContainer) ObjectContainer->Repository_OfferStarter();
  f->RefreshObjectsView();
  f->show();
  f->raise();
}

void TFormMain_Zarvo::LayersWindow1Click() {
  // The item's tick has already turned: ticked now means it was unticked, so the window shows.
  QAction* item = findChild<QAction*>(QStringLiteral("LayersWindow1"));
  // A missing item counts as unticked and hides the window.
  const bool show = item && item->isChecked();
  Env_FloatingWindow_SetVisible(show, "TFormLayers", true);
  // The window is raised only when it has just been asked to show.
  if (QWidget* w = findChild<QWidget*>(QStringLiteral("FormLayers")); show && w) w->raise();
}

void TFormMain_Zarvo::ToolsWindow1Click() {
  QAction* item = findChild<QAction*>(QStringLiteral("ToolsWindow1"));
  Env_FloatingWindow_SetVisible(item && item->isChecked(), "TFormTools", true);
}

// Keeps the recent colours in order of use with a fixed length. With places A, B, C, D, adding C
// gives C, A, B, D, and adding a new E gives E, A, B, C. A colour that already stands first
// changes nothing.
void TFormMain_Zarvo::Env_AddColorToPalette(TColor color) {
  tcolorarray c = PaletteGrid2->colors();
  if (c.empty()) return;
  if (c[0] == color) return;
  size_t found = c.size() - 1;  // absent: the last colour drops out
  for (size_t i = 1; i < c.size(); ++i)
    if (c[i] == color) {
      found = i;
      break;
    }
  // Runs from the found place down to 1, so each colour is copied onward before it is overwritten.
  // The places after the found one keep their colours.
  for (size_t i = found; i > 0; --i) c[i] = c[i - 1];
  c[0] = color;
  PaletteGrid2->Setcolors(c);
}

// ------------------------------------------------------------------ popup menus and menu copies

QAction* TFormMain_Zarvo::Env_MenuItemClick(QAction* item) {
  // Gives the item whose click is really meant. A copy is resolved to its origin, so a copy of a
  // copy links to the first item and not to the one in between. Separators and branches have no
  // click, and neither has a copy whose origin was deleted; all give null.
  if (!item) return nullptr;
  if (TMenuClickLink* l = ClickLinkOf(item)) return l->Origin();
  if (item->isSeparator() || item->menu()) return nullptr;
  return item;
}

// Brings target to the look, state and click of source without running any command, since setting
// these properties does not emit triggered. With bChildren it also refreshes the commands already
// in the target's menu, but it neither adds nor removes items; Env_CloneMenuItem does that.
void TFormMain_Zarvo::Env_CopyMenuItem(QAction* target, QAction* source, bool bChildren) {
  if (!target || !source || target == source) return;
  target->setVisible(source->isVisible());
  target->setEnabled(source->isEnabled());
  // Checkable is set before checked, because a tick has no effect on an item that is not
  // checkable.
  target->setCheckable(source->isCheckable());
  target->setChecked(source->isChecked());
  target->setText(source->text());
  target->setStatusTip(source->statusTip());
  target->setToolTip(source->toolTip());
  target->setIcon(source->icon());
  target->setSeparator(source->isSeparator());
  // The click: a copy runs the item the source itself runs.
  QAction* origin = Env_MenuItemClick(source);
  TMenuClickLink* link = ClickLinkOf(target);
  // A source with a click makes a link or turns the existing one to the new origin. A source
  // without a click removes an old link, so a reused item does not go on running its former
  // command. If the origin is the target itself, no link is made, as the item would then run
  // itself.
  if (origin && origin != target) {
    if (!link) link = new TMenuClickLink(target, origin);
    link->SetOrigin(origin);
  } else if (link && !origin) {
    delete link;
  }
  if (!bChildren) return;
  const QList<QAction*> targets = ChildrenOf(target);
  for (QAction* sc : ChildrenOf(source)) {
    const QAction* key = ClickKey(sc);
    for (QAction* tc : targets)
      if (ClickKey(tc) == key) {
        Env_CopyMenuItem(tc, sc, false);
        break;
      }
  }
}

// Rebuilds the whole branch: the old children are removed, the item is copied, and each child of
// the source gets a new action that is cloned in the same way. Use this when the set of items may
// have changed, and Env_CopyMenuItem when only their states may have.
void TFormMain_Zarvo::Env_CloneMenuItem(QAction* target, QAction* source) {
  if (!target || !source || target == source) return;
  if (QMenu* m = target->menu()) m->clear();
  Env_CopyMenuItem(target, source, false);
  const QList<QAction*> children = ChildrenOf(source);
  // A source without children leaves before EnsureMenu, so a plain command does not get an empty
  // submenu.
  if (children.isEmpty()) return;
  QMenu* m = EnsureMenu(target);
  for (QAction* sc : children) {
    // The menu owns the copies, so a later clear() deletes them together with their links and
    // submenus.
    auto* tc = new QAction(m);
    m->addAction(tc);
    Env_CloneMenuItem(tc, sc);
  }
}

void TFormMain_Zarvo::Env_FillPopupFromMenu(QMenu* popup, QAction* source) {
  if (!popup) return;
  // The popup owns the actions made below, so clearing it deletes the copies of the previous
  // opening. A null source, or one without a menu, has no children and leaves the popup empty.
  popup->clear();
  for (QAction* sc : ChildrenOf(source)) {
    auto* a = new QAction(popup);
    Env_CloneMenuItem(a, sc);
    popup->addAction(a);
  }
}

namespace {

QAction* MenuItemNamed(QObject* Window, const char* Name) {
  return Window->findChild<QAction*>(QString::fromLatin1(Name));
}

// The menu opening handler of a menu item (its menu's aboutToShow).
void RunOpeningHandler(QAction* Item) {
  // The branch itself is not on screen when a popup made from it opens, so its own menu would not
  // send this signal. Sending it by hand makes the states current before they are copied.
  if (Item && Item->menu()) emit Item->menu()->aboutToShow();
}

}  // namespace

void TFormMain_Zarvo::Env_CreatePopups() {
  // Popup holds the address of the member, so the loop can create the menu and store it in its own
  // field. Source is the object name of the branch to copy.
  struct {
    QMenu** Popup;
    const char* PopupName;
    const char* Source;
    void (TFormMain_Zarvo::*Handler)(QObject*);
  } const popups[] = {
      {&fPopupObjects, "fPopupObjects", "Oggetto1", &TFormMain_Zarvo::Handle_PopupObjects_Popup},
      // The image-layer commands stand directly in the Layer menu here (no "Image Layer" branch).
      {&fPopupImageLayers, "fPopupImageLayers", "ImageLayer1", &TFormMain_Zarvo::Handle_PopupImageLayers_Popup},
      {&fPopupTextLayers, "fPopupTextLayers", "TextLayer1", &TFormMain_Zarvo::Handle_PopupTextLayers_Popup},
  };
  for (const auto& p : popups) {
    // Created and connected once. A second call to this method keeps the popup and only refills
    // it, so the opening handler is not connected twice.
    if (!*p.Popup) {
      *p.Popup = new QMenu(this);
      (*p.Popup)->setObjectName(QString::fromLatin1(p.PopupName));
      QMenu* popup = *p.Popup;
      connect(popup, &QMenu::aboutToShow, this, [this, popup, h = p.Handler] { (this->*h)(popup); });
    }
    Env_FillPopupFromMenu(*p.Popup, MenuItemNamed(this, p.Source));
  }
  // The layer order commands stand in the Layer menu's "Order" branch (Order1) here.
  Env_CreateBranchCopyTargets(this);
  // The copy stands first and its source second. A pair is cloned only when both items are found.
  const std::pair<const char*, const char*> branches[] = {
      {"Position2", "Position1"}, {"LayerArrangement1", "Order1"}, {"Grid2", "Grid1"}};
  for (const auto& [target, source] : branches) {
    QAction* t = MenuItemNamed(this, target);
    QAction* s = MenuItemNamed(this, source);
    if (t && s) Env_CloneMenuItem(t, s);
  }
  // The layer copies follow their branches' states as the Layer menu sets them on opening;
  // "Layer Position" needs an image layer (the background cannot be aligned).
  if (auto* popup = findChild<QMenu*>(QStringLiteral("PopupMenu_RightClick")))
    connect(popup, &QMenu::aboutToShow, this, [this] {
      // The order of these steps matters: the opening handler first sets the states in the Layer
      // menu, and the two copies then take them over. The copies here refresh existing items and
      // do not rebuild them.
      RunOpeningHandler(MenuItemNamed(this, "ImageLayer1"));
      Env_CopyMenuItem(MenuItemNamed(this, "Position2"), MenuItemNamed(this, "Position1"), true);
      Env_CopyMenuItem(MenuItemNamed(this, "LayerArrangement1"), MenuItemNamed(this, "Order1"), true);
      // Has to follow the copy, which would otherwise overwrite it with the source's enabled
      // state. Layer 0 is the background, so the branch needs an active layer above 0.
      if (QAction* p = MenuItemNamed(this, "Position2")) p->setEnabled(CurOutput && CurOutput->ActiveLayer() > 0);
    });
}

void TFormMain_Zarvo::Handle_PopupObjects_Popup(QObject*) {
  QAction* source = MenuItemNamed(this, "Oggetto1");
  // The handler runs before the fill, so the fresh copies start with the current states. Both
  // happen while the popup is about to show, before its items are visible.
  RunOpeningHandler(source);
  Env_FillPopupFromMenu(fPopupObjects, source);
}

void TFormMain_Zarvo::Handle_PopupImageLayers_Popup(QObject*) {
  QAction* source = MenuItemNamed(this, "ImageLayer1");
  // The copies are rebuilt at each opening, so a command added to the branch meanwhile appears
  // here too. If the item is not found, the popup is emptied.
  RunOpeningHandler(source);
  Env_FillPopupFromMenu(fPopupImageLayers, source);
}

void TFormMain_Zarvo::Handle_PopupTextLayers_Popup(QObject*) {
  QAction* source = MenuItemNamed(this, "TextLayer1");
  RunOpeningHandler(source);
  Env_FillPopupFromMenu(fPopupTextLayers, source);
}
