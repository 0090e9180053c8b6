// TThumbsBrowser: the engine of the thumbnails browser control, without a window. It owns the
// thumbs and keeps the five thumb lists, the template thumb, the browsed paths, the custom read
// formats and the thumbnail cache, runs the browsing runs (each through its own loader) and sorts,
// filters and searches. The control's widget derives from it and overrides the hooks for
// repainting (RefreshThumbs, RefreshThumb) and the displayed range (TopDisplayedThumbIdx).
//
// Everything here runs on the user-interface thread; loaders and the scanner reach it only through
// calls on that thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/ThumbsBrowserThumbs.h"
#include "browser/ThumbsBrowserTypes.h"
#include "browser/ThumbsLoadThreads.h"
#include "imaging/core/PxSettings.h"

class TThumbsLoader;
class TTB_ThumbCache;

class TThumbsBrowser : public TObject {
public:
  TThumbsBrowser();
  ~TThumbsBrowser() override;
  TThumbsBrowser(const TThumbsBrowser&) = delete;
  TThumbsBrowser& operator=(const TThumbsBrowser&) = delete;

  // After the host set the properties: the template thumb, a first loader, the cache.
  void Loaded();

  // ---- hooks of the control's window
  // Repaints all thumbs (bImmediate: at once), or one visible thumb; nothing while a thumbs
  // transaction is open. The window does the painting in PaintThumbs and PaintThumb.
  void RefreshThumbs(bool bImmediate) {
    if (!TransactionOpen()) PaintThumbs(bImmediate);
  }
  void RefreshThumb(int32_t Idx, bool bImmediate) {
    if (!TransactionOpen()) PaintThumb(Idx, bImmediate);
  }
  virtual void PaintThumbs(bool /*bImmediate*/) {}
  virtual void PaintThumb(int32_t /*Idx*/, bool /*bImmediate*/) {}
  // Visible index of the first thumb on show; the window sets it from its scroll position.
  virtual int32_t TopDisplayedThumbIdx() const { return fTopDisplayedThumbIdx; }
  void SetTopDisplayedThumbIdx(int32_t Idx) { fTopDisplayedThumbIdx = Idx; }
  // Scrolls so that the visible thumb shows (the window's part); the engine only remembers it.
  virtual void GotoThumbPosition(int32_t Idx) { fLastScrollTarget = Idx; }
  int32_t LastScrollTarget() const { return fLastScrollTarget; }

  // ---- lists
  const std::vector<std::unique_ptr<TBrowserThumb>>& Thumbs() const { return fThumbs; }
  const std::vector<TThumbEx*>& VisibleThumbs() const { return fVisibleThumbs; }
  const std::vector<TThumbEx*>& SelectedThumbs() const { return fSelectedThumbs; }
  const std::vector<TThumbEx*>& CheckedThumbs() const { return fCheckedThumbs; }
  const std::vector<TThumbEx*>& RotatedThumbs() const { return frotatedThumbs; }
  int32_t ThumbsCount_Total() const { return static_cast<int32_t>(fThumbs.size()); }
  int32_t ThumbsCount() const { return static_cast<int32_t>(fVisibleThumbs.size()); }
  int32_t SelectedCount() const { return static_cast<int32_t>(fSelectedThumbs.size()); }
  int32_t CheckedCount() const { return static_cast<int32_t>(fCheckedThumbs.size()); }
  int32_t RotatedCount() const { return static_cast<int32_t>(frotatedThumbs.size()); }
  int32_t SelectedIndex() const { return fSelectedIndex; }
  TThumbEx* Thumbat(int32_t Idx) const;
  TThumbEx* Thumbat_AbsoluteIdx(int32_t Idx) const;
  int32_t GetAbsoluteIdx(const TThumbEx* Thumb) const;
  int32_t GetThumbIdx(const TThumbEx* Thumb) const;
  int32_t GetThumbIdxbyFileName(const std::string& FileName) const;

