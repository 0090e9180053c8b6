/*
 * Owns the thumbs of a browser view and keeps every list, mark and index about them in step while
 * loaders and a folder scanner fill it. fThumbs owns the objects in absolute order; the visible,
 * selected, checked and rotated lists hold plain pointers into it and are updated mainly by change
 * handlers wired into each thumb. Browsing retires the running loader, creates a new one, gives it
 * a source and starts it. Sorting, filtering and searching reorder or rebuild the visible list.
 * fSelectedIndex is a visible position, so code that reorders that list remembers the thumb first
 * and looks its index up again afterwards.
 */
#include "browser/ThumbsBrowser.h"

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "browser/ThumbsBrowserUtils.h"
#include "browser/ThumbsCache.h"
#include "browser/ThumbsLoader.h"

namespace fs = std::filesystem;

TThumbsBrowser::TThumbsBrowser()
    : fThumbResources(std::make_unique<TTB_Thumb_GraphicResources>()), fCache(std::make_shared<TTB_ThumbCache>()) {
  fThumbResources->LoadDefaultPictures();
  // The error_code overload does not throw: if no temporary folder can be found the path is empty
  // and construction still succeeds.
  std::error_code ec;
  fDBLocation = TB_IncludeTrailingBackslash(fs::temp_directory_path(ec).string());
  fFont.SetSize(8);
}

// Teardown runs from the producers to what they use. Handlers are dropped first so that nothing is
// reported to the owner, then the scanner is detached and stopped because its event captures this
// browser, then the loaders are waited for. The cache is closed last, once the loaders released
// here are gone.
TThumbsBrowser::~TThumbsBrowser() {
  OnfinishedLoading = nullptr;
  OnInitialized = nullptr;
  OnStartedLoading = nullptr;
  if (fScanner) {
    fScanner->Detach();
    fScanner->Stop();
  }
  for (auto& s : fRetiredScanners) s->Detach();
  if (fLoader) {
    fLoader->SetThreadTimeout(1);
    fLoader->Terminate();
    fLoader.reset();  // waits for it and its workers
  }
  // Passing true drops the retired loaders and scanners even if they have not finished, so none of
  // them is left in the lists when the members are destroyed.
  ReapLoaders(true);
  fScanner.reset();
  fRetiredScanners.clear();
  if (fCache) fCache->Close();
}

// The constructor creates the cache object without opening it. It is opened here, after the owner
// has had the chance to set the location, the table name and the active flag.
void TThumbsBrowser::Loaded() {
  PrepareThumbTemplate();
  fLoaded = true;
  OpenCache();
}


// ---------------------------------------------------------------- lists

TThumbEx* TThumbsBrowser::Thumbat(int32_t Idx) const {
  // Idx counts visible thumbs only. An index out of range, including the -1 used for no selection,
  // gives nullptr, and many callers rely on this instead of checking the range themselves.
  return TB_ValidListIndex(ThumbsCount(), Idx) ? fVisibleThumbs[static_cast<size_t>(Idx)] : nullptr;
}

TThumbEx* TThumbsBrowser::Thumbat_AbsoluteIdx(int32_t Idx) const {
  return TB_ValidListIndex(ThumbsCount_Total(), Idx) ? fThumbs[static_cast<size_t>(Idx)].get() : nullptr;
}

// Linear search by address. It also serves as the ownership test: -1 means that the thumb is not
// held by this browser, which is the answer for nullptr and for the template thumb too.
int32_t TThumbsBrowser::GetAbsoluteIdx(const TThumbEx* Thumb) const {
  for (size_t i = 0; i < fThumbs.size(); ++i)
    if (fThumbs[i].get() == Thumb) return static_cast<int32_t>(i);
  return -1;
}

int32_t TThumbsBrowser::GetThumbIdx(const TThumbEx* Thumb) const {
  auto it = std::find(fVisibleThumbs.begin(), fVisibleThumbs.end(), Thumb);
  return it == fVisibleThumbs.end() ? -1 : static_cast<int32_t>(it - fVisibleThumbs.begin());
}

// Searches the visible thumbs only, so a file whose thumb is hidden gives -1. With duplicate names
// the first one shown is returned.
int32_t TThumbsBrowser::GetThumbIdxbyFileName(const std::string& FileName) const {
  for (size_t i = 0; i < fVisibleThumbs.size(); ++i)
    if (fVisibleThumbs[i]->SourceFileName() == FileName) return static_cast<int32_t>(i);  // names are exact here
  return -1;
}

namespace {
template <typename V>
bool Contains(const V& v, const TThumbEx* t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}
template <typename V>
void Remove(V& v, const TThumbEx* t) {
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
}
}  // namespace

// Keeps the visible list in absolute order. A thumb that appears goes right after the nearest
// earlier thumb that is already listed. With A B C D held and A D shown, showing C skips the
// hidden B, finds A at 0 and inserts at 1, giving A C D. If no earlier thumb is listed it goes to
// the front.
void TThumbsBrowser::Handle_VisibleChange(TObject* Sender) {
  auto* t = dynamic_cast<TThumbEx*>(Sender);
  // The template thumb is wired to this handler as well but is not in fThumbs. The -1 it gets here
  // keeps it out of the visible list, and covers a Sender that is no thumb.
  const int32_t abs = GetAbsoluteIdx(t);
  if (abs < 0) return;
  if (!t->Visible()) {
    Remove(fVisibleThumbs, t);
    return;
  }
  if (Contains(fVisibleThumbs, t)) return;
  size_t pos = 0;
  for (int32_t j = abs - 1; j >= 0; --j) {
    TThumbEx* before = fThumbs[static_cast<size_t>(j)].get();
    if (!before->Visible()) continue;
    // A thumb can be flagged visible and still be absent from the list while a filter or search is
    // rebuilding it. Such a thumb gives -1 and the walk goes on to an earlier one.
    const int32_t v = GetThumbIdx(before);
    if (v >= 0) {
      pos = static_cast<size_t>(v) + 1;
      break;
    }
  }
  fVisibleThumbs.insert(fVisibleThumbs.begin() + static_cast<std::ptrdiff_t>(pos), t);
}

// The selected list is kept in order of selection, not of display. Selecting a visible thumb makes
// it the current one; deselecting hands that role to the most recently selected thumb left, or to
// -1 when there is none or that thumb is hidden.
void TThumbsBrowser::Handle_SelectedChange(TObject* Sender) {
  auto* t = dynamic_cast<TThumbEx*>(Sender);
  if (!t) return;
  if (t->Selected()) {
    if (!Contains(fSelectedThumbs, t)) fSelectedThumbs.push_back(t);
    if (t->Visible()) fSelectedIndex = GetThumbIdx(t);
  } else {
    Remove(fSelectedThumbs, t);
    fSelectedIndex = fSelectedThumbs.empty() ? -1 : GetThumbIdx(fSelectedThumbs.back());
  }
}

