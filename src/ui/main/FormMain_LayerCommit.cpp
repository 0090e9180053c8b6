// Applying a pending move/resize, rotation or transform of the active layer, new text layers from
// the text dialog or as copies, and the object repository's import and export front end.
#include "FormMain_Zarvo.h"

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "FormMain_SelectionMask.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_LayerGeometry.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Layers.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_PictureLimits.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkArea.h"

namespace {

constexpr const char* kFoldersSection = "Settings_General";
// The position of each name and pattern pair counts: Objects_Import numbers them from 1 to 5, both
// to preselect a filter and to turn the chosen one into a mode. Reordering them means changing
// both tables there.
constexpr const char* kImportFilter =
    "Images/clipart|*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.pix;*.pxm;"
    "*.ppm;*.pgm;*.wbmp;*.jp2;*.j2k;*.jpc;*.j2c;*.nef;*.crw;*.cr2;*.pef;*.raf;*.x3f;*.raw;;*.psd|Zarvo Objects|*.obz|"
    "BMP 32 bit with Alpha Channel|*.bmp|PNG 32 bit with Alpha Channel|*.png|PSD Layer Object|*.psd";
// Objects_Export numbers these pairs from 1 to 4 in the same way, in an order that differs from
// the import list.
constexpr const char* kExportFilter =
    "Zarvo Objects|*.obz|BMP 32 bit with Alpha Channel|*.bmp|PNG 32 bit with Alpha Channel|*.png|PSD Layer Object|*.psd";

// A "Name|patterns|Name|patterns" filter as the file dialog's list of filters.
QStringList DialogFilters(const char* Filter) {
  const QStringList parts = QString::fromLatin1(Filter).split(QLatin1Char('|'));
  QStringList out;
  // Names and patterns alternate, so the loop steps by two; a last name without patterns is
  // dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // Skipping empty parts absorbs a doubled semicolon in the pattern list. "Zarvo Objects|*.obz"
    // becomes "Zarvo Objects (*.obz)".
    QStringList pats = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    out << parts[i] + QStringLiteral(" (") + pats.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return out;
}

// Gives the settings value that holds the last folder for a mode, so each listed kind of import
// reopens where it was last used.
std::string ImportFolderValue(TZarvoObject_ImportExportMode mode) {
  switch (mode) {
    case imObject: return "LastFolder_Objects_OBZ";
    case im24bit: return "LastFolder_Files";
    case im24bitTransparent: return "LastFolder_Objects_CLIPART";
    case im32bit_png: return "LastFolder_Objects_PNG";
    case im32bit_bmp: return "LastFolder_Objects_BMP";
    case impsd: return "LastFolder_Objects_PSD";
    default: return "LastFolder_Objects";
  }
}

// The physical memory free for imports, in MiB.
int32_t AvailableMemoryMiB() {
  std::ifstream f("/proc/meminfo");
  std::string key;
  int64_t kb = 0;
  std::string unit;
  // Each pass reads a name, a number and a unit. The number is in kB and the shift by 10 gives
  // MiB: 8388608 becomes 8192. The cap keeps the result within 32 bits.
  while (f >> key >> kb >> unit)
    if (key == "MemAvailable:") return static_cast<int32_t>(std::min<int64_t>(kb >> 10, INT32_MAX));
  // Used when the file cannot be read or the entry is not reached.
  return 1024;
}

}  // namespace

// ------------------------------------------------------------------ pending layer operations

void TFormMain_Zarvo::ApplyResizedLayer() {
  if (!MoveLayerTool) return;
  // The flag is cleared before the work starts, so a call to CheckLayer_FreeFromOperations made
  // meanwhile does not find this resize pending and apply it again.
  MoveLayerTool->IsResizing = false;
  bool group = false;
  // The scope question appears only for an image layer that belongs to a group; an answer of 1
  // extends the operation to the whole group.
  if (CurProject && CurOutput && CurProject->activelayer() > 0 &&
      CurOutput->LayersGroup_HasGroup(CurProject->CurLayer_Img()))
    group = Group_AskApplyScope() == 1;
  // The first argument selects the operation: 1 for resize, 2 for rotation and 3 for transform. A
  // false result is reported as a picture that would be too large.
  if (!Layer_ApplyEditingTool(1, group)) ShowMessage(Picture_TooLargeText());
}

