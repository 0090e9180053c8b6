#include "FormMain_NotAvailable.h"

#include <QAction>
#include <QApplication>
#include <QSet>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include "FormMain_CommandTable.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"

namespace {

bool NoGridBranch(QWidget* Window) { return !Window->findChild<QAction*>(QStringLiteral("Grid1")); }

const TZarvo_NotAvailableRow kRows[] = {
    // The rulers menu's "Grid" copies View > Grids and Guides.
    {"Grid2", "the grid commands (View > Grids and Guides)", &NoGridBranch},
};

// The commands of the Edit, Selection, Layer, Object, Picture, Process and View menus and of the
// tool windows that work on the current picture.
const char* const kNeedsPicture[] = {
    "MenuItem_File_SendbyEmail", "Copia1", "Taglia1", "menu_Edit_CopySpecial_CurrentImageLayer",
    "CopytoExporttoOtherProgram1", "CropBackground1", "ResizetoWorkArea1", "Modifica1", "ResizeCanvas1", "Revert1",
    "menu_RestoreOriginalOnNewLayer", "SelectAll1", "SelectPictureContours1", "SelectPictureShadows1", "SelectPictureHilights1",
    "SelectPictureShadesofGray1", "Red1", "Green1", "Blue1", "Cyan1", "Magenta1", "Yellow1", "CurrentColor1",
    "SelectPictureMidtones1", "SelectPictureSaturation1", "SelectPictureFlatAreas1", "SelectRange1",
    "SelectChannelThreshold1", "SelectPictureAdaptiveContrast1", "SelectPictureLocalThreshold1",
    "Makeaselectionfromcurrentproject1", "Importa1", "BlankLayer1", "FromBackground1", "FromCurrentLayer1",
    "AddtoObjectsRepository1", "menu_Layer_ExportOBF", "menu_Layer_Export32BitPNG", "menu_Layer_Export32BitBMP",
    "AligntoTopLeft1", "AlignTopRight1", "AligntoBottomLeft1", "AligntoBottomRight1", "Group_AligntotheLeft1",
    "Group_AligntotheRight", "Group_Aligntothetop", "Group_AligntotheBottom", "Group_CenterHorizontally1",
    "Group_CenterVertically1", "Group_Center1", "MergeGroupWithBackground1", "FlattenGroup1",
    "Group_SpaceEquallyHorizontally1", "Group_SpaceEquallyVertically1", "Group_AlignEdgestoLeftmost1",
    "Group_AlignEdgestoRightmost1", "Group_AlignEdgestoTopmost1", "Group_AlignEdgestoBottommost1",
    "DeleteAllLayerinGroup1", "menu_Object_Resize",
    "CurrentLayer1", "Copying1", "MenuItem_decreaseby10percent1", "MenuItem_decreaseby20percent1",
    "MenuItem_Increaseby10percent1", "MenuItem_increaseby20percent1", "Equalize1", "InvertColors1", "EasyGrayscale1",
    "MenuItem_AutoSkinTones", "MenuItem_AutoVegetationTones", "MenuItem_AutoSkyTones", "MenuItem_AutoLevels",
    "MenuItem_AutoStretch", "MenuItem_menuItem_AutoAdaptiveexposure", "Lomo1", "CrossProcess1", "N19771",
    "Nashville1", "XPro1", "Walden1", "RotateLeft1", "RotateRight1", "Rotate180UpDown1", "Menu_AutoCrop",
    "menu_AutoRotate1", "FittoScreen1", "ViewZoomIn1", "ViewZoomOut1", "ToolButton_Zoom1_1", "ToolButton_ZoomFit",
    "ZoomIn1", "ZoomOut1",
    // The one-click corrections and the commands on the picture that landed with the command table.
    "MenuItem_SmartFlash_Strong", "MenuItem_SmartFlash_Normal", "MenuItem_SmartFlash_Subtle",
    "MenuItem_ReduceHighlights_Strong", "MenuItem_ReduceHighlights_Normal", "MenuItem_ReduceHighlights_Subtle",
    "MenuItem_AutoDecontrast", "AutoCompressMidtones1", "AutoDeHaze1", "MenuItem_AutoWhiteBalance1",
    "MenuItem_AutoColorBalance", "MenuItem_QuickFix", "MenuItem_AutoDynamicRange", "AutoEnhance11", "AutoEnhance21",
    "AutoEnhance31", "AutoEnhancementHDR1", "AutoEnhancementHDRSoft1", "AutoEnhancementHDRPrecise1", "HDRRelight1",
    "AutoEnhancementHDRRelight1", "MenuItem_Autosharpen", "MenuItem_Clarify", "MenuItem_AutoSmoothSkin1",
    "ClarifyStrong1", "ChromaticAberration1", "MenuItem_RemoveLuminanceNoice", "SubtleNoise1", "NormalNoise1",
    "RemoveNoiseAutoSelectiveBilateral1", "VerySubtle1", "Subtle1", "Normal1", "Strong1", "MenuItem_RemoveChromaNoise",
    "LensDistortion1", "Print1", "MacintoshScreen1", "ConverttoPCScreen1", "MenuStudioLuci1", "PickColor1",
    "MakeSelectionbyColor1", "SmoothColor1", "SetasWhitePoint1", "SetasBlackPoint1",
};

bool NeedsPictureNow(const QAction* A) { return A->property("zl_needsPicture").toBool() && !Env_ProjectActive(); }

// Keeps A disabled while it is not available or needs a picture that is not there, also when a
// menu's opening handler enables it.
void KeepDisabled(QAction* A) {
  if (A->property("zl_keptDisabled").toBool()) return;
  A->setProperty("zl_keptDisabled", true);
  QObject::connect(A, &QAction::changed, A, [A] {
    if (A->isEnabled() && (A->property("zl_notAvailable").toBool() || NeedsPictureNow(A))) A->setEnabled(false);
  });
}

void Mark(QObject* O, const QString& Tip) {
  if (auto* a = qobject_cast<QAction*>(O)) {
    a->setProperty("zl_notAvailable", true);
    KeepDisabled(a);
    a->setEnabled(false);
    a->setToolTip(Tip);
    a->setStatusTip(Tip);
  } else if (auto* w = qobject_cast<QWidget*>(O)) {
    // Windows that enable their controls by their own rules leave a marked one disabled.
    w->setProperty("zl_notAvailable", true);
    w->setEnabled(false);
    w->setToolTip(Tip);
  }
}

bool HasVisibleItems(const QToolBar* Bar) {
  for (const QAction* a : Bar->actions())
    if (!a->isSeparator() && a->isVisible()) return true;
  return false;
}

}  // namespace

