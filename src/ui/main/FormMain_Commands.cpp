// The Edit, Selection, Layer and Object menus: copying and pasting through the clipboard, cropping
// and resizing to the work area, going back to the first-loaded picture, selecting all or a
// layer's alpha, new, duplicated, deleted, merged, moved, aligned and grouped layers, text-layer
// order, and the objects' imports, exports and repository.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QStatusBar>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "FormMain_CommandTable.h"
#include "FormMain_Zarvo.h"
#include "FormLayers.h"
#include "FormObjectRedefine.h"
#include "InputQueries.h"
#include "LongWork.h"
#include "editor/core/Zarvo_Editor_Clipboard.h"
#include "editor/core/Zarvo_Editor_GlobalOptions.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

// These four helpers answer 0 when no project is open, so they can be called before the project
// check. Image and text layers are numbered from 1, and image layer 0 is the background; a count
// of 0 therefore turns a range such as 1..NumLayers() into an empty one.
int32_t NumLayers() { return CurProject ? CurProject->numlayers() : 0; }
int32_t NumTexts() { return CurProject ? CurProject->numscritte() : 0; }
int32_t ActiveLayer() { return CurProject ? CurProject->activelayer() : 0; }
int32_t ActiveText() { return CurProject ? CurProject->activestring() : 0; }

// Right and Bottom are exclusive here: on an 800 x 600 picture the work area becomes 0, 0, 800,
// 600 and the last covered pixel is 799, 599. Commands that consumed the work area call this
// afterwards, so that the next command starts from the full picture.
void ResetWorkAreaToPicture() {
  if (!CurOutput) return;
  WorkArea = TRect{0, 0, CurOutput->Back_BMP()->Width(), CurOutput->Back_BMP()->Height()};
}

// The undo entry just recorded heads the series the following entries join, so that one undo
// takes the whole command back.
int32_t StartUndoSeries() {
  // Undo_Idx must still point at the entry just recorded, so this has to be called straight after
  // Undo_Save. An index outside 1..Undo_MaxEntries marks nothing but is returned as it is.
  const int32_t head = CurProject->Undo_Idx;
  if (head >= 1 && head <= Undo_MaxEntries) {
    TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(head)];
    // The head names itself as the head of its series, so it carries the same index as the entries
    // that join it later.
    e.BelongsToSeries = true;
    e.SeriesHead_Idx = head;
  }
  return head;
}

// Qt keeps override cursors on a stack, so each set needs its own restore. Tying the pair to a
// scope restores the cursor on an early return or an exception too, and nested use stays balanced.
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// ------------------------------------------------------------------ actions and menus

QAction* TFormMain_Zarvo::AddCommand(QMenu* Menu, const char* Name, const QString& Caption,
                                     void (TFormMain_Zarvo::*Handler)(), const QKeySequence& Shortcut) {
  // The form owns the action and the menu merely shows it. That is why an action can be taken out
  // of a menu and put back elsewhere, or sit in a toolbar as well, without being deleted.
  auto* a = new QAction(Caption, this);
  a->setObjectName(QString::fromLatin1(Name));
  if (!Shortcut.isEmpty()) a->setShortcut(Shortcut);
  // The handler runs inside this wrapper because an exception must not escape into Qt's event
  // loop. The undo step is declared outside the try, so it stays open until the handler has ended
  // and any error message has been answered.
  connect(a, &QAction::triggered, this, [this, Handler] {
    // Whatever the command records is one undo step.
    TZarvo_UndoStep step;
    try {
      (this->*Handler)();
    } catch (const EAbort&) {
      // a command that ended quietly after its own message
    } catch (const std::exception& E) {
      Ask(E.what(), mtError, MsgDlgButtons({mbOK}));
    }
  });
  // A command registered with a null menu appears in no menu and is reached through CommandAction
  // or its object name, as the two ToolButton_ShowLayer actions are.
  if (Menu) Menu->addAction(a);
  // Registering a name a second time replaces the earlier action in the table, so names have to
  // stay unique across the menus.
  fCommandActions[Name] = a;
  return a;
}

// An unknown name gives nullptr. Most callers test for it, but Modifica2Click and Maschera1Click
// use the result directly, so the names they ask for must stay registered in
// CreateActions_Commands.
QAction* TFormMain_Zarvo::CommandAction(const char* Name) const {
  const auto it = fCommandActions.find(Name);
  return it == fCommandActions.end() ? nullptr : it->second;
}