void TThumbsBrowser::Handle_CheckedChange(TObject* Sender) {
  auto* t = dynamic_cast<TThumbEx*>(Sender);
  if (!t) return;
  if (t->Checked()) {
    if (!Contains(fCheckedThumbs, t)) fCheckedThumbs.push_back(t);
  } else {
    Remove(fCheckedThumbs, t);
  }
}

// Membership follows the current mode. Going from one rotation to another leaves the entry where
// it is, and only TRmNone takes it out.
void TThumbsBrowser::Handle_RotatedChange(TObject* Sender) {
  auto* t = dynamic_cast<TThumbEx*>(Sender);
  if (!t) return;
  if (t->RotateMode() == TRmNone)
    Remove(frotatedThumbs, t);
  else if (!Contains(frotatedThumbs, t))
    frotatedThumbs.push_back(t);
}

// The handlers capture this browser, so a thumb must be wired again when it is taken from
// elsewhere. The drawing handlers look up the OnItemCustomDraw events at the moment of the call,
// so the owner may set or replace those events after thumbs exist.
void TThumbsBrowser::WireThumb(TThumbEx* T) {
  T->OnVisibleChange = [this](TObject* s) { Handle_VisibleChange(s); };
  T->OnSelectedChange = [this](TObject* s) { Handle_SelectedChange(s); };
  T->OnCheckedChange = [this](TObject* s) { Handle_CheckedChange(s); };
  T->OnRotatedChange = [this](TObject* s) { Handle_RotatedChange(s); };
  T->OnCustomDrawPicture = [this](TObject* s, TCanvas* c, const TRect& r, bool& h) {
    if (OnItemCustomDrawPicture) OnItemCustomDrawPicture(s, c, r, h);
  };
  T->OnCustomDrawFrame = [this](TObject* s, TCanvas* c, const TRect& r, bool& h) {
    if (OnItemCustomDrawFrame) OnItemCustomDrawFrame(s, c, r, h);
  };
  T->OnCustomDrawCaption = [this](TObject* s, TCanvas* c, const TRect& r, bool& h) {
    if (OnItemCustomDrawCaption) OnItemCustomDrawCaption(s, c, r, h);
  };
}

// ---------------------------------------------------------------- thumbs

void TThumbsBrowser::PrepareThumbTemplate() {
  // The template is created once but filled again for each new thumb, so settings changed in
  // between reach the next thumb without extra work. A display setting added to the browser must
  // be copied here too, or new thumbs will miss it.
  if (!fExploringThumb) fExploringThumb = std::make_unique<TThumbEx>(nullptr, false);
  TThumbEx* t = fExploringThumb.get();
  t->SetExplored(false);
  t->SetLinkedObject(nullptr);
  // The old events go before the setters run and WireThumb puts them back at the end, so preparing
  // the template does not set off the browser's handlers.
  t->ClearEvents();
  t->SetResources(fThumbResources.get());
  t->SetResampleFilter(fResampleMethod);
  t->SetDisplayFilter(fDisplayMethod);
  t->SetSizeOnScreen(fThumbSize);
  t->SetSizeOffScreen(fBuffer_ThumbSize);
  t->SetSourceExifFileDate(-1);
  t->SetNilBitmap();
  t->SetCaptionFont(&fFont);
  t->SetCaptionSettings(fThumbCaption_Settings);
  TTB_Thumb_ShowSettings show = 0;
  if (fShowCaptions) show |= th_ShowCaption;
  if (fShowCheckBoxes) show |= th_ShowCheckBox;
  if (fShowRotateButtons) show |= th_ShowRotateButtons;
  if (fShowInfoButton) show |= th_ShowInfoBox;
  t->SetShowSettings(show);
  t->SetFrameSize(fThumbsFrameSize);
  t->SetBackColor(fThumbsBackColor);
  t->SetBackSelectedColor(fThumbsBackSelectedColor);
  t->SetFrameColor(fThumbsFrameColor);
  t->SetFrameColorSelected(fThumbsFrameSelectedColor);
  t->SetCaptionFontColor(fThumbsCaptionFontColor);
  t->SetCaptionSelectedFontColor(fThumbsCaptionFontSelectedColor);
  t->SetTryReadExplorerThumb(true);
  WireThumb(t);
}

// Index is a position among the visible thumbs and is translated to an absolute one. With A,
// hidden B and C held, Index 1 means C, so the new thumb goes in at absolute position 2, before C.
// An invalid Index such as -1 appends.
TThumbEx* TThumbsBrowser::NewThumbAt(bool bVisible, bool bChecked, int32_t Index) {
  auto t = std::make_unique<TBrowserThumb>(nullptr, false);
  TThumbEx* raw = t.get();
  TThumbEx* at = Thumbat(Index);
  const int32_t abs = at ? GetAbsoluteIdx(at) : -1;
  // The thumb must be in fThumbs before its visibility is set, because Handle_VisibleChange
  // ignores thumbs it cannot find there.
  if (abs >= 0)
    fThumbs.insert(fThumbs.begin() + abs, std::move(t));
  else
    fThumbs.push_back(std::move(t));
  PrepareThumbTemplate();
  // Assign brings the template's events along with its settings, so the setters that follow report
  // to this browser and enter the thumb in its lists.
  raw->Assign(*fExploringThumb);
  raw->SetChecked(false);
  raw->SetVisible(bVisible);
  raw->SetChecked(bChecked);
  return raw;
}

TThumbEx* TThumbsBrowser::Add_a_Thumb(TObject* aLinkedObject, int32_t InsertIdx) {
  TThumbEx* t = NewThumbAt(true, true, InsertIdx);
  t->SetLinkedObject(aLinkedObject);
  RefreshThumbs(true);
  return t;
}

TThumbEx* TThumbsBrowser::Add_a_Thumb(TPxBitmap* thePxBmp, const std::string& theCaption, TObject* aLinkedObject,
                                      int32_t InsertIdx) {
  TThumbEx* t = NewThumbAt(true, true, InsertIdx);
  t->SetLinkedObject(aLinkedObject);
  // A null bitmap is allowed and leaves the thumb with the empty picture of the template.
  if (thePxBmp) t->RetrieveFromPxBitmap(thePxBmp);
  t->CaptionsRW().Clear();
  t->CaptionsRW().Add(theCaption);
  t->SetAdjourned(true);
  // The new thumb was placed by index and not by the sort order or the filter, so neither can
  // count as up to date any more.
  fsort_updated = false;
  ffilter_updated = false;
  RefreshThumbs(true);
  return t;
}

