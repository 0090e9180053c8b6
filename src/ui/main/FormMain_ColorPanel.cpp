// The colour panel: the working colour, the colour picker and the custom palette on two pages,
// the recent colours; the colour menu of the palettes (copy, paste, edit, entries, clear, palette
// files, the palette from the work area, a gradient from the palette); the "THIS COLOR" group of
// the display's right-click menu; and the menus of this share of the window.
#include <QApplication>
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include <QClipboard>
#include <QStatusBar>
#include <QColorDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "FileFilters.h"
#include "FormGradients.h"
#include "FormMain_Zarvo.h"
#include "HSVBox.h"
#include "InputQueries.h"
#include "PaletteGrid.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"

namespace {

QColor ToQColor(TColor C) { return QColor(GetRValue(C), GetGValue(C), GetBValue(C)); }

}  // namespace

// Returns a reference to one function-local launcher, so code elsewhere can install it by
// assignment. Until that happens it is empty, and the commands that test it below return without
// doing anything.
TFormMain_Zarvo::TZarvo_CorrectionsColorsLauncher& TFormMain_Zarvo::CorrectionsColorsLauncher() {
  static TZarvo_CorrectionsColorsLauncher launcher;
  return launcher;
}

// Tells whether a command may run: either it is one of the codes listed here, or the table has a
// row with the same kind and code and an empty Needs. A row with Needs set does not count, but
// another row for the same pair still can. The commands below ask this before they touch the
// working colour.
bool TFormMain_Zarvo::CommandCode_Available(TZarvo_CommandKind Kind, int32_t Code) {
  // Codes the dispatchers run that no menu row carries: the picked-colour commands' white and
  // black points and smoothing, and the sharpness task's automatic selection.
  if ((Kind == TZarvo_CommandKind::OneClick && (Code == 44 || Code == 51 || Code == 53)) ||
      (Kind == TZarvo_CommandKind::SpecialSelection && Code == 14))
    return true;
  for (const TZarvo_CommandRow& r : CommandTable())
    if (r.Kind == Kind && r.Code == Code && !r.Needs) return true;
  return false;
}

// ------------------------------------------------------------------ the panel

