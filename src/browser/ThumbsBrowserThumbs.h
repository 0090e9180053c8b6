// Thumbs: one cell of the thumbnails browser. TThumb holds the source facts and the reduced
// off-screen picture and knows how to fill them from a file, a bitmap or a stream; TThumbEx adds
// the browser state (visible, selected, checked, pending rotation), captions, cell geometry, hit
// testing and the thumbnail cache record; TBrowserThumb is the class the browser lists.
//
// Loads run on worker threads on private copies (Assign); a copy's events are never assigned, so
// nothing fires on a worker thread.
#pragma once

#include <QUuid>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/ThumbsBrowserTypes.h"
#include "imaging/core/PxBitmap.h"
#include "imaging/core/PxSettings.h"

class TPixoIO;
class TTB_ThumbCache;
struct TTB_CacheRecord;
class TQelComps_WIA;
struct TQelComps_WIAItem;

// The six bitmaps every thumb of one browser shares for painting.
// Looks up, on the main thread, the theme icons the load threads may need for these files (load
// threads only read icons looked up before: pixmaps belong to the main thread).
void TB_PrepareShellIcons(const std::vector<std::string>& FileNames);
// A caption line cut to fit BandWidth in C's font: the longest run of whole characters from the start,
// then ".." and the extension (or ".." alone); a text that fits is kept whole.
std::string ShortenCaption(TCanvas* C, const std::string& Text, int32_t BandWidth);
// The line that tells the user why a file shows no picture: "Cannot be shown: <reason>"; empty
// without a reason.
std::string TB_CannotShowText(const std::string& Reason);

class TTB_Thumb_GraphicResources : public TObject {
public:
  TTB_Thumb_GraphicResources();
  ~TTB_Thumb_GraphicResources() override;

  TPxBitmap* bmp_Bg() const { return fBg.get(); }
  TPxBitmap* bmp_Checked() const { return fChecked.get(); }
  TPxBitmap* bmp_UnChecked() const { return fUnChecked.get(); }
  TPxBitmap* bmp_Info() const { return fInfo.get(); }
  TPxBitmap* BMP_Rotatebtns_Strip() const { return fRotate.get(); }
  TPxBitmap* BMP_FolderUpLevel() const { return fFolderUp.get(); }
  void Setbmp_Bg(std::unique_ptr<TPxBitmap> V) { fBg = std::move(V); }
  void Setbmp_Checked(std::unique_ptr<TPxBitmap> V) { fChecked = std::move(V); }
  void Setbmp_UnChecked(std::unique_ptr<TPxBitmap> V) { fUnChecked = std::move(V); }
  void Setbmp_Info(std::unique_ptr<TPxBitmap> V) { fInfo = std::move(V); }
  void SetBMP_Rotatebtns_Strip(std::unique_ptr<TPxBitmap> V) { fRotate = std::move(V); }
  void SetBMP_FolderUpLevel(std::unique_ptr<TPxBitmap> V) { fFolderUp = std::move(V); }
  // Copies the pixels of all six.
  void Assign(const TTB_Thumb_GraphicResources& Source);
  // Draws the six pictures of the browser (check boxes, info button, folder-up picture, cell
  // background and the rotate-button strip) with the sizes of the design.
  void LoadDefaultPictures();

  TNotifyEvent OnResourceChanged;  // nothing fires it

private:
  std::unique_ptr<TPxBitmap> fBg, fChecked, fUnChecked, fInfo, fRotate, fFolderUp;
};

class TThumb : public TObject {
public:
  TThumb();
  ~TThumb() override;
  TThumb(const TThumb&) = delete;
  TThumb& operator=(const TThumb&) = delete;

  virtual void Assign(const TThumb& Source);
  // Update: store the picture's size; RotationTag: EXIF orientation applied; DrawMode; bCanBeCached.
  virtual void AfterRetrieve(bool bUpdate, int32_t RotationTag, TTB_DrawMode DrawMode, bool bCanBeCached);
  void RetrieveFromSourceFile(const std::string& FileName);
  // Lock: the caller's lock around custom readers and icon lookups (used when bUseCS is set).
  virtual void RetrieveFromSourceFile(const std::string& FileName, const TTB_Browser_FileFormat& Format,
                                      std::mutex* Lock, bool bUseCS);
  virtual void RetrieveFromPxBitmap(TPxBitmap* Bitmap);
  virtual void RetrieveFromStream(TStream* Stream);
  virtual void RetrieveFromWIA(TQelComps_WIA* Device, TQelComps_WIAItem* Item);
  virtual void RetrieveParamsFromWIA(TQelComps_WIA* Device, TQelComps_WIAItem* Item);
  void RetrieveParamsfromSourceFile(const std::string& FileName);
  virtual void RefreshDimensions();
  // Plain painting: the picture centred on the back colour, with its frame.
  virtual void PaintToCanvas(TCanvas* Canvas, int32_t x0, int32_t y0);