// The names given here are the keys the rest of the form works with: ImageLayer1Click,
// TextLayer1Click and Env_CheckClipboard_Interface look commands up by these exact strings.
// Because those lookups skip a name they don't find, renaming a command here without renaming it
// there silently stops its enabling and disabling.
void TFormMain_Zarvo::CreateActions_Commands() {
  using F = TFormMain_Zarvo;
  // The name goes on the submenu and on its menu action alike, so a search by name finds either
  // type. ImageLayer1Click depends on the QMenu's name when it greys a whole submenu.
  auto sub = [](QMenu* Parent, const char* Name, const QString& Caption) {
    QMenu* m = Parent->addMenu(Caption);
    m->setObjectName(QString::fromLatin1(Name));
    m->menuAction()->setObjectName(QString::fromLatin1(Name));
    return m;
  };

  // ---- File > New from a layer or an object, beside the other new pictures
  QMenu* fileNew = findChild<QMenu*>(QStringLiteral("MenuNew"));
  // The New submenu is looked up rather than created, so it must exist by now for its items to
  // join it. If it is not found, the two commands go at the end of the File menu instead.
  if (fileNew) {
    // Its items follow the layer and the object as the File menu's own did.
    connect(fileNew, &QMenu::aboutToShow, this, [this] { File1Click(); });
  } else {
    fileNew = MainMenu(QStringLiteral("&File"));
  }
  QAction* newFromScanner = findChild<QAction*>(QStringLiteral("MenuItem_File_New_Scanner"));
  QAction* newFromLayer = AddCommand(fileNew, "MenuItem_File_New_FromLAyer", QStringLiteral("From Current Layer"),
                                     &F::MenuItem_File_New_FromLAyerClick);
  QAction* newFromObject = AddCommand(fileNew, "MenuItem_File_New_FromObject", QStringLiteral("From Current Object"),
                                      &F::MenuItem_File_New_FromObjectClick);
  // AddCommand has appended both items at the end of the menu, so they are taken out and inserted
  // again at their place. Without a scanner item in this menu they simply stay at the end.
  if (newFromScanner && fileNew->actions().contains(newFromScanner)) {
    // Before the acquisitions, after the screenshot.
    fileNew->removeAction(newFromLayer);
    fileNew->removeAction(newFromObject);
    QAction* sep = nullptr;
    const QList<QAction*> items = fileNew->actions();
    const qsizetype at = items.indexOf(newFromScanner);
    // If a separator stands right before the scanner item, the insertion point is that separator,
    // so the separator keeps dividing the two groups. With screenshot, separator, scanner at 0, 1,
    // 2, the scanner is at 2, item 1 is a separator, and the new items land between screenshot and
    // separator.
    if (at > 0 && items[at - 1]->isSeparator()) sep = items[at - 1];
    fileNew->insertActions(sep ? sep : newFromScanner, {newFromLayer, newFromObject});
  }

  // ---- Edit
  QMenu* edit = MainMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("Modifica2"));
  connect(edit, &QMenu::aboutToShow, this, [this] { Modifica2Click(); });
  QAction* undo = AddCommand(edit, "Undo2", QStringLiteral("Undo"), &F::Undo2Click, QKeySequence::Undo);
  // The platform's redo keys where they are free: Ctrl+Y restores the original background.
  QAction* redo = AddCommand(edit, "Redo2", QStringLiteral("Redo"), &F::Redo2Click, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  // Both start disabled because nothing has been recorded yet; Env_EnableDisable_UndoRedo sets
  // them from the undo state later.
  undo->setEnabled(false);
  redo->setEnabled(false);
  // The toolbar shares the very same QAction objects with the menu, so one setEnabled call changes
  // both places.
  if (ToolBar_MenuFile) ToolBar_MenuFile->addActions({undo, redo});
  edit->addSeparator();
  AddCommand(edit, "Copia1", QStringLiteral("Copy"), &F::Copia1Click, QKeySequence(QStringLiteral("Ctrl+C")));
  AddCommand(edit, "Taglia1", QStringLiteral("Cut"), &F::Taglia1Click, QKeySequence(QStringLiteral("Ctrl+X")));
  // Ctrl+V belongs to "New Layer From Current Object".
  AddCommand(edit, "PastefromClipboard1", QStringLiteral("Paste"), &F::PastefromClipboard1Click);
  QMenu* special = sub(edit, "CopySpecial1", QStringLiteral("Copy Special"));
  // Ctrl+L belongs to "New Blank Layer..": one key cannot start two commands.
  AddCommand(special, "menu_Edit_CopySpecial_CurrentImageLayer", QStringLiteral("from Current Image Layer"),
             &F::menu_Edit_CopySpecial_CurrentImageLayerClick);
  AddCommand(special, "menu_Edit_CopySpecial_TillImgLayer", QStringLiteral("from Stack up-to Current Image Layer"),
             &F::menu_Edit_CopySpecial_TillImgLayerClick);
  AddCommand(special, "menu_Edit_CopySpecial_TillTextLayer", QStringLiteral("from Stack up-to Current Text Layer"),
             &F::menu_Edit_CopySpecial_TillTextLayerClick);
  AddCommand(edit, "CopytoExporttoOtherProgram1", QStringLiteral("Copy to Export to Other Program"),
             &F::CopytoExporttoOtherProgram1Click, QKeySequence(QStringLiteral("Ctrl+K")));
  edit->addSeparator();
  AddCommand(edit, "CropBackground1", QStringLiteral("Crop to Work Area"), &F::CropBackground1Click,
             QKeySequence(QStringLiteral("Ctrl+A")));
  AddCommand(edit, "ResizetoWorkArea1", QStringLiteral("Resize to Work Area"), &F::ResizetoWorkArea1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+A")));
  AddCommand(edit, "Modifica1", QStringLiteral("Rescale Project.."), &F::Modifica1Click,
             QKeySequence(QStringLiteral("Ctrl+R")));
  AddCommand(edit, "ResizeCanvas1", QStringLiteral("Change Canvas Size.."), &F::ResizeCanvas1Click);
  edit->addSeparator();
  AddCommand(edit, "Revert1", QStringLiteral("Restore Original Background"), &F::Revert1Click,
             QKeySequence(QStringLiteral("Ctrl+Y")));
  AddCommand(edit, "menu_RestoreOriginalOnNewLayer", QStringLiteral("Restore Original Picture on New Layer"),
             &F::menu_RestoreOriginalOnNewLayerClick);

  // ---- Selection
  QMenu* selection = MainMenu(QStringLiteral("&Selection"));
  selection->setObjectName(QStringLiteral("Maschera1"));
  connect(selection, &QMenu::aboutToShow, this, [this] { Maschera1Click(); });
  AddCommand(selection, "SelectAll1", QStringLiteral("Select All (within Work Area)"), &F::SelectAll1Click,
             QKeySequence(QStringLiteral("Alt+A")));
  AddCommand(selection, "SelectCurrentLayerMask1", QStringLiteral("Select Layer's Alpha channel"),
             &F::SelectCurrentLayerMask1Click, QKeySequence(QStringLiteral("Alt+L")));
  AddCommand(selection, "Salva1", QStringLiteral("Export.."), &F::Salva1Click);
  selection->addSeparator();
  AddCommand(selection, "Disattiva1", QStringLiteral("Disable"), &F::Disattiva1Click,
             QKeySequence(QStringLiteral("Alt+D")));
  AddCommand(selection, "Inverti1", QStringLiteral("Invert"), &F::Inverti1Click, QKeySequence(QStringLiteral("Alt+I")));
  AddCommand(selection, "UndoSelection", QStringLiteral("Undo"), &F::UndoSelectionClick,
             QKeySequence(QStringLiteral("Alt+U")));
  AddCommand(selection, "RedoSelection", QStringLiteral("Redo"), &F::RedoSelectionClick,
             QKeySequence(QStringLiteral("Alt+R")));
  AddCommand(selection, "Applicasfumatura1", QStringLiteral("Apply Feather .."), &F::Applicasfumatura1Click,
             QKeySequence(QStringLiteral("Alt+F")));
  AddCommand(selection, "Ridefinisci1", QStringLiteral("Transform.."), &F::SelectionTransform_Open,
             QKeySequence(QStringLiteral("Alt+T")));

  // ---- Layer
  QMenu* layer = MainMenu(QStringLiteral("&Layer"));
  layer->setObjectName(QStringLiteral("ImageLayer1"));
  connect(layer, &QMenu::aboutToShow, this, [this] { ImageLayer1Click(); });
  AddCommand(layer, "BlankLayer1", QStringLiteral("New Blank Layer.."), &F::BlankLayer1Click,
             QKeySequence(QStringLiteral("Ctrl+L")));
  QMenu* newFrom = sub(layer, "NewFrom1", QStringLiteral("New From"));
  AddCommand(newFrom, "FromCurrentObject1", QStringLiteral("Current Object"), &F::FromCurrentObject1Click,
             QKeySequence(QStringLiteral("Ctrl+V")));
  AddCommand(newFrom, "FromBackground1", QStringLiteral("Background"), &F::FromBackground1Click);
  AddCommand(newFrom, "FromCurrentTextLayer1", QStringLiteral("Current Text Layer"), &F::FromCurrentTextLayer1Click);
  AddCommand(newFrom, "FromCurrentLayer1", QStringLiteral("Current Layer"), &F::FromCurrentLayer1Click);
  QMenu* import = sub(layer, "ImportLayers1", QStringLiteral("Import"));
  AddCommand(import, "menu_Layer_Img_ImportPic", QStringLiteral("Any Picture.."), &F::menu_Layer_Img_ImportPicClick);
  AddCommand(import, "ZarvoObjectFiles1", QStringLiteral("Zarvo Object Files.."), &F::ZarvoObjectFiles1Click);
  AddCommand(import, "menu_Layer_Img_Import32BitPNG", QStringLiteral("32 bits PNG files.."),
             &F::menu_Layer_Img_Import32BitPNGClick);
  AddCommand(import, "menu_Layer_Img_ImportPSD", QStringLiteral("PSD files.."), &F::menu_Layer_Img_ImportPSDClick);
  AddCommand(import, "menu_Layer_Img_Import32BitPNGFrame", QStringLiteral("Picture Frames (32 bits PNG).."),
             &F::menu_Layer_Img_Import32BitPNGFrameClick);
  AddCommand(import, "menu_Layer_Img_ImportPSDFrame", QStringLiteral("Picture Frames (PSD).."),
             &F::menu_Layer_Img_ImportPSDFrameClick);
  layer->addSeparator();
  AddCommand(layer, "Rename1", QStringLiteral("Rename.."), &F::Rename1Click);
  AddCommand(layer, "Duplicate1", QStringLiteral("Duplicate"), &F::Duplicate1Click,
             QKeySequence(QStringLiteral("Ctrl+D")));
  AddCommand(layer, "Delete1", QStringLiteral("Delete"), &F::Delete1Click);
  AddCommand(layer, "MergewithBackground1", QStringLiteral("Merge with Background"), &F::MergewithBackground1Click);
  AddCommand(layer, "CopytoObject1", QStringLiteral("Copy to Object"), &F::CopytoObject1Click);
  AddCommand(layer, "AddtoObjectsRepository1", QStringLiteral("Add to Objects Repository"),
             &F::AddtoObjectsRepository1Click);
  QMenu* exportTo = sub(layer, "ExportLayer1", QStringLiteral("Export"));
  AddCommand(exportTo, "menu_Layer_ExportOBF", QStringLiteral("Zarvo Object File"), &F::menu_Layer_ExportOBFClick);
  AddCommand(exportTo, "menu_Layer_Export32BitPNG", QStringLiteral("32 bits PNG File"),
             &F::menu_Layer_Export32BitPNGClick);
  AddCommand(exportTo, "menu_Layer_Export32BitBMP", QStringLiteral("32 bits BMP File"),
             &F::menu_Layer_Export32BitBMPClick);
  QMenu* alpha = sub(layer, "AlphaChannel1", QStringLiteral("ALPHA CHANNEL"));
  static const std::pair<const char*, const char*> alphaItems[] = {
      {"menuitem_AlphaChannel_NoOption", "(No Option)"},
      {"menuitem_AlphaChannel_Invert", "Invert.."},
      {"menuitem_AlphaChannel_Fill", "Fill.."},
      {"menuitem_AlphaChannel_Gradient", "Transparence Gradient.."},
      {"menuitem_AlphaChannel_Feather", "Feather.."},
      {"menuitem_AlphaChannel_ShapeGeom", "Apply Shape (Geometric).."},
      {"menuitem_AlphaChannel_ShapeFromFile", "Apply Shape (From File).."}};
  // These items pass an argument, which AddCommand's handlers cannot take, so they are connected
  // and entered in the table by hand. The first passes -12345 and the others count from 0:
  // "Feather.." is at i = 4 and passes 3. The order of the table thus fixes what the editor
  // receives, and the loop's 7 must match its length.
  for (int32_t i = 0; i < 7; ++i) {
    QAction* a = alpha->addAction(QString::fromLatin1(alphaItems[i].second));
    a->setObjectName(QString::fromLatin1(alphaItems[i].first));
    const int32_t idx = i == 0 ? -12345 : i - 1;
    connect(a, &QAction::triggered, this, [this, idx] { OpenAlphaChannelEditor(idx); });
    fCommandActions[alphaItems[i].first] = a;
  }
  QMenu* position = sub(layer, "Position1", QStringLiteral("Position"));
  AddCommand(position, "AlignCenter1", QStringLiteral("Center"), &F::AlignCenter1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+C")));
  AddCommand(position, "CenterHorizontally1", QStringLiteral("Center Horizontally"), &F::CenterHorizontally1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+H")));
  AddCommand(position, "CenterVertically1", QStringLiteral("Center Vertically"), &F::CenterVertically1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+V")));
  AddCommand(position, "Alignleft1", QStringLiteral("Align Left"), &F::Alignleft1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+L")));
  AddCommand(position, "AlignRight1", QStringLiteral("Align Right"), &F::AlignRight1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+R")));
  AddCommand(position, "AlignTop1", QStringLiteral("Align Top"), &F::AlignTop1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+T")));
  AddCommand(position, "AlignBottom1", QStringLiteral("Align Bottom"), &F::AlignBottom1Click,
             QKeySequence(QStringLiteral("Shift+Ctrl+B")));
  AddCommand(position, "AligntoTopLeft1", QStringLiteral("Align Top-Left"), &F::AligntoTopLeft1Click);
  AddCommand(position, "AlignTopRight1", QStringLiteral("Align Top-Right"), &F::AlignTopRight1Click);
  AddCommand(position, "AligntoBottomLeft1", QStringLiteral("Align Bottom-Left"), &F::AligntoBottomLeft1Click);
  AddCommand(position, "AligntoBottomRight1", QStringLiteral("Align Bottom-Right"), &F::AligntoBottomRight1Click);
  QMenu* order = sub(layer, "Order1", QStringLiteral("Order"));
  AddCommand(order, "BringtoFront1", QStringLiteral("Bring to Front"), &F::BringtoFront1Click);
  AddCommand(order, "SendtoBack1", QStringLiteral("Send to Back"), &F::SendtoBack1Click);
  AddCommand(order, "UpOneLevel1", QStringLiteral("One Level Up"), &F::UpOneLevel1Click);
  AddCommand(order, "DownOneLevel1", QStringLiteral("One Level Down"), &F::DownOneLevel1Click);
  QMenu* merge = sub(layer, "Merge1", QStringLiteral("Merge"));
  AddCommand(merge, "menu_Layers_Merge_All", QStringLiteral("Images and Texts"), &F::menu_Layers_Merge_AllClick);
  AddCommand(merge, "menu_Layers_Merge_All_Img", QStringLiteral("Only Image Layers"),
             &F::menu_Layers_Merge_All_ImgClick);
  AddCommand(merge, "menu_Layers_Merge_All_Upto_CurrentImg", QStringLiteral("All Layers Up To Current Image Layer"),
             &F::menu_Layers_Merge_All_Upto_CurrentImgClick);
  AddCommand(merge, "menu_Layers_Merge_All_UpTo_CurrentText", QStringLiteral("All Layers Up To Current Text Layer"),
             &F::menu_Layers_Merge_All_UpTo_CurrentTextClick);
  AddCommand(layer, "HideAll1", QStringLiteral("Hide All"), &F::HideAll1Click);
  AddCommand(layer, "ShowAll1", QStringLiteral("Show All"), &F::ShowAll1Click);
  AddCommand(layer, "DeleteAll1", QStringLiteral("Delete All !"), &F::DeleteAll1Click);
  layer->addSeparator();
  AddCommand(layer, "grouplayers1", QStringLiteral("New Group.."), &F::grouplayers1Click,
             QKeySequence(QStringLiteral("F11")));
  QMenu* group = sub(layer, "CurrentGroup1", QStringLiteral("Current Group"));
  AddCommand(group, "Ungroup1", QStringLiteral("Ungroup"), &F::Ungroup1Click);
  AddCommand(group, "Redefine1", QStringLiteral("Redefine Owned Layers.."), &F::Redefine1Click);
  QMenu* gpos = sub(group, "GroupPosition1", QStringLiteral("Position"));
  AddCommand(gpos, "Group_AligntotheLeft1", QStringLiteral("Align Left"), &F::Group_AligntotheLeft1Click);
  AddCommand(gpos, "Group_AligntotheRight", QStringLiteral("Align Right"), &F::Group_AligntotheRightClick);
  AddCommand(gpos, "Group_Aligntothetop", QStringLiteral("Align Top"), &F::Group_AligntothetopClick);
  AddCommand(gpos, "Group_AligntotheBottom", QStringLiteral("Align Bottom"), &F::Group_AligntotheBottomClick);
  AddCommand(gpos, "Group_CenterHorizontally1", QStringLiteral("Center Horizontally"),
             &F::Group_CenterHorizontally1Click);
  AddCommand(gpos, "Group_CenterVertically1", QStringLiteral("Center Vertically"), &F::Group_CenterVertically1Click);
  AddCommand(gpos, "Group_Center1", QStringLiteral("Center"), &F::Group_Center1Click);
  QMenu* gops = sub(group, "GroupOperations1", QStringLiteral("Operations"));
  AddCommand(gops, "MergeGroupWithBackground1", QStringLiteral("Merge Group With Background"),
             &F::MergeGroupWithBackground1Click);
  AddCommand(gops, "FlattenGroup1", QStringLiteral("Flatten Group"), &F::FlattenGroup1Click);
  AddCommand(gops, "Group_SpaceEquallyHorizontally1", QStringLiteral("Space Equally Horizontally"),
             &F::Group_SpaceEquallyHorizontally1Click);
  AddCommand(gops, "Group_SpaceEquallyVertically1", QStringLiteral("Space Equally Vertically"),
             &F::Group_SpaceEquallyVertically1Click);
  AddCommand(gops, "Group_AlignEdgestoLeftmost1", QStringLiteral("Align Edges with Leftmost"),
             &F::Group_AlignEdgestoLeftmost1Click);
  AddCommand(gops, "Group_AlignEdgestoRightmost1", QStringLiteral("Align Edges with Rightmost"),
             &F::Group_AlignEdgestoRightmost1Click);
  AddCommand(gops, "Group_AlignEdgestoTopmost1", QStringLiteral("Align Edges with Topmost"),
             &F::Group_AlignEdgestoTopmost1Click);
  AddCommand(gops, "Group_AlignEdgestoBottommost1", QStringLiteral("Align Edges with Bottommost"),
             &F::Group_AlignEdgestoBottommost1Click);
  AddCommand(gops, "DeleteAllLayerinGroup1", QStringLiteral("Delete All Layer in Group.."),
             &F::DeleteAllLayerinGroup1Click);
  AddCommand(group, "AllLayersinGroupVisible1", QStringLiteral("All Layers in Group Visible"),
             &F::AllLayersinGroupVisible1Click);
  AddCommand(group, "AllLayersinGroupInvisible1", QStringLiteral("All Layers in Group Invisible"),
             &F::AllLayersinGroupInvisible1Click);
  QMenu* text = sub(layer, "TextLayer1", QStringLiteral("Text Layer"));
  connect(text, &QMenu::aboutToShow, this, [this] { TextLayer1Click(); });
  AddCommand(text, "BringtoFront2", QStringLiteral("Bring to Front"), &F::BringtoFront2Click);
  AddCommand(text, "SendtoBack2", QStringLiteral("Send to Back"), &F::SendtoBack2Click);
  AddCommand(text, "UpOneLevel2", QStringLiteral("Up One Level"), &F::UpOneLevel2Click);
  AddCommand(text, "DownOneLevel2", QStringLiteral("Down One Level"), &F::DownOneLevel2Click);
  AddCommand(text, "Duplicate2", QStringLiteral("Duplicate"), &F::Duplicate2Click);
  AddCommand(text, "ConverttoImageLayer1", QStringLiteral("Convert to Image Layer"), &F::ConverttoImageLayer1Click);
  AddCommand(text, "Delete2", QStringLiteral("Delete"), &F::Delete2Click);
  layer->addSeparator();
  AddCommand(layer, "menuPopupRight_LayerTool_Resize", QStringLiteral("Resize / Move Layer"),
             &F::menuPopupRight_LayerTool_ResizeClick);
  AddCommand(layer, "menuPopupRight_LayerTool_Rotate", QStringLiteral("Rotate Layer"),
             &F::menuPopupRight_LayerTool_RotateClick);
  AddCommand(layer, "menuPopupRight_LayerTool_Transform", QStringLiteral("Transform Layer"),
             &F::menuPopupRight_LayerTool_TransformClick);
  // The command has a place in the Layer menu but starts hidden as well as disabled, so code that
  // begins or ends a layer operation has to change both states.
  QAction* apply = AddCommand(layer, "button_applyresize", QStringLiteral("Apply"), &F::button_applyresizeClick);
  apply->setToolTip(QStringLiteral("Apply the current Resize Operation"));
  // Offered only while a resize, rotation or transform waits to be applied.
  apply->setEnabled(false);
  apply->setVisible(false);
  AddCommand(nullptr, "ToolButton_ShowLayer_Img", QStringLiteral("Image Layers"), &F::ToolButton_ShowLayer_ImgClick);
  AddCommand(nullptr, "ToolButton_ShowLayer_Text", QStringLiteral("Text Layers"), &F::ToolButton_ShowLayer_TextClick);

  // ---- Object
  QMenu* object = MainMenu(QStringLiteral("&Object"));
  object->setObjectName(QStringLiteral("Oggetto1"));
  // This menu prepares itself in place instead of through a method of the form. Index -1 means the
  // current object here and in the other object calls, and promoting needs that object to hold
  // something.
  connect(object, &QMenu::aboutToShow, this, [this] {
    CheckLayer_FreeFromOperations();
    if (QAction* a = CommandAction("menu_Object_PromoteToLayer"))
      a->setEnabled(ObjectContainer && !ObjectContainer->IsEmpty(-1));
  });
  AddCommand(object, "menu_Object_PromoteToLayer", QStringLiteral("Promote to Layer"),
             &F::menu_Object_PromoteToLayerClick);
  AddCommand(object, "menu_Object_Resize", QStringLiteral("Redefine.."), &F::menu_Object_ResizeClick);
  AddCommand(object, "CurrentLayer1", QStringLiteral("From Current Layer"), &F::CurrentLayer1Click);
  AddCommand(object, "Copying1", QStringLiteral("From Copy"), &F::Copying1Click);
  QMenu* oimport = sub(object, "ObjectImportFrom1", QStringLiteral("Import From"));
  AddCommand(oimport, "menu_Object_ImportOBZ", QStringLiteral("Zarvo Object files.."), &F::menu_Object_ImportOBZClick);
  AddCommand(oimport, "menu_Object_ImportClipart", QStringLiteral("Transparent Cliparts.."),
             &F::menu_Object_ImportClipartClick);
  AddCommand(oimport, "menu_Object_ImportPIC", QStringLiteral("Any Picture.."), &F::menu_Object_ImportPICClick);
  AddCommand(oimport, "menu_Object_Import32bitPNG", QStringLiteral("32 bits PNG files.."),
             &F::menu_Object_Import32bitPNGClick);
  AddCommand(oimport, "menu_Object_Import32bitBMP", QStringLiteral("32 bits BMP files.."),
             &F::menu_Object_Import32bitBMPClick);
  AddCommand(oimport, "menu_Object_ImportPSD", QStringLiteral("PSD files.."), &F::menu_Object_ImportPSDClick);
  AddCommand(oimport, "menu_Object_ImportClipBoard", QStringLiteral("Clipboard"), &F::menu_Object_ImportClipBoardClick);
  QMenu* oexport = sub(object, "ObjectExportTo1", QStringLiteral("Export To"));
  AddCommand(oexport, "menu_Object_ExportObz", QStringLiteral("Zarvo object file"), &F::menu_Object_ExportObzClick);
  AddCommand(oexport, "menu_Object_Export32BitPNG", QStringLiteral("32 Bits PNG file"),
             &F::menu_Object_Export32BitPNGClick);
  AddCommand(oexport, "menu_Object_Export32BitBMP", QStringLiteral("32 Bits BMP file"),
             &F::menu_Object_Export32BitBMPClick);
  AddCommand(object, "AddCurrentObjecttoObjectsRepository1", QStringLiteral("Add to Repository"),
             &F::AddCurrentObjecttoObjectsRepository1Click);

  // The signal reports later changes only, so the state is also read once directly below, for
  // whatever is already on the clipboard at start.
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { Env_CheckClipboard_Interface(); });
  Env_CheckClipboard_Interface();
  CreateActions_Dialogs();
}

// ------------------------------------------------------------------ Edit menu

void TFormMain_Zarvo::Modifica2Click() {
  // CheckLayer_FreeFromOperations is the same call the Apply command makes for a waiting resize,
  // rotation or transform. Making it before the counts are read means the items are enabled for
  // the settled project, not for one in the middle of an operation.
  CheckLayer_FreeFromOperations();
  const int32_t n = NumLayers();
  CommandAction("menu_Edit_CopySpecial_TillImgLayer")->setEnabled(n >= 1);
  // Copying up to a text layer draws image layers as well as texts, so it needs at least one of
  // each kind.
  CommandAction("menu_Edit_CopySpecial_TillTextLayer")->setEnabled(n >= 1 && NumTexts() >= 1);
}

// The holder is declared outside the calls so that it outlives them: the picture to copy may be
// built in it and must last until the copy is finished. The result goes to slot -1, the current
// object.
void TFormMain_Zarvo::Copia1Click() {
  if (!Env_ProjectActive()) return;
  TBitmap holder;
  Clipboard_CopySelection(Clipboard_PictureToCopy(holder), -1, false);
}

// This differs from Copia1Click in its target: slot -2 is a temporary object, the one the layer
// exports also use, so the copy is kept apart from the current object at -1.
void TFormMain_Zarvo::CopytoExporttoOtherProgram1Click() {
  if (!Env_ProjectActive()) return;
  TBitmap holder;
  Clipboard_CopySelection(Clipboard_PictureToCopy(holder), -2, true);
}

void TFormMain_Zarvo::Taglia1Click() {
  if (!Env_ProjectActive()) return;
  TBitmap holder;
  Clipboard_CutSelection(Clipboard_PictureToCopy(holder), -1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::menu_Edit_CopySpecial_CurrentImageLayerClick() {
  if (!Env_ProjectActive()) return;
  Clipboard_CopyLayerSelection(ActiveLayer(), -1);
}

void TFormMain_Zarvo::menu_Edit_CopySpecial_TillImgLayerClick() {
  if (!Env_ProjectActive()) return;
  TBitmap stack;
  // The stack is drawn on a local bitmap that starts as the background, so the project's own
  // picture is not the drawing target and no undo entry is needed. Layers 1 up to the active one
  // are then applied in order.
  stack.Assign(*CurOutput->Back_BMP());
  Layers_ApplyToGroupOrRange(stack, false, false, false, true, false, nullptr, 1, ActiveLayer(), Unset_Value,
                             Unset_Value, Unset_Value);
  Clipboard_CopySelection(stack, -1, false);
}

void TFormMain_Zarvo::menu_Edit_CopySpecial_TillTextLayerClick() {
  if (!Env_ProjectActive()) return;
  TBitmap stack;
  stack.Assign(*CurOutput->Back_BMP());
  // Two ranges are applied here: image layers 1 up to the active image layer, and text layers 1 up
  // to the active text. Image layers above the active one are therefore left out even though texts
  // are drawn.
  Layers_ApplyToGroupOrRange(stack, false, false, false, true, true, nullptr, 1, ActiveLayer(), 1, ActiveText(),
                             Unset_Value);
  Clipboard_CopySelection(stack, -1, false);
}

void TFormMain_Zarvo::CropBackground1Click() {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  const int32_t active = ActiveLayer();
  // The work area is copied first because this method resets the global one further down, and the
  // arithmetic must use the rectangle the user chose.
  const TRect wa = WorkArea;
  TBitmap& bg = *CurOutput->Back_BMP();
  Undo_Save(active, false, false, -1);
  if (active == 0) {
    if (wa.Left == 0 && wa.Top == 0 && wa.Right == bg.Width() && wa.Bottom == bg.Height()) {
      Ask("Cannot crop the whole Background : select a smaller area using the Work Area tool", mtInformation,
          MsgDlgButtons({mbOK}));
    } else {
      Bitmap_Crop(bg, wa.Left, wa.Top, wa.Right, wa.Bottom);
      // A crop changes the picture's size, so the whole built output is invalid, not just one
      // layer's part of it.
      Output_InvalidateBuilt(Reb_All, -1, -1);
      // The layers keep their place on the picture; their entries join the background's undo step.
      TZarvo_BG_Transformation_Info shift;
      // The shift is the work area's corner negated. If the area starts at x = 100, a layer at x =
      // 150 must move to 50 to lie over the same picture content as before.
      shift.shiftX = -wa.Left;
      shift.shiftY = -wa.Top;
      Layers_OffsetAndScale(shift, true, true, CurProject->Undo_Idx);
    }
  } else {
    TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active);
    // The work area is converted to the layer's own coordinates. With the area at 100..300 and a
    // 400 wide layer at x = 50, x1 is 50 and x2 is 250, so 200 columns are kept. With the area at
    // 0..100 instead, x1 is clamped to 0 and x2 is 50.
    int32_t x1 = std::max(0, wa.Left - l->x()), y1 = std::max(0, wa.Top - l->y());
    int32_t x2 = wa.Right - l->x(), y2 = wa.Bottom - l->y();
    // An area wholly to the left of the layer gives a negative x2, which is set to x1 to make an
    // empty range. For a layer at x = 500 and an area of 0..200, x2 is -300 and becomes 0, equal
    // to x1, so the crop below is skipped.
    if (x2 < 0) x2 = x1;
    if (y2 < 0) y2 = y1;
    TBitmap pic;
    Layer_GetBitmap(false, active, pic);
    const int32_t w = pic.Width(), h = pic.Height();
    x2 = std::min(x2, w);
    y2 = std::min(y2, h);
    // An area that starts beyond the layer's right edge is folded into an empty range the same
    // way. This comes after x2 was limited to the width, so both end up at w and x1 < x2 fails.
    if (x1 > w) x1 = x2;
    if (y1 > h) y1 = y2;
    // The kept pixels stay where they were on the picture: a work area reaching left of or above
    // the layer keeps the layer's own edge, and one that misses the layer leaves it alone.
    if (x1 < x2 && y1 < y2) {
      Bitmap_Crop(pic, x1, y1, x2, y2);
      Layer_SetBitmap(active, pic, true);
      // The layer moves by the columns cut off at its left: in the example with x = 50 and x1 = 50
      // it goes to 100, the work area's own edge. When x1 is 0 its place does not change.
      l->Setx(l->x() + x1);
      l->Sety(l->y() + y1);
      Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
    }
    ResetWorkAreaToPicture();
  }
  // The layers window's position and size follow the cropped picture or layer.
  if (FormLayers) FormLayers->ImageLayer_To_Env(nullptr, active);
  Display_Update(true, false);
}

void TFormMain_Zarvo::ResizetoWorkArea1Click() {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  const int32_t active = ActiveLayer();
  const TRect wa = WorkArea;
  const int32_t nw = wa.Right - wa.Left, nh = wa.Bottom - wa.Top;
  // An empty or reversed work area ends the command before an undo entry is recorded and before
  // any size is divided or resampled.
  if (nw < 1 || nh < 1) return;
  Undo_Save(active, false, false, -1);
  if (active == 0) {
    TBitmap& bg = *CurOutput->Back_BMP();
    // The ratios must be taken before the resampling, which changes the bitmap's size; read
    // afterwards they would both be 1. A 4000 pixel wide background brought to a 1000 pixel work
    // area gives fx = 0.25.
    const double fx = static_cast<double>(nw) / bg.Width(), fy = static_cast<double>(nh) / bg.Height();
    {
      // The inner scope ends the wait cursor before the question about the layers is shown.
      THourglass busy;
      Bitmap_Resample(bg, nw, nh, 5);  // Lanczos3, aspect not kept
    }
    Output_InvalidateBuilt(Reb_All, -1, -1);
    if (NumLayers() > 0 && Ask("This Project contains Layers, do you want to resize all layers accordingly too?",
                               mtInformation, MsgDlgButtons({mbYes, mbNo})) == mrYes) {
      TZarvo_BG_Transformation_Info scale;
      scale.ResizeRatioX = fx;
      scale.ResizeRatioY = fy;
      // The layers' entries are tied to Undo_Idx, the background entry recorded above. Positions
      // and ratios are handled here, and the layers' pictures are resized by the call that
      // follows.
      Layers_OffsetAndScale(scale, true, true, CurProject->Undo_Idx);
      Layers_ResizeAll(fy, fx);  // heights by the first factor, widths by the second
    } else {
      Layers_OffsetAndScale(TZarvo_BG_Transformation_Info{}, false, false, -1);
    }
  } else {
    TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active);
    const double fx = static_cast<double>(nw) / l->w(), fy = static_cast<double>(nh) / l->h();
    {
      THourglass busy;
      // The target size is the layer's size times the ratio, rounded to the nearest integer. The
      // floating-point product can fall a hair below the wanted width, and cutting the fraction
      // off would then lose one pixel; rounding gives exactly nw and nh.
      Layer_ApplyResize(active, nullptr, static_cast<int32_t>(std::nearbyint(l->w() * fx)), true, true,
                        static_cast<int32_t>(std::nearbyint(l->h() * fy)));
    }
    // The resized layer is placed at the work area's corner, so it covers the chosen rectangle
    // exactly. Only then is the work area reset to the full picture.
    l->Setx(wa.Left);
    l->Sety(wa.Top);
    Output_InvalidateBuilt(Reb_SpecImgLayers, active, active);
    ResetWorkAreaToPicture();
  }
  Display_Update(true, false);
}

void TFormMain_Zarvo::Revert1Click() {
  if (!Env_ProjectActive()) return;
  Undo_Save(0, false, false, -1);
  // The first-loaded picture is kept in a file whose writing may still be under way, so the wait
  // has to come before the load. The undo entry for the current background is taken before either.
  WaitForInitialBitmapSave();
  TBitmap& bg = *CurOutput->Back_BMP();
  bg.LoadFromFile(InitialBitmap_GetFileName());
  bg.SetPixelFormat(pf24bit);
  Output_InvalidateBuilt(Reb_All, -1, -1);
  Layers_OffsetAndScale(TZarvo_BG_Transformation_Info{}, false, false, -1);
  Display_Update(true, false);
  // The restored picture can have another size than a background that was cropped or resized
  // since, so the zoom is worked out again once the new one is in place.
  Env_ApplyZoomSettings();
}

void TFormMain_Zarvo::menu_RestoreOriginalOnNewLayerClick() {
  if (!Env_ProjectActive()) return;
  WaitForInitialBitmapSave();
  TZarvoObject o;
  o.Bmp = std::make_shared<TBitmap>();
  o.Bmp->LoadFromFile(InitialBitmap_GetFileName());
  o.Bmp->SetPixelFormat(pf24bit);
  // The file gives a 24-bit picture, while a layer needs alpha. It is filled evenly with
  // AlphaConst, the same level BlankLayer1Click gives a filled layer.
  Bitmap_AddAlpha(*o.Bmp, AlphaConst, 0, 0);
  o.Position = TPoint{0, 0};
  o.Name = "Original Background";
  // The entry for an added layer can be recorded only after the layer exists, as it needs its
  // index. This is the reverse of commands that change a layer, which save first. A result of 0 or
  // less means no layer was made, so nothing is activated or recorded.
  const int32_t n = Layer_NewFromObject(o, true, -1);
  if (n > 0) {
    Layer_SetActive(n);
    Undo_SaveAddedLayer(n);
  }
  Display_Update(true, false);
}

// ------------------------------------------------------------------ Selection menu

void TFormMain_Zarvo::Maschera1Click() {
  CheckLayer_FreeFromOperations();
  // The menu and the selection's tool buttons are set together by one method, so they cannot
  // disagree about what is available.
  Env_SetMaskMenuAndButtons();
  // Its key (Alt+L) must not go dead after the menu was once opened on the background: the
  // command itself says why the background cannot give a selection.
  CommandAction("SelectCurrentLayerMask1")->setEnabled(Env_ProjectActive());
}

void TFormMain_Zarvo::SelectAll1Click() {
  if (!Env_ProjectActive() || !SelectionMask) return;
  // The selection has its own undo, separate from the project's, which is why UndoMask_Save is
  // called here and not Undo_Save.
  UndoMask_Save();
  const TBitmap& bg = *CurOutput->Back_BMP();
  TBitmap mask;
  // The mask always has the size of the background, one byte a pixel. Its rows and columns are
  // therefore picture coordinates and can be compared with the work area directly. With an area of
  // 10..20, columns 10 to 19 get AlphaConst and column 20 does not.
  Bitmap_MakeGray8(mask, bg.Width(), bg.Height());
  const TRect wa = WorkArea;
  for (int32_t y = 0; y < mask.Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(mask.ScanLine(y));
    for (int32_t x = 0; x < mask.Width(); ++x)
      p[x] = x >= wa.Left && x < wa.Right && y >= wa.Top && y < wa.Bottom ? AlphaConst : Mask_UncoveredLevel;
  }
  SelectionMask->SetMaskBMP(&mask, true, true);
  ActivateMask();
  ResetWorkAreaToPicture();
  Display_Update(true, false);
}

void TFormMain_Zarvo::SelectCurrentLayerMask1Click() {
  if (!Env_ProjectActive() || !SelectionMask) return;
  const int32_t active = ActiveLayer();
  if (active < 1) {
    Ask("The Background does not have alpha channel", mtInformation, MsgDlgButtons({mbOK}));
    return;
  }
  UndoMask_Save();
  TBitmap alpha;
  // The alpha bitmap has the layer's size and the selection has the picture's, so the loops below
  // copy it across with the layer's position taken off.
  Layer_AlphaToMaskBitmap(alpha, active, 0);
  const TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(active);
  const TBitmap& bg = *CurOutput->Back_BMP();
  TBitmap mask;
  Bitmap_MakeGray8(mask, bg.Width(), bg.Height());
  for (int32_t y = 0; y < mask.Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(mask.ScanLine(y));
    const int32_t ly = y - l->y();
    // A picture row above or below the layer has no alpha row, so the pointer stays null and the
    // whole row gets the uncovered level. The test must precede ScanLine, as ly can be negative or
    // past the end.
    const uint8_t* a = ly >= 0 && ly < alpha.Height() ? static_cast<const uint8_t*>(alpha.ScanLine(ly)) : nullptr;
    for (int32_t x = 0; x < mask.Width(); ++x) {
      const int32_t lx = x - l->x();
      // For a 50 wide layer at x = 30, picture column 30 reads alpha column 0, while columns 29
      // and 80 fall outside and count as uncovered. For a layer at x = -10, picture column 0 reads
      // alpha column 10 and the hidden part is ignored.
      p[x] = a && lx >= 0 && lx < alpha.Width() ? a[lx] : Mask_UncoveredLevel;
    }
  }
  SelectionMask->SetMaskBMP(&mask, true, true);
  ActivateMask();
  Display_Update(true, false);
}

void TFormMain_Zarvo::Salva1Click() {
  // A selection object can exist without a mask bitmap, and there is then nothing to export.
  if (!Env_ProjectActive() || !SelectionMask || !SelectionMask->BMP()) return;
  // An assigned OnChooseSelectionFile takes the place of the file dialog and returns the path. An
  // empty path means the choice was cancelled, whichever way it was asked.
  std::string name = OnChooseSelectionFile ? OnChooseSelectionFile("Selections|*.bmp")
                                           : QFileDialog::getSaveFileName(this, QStringLiteral("Export.."), QString(),
                                                                          QStringLiteral("Selections (*.bmp)"))
                                                 .toStdString();
  if (name.empty()) return;
  // The bitmap is written completely to memory before the target file is touched, so an error
  // while encoding leaves an existing file as it was.
  TMemoryStream s;
  SelectionMask->BMP()->SaveToStream(s);
  SaveFileAtomically(name, s.Memory(), s.Size());
}

void TFormMain_Zarvo::Env_CheckClipboard_Interface() {
  // A kind of 0 means there is nothing usable on the clipboard. The result is also kept in
  // ClipboardContentKind for other code that needs it without asking again.
  ClipboardContentKind = Clipboard_ContentKind();
  const bool usable = ClipboardContentKind != 0;
  // Pasting as a layer needs a picture to paste on; a new picture from the clipboard does not.
  for (const char* n : {"PastefromClipboard1", "menu_Object_ImportClipBoard"})
    if (QAction* a = CommandAction(n)) a->setEnabled(usable && Env_ProjectActive());
  // File > New > "From Clipboard" of the File menu follows when it is there.
  if (QAction* a = findChild<QAction*>(QStringLiteral("MenuItem_File_New_Clipboard"))) a->setEnabled(usable);
}

// These five commands call the methods behind the selection's buttons and feather tool, so menu
// and buttons share one behaviour. Project checks belong in those methods, not here.
void TFormMain_Zarvo::Disattiva1Click() { ToolButton_DisableSelectionClick(); }
void TFormMain_Zarvo::Inverti1Click() { ToolButton_InvertSelectionClick(); }
void TFormMain_Zarvo::UndoSelectionClick() { ToolButton_UndoSelectionClick(); }
void TFormMain_Zarvo::RedoSelectionClick() { ToolButton_RedoSelectionClick(); }
void TFormMain_Zarvo::Applicasfumatura1Click() { applyFeatherToSelection(); }

// ------------------------------------------------------------------ Layer menu: new layers

void TFormMain_Zarvo::BlankLayer1Click() {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  TZarvo_NewLayerRequest r;
  // The layer covers the selection's bounds when there is a selection, else the work area.
  const bool masked =
      SelectionMask && SelectionMask->Active && SelectionMask->BoundRect().Left <= SelectionMask->BoundRect().Right;
  // BoundRect is inclusive and the work area is exclusive, so one is taken off the latter's right
  // and bottom. An area of 0..800 becomes 0..799, and the width below, 799 - 0 + 1, comes out as
  // 800 again.
  r.Layer_BoundRect =
      masked ? SelectionMask->BoundRect() : TRect{WorkArea.Left, WorkArea.Top, WorkArea.Right - 1, WorkArea.Bottom - 1};
  r.Layer_Width = r.Layer_BoundRect.Right - r.Layer_BoundRect.Left + 1;
  r.Layer_Height = r.Layer_BoundRect.Bottom - r.Layer_BoundRect.Top + 1;
  r.Layer_Name = CurProject->Opt_NamingConventions_NewLayer();
  r.Layer_UseSelection = masked;
  // The request is filled with defaults first, then the dialog may change any of them. The values
  // used below must therefore be read from r again, and a cancelled dialog leaves the project
  // untouched.
  if (!NewLayer_Query(r)) return;
  const int32_t w = r.Layer_Width, h = r.Layer_Height;
  if (w < 1 || h < 1) return;
  const TRect R = r.Layer_BoundRect;
  // This centres a w x h block on the rectangle to find where the mask is read from. For columns
  // 100..199 and w = 60, x0 is 100 + (100 - 60) / 2 = 120; for w = 140 it is 80, so the block
  // reaches 20 columns past each side.
  const int32_t x0 = R.Left + (R.Right - R.Left + 1 - w) / 2, y0 = R.Top + (R.Bottom - R.Top + 1 - h) / 2;
  TZarvoObject o;
  o.Bmp = std::make_shared<TBitmap>();
  TBitmap& b = *o.Bmp;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += 3) {
      // Pixels are stored blue, green, red at three bytes each, so the colour has to be written
      // before Bitmap_AddAlpha widens them to four.
      p[0] = GetBValue(r.Layer_FillColor);
      p[1] = GetGValue(r.Layer_FillColor);
      p[2] = GetRValue(r.Layer_FillColor);
    }
  }
  Bitmap_AddAlpha(b, r.Layer_Filled ? AlphaConst : AlphaNotConst, 0, 0);
  if (r.Layer_Filled && r.Layer_UseSelection && SelectionMask && SelectionMask->Active && SelectionMask->BMP()) {
    // Every mask pixel counts, the last column and row included.
    const TBitmap& m = *SelectionMask->BMP();
    for (int32_t y = 0; y < h; ++y) {
      const int32_t my = y0 + y;
      // The chosen size can reach past the picture, where the mask has no rows or columns. Those
      // pixels keep the alpha already given.
      if (my < 0 || my >= m.Height()) continue;
      const uint8_t* mrow = static_cast<const uint8_t*>(m.ScanLine(my));
      uint8_t* p = static_cast<uint8_t*>(b.ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const int32_t mx = x0 + x;
        // The bitmap now has four bytes a pixel with alpha at offset 3. The larger of the filled
        // alpha and the mask level is kept, so the selection's soft edge carries over to the
        // layer.
        if (mx >= 0 && mx < m.Width()) p[x * 4 + 3] = std::max(p[x * 4 + 3], mrow[mx]);
      }
    }
  }
  o.Position = TPoint{R.Left, R.Top};
  o.Name = r.Layer_Name;
  const int32_t n = NumLayers();
  // Type 0 puts the layer on top, any other type right above the active one. With 5 layers and
  // layer 2 active, at is 3. With layer 5 active it is 6, which is past the end and is passed as
  // -1, the value for appending.
  const int32_t at = r.Layer_ZOrderType == 0 ? n + 1 : std::min(ActiveLayer() + 1, n + 1);
  const int32_t idx = Layer_NewFromObject(o, !r.Layer_Filled, at > n ? -1 : at);
  if (idx > 0) {
    Layer_SetActive(idx);
    CurOutput->Img_Layer(idx)->SetEditAlpha(!r.Layer_Filled);
    Undo_SaveAddedLayer(idx);
  }
  Display_Update(true, false);
}

void TFormMain_Zarvo::FromCurrentObject1Click() {
  if (!Env_ProjectActive()) return;
  // Its key is the one a user presses to paste: with no current object it pastes the clipboard.
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) {
    // The shortcut can fire with both sources empty. A status message shown for 8 seconds tells
    // the user why nothing happened, without a dialog to close.
    if (Clipboard_ContentKind() == 0) {
      statusBar()->showMessage(QStringLiteral("Nothing to paste: there is no current object and no picture on the clipboard"),
                               8000);
      return;
    }
    // Pasting records its own undo entry and refreshes the display, so the method must return here
    // and not go on to the object's path.
    PastefromClipboard1Click();
    return;
  }
  const int32_t n = Object_PromoteToLayer(-1);
  if (n > 0) Undo_SaveAddedLayer(n);
  Display_Update(true, false);
}

void TFormMain_Zarvo::Commands_DuplicateLayer(int32_t Lay_idx) {
  // The layer count before the copy is the test for success: it grows only if Layer_AddCopy added
  // something, and without that check an undo entry would be recorded for an existing layer.
  const int32_t before = NumLayers();
  // The copy of a large picture takes seconds: its pixels are made beside the window, which keeps
  // painting. A layer whose pixels are only in its file is read here first, as reading waits for
  // its save on this thread.
  TZarvo_LayerCopy copy;
  if (Lay_idx >= 1 && Lay_idx <= NumLayers() && !Layer_MemoryIsValid(Lay_idx))
    Layer_PrepareCopy(Lay_idx, copy);
  else
    LongWork_Run([&] { Layer_PrepareCopy(Lay_idx, copy); });
  Layer_AddCopy(Lay_idx, copy);
  // The copy becomes the active layer.
  if (NumLayers() > before) Undo_SaveAddedLayer(ActiveLayer());
  Display_Update(true, false);
}

void TFormMain_Zarvo::FromBackground1Click() {
  if (!Env_ProjectActive()) return;
  Commands_DuplicateLayer(0);
}

void TFormMain_Zarvo::FromCurrentTextLayer1Click() { ConverttoImageLayer1Click(); }

void TFormMain_Zarvo::Duplicate1Click() {
  if (!Env_ProjectActive() || ActiveLayer() < 1) return;
  Commands_DuplicateLayer(ActiveLayer());
}

void TFormMain_Zarvo::FromCurrentLayer1Click() {
  // Unlike Duplicate1Click this accepts the background: with layer 0 active it does the same as
  // FromBackground1Click.
  if (!Env_ProjectActive()) return;
  Commands_DuplicateLayer(ActiveLayer());
}

void TFormMain_Zarvo::Delete1Click() {
  // The background has index 0 and is not a layer that can be deleted, so the command does nothing
  // there.
  if (!Env_ProjectActive() || ActiveLayer() < 1) return;
  Layer_Delete(ActiveLayer(), true, true);
  Display_Update(true, false);
}

// The menu's merges share this path. The background is saved, that entry becomes the head of a
// series, and the layers are drawn into the background with the head passed along so that their
// changes join it. Callers give Unset_Value for both text bounds to leave texts out, and refresh
// the display themselves.
void TFormMain_Zarvo::Commands_MergeIntoBackground(int32_t FirstImg, int32_t LastImg, int32_t FirstText,
                                                   int32_t LastText) {
  CheckLayer_FreeFromOperations();
  // The pending layer operation has to be settled before this save, and StartUndoSeries has to
  // follow it at once, because it takes the newest entry as the head.
  Undo_Save(0, false, false, -1);
  const int32_t head = StartUndoSeries();
  // A range whose end lies before its start counts as empty: with no text layers the caller passes
  // 1..0 and texts is false. The image flag in the call below is worked out in the same way.
  const bool texts = FirstText != Unset_Value && LastText != Unset_Value && LastText >= FirstText;
  Layers_ApplyToGroupOrRange(*CurOutput->Back_BMP(), true, true, false, LastImg >= FirstImg, texts, nullptr, FirstImg,
                             LastImg, FirstText, LastText, head);
  Output_InvalidateBuilt(Reb_All, -1, -1);
  // The background now holds the merged picture, so it becomes the active layer.
  Layer_SetActive(0);
}

void TFormMain_Zarvo::MergewithBackground1Click() {
  if (!Env_ProjectActive() || ActiveLayer() < 1) return;
  const int32_t a = ActiveLayer();
  Commands_MergeIntoBackground(a, a, Unset_Value, Unset_Value);
  Display_Update(true, false);
}

void TFormMain_Zarvo::menu_Layers_Merge_AllClick() {
  if (!Env_ProjectActive()) return;
  Commands_MergeIntoBackground(1, NumLayers(), 1, NumTexts());
  // The layers survive the merge unless the user also wants them deleted. DeleteAll1Click then
  // asks its own question, as that step cannot be undone, and answering No there keeps the layers
  // but leaves the merge in place.
  if (Ask("Do you want also to delete the Layers ?", mtConfirmation, MsgDlgButtons({mbYes, mbNo})) == mrYes)
    DeleteAll1Click();
  Display_Update(true, false);
}

void TFormMain_Zarvo::menu_Layers_Merge_All_ImgClick() {
  if (!Env_ProjectActive()) return;
  Commands_MergeIntoBackground(1, NumLayers(), Unset_Value, Unset_Value);
  Display_Update(true, false);
}

void TFormMain_Zarvo::menu_Layers_Merge_All_Upto_CurrentImgClick() {
  if (!Env_ProjectActive()) return;
  Commands_MergeIntoBackground(1, ActiveLayer(), Unset_Value, Unset_Value);
  Display_Update(true, false);
}

void TFormMain_Zarvo::menu_Layers_Merge_All_UpTo_CurrentTextClick() {
  if (!Env_ProjectActive()) return;
  // The limit applies to the texts alone: every image layer is merged, whichever one is active,
  // and texts go from 1 to the active one.
  Commands_MergeIntoBackground(1, NumLayers(), 1, ActiveText());
  Display_Update(true, false);
}

void TFormMain_Zarvo::DeleteAll1Click() {
  if (!Env_ProjectActive()) return;
  if (Ask("Are you sure you want to delete all Image and Text Layers (This cannot be undone !) ?", mtConfirmation,
          MsgDlgButtons({mbYes, mbNo})) != mrYes)
    return;
  const int32_t n = NumLayers(), m = NumTexts();
  // The argument order needs care: the two flags come as images, then texts, while the ranges come
  // as texts, then images, each with its last index before its first. The -1 stands where a
  // group's index would go.
  Layers_DeleteGroupOrRange(n > 0, m > 0, false, -1, m, 1, n, 1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::DeleteAllLayerinGroup1Click() {
  if (!Env_ProjectActive() || !CurOutput->LayersGroup_CurrentAssigned()) return;
  if (Ask("Are you sure you want to delete all Image Layers in this group Layers (This cannot be undone !) ?",
          mtConfirmation, MsgDlgButtons({mbYes, mbNo})) != mrYes)
    return;
  // The deletion works by the group's index, so the current group's pointer is turned into one
  // first. The check at the top guarantees there is a current group to look up.
  const int32_t g = CurOutput->LayersGroup_GetIndex(CurOutput->LayersGroup_GetCurrent());
  Layers_DeleteGroupOrRange(false, false, true, g, Unset_Value, Unset_Value, Unset_Value,
                            Unset_Value);
  Display_Update(true, false);
}

void TFormMain_Zarvo::CopytoObject1Click() {
  if (!Env_ProjectActive()) return;
  Layer_CopyToObject(ActiveLayer(), -1, true);
}

void TFormMain_Zarvo::AddtoObjectsRepository1Click() {
  if (!Env_ProjectActive() || !ObjectContainer) return;
  ObjectContainer->Repository_OfferStarter();
  // The layer goes to the temporary slot -2, which Temp_AddToRepository then reads, so the two
  // calls belong together in this order and slot -1 is not used.
  Layer_CopyToObject(ActiveLayer(), -2, false);
  ObjectContainer->Temp_AddToRepository();
  Env_ShowObjectsRepository();
}

void TFormMain_Zarvo::Rename1Click() {
  if (!Env_ProjectActive()) return;
  const int32_t a = ActiveLayer();
  if (a == 0) {
    Ask("Cannot rename the Background", mtInformation, MsgDlgButtons({mbOK}));
    return;
  }
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(a);
  TInputTextQueryOptions q;
  q.Caption = "Rename Layer :";
  q.ValueCaption = "Enter New Name";
  q.Text = l->Name();
  QPoint pt(Unset_Value, Unset_Value);
  // The point is left unset because sp_center tells the dialog where to appear. A cancelled dialog
  // returns before anything is waited for or changed.
  if (!InputQuery_Text(q, pt, sp_center)) return;
  WaitForLayerSave(a, Layer_GetTempFileName(a));
  // Working files are named after the layer's own number, so a new name moves no file.
  if (!q.Text.empty() && q.Text != l->Name()) Layer_SetUniqueName(a, q.Text);
  Layer_SetActive(a);
}

namespace {
// Every image and text layer shown or hidden, the image layers' old states recorded as one series.
void SetAllLayersVisible(TFormMain_Zarvo& F, bool Visible) {
  const int32_t head = CurProject->Undo_Idx;
  for (int32_t i = 1; i <= NumLayers(); ++i) {
    Undo_Save(i, true, true, head);
    CurOutput->Img_Layer(i)->SetVisible(Visible);
  }
  for (int32_t i = 1; i <= NumTexts(); ++i) CurOutput->Txt_Layer(i)->SetVisible(Visible);
  // The layer list callbacks are optional and are tested before use. They are called once after
  // the loops, not once for each layer.
  if (OnImgLayer_UpdateList) OnImgLayer_UpdateList(nullptr);
  if (OnTextLayer_UpdateList) OnTextLayer_UpdateList(nullptr);
  // Showing or hiding changes which layers are drawn, not their pixels, so just the layouts are
  // marked for rebuilding.
  Output_InvalidateBuilt(Reb_LayoutImgLayers, -1, -1);
  Output_InvalidateBuilt(Reb_LayoutTextLayers, -1, -1);
  F.Display_Update(true, false);
}
}  // namespace

void TFormMain_Zarvo::HideAll1Click() {
  if (Env_ProjectActive()) SetAllLayersVisible(*this, false);
}

void TFormMain_Zarvo::ShowAll1Click() {
  if (Env_ProjectActive()) SetAllLayersVisible(*this, true);
}

// ------------------------------------------------------------------ alignment in the work area

void TFormMain_Zarvo::Commands_AlignActiveLayer(int32_t Mode) {
  if (!Env_ProjectActive() || ActiveLayer() < 1) return;
  CheckLayer_FreeFromOperations();
  const int32_t a = ActiveLayer();
  Undo_Save(a, false, false, -1);
  TZarvo_Output_Img_Layer* l = CurOutput->Img_Layer(a);
  const int32_t w = l->w(), h = l->h();
  const TRect wa = WorkArea;
  // For a work area of 100..500 and a 200 wide layer, cx is 100 + (400 - 200) / 2 = 200 and right
  // is 300. A layer wider than the area gives a negative difference and overhangs equally: at 600
  // wide, cx is 0 and it spans 0..600.
  const int32_t cx = wa.Left + (wa.Right - wa.Left - w) / 2, cy = wa.Top + (wa.Bottom - wa.Top - h) / 2;
  const int32_t left = wa.Left, right = wa.Right - w, top = wa.Top, bottom = wa.Bottom - h;
  int32_t x = l->x(), y = l->y();
  switch (Mode) {
    case 0:
      x = cx, y = cy;
      break;
    case 1:
      x = cx;
      break;
    case 2:
      y = cy;
      break;
    case 3:
      x = left;
      break;
    case 4:
      x = right;
      break;
    case 5:
      y = top;
      break;
    case 6:
      y = bottom;
      break;
    case 7:
      x = left, y = top;
      break;
    case 8:
      x = right, y = top;
      break;
    case 9:
      x = left, y = bottom;
      break;
    case 10:
      x = right, y = bottom;
      break;
    default:
      break;
  }
  l->Setx(x);
  l->Sety(y);
  // Only the position changed, so the layer's layout is rebuilt and its picture can be reused.
  Output_InvalidateBuilt(Reb_LayoutImgLayers, a, a);
  Display_Update(true, false);
}

void TFormMain_Zarvo::AlignCenter1Click() { Commands_AlignActiveLayer(0); }
void TFormMain_Zarvo::CenterHorizontally1Click() { Commands_AlignActiveLayer(1); }
void TFormMain_Zarvo::CenterVertically1Click() { Commands_AlignActiveLayer(2); }
void TFormMain_Zarvo::Alignleft1Click() { Commands_AlignActiveLayer(3); }
void TFormMain_Zarvo::AlignRight1Click() { Commands_AlignActiveLayer(4); }
void TFormMain_Zarvo::AlignTop1Click() { Commands_AlignActiveLayer(5); }
void TFormMain_Zarvo::AlignBottom1Click() { Commands_AlignActiveLayer(6); }
void TFormMain_Zarvo::AligntoTopLeft1Click() { Commands_AlignActiveLayer(7); }
void TFormMain_Zarvo::AlignTopRight1Click() { Commands_AlignActiveLayer(8); }
void TFormMain_Zarvo::AligntoBottomLeft1Click() { Commands_AlignActiveLayer(9); }
void TFormMain_Zarvo::AligntoBottomRight1Click() { Commands_AlignActiveLayer(10); }

// ------------------------------------------------------------------ imports, text layers, objects

void TFormMain_Zarvo::menu_Layer_Img_ImportPicClick() { Layers_Import(im24bit, ioNormal); }
void TFormMain_Zarvo::menu_Layer_Img_Import32BitPNGClick() { Layers_Import(im32bit_png, ioNormal); }
void TFormMain_Zarvo::menu_Layer_Img_ImportPSDClick() { Layers_Import(impsd, ioNormal); }
void TFormMain_Zarvo::menu_Layer_Img_Import32BitPNGFrameClick() { Layers_Import(im32bit_png, ioFrame); }
void TFormMain_Zarvo::menu_Layer_Img_ImportPSDFrameClick() { Layers_Import(impsd, ioFrame); }

void TFormMain_Zarvo::Duplicate2Click() {
  if (!Env_ProjectActive()) return;
  nuovascritta(ActiveText());
  Display_Update(true, false);
}

void TFormMain_Zarvo::ConverttoImageLayer1Click() {
  if (!Env_ProjectActive() || NumTexts() < 1) return;
  const int32_t t = ActiveText();
  // The size is checked before the conversion starts, as the text's picture would have to be
  // allocated at full size. A text that is too large gets a message and is left as it was.
  if (!TextLayer_SizeAllowed(*CurOutput->Txt_Layer(t))) {
    ShowMessage(Picture_TooLargeText());
    return;
  }
  int32_t n = -1;
  // Updates are held back during the conversion, and each suspend needs one resume. The catch
  // resumes and throws again, so that AddCommand's wrapper can report the error with updates
  // running normally.
  Updates_Suspend(1);
  try {
    n = TextLayer_ConvertToImageLayer(t);
  } catch (...) {
    Updates_Resume(1);
    throw;
  }
  Updates_Resume(1);
  // No image layer was made, so the text must stay visible and no undo entry is recorded.
  if (n <= 0) return;
  TZarvo_Output_Txt_Layer* text = CurOutput->Txt_Layer(t);
  // The text layer's transparency setting is carried over so that the image layer looks the same.
  // The text is then hidden, not deleted, which keeps it available for editing.
  CurOutput->Img_Layer(n)->SetTransp(text->Transp());
  Layer_SetActive(n);
  Undo_SaveAddedLayer(n);
  text->SetVisible(false);
  Layers_NotifyRebuild(Reb_LayoutTextLayers, -1, -1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::Delete2Click() {
  if (!Env_ProjectActive()) return;
  TextLayer_Delete(ActiveText());
  Display_Update(true, false);
}

void TFormMain_Zarvo::menu_Object_ImportOBZClick() { Objects_Import(imObject, ioNormal, false); }
void TFormMain_Zarvo::menu_Object_ImportClipartClick() { Objects_Import(im24bitTransparent, ioNormal, false); }
void TFormMain_Zarvo::menu_Object_ImportPICClick() { Objects_Import(im24bit, ioNormal, false); }
void TFormMain_Zarvo::menu_Object_Import32bitPNGClick() { Objects_Import(im32bit_png, ioNormal, false); }
void TFormMain_Zarvo::menu_Object_Import32bitBMPClick() { Objects_Import(im32bit_bmp, ioNormal, false); }
void TFormMain_Zarvo::menu_Object_ImportPSDClick() { Objects_Import(impsd, ioNormal, false); }
// Although it sits in the Object menu, this command brings the clipboard's picture in as a layer,
// exactly as Paste does.
void TFormMain_Zarvo::menu_Object_ImportClipBoardClick() { PastefromClipboard1Click(); }
void TFormMain_Zarvo::menu_Object_ExportObzClick() { Objects_Export(imObject, -1); }
void TFormMain_Zarvo::menu_Object_Export32BitPNGClick() { Objects_Export(im32bit_png, -1); }
void TFormMain_Zarvo::menu_Object_Export32BitBMPClick() { Objects_Export(im32bit_bmp, -1); }

// No project check is needed, as the current object and the repository do not depend on an open
// picture. The container is all that has to exist.
void TFormMain_Zarvo::AddCurrentObjecttoObjectsRepository1Click() {
  if (!ObjectContainer) return;
  ObjectContainer->Repository_OfferStarter();
  ObjectContainer->Current_AddToRepository();
  Env_ShowObjectsRepository();
}

// ------------------------------------------------------------------ order, copies, new projects

void TFormMain_Zarvo::BringtoFront1Click() {
  if (!Env_ProjectActive()) return;
  const int32_t a = ActiveLayer(), n = NumLayers();
  // Layers are numbered from back to front, so n is the topmost. A layer already there is left
  // alone, which also avoids a needless redraw.
  if (a >= n) return;
  Layer_Move(a, n);
  // Moving changes the layer's index, so the active index is set again to keep the same layer
  // active.
  Layer_SetActive(n);
  Display_Update(true, false);
}

void TFormMain_Zarvo::SendtoBack1Click() {
  if (!Env_ProjectActive()) return;
  const int32_t a = ActiveLayer();
  if (a < 2) return;
  Layer_Move(a, 1);
  Layer_SetActive(1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::UpOneLevel1Click() {
  if (!Env_ProjectActive()) return;
  const int32_t a = ActiveLayer();
  Layer_Move(a, a + 1);
  Layer_SetActive(a + 1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::DownOneLevel1Click() {
  if (!Env_ProjectActive()) return;
  const int32_t a = ActiveLayer();
  Layer_Move(a, a - 1);
  Layer_SetActive(a - 1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::BringtoFront2Click() {
  if (!Env_ProjectActive()) return;
  const int32_t t = ActiveText(), m = NumTexts();
  if (t < m) TextLayer_Move(t, m);
  Display_Update(true, false);
}

void TFormMain_Zarvo::SendtoBack2Click() {
  if (!Env_ProjectActive()) return;
  const int32_t t = ActiveText();
  if (t > 1) TextLayer_Move(t, 1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::UpOneLevel2Click() {
  if (!Env_ProjectActive()) return;
  const int32_t t = ActiveText();
  // A move is made only while there is a layer above: with 3 texts, texts 1 and 2 can go up and
  // text 3 cannot. The check for at least 1 covers a project without an active text.
  if (t >= 1 && t < NumTexts()) TextLayer_Move(t, t + 1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::DownOneLevel2Click() {
  if (!Env_ProjectActive()) return;
  const int32_t t = ActiveText();
  // Text 1 is already at the back and cannot go lower, and an index past the count is ignored.
  if (t > 1 && t <= NumTexts()) TextLayer_Move(t, t - 1);
  Display_Update(true, false);
}

void TFormMain_Zarvo::CurrentLayer1Click() {
  if (!Env_ProjectActive()) return;
  Layer_CopyToObject(ActiveLayer(), -1, true);
}

void TFormMain_Zarvo::Copying1Click() { Copia1Click(); }

void TFormMain_Zarvo::menu_Object_PromoteToLayerClick() {
  if (!Env_ProjectActive()) return;
  // An empty current object gives no new layer, and n > 0 keeps an undo entry from being recorded
  // for it.
  if (const int32_t n = Object_PromoteToLayer(-1); n > 0) Undo_SaveAddedLayer(n);
  Display_Update(true, false);
}

void TFormMain_Zarvo::PastefromClipboard1Click() {
  if (!Env_ProjectActive()) return;
  const int32_t before = NumLayers();
  Clipboard_PasteAsLayer();
  // The pasted layer is one undo step, as any other new layer.
  if (NumLayers() > before) Undo_SaveAddedLayer(ActiveLayer());
  Env_CheckClipboard_Interface();
  Display_Update(true, false);
}

void TFormMain_Zarvo::ZarvoObjectFiles1Click() { Layers_Import(imObject, ioNormal); }

void TFormMain_Zarvo::menu_Layer_ExportOBFClick() {
  if (!Env_ProjectActive()) return;
  // A layer is exported by way of the temporary object: it is copied to slot -2 and then slot -2
  // is written to a file. The three layer exports differ only in the format passed on.
  Layer_CopyToObject(ActiveLayer(), -2, false);
  Objects_Export(imObject, -2);
}

void TFormMain_Zarvo::menu_Layer_Export32BitPNGClick() {
  if (!Env_ProjectActive()) return;
  Layer_CopyToObject(ActiveLayer(), -2, false);
  Objects_Export(im32bit_png, -2);
}

void TFormMain_Zarvo::menu_Layer_Export32BitBMPClick() {
  if (!Env_ProjectActive()) return;
  Layer_CopyToObject(ActiveLayer(), -2, false);
  Objects_Export(im32bit_bmp, -2);
}

void TFormMain_Zarvo::Commands_NewProjectFromObject(const TZarvoObject& Object, TZarvo_Output_Img_Layer* Layer) {
  // The resolution is read first because it belongs to the current project, which is deactivated
  // further down.
  const int32_t xres = CurProject->userxpixperinch, yres = CurProject->userypixperinch;
  int32_t w = 0, h = 0;
  if (Layer) {
    w = Layer->w();
    h = Layer->h();
  } else {
    // An object bitmap that is not 32-bit is twice as wide as the picture it stands for, so one
    // 640 pixels wide gives a project of 320.
    w = Object.Bmp->PixelFormat() == pf32bit ? Object.Bmp->Width() : Object.Bmp->Width() / 2;
    h = Object.Bmp->Height();
  }
  // The size is checked before the old project is closed, so an unusable source leaves the user's
  // picture open.
  if (w < 1 || h < 1) return;
  // From here on nothing may refer to the old project. The callers therefore pass an object or a
  // layer copy of their own, not one that lives in the project.
  Project_Deactivate();
  TBitmap black;
  black.SetPixelFormat(pf24bit);
  black.SetSize(w, h);
  // The new bitmap's pixels are cleared by hand to get a black background. The byte count is
  // computed as size_t, so that a large picture does not overflow a 32-bit product.
  std::fill_n(black.Bits(), static_cast<size_t>(black.RowBytes()) * h, uint8_t{0});
  const std::string name = GlobalOptions ? GlobalOptions->Opt_NamingConventions_Default_NewProject : "NewImage";
  Project_NewFromBMP(&black, name, xres, yres, false, 0, false);
  // If the new project could not be made there is nothing to add the layer to, so the method ends
  // without one.
  if (!Env_ProjectActive()) return;
  const int32_t n = Layer ? Layer_NewFromLayer(*Layer, -1) : Layer_NewFromObject(Object, true, -1);
  if (n >= 0) Layer_SetActive(n);
  if (Env.CurrentToolMode != tmmovelayer) LoadTool(tmmovelayer);
  Display_Update(true, false);
}

void TFormMain_Zarvo::MenuItem_File_New_FromLAyerClick() {
  if (!Env_ProjectActive() || ActiveLayer() < 1) return;
  CheckLayer_FreeFromOperations();
  const int32_t a = ActiveLayer();
  TBitmap pic;
  Layer_GetBitmap(false, a, pic);  // the memory copy the new layer is made from
  // The copy has no owner and lives on this stack, so it survives the closing of the project it
  // came from. At position 0, 0 it covers the new picture exactly, since that picture takes the
  // layer's size.
  TZarvo_Output_Img_Layer copy(nullptr);
  copy.Assign(*CurOutput->Img_Layer(a));
  copy.Setx(0);
  copy.Sety(0);
  // The empty object is just a placeholder: with a layer given, its bitmap is never read.
  Commands_NewProjectFromObject(TZarvoObject{}, &copy);
}

void TFormMain_Zarvo::MenuItem_File_New_FromObjectClick() {
  if (!Env_ProjectActive() || !ObjectContainer || ObjectContainer->IsEmpty(-1)) return;
  TZarvoObject o = ObjectContainer->GetObject(-1, false);
  // The size of the new project is read from this bitmap without a further check, so an object
  // without one has to stop here.
  if (!o.Bmp) return;
  o.Position = TPoint{0, 0};
  Commands_NewProjectFromObject(o, nullptr);
}

void TFormMain_Zarvo::menuPopupRight_LayerTool_ResizeClick() { LoadTool(tmmovelayer); }
void TFormMain_Zarvo::menuPopupRight_LayerTool_RotateClick() { LoadTool(tmRotateLayer); }
void TFormMain_Zarvo::menuPopupRight_LayerTool_TransformClick() { LoadTool(tmTransformLayer); }

void TFormMain_Zarvo::button_applyresizeClick() {
  if (!Env_ProjectActive()) return;
  // Settling the waiting operation is the whole of Apply. The same call at the start of other
  // commands means that using them applies the operation too.
  CheckLayer_FreeFromOperations();
  Display_Update(true, false);
}

void TFormMain_Zarvo::ToolButton_ShowLayer_ImgClick() {
  Env_SetTextLayerMode(false);
  // The click can leave the keyboard with the control that was pressed, so it is taken back after
  // the mode changes.
  Env_GrabKeyboard();
}

void TFormMain_Zarvo::ToolButton_ShowLayer_TextClick() {
  Env_SetTextLayerMode(true);
  Env_GrabKeyboard();
}

// ------------------------------------------------------------------ groups

void TFormMain_Zarvo::Commands_GroupOperation(int32_t Code) {
  if (!Env_ProjectActive()) return;
  CheckLayer_FreeFromOperations();
  Group_ApplyOperation(Code);
  Display_Update(false, true);
}

void TFormMain_Zarvo::MergeGroupWithBackground1Click() { Commands_GroupOperation(GroupOp_MergeIntoBackground); }
void TFormMain_Zarvo::FlattenGroup1Click() { Commands_GroupOperation(GroupOp_MergeLayers); }
void TFormMain_Zarvo::Group_AligntotheLeft1Click() { Commands_GroupOperation(GroupOp_AlignToWorkAreaLeft); }
void TFormMain_Zarvo::Group_AligntotheRightClick() { Commands_GroupOperation(GroupOp_AlignToWorkAreaRight); }
void TFormMain_Zarvo::Group_AligntothetopClick() { Commands_GroupOperation(GroupOp_AlignToWorkAreaTop); }
void TFormMain_Zarvo::Group_AligntotheBottomClick() { Commands_GroupOperation(GroupOp_AlignToWorkAreaBottom); }
void TFormMain_Zarvo::Group_CenterHorizontally1Click() { Commands_GroupOperation(GroupOp_CenterHorizontally); }
void TFormMain_Zarvo::Group_CenterVertically1Click() { Commands_GroupOperation(GroupOp_CenterVertically); }
void TFormMain_Zarvo::Group_Center1Click() { Commands_GroupOperation(GroupOp_Center); }
void TFormMain_Zarvo::Group_SpaceEquallyHorizontally1Click() {
  Commands_GroupOperation(GroupOp_DistributeHorizontally);
}
void TFormMain_Zarvo::Group_SpaceEquallyVertically1Click() { Commands_GroupOperation(GroupOp_DistributeVertically); }
void TFormMain_Zarvo::Group_AlignEdgestoLeftmost1Click() { Commands_GroupOperation(GroupOp_AlignLeft); }
void TFormMain_Zarvo::Group_AlignEdgestoRightmost1Click() { Commands_GroupOperation(GroupOp_AlignRight); }
void TFormMain_Zarvo::Group_AlignEdgestoTopmost1Click() { Commands_GroupOperation(GroupOp_AlignTop); }
void TFormMain_Zarvo::Group_AlignEdgestoBottommost1Click() { Commands_GroupOperation(GroupOp_AlignBottom); }

void TFormMain_Zarvo::Ungroup1Click() {
  if (!Env_ProjectActive()) return;
  Group_ApplyOperation(GroupOp_Remove);
  Display_Update(false, false);
}

void TFormMain_Zarvo::AllLayersinGroupVisible1Click() {
  // The current group is dereferenced below, so it must be assigned. The menu greys this item
  // without a group, but its state is set only when the menu opens.
  if (!Env_ProjectActive() || !CurOutput->LayersGroup_CurrentAssigned()) return;
  Group_SetLayersVisible(*CurOutput->LayersGroup_GetCurrent(), true);
  Display_Update(false, false);
}

void TFormMain_Zarvo::AllLayersinGroupInvisible1Click() {
  if (!Env_ProjectActive() || !CurOutput->LayersGroup_CurrentAssigned()) return;
  Group_SetLayersVisible(*CurOutput->LayersGroup_GetCurrent(), false);
  Display_Update(false, false);
}

void TFormMain_Zarvo::grouplayers1Click() {
  if (!Env_ProjectActive()) return;
  TZarvo_LayersGroup* g = CurOutput->LayersGroup_Add();
  // The count already includes the group just added, so the first one is called "Group 1".
  g->SetName("Group " + std::to_string(CurOutput->LayersGroup_Count()));
  CurOutput->LayersGroup_SetCurrent(g);
  // A new group the user left without OK would stay empty: it goes.
  if (!GroupLayers_Query(*g) && g->Count() == 0) CurOutput->LayersGroup_Remove(g);
  Layer_SetActive(ActiveLayer());
  Display_Update(true, false);
}

void TFormMain_Zarvo::Redefine1Click() {
  if (!Env_ProjectActive() || !CurOutput->LayersGroup_CurrentAssigned()) return;
  GroupLayers_Query(*CurOutput->LayersGroup_GetCurrent());
  Display_Update(true, false);
}

void TFormMain_Zarvo::OpenAlphaChannelEditor(int32_t idx) {
  if (!Env_ProjectActive()) return;
  if (ActiveLayer() == 0) {
    Ask("The Background does not have alpha channel", mtInformation, MsgDlgButtons({mbOK}));
    return;
  }
  // The editor is opened through a launcher that may not be set, in which case the command does
  // nothing. idx is handed on unchanged and says which option the user picked, -12345 for none.
  if (DialogLaunchers().AlphaChannel) DialogLaunchers().AlphaChannel(*this, idx);
}

// ------------------------------------------------------------------ menu preparation

void TFormMain_Zarvo::ImageLayer1Click() {
  CheckLayer_FreeFromOperations();
  const bool project = Env_ProjectActive();
  // Without a project the three counts are 0, so the tests below grey everything that depends on
  // them. An active index of 0, the background, has the same effect on the commands that need an
  // image layer.
  const int32_t n = project ? NumLayers() : 0, m = project ? NumTexts() : 0, a = project ? ActiveLayer() : 0;
  const bool group = project && CurOutput->LayersGroup_Count() >= 1 && CurOutput->LayersGroup_CurrentAssigned();
  auto en = [this](const char* Name, bool On) {
    if (QAction* act = CommandAction(Name)) act->setEnabled(On);
  };
  // Disabling a submenu's own action greys the submenu as a whole, so its items need not be set
  // one by one.
  auto menuEn = [this](const char* Name, bool On) {
    if (QMenu* mm = findChild<QMenu*>(QString::fromLatin1(Name))) mm->menuAction()->setEnabled(On);
  };
  // Repainting is held back while the many items change. The matching call at the end must be
  // reached, so no return may be added in between.
  setUpdatesEnabled(false);
  en("menu_Layers_Merge_All_Img", n > 0);
  en("menu_Layers_Merge_All_Upto_CurrentImg", n > 0);
  en("menu_Layers_Merge_All_UpTo_CurrentText", n > 0 && m > 0);
  menuEn("GroupPosition1", group);
  menuEn("GroupOperations1", group);
  en("AllLayersinGroupVisible1", group);
  en("AllLayersinGroupInvisible1", group);
  en("Ungroup1", group);
  en("Redefine1", group);
  en("grouplayers1", n > 0);
  // These commands work on texts as well as images, so either kind is enough. With no image layers
  // and two texts, Hide All is enabled while "Only Image Layers" is not.
  for (const char* name : {"HideAll1", "ShowAll1", "menu_Layers_Merge_All", "DeleteAll1"}) en(name, n > 0 || m > 0);
  for (const char* name : {"Rename1", "Duplicate1", "MergewithBackground1", "Delete1", "CopytoObject1", "BringtoFront1",
                           "SendtoBack1", "UpOneLevel1", "DownOneLevel1", "AlignCenter1", "AlignTop1", "AlignBottom1",
                           "Alignleft1", "AlignRight1", "CenterHorizontally1", "CenterVertically1"})
    en(name, a > 0);
  menuEn("AlphaChannel1", a > 0);
  menuEn("Position1", a > 0);
  for (const char* name :
       {"ConverttoImageLayer1", "Delete2", "Duplicate2", "BringtoFront2", "SendtoBack2", "FromCurrentTextLayer1"})
    en(name, m > 0);
  // Without a current object the command pastes the clipboard's picture (or says there is none).
  en("FromCurrentObject1", project);
  setUpdatesEnabled(true);
}

void TFormMain_Zarvo::TextLayer1Click() {
  // The submenu sets its items again when it opens on its own, including the one-level moves that
  // ImageLayer1Click does not touch.
  const bool texts = Env_ProjectActive() && NumTexts() > 0;
  for (const char* name : {"BringtoFront2", "SendtoBack2", "Duplicate2", "ConverttoImageLayer1", "Delete2", "UpOneLevel2",
                           "DownOneLevel2"})
    if (QAction* a = CommandAction(name)) a->setEnabled(texts);
}

// ------------------------------------------------------------------ undo and redo

void TFormMain_Zarvo::Undo2Click() {
  // A pending operation is settled first because that may itself add an undo entry. Testing and
  // reading Undo_Idx only afterwards makes the command take back the newest change.
  CheckLayer_FreeFromOperations();
  if (!CurProject || !Undo_CanUndo()) return;
  Project_Undo(CurProject->Undo_Idx);
  Env_EnableDisable_UndoRedo();
}

void TFormMain_Zarvo::Redo2Click() {
  CheckLayer_FreeFromOperations();
  // The test is repeated here although the action is disabled when there is nothing to redo,
  // because settling the operation just above can change what is available.
  if (!CurProject || !Undo_CanRedo()) return;
  Project_Redo(CurProject->Undo_Idx);
  Env_EnableDisable_UndoRedo();
}

// Without a project both actions are disabled, and the undo state is not asked for at all.
void TFormMain_Zarvo::Env_EnableDisable_UndoRedo() {
  if (QAction* a = CommandAction("Undo2")) a->setEnabled(CurProject && Undo_CanUndo());
  if (QAction* a = CommandAction("Redo2")) a->setEnabled(CurProject && Undo_CanRedo());
}

void TFormMain_Zarvo::menu_Object_ResizeClick() {
  CheckLayer_FreeFromOperations();
  // The pending operation is settled even when there is no object to redefine; the dialog itself
  // opens only for a current object that holds something.
  if (!ObjectContainer || ObjectContainer->IsEmpty(-1)) return;
  ObjectRedefine_Open(this);
}