void TFormMain_Zarvo::CreateActions_Colors() {
  // The working colour above the picker and the custom palette, which share two pages.
  QWidget* side = Panel_Side ? Panel_Side->widget() : nullptr;
  // Stays null when there is no side panel or its layout is not a QVBoxLayout. Shape_Color,
  // PageControl2 and HSVBox1 are then not built here, which is why later code tests them for null
  // before use.
  auto* sl = side ? qobject_cast<QVBoxLayout*>(side->layout()) : nullptr;
  if (sl) {
    // findChildren returns a list of its own, so deleting a label inside the loop does not disturb
    // the iteration. The tooltips set on the grids take over from the removed captions.
    for (QLabel* l : side->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
      if (l->text() == QStringLiteral("Custom Palette") || l->text() == QStringLiteral("Eye Colors")) {
        sl->removeWidget(l);
        delete l;
      }
    // The position has to be read before the grid leaves the layout. indexOf gives -1 for a widget
    // that is not there, and max turns that into the top position.
    const int at = std::max(0, sl->indexOf(PaletteGrid1));
    sl->removeWidget(PaletteGrid1);
    Shape_Color = new TZarvo_ColorShape(side);
    Shape_Color->setObjectName(QStringLiteral("Shape_Color"));
    Shape_Color->setFixedHeight(28);
    PageControl2 = new QTabWidget(side);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    auto* full = new QWidget(PageControl2);
    full->setObjectName(QStringLiteral("TabSheet_Color_Full"));
    auto* fl = new QVBoxLayout(full);
    fl->setContentsMargins(2, 2, 2, 2);
    HSVBox1 = new THSVBox(full);
    HSVBox1->setObjectName(QStringLiteral("HSVBox1"));
    fl->addWidget(HSVBox1);
    auto* pal = new QWidget(PageControl2);
    pal->setObjectName(QStringLiteral("TabSheet_Color_Palette"));
    auto* pl = new QVBoxLayout(pal);
    pl->setContentsMargins(2, 2, 2, 2);
    PaletteGrid1->setParent(pal);
    pl->addWidget(PaletteGrid1);
    PaletteGrid1->setToolTip(QStringLiteral("Custom Palette"));
    // The order of these two calls fixes the page numbers: 0 is the picker and 1 the palette.
    // LoadPalette1Click also relies on 1 being the palette.
    PageControl2->addTab(full, QStringLiteral("Color"));
    PageControl2->addTab(pal, QStringLiteral("Palette"));
    PageControl2->setMinimumHeight(130);
    // The palette page first, as before the picker joined it.
    PageControl2->setCurrentIndex(1);
    // Both inserts use the same index, so the second pushes the first down: with at equal to 2,
    // Shape_Color ends up at 2 and the pages at 3.
    sl->insertWidget(at, PageControl2);
    sl->insertWidget(at, Shape_Color);
    // Connected only after the pages are built and the start page is chosen, so the set-up itself
    // does not run the handler.
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { PageControl2Change(); });
  }
  if (PaletteGrid2) PaletteGrid2->setToolTip(QStringLiteral("Recent Colors"));
  if (Shape_Color) {
    // The current colour is shown before OnChange is assigned, so this first update cannot reach
    // the handler set on the next line.
    Shape_Color->SetColor(PaintColor);
    Shape_Color->OnChange = [this] { Env_SetWorkColor(Shape_Color->Color(), true, false); };
    Shape_Color->OnMouseUp = [this](Qt::MouseButton B, const QPoint& At) {
      if (B == Qt::RightButton) {
        // The target must be set before popup, which emits aboutToShow at once; PopupMenu3Popup
        // then reads PaletteMenu_Target to enable the entries. The menu is created further down,
        // which is fine because this handler runs only on a later click.
        PaletteMenu_Target = Shape_Color;
        PopupMenu3->popup(At);
        return;
      }
      TColor c = Shape_Color->Color();
      bool ok = false;
      // An installed OnChooseColor takes the place of the dialog: it changes c by reference and
      // returns whether a colour was chosen. A cancelled QColorDialog returns an invalid colour,
      // so ok stays false and the shape keeps its colour.
      if (OnChooseColor) {
        ok = OnChooseColor(c);
      } else {
        const QColor q = QColorDialog::getColor(ToQColor(c), this);
        ok = q.isValid();
        if (ok) c = RGB(q.red(), q.green(), q.blue());
      }
      if (ok) Shape_Color->Pick(c);
    };
  }
  if (HSVBox1) {
    HSVBox1->OnMouseUp = [this](Qt::MouseButton B, const QPoint& At) { HSVBox1MouseUp(B, At); };
    HSVBox1->OnMouseMove = [this](Qt::MouseButtons B) { HSVBox1MouseMove(B); };
  }
  PaletteGrid1->OnMouseUp = [this](TObject*, TMouseButton B, int32_t X, int32_t Y) {
    // A button that is neither left nor right is passed on as the middle one. The grid reports
    // positions in its own coordinates, while the menu needs screen coordinates, hence
    // mapToGlobal.
    PaletteGrid1MouseUp(B == mbLeft ? Qt::LeftButton : (B == mbRight ? Qt::RightButton : Qt::MiddleButton),
                        PaletteGrid1->mapToGlobal(QPoint(X, Y)));
  };
  PaletteGrid2->OnMouseUp = [this](TObject*, TMouseButton B, int32_t X, int32_t Y) {
    PaletteGrid2MouseUp(B == mbLeft ? Qt::LeftButton : (B == mbRight ? Qt::RightButton : Qt::MiddleButton),
                        PaletteGrid2->mapToGlobal(QPoint(X, Y)));
  };
  PaletteGrid_eyecolor->OnMouseUp = [this](TObject*, TMouseButton, int32_t, int32_t) { PaletteGrid_eyecolorMouseUp(); };

  // The colour menu.
  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
  // Builds one menu entry that calls a member function. The object name matters, since
  // PopupMenu3Popup finds entries by it. The undo step is declared outside the try, so it stays
  // open until the command and any error message are finished. Exceptions are caught here because
  // Qt does not support throwing out of a slot.
  auto item = [this](QMenu* M, const char* Name, const char* Caption, void (TFormMain_Zarvo::*H)()) {
    QAction* a = M->addAction(QString::fromUtf8(Caption));
    a->setObjectName(QString::fromLatin1(Name));
    connect(a, &QAction::triggered, this, [this, H] {
      TZarvo_UndoStep step;  // whatever the command records is one undo step
      try {
        (this->*H)();
      } catch (const std::exception& E) {
        Ask(E.what(), mtError, MsgDlgButtons({mbOK}));
      }
    });
    return a;
  };
  item(PopupMenu3, "Copy1", "Copy", &TFormMain_Zarvo::Copy1Click);
  item(PopupMenu3, "Paste1", "Paste", &TFormMain_Zarvo::Paste1Click);
  item(PopupMenu3, "Change1", "Edit..", &TFormMain_Zarvo::Change1Click);
  PopupMenu3->addSeparator();
  QMenu* palette = PopupMenu3->addMenu(QStringLiteral("Palette"));
  palette->menuAction()->setObjectName(QStringLiteral("Palette1"));
  item(palette, "ChangenumberofColors1", "Number of Entries..", &TFormMain_Zarvo::ChangenumberofColors1Click);
  item(palette, "Clear1", "Clear", &TFormMain_Zarvo::Clear1Click);
  palette->addSeparator();
  item(palette, "LoadPalette1", "Load from File..", &TFormMain_Zarvo::LoadPalette1Click);
  item(palette, "SavePalette1", "Save to File..", &TFormMain_Zarvo::SavePalette1Click);
  palette->addSeparator();
  item(palette, "createpalettefromcurrentpicture1", "Define from Work Area",
       &TFormMain_Zarvo::createpalettefromcurrentpicture1Click)
      ->setProperty("zl_needsProject", true);
  item(palette, "MakeGradientfrompalettecolors1", "Convert to a Gradient",
       &TFormMain_Zarvo::MakeGradientfrompalettecolors1Click);
  // Entry states depend on what was clicked and on the clipboard, so they are worked out afresh
  // each time the menu opens.
  connect(PopupMenu3, &QMenu::aboutToShow, this, [this] { PopupMenu3Popup(); });

  // Process: fill and gamma.
  QMenu* process = MainMenu(QStringLiteral("&Process"));
  process->addSeparator();
  struct TFillItem {
    const char* Name;
    const char* Caption;
    const char* Key;
    TZarvo_FillKind Kind;
  } const fills[] = {{"Fill1", "Fill with Color", "Ctrl+F", TZarvo_FillKind::Color},
                     {"FillwithGradient", "Fill with Gradient", "Ctrl+G", TZarvo_FillKind::Gradient},
                     {"FillwithTexture", "Fill with Texture", "Ctrl+T", TZarvo_FillKind::Texture},
                     {"AlphaFill1", "Alpha Fill..", "", TZarvo_FillKind::Alpha}};
  for (const TFillItem& f : fills) {
    QAction* a = process->addAction(QString::fromLatin1(f.Caption));
    a->setObjectName(QString::fromLatin1(f.Name));
    if (*f.Key) a->setShortcut(QKeySequence(QString::fromLatin1(f.Key)));
    a->setProperty("zl_needsProject", true);
    // The kind is captured by value, because the fills array is local and gone by the time the
    // entry is clicked.
    connect(a, &QAction::triggered, this, [this, k = f.Kind] {
      TZarvo_UndoStep step;  // whatever the fill records is one undo step
      try {
        FillClick(k);
      } catch (const std::exception& E) {
        Ask(E.what(), mtError, MsgDlgButtons({mbOK}));
      }
    });
    if (f.Kind == TZarvo_FillKind::Color) a->setStatusTip(QStringLiteral("Fill All Selected Area with Color"));
  }
  QMenu* gamma = process->addMenu(QStringLiteral("Convert Gamma"));
  gamma->menuAction()->setObjectName(QStringLiteral("ConvertGamma1"));
  gamma->menuAction()->setProperty("zl_needsProject", true);
  item(gamma, "Print1", "for Printer", &TFormMain_Zarvo::Print1Click);
  item(gamma, "MacintoshScreen1", "for Macintosh Screen", &TFormMain_Zarvo::MacintoshScreen1Click);
  item(gamma, "ConverttoPCScreen1", "for PC Screen", &TFormMain_Zarvo::ConverttoPCScreen1Click);

  // View > "Grids and Guides" > "Grid Size..".
  QMenu* grids = nullptr;
  // An existing "Grid1" submenu is reused, so that the entry joins it; a new one is made under
  // View only if the action is missing or has no menu.
  if (QAction* g = findChild<QAction*>(QStringLiteral("Grid1")); g && g->menu()) grids = g->menu();
  if (!grids) {
    grids = MainMenu(QStringLiteral("&View"))->addMenu(QStringLiteral("Grids and Guides"));
    grids->menuAction()->setObjectName(QStringLiteral("Grid1"));
  }
  item(grids, "GridSize2", "Grid Size..", &TFormMain_Zarvo::GridSize2Click)->setProperty("zl_needsProject", true);

  // The display's right-click menu: colour picking, "THIS COLOR", "WORK AREA".
  QMenu* popup = findChild<QMenu*>(QStringLiteral("PopupMenu_RightClick"));
  // The menu may already have been created under this name; its entries then stay, and the colour
  // entries follow after a separator.
  if (!popup) {
    popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu_RightClick"));
  }
  popup->addSeparator();
  item(popup, "PickColor1", "Pick Color", &TFormMain_Zarvo::PickColor1Click);
  item(popup, "PickColorfromCurrentLayer1", "Pick Color from Current Layer",
       &TFormMain_Zarvo::PickColorfromCurrentLayer1Click);
  QMenu* thisColor = popup->addMenu(QStringLiteral("THIS COLOR"));
  thisColor->menuAction()->setObjectName(QStringLiteral("ThisColor1"));
  item(thisColor, "MakeSelectionbyColor1", "Select..", &TFormMain_Zarvo::MakeSelectionbyColor1Click);
  item(thisColor, "SmoothColor1", "Smooth..", &TFormMain_Zarvo::SmoothColor1Click);
  item(thisColor, "RemoveColorCast1", "Remove Cast..", &TFormMain_Zarvo::RemoveColorCast1Click);
  item(thisColor, "ReplaceColor1", "Replace..", &TFormMain_Zarvo::ReplaceColor1Click);
  item(thisColor, "CalibrateColor1", "Calibrate..", &TFormMain_Zarvo::CalibrateColor1Click);
  item(thisColor, "SetasWhitePoint1", "Set as White Point", &TFormMain_Zarvo::SetasWhitePoint1Click);
  item(thisColor, "SetasBlackPoint1", "Set as Black Point", &TFormMain_Zarvo::SetasBlackPoint1Click);
  connect(popup, &QMenu::aboutToShow, this, [this] { PopupMenu_RightClickPopup(); });

  // Called once the colour entries are in the popup, so whatever this appends to it comes below
  // them.
  CreateActions_WorkArea(popup);
  CreateActions_TaskWizard();
  CreateActions_EditModePanel();
  CreateActions_LifeCycle();
}

