// The project's selection from the main window: the pixel data of the selection tools and the five
// selection modes, the selection toolbar (off, invert, undo and redo over the 20-slot ring, the
// mode box), enabling of the Selection menu, feathering, filling holes, the special selections
// made from the picture, and the memory, new-project, fit and equalize commands.
#include "FormMain_SelectionMask.h"

#include <QAction>
#include <QStatusBar>
#include <QFileDialog>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "FormMain_CommandTable.h"
#include "FileFilters.h"
#include "FormMain_Zarvo.h"
#include "imaging/io/PxFileFormats.h"
#include "InputQueries.h"
#include "editor/core/UReg.h"
#include "editor/core/Zarvo_Editor_ImageProc.h"
#include "editor/core/Zarvo_Editor_LayerOps.h"
#include "editor/core/Zarvo_Editor_Mask.h"
#include "editor/core/Zarvo_Editor_OpenSave.h"
#include "editor/core/Zarvo_Editor_Output.h"
#include "editor/core/Zarvo_Editor_PaintPixels.h"
#include "editor/core/Zarvo_Editor_Project.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "editor/core/Zarvo_Editor_UndoRing.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "effects/bitmapeditor/BEClassesLibrary.h"
#include "effects/bitmapeditor/BEMask.h"
#include "imaging/processing/PixoProc.h"

// Carries selection marks and grey shapes into the project's mask picture, and runs the commands
// that edit, store and restore that mask. For marked pixels, Check_Azzeramask prepares the shared
// Mask_PixelData, the tools mark it, and temp_masktobmp commits it; a drawn shape goes straight to
// temp_grayscalemasktobmp. The two stores use opposite conventions: a non-zero byte means selected
// in the pixel data, while in the mask picture 0 is selected and 255 is not. Editing commands call
// UndoMask_Save before they touch the mask, then hand a finished 8-bit picture to SetMaskBMP. Undo
// and redo swap the mask with numbered files, and Env_SetMaskMenuAndButtons derives the enabled
// state of the controls from the result.
std::vector<uint8_t> Mask_PixelData;

namespace {

// Levels between these two are partly selected pixels, as feathering and antialiased shapes
// produce them. A lower value means more selected, which is why adding a shape takes a minimum.
constexpr uint8_t MaskValue_Selected = 0;
constexpr uint8_t MaskValue_Unselected = 255;

// Answers false without an output, without a background bitmap or for an empty one. Callers must
// then leave w and h unused and stop, because they size buffers and loops from them.
bool PictureSize(int32_t& w, int32_t& h) {
  if (!CurOutput || !CurOutput->Back_BMP()) return false;
  w = CurOutput->Back_BMP()->Width();
  h = CurOutput->Back_BMP()->Height();
  return w > 0 && h > 0;
}

// An unselected 8-bit grey picture of the given size.
void BlankMask(TBitmap& m, int32_t w, int32_t h) {
  Bitmap_MakeGray8(m, w, h);
  for (int32_t y = 0; y < h; ++y) std::fill_n(static_cast<uint8_t*>(m.ScanLine(y)), w, MaskValue_Unselected);
}

// Cut or extend (unselected) a grey picture to the background's size; never scaled.
void FitToPicture(TBitmap& m) {
  // Without a picture there is no size to fit to, so the bitmap stays exactly as it was, its pixel
  // format included.
  int32_t w = 0, h = 0;
  if (!PictureSize(w, h)) return;
  // The row copy below moves one byte per pixel, so another format must become 8-bit grey first.
  // The conversion goes through 24 bits, the format handed to Bitmap_ToGray8 throughout this code.
  if (m.PixelFormat() != pf8bit) {
    if (m.PixelFormat() != pf24bit) m.SetPixelFormat(pf24bit);
    Bitmap_ToGray8(m);
  }
  if (m.Width() == w && m.Height() == h) return;
  TBitmap fitted;
  BlankMask(fitted, w, h);
  // The top left corner stays fixed. An 800 x 600 mask on a 1000 x 500 picture keeps columns 0 to
  // 799 of rows 0 to 499; columns 800 to 999 remain 255 and the last 100 rows are dropped.
  for (int32_t y = 0; y < std::min(h, m.Height()); ++y)
    std::copy_n(static_cast<const uint8_t*>(m.ScanLine(y)), std::min(w, m.Width()),
                static_cast<uint8_t*>(fitted.ScanLine(y)));
  m.Assign(fitted);
}

// Qt keeps override cursors on a stack, so each set needs one restore. Tying the pair to a scope
// restores the cursor on early returns too, such as a cancelled dialog in Specialselection.
struct THourglassCursor {
  THourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglassCursor() { QApplication::restoreOverrideCursor(); }
};

// One fixed file serves as the memory, so a later save replaces the earlier one.
// SavetoMemory1Click writes it and ReadfromMemory1Click reads it.
std::string MaskMemoryFile() { return TempFolder + "maskobj_mem.bmp"; }

// True also implies that SelectionMask is not null, and callers dereference it on that ground
// without another test.
bool MaskFileExists() { return SelectionMask && SelectionMask->MaskObj_FileExists(); }

}  // namespace