TThumbEx* TThumbsBrowser::Duplicate_a_Thumb(const TThumbEx* theThumb, int32_t InsertIdx) {
  if (!theThumb) return nullptr;
  // The state is read before anything is inserted and is applied through the setters at the end,
  // since it is their handlers that enter the copy in the lists. The caller has to refresh the
  // view.
  const bool vis = theThumb->Visible(), chk = theThumb->Checked(), sel = theThumb->Selected();
  const TTB_Thumb_RotationMode rm = theThumb->RotateMode();
  TThumbEx* t = NewThumbAt(false, false, InsertIdx);
  // The position among the visible thumbs comes from the absolute order: NewThumbAt put it before
  // the thumb visible at InsertIdx.
  t->Assign(*theThumb);
  // The copy must use this browser's own resources and font, because the source may belong to
  // another browser that is destroyed earlier.
  t->SetResources(fThumbResources.get());
  t->SetCaptionFont(&fFont);
  WireThumb(t);  // Assign took the source's events, which may belong to another browser
  t->SetVisible(vis);
  t->SetChecked(chk);
  t->SetSelected(sel);
  t->SetRotated(rm);
  return t;
}

// ToIdx is the position the thumb has after the move. With A B C D, moving 0 to 2 first leaves B C
// D and then gives B C A D. Only the visible list is changed; fThumbs keeps its order.
void TThumbsBrowser::Move_a_Thumb(int32_t fromIdx, int32_t ToIdx) {
  if (!TB_ValidListIndex(ThumbsCount(), fromIdx) || !TB_ValidListIndex(ThumbsCount(), ToIdx)) return;
  TThumbEx* anchor = Thumbat(fSelectedIndex);
  TThumbEx* t = fVisibleThumbs[static_cast<size_t>(fromIdx)];
  fVisibleThumbs.erase(fVisibleThumbs.begin() + fromIdx);
  fVisibleThumbs.insert(fVisibleThumbs.begin() + ToIdx, t);
  if (anchor) fSelectedIndex = GetThumbIdx(anchor);
}

void TThumbsBrowser::Delete_a_Thumb(TThumbEx* theThumb) {
  const int32_t abs = GetAbsoluteIdx(theThumb);
  if (abs < 0) return;
  DeleteThumbAt(abs);
  RefreshThumbs(true);
}

// ---------------------------------------------------------------- selection and marks

void TThumbsBrowser::SelectThumbNoUpdate(int32_t Idx) {
  if (TThumbEx* t = Thumbat(Idx)) t->SetSelected(true);
}
void TThumbsBrowser::DeSelectThumbNoUpdate(int32_t Idx) {
  TThumbEx* t = Thumbat(Idx);
  if (t && t->Selected()) t->SetSelected(false);
}
void TThumbsBrowser::InvertSelectionThumbNoUpdate(int32_t Idx) {
  if (TThumbEx* t = Thumbat(Idx)) t->SetSelected(!t->Selected());
}
void TThumbsBrowser::SelectAllThumbsNoUpdate() {
  // Works on a copy, because the handlers that run on each change belong to this browser and to
  // its lists, and a loop over the live list would not survive a change to it.
  const std::vector<TThumbEx*> v = fVisibleThumbs;
  for (TThumbEx* t : v)
    if (!t->Selected()) t->SetSelected(true);
}
// Takes thumbs from the back, where each SetSelected(false) normally removes the entry through
// Handle_SelectedChange. The size check guarantees progress, so the loop ends even when no handler
// runs.
void TThumbsBrowser::DeselectAllThumbsNoUpdate() {
  while (!fSelectedThumbs.empty()) {
    TThumbEx* t = fSelectedThumbs.back();
    const size_t before = fSelectedThumbs.size();
    t->SetSelected(false);
    if (fSelectedThumbs.size() == before) fSelectedThumbs.pop_back();  // a thumb with locked events
  }
  fSelectedIndex = -1;
}
namespace {
// Both ends are included and may come in either order: 5 and 3 visit 3, 4, 5. Indexes outside the
// list do no harm, because the callers go through Thumbat and skip nullptr.
template <typename F>
void ForRange(int32_t a, int32_t b, F f) {
  if (a > b) std::swap(a, b);
  for (int32_t i = a; i <= b; ++i) f(i);
}
}  // namespace
void TThumbsBrowser::SelectThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb) {
  ForRange(fromthumb, tothumb, [this](int32_t i) { SelectThumbNoUpdate(i); });
}
void TThumbsBrowser::DeselectThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb) {
  ForRange(fromthumb, tothumb, [this](int32_t i) { DeSelectThumbNoUpdate(i); });
}
void TThumbsBrowser::InvertSelectionThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb) {
  ForRange(fromthumb, tothumb, [this](int32_t i) { InvertSelectionThumbNoUpdate(i); });
}

// Searches outwards from Idx, testing Idx itself first and the lower neighbour before the higher
// at equal distance. From 4 the order is 4, 3, 5, 2, 6 and so on. An invalid Idx, or no thumb that
// meets the condition, gives -1.
int32_t TThumbsBrowser::FindNearest(int32_t Idx, TTB_Browser_PickCondition Condition) const {
  const int32_t n = ThumbsCount();
  if (!TB_ValidListIndex(n, Idx)) return -1;
  for (int32_t d = 0; d < n; ++d) {
    if (Idx - d >= 0 && Thumbat(Idx - d)->SatisfiesCondition(Condition)) return Idx - d;
    if (Idx + d < n && Thumbat(Idx + d)->SatisfiesCondition(Condition)) return Idx + d;
    if (Idx - d < 0 && Idx + d >= n) break;
  }
  return -1;
}

void TThumbsBrowser::ShowHiddenThumbs() {
  OpenThumbsTransaction();
  // Each thumb shown finds its own place through Handle_VisibleChange. The loop runs over fThumbs,
  // which that handler does not change.
  for (auto& t : fThumbs)
    if (!t->Visible()) t->SetVisible(true);
  CloseThumbsTransaction();
  RefreshThumbs(true);
}

void TThumbsBrowser::CheckMarkThumbNoUpdate(int32_t Idx, bool checkvalue) {
  if (TThumbEx* t = Thumbat(Idx)) t->SetChecked(checkvalue);
}
void TThumbsBrowser::CheckMarkAllThumbsNoUpdate(bool checkvalue) {
  for (TThumbEx* t : std::vector<TThumbEx*>(fVisibleThumbs)) t->SetChecked(checkvalue);
}
void TThumbsBrowser::InvertCheckedThumbsRangeNoUpdate(int32_t fromthumb, int32_t tothumb) {
  ForRange(fromthumb, tothumb, [this](int32_t i) {
    if (TThumbEx* t = Thumbat(i)) t->SetChecked(!t->Checked());
  });
}
void TThumbsBrowser::MarkRotatedThumbNoUpdate(int32_t Idx, TTB_Thumb_RotationMode rm) {
  if (TThumbEx* t = Thumbat(Idx)) t->SetRotated(rm);
}
void TThumbsBrowser::RotateAllThumbsNoUpdate(TTB_Thumb_RotationMode rm) {
  for (TThumbEx* t : std::vector<TThumbEx*>(fVisibleThumbs)) t->SetRotated(rm);
}