  // ---- thumbs
  TThumbEx* NewThumbAt(bool bVisible, bool bChecked, int32_t Index);
  // A visible, checked thumb whose picture is a copy of the bitmap and whose only caption line is
  // theCaption; InsertIdx -1 (or invalid) appends.
  TThumbEx* Add_a_Thumb(TPxBitmap* thePxBmp, const std::string& theCaption, TObject* aLinkedObject, int32_t InsertIdx);
  // A visible, checked thumb linked to the object, without picture.
  TThumbEx* Add_a_Thumb(TObject* aLinkedObject, int32_t InsertIdx);
  // A copy of the thumb (of this browser or another) with its visible, checked, selected and
  // rotation states, inserted before the thumb visible at InsertIdx.
  TThumbEx* Duplicate_a_Thumb(const TThumbEx* theThumb, int32_t InsertIdx);
  TThumbEx* Duplicate_a_Thumb(int32_t Idx, int32_t InsertIdx) { return Thumbat(Idx) ? Duplicate_a_Thumb(Thumbat(Idx), InsertIdx) : nullptr; }
  // Moves a visible thumb within the visible order; the absolute order stays.
  void Move_a_Thumb(int32_t fromIdx, int32_t ToIdx);
  void Delete_a_Thumb(TThumbEx* theThumb);
  void ApplyNewThumbMarks(TThumbEx* Thumb);
  void DeleteThumbAt(int32_t AbsoluteIdx);
  void Delete_a_Thumb(int32_t Idx);
  void ClearThumbs(bool bClearPaths);
  void PrepareThumbTemplate();
  TThumbEx* ExploringThumb() const { return fExploringThumb.get(); }
  void OpenThumbsTransaction() { ++fThumbsTransactionOpened; }
  void CloseThumbsTransaction() { --fThumbsTransactionOpened; }
  bool TransactionOpen() const { return fThumbsTransactionOpened > 0; }

