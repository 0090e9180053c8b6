// TRulerBox: the ruler strip beside the display. It draws a scale from the screen pixels per unit,
// the unit value at its first pixel (the view position), the label frequency (a label and a long
// tick every that many units) and the tick frequency (a short tick every that many units), and a
// grip marking one value (the pointer's position).
#pragma once

#include <QWidget>
#include <cstdint>

class TRulerBox : public QWidget {
  Q_OBJECT

public:
  explicit TRulerBox(bool Vertical, QWidget* Parent = nullptr);

  bool Vertical() const { return fVertical; }
  // Screen pixels per unit (the ruler's dots per unit times the zoom).
  double DotsPerUnit() const { return fDotsPerUnit; }
  void SetDotsPerUnit(double Value);
  double LabelFrequency() const { return fLabelFrequency; }
  void SetLabelFrequency(double Value);
  double Frequency() const { return fFrequency; }
  void SetFrequency(double Value);
  double ViewPosition() const { return fViewPosition; }
  void SetViewPosition(double Value);
  // The marked value; no mark while none was set.
  double GripPosition() const { return fGripPosition; }
  void SetGripPosition(double Value);

  // Screen pixel of a unit value, and the unit value of a screen pixel.
  double ValueToPixel(double V) const { return (V - fViewPosition) * fDotsPerUnit; }
  double PixelToValue(double P) const { return fDotsPerUnit > 0 ? P / fDotsPerUnit + fViewPosition : fViewPosition; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  bool fVertical;
  double fDotsPerUnit = 1;
  double fLabelFrequency = 50;
  double fFrequency = 10;
  double fViewPosition = 0;
  double fGripPosition = 0;
  bool fHasGrip = false;
};