// The index counts in order of selection, so 0 is the thumb selected first and not the topmost
// one.
TThumbEx* TThumbsBrowser::GetSelected(int32_t i) const {
  return TB_ValidListIndex(SelectedCount(), i) ? fSelectedThumbs[static_cast<size_t>(i)] : nullptr;
}
TThumbEx* TThumbsBrowser::GetChecked(int32_t i) const {
  return TB_ValidListIndex(CheckedCount(), i) ? fCheckedThumbs[static_cast<size_t>(i)] : nullptr;
}
TThumbEx* TThumbsBrowser::GetRotated(int32_t i) const {
  return TB_ValidListIndex(RotatedCount(), i) ? frotatedThumbs[static_cast<size_t>(i)] : nullptr;
}

// Leaving multi-selection with two or more thumbs selected clears them all; none is picked to
// stay. A single selected thumb is kept.
void TThumbsBrowser::SetMultiSelect(bool V) {
  fMultiSelect = V;
  if (!V && SelectedCount() > 1) DeselectAllThumbs();
}

// A plain click selects one thumb and makes it the range start, and Ctrl toggles one thumb without
// moving that start. Shift selects from the start to the click: after a click on 3, Shift on 7
// selects 3 to 7, and Shift on 5 then leaves 3 to 5. Both keys count only with multi-selection on.
void TThumbsBrowser::ApplyClickSelection(int32_t i) {
  const bool shift = fMultiSelect && fShiftFlag, ctrl = fMultiSelect && fCTRLFlag;
  if (!ctrl) DeselectAllThumbsNoUpdate();
  if (shift) {
    if (fLastShiftClickedID_s == -1) fLastShiftClickedID_s = i;
    // With Ctrl and Shift together the earlier selection was not cleared above, so the previous
    // range is taken back here before the new one is selected. Thumbs outside that range stay
    // selected.
    if (fLastShiftClickedID_e != -1) DeselectThumbsRangeNoUpdate(fLastShiftClickedID_s, fLastShiftClickedID_e);
    SelectThumbsRangeNoUpdate(fLastShiftClickedID_s, i);
    fLastShiftClickedID_e = i;
    return;
  }
  if (!ctrl) fLastShiftClickedID_s = i;
  TThumbEx* t = Thumbat(i);
  if (!t) return;
  if (t->Selected()) {
    if (SelectedCount() > 1 || fMultiSelect) t->SetSelected(false);
  } else {
    t->SetSelected(true);
  }
}

void TThumbsBrowser::ResetClickRange() {
  fLastShiftClickedID_s = fLastShiftClickedID_e = -1;
  fShiftFlag = fCTRLFlag = false;
}

// ---------------------------------------------------------------- dropping thumbs

void TThumbsBrowser::MoveSelectedThumbs(int32_t d) {
  // Moves the selected thumbs as one block, in the order shown. d is a position among the thumbs
  // that stay: with A B C D E, B and D selected and d 2, the rest is A C E and the result A C B D
  // E.
  std::vector<TThumbEx*> moved, rest;
  for (TThumbEx* t : fVisibleThumbs) (t->Selected() ? moved : rest).push_back(t);
  if (moved.empty()) return;
  TThumbEx* anchor = Thumbat(fSelectedIndex);
  const int64_t n = static_cast<int64_t>(moved.size());
  // The upper limit is the number of unselected thumbs, so a d past the end appends the block and
  // a negative d puts it at the front.
  const int64_t c = std::max<int64_t>(0, std::min<int64_t>(d, static_cast<int64_t>(fVisibleThumbs.size()) - n));
  rest.insert(rest.begin() + c, moved.begin(), moved.end());
  fVisibleThumbs = std::move(rest);
  if (anchor) fSelectedIndex = GetThumbIdx(anchor);
}

void TThumbsBrowser::CopySelectedThumbs(TThumbsBrowser* Source, int32_t d, bool bKeepInSource) {
  if (!Source || Source == this) return;
  // A copy is needed, because deselecting or deleting thumbs below shrinks the source's own
  // selected list.
  const std::vector<TThumbEx*> src = Source->SelectedThumbs();
  int32_t at = d;
  for (TThumbEx* s : src) {
    Duplicate_a_Thumb(s, at);
    // Advancing the position keeps the copies in the source's selection order: with d 2 the first
    // goes to 2 and the second to 3. A negative d stays as it is, so each copy is appended.
    if (at >= 0) ++at;
  }
  // The source is changed only after all copies are made, so every pointer is still valid while it
  // is being duplicated. Without bKeepInSource this turns the copy into a move.
  for (TThumbEx* s : src) {
    if (bKeepInSource)
      s->SetSelected(false);
    else
      Source->DeleteThumbAt(Source->GetAbsoluteIdx(s));
  }
}

void TThumbsBrowser::ThumbsSetColors(TColor theBackcolor, TColor theBackSelectedcolor, TColor theCaptionFontColor,
                                     TColor theCaptionFontSelectedColor, TColor theFrameColor, TColor theSelFrameColor) {
  // The fields serve thumbs created later, through the template; the loop below brings the
  // existing ones, hidden ones included, to the same colours.
  fThumbsBackColor = theBackcolor;
  fThumbsBackSelectedColor = theBackSelectedcolor;
  fThumbsCaptionFontColor = theCaptionFontColor;
  fThumbsCaptionFontSelectedColor = theCaptionFontSelectedColor;
  fThumbsFrameColor = theFrameColor;
  fThumbsFrameSelectedColor = theSelFrameColor;
  for (auto& t : fThumbs) {
    t->SetBackColor(theBackcolor);
    t->SetBackSelectedColor(theBackSelectedcolor);
    t->SetCaptionFontColor(theCaptionFontColor);
    t->SetCaptionSelectedFontColor(theCaptionFontSelectedColor);
    t->SetFrameColor(theFrameColor);
    t->SetFrameColorSelected(theSelFrameColor);
  }
  RefreshThumbs(true);
}