  // ---- selection and marks (visible indexes; invalid ones are ignored)
  void SelectThumbNoUpdate(int32_t Idx);
  void SelectThumb(int32_t Idx) { SelectThumbNoUpdate(Idx); RefreshThumbs(true); }
  void DeSelectThumbNoUpdate(int32_t Idx);
  void DeSelectThumb(int32_t Idx) { DeSelectThumbNoUpdate(Idx); RefreshThumbs(true); }
  void InvertSelectionThumbNoUpdate(int32_t Idx);
  void SelectAllThumbsNoUpdate();
  void SelectAllThumbs() { SelectAllThumbsNoUpdate(); RefreshThumbs(true); }
  // Every selected thumb, last selected first, hidden ones included.
  void DeselectAllThumbsNoUpdate();
  void DeselectAllThumbs() { DeselectAllThumbsNoUpdate(); RefreshThumbs(true); }
  void SelectThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb);
  void DeselectThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb);
  void InvertSelectionThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb);
  // The visible index nearest to Idx (Idx included) whose thumb meets the condition; the lower one
  // on a tie; -1 when Idx is invalid or none meets it.
  int32_t FindNearest(int32_t Idx, TTB_Browser_PickCondition Condition) const;
  void ShowHiddenThumbs();
  void CheckMarkThumbNoUpdate(int32_t Idx, bool checkvalue);
  void CheckMarkThumb(int32_t Idx, bool checkvalue) { CheckMarkThumbNoUpdate(Idx, checkvalue); RefreshThumb(Idx, true); }
  void CheckMarkAllThumbsNoUpdate(bool checkvalue);
  void CheckMarkAllThumbs(bool checkvalue) { CheckMarkAllThumbsNoUpdate(checkvalue); RefreshThumbs(true); }
  void InvertCheckedThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb);
  void MarkRotatedThumbNoUpdate(int32_t Idx, TTB_Thumb_RotationMode rm);
  void MarkRotatedThumb(int32_t Idx, TTB_Thumb_RotationMode rm) { MarkRotatedThumbNoUpdate(Idx, rm); RefreshThumb(Idx, true); }
  void RotateAllThumbsNoUpdate(TTB_Thumb_RotationMode rm);
  void RotateAllThumbs(TTB_Thumb_RotationMode rm) { RotateAllThumbsNoUpdate(rm); RefreshThumbs(true); }
  TThumbEx* GetSelected(int32_t i) const;
  TThumbEx* GetChecked(int32_t i) const;
  TThumbEx* GetRotated(int32_t i) const;
  int32_t GetThumbIdxbySelectedIdx(int32_t i) const { return GetThumbIdx(GetSelected(i)); }
  int32_t GetThumbIdxbyCheckedIdx(int32_t i) const { return GetThumbIdx(GetChecked(i)); }
  bool MultiSelect() const { return fMultiSelect; }
  // Switching it off while more than one thumb is selected deselects all.
  void SetMultiSelect(bool V);
  // A click on visible index i, with the Shift and Ctrl states of the last press (fShiftFlag,
  // fCTRLFlag): plain selects only i, Ctrl toggles, Shift selects from the range start to i.
  void ApplyClickSelection(int32_t i);
  void SetClickFlags(bool bShift, bool bCtrl) { fShiftFlag = bShift; fCTRLFlag = bCtrl; }
  // Releasing a key forgets the range and the flags.
  void ResetClickRange();
  bool ShiftFlag() const { return fShiftFlag; }
  bool CTRLFlag() const { return fCTRLFlag; }

  // ---- dropping thumbs
  // The selected thumbs, in ascending visible order, move to visible index d (the block starts at
  // d of the list without them); only the visible order changes.
  void MoveSelectedThumbs(int32_t d);
  // The source's selected thumbs, in its selection order, are copied here from visible index d on;
  // then each is deselected in the source (bKeepInSource) or removed from it.
  void CopySelectedThumbs(TThumbsBrowser* Source, int32_t d, bool bKeepInSource);
  void SetSort_Updated(bool V) { fsort_updated = V; }
  void SetFilter_Updated(bool V) { ffilter_updated = V; }

  // ---- browsing
  void StartBrowsing(const std::string& theFolder);
  void StartBrowsing(const TStringList* theList);
  void StartBrowsingRecursively(const std::string& theFolder);
  void RefreshFiles();
  void StopBrowsing();
  bool InPaths(const std::string& theFilename) const;
  const TStringList& BrowsedPaths() const { return fBrowsedPaths; }
  TStringList& BrowsedPathsRW() { return fBrowsedPaths; }
  bool BrowsingExisting() const { return fBrowsingExisting; }
  TThumbsLoader* Loader() const { return fLoader.get(); }
  TThumbsBrowser_ScanFilesThread* Scanner() const { return fScanner.get(); }
  // Asked before a running scanner is stopped; without a handler the answer is yes.
  std::function<bool(const std::string& Question)> OnConfirm;

  // ---- custom formats
  void AddCustomFileFormatRead(const TTB_Browser_FileFormat& theFormat) { fUserFileFormats_Read.push_back(theFormat); }
  void ClearCustomFileFormatsRead() { fUserFileFormats_Read.clear(); }
  bool IsFileExtSupported_Read(const std::string& theExt) const;
  bool IsFileExtSupported_Write(const std::string& theExt) const;
  bool IsUserFormat(const std::string& theExt) const;
  TTB_Browser_FileReaderFunction ReaderForExtension(const std::string& theExt) const;
  bool AllowCustomformat_ExternalReader() const { return fAllowCustomformat_ExternalReader; }
  void SetAllowCustomformat_ExternalReader(bool V);

  // ---- sorting, filtering, search
  TTB_Browser_SortType SortType() const { return fSortType; }
  void SetSortType(TTB_Browser_SortType V);
  const std::string& Filter() const { return fFilter; }
  void SetFilter(const std::string& V);
  void ResortThumbs();
  void SortThumbs(TTB_Browser_SortWhich Which, TTB_Browser_SortType Sort);
  void ApplyFilter(const std::string& Mask);
  void ApplySearch(bool bScroll);
  void Search();
  void Filter_Search();
  bool Sort_Updated() const { return fsort_updated; }
  bool Filter_Updated() const { return ffilter_updated; }

  // ---- cache
  const std::string& DBLocation() const { return fDBLocation; }
  void SetDBLocation(const std::string& V);
  const std::string& DBTableName() const { return fDBTableName; }
  void SetDBTableName(const std::string& V);
  bool DBActive() const { return fDBActive; }
  void SetDBActive(bool V);
  TTB_ThumbCache* NXTable() const { return fCache.get(); }
  const std::shared_ptr<TTB_ThumbCache>& Cache() const { return fCache; }
  // The load threads every run of this browser uses; started with the first run.
  std::shared_ptr<TTB_LoadPool> LoadPool();
  void CleanDatabase(bool bNonExisting_Only, bool bInPath_Only);

  // ---- properties
  uint32_t ThumbSize() const { return fThumbSize; }
  void SetThumbSize(uint32_t V);
  uint32_t Buffer_ThumbSize() const { return fBuffer_ThumbSize; }
  void SetBuffer_ThumbSize(uint32_t V);
  TResampleFilter ResampleMethod() const { return fResampleMethod; }
  void SetResampleMethod(TResampleFilter V);
  TResampleFilter DisplayMethod() const { return fDisplayMethod; }
  void SetDisplayMethod(TResampleFilter V) { fDisplayMethod = V; }
  bool FolderThumbs() const { return fFolderThumbs; }
  void SetFolderThumbs(bool V) { fFolderThumbs = V; }
  bool FolderCheckBoxes() const { return fFolderCheckBoxes; }
  void SetFolderCheckBoxes(bool V);
  bool ThumbDefaultChecked() const { return fThumbDefaultChecked; }
  void SetThumbDefaultChecked(bool V) { fThumbDefaultChecked = V; }
  bool ShowCaptions() const { return fShowCaptions; }
  void SetShowCaptions(bool V) { SetShowBit(fShowCaptions, V, th_ShowCaption); }
  bool ShowCheckBoxes() const { return fShowCheckBoxes; }
  void SetShowCheckBoxes(bool V) { SetShowBit(fShowCheckBoxes, V, th_ShowCheckBox); }
  bool ShowRotateButtons() const { return fShowRotateButtons; }
  void SetShowRotateButtons(bool V) { SetShowBit(fShowRotateButtons, V, th_ShowRotateButtons); }
  bool ShowInfoButton() const { return fShowInfoButton; }
  void SetShowInfoButton(bool V) { SetShowBit(fShowInfoButton, V, th_ShowInfoBox); }
  TTB_Thumb_CaptionsSettings ThumbCaption_Settings() const { return fThumbCaption_Settings; }
  void SetThumbCaption_Settings(TTB_Thumb_CaptionsSettings V);
  uint32_t ThumbsFrameSize() const { return fThumbsFrameSize; }
  void SetThumbsFrameSize(uint32_t V);
  // The six thumb colours in one step, given to every thumb; repaints once.
  void ThumbsSetColors(TColor theBackcolor, TColor theBackSelectedcolor, TColor theCaptionFontColor,
                       TColor theCaptionFontSelectedColor, TColor theFrameColor, TColor theSelFrameColor);
  TColor ThumbsFrameColor() const { return fThumbsFrameColor; }
  TColor ThumbsFrameSelectedColor() const { return fThumbsFrameSelectedColor; }
  bool MultiThread() const { return fMultiThread; }
  void SetMultiThread(bool V) { fMultiThread = V; }
  int32_t MultiThread_Pool_Count() const { return fMultiThread_Pool_Count; }
  void SetMultiThread_Pool_Count(int32_t V);
  uint32_t MultiThread_Timeout() const { return fMultiThread_Timeout; }
  void SetMultiThread_Timeout(uint32_t V);
  TTB_Thumb_GraphicResources* ThumbResources() const { return fThumbResources.get(); }
  TFont* Font() { return &fFont; }

  // ---- events
  TNotifyEvent OnStartedLoading;
  TNotifyEvent OnfinishedLoading;
  TTB_Browser_OnInitializedEvent OnInitialized;
  TThumbsBrowserOnSearchCompare OnItemSearchCompare;
  TThumbsBrowserOnSortCompare OnItemCustomSortCompare;
  TTB_Thumb_OnCustomDraw OnItemCustomDrawPicture, OnItemCustomDrawFrame, OnItemCustomDrawCaption;