void TFormMain_Zarvo::ApplyRotatedLayer() {
  if (!RotateLayerTool) return;
  RotateLayerTool->IsRotating = false;
  bool group = false;
  if (CurProject && CurOutput && CurProject->activelayer() > 0 &&
      CurOutput->LayersGroup_HasGroup(CurProject->CurLayer_Img()))
    group = Group_AskApplyScope() == 1;
  const bool applied = Layer_ApplyEditingTool(2, group);
  // The move tool is loaded whether or not the rotation succeeded, and before the message, so the
  // rotation tool is no longer current while the message is open.
  LoadTool(tmmovelayer);
  if (!applied) ShowMessage(Picture_TooLargeText());
}

void TFormMain_Zarvo::ApplyTransformedLayer() {
  if (!TransformLayerTool) return;
  TransformLayerTool->IsTransforming = false;
  // A transform applies to the active layer alone, so no question about the group is asked.
  const bool applied = Layer_ApplyEditingTool(3, false);
  LoadTool(tmmovelayer);
  if (!applied) ShowMessage(Picture_TooLargeText());
}

void TFormMain_Zarvo::CheckLayer_FreeFromOperations() {
  // Only the first pending operation counts; the one the running drag owns stays pending.
  const tzarvo_toolmode m = CurToolMode();
  // The inner test does not affect which branch is taken: while a resize is still being dragged,
  // nothing is applied, not even a rotation that is also pending.
  if (MoveLayerTool && MoveLayerTool->IsResizing) {
    if (!(Mouse_Busy && m == tmmovelayer)) ApplyResizedLayer();
  } else if (RotateLayerTool && RotateLayerTool->IsRotating) {
    if (!(Mouse_Busy && m == tmRotateLayer)) ApplyRotatedLayer();
  } else if (TransformLayerTool && TransformLayerTool->IsTransforming) {
    if (!(Mouse_Busy && m == tmTransformLayer)) ApplyTransformedLayer();
  }
}

// ------------------------------------------------------------------ text layers

void TFormMain_Zarvo::nuovascritta(int32_t IdxToDuplicate) {
  // A positive index copies that text layer, -1 builds one from the dialog's fields, and other
  // values do nothing.
  if (!CurProject || !CurOutput) return;
  const int32_t count = CurProject->numscritte();
  if (IdxToDuplicate > 0) {
    if (count < 1) return;
    // Text layers count from 1 and an index out of range is pulled to the nearest one: with three
    // texts, 7 copies the third.
    const int32_t idx = std::max(1, std::min(IdxToDuplicate, count));
    TextLayer_New(CurOutput->Txt_Layer(idx));
    return;
  }
  if (IdxToDuplicate != -1) return;
  // The text dialog's fields, found by their names.
  QWidget* dlg = findChild<QWidget*>(QStringLiteral("FormAddText"));
  // The dialog may be a window of its own rather than a child of this one, so the top-level
  // windows are searched as well.
  if (!dlg)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("FormAddText")) dlg = w;
  if (!dlg) return;
  // A missing field reads as 0, so a dialog lacking one of them still yields a layer.
  auto value = [dlg](const char* Name) {
    QObject* o = dlg->findChild<QObject*>(QString::fromLatin1(Name));
    return o ? o->property("value").toInt() : 0;
  };
  TZarvo_Output_Txt_Layer t;
  t.Setx(value("SpinEdit_X"));
  t.Sety(value("SpinEdit_Y"));
  // The dialog gives an opacity in percent and the layer keeps transparency: 30 becomes 70.
  t.SetTransp(100 - value("SpinEdit_amount"));
  t.SetVisible(true);
  t.Setangle(value("SpinEdit_angle"));
  t.SetFx1(0);
  t.SetFx2(0);
  // Text, family and style come from the edit box and the font it is shown in; height and width
  // come from their own fields below.
  if (auto* e = dlg->findChild<QLineEdit*>(QStringLiteral("Edit_Text"))) {
    t.SetText(e->text().toStdString());
    const QFont f = e->font();
    t.SetFont_Name(f.family().toStdString());
    TFontStyles st = 0;
    if (f.bold()) st |= fsBold;
    if (f.italic()) st |= fsItalic;
    if (f.underline()) st |= fsUnderline;
    if (f.strikeOut()) st |= fsStrikeOut;
    t.SetFont_Style(st);
  }
  t.SetFont_Height(value("SpinEdit_height"));
  t.SetFont_Width(value("SpinEdit_width"));
  t.SetFont_Color(PaintColor);
  TextLayer_New(&t);
}

