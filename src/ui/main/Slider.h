// TLSlider: the integer slider of the editor's windows. A thin track with evenly spaced ticks and a
// rectangular thumb, drawn off-screen; drags report the moving value at most once per 90 ms
// (OnChanging), a release, a track click, a wheel notch or a key reports the final value (OnChange).
// It takes the focus by Tab as well as by a click: the arrow keys step it by Increment, Page Up and
// Page Down by ten of those, Home and End go to the ends.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "UICommon.h"

class QTimer;

enum TLSliderOrientation { orHorz, orVert };
// Where a change came from.
enum TSlider { esNoChange, esSlider };
// The border drawn round the control (scoped: None is too common a name to leave global).
enum class TLsliderPanelState { None, PSSingle, Raised, Lowered, Group, InvGroup };

// Both events get the slider position by reference: a handler may change it.
using TOnLsliderChange = std::function<void(TObject* Sender, int32_t& lPosition, TSlider tWhichSlider)>;
using TOnLsliderChanging = std::function<void(TObject* Sender, int32_t& lSlidePos, TSlider tWhichSlider)>;
using TLSliderGetExternalBitmapEvent = std::function<void(QImage* theBitmap)>;

// One gate for all sliders: a drag raises OnChanging only while it is open; a tick of any slider's
// throttle timer opens it again.
extern bool Slider_ChangingAllowed;

class TLSlider : public QWidget, public TObject {
  Q_OBJECT

public:
  explicit TLSlider(QWidget* AOwner = nullptr);
  ~TLSlider() override;

  int32_t MinValue() const { return lMinValue; }
  void SetMinValue(int32_t Value);
  int32_t MaxValue() const { return lMaxValue; }
  void SetMaxValue(int32_t Value);
  int32_t SliderPos() const { return fSliderPos; }
  // Taken only within MinValue..MaxValue; anything else is ignored.
  void SetSliderPos(int32_t Value);
  int32_t Increment() const { return fIncrement; }
  void SetIncrement(int32_t Value) { fIncrement = Value; }
  uint8_t Units() const { return bUnits; }
  // 0 is refused with an error box.
  void SetUnits(uint8_t Value);
  int32_t UnitsLength() const { return fUnitsLength; }
  void SetUnitsLength(int32_t Value);
  uint8_t SliderWidth() const { return bWUnit; }
  void SetSliderWidth(uint8_t Value);
  uint8_t SliderHeight() const { return bHUnit; }
  void SetSliderHeight(uint8_t Value);
  int32_t SliderThickness() const { return fSliderThickness; }
  void SetSliderThickness(int32_t Value);
  bool ShowUnits() const { return fShowUnits; }
  void SetShowUnits(bool Value);
  bool ShowText() const { return fShowText; }
  void SetShowText(bool Value);
  bool AutoSlider() const { return fAutoSlider; }
  void SetAutoSlider(bool Value);
  bool UseDefaultStyle() const { return fUseDefaultStyle; }
  void SetUseDefaultStyle(bool Value);
  bool Transparent() const { return ftransparent; }
  void SetTransparent(bool Value) { ftransparent = Value; }
  TLSliderOrientation Orientation() const { return fOrientation; }
  void SetOrientation(TLSliderOrientation Value);
  TLsliderPanelState PanelState() const { return fPanelstate; }
  void SetPanelState(TLsliderPanelState Value);
  uint8_t Panelwidth() const { return fPanelWidth; }
  void SetPanelwidth(uint8_t Value);
  TColor BackColor() const { return fBackColor; }
  void SetBackColor(TColor Value);
  TColor SliderColor() const { return fSliderColor; }
  void SetSliderColor(TColor Value);
  TColor SliderBorderColor() const { return fSliderBorderColor; }
  void SetSliderBorderColor(TColor Value);
  TColor SliderLongLineColor() const { return fSliderLongLineColor; }
  void SetSliderLongLineColor(TColor Value);
  void SetOnGetSliderBMP(TLSliderGetExternalBitmapEvent Value);

  // The hint is the control's tool tip, shown only while ShowHint is on.
  std::string Hint() const;
  void SetHint(const std::string& Value);
  bool ShowHint() const { return fShowHint; }
  void SetShowHint(bool Value) { fShowHint = Value; }

  void ForcePaint();
  // One wheel notch: a delta <= 0 adds Increment, a positive one subtracts it.
  void ForceMouseWheel(int32_t WheelDelta);

  // Geometry along the slider's axis (x for horizontal, y for vertical).
  int32_t ThumbCenter() const;
  int32_t ValueAt(int32_t Coord) const;
  int32_t TickPosition(int32_t Index) const;

  // The throttle timer's tick: opens the gate of OnChanging.
  void SliderTimerTick();
  const QTimer* Timer() const { return ftimer.get(); }
  bool SliderPressed() const { return fSliderPressed; }
  // The last off-screen picture, the size of the control.
  const QImage& OffscreenBitmap() const { return fBitmap; }

  TOnLsliderChange OnChange;
  TOnLsliderChanging OnChanging;

protected:
  void Paint();
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool event(QEvent* Event) override;

private:
  int32_t AxisLength() const { return fOrientation == orHorz ? width() : height(); }
  int32_t ThumbAlong() const { return fOrientation == orHorz ? bWUnit : bHUnit; }
  int32_t ClampPos(int32_t V) const;
  void RaiseChange(TSlider Which);
  void Repaint();

  int32_t lMinValue = 0;
  int32_t lMaxValue = 100;
  int32_t fSliderPos = 50;
  int32_t fIncrement = 1;
  uint8_t bUnits = 10;
  int32_t fUnitsLength = 8;
  uint8_t bWUnit = 8;
  uint8_t bHUnit = 15;
  bool fShowUnits = true;
  bool fShowText = true;
  bool fAutoSlider = true;
  TLSliderOrientation fOrientation = orHorz;
  TLsliderPanelState fPanelstate = TLsliderPanelState::None;
  uint8_t fPanelWidth = 1;
  TColor fBackColor = clBtnFace;
  TColor fSliderColor = clBtnFace;
  TColor fSliderBorderColor = clGray;
  TColor fSliderLongLineColor = clGray;
  int32_t fSliderThickness = 1;
  bool fUseDefaultStyle = true;
  bool ftransparent = false;
  bool fSliderPressed = false;
  bool fShowHint = false;
  std::unique_ptr<QTimer> ftimer;
  bool fIsLoaded = false;
  TLSliderGetExternalBitmapEvent fOnGetSliderBMP;
  QImage fBitmap;
};