// ------------------------------------------------------------------ pixel data and modes

void Check_Azzeramask(tZarvo_SelectionMode selmode) {
  int32_t w = 0, h = 0;
  if (!PictureSize(w, h)) return;
  // Assigning, rather than resizing, clears old marks even if the size is unchanged. The size must
  // equal the picture's, or temp_masktobmp will refuse the data.
  Mask_PixelData.assign(size_t(w) * size_t(h), 0);
  if (selmode != smAdd && selmode != smLogAnd) return;
  if (!SelectionMask) return;
  // Converts to the pixel data's own convention of 1 for selected. Whatever strength
  // SelectionMask->Data reports, a non-zero result becomes a plain 1, so soft levels are not
  // carried over.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) Mask_PixelData[size_t(y) * w + x] = SelectionMask->Data(x, y) ? 1 : 0;
}

void selectallmask() {
  int32_t w = 0, h = 0;
  if (!PictureSize(w, h)) return;
  // Marks already present survive if the size is right, since resize fills just the added bytes. A
  // caller wanting the work area alone has to run Check_Azzeramask with a clearing mode first.
  Mask_PixelData.resize(size_t(w) * size_t(h), 0);
  const TRect wa = WorkArea;
  // The work area's Right and Bottom are exclusive, and it is clipped to the picture so that no
  // index falls outside the buffer. With Left -5 and Right 20, columns 0 to 19 are marked.
  for (int32_t y = std::max(0, wa.Top); y < std::min(h, wa.Bottom); ++y)
    for (int32_t x = std::max(0, wa.Left); x < std::min(w, wa.Right); ++x) Mask_PixelData[size_t(y) * w + x] = 1;
}

void temp_masktobmp(tZarvo_SelectionMode selmode) {
  int32_t w = 0, h = 0;
  if (!SelectionMask || !PictureSize(w, h)) return;
  // Pixel data sized for another picture would be indexed with the wrong row length, so it is
  // ignored instead of being applied skewed.
  if (Mask_PixelData.size() != size_t(w) * size_t(h)) return;
  const bool hasFile = SelectionMask->MaskObj_FileExists();
  // With no mask file there is nothing to take away from, and adding to nothing equals a new
  // selection. The switch to smOnce also makes the next line set up a fresh mask bitmap.
  if (!hasFile && selmode == smSubtract) return;
  if (!hasFile && selmode == smAdd) selmode = smOnce;
  if (selmode == smOnce) SelectionMask->DefineNewBMP(w, h);
  TBitmap work;
  // The work is done on a copy, so the mask's own bitmap is replaced in one go by SetMaskBMP.
  if (SelectionMask->BMP() && !SelectionMask->BMP()->Empty()) work.Assign(*SelectionMask->BMP());
  if (work.Empty())
    BlankMask(work, w, h);
  else
    FitToPicture(work);
  if (selmode == smOnce || selmode == smAdd || selmode == smSubtract) {
    // Adding and subtracting differ just in the value written. Unmarked pixels keep what the work
    // copy holds, so existing soft edges outside the marks survive.
    const uint8_t v = selmode == smSubtract ? MaskValue_Unselected : MaskValue_Selected;
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(work.ScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (Mask_PixelData[size_t(y) * w + x]) row[x] = v;
    }
  }
  SelectionMask->SetMaskBMP(&work, selmode != smOnce, true);
  // A bounding rectangle whose Left exceeds its Right stands for an empty selection. Subtracting
  // the last selected pixels therefore switches the selection off, and the menu refresh that
  // follows must see this new state.
  SelectionMask->Active = SelectionMask->BoundRect().Left <= SelectionMask->BoundRect().Right;
  if (MainWindow) MainWindow->Env_SetMaskMenuAndButtons();
}