// ------------------------------------------------------------------ objects

void TFormMain_Zarvo::Objects_Import(TZarvoObject_ImportExportMode mode, TZarvoObject_ImportOptions ImportOptions,
                                     bool bCreateLayers) {
  if (!ObjectContainer) return;
  // Has to be read before the import, which may fill the repository; the last step depends on the
  // former state.
  const bool slotWasEmpty = ObjectContainer->IsEmpty(-1);
  Objects_ImportRunning = ImportOptions;
  // The layer made of each object reads it: a frame is sized to the picture.
  Objects_ImportOption = ImportOptions;
  // Undoes the import settings on every way out, including a cancelled dialog or an exception, and
  // pops the arrow cursor pushed just below.
  struct TRestore {
    TFormMain_Zarvo* W;
    ~TRestore() {
      W->OpenDialog_Objects_FilterIndex = 1;
      W->Objects_ImportRunning = 0;
      W->Objects_ImportOption = ioNormal;
      QApplication::restoreOverrideCursor();
    }
  } restore{this};
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  int32_t filterIdx = 1;
  switch (mode) {
    case imObject: filterIdx = 2; break;
    case im32bit_bmp: filterIdx = 3; break;
    case im32bit_png: filterIdx = 4; break;
    case impsd: filterIdx = 5; break;
    default: filterIdx = 1; break;
  }
  OpenDialog_Objects_FilterIndex = filterIdx;
  const std::string folderValue = ImportOptions == ioFrame ? "LastFolder_Frames" : ImportFolderValue(mode);
  const std::string folder = Reg_ReadString(kFoldersSection, folderValue, "");
  std::vector<std::string> files;
  int32_t chosen = filterIdx;
  // A handler, when set, replaces the file dialog and supplies the file list.
  if (OnChooseObjectFiles) {
    files = OnChooseObjectFiles(kImportFilter, chosen, folder);
  } else {
    const QStringList filters = DialogFilters(kImportFilter);
    QString selected = filters.value(filterIdx - 1);
    const QStringList names = QFileDialog::getOpenFileNames(this, QString(), QString::fromStdString(folder),
                                                            filters.join(QStringLiteral(";;")), &selected);
    for (const QString& n : names) files.push_back(n.toStdString());
    // Filters count from 1 here and from 0 in the list. A filter that is not found gives 0, which
    // the range test below rejects, so the mode stays.
    chosen = static_cast<int32_t>(filters.indexOf(selected)) + 1;
  }
  if (files.empty()) return;
  // The mode changes only if the user switched filters. This keeps im24bitTransparent intact, as
  // it shares filter 1 with im24bit and the table would turn it into the latter.
  if (chosen != filterIdx) {
    static const TZarvoObject_ImportExportMode byFilter[] = {im24bit, imObject, im32bit_bmp, im32bit_png, impsd};
    if (chosen >= 1 && chosen <= 5) mode = byFilter[chosen - 1];
  }
  if (ImportOptions == ioNormal)
    Reg_WriteString(kFoldersSection, ImportFolderValue(mode), std::filesystem::path(files.front()).parent_path().string() + "/");
  else
    Reg_WriteString(kFoldersSection, "LastFolder_Frames", folder);
  // A second cursor goes on top of the arrow. It is popped once on success or once in the catch
  // block, which leaves the arrow for TRestore.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TStringList list;
  for (const std::string& f : files) list.Add(f);
  try {
    Objects_Import_List(list, mode, bCreateLayers);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  if (!bCreateLayers) Env_ShowObjectsRepository();
  // A first import into an empty repository selects its last object: with three items, index 2. An
  // existing selection is not moved.
  if (slotWasEmpty && ObjectContainer->ItemsCount() > 0)
    ObjectContainer->Repository_SetToCurrent(ObjectContainer->ItemsCount() - 1);
}

void TFormMain_Zarvo::Objects_Import_List(TStringList& theFileList, TZarvoObject_ImportExportMode mode,
                                          bool bCreateLayers) {
  if (!ObjectContainer) return;
  std::vector<std::string> files;
  for (int32_t i = 0; i < theFileList.Count(); ++i) files.push_back(theFileList.Strings(i));
  TZarvoObject_CreateLayerOnImportEvent perObject;
  // Every layer one import adds is recorded as added, all in one undo series: one undo takes the
  // whole import back.
  int32_t head = -1;
  // Without layers to create, the callback stays empty and the objects only enter the repository.
  // It captures head by reference, so it must not be called after this method returns.
  if (bCreateLayers)
    perObject = [this, &head](TBitmap* B, const std::string& N, const std::string& F, int32_t I) {
      const int32_t before = CurProject ? CurProject->numlayers() : 0;
      Handle_Layers_CreateLayerOnObjectImport(B, N, F, I);
      // The layer count shows whether a layer was really added; if not, no undo entry is made for
      // that object.
      if (!CurProject || CurProject->numlayers() <= before) return;
      const int32_t added = CurProject->numlayers();
      if (head < 0) {
        Undo_SaveAddedLayer(added);
        // The first added layer's entry becomes the head of the series and points to itself. If it
        // lands at 5, the entries for the following layers are saved with 5 as their head.
        head = CurProject->Undo_Idx;
        // The index is checked before it is used on the undo array.
        if (head >= 1 && head <= Undo_MaxEntries) {
          TZarvo_Undo_Info& e = CurProject->UndoArray[static_cast<size_t>(head)];
          e.BelongsToSeries = true;
          e.SeriesHead_Idx = head;
        }
      } else {
        Undo_SaveAddedLayer(added, true, head);
      }
    };
  ObjectContainer->Repository_ImportObjects(files, mode, perObject, false, AvailableMemoryMiB());
}

void TFormMain_Zarvo::Layers_Import(TZarvoObject_ImportExportMode mode, TZarvoObject_ImportOptions ImportOptions) {
  Objects_Import(mode, ImportOptions, true);
  Display_Update(false, false);
}

void TFormMain_Zarvo::Objects_Export(TZarvoObject_ImportExportMode mode, int32_t objIdx) {
  if (!ObjectContainer) return;
  // Modes without a filter of their own start from the one used last.
  int32_t filterIdx = SaveDialog_Objects_FilterIndex;
  switch (mode) {
    case impsd: filterIdx = 4; break;
    case im32bit_png: filterIdx = 3; break;
    case im32bit_bmp: filterIdx = 2; break;
    case imObject: filterIdx = 1; break;
    default: break;
  }
  SaveDialog_Objects_FilterIndex = filterIdx;
  int32_t chosen = filterIdx;
  std::string file;
  if (OnChooseObjectExportFile) {
    file = OnChooseObjectExportFile(kExportFilter, chosen);
  } else {
    const QStringList filters = DialogFilters(kExportFilter);
    QString selected = filters.value(filterIdx - 1);
    file = QFileDialog::getSaveFileName(this, QString(), QString(), filters.join(QStringLiteral(";;")), &selected)
               .toStdString();
    chosen = static_cast<int32_t>(filters.indexOf(selected)) + 1;
  }
  // An empty name means the dialog was cancelled, and nothing is written.
  if (file.empty()) return;
  if (chosen != filterIdx) {
    // Follows the order of kExportFilter: filter 3 gives im32bit_png.
    static const TZarvoObject_ImportExportMode byFilter[] = {imObject, im32bit_bmp, im32bit_png, impsd};
    if (chosen >= 1 && chosen <= 4) mode = byFilter[chosen - 1];
    SaveDialog_Objects_FilterIndex = chosen;
  }
  ObjectContainer->ExportObjectToFile(file, objIdx, mode);
}