  bool IsEmpty() const { return fPxBitmap->Width() <= 0 || fPxBitmap->Height() <= 0; }
  void SetNilBitmap();
  // The longest side of the off-screen picture becomes SizeOffScreen (a square counts as tall).
  void ComputeOffScreenSize(int32_t& w, int32_t& h) const;

  TDateTime GetExifDate();
  TDateTime GetExifDate_ex(TPixoIO& IO);
  static std::string GetExifXPTitle_ex(TPixoIO& IO);
  static std::string GetExifXPAuthor_ex(TPixoIO& IO);
  static std::string GetExifXPComments_ex(TPixoIO& IO);

  // ---- properties
  bool CanSaveToDB() const { return fCanSaveToDB; }
  void SetCanSaveToDB(bool V) { fCanSaveToDB = V; }
  TTB_Thumb_GraphicResources* Resources() const { return fResources; }
  void SetResources(TTB_Thumb_GraphicResources* V);
  int32_t RotationTag() const { return fRotationTag; }
  void SetRotationTag(int32_t V) { fRotationTag = V; }
  const QUuid& UniqueID() const { return fUniqueID; }
  void SetUniqueID(const QUuid& V) { fUniqueID = V; }
  bool Adjourned() const { return fAdjourned; }
  void SetAdjourned(bool V) { fAdjourned = V; }
  bool Qued() const { return fQued; }
  void SetQued(bool V) { fQued = V; }
  bool Explored() const { return fExplored; }
  void SetExplored(bool V) { fExplored = V; }
  TResampleFilter ResampleFilter() const { return fResampleFilter; }
  void SetResampleFilter(TResampleFilter V) { fResampleFilter = V; }
  TResampleFilter DisplayFilter() const { return fDisplayFilter; }
  void SetDisplayFilter(TResampleFilter V) { fDisplayFilter = V; }
  TPxBitmap* PxBitmap() const { return fPxBitmap.get(); }
  TTB_DrawMode DrawMode() const { return fDrawMode; }
  void SetDrawMode(TTB_DrawMode V) { fDrawMode = V; }
  TTB_SourceType SourceType() const { return fSourceType; }
  void SetSourceType(TTB_SourceType V) { fSourceType = V; }
  bool Source_IS_WIA() const { return fSourceType == st_WIA; }
  TQelComps_WIAItem* AttachedWIAItem() const { return fAttachedWIAItem; }
  bool SourceHasExif() const { return fSourceHasExif; }
  const std::string& SourceFilePath() const { return fSourceFilePath; }
  const std::string& SourceFileExtension() const { return fSourceFileExtension; }
  const std::string& SourceFileName() const { return fSourceFileName; }
  const std::string& SourceFileNameShort() const { return fSourceFileNameShort; }
  void SetSourceFileName(const std::string& V);
  TDateTime SourceFileDate() const { return fSourceFileDate; }
  void SetSourceFileDate(TDateTime V) { fSourceFileDate = V; }
  TDateTime SourceExifFileDate() const { return fSourceExifFileDate; }
  void SetSourceExifFileDate(TDateTime V) { fSourceExifFileDate = V; }
  const std::string& SourceExif_XPTitle() const { return fSourceExif_XPTitle; }
  const std::string& SourceExif_XPAuthor() const { return fSourceExif_XPAuthor; }
  const std::string& SourceExif_XPComments() const { return fSourceExif_XPComments; }
  int64_t SourceFileSize() const { return fSourceFileSize; }
  void SetSourceFileSize(int64_t V) { fSourceFileSize = V; }
  int32_t SourceFileWidth() const { return fSourceFileWidth; }
  void SetSourceFileWidth(int32_t V) { fSourceFileWidth = V; }
  int32_t SourceFileHeight() const { return fSourceFileHeight; }
  void SetSourceFileHeight(int32_t V) { fSourceFileHeight = V; }
  int32_t SourceFileRes() const { return fSourceFileRes; }
  uint32_t SizeOnScreen() const { return fSizeOnScreen; }
  void SetSizeOnScreen(uint32_t V);
  uint32_t SizeOffScreen() const { return fSizeOffScreen; }
  void SetSizeOffScreen(uint32_t V);
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor V) { fBackColor = V; }
  TColor BackSelectedColor() const { return fBackSelectedColor; }
  void SetBackSelectedColor(TColor V) { fBackSelectedColor = V; }
  TColor CaptionFontColor() const { return fCaptionFontColor; }
  void SetCaptionFontColor(TColor V) { fCaptionFontColor = V; }
  TColor CaptionSelectedFontColor() const { return fCaptionSelectedFontColor; }
  void SetCaptionSelectedFontColor(TColor V) { fCaptionSelectedFontColor = V; }
  TColor FrameColor() const { return fFrameColor; }
  void SetFrameColor(TColor V) { fFrameColor = V; }
  TColor FrameColorSelected() const { return fFrameColorSelected; }
  void SetFrameColorSelected(TColor V) { fFrameColorSelected = V; }
  uint32_t FrameSize() const { return fFrameSize; }
  void SetFrameSize(uint32_t V);
  uint32_t OffscreenWidth() const { return fOffscreenWidth; }
  uint32_t OffScreenHeight() const { return fOffScreenHeight; }
  uint32_t DisplayedWidth() const { return fDisplayedWidth; }
  uint32_t DisplayedHeight() const { return fDisplayedHeight; }
  uint32_t TotalWidth() const { return fTotalWidth; }
  uint32_t TotalHeight() const { return fTotalHeight; }
  const std::string& Unique_Name() const { return fUniqueName; }
  void SetUnique_Name(const std::string& V) { fUniqueName = V; }
  bool TryReadExplorerThumb() const { return fTryReadExplorerThumb; }
  void SetTryReadExplorerThumb(bool V) { fTryReadExplorerThumb = V; }
  const TSearchRec& SearchRec() const { return fSearchRec; }
  void SetSearchRec(const TSearchRec& V) { fSearchRec = V; }
  // Why the last load from the file showed no picture of it (the reader's note, e.g. "this kind of
  // TIFF file is not supported: ..."); empty when the picture was read. Not kept in the cache.
  const std::string& LoadFailReason() const { return fLoadFailReason; }
  void SetLoadFailReason(const std::string& V) { fLoadFailReason = V; }

  int32_t ThumbTag = 0;  // the loader keeps the thumb's list index here
  int32_t UserTag = 0;
  void* UserPointer = nullptr;