void temp_grayscalemasktobmp(tZarvo_SelectionMode selmode, const TBitmap& Shape) {
  int32_t w = 0, h = 0;
  if (!SelectionMask || !PictureSize(w, h)) return;
  const bool hasFile = SelectionMask->MaskObj_FileExists();
  // Subtracting from a missing selection has no result, while adding to or intersecting with one
  // falls back to the shape alone as a new selection. These tests come before UndoMask_Save, so a
  // refused call leaves no undo step.
  if (!hasFile && (selmode == smSubtract || selmode == smLogAndNot)) return;
  if (!hasFile && (selmode == smAdd || selmode == smLogAnd)) selmode = smOnce;
  // The loops read three bytes per pixel over the whole picture, so the shape has to be 24-bit and
  // at least that large. A bigger shape is read from its top left corner.
  if (Shape.PixelFormat() != pf24bit || Shape.Width() < w || Shape.Height() < h) return;
  UndoMask_Save();
  TBitmap m;
  // smOnce starts from a blank mask, so that the minimum taken below yields the shape itself; the
  // other modes start from the present mask fitted to the picture.
  if (selmode != smOnce && SelectionMask->BMP() && !SelectionMask->BMP()->Empty()) {
    m.Assign(*SelectionMask->BMP());
    FitToPicture(m);
  } else {
    BlankMask(m, w, h);
  }
  auto rnd = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(m.ScanLine(y));
    const auto* s = static_cast<const uint8_t*>(Shape.ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      // b is the shape's level and v the mask's, both with 0 as full and 255 as none.
      const int32_t b = s[x * 3 + 2], v = r[x];
      switch (selmode) {
        case smOnce:
        case smAdd:
          // The more selected of the two wins, so overlapping soft edges don't add up: a shape
          // level of 128 over a mask level of 100 leaves 100.
          if (b < 255) r[x] = uint8_t(std::min(b, v));
          break;
        // Pushes the mask towards 255 by the shape's coverage. A fully selected pixel (v 0) under
        // b 128 becomes 0 + 255 - 128 = 127, under b 0 it becomes 255, and under b 255 it is
        // unchanged.
        case smSubtract: r[x] = uint8_t(std::clamp(rnd(v * b / 255.0) + 255 - b, 0, 255)); break;
        case smLogAnd:
          // A pixel stays selected where both have some coverage; if either is 255 the result is
          // 255. Otherwise the levels are mixed with b as the weight: v 100 and b 128 give 64.25 +
          // 49.8, rounded to 114.
          if (v < 255) r[x] = b < 255 ? uint8_t(rnd(b / 255.0 * b + (255 - b) / 255.0 * v)) : 255;
          break;
        case smLogAndNot:
          // Shrinks the selected part, 255 - v, by the shape's level. With v 100 and b 128 that is
          // 155 * 128 / 255, rounded to 78, stored as 177. Pixels outside either one need no
          // change.
          if (v < 255 && b < 255) r[x] = uint8_t(255 - rnd(b / 255.0 * (255 - v)));
          break;
      }
    }
  }
  SelectionMask->SetMaskBMP(&m, true, true);
  SelectionMask->Active = SelectionMask->BoundRect().Left <= SelectionMask->BoundRect().Right;
  if (MainWindow) MainWindow->Env_SetMaskMenuAndButtons();
}

// ------------------------------------------------------------------ the selection mode box

// A combo box that marks (Tag -1) while its list is open, so that only choices made in the list
// take effect; the wheel and keys over the closed box change nothing.
class TSelModeComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  // Holds the last accepted index while the list is closed, and -1 while it is open. Code that
  // changes the index itself must write Tag as well, or ComboBox_SelModeChange will later go back
  // to the old value.
  int32_t Tag = 0;
  void showPopup() override {
    Tag = -1;
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    // A Tag still at -1 means no change was accepted while the list was open. It takes the current
    // index again, so that later wheel or key changes are recognised and reversed.
    if (Tag == -1) Tag = currentIndex();
  }
};

// Serves both toolbar boxes. A change that arrives with Tag at -1 is accepted and stored; any
// other is put back to the stored index. The selection mode is read from the box when needed,
// whereas the blend mode is passed on at once.
void TFormMain_Zarvo::ComboBox_SelModeChange(QComboBox* Sender) {
  auto* box = dynamic_cast<TSelModeComboBox*>(Sender);
  if (!box) return;
  if (box->Tag == -1) {
    box->Tag = box->currentIndex();
    if (box == ComboBox_ColorBlendMode) SetColorBlendMode(box->Tag);
    return;
  }
  // Putting the index back would emit currentIndexChanged and enter this handler again, so the
  // box's signals are held for the rest of the scope.
  const QSignalBlocker block(box);
  box->setCurrentIndex(box->Tag);
}

// ------------------------------------------------------------------ menu and toolbar