// Adjusts a thumb once its source type is known, as the template treats all types alike.
// Navigation entries are never checked, and folders are checked only if fFolderCheckBoxes allows
// it.
void TThumbsBrowser::ApplyNewThumbMarks(TThumbEx* Thumb) {
  if (!Thumb) return;
  if (!fThumbDefaultChecked || Thumb->SourceType() == st_FolderNav) {
    Thumb->SetChecked(false);
  } else if (Thumb->SourceType() == st_Folder && !fFolderCheckBoxes) {
    Thumb->SetChecked(false);
  } else {
    Thumb->SetChecked(true);
    // Adds the thumb directly in case SetChecked raised no change event; the Contains test
    // prevents a double entry.
    if (!Contains(fCheckedThumbs, Thumb)) fCheckedThumbs.push_back(Thumb);
  }
  if (Thumb->SourceType() == st_FolderNav) {
    // Of the display bits only the caption and bits 8 to 15 survive, so the check box, the rotate
    // buttons and the info box disappear.
    Thumb->SetShowSettings(Thumb->ShowSettings() & (th_ShowCaption | 0xFF00));
    Thumb->SetCaptionSettings(0);
  } else if (Thumb->SourceType() == st_Folder) {
    TTB_Thumb_ShowSettings s = Thumb->ShowSettings() & ~(th_ShowRotateButtons | th_ShowInfoBox);
    if (!fFolderCheckBoxes) s &= ~th_ShowCheckBox;
    Thumb->SetShowSettings(s);
  }
}

// The pointers leave the four lists before the erase, which destroys the thumb; any other pointer
// to it is invalid afterwards. There is no refresh here, so a caller can delete several thumbs and
// refresh once.
void TThumbsBrowser::DeleteThumbAt(int32_t AbsoluteIdx) {
  TThumbEx* t = Thumbat_AbsoluteIdx(AbsoluteIdx);
  if (!t) return;
  // Must be read before the visible list shrinks, while fSelectedIndex still matches it.
  TThumbEx* anchor = Thumbat(fSelectedIndex);
  Remove(fSelectedThumbs, t);
  Remove(fCheckedThumbs, t);
  Remove(frotatedThumbs, t);
  Remove(fVisibleThumbs, t);
  // The anchor is a visible index: it follows its thumb, and goes when the thumb goes.
  fSelectedIndex = (anchor && anchor != t) ? GetThumbIdx(anchor) : -1;
  fThumbs.erase(fThumbs.begin() + AbsoluteIdx);
}

void TThumbsBrowser::Delete_a_Thumb(int32_t Idx) {
  TThumbEx* t = Thumbat(Idx);
  if (!t) return;
  DeleteThumbAt(GetAbsoluteIdx(t));
  RefreshThumbs(true);
}

void TThumbsBrowser::ClearThumbs(bool bClearPaths) {
  // The loader is stopped first so that its callbacks no longer reach this browser, and the
  // pointer lists are emptied before fThumbs destroys the objects they refer to.
  StopBrowsing();
  fVisibleThumbs.clear();
  fSelectedThumbs.clear();
  fCheckedThumbs.clear();
  frotatedThumbs.clear();
  fThumbs.clear();
  fSelectedIndex = -1;
  if (bClearPaths) fBrowsedPaths.Clear();
  RefreshThumbs(true);
}

// ---------------------------------------------------------------- browsing

std::unique_ptr<TThumbsLoader> TThumbsBrowser::CreateLoader() {
  // Returns a loader that is set up but not running: the caller gives it a source and passes it to
  // StartLoader. Retired loaders that have finished are freed on the way.
  ReapLoaders(false);
  if (OnStartedLoading) OnStartedLoading(this);
  auto L = std::make_unique<TThumbsLoader>(fMultiThread, fMultiThread_Timeout, fMultiThread_Pool_Count);
  L->AttachBrowser(this);
  TThumbsLoader* raw = L.get();
  L->OnThumbLoaded = [this, raw](TObject*, int32_t idx) {
    // A callback can still arrive from a loader that has since been replaced. Comparing the
    // addresses drops it, and raw is only compared, not dereferenced.
    if (fLoader.get() != raw) return;
    // The loader reports absolute positions while the view works with visible ones, hence the
    // translation.
    RefreshThumb(GetThumbIdx(Thumbat_AbsoluteIdx(idx)), true);
  };
  L->OnAllThumbsLoaded = [this, raw](TObject*) {
    if (fLoader.get() == raw) RefreshThumbs(false);
  };
  L->OnInitialized = [this, raw](TObject*) {
    if (fLoader.get() != raw) return;
    RefreshThumbs(false);
    if (OnInitialized) OnInitialized(this, bm_Files);
  };
  return L;
}

std::shared_ptr<TTB_LoadPool> TThumbsBrowser::LoadPool() {
  // Created on first use and then shared by later callers.
  if (!fLoadPool) {
    // One thread per core this process may run on (a process held to fewer cores gets fewer threads).
    int32_t cores = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t set;
    // If the affinity call fails, the hardware count stands. That count may be reported as 0 when
    // unknown, which is why both values are held to at least 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = std::max(1, CPU_COUNT(&set));
    fLoadPool = std::make_shared<TTB_LoadPool>(cores);
  }
  return fLoadPool;
}

void TThumbsBrowser::StartLoader(std::unique_ptr<TThumbsLoader> L) {
  // fLoader has to be set before the run begins, because the callbacks made in CreateLoader ignore
  // a loader that is not the current one.
  fLoader = std::move(L);
  fLoader->InitializeRun();
  fLoader->Start();
}

// Does not wait. The loader loses its handlers, is told to end and is parked in fRetiredLoaders,
// where ReapLoaders frees it later. Destroying it here would block the caller until its workers
// are done.
void TThumbsBrowser::StopBrowsing() {
  if (!fLoader) return;
  fLoader->OnDebug = nullptr;
  fLoader->OnThumbLoaded = nullptr;
  fLoader->OnAllThumbsLoaded = nullptr;
  fLoader->OnInitialized = nullptr;
  fLoader->Terminate();
  fRetiredLoaders.push_back(std::move(fLoader));
}

// With bWait false only finished entries are freed, so the call does not block; with true all are,
// and destroying a loader that still runs waits for it.
void TThumbsBrowser::ReapLoaders(bool bWait) {
  for (auto it = fRetiredLoaders.begin(); it != fRetiredLoaders.end();) {
    if (bWait || (*it)->Finished())
      it = fRetiredLoaders.erase(it);
    else
      ++it;
  }
  for (auto it = fRetiredScanners.begin(); it != fRetiredScanners.end();) {
    if (bWait || (*it)->Finished())
      it = fRetiredScanners.erase(it);
    else
      ++it;
  }
}