protected:
  // The small icon of a file that could not be read; the large one for folders.
  void LoadShellIcon(const std::string& FileName, bool bLarge, std::mutex* Lock, bool bUseCS);
  // The reduced load through the reader: SizeOffScreen asked, JPEG scale automatic.
  void ReducedLoad(TPixoIO& IO, const std::string& FileName, bool bThumbnailMode, std::mutex* Lock, bool bUseCS);
  void ReadParamsInto(TPixoIO& IO, bool bStoreDateAlways);
  // Draws Pic at the rectangle of the 24-bit Dest, blended by its alpha channel when asked.
  static void DrawPicture(TBitmap& Dest, TPxBitmap* Pic, const TRect& At, TResampleFilter Filter, bool bAlpha);
  void SetSelectedField(bool V) { fSelected = V; }

  bool fCanSaveToDB = true;
  TTB_Thumb_GraphicResources* fResources = nullptr;
  int32_t fRotationTag = 0;
  QUuid fUniqueID;
  bool fAdjourned = false, fQued = false, fExplored = false;
  TResampleFilter fResampleFilter = rfNearest;
  TResampleFilter fDisplayFilter = rfNearest;
  std::unique_ptr<TPxBitmap> fPxBitmap;
  TTB_DrawMode fDrawMode = dm_Flat;
  TQelComps_WIAItem* fAttachedWIAItem = nullptr;
  TTB_SourceType fSourceType = st_General;
  bool fSourceHasExif = false;
  std::string fSourceFilePath, fSourceFileExtension, fSourceFileName, fSourceFileNameShort;
  TDateTime fSourceFileDate = 0;
  TDateTime fSourceExifFileDate = -1;
  std::string fSourceExif_XPTitle, fSourceExif_XPAuthor, fSourceExif_XPComments;
  int64_t fSourceFileSize = 0;
  int32_t fSourceFileWidth = 0, fSourceFileHeight = 0;
  int32_t fSourceFileRes = 150;
  uint32_t fSizeOnScreen = 100, fSizeOffScreen = 100;
  TColor fBackColor = 0xFFFFFF, fBackSelectedColor = 0xFFFFFF;
  TColor fCaptionFontColor = 0, fCaptionSelectedFontColor = 0;
  TColor fFrameColor = 0xFF8000, fFrameColorSelected = 0x007FFF;
  uint32_t fFrameSize = 10;
  uint32_t fOffscreenWidth = 0, fOffScreenHeight = 0;
  uint32_t fDisplayedWidth = 0, fDisplayedHeight = 0;
  uint32_t fTotalWidth = 120, fTotalHeight = 120;
  bool fSelected = false;
  std::string fUniqueName;
  bool fTryReadExplorerThumb = false;
  TSearchRec fSearchRec;
  std::string fLoadFailReason;

  // The reason of a failed read: the reader's note of this thread, or what the file is.
  void NoteLoadFailed(const std::string& FileName);
};