void TFormMain_Zarvo::CreateActions_Selection() {
  ToolBar_Selection = new QToolBar(QStringLiteral("Selection"), this);
  ToolBar_Selection->setObjectName(QStringLiteral("ToolBar_Selection"));
  addToolBar(Qt::TopToolBarArea, ToolBar_Selection);
  auto* mode = new TSelModeComboBox(ToolBar_Selection);
  mode->setObjectName(QStringLiteral("ComboBox_SelMode"));
  mode->setToolTip(QStringLiteral("Choose Selection Mode"));
  // The position in this list is the mode: Shape_ToSelection casts the current index to
  // tZarvo_SelectionMode. Entries must stay in the enumeration's order.
  mode->addItems({QStringLiteral("="), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("&"),
                  QStringLiteral("&-")});
  ComboBox_SelMode = mode;
  ToolBar_Selection->addWidget(mode);
  // Connected after the entries are added, because the first entry put into an empty combo box
  // already moves the index from -1 to 0 and emits the signal.
  connect(mode, &QComboBox::currentIndexChanged, this, [this, mode] { ComboBox_SelModeChange(mode); });
  auto* blend = new TSelModeComboBox(ToolBar_Selection);
  blend->setObjectName(QStringLiteral("ComboBox_ColorBlendMode"));
  blend->setToolTip(QStringLiteral("Color Blend Mode"));
  for (const char* n : {"Normal", "Average", "Difference", "Multiply", "Screen", "Overlay", "C.Overlay", "Hue",
                        "Hue&Sat.", "HardLight", "SoftLight", "Dodge", "Burn", "Boost", "Reflect", "Glow", "Heat",
                        "Freeze", "Stamp", "Additive", "Darker", "Lighter", "Colorize1", "Colorize2", "Colorize3"})
    blend->addItem(QString::fromLatin1(n));
  ComboBox_ColorBlendMode = blend;
  ToolBar_Selection->addWidget(blend);
  connect(blend, &QComboBox::currentIndexChanged, this, [this, blend] { ComboBox_SelModeChange(blend); });

  // The object name is what Env_SetMaskMenuAndButtons and the undo refresh search for, and the
  // same name is the key in fTableActions. Renaming an action here without those lists would leave
  // its state unmanaged.
  auto button = [this](const char* Name, const char* Hint, auto Handler, bool Checkable = false) {
    auto* a = new QAction(QString::fromLatin1(Hint), this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setCheckable(Checkable);
    connect(a, &QAction::triggered, this, Handler);
    ToolBar_Selection->addAction(a);
    fTableActions[Name] = a;
    return a;
  };
  button("ToolButton_DisableSelection", "Disable Selection", [this] { ToolButton_DisableSelectionClick(); }, true);
  button("ToolButton_InvertSelection", "Invert Selection", [this] { ToolButton_InvertSelectionClick(); });
  button("ToolButton_UndoSelection", "Undo Selection", [this] { ToolButton_UndoSelectionClick(); });
  button("ToolButton_RedoSelection", "Redo Selection", [this] { ToolButton_RedoSelectionClick(); });
  button("ToolButton_FeatherSelection", "Apply Feather ..", [this] { applyFeatherToSelection(); });

  QMenu* selection = MainMenu(QStringLiteral("&Selection"));
  selection->addSeparator();
  auto item = [this, selection](const char* Name, const char* Caption, auto Handler) {
    auto* a = new QAction(QString::fromLatin1(Caption), this);
    a->setObjectName(QString::fromLatin1(Name));
    connect(a, &QAction::triggered, this, Handler);
    selection->addAction(a);
    fTableActions[Name] = a;
    return a;
  };
  item("FillHoles1", "Fill Gaps", [this] { Selection_FillHoles(); });
  item("SavetoMemory1", "Selection to Memory", [this] { SavetoMemory1Click(); });
  // Starts disabled and is enabled by SavetoMemory1Click once there is something to bring back.
  item("ReadfromMemory1", "Memory to Selection", [this] { ReadfromMemory1Click(); })->setEnabled(false);
  item("EditSelectioninaNewProject1", "Selection to New Project", [this] { EditSelectioninaNewProject1Click(); });
  item("FittoWorkArea1", "Transform to Fit Work Area", [this] { FittoWorkArea1Click(); });
  item("Equalize2", "Equalize..", [this] { Equalize2Click(); });
  item("Importa1", "Import (any file)..", [this] { Importa1Click(); });
  // Has to come after the actions are created, since it finds them by name and skips the ones it
  // can't find.
  Env_SetMaskMenuAndButtons();
}

void TFormMain_Zarvo::Importa1Click() {
  if (!Env_ProjectActive() || !SelectionMask) return;
  const std::string filter = FileFilter_ToQt("Selections|" + SupportedExtensionsMask(true, false, false));
  std::string name;
  // When set, the hook replaces the file dialog. Just its first name is used, and an empty list
  // counts as a cancel, like an empty name from the dialog.
  if (OnChooseOpenFiles) {
    const std::vector<std::string> names = OnChooseOpenFiles("Import Selection", LastFolder_Selections, filter);
    if (!names.empty()) name = names.front();
  } else {
    name = QFileDialog::getOpenFileName(this, QStringLiteral("Import Selection"), QString::fromStdString(LastFolder_Selections),
                                        QString::fromStdString(filter))
               .toStdString();
  }
  if (name.empty()) return;
  LastFolder_Selections = AddTrailingBackslash(std::filesystem::path(name).parent_path().string());
  UndoMask_Save();
  // A failed read is reported and ends the import before the selection is activated or the
  // transform window opened.
  try {
    SelectionMask->ReadFromFile(name, true, false);
  } catch (const std::exception& E) {
    ShowInfo(std::string("The selection could not be read: ") + E.what());
    return;
  }
  SelectionMask->Active = true;
  Env_SetMaskMenuAndButtons();
  Display_Update(true, false);
  // The imported selection is placed and scaled in the "Transform Selection" window.
  SelectionTransform_Open();
}

void TFormMain_Zarvo::Env_SetMaskMenuAndButtons() {
  // Two separate states drive the controls: a selection may exist and yet be switched off.
  // Existence enables the on/off controls, while the editing commands need an active selection.
  const bool exists = MaskFileExists();
  const bool active = SelectionMask && SelectionMask->Active;
  auto find = [this](const char* Name) { return findChild<QAction*>(QString::fromLatin1(Name)); };
  if (QAction* b = find("ToolButton_DisableSelection")) {
    b->setEnabled(exists);
    // Checked means switched off. setChecked does not emit triggered, so this refresh can't start
    // the click handler.
    b->setChecked(exists && !active);
  }
  if (QAction* d = find("Disattiva1")) {
    d->setEnabled(exists);
    d->setText(active ? QStringLiteral("Disable Selection") : QStringLiteral("Enable Selection"));
  }
  for (const char* n : {"FrameAroundCurrentSelection1", "FillHoles1", "Ridefinisci1", "Salva1", "Inverti1",
                        "ToolButton_InvertSelection", "Applicasfumatura1", "ToolButton_FeatherSelection",
                        "SavetoMemory1", "EditSelectioninaNewProject1", "FittoWorkArea1", "Equalize2"})
    if (QAction* a = find(n)) a->setEnabled(active);
  // Without an active selection there is nothing to subtract from, so the box returns to
  // replacing. Signals are blocked to bypass ComboBox_SelModeChange, and Tag is set by hand so the
  // new index counts as accepted.
  if (!active && ComboBox_SelMode && ComboBox_SelMode->currentIndex() == smSubtract) {
    const QSignalBlocker block(ComboBox_SelMode);
    ComboBox_SelMode->setCurrentIndex(smOnce);
    if (auto* box = dynamic_cast<TSelModeComboBox*>(ComboBox_SelMode)) box->Tag = smOnce;
  }
  Env_EnableDisable_MaskUndoRedo();
}

void TFormMain_Zarvo::Env_EnableDisable_MaskUndoRedo() {
  // MaskUndoCounter names the file an undo would load, and the next number the file a redo would
  // load. The files themselves are checked, so a missing one disables its button.
  const bool canUndo = MaskUndoCounter > 0 && std::filesystem::exists(UndoMask_GetFileName(MaskUndoCounter));
  const bool canRedo = std::filesystem::exists(UndoMask_GetFileName(MaskUndoCounter + 1));
  for (const char* n : {"ToolButton_UndoSelection", "UndoSelection"})
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(n))) a->setEnabled(canUndo);
  for (const char* n : {"ToolButton_RedoSelection", "RedoSelection"})
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(n))) a->setEnabled(canRedo);
}