void TFormMain_Zarvo::PageControl2Change() {
  // The palette fills its page.
  if (PaletteGrid1 && PaletteGrid1->parentWidget()) PaletteGrid1->updateGeometry();
}

// ------------------------------------------------------------------ working colour

void TFormMain_Zarvo::Env_SetWorkColor(TColor Value, bool bSetMainColor, bool bSetRedEyeColor) {
  // Drops everything above the 24 colour bits, so 0x020000FF becomes 0x0000FF and the comparisons
  // below work on plain colours. The two flags are independent: the eye grid passes false and
  // true, the other pickers here true and false.
  Value &= 0xFFFFFF;
  if (bSetRedEyeColor) {
    RedEyeColor = RedEyeColorFromWorkColor(Value);
    if (Shape_EyeColor) Shape_EyeColor->SetColor(Value);
    // An index of -1 means no entry is selected. The grid loses its selection only if the selected
    // entry no longer matches the colour.
    if (PaletteGrid_eyecolor && PaletteGrid_eyecolor->selectedcolor() != Value) PaletteGrid_eyecolor->Setselectedindex(-1);
  }
  // A pure eye-colour change ends here, leaving PaintColor, the main grids and the edit mode as
  // they were.
  if (!bSetMainColor) return;
  PaintColor = Value;
  if (Shape_Color) {
    Shape_Color->SetColor(Value);
    // TColor keeps red in the lowest byte, so 0x4080FF reads as R: 255 G: 128 B: 64.
    Shape_Color->setToolTip(QStringLiteral("R: %1 G: %2 B: %3").arg(GetRValue(Value)).arg(GetGValue(Value)).arg(GetBValue(Value)));
  }
  // A grid whose selected entry already has this colour keeps its selection, even if the colour
  // came from elsewhere. The click handlers of the grids therefore clear the other grid
  // themselves.
  for (TPaletteGrid* g : {PaletteGrid1, PaletteGrid2})
    if (g && g->selectedcolor() != Value) g->Setselectedindex(-1);
  // After a pick in the box itself the colours are equal and the box is left alone; it is set only
  // when the colour came from another place.
  if (HSVBox1 && HSVBox1->Color() != Value) HSVBox1->SetColor(Value);
  // Choosing a working colour brings up the colour mode, except in red-eye mode, which is kept.
  // Before PageControl_EditMode exists there is nothing to switch.
  if (CurEditMode() != emColor && CurEditMode() != emRedeye && PageControl_EditMode) Env_SetCurrentEditMode(emColor);
}