void TThumbsBrowser::StartBrowsing(const std::string& theFolder) {
  // A folder that does not exist is ignored before anything is stopped, so the current run goes
  // on.
  if (!TB_DirectoryExists(theFolder)) return;
  StopBrowsing();
  auto L = CreateLoader();
  fBrowsingExisting = false;
  L->fFolder = theFolder;
  L->SetFileList(nullptr);
  StartLoader(std::move(L));
}

void TThumbsBrowser::StartBrowsing(const TStringList* theList) {
  if (!theList) return;
  StopBrowsing();
  auto L = CreateLoader();
  // Existing files are taken as given, folders are replaced by the picture files found in them,
  // and entries that are neither are dropped.
  TStringList files;
  for (int32_t i = 0; i < theList->Count(); ++i) {
    const std::string& e = theList->Strings(i);
    if (TB_FileExists(e))
      files.Add(e);
    else if (TB_DirectoryExists(e))
      TB_ListPictureFiles(files, e);
  }
  fBrowsingExisting = false;
  L->fFolder.clear();
  L->SetFileList(&files);
  StartLoader(std::move(L));
}

// Adds all folders below Folder, parents before their children, but not Folder itself. The depth
// limit bounds the recursion, and a folder that cannot be read simply adds nothing more.
void TThumbsBrowser::WalkFolders(const std::string& Folder, int32_t Depth) {
  if (Depth > 256) return;
  const std::string f = TB_IncludeTrailingBackslash(Folder);
  std::vector<std::string> subs;
  std::error_code ec;
  // The subfolders are collected before descending, so only one directory is open at a time
  // however deep the tree is.
  for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
    TSearchRec r;
    // A link to a folder is not followed: it could lead out of the tree or round in a circle.
    if (TB_FindEntry(it->path().string(), r) && (r.Attr & faDirectory) && !(r.Attr & faSymLink))
      subs.push_back(it->path().string());
  }
  // The order in which a directory is listed is unspecified; sorting makes the scan order
  // repeatable.
  std::sort(subs.begin(), subs.end());
  for (const std::string& s : subs) {
    fFolderRecursionList.push_back(s);
    TB_AddUniquePath(TB_IncludeTrailingBackslash(s), fBrowsedPaths);
    WalkFolders(s, Depth + 1);
  }
}

void TThumbsBrowser::StartBrowsingRecursively(const std::string& theFolder) {
  if (theFolder.empty()) {
    // A copy is needed because each recursive call adds paths to fBrowsedPaths.
    std::vector<std::string> paths;
    for (int32_t i = 0; i < fBrowsedPaths.Count(); ++i) paths.push_back(fBrowsedPaths.Strings(i));
    for (const std::string& p : paths) StartBrowsingRecursively(p);
    return;
  }
  fFolderRecursionList.clear();
  WalkFolders(theFolder, 0);
  if (fScanner && !fScanner->Finished()) {
    const std::string q = "Scanner already running, do you want to stop it?";
    // Without an OnConfirm handler the running scanner is replaced without asking. A refusal
    // leaves it running.
    if (OnConfirm && !OnConfirm(q)) return;
    // Detached before it is stopped, as its event captures this browser, then kept in the retired
    // list until ReapLoaders frees it.
    fScanner->Detach();
    fScanner->Stop();
    fRetiredScanners.push_back(std::move(fScanner));
  } else {
    fScanner.reset();
  }
  fFolderRecursionList.push_back(theFolder);
  TB_AddUniquePath(TB_IncludeTrailingBackslash(theFolder), fBrowsedPaths);
  fScanner = std::make_unique<TThumbsBrowser_ScanFilesThread>();
  fScanner->AssignFileScanParams(fFolderRecursionList, 1000);
  fScanner->fScanfiles_CheckFileExt_Supported = [](bool& r, const std::string& ext) {
    r = TB_ExtInList(ext, TB_ReadableExt);
  };
  fScanner->fScanfiles_CheckFileExt_InFilter = [](bool& r, const std::string&) { r = true; };
  fScanner->fScanfiles_Get_Event = [this](TTB_ScanRecords& recs, bool term) { return ScannerPortion(recs, term); };
  fScanner->Start(fFolderThumbs);
}

// Called by the scanner with a portion of records. Each portion gets a loader of its own, and the
// loader before it is retired.
bool TThumbsBrowser::ScannerPortion(TTB_ScanRecords& Records, bool /*bTerminated*/) {
  StopBrowsing();
  auto L = CreateLoader();
  fBrowsingExisting = false;
  L->fFolder.clear();
  L->SetScannerList(&Records);
  StartLoader(std::move(L));
  return true;
}

void TThumbsBrowser::RefreshFiles() {
  StopBrowsing();
  auto L = CreateLoader();
  // This flag sets the run apart from the other starts, which clear it and supply a folder, a list
  // or scanner records. Here all three sources are left empty.
  fBrowsingExisting = true;
  L->fFolder.clear();
  L->SetFileList(nullptr);
  L->SetScannerList(nullptr);
  StartLoader(std::move(L));
}

// Tells whether a file's folder, or the name itself when it is an existing folder without
// extension, is among the browsed paths. The match is on exact text with the trailing separator,
// so a subfolder counts only if it was added itself.
bool TThumbsBrowser::InPaths(const std::string& theFilename) const {
  std::string folder = TB_ExtractFilePath(theFilename);
  if (TB_ExtractFileExt(theFilename).empty() && TB_DirectoryExists(theFilename))
    folder = TB_IncludeTrailingBackslash(theFilename);
  for (int32_t i = 0; i < fBrowsedPaths.Count(); ++i)
    if (fBrowsedPaths.Strings(i) == folder) return true;
  return false;
}

// ---------------------------------------------------------------- custom formats

bool TThumbsBrowser::IsFileExtSupported_Read(const std::string& theExt) const {
  if (TB_ExtInList(theExt, TB_ReadableExt)) return true;
  TTB_Browser_FileFormat f;
  f.Extension = theExt;
  return TB_FindFileFormat(f, fUserFileFormats_Read) >= 0;
}

bool TThumbsBrowser::IsFileExtSupported_Write(const std::string& theExt) const {
  return TB_ExtInList(theExt, TB_WritableExt);
}

bool TThumbsBrowser::IsUserFormat(const std::string& theExt) const {
  TTB_Browser_FileFormat f;
  f.Extension = theExt;
  return TB_FindFileFormat(f, fUserFileFormats_Read) >= 0;
}

TTB_Browser_FileReaderFunction TThumbsBrowser::ReaderForExtension(const std::string& theExt) const {
  // Switching external readers off hides the reader functions only: IsFileExtSupported_Read and
  // IsUserFormat do not look at this flag.
  if (!fAllowCustomformat_ExternalReader) return nullptr;
  for (const auto& f : fUserFileFormats_Read)
    if (TB_SameText(f.Extension, theExt)) return f.ReaderFunction;
  return nullptr;
}

