// The quick browser's thumbnail list: the thumbnails browser control on one folder, with the
// editor's own readers (project files, PNG with alpha) and a reader that draws a gradient file
// (".gdt") as a strip of its colours.
#include <exception>
#include <filesystem>

#include "FormQuickBrowse.h"
#include "browser/ThumbsBrowserUtils.h"
#include "browserui/ThumbsBrowserControl.h"
#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Settings.h"
#include "effects/gradients/Zarvo_Editor_GradientsTypes.h"
#include "imaging/core/PxBitmap.h"

// Loads the gradient, draws it into a 96 x 96 strip and copies that into thePxBMP, which the
// caller supplies. The result is false for a null bitmap, a standard exception while loading or
// drawing, or an empty copy. bCanSaveToDB is set before these tests, so it is true on the false
// returns too.
bool QuickBrowse_ReadGradientThumb(bool& bCanSaveToDB, TPxBitmap* thePxBMP, const std::string& theFileName, int32_t) {
  bCanSaveToDB = true;
  if (!thePxBMP) return false;
  try {
    TZarvoGradient g;
    g.LoadFromFile(theFileName, 0);
    TBitmap strip;
    strip.SetPixelFormat(pf24bit);
    strip.SetSize(96, 96);
    g.MakePreviewToBMP_Linear(strip, false);
    thePxBMP->CopyFromTBitmap(&strip);
    return !thePxBMP->IsEmpty();
  } catch (const std::exception&) {
    return false;  // an unreadable gradient file shows as a thumb that could not be read
  }
}

namespace {

class TQuickBrowseControlThumbs : public TQuickBrowseThumbs {
public:
  explicit TQuickBrowseControlThumbs(QWidget* Parent) : fBrowser(new TThumbsBrowserControl(Parent)) {
    TThumbsBrowserControl* b = fBrowser;
    b->setObjectName(QStringLiteral("ThumbsBrowser1"));
    b->SetBrowsingOrientation(tbo_vert);
    b->SetMultiSelect(false);
    b->SetThumbSize(64);
    b->SetBuffer_ThumbSize(96);
    b->SetThumbsSpacing(3);
    b->SetShowCaptions(true);
    b->SetThumbCaption_Settings(cap_ShowFileName);
    b->SetSortType(stNameNaturalA);
    // The thumbnail database goes to TempRootFolder, or to the system's temporary folder while
    // that is empty. Location and table name are set before SetDBActive.
    b->SetDBLocation(TB_IncludeTrailingBackslash(TempRootFolder.empty() ? std::filesystem::temp_directory_path().string() : TempRootFolder));
    b->SetDBTableName("Zl4_brushes_textures");
    b->SetDBActive(true);
    b->SetAllowCustomformat_ExternalReader(true);
    // Each of these two readers is registered if its function is set at this moment; one assigned
    // later does not reach a control already built.
    if (IO_ThumbFormat_ZLP.ReaderFunction) b->AddCustomFileFormatRead(IO_ThumbFormat_ZLP);
    if (IO_ThumbFormat_PNG.ReaderFunction) b->AddCustomFileFormatRead(IO_ThumbFormat_PNG);
    b->AddCustomFileFormatRead(
        TTB_Browser_FileFormat{".gdt", "Gradient", false, false, QuickBrowse_ReadGradientThumb, false});
    b->OnThumbClicked = [this](TThumbEx*, int32_t) {
      if (OnThumbClick) OnThumbClick();
    };
  }
  QWidget* Widget() override { return fBrowser; }
  void Browse(const std::string& Folder, const std::string& Filter) override {
    fFolder = Folder;
    // The filter is in place before browsing starts, and it is left untouched when equal.
    if (fBrowser->Filter() != Filter) fBrowser->SetFilter(Filter);
    fBrowser->StartBrowsing(Folder);
  }
  void Clear() override { fBrowser->ClearThumbs(true); }
  void StopBrowsing() override { fBrowser->StopBrowsing(); }
  void Refresh() override {
    // Read before browsing starts anew, so that the same file can be asked for afterwards. Before
    // the first Browse fFolder is empty and no browsing is started.
    const std::string sel = SelectedFile();
    if (!fFolder.empty()) fBrowser->StartBrowsing(fFolder);
    if (!sel.empty()) GotoFile(sel);
  }
  void GotoFile(const std::string& FileName) override { fBrowser->GotoFileName(FileName, true); }
  void SetShowCaptions(bool Value) override { fBrowser->SetShowCaptions(Value); }
  std::string SelectedFile() const override {
    // No thumb at the selected index gives an empty string, which Refresh takes as nothing to go
    // back to.
    const TThumbEx* t = fBrowser->Thumbat(fBrowser->SelectedIndex());
    return t ? t->SourceFileName() : std::string();
  }
  int32_t Count() const override { return fBrowser->ThumbsCount(); }

private:
  TThumbsBrowserControl* fBrowser;  // owned by its parent widget
  std::string fFolder;
};

}  // namespace

// QuickBrowse_StandIns.cpp defines the same function, so one program can link just one of the two.
std::unique_ptr<TQuickBrowseThumbs> QuickBrowse_CreateThumbs(QWidget* Parent) {
  return std::make_unique<TQuickBrowseControlThumbs>(Parent);
}