class TThumbEx : public TThumb {
public:
  TThumbEx(TObject* LinkedObject, bool bVisible);
  explicit TThumbEx(bool bVisible = true) : TThumbEx(nullptr, bVisible) {}

  void Assign(const TThumb& Source) override;
  void AssignEvents(const TThumbEx& Source);
  void ClearEvents();
  // Takes over what a load filled in a private copy (picture, source facts, captions), keeping
  // this thumb's browser state and display settings.
  void MergeLoaded(const TThumbEx& Copy);
  void AfterRetrieve(bool bUpdate, int32_t RotationTag, TTB_DrawMode DrawMode, bool bCanBeCached) override;
  void RetrieveFromSourceFile(const std::string& FileName, const TTB_Browser_FileFormat& Format, std::mutex* Lock,
                              bool bUseCS) override;
  void RetrieveFromSourceFile_EX(const std::string& FileName, const TTB_Browser_FileReaderFunction& Reader,
                                 std::mutex* Lock, bool bUseCS);
  void RetrieveParamsFromWIA(TQelComps_WIA* Device, TQelComps_WIAItem* Item) override;
  void RefreshCaptions();
  void RefreshDimensions() override;
  void RefreshPictureArea(int32_t pw, int32_t ph);
  // Rich painting: frame, picture (turned by a pending rotation), check box, caption, rotate
  // buttons and info box, with the custom-draw hooks; Rough swaps the display filter for a linear one.
  void PaintToCanvas(TCanvas* Canvas, int32_t x0, int32_t y0, bool Rough);
  using TThumb::PaintToCanvas;
  TTB_Thumb_MouseUpResult HandleMouseUp(TMouseButton Button, int32_t X, int32_t Y);

  // The cache record the table is positioned on; the caller holds the cache lock.
  bool RetrieveFromDB(TTB_ThumbCache* Table);
  // The same from a record read beforehand (no cache access).
  bool RetrieveFromRecord(const TTB_CacheRecord& Record);
  void SavetoDB(TTB_ThumbCache* Table, TTB_Browser_DB_Mode Mode, bool bParamsOnly);
  // The cache record of this thumb (its thumbnail JPEG-coded when asked and present); false when it
  // cannot be made. Needs no cache, so the coding runs outside the cache lock.
  bool MakeCacheRecord(TTB_CacheRecord& R, bool bWithThumb) const;

  bool HasConsistentOrientation() const;
  bool SatisfiesCondition(TTB_Browser_PickCondition Condition) const;

  bool Visible() const { return fVisible; }
  void SetVisible(bool V);
  bool Selected() const { return fSelected; }
  void SetSelected(bool V);
  bool Checked() const { return fChecked; }
  void SetChecked(bool V);
  TTB_Thumb_RotationMode RotateMode() const { return fRotateMode; }
  void SetRotated(TTB_Thumb_RotationMode V);
  void Events_Lock() { ++fEvents_LockCtr; }
  void Events_UnLock() { --fEvents_LockCtr; }
  bool EventsLocked() const { return fEvents_LockCtr > 0; }