void TFormMain_Zarvo::HSVBox1MouseUp(Qt::MouseButton Button, const QPoint& GlobalPos) {
  if (Button == Qt::RightButton) {
    // The menu is aimed at the shape rather than the box. As the shape is not a grid, copy, paste
    // and edit then act on the working colour.
    PaletteMenu_Target = Shape_Color;
    PopupMenu3->popup(GlobalPos);
    return;
  }
  Env_SetWorkColor(HSVBox1->Color(), true, false);
}

void TFormMain_Zarvo::HSVBox1MouseMove(Qt::MouseButtons Buttons) {
  // While dragging, only the shape follows the box as a preview; PaintColor changes on release, in
  // HSVBox1MouseUp.
  if ((Buttons & Qt::LeftButton) && Shape_Color) Shape_Color->SetColor(HSVBox1->Color());
}

void TFormMain_Zarvo::PaletteGrid1MouseUp(Qt::MouseButton Button, const QPoint& GlobalPos) {
  // Any button but the left opens the menu, even with no entry selected, so palette-wide commands
  // such as loading stay within reach.
  if (Button != Qt::LeftButton) {
    PaletteMenu_Target = PaletteGrid1;
    PopupMenu3->popup(GlobalPos);
    return;
  }
  if (PaletteGrid1->selectedindex() < 0) return;
  // Copied before the call below, which may clear the grid's selection.
  const TColor c = PaletteGrid1->selectedcolor();
  Env_SetWorkColor(c, true, false);
  // Selects the entry again in case Env_SetWorkColor dropped it, then clears the recent colours.
  // Without the second call, an equal colour selected there would leave both grids with a
  // selection.
  PaletteGrid1->Setselectedcolor(c);
  PaletteGrid2->Setselectedindex(-1);
}

