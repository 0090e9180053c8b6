// File > Browse Pictures: the browse pictures window and what it hands back (pictures opened as
// projects, imported as objects or as layers).
#include <vector>

#include "FormMain_Zarvo.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/Zarvo_Editor_ObjectRepository.h"
#include "editor/core/Zarvo_Editor_WorkingFiles.h"
#include "ui/dialogs/FrmBrowsePictures.h"

void TFormMain_Zarvo::MenuItem_File_BrowseClick() {
  if (!fFormBrowsePictures) {
    fFormBrowsePictures = new TFormBrowsePictures(this);  // kept with the main window
    TFormBrowsePictures* f = fFormBrowsePictures.data();
    f->OnAcceptPictures = [this](TObject* s) { ImportPicturesfromBrowser(s); };
    f->OnImportObjects = [this](TObject* s) { ImportObjectsfromBrowser(s); };
    f->OnImportLayers = [this](TObject* s) { ImportLayersfromBrowser(s); };
    f->OnProjectActive = [] { return Env_ProjectActive(); };
    if (OnAsk) f->OnAsk = [this](const std::string& m, TMsgDlgType t, TMsgDlgButtons b) { return Ask(m, t, b); };
  }
  fFormBrowsePictures->OnEndedBrowsing = [this](TObject* s) { DoBrowserClose(s); };
  fFormBrowsePictures->Launch();
}

void TFormMain_Zarvo::BrowserPrepareFileList(TStringList& sl, std::vector<TObject*>& tl) {
  if (!fFormBrowsePictures) return;
  for (TThumbEx* t : fFormBrowsePictures->ThumbsBrowser1->SelectedThumbs()) {
    sl.Add(t->SourceFileName());
    tl.push_back(t);
  }
}

namespace {
// Closes the window after an import; a window that stays visible is destroyed.
void CloseBrowser(QPointer<TFormBrowsePictures>& f) {
  if (!f) return;
  f->close();
  if (f && f->isVisible()) {
    delete f.data();
    f = nullptr;
  }
}
}  // namespace

void TFormMain_Zarvo::ImportPicturesfromBrowser(TObject*) {
  if (!fFormBrowsePictures || fFormBrowsePictures->ThumbsBrowser1->SelectedCount() == 0) return;
  TStringList sl;
  std::vector<TObject*> tl;
  BrowserPrepareFileList(sl, tl);
  // A thumb marked to be turned opens turned so, on top of the photo's own orientation.
  std::vector<int32_t> turns;
  for (TObject* o : tl) {
    const auto* t = dynamic_cast<TThumbEx*>(o);
    const TTB_Thumb_RotationMode m = t ? t->RotateMode() : TRmNone;
    turns.push_back(m == tRmRight ? 6 : m == tRmLeft ? 8 : 1);
  }
  fFormBrowsePictures->ThumbsBrowser1->StopBrowsing();
  CloseBrowser(fFormBrowsePictures);
  processparameters(sl, false, true, &turns);
}

void TFormMain_Zarvo::ImportObjectsfromBrowser(TObject*) {
  if (!fFormBrowsePictures || fFormBrowsePictures->ThumbsBrowser1->SelectedCount() == 0) return;
  TStringList sl;
  std::vector<TObject*> tl;
  BrowserPrepareFileList(sl, tl);
  CloseBrowser(fFormBrowsePictures);
  Objects_Import_List(sl, imAutoDetect, false);
  Env_ShowObjectsRepository();
}

void TFormMain_Zarvo::ImportLayersfromBrowser(TObject*) {
  if (!fFormBrowsePictures || fFormBrowsePictures->ThumbsBrowser1->SelectedCount() == 0) return;
  TStringList sl;
  std::vector<TObject*> tl;
  BrowserPrepareFileList(sl, tl);
  CloseBrowser(fFormBrowsePictures);
  Objects_Import_List(sl, imAutoDetect, true);
  Display_Update(false, false);
}

void TFormMain_Zarvo::DoBrowserClose(TObject*) {}
