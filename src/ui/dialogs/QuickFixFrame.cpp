/*
 * Runs the quick fix panel: nine sliders set the parameters of one filter, and a small preview
 * shows their effect. SetPreview stores the picture in a stream, and each refresh copies the
 * sliders to the filter, reloads the stored picture and applies the filter to it, so effects do
 * not add up. Suggest goes the other way, from the filter's parameters to the sliders. The final
 * picture is processed by the same filter with the same parameters. The main window reaches the
 * panel through a link object made at the end.
 */
#include "QuickFixFrame.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/core/Zarvo_Editor_IO.h"
#include "editor/core/Zarvo_Editor_Startup.h"
#include "ui/main/FormMain_CommandTable.h"
#include "ui/main/Slider.h"
#include "ui/main/UICommon.h"

namespace {
struct TrackSpec {
  const char* Name;
  const char* Caption;
  int32_t Min, Max;
};
// Row i belongs to entry i of Params(), so the two lists must keep the same order. Min and Max
// also become the limits of the filter's parameter.
const TrackSpec kTracks[9] = {
    {"TrackBar_HistoStretch", "- Auto Stretch +", 0, 100},
    {"TrackBar_Gamma", "- Gamma Correction +", -100, 100},
    {"TrackBar_Contrast", "- Contrast +", -100, 100},
    {"TrackBar_Saturation", "- Saturation +", -100, 100},
    {"TrackBar_ColorCast", "- Color Cast Detection +", 0, 100},
    {"TrackBar_SmartFlash", "- Fill Light +", 0, 100},
    {"TrackBar_ReduceHilights", "- Back Light +", 0, 100},
    {"TrackBar_ShadowsLevel", "- Shadows Level +", 0, 100},
    {"TrackBar_HighLightsLevel", "- Highlights Level +", 0, 100},
};
}  // namespace

TQuickFix_Frame::TQuickFix_Frame(QWidget* AOwner, int32_t ScreenHeight) : QWidget(AOwner) {
  setObjectName(QStringLiteral("QuickFix_Frame"));
  fAttached_QuickFix_Filter = std::make_unique<TZarvo_Filter_QuickFix>(BitmapEditor);
  fAttached_QuickFix_Filter->OnFilter_Progress = [this](TObject* S, int32_t P) { ShowProgress(S, P); };
  fpreviewbmp = std::make_unique<TBitmap>();
  fpreviewbmp->SetPixelFormat(pf24bit);
  fpreviewstream = std::make_unique<TMemoryStream>();

  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(4, 4, 4, 4);
  Panel_Title = new QLabel(QStringLiteral("Quick Fix Wizard"), this);
  l->addWidget(Panel_Title);
  Panel4 = new QWidget(this);
  auto* pl = new QVBoxLayout(Panel4);
  pl->setContentsMargins(0, 0, 0, 0);
  PixoView1 = new QLabel(Panel4);
  PixoView1->setAlignment(Qt::AlignCenter);
  pl->addWidget(PixoView1);
  // A negative height asks for the primary screen's. Without a screen it stays negative and the
  // preview gets 240; a height of 720 gives 180, and 768 gives 240.
  if (ScreenHeight < 0 && QGuiApplication::primaryScreen()) ScreenHeight = QGuiApplication::primaryScreen()->size().height();
  Panel4->setFixedHeight(ScreenHeight >= 0 && ScreenHeight < 750 ? 180 : 240);
  l->addWidget(Panel4);
  for (int32_t i = 0; i < 9; ++i) {
    l->addWidget(new QLabel(QString::fromLatin1(kTracks[i].Caption), this));
    TrackBars[i] = new TLSlider(this);
    TrackBars[i]->setObjectName(QString::fromLatin1(kTracks[i].Name));
    TrackBars[i]->SetMinValue(kTracks[i].Min);
    TrackBars[i]->SetMaxValue(kTracks[i].Max);
    // Positioned before the handlers below are set, so building the panel does not start a preview
    // while its other widgets and the timer are still missing.
    TrackBars[i]->SetSliderPos(0);
    TrackBars[i]->SetIncrement(1);
    TrackBars[i]->setMinimumHeight(20);
    TrackBars[i]->OnChange = [this](TObject*, int32_t&, TSlider) { RefreshPreview(); };
    // Limits the work while a slider moves: the first change refreshes and starts the 100 ms
    // timer, and changes during that time are skipped. OnChange has no such limit.
    TrackBars[i]->OnChanging = [this](TObject*, int32_t&, TSlider) {
      if (Timer_QFixWiz->isActive()) return;
      Timer_QFixWiz->start();
      RefreshPreview();
    };
    l->addWidget(TrackBars[i]);
  }
  ButtonSuggest = new QPushButton(QStringLiteral("Suggest!"), this);
  Button_Test = new QPushButton(QStringLiteral("Apply"), this);
  ButtonDone = new QPushButton(QStringLiteral("Close"), this);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setRange(0, 100);
  Label_Status = new QLabel(this);
  Label_Status->setWordWrap(true);
  for (QWidget* w : std::initializer_list<QWidget*>{ButtonSuggest, Button_Test, ButtonDone, ProgressBar1, Label_Status})
    l->addWidget(w);
  l->addStretch(1);
  Timer_QFixWiz = new QTimer(this);
  Timer_QFixWiz->setInterval(100);
  // Stopping the repeating timer on its first tick makes it a single pause, after which OnChanging
  // may refresh again.
  connect(Timer_QFixWiz, &QTimer::timeout, this, [this] { Timer_QFixWiz->stop(); });
  connect(ButtonSuggest, &QPushButton::clicked, this, [this] { SuggestClick(); });
  connect(Button_Test, &QPushButton::clicked, this, [this] {
    if (OnButtonApplyClick) OnButtonApplyClick(this);
  });
  connect(ButtonDone, &QPushButton::clicked, this, [this] {
    if (OnButtonDoneClick) OnButtonDoneClick(this);
  });
  // Needs all nine sliders with their ranges set, so it comes after the loop.
  InitRangesFromSliders();
  UpdateSliderHints();
}