void TFormMain_Zarvo::PaletteGrid2MouseUp(Qt::MouseButton Button, const QPoint& GlobalPos) {
  if (Button == Qt::RightButton) {
    // Unlike in the custom palette, a right click without a selected entry opens no menu here.
    if (PaletteGrid2->selectedindex() < 0) return;
    PaletteMenu_Target = PaletteGrid2;
    PopupMenu3->popup(GlobalPos);
    return;
  }
  if (PaletteGrid2->selectedindex() < 0) return;
  const TColor c = PaletteGrid2->selectedcolor();
  Env_SetWorkColor(c, true, false);
  PaletteGrid1->Setselectedindex(-1);
}

void TFormMain_Zarvo::PaletteGrid_eyecolorMouseUp() {
  if (PaletteGrid_eyecolor->selectedindex() < 0) return;
  const TColor c = PaletteGrid_eyecolor->selectedcolor();
  // Sets only the eye colour; the working colour and the edit mode stay unchanged.
  Env_SetWorkColor(c, false, true);
  PaletteGrid_eyecolor->Setselectedcolor(c);
}

// ------------------------------------------------------------------ the colour menu

void TFormMain_Zarvo::PopupMenu3Popup() {
  TColor c;
  const bool grid = PaletteMenu_Target == PaletteGrid1 || PaletteMenu_Target == PaletteGrid2;
  // c is only a place to receive the colour; what counts is whether the clipboard holds a valid
  // one.
  if (QAction* a = findChild<QAction*>(QStringLiteral("Paste1"))) a->setEnabled(ColorClipboard_Get(c));
  for (const char* n : {"LoadPalette1", "SavePalette1", "createpalettefromcurrentpicture1", "MakeGradientfrompalettecolors1"})
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(n))) a->setEnabled(PaletteMenu_Target == PaletteGrid1);
  // Runs after the loop, which has already enabled this entry for the custom palette alone, and
  // narrows it further: it also needs an active project.
  if (QAction* a = findChild<QAction*>(QStringLiteral("createpalettefromcurrentpicture1")))
    a->setEnabled(a->isEnabled() && Env_ProjectActive());
  // The submenu opens for both grids. On the recent colours, the four entries above are disabled,
  // while the number of entries and clearing stay available.
  if (QAction* a = findChild<QAction*>(QStringLiteral("Palette1"))) a->setEnabled(grid);
}