private:
  friend class TThumbsLoader;
  std::unique_ptr<TThumbsLoader> CreateLoader();
  void StartLoader(std::unique_ptr<TThumbsLoader> L);
  void RetireLoader();
  void ReapLoaders(bool bWait);
  bool ScannerPortion(TTB_ScanRecords& Records, bool bTerminated);
  void WalkFolders(const std::string& Folder, int32_t Depth);
  void OpenCache();
  void SetShowBit(bool& Field, bool V, uint32_t Bit);
  void WireThumb(TThumbEx* T);
  void Handle_VisibleChange(TObject* Sender);
  void Handle_SelectedChange(TObject* Sender);
  void Handle_CheckedChange(TObject* Sender);
  void Handle_RotatedChange(TObject* Sender);
  void InsertionSortThumbs(std::vector<TThumbEx*>& List, TTB_Browser_SortType Sort, bool bKeepVisible,
                           bool bDescending);
  // Reorders fThumbs (owning) as List says.
  void ReorderOwned(const std::vector<TThumbEx*>& Order);

  std::vector<std::unique_ptr<TBrowserThumb>> fThumbs;
  std::vector<TThumbEx*> fVisibleThumbs, fSelectedThumbs, fCheckedThumbs, frotatedThumbs;
  TStringList fBrowsedPaths;
  std::vector<std::string> fFolderRecursionList;
  bool fBrowsingExisting = false;
  std::unique_ptr<TThumbEx> fExploringThumb;
  std::shared_ptr<TTB_LoadPool> fLoadPool;  // declared first: its loaders end before it
  std::unique_ptr<TThumbsLoader> fLoader;
  std::vector<std::unique_ptr<TThumbsLoader>> fRetiredLoaders;  // stopped, ending on their own
  std::unique_ptr<TThumbsBrowser_ScanFilesThread> fScanner;
  std::vector<std::unique_ptr<TThumbsBrowser_ScanFilesThread>> fRetiredScanners;
  int32_t fSelectedIndex = -1;
  int32_t fThumbsTransactionOpened = 0;
  bool fsort_updated = false, ffilter_updated = false;
  std::vector<TTB_Browser_FileFormat> fUserFileFormats_Read;
  bool fAllowCustomformat_ExternalReader = false;
  std::unique_ptr<TTB_Thumb_GraphicResources> fThumbResources;
  bool fLoaded = false;
  int32_t fTopDisplayedThumbIdx = 0;
  int32_t fLastScrollTarget = -1;
  bool fMultiSelect = false;
  bool fShiftFlag = false, fCTRLFlag = false;
  int32_t fLastShiftClickedID_s = -1, fLastShiftClickedID_e = -1;

  std::string fDBLocation;
  std::string fDBTableName = "TBthumbs";
  bool fDBActive = false;
  std::shared_ptr<TTB_ThumbCache> fCache;

  TTB_Browser_SortType fSortType = stNameA;
  std::string fFilter = "*.*";
  uint32_t fThumbSize = 100, fBuffer_ThumbSize = 100;
  TResampleFilter fResampleMethod = rfLanczos3, fDisplayMethod = rfLanczos3;
  bool fFolderThumbs = false, fFolderCheckBoxes = true, fThumbDefaultChecked = true;
  bool fShowCaptions = false, fShowCheckBoxes = false, fShowRotateButtons = false, fShowInfoButton = false;
  TTB_Thumb_CaptionsSettings fThumbCaption_Settings = cap_ShowFileName | cap_ShowDateTime;
  uint32_t fThumbsFrameSize = 10;
  TColor fThumbsBackColor = 0xFFFFFF, fThumbsBackSelectedColor = 0xFFFFFF, fThumbsFrameColor = 0xFF8000,
         fThumbsFrameSelectedColor = 0x007FFF, fThumbsCaptionFontColor = 0, fThumbsCaptionFontSelectedColor = 0;
  bool fMultiThread = true;
  int32_t fMultiThread_Pool_Count = 4;
  uint32_t fMultiThread_Timeout = 15000;
  TFont fFont;
};