std::span<const TZarvo_NotAvailableRow> NotAvailableList() { return kRows; }

std::span<const char* const> NeedsPictureList() { return kNeedsPicture; }

void Env_ApplyNotAvailable(QWidget* Window) {
  // One walk over the window's actions: a search by each name walks the whole window each time,
  // which every opened picture paid for.
  static const QSet<QString> needsPicture = [] {
    QSet<QString> names;
    for (const char* name : kNeedsPicture) names.insert(QString::fromLatin1(name));
    return names;
  }();
  for (QAction* a : Window->findChildren<QAction*>())
    if (needsPicture.contains(a->objectName())) {
      a->setProperty("zl_needsPicture", true);
      KeepDisabled(a);
      a->setEnabled(Env_ProjectActive());
    }
  for (const TZarvo_NotAvailableRow& row : kRows) {
    if (row.StillMissing && !row.StillMissing(Window)) continue;
    const QString tip = QString::fromStdString(CommandTable_NotAvailableText(row.Needs));
    for (QObject* o : Window->findChildren<QObject*>(QString::fromLatin1(row.Name))) Mark(o, tip);
    // The tool windows are windows of their own.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != Window && top->objectName().startsWith(QStringLiteral("Form")))
        for (QObject* o : top->findChildren<QObject*>(QString::fromLatin1(row.Name))) Mark(o, tip);
  }
  // The correction toolbar fills as the corrections land; while it holds nothing it stays hidden,
  // also when the View menu asks to show it.
  if (auto* bar = Window->findChild<QToolBar*>(QStringLiteral("ToolBar_MenuEdit"))) {
    if (!bar->property("zl_hiddenWhileEmpty").toBool()) {
      bar->setProperty("zl_hiddenWhileEmpty", true);
      QObject::connect(bar, &QToolBar::visibilityChanged, bar, [bar](bool Visible) {
        if (Visible && !HasVisibleItems(bar)) QTimer::singleShot(0, bar, [bar] { bar->hide(); });
      });
    }
    if (!HasVisibleItems(bar)) bar->hide();
  }
}