void TFormMain_Zarvo::ColorClipboard_Put(TColor Color) {
  auto* m = new QMimeData;
  m->setColorData(ToQColor(Color));
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  QApplication::clipboard()->setMimeData(m);
}

// Returns false and leaves Color untouched when the clipboard has no colour or an invalid one.
// Transparency is dropped, since only red, green and blue are carried over.
bool TFormMain_Zarvo::ColorClipboard_Get(TColor& Color) {
  const QMimeData* m = QApplication::clipboard()->mimeData();
  if (!m || !m->hasColor()) return false;
  const QColor q = qvariant_cast<QColor>(m->colorData());
  if (!q.isValid()) return false;
  Color = RGB(q.red(), q.green(), q.blue());
  return true;
}

void TFormMain_Zarvo::Copy1Click() {
  // For a grid, the selected entry is copied, and with none selected nothing happens; it does not
  // fall back to the working colour. Any other target gives a null cast and copies PaintColor.
  if (auto* g = dynamic_cast<TPaletteGrid*>(PaletteMenu_Target)) {
    if (g->selectedindex() >= 0) ColorClipboard_Put(g->selectedcolor());
    return;
  }
  ColorClipboard_Put(PaintColor);
}

void TFormMain_Zarvo::Paste1Click() {
  TColor c;
  if (!ColorClipboard_Get(c)) {
    statusBar()->showMessage(QStringLiteral("Nothing to paste: the clipboard holds no colour"), 8000);
    return;
  }
  // Pasting into a grid replaces the selected entry and leaves the working colour alone; without a
  // selection the paste does nothing.
  if (auto* g = dynamic_cast<TPaletteGrid*>(PaletteMenu_Target)) {
    if (g->selectedindex() >= 0) {
      g->Setonecolor(g->selectedindex(), c, true);
      g->Setselectedcolor(c);
    }
    return;
  }
  Env_SetWorkColor(c, true, false);
}

void TFormMain_Zarvo::Change1Click() {
  auto* g = dynamic_cast<TPaletteGrid*>(PaletteMenu_Target);
  // A grid with no selected entry has nothing to edit, so it returns before a dialog appears. A
  // null g means the working colour is being edited.
  if (g && g->selectedindex() < 0) return;
  TColor c = g ? g->selectedcolor() : PaintColor;
  bool ok = false;
  if (OnChooseColor) {
    ok = OnChooseColor(c);
  } else {
    const QColor q = QColorDialog::getColor(ToQColor(c), this);
    ok = q.isValid();
    if (ok) c = RGB(q.red(), q.green(), q.blue());
  }
  if (!ok) return;
  if (g) {
    g->Setonecolor(g->selectedindex(), c, true);
    g->Setselectedcolor(c);
  } else {
    Env_SetWorkColor(c, true, false);
  }
}