void TFormMain_Zarvo::ActivateMask() {
  if (SelectionMask) SelectionMask->Active = true;
  Env_SetMaskMenuAndButtons();
}

void TFormMain_Zarvo::DeactivateMask() {
  if (SelectionMask) SelectionMask->Active = false;
  Env_SetMaskMenuAndButtons();
}

// ------------------------------------------------------------------ the selection toolbar

void TFormMain_Zarvo::ToolButton_DisableSelectionClick() {
  if (!SelectionMask) return;
  // Qt has already flipped a checkable action when triggered arrives, so a checked button now asks
  // for off. From another sender the button is unflipped, and the present Active state decides
  // instead.
  QAction* b = findChild<QAction*>(QStringLiteral("ToolButton_DisableSelection"));
  // The button's check follows the click; a menu item toggles the state it shows.
  const bool off = b && sender() == b ? b->isChecked() : SelectionMask->Active;
  if (off)
    DeactivateMask();
  else if (MaskFileExists())
    ActivateMask();
  Display_Update(true, false);
}

void TFormMain_Zarvo::ToolButton_InvertSelectionClick() {
  if (!SelectionMask || !SelectionMask->Active) return;
  UndoMask_Save();
  SelectionMask->Negative();
  Env_SetMaskMenuAndButtons();
  Display_Update(false, false);
}