TQuickFix_Frame::~TQuickFix_Frame() = default;

// The pointers lead into the filter itself, so writing through them changes what the next
// ApplyToBMP uses.
std::array<TBEQuickFixRecord_Integer*, 9> TQuickFix_Frame::Params() {
  TZarvo_Filter_QuickFix& f = *fAttached_QuickFix_Filter;
  return {&f.param_AutoStretch, &f.param_Gamma,     &f.param_Contrast,       &f.param_Saturation,
          &f.param_ColorCast,   &f.param_FillLight, &f.param_BackLight,      &f.param_Levels_Shadows,
          &f.param_Levels_HighLights};
}

void TQuickFix_Frame::ShowProgress(TObject*, int32_t Percent) {
  // A finished run empties the bar: 99 shows as 99, while 100 shows as 0.
  ProgressBar1->setValue(Percent >= 100 ? 0 : std::clamp(Percent, 0, 100));
}

void TQuickFix_Frame::InitRangesFromSliders() {
  auto p = Params();
  for (int32_t i = 0; i < 9; ++i) {
    p[i]->min = TrackBars[i]->MinValue();
    p[i]->max = TrackBars[i]->MaxValue();
  }
  ResetParams();
}

void TQuickFix_Frame::ResetHistoStretch() {
  fAttached_QuickFix_Filter->param_Stretch_Min.fill(0);
  fAttached_QuickFix_Filter->param_Stretch_Max.fill(255);
}

// Clears parameters and sliders but does not redraw the preview, because CopyParamsToSliders
// blocks RefreshPreview.
void TQuickFix_Frame::ResetParams() {
  ResetHistoStretch();
  for (TBEQuickFixRecord_Integer* p : Params()) p->value = 0;
  CopyParamsToSliders();
}

void TQuickFix_Frame::SetPreview(const TBitmap& Bmp) {
  fpreviewbmp->Assign(Bmp);
  fpreviewbmp->SetPixelFormat(pf24bit);
  fpreviewstream->SetSize(0);
  // Saved after the conversion to 24 bit, so every reload brings back the picture in that form,
  // before any filtering.
  IO_SaveBitmapToStream(*fpreviewbmp, *fpreviewstream);
  UpdatePreview();
}

void TQuickFix_Frame::ReloadPreview() {
  // Before the first SetPreview the stream is empty, and the bitmap is left as it is.
  if (fpreviewstream->Size() == 0) return;
  fpreviewstream->SetPosition(0);
  fpreviewbmp->LoadFromStream(*fpreviewstream);
}

void TQuickFix_Frame::UpdatePreview() {
  if (fpreviewbmp->Empty()) {
    PixoView1->clear();
    return;
  }
  PixoView1->setPixmap(QPixmap::fromImage(Bitmap_ToQImage(*fpreviewbmp)));
}