void TFormMain_Zarvo::ChangenumberofColors1Click() {
  const bool recent = PaletteMenu_Target == PaletteGrid2;
  // Any target other than the recent colours means the custom palette. The limits follow the same
  // choice: 8 to 24 entries for recent colours, 16 to 256 for the custom palette.
  TPaletteGrid* g = recent ? PaletteGrid2 : PaletteGrid1;
  TInputQueryOptions o;
  o.Caption = "Palette Colors";
  o.ValueCaption = "Entries";
  o.MinValue = recent ? 8 : 16;
  o.MaxValue = recent ? 24 : 256;
  o.Increment = 1;
  o.Value = g->NumberOfColors();
  QPoint pt(Unset_Value, Unset_Value);
  if (!InputQuery_Value(o, pt, sp_center)) return;
  // Rounds first and clamps after, so in the custom palette 40.3 gives 40 and 300 gives 256. The
  // limits are cast because std::clamp needs all three arguments to have one type.
  g->SetNumberOfColors(std::clamp(static_cast<int32_t>(std::nearbyint(o.Value)), int32_t(o.MinValue), int32_t(o.MaxValue)));
}

void TFormMain_Zarvo::Clear1Click() {
  // Only an explicit Yes clears; any other answer, including closing the question, leaves the
  // palette as it is.
  if (Ask("Clear the colors in this palette?", mtConfirmation, MsgDlgButtons({mbYes, mbNo})) != mrYes) return;
  (PaletteMenu_Target == PaletteGrid2 ? PaletteGrid2 : PaletteGrid1)->Clear();
}

void TFormMain_Zarvo::LoadPalette1Click() {
  std::string file;
  // The first argument tells the hook whether to save: false here, true in SavePalette1Click. An
  // empty name, which the Qt dialog returns on cancel, ends the command.
  if (OnChoosePaletteFile)
    file = OnChoosePaletteFile(false, Folder_Palettes);
  else
    file = QFileDialog::getOpenFileName(this, QStringLiteral("Load a Color Palette"), QString::fromStdString(Folder_Palettes),
                                        QString::fromStdString(FileFilter_ToQt(PaletteFileFilter)))
               .toStdString();
  if (file.empty()) return;
  try {
    // The grid reads the whole file before it replaces a colour: a bad file changes nothing.
    PaletteGrid1->LoadColorsfromFile(file);
  } catch (const std::exception& E) {
    Ask(std::string("The palette file could not be read: ") + E.what(), mtError, MsgDlgButtons({mbOK}));
    return;
  }
  // Reached only after a successful load, and turns to the palette page so the new colours are in
  // view.
  if (PageControl2) PageControl2->setCurrentIndex(1);
}

void TFormMain_Zarvo::SavePalette1Click() {
  std::string file;
  if (OnChoosePaletteFile)
    file = OnChoosePaletteFile(true, Folder_Palettes);
  else
    file = QFileDialog::getSaveFileName(this, QStringLiteral("Save a Color Palette"), QString::fromStdString(Folder_Palettes),
                                        QString::fromStdString(FileFilter_ToQt(PaletteFileFilter)))
               .toStdString();
  if (file.empty()) return;
  try {
    PaletteGrid1->SaveColorstoFile(file);
  } catch (const std::exception& E) {
    Ask(std::string("The palette file could not be written: ") + E.what(), mtError, MsgDlgButtons({mbOK}));
  }
}

