// THSVBox: a colour picker of hue, saturation and value: a square of saturation (across) and value
// (down) for the current hue, beside a bar of hues. TZarvo_ColorShape: a box showing one colour.
// Colours are colour values (0x00BBGGRR).
#pragma once

#include <QWidget>
#include <functional>

#include "UICommon.h"

class THSVBox : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit THSVBox(QWidget* Parent = nullptr);
  TColor Color() const { return fColor; }
  // Shows Value; hue and saturation stay where they are when Value has none (a grey).
  void SetColor(TColor Value);
  double Hue() const { return fHue; }
  double Saturation() const { return fSat; }
  double Value() const { return fVal; }
  // Width of the hue bar at the right.
  static constexpr int32_t HueBarWidth = 16;
  // The colour of a point of the control, as a click there picks it.
  TColor ColorAt(int32_t X, int32_t Y) const;
  std::function<void(Qt::MouseButton Button, const QPoint& GlobalPos)> OnMouseUp;
  std::function<void(Qt::MouseButtons Buttons)> OnMouseMove;
  std::function<void()> OnChange;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  void PickAt(int32_t X, int32_t Y, bool Start);
  int32_t SquareWidth() const { return std::max(1, width() - HueBarWidth - 2); }
  TColor fColor = 0;
  double fHue = 0, fSat = 0, fVal = 0;  // 0..360, 0..1, 0..1
  bool fDraggingHue = false;
};

class TZarvo_ColorShape : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TZarvo_ColorShape(QWidget* Parent = nullptr);
  TColor Color() const { return fColor; }
  // Shows Value; OnChange follows only a change the user made (Pick).
  void SetColor(TColor Value);
  // The user chose Value (through the colour dialog).
  void Pick(TColor Value);
  std::function<void(Qt::MouseButton Button, const QPoint& GlobalPos)> OnMouseUp;
  std::function<void()> OnChange;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  TColor fColor = 0;
};