void TThumbsBrowser::SetAllowCustomformat_ExternalReader(bool V) {
  fAllowCustomformat_ExternalReader = V;
  RefreshFiles();
}

// ---------------------------------------------------------------- sorting, filtering, search

namespace {
using TCompare = int32_t (*)(TThumb*, TThumb*);
// Ascending and descending types share one comparison, since the direction is applied in
// InsertionSortThumbs. The null result sends the sort to the owner's OnItemCustomSortCompare.
TCompare CompareOf(TTB_Browser_SortType S) {
  switch (S) {
    case stNameA: case stNameD: return TB_CompareNames;
    case stDateA: case stDateD: return TB_CompareDates;
    case stEXIFDateA: case stEXIFDateD: return TB_CompareEXIFDates;
    case stSizeA: case stSizeD: return TB_CompareSizes;
    case stFolderA: case stFolderD: return TB_CompareFolders;
    case stFileTypeA: case stFileTypeD: return TB_CompareFileTypes;
    case stNameNaturalA: case stNameNaturalD: return TB_CompareNamesNatural;
    case stFolderNaturalA: case stFolderNaturalD: return TB_CompareFoldersNatural;
    default: return nullptr;
  }
}
}  // namespace

// Rebuilds the list by placing each thumb before the first one it does not come after. This copes
// with a custom handler whose answers contradict each other, which std::sort does not allow. With
// bKeepVisible the visible thumbs are appended as they come and so keep their order among
// themselves.
void TThumbsBrowser::InsertionSortThumbs(std::vector<TThumbEx*>& List, TTB_Browser_SortType Sort, bool bKeepVisible,
                                         bool bDescending) {
  const TCompare cmp = CompareOf(Sort);
  std::vector<TThumbEx*> out;
  out.reserve(List.size());
  size_t placed = 0;
  try {
    for (; placed < List.size(); ++placed) {
      TThumbEx* t = List[placed];
      if (bKeepVisible && t->Visible()) {
        out.push_back(t);
        continue;
      }
      size_t pos = out.size();
      for (size_t i = 0; i < out.size(); ++i) {
        int32_t c = 0;
        if (cmp)
          c = cmp(t, out[i]);
        else if (OnItemCustomSortCompare)
          OnItemCustomSortCompare(t, out[i], c);
        // A custom handler decides the direction itself, so bDescending is not applied to
        // stCustom.
        const bool after = Sort == stCustom ? c > 0 : (bDescending ? c < 0 : c > 0);
        if (!after) {
          pos = i;
          break;
        }
      }
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos), t);
    }
  } catch (...) {
    // A failed comparison loses no thumb: the rest keep their order at the end.
    for (; placed < List.size(); ++placed) out.push_back(List[placed]);
  }
  List.swap(out);
}

// Moves ownership without recreating thumbs, so pointers held in the other lists stay valid. A
// thumb named twice in Order is taken once, because its second lookup finds an empty pointer, and
// thumbs that Order leaves out are appended and not lost.
void TThumbsBrowser::ReorderOwned(const std::vector<TThumbEx*>& Order) {
  std::unordered_map<const TThumbEx*, std::unique_ptr<TBrowserThumb>> owned;
  for (auto& t : fThumbs) owned[t.get()] = std::move(t);
  fThumbs.clear();
  for (TThumbEx* t : Order) {
    auto it = owned.find(t);
    if (it != owned.end() && it->second) fThumbs.push_back(std::move(it->second));
  }
  for (auto& kv : owned)
    if (kv.second) fThumbs.push_back(std::move(kv.second));
}

void TThumbsBrowser::SortThumbs(TTB_Browser_SortWhich Which, TTB_Browser_SortType Sort) {
  std::vector<TThumbEx*> list;
  if (Which == sw_Visible)
    list = fVisibleThumbs;
  else
    for (auto& t : fThumbs) list.push_back(t.get());
  if (list.empty()) return;
  // Depends on the numbering of the sort types: descending ones must have odd values, so a new
  // pair has to start on an even number.
  const bool desc = Sort != stCustom && (static_cast<int>(Sort) % 2 == 1);
  const bool keep = Which == sw_AllKeepVisible;
  // Folders and navigation entries are sorted apart and stay in front of the files in both
  // directions.
  if (fFolderThumbs) {
    std::vector<TThumbEx*> folders, rest;
    for (TThumbEx* t : list)
      (t->SourceType() == st_Folder || t->SourceType() == st_FolderNav ? folders : rest).push_back(t);
    InsertionSortThumbs(folders, Sort, keep, desc);
    InsertionSortThumbs(rest, Sort, keep, desc);
    list = folders;
    list.insert(list.end(), rest.begin(), rest.end());
  } else {
    InsertionSortThumbs(list, Sort, keep, desc);
  }
  if (Which == sw_Visible) {
    fVisibleThumbs = list;
    // The visible thumbs take their new order in the places they hold among all thumbs too, so that a
    // search, a filter or a refresh (which rebuild the visible list from all thumbs) keeps the order shown.
    std::unordered_set<const TThumbEx*> shown(list.begin(), list.end());
    std::vector<TThumbEx*> all;
    all.reserve(fThumbs.size());
    size_t next = 0;
    // Hidden thumbs keep their places and the shown ones fill the others in their new order. With
    // A, hidden B, C and D held and the shown ones sorted to D C A, the result is D B C A.
    for (auto& t : fThumbs) all.push_back(shown.count(t.get()) && next < list.size() ? list[next++] : t.get());
    ReorderOwned(all);
  } else {
    ReorderOwned(list);
  }
  fsort_updated = true;
}

void TThumbsBrowser::ResortThumbs() {
  TThumbEx* anchor = Thumbat(fSelectedIndex);
  SortThumbs(sw_Visible, fSortType);
  if (anchor) fSelectedIndex = GetThumbIdx(anchor);
  if (SelectedCount() > 0)
    GotoThumbPosition(fSelectedIndex);
  else
    RefreshThumbs(true);
  RefreshThumbs(true);
}

void TThumbsBrowser::SetSortType(TTB_Browser_SortType V) {
  fSortType = V;
  ResortThumbs();
}