void TFormMain_Zarvo::MakeGradientfrompalettecolors1Click() {
  // The window is shown before CurrentGradient is tested, so it appears even if there is no
  // gradient to fill.
  ShowGradientsWindow();
  if (!CurrentGradient || PaletteGrid1->NumberOfColors() <= 0) return;
  std::vector<int32_t> values;
  for (TColor c : PaletteGrid1->colors()) values.push_back(static_cast<int32_t>(c & 0xFFFFFF));
  CurrentGradient->BeginUpdate();
  // The second argument is the index of the last colour, so 16 entries pass 15. The check for an
  // empty palette above keeps it from becoming -1.
  CurrentGradient->Color().Keys().Define(values, static_cast<int32_t>(values.size()) - 1);
  CurrentGradient->EndUpdate();
  // The window is refreshed after EndUpdate, when the new keys are complete.
  if (FormGradients) FormGradients->RefreshFromGradient();
}

// ------------------------------------------------------------------ "THIS COLOR"

void TFormMain_Zarvo::MakeSelectionbyColor1Click() {
  // Has to come first, because the next line overwrites PaintColor with the colour under the
  // mouse.
  Env_AddColorToPalette(PaintColor);
  Env_SetWorkColor(Mouse_PixelColor, true, false);
  Specialselection(10);
}

void TFormMain_Zarvo::SmoothColor1Click() {
  // Tested before the colour changes, so an unavailable command leaves the working colour as it
  // was.
  if (!CommandCode_Available(TZarvo_CommandKind::OneClick, 53)) return;
  Env_SetWorkColor(Mouse_PixelColor, true, false);
  onetouchprocess_NORMAL(53);
}

void TFormMain_Zarvo::RemoveColorCast1Click() {
  if (!CorrectionsColorsLauncher()) return;
  const TColor p = Mouse_PixelColor;
  Env_SetWorkColor(p, true, false);
  // Asks for p to be calibrated to the grey that BE_ColorToAverageGray gives for it; the working
  // colour has already become p.
  CorrectionsColorsLauncher()(*this, ck_Calibrate, p, BE_ColorToAverageGray(p));
}

void TFormMain_Zarvo::ReplaceColor1Click() {
  if (!CorrectionsColorsLauncher()) return;
  // Both colours are read up front: c is the old working colour that replaces p, and the last line
  // overwrites PaintColor with p after the launch.
  const TColor p = Mouse_PixelColor, c = PaintColor;
  CorrectionsColorsLauncher()(*this, ck_ReplaceColor, p, c);
  Env_SetWorkColor(p, true, false);
}

void TFormMain_Zarvo::CalibrateColor1Click() {
  if (!CorrectionsColorsLauncher()) return;
  // The working colour serves as the calibration target and is not changed, unlike in the
  // neighbouring commands.
  CorrectionsColorsLauncher()(*this, ck_Calibrate, Mouse_PixelColor, PaintColor);
}

void TFormMain_Zarvo::SetasWhitePoint1Click() {
  if (!CommandCode_Available(TZarvo_CommandKind::OneClick, 44)) return;
  Env_SetWorkColor(Mouse_PixelColor, true, false);
  onetouchprocess_NORMAL(44);
}

void TFormMain_Zarvo::SetasBlackPoint1Click() {
  if (!CommandCode_Available(TZarvo_CommandKind::OneClick, 51)) return;
  Env_SetWorkColor(Mouse_PixelColor, true, false);
  onetouchprocess_NORMAL(51);
}

// ------------------------------------------------------------------ gradients and textures windows

void TFormMain_Zarvo::ShowGradientsWindow() {
  Env_FloatingWindow_SetVisible(true, "TFormGradients", true);
  // The lookup can return null, so the window is raised only if it was found.
  if (TZarvo_ToolWindow* f = Env_FloatingWindow_Find("TFormGradients")) f->raise();
}

void TFormMain_Zarvo::ShowTexturesWindow(int32_t xPos, int32_t yPos) {
  // An xPos of -1234 means the caller gives no position; yPos is not checked for it. The window is
  // moved only if a position was given and floating windows are not anchored, so (200, 100) is
  // ignored while they are.
  Env_FloatingWindow_SetVisible(true, "TFormTexture", xPos == -1234);
  TZarvo_ToolWindow* f = Env_FloatingWindow_Find("TFormTexture");
  if (!f) return;
  if (xPos != -1234 && !FloatingWindowsAnchored) f->move(xPos, yPos);
  f->raise();
}
