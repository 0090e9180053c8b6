// The "Quick Fix Wizard" panel the main window docks at the right of its work area: nine
// sliders editing a quick-fix filter, a live preview, Suggest, Apply and Close.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "editor/filtering/Zarvo_Filter.h"
#include "platform/Classes.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TLSlider;
class TZarvo_QuickFixFrameLink;

class TQuickFix_Frame : public QWidget, public TObject {
public:
  // ScreenHeight: the preview panel is 180 high on screens lower than 750 pixels.
  explicit TQuickFix_Frame(QWidget* AOwner = nullptr, int32_t ScreenHeight = -1);
  ~TQuickFix_Frame() override;

  TZarvo_Filter_QuickFix* Filter() const { return fAttached_QuickFix_Filter.get(); }
  TNotifyEvent OnButtonApplyClick;
  TNotifyEvent OnButtonDoneClick;

  void ShowProgress(TObject* Sender, int32_t Percent);
  void InitRangesFromSliders();
  void ResetHistoStretch();
  void ResetParams();
  void SetPreview(const TBitmap& Bmp);
  void SetOriginal(TBitmap* Bmp) { foriginalbmp = Bmp; }
  void ReloadPreview();
  void UpdatePreview();
  void CopyParamsToSliders();
  void CopySlidersToParams();
  void UpdateSliderHints();
  // One refresh: from the unprocessed preview through the filter. A filter error is shown in the
  // status line; the preview stays unprocessed.
  void RefreshPreview();
  bool ReadingSettings() const { return fReadingSettings; }
  void SetReadingSettings(bool Value) { fReadingSettings = Value; }
  const TBitmap& PreviewBitmap() const { return *fpreviewbmp; }
  // What the main window asks of the frame: the preview's size, and the frame's filter applied
  // to a picture on an inclusive rectangle (with comments and progress).
  void PreviewSize(int32_t& Width, int32_t& Height) const;
  void ApplyToBMP(TBitmap& BMP, const TRect& EditRect);

  QLabel* Panel_Title = nullptr;
  QWidget* Panel4 = nullptr;
  QLabel* PixoView1 = nullptr;
  // TrackBar_HistoStretch, _Gamma, _Contrast, _Saturation, _ColorCast, _SmartFlash,
  // _ReduceHilights, _ShadowsLevel, _HighLightsLevel.
  std::array<TLSlider*, 9> TrackBars{};
  QPushButton* ButtonSuggest = nullptr;
  QPushButton* Button_Test = nullptr;
  QPushButton* ButtonDone = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Label_Status = nullptr;
  QTimer* Timer_QFixWiz = nullptr;

private:
  std::array<TBEQuickFixRecord_Integer*, 9> Params();
  void SuggestClick();

  std::unique_ptr<TZarvo_Filter_QuickFix> fAttached_QuickFix_Filter;
  bool fReadingSettings = false;
  std::unique_ptr<TBitmap> fpreviewbmp;
  TBitmap* foriginalbmp = nullptr;
  std::unique_ptr<TMemoryStream> fpreviewstream;
};

// The main window's quick-fix launcher: a frame parented to Parent (which owns it).
std::unique_ptr<TZarvo_QuickFixFrameLink> QuickFixFrame_CreateLink(QWidget* Parent);