void TFormMain_Zarvo::ToolButton_UndoSelectionClick() {
  if (SelectionMask && MaskUndoCounter > 0 && std::filesystem::exists(UndoMask_GetFileName(MaskUndoCounter))) {
    ActivateMask();
    // The slot is loaded before it is overwritten, so that mask and file trade places. With the
    // counter at 3, undo loads file 3, stores the current mask there and goes to 2; redo then
    // finds its state in file 2 + 1.
    const std::string slot = UndoMask_GetFileName(MaskUndoCounter);
    TBitmap loaded;
    loaded.LoadFromFile(slot);
    FitToPicture(loaded);
    // The slot now holds the state being undone, for the redo.
    SelectionMask->BMP()->SaveToFile(slot);
    SelectionMask->SetMaskBMP(&loaded, true, true);
    --MaskUndoCounter;
    Display_Update(true, false);
  }
  Env_SetMaskMenuAndButtons();
}

void TFormMain_Zarvo::ToolButton_RedoSelectionClick() {
  // Mirrors the undo: the file above the counter is exchanged with the current mask, which leaves
  // the state before the redo in that file for the next undo.
  const std::string slot = UndoMask_GetFileName(MaskUndoCounter + 1);
  if (SelectionMask && std::filesystem::exists(slot)) {
    ActivateMask();
    ++MaskUndoCounter;
    TBitmap loaded;
    loaded.LoadFromFile(slot);
    FitToPicture(loaded);
    SelectionMask->BMP()->SaveToFile(slot);
    SelectionMask->SetMaskBMP(&loaded, true, true);
    Display_Update(true, false);
  }
  Env_SetMaskMenuAndButtons();
}

// ------------------------------------------------------------------ feather, holes, special selections

void TFormMain_Zarvo::applyFeatherToSelection() {
  if (!Env_ProjectActive() || !SelectionMask || !SelectionMask->BMP() || SelectionMask->BMP()->Empty()) return;
  TInputQueryOptions o;
  o.Caption = "Apply Feather";
  o.ValueCaption = "Feather Radius (pixels)";
  o.MinValue = 0.5;
  o.MaxValue = 1000;
  o.Increment = 0.5;
  o.Value = Reg_ReadFloat("Settings_General", "selection_feather", 1.0);
  QPoint pt(Unset_Value, Unset_Value);
  if (!InputQuery_Value(o, pt, sp_center)) return;
  const double radius = o.Value;
  Reg_WriteFloat("Settings_General", "selection_feather", radius);
  UndoMask_Save();
  const TRect b = SelectionMask->BoundRect();
  // The blur reaches beyond the old edge, so the area is widened by 2.5 radii to keep the soft rim
  // from being cut. A radius of 4 gives 10 pixels; a radius of 1 gives 2, as halves round to even.
  const int32_t grow = static_cast<int32_t>(std::nearbyint(2.5 * radius));
  TBitmap m;
  m.Assign(*SelectionMask->BMP());
  // The rectangle is inclusive, hence the limits of width - 1 and height - 1. An empty result
  // skips the blur and leaves the mask as it is.
  const TRect r{std::max(0, b.Left - grow), std::max(0, b.Top - grow),
                std::min({CurProject->Proj_X2, m.Width() - 1, b.Right + grow}),
                std::min({CurProject->Proj_Y2, m.Height() - 1, b.Bottom + grow})};
  if (r.Right >= r.Left && r.Bottom >= r.Top) {
    // Blurred as grey levels in 24 bits, back to the 8-bit mask.
    m.SetPixelFormat(pf24bit);
    Tbitmapeditor be;
    be._GaussianBlur(&m, r, radius);
    Bitmap_ToGray8(m);
    SelectionMask->SetMaskBMP(&m, true, true);
  }
  Env_SetMaskMenuAndButtons();
  Display_Update(true, false);
}