  TObject* LinkedObject() const { return fLinkedObject; }
  void SetLinkedObject(TObject* V) { fLinkedObject = V; }
  const TPoint& ClickPoint() const { return fClickPoint; }
  void SetClickPoint(const TPoint& V) { fClickPoint = V; }
  TTB_Thumb_ShowSettings ShowSettings() const { return fShowSettings; }
  void SetShowSettings(TTB_Thumb_ShowSettings V);
  const TStringList& Captions() const { return fcaptions; }
  TStringList& CaptionsRW() { return fcaptions; }
  TFont* CaptionFont() const { return fCaptionFont; }
  void SetCaptionFont(TFont* V);
  TTB_Thumb_CaptionsSettings CaptionSettings() const { return fcaptionSettings; }
  void SetCaptionSettings(TTB_Thumb_CaptionsSettings V);
  uint32_t CaptionHeight() const { return fcaptionheight; }

  const TRect& InfoRect() const { return fInfoRect; }
  const TRect& CheckBoxRect() const { return fCheckBoxRect; }
  const TRect& RotateButtonsRect_L() const { return fRotateButtonsRect_L; }
  const TRect& RotateButtonsRect_R() const { return fRotateButtonsRect_R; }
  const TRect& RotateButtonsRect_C() const { return fRotateButtonsRect_C; }
  const TRect& FramedBMPAreaRect() const { return fFramedBMPAreaRect; }
  const TRect& BMPAreaRect() const { return fBMPAreaRect; }
  const TRect& BMPAreaRestrictedRect() const { return fBMPAreaRestrictedRect; }
  const TRect& CaptionRect() const { return fCaptionRect; }
  const TRect& TotalRect() const { return fTotalRect; }

  TNotifyEvent OnVisibleChange, OnSelectedChange, OnCheckedChange, OnRotatedChange, OnPictureLoaded;
  TTB_Thumb_OnCustomDraw OnCustomDrawPicture, OnCustomDrawFrame, OnCustomDrawCaption;

private:
  void Fire(const TNotifyEvent& E) {
    if (E && !EventsLocked()) E(this);
  }

  TObject* fLinkedObject = nullptr;
  TPoint fClickPoint{-1, -1};
  TRect fInfoRect{0, 0, 13, 13}, fCheckBoxRect{0, 0, 13, 13};
  TRect fRotateButtonsRect_L, fRotateButtonsRect_R, fRotateButtonsRect_C, fFramedBMPAreaRect, fBMPAreaRect,
      fBMPAreaRestrictedRect, fCaptionRect, fTotalRect;
  bool fChecked = true;
  TTB_Thumb_RotationMode fRotateMode = TRmNone;
  TTB_Thumb_ShowSettings fShowSettings = 0;
  TStringList fcaptions;
  TFont* fCaptionFont = nullptr;
  uint32_t fcaptionheight = 0;
  TTB_Thumb_CaptionsSettings fcaptionSettings = cap_ShowFileName | cap_ShowDateTime;
  uint32_t fRotateButtonsHeight = 0, fRotateButtonWidth = 16;
  bool fVisible = true;
  int32_t fEvents_LockCtr = 0;
};

class TBrowserThumb : public TThumbEx {
public:
  using TThumbEx::TThumbEx;
};

// The items of a camera reached through WIA. There is no device layer here: a device is given by
// the host (tests give a fake one); without one, nothing is found.
struct TQelComps_WIAItem {
  std::string Name, FullName, Extension;
  int64_t Size = 0;
  int32_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
  int32_t Width = 0, Height = 0;
  bool Deleted = false;
  bool IsImage = true, IsVideo = false;
  std::vector<std::unique_ptr<TQelComps_WIAItem>> Children;
};

class TQelComps_WIA : public TObject {
public:
  // Device access the host supplies; all optional.
  struct TDevice {
    std::string Name;
    TQelComps_WIAItem Root;
    std::function<bool(TQelComps_WIAItem* Item, TPxBitmap* Thumb)> GetThumbnail;
  };
  std::vector<TDevice*> Devices;  // not owned
  int32_t ConnectedDevice = -1;

  bool Connect(int32_t Idx);
  // Pre-order, depth first: every child of the root that is not deleted, each followed by its own.
  void FillList(std::vector<TQelComps_WIAItem*>& List, bool bIncludeDescription);
  static void List_AddChildsOf(TQelComps_WIA* Comp, std::vector<TQelComps_WIAItem*>& List, bool bFlag,
                               TQelComps_WIAItem* Parent);
  bool GetThumbnail(TQelComps_WIAItem* Item, TPxBitmap* Thumb);
};