void TThumbsBrowser::ApplyFilter(const std::string& Mask) {
  // Taken before the visible list is emptied, as Thumbat reads that list.
  TThumbEx* anchor = Thumbat(fSelectedIndex);
  // The list is refilled in absolute order as SetVisible reports to Handle_VisibleChange.
  fVisibleThumbs.clear();
  OpenThumbsTransaction();
  for (size_t i = 0; i < fThumbs.size(); ++i) {
    TThumbEx* t = fThumbs[i].get();
    const bool vis = Mask == "*.*" || fFilter == "[*.*]" || TB_FileMatchesMask(t->SourceFileName(), Mask);
    t->SetVisible(vis);
    // A hidden thumb may not stay selected, or actions on the selection would reach thumbs the
    // user cannot see. Check marks and rotations are left alone.
    if (!vis && t->Selected()) t->SetSelected(false);
  }
  // Deselecting moves fSelectedIndex while the list is only half built, so the index is worked out
  // again once all thumbs have been handled.
  fSelectedIndex = anchor && anchor->Visible() ? GetThumbIdx(anchor) : -1;
  CloseThumbsTransaction();
  ffilter_updated = true;
}

void TThumbsBrowser::SetFilter(const std::string& V) {
  fFilter = V;
  ApplyFilter(V);
  if (SelectedCount() > 0) {
    GotoThumbPosition(fSelectedIndex);
  } else {
    RefreshThumbs(true);
    GotoThumbPosition(0);
  }
}

// Shows exactly the thumbs the owner's handler accepts, whatever the filter had hidden or shown.
// Without a handler nothing changes.
void TThumbsBrowser::ApplySearch(bool bScroll) {
  if (!OnItemSearchCompare) return;
  TThumbEx* anchor = Thumbat(fSelectedIndex);
  fVisibleThumbs.clear();
  OpenThumbsTransaction();
  for (size_t i = 0; i < fThumbs.size(); ++i) {
    TThumbEx* t = fThumbs[i].get();
    bool r = false;
    OnItemSearchCompare(t, GetThumbIdx(t), r);
    t->SetVisible(r);
    if (!r && t->Selected()) t->SetSelected(false);
  }
  fSelectedIndex = anchor && anchor->Visible() ? GetThumbIdx(anchor) : -1;
  CloseThumbsTransaction();
  if (bScroll) GotoThumbPosition(fSelectedIndex >= 0 ? fSelectedIndex : 0);
}

void TThumbsBrowser::Search() {
  ApplySearch(true);
  RefreshThumbs(true);
}

void TThumbsBrowser::Filter_Search() {
  ApplySearch(false);
  RefreshThumbs(true);
}

// ---------------------------------------------------------------- cache

void TThumbsBrowser::OpenCache() {
  if (!fCache) return;
  // Opening and closing happen under the cache's own lock, which a loader thread sharing the cache
  // can take as well. It is recursive, so locking it again on this thread cannot deadlock.
  std::lock_guard<std::recursive_mutex> lk(fCache->Lock());
  if (!fDBActive)
    fCache->Close();
  else
    fCache->Open(fDBLocation, fDBTableName);
}

void TThumbsBrowser::SetDBLocation(const std::string& V) {
  if (!TB_DirectoryExists(V)) return;
  fDBLocation = TB_IncludeTrailingBackslash(V);
  // A new cache object; loaders still running keep the one they were given.
  fCache = std::make_shared<TTB_ThumbCache>();
}

void TThumbsBrowser::SetDBTableName(const std::string& V) {
  fDBTableName = V;
  OpenCache();
}

void TThumbsBrowser::SetDBActive(bool V) {
  if (V == fDBActive) return;
  fDBActive = V;
  OpenCache();
}

// Each switch narrows what is deleted: both on removes only records of missing files in the
// browsed paths, and both off removes every record. The lock is held for the whole pass.
void TThumbsBrowser::CleanDatabase(bool bNonExisting_Only, bool bInPath_Only) {
  if (!fCache || !fCache->Active()) return;
  std::lock_guard<std::recursive_mutex> lk(fCache->Lock());
  for (const auto& [rec, name] : fCache->AllRecords()) {
    const bool del = (!bNonExisting_Only || !TB_FileExists(name)) && (!bInPath_Only || InPaths(name));
    if (del) fCache->DeleteRec(rec);
  }
}

// ---------------------------------------------------------------- properties

void TThumbsBrowser::SetThumbSize(uint32_t V) {
  if (V == fThumbSize) return;
  fThumbSize = V;
  // The size on screen is only a display setting, so the loaded pictures stay. A change of the
  // buffer size or the resample filter clears the thumbs instead.
  for (auto& t : fThumbs) t->SetSizeOnScreen(V);
  RefreshThumbs(true);
}

void TThumbsBrowser::SetBuffer_ThumbSize(uint32_t V) {
  if (V == fBuffer_ThumbSize) return;
  fBuffer_ThumbSize = V;
  // Pictures already loaded were made for the old size, so they are all dropped. The browsed paths
  // go with them, and the owner has to start browsing again.
  ClearThumbs(true);
}

void TThumbsBrowser::SetResampleMethod(TResampleFilter V) {
  if (V == fResampleMethod) return;
  fResampleMethod = V;
  ClearThumbs(true);
}

void TThumbsBrowser::SetFolderCheckBoxes(bool V) {
  fFolderCheckBoxes = V;
  OpenThumbsTransaction();
  for (auto& t : fThumbs) t->SetChecked(V);
  CloseThumbsTransaction();
  RefreshThumbs(true);
}

// Field is the browser's own setting, read when the template is prepared, and Bit its counterpart
// in each thumb. Changing both keeps old and new thumbs alike, and the other bits stay untouched.
void TThumbsBrowser::SetShowBit(bool& Field, bool V, uint32_t Bit) {
  if (Field == V) return;
  Field = V;
  for (auto& t : fThumbs) t->SetShowSettings(V ? (t->ShowSettings() | Bit) : (t->ShowSettings() & ~Bit));
  RefreshThumbs(true);
}

void TThumbsBrowser::SetThumbCaption_Settings(TTB_Thumb_CaptionsSettings V) {
  if (V == fThumbCaption_Settings) return;
  fThumbCaption_Settings = V;
  for (auto& t : fThumbs) t->SetCaptionSettings(V);
  RefreshThumbs(true);
}

void TThumbsBrowser::SetThumbsFrameSize(uint32_t V) {
  if (V == fThumbsFrameSize) return;
  fThumbsFrameSize = V;
  for (auto& t : fThumbs) t->SetFrameSize(V);
  RefreshThumbs(true);
}

// Rejected values leave the old one in place. A new value is passed on when the next loader is
// created; one already running keeps its own.
void TThumbsBrowser::SetMultiThread_Pool_Count(int32_t V) {
  if (V < 1) throw Exception("Values below 1 are not allowed");
  fMultiThread_Pool_Count = V;
}

void TThumbsBrowser::SetMultiThread_Timeout(uint32_t V) {
  // This limit applies to the property only: the destructor sets a timeout of 1 directly on the
  // loader to shorten the shutdown.
  if (V < 1000) throw Exception("Values below 1000 are not allowed");
  fMultiThread_Timeout = V;
}