void TFormMain_Zarvo::Selection_FillHoles() {
  if (!SelectionMask || !SelectionMask->Active || !SelectionMask->BMP()) return;
  UndoMask_Save();
  TBEMask bm;
  bm.LoadFrom8bitBMP(SelectionMask->BMP(), false);
  // FillHoles runs on inverted levels, and the second Invert restores the mask's own convention
  // before saving.
  bm.Invert();
  bm.FillHoles();
  bm.Invert();
  TBitmap m;
  // The copy gives Saveto8bitBMP a target that already has the mask's size and format.
  m.Assign(*SelectionMask->BMP());
  bm.Saveto8bitBMP(m, false);
  SelectionMask->SetMaskBMP(&m, true, true);
  Display_Update(true, false);
}

void TFormMain_Zarvo::Specialselection(int32_t mode) {
  if (!Env_ProjectActive() || !SelectionMask) return;
  THourglassCursor hourglass;
  UndoMask_Save();
  const TBitmap* pic = CurOutput->Proj_BMP();
  if (!pic || pic->Empty()) return;
  const int32_t W = pic->Width(), H = pic->Height();
  // The default radii grow with the picture and are held within limits. For 1920 x 1080 the sum is
  // 3000, which gives t = 4 and R = 7.
  const int32_t t = std::clamp((W + H) / 650, 1, 6), R = std::clamp((W + H) / 400, 2, 8);
  QPoint pt(Unset_Value, Unset_Value);
  TBEMask bm;
  switch (mode) {
    case 0: bm.GetFromBMPEdges(pic, (W + H) / 4000.0 + 1, 2.0, true, eqm_equalize, et_2); break;
    case 1: bm.GetFromBMPShadows(pic, t, true, eqm_None, true); break;
    case 2: bm.GetFromBMPHilights(pic, t, true, eqm_None, true); break;
    case 11: bm.GetFromBMPMidtones(pic, t, true, eqm_None, true); break;
    case 13: bm.GetFromBMPLumVar(pic, R, false, eqm_None, true); break;
    case 14: bm.GetFromBMPLumVar(pic, R, true, eqm_None, true); break;
    case 17: bm.GetFromBMPContrast(pic, R, false, eqm_None, true); break;
    case 15: {
      TInputQueryOptions lo, hi, radius;
      lo.Caption = "Select Range and Radius";
      lo.ValueCaption = "Min";
      lo.MinValue = 0, lo.MaxValue = 255, lo.Increment = 1, lo.Value = 0;
      hi.ValueCaption = "Max";
      hi.MinValue = 0, hi.MaxValue = 255, hi.Increment = 1, hi.Value = 255;
      radius.ValueCaption = "Radius";
      radius.MinValue = 1, radius.MaxValue = 100, radius.Increment = 1, radius.Value = R;
      TInputQuerySelection none;
      if (!InputQuery_Sliders(lo, hi, radius, none, nullptr, pt, sp_center)) return;
      bm.GetFromBMPToneRange(pic, false, static_cast<int32_t>(std::nearbyint(lo.Value)),
                             static_cast<int32_t>(std::nearbyint(hi.Value)),
                             static_cast<int32_t>(std::nearbyint(radius.Value)), true, eqm_None, true);
      break;
    }
    case 18: {
      TInputQueryOptions o;
      o.ValueCaption = "Radius";
      o.MinValue = 1, o.MaxValue = 100, o.Increment = 1, o.Value = R;
      if (!InputQuery_Value(o, pt, sp_center)) return;
      bm.GetFromBMPLocalThreshold(pic, static_cast<int32_t>(std::nearbyint(o.Value)), true, eqm_None, true);
      break;
    }
    case 3: bm.LoadfromBMP(pic, true, eqm_None); break;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: {
      // Modes 4 to 9 index this table from 0, and mode 10 takes PaintColor instead, so the table
      // needs exactly six entries in the order of those modes.
      static constexpr TColor kColors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF};
      TInputQueryOptions o;
      o.Caption = "Selectivity";
      o.ValueCaption = "(0-100)";
      o.MinValue = 0, o.MaxValue = 100, o.Increment = 1, o.Value = 15;
      if (!InputQuery_Value(o, pt, sp_center)) return;
      // The percentage becomes a fraction, so the preset 15 is passed as 0.15 for both tolerances.
      const float sel = static_cast<float>(o.Value / 100.0);
      bm.GetFromColorMatch(pic, mode == 10 ? PaintColor : kColors[mode - 4], sel, sel, 0.0f, true, eqm_None);
      bm.Blur(1.4f);
      break;
    }
    case 12: bm.GetFromBMPSaturation(pic, true, eqm_None); break;
    case 16: {
      TInputQueryOptions lo, hi, hidden;
      lo.Caption = "Select Threshold";
      lo.ValueCaption = "Min";
      lo.MinValue = 0, lo.MaxValue = 255, lo.Increment = 1, lo.Value = 0;
      hi.ValueCaption = "Max";
      hi.MinValue = 0, hi.MaxValue = 255, hi.Increment = 1, hi.Value = 255;
      hidden.MinValue = 1, hidden.MaxValue = 0;  // maximum below minimum: the slider is hidden
      TInputQuerySelection choice;
      choice.Caption = "Select Channel";
      choice.Selected = 0;
      TStringList channels;
      // The order has to match kChannels below, since the chosen position picks the row there.
      // Cyan, at position 4, combines blue and green.
      for (const char* c : {"Luminance", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow"}) channels.Add(c);
      if (!InputQuery_Sliders(lo, hi, hidden, choice, &channels, pt, sp_center)) return;
      // B, G, R, A
      static constexpr TbeBGRAboolArray kChannels[] = {
          {true, true, true, false}, {false, false, true, false}, {false, true, false, false},
          {true, false, false, false}, {true, true, false, false}, {true, false, true, false},
          {false, true, true, false}};
      // Keeps an index outside the list, such as -1 for no choice, from reading past the table.
      const int32_t c = std::clamp(choice.Selected, 0, 6);
      bm.GetFromBMPThreshold(pic, static_cast<int32_t>(std::nearbyint(lo.Value)),
                             static_cast<int32_t>(std::nearbyint(hi.Value)), kChannels[c], true, eqm_None);
      break;
    }
    default: return;  // the other modes wait for their mask builders (the table keeps them disabled)
  }
  // A builder that produced no mask of the picture's size ends the command here, with the present
  // selection untouched.
  if (bm.Width() != W || bm.Height() != H) return;
  TBitmap m;
  Bitmap_MakeGray8(m, W, H);
  bm.Saveto8bitBMP(m, false);
  SelectionMask->SetMaskBMP(&m, true, true);
  ActivateMask();
  Display_Update(true, false);
}

// ------------------------------------------------------------------ Selection menu commands

void TFormMain_Zarvo::SavetoMemory1Click() {
  if (!SelectionMask || !SelectionMask->BMP() || SelectionMask->BMP()->Empty()) return;
  SelectionMask->BMP()->SaveToFile(MaskMemoryFile());
  if (QAction* a = CommandTable_Action("ReadfromMemory1")) a->setEnabled(true);
  statusBar()->showMessage(QStringLiteral("The selection is kept in memory: Memory to Selection brings it back"), 8000);
}

void TFormMain_Zarvo::ReadfromMemory1Click() {
  if (!SelectionMask || !std::filesystem::exists(MaskMemoryFile())) return;
  UndoMask_Save();
  SelectionMask->ReadFromFile(MaskMemoryFile(), true, false);
  SelectionMask->Active = true;
  Env_SetMaskMenuAndButtons();
  Display_Update(true, false);
}

void TFormMain_Zarvo::EditSelectioninaNewProject1Click() {
  if (!MaskFileExists() || !SelectionMask->BMP() || !CurProject) return;
  TBitmap pic;
  // Works on a copy, since the inversion must not reach the real mask. Inverted, selected areas
  // appear white and unselected ones black in the new project.
  pic.Assign(*SelectionMask->BMP());
  pic.SetPixelFormat(pf24bit);
  Bitmap_Negative(pic);
  // Picture and resolution are taken before Project_Deactivate, so creating the new project no
  // longer depends on the old one.
  const int32_t res = CurProject->userxpixperinch;
  Project_Deactivate();
  Project_NewFromBMP(&pic, "New Selection", res, res, false, 0, false);
}

void TFormMain_Zarvo::FittoWorkArea1Click() {
  if (!MaskFileExists()) return;
  UndoMask_Save();
  const TRect wa = WorkArea;
  // Right and Bottom are exclusive, so the plain differences are the width and height. The mask is
  // brought to that size first and then moved to the work area's corner.
  SelectionMask->Resample(wa.Right - wa.Left, wa.Bottom - wa.Top, 5);
  SelectionMask->MoveTo(wa.Left, wa.Top);
  Display_Update(true, false);
}

void TFormMain_Zarvo::Equalize2Click() {
  if (!SelectionMask || !SelectionMask->Active || !SelectionMask->BMP()) return;
  THourglassCursor hourglass;
  UndoMask_Save();
  TBitmap m;
  m.Assign(*SelectionMask->BMP());
  m.SetPixelFormat(pf24bit);
  {
    std::unique_ptr<TPixoProc> proc = TPixoProc::CreateFromBitmap(&m);
    proc->HistAutoEqualize();
  }
  Bitmap_ToGray8(m);
  SelectionMask->SetMaskBMP(&m, true, true);
  Display_Update(true, false);
}