void TQuickFix_Frame::CopyParamsToSliders() {
  // Moving a slider from code can fire its change handler. The flag makes RefreshPreview return at
  // once, so half-copied sliders are not written back over the parameters.
  fReadingSettings = true;
  auto p = Params();
  // A slider refuses a value outside its range and keeps its position.
  for (int32_t i = 0; i < 9; ++i) TrackBars[i]->SetSliderPos(p[i]->value);
  UpdateSliderHints();
  fReadingSettings = false;
}

void TQuickFix_Frame::CopySlidersToParams() {
  auto p = Params();
  // Reads the positions without a range check, since each parameter took its limits from the same
  // slider.
  for (int32_t i = 0; i < 9; ++i) p[i]->value = TrackBars[i]->SliderPos();
}

void TQuickFix_Frame::UpdateSliderHints() {
  for (TLSlider* t : TrackBars) t->SetHint(std::to_string(t->SliderPos()));
}

// The order matters: the parameters must be current and the stored picture reloaded before the
// filter runs, otherwise it would work with old values or on an already filtered picture.
void TQuickFix_Frame::RefreshPreview() {
  if (fReadingSettings) return;
  UpdateSliderHints();
  CopySlidersToParams();
  ReloadPreview();
  TRect r{0, 0, fpreviewbmp->Width(), fpreviewbmp->Height()};
  try {
    fAttached_QuickFix_Filter->ApplyToBMP(*fpreviewbmp, r, false, false);
    Label_Status->clear();
  } catch (const std::exception& e) {
    // The filter may have changed part of the bitmap before it threw, so the unfiltered picture is
    // shown with the error text.
    ReloadPreview();
    Label_Status->setText(QString::fromStdString(e.what()));
  }
  UpdatePreview();
}

void TQuickFix_Frame::SuggestClick() {
  ReloadPreview();
  TRect r{0, 0, fpreviewbmp->Width(), fpreviewbmp->Height()};
  try {
    fAttached_QuickFix_Filter->Suggest(*fpreviewbmp, r);
  } catch (const std::exception& e) {
    ReloadPreview();
    Label_Status->setText(QString::fromStdString(e.what()));
  }
  UpdatePreview();
  // Runs after a failure too, so the sliders show whatever parameters the filter now holds. The
  // copy starts no further refresh.
  CopyParamsToSliders();
}

void TQuickFix_Frame::PreviewSize(int32_t& Width, int32_t& Height) const {
  Width = PixoView1->width();
  // Taken from the panel, whose height the constructor fixed at 180 or 240, and not from the label
  // inside it.
  Height = Panel4->height();
}

// Works with the parameters as the last refresh, suggestion or reset left them; the sliders are
// not read again here. An exception from the filter goes on to the caller, unlike in the preview.
void TQuickFix_Frame::ApplyToBMP(TBitmap& BMP, const TRect& EditRect) {
  // The rectangle goes to the engine as the caller gives it.
  TRect r = EditRect;
  fAttached_QuickFix_Filter->ApplyToBMP(BMP, r, true, true);
}

namespace {

// The frame as the main window sees it.
class TQuickFix_FrameLink : public TZarvo_QuickFixFrameLink {
public:
  explicit TQuickFix_FrameLink(QWidget* Parent) : fFrame(new TQuickFix_Frame(Parent)) {}
  QWidget* Frame() override { return fFrame; }
  QAbstractButton* ApplyButton() override { return fFrame->Button_Test; }
  QAbstractButton* DoneButton() override { return fFrame->ButtonDone; }
  void SetReadingSettings(bool Value) override { fFrame->SetReadingSettings(Value); }
  void ResetParams() override { fFrame->ResetParams(); }
  void PreviewSize(int32_t& Width, int32_t& Height) override { fFrame->PreviewSize(Width, Height); }
  void SetPreview(const TBitmap& Picture) override { fFrame->SetPreview(Picture); }
  void ApplyToBMP(TBitmap& BMP, const TRect& EditRect) override { fFrame->ApplyToBMP(BMP, EditRect); }

private:
  TQuickFix_Frame* fFrame;  // owned by its parent widget
};

}  // namespace

// The caller owns the link, but the frame belongs to Parent. The link must not be used once Parent
// has deleted the frame, and destroying the link leaves the frame in place.
std::unique_ptr<TZarvo_QuickFixFrameLink> QuickFixFrame_CreateLink(QWidget* Parent) {
  return std::make_unique<TQuickFix_FrameLink>(Parent);
}
