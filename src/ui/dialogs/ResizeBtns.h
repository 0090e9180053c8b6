// The frame of nine toggle buttons with which the user picks an anchor: the four corners, the four
// edge midpoints and the centre. It only records and reports the choice; the host gives it a meaning.
#pragma once

#include <QWidget>
#include <array>

#include "platform/Classes.h"

class QToolButton;

// Stored and exchanged as the ordinal: the order is not the grid's order.
enum TFrameButtons_mode {
  fbm_topleft = 0,
  fbm_topright = 1,
  fbm_center = 2,
  fbm_bottomleft = 3,
  fbm_bottomright = 4,
  fbm_top = 5,
  fbm_bottom = 6,
  fbm_right = 7,
  fbm_left = 8,
};

// Grid cell (row, column, each 0..2) of a mode; {-1, -1} outside 0..8.
struct TFrameButtons_Cell {
  int32_t Row = -1;
  int32_t Column = -1;
};
TFrameButtons_Cell FrameButtons_CellOf(int32_t Mode);
// The mode of the pressed buttons, given whether each mode's button is down (indexed by ordinal):
// tested in the order centre, bottom-left, bottom-right, top-left, top-right, bottom, right, top,
// left; none down gives the centre.
TFrameButtons_mode FrameButtons_ModeOfPressed(const std::array<bool, 9>& Down);

class TFrameButtons : public QWidget, public TObject {
public:
  explicit TFrameButtons(QWidget* Parent = nullptr);

  TFrameButtons_mode mode() const { return fmode; }
  // Presses the matching button without firing OnChanged; an ordinal outside 0..8 is kept and
  // presses nothing.
  void Writemode(int32_t Value);
  void Setmode(int32_t Value) { Writemode(Value); }
  // The mode read from the buttons themselves.
  TFrameButtons_mode ModeOfPressedButtons() const;
  // Moves the middle column's buttons (centre, top, bottom) to the given left edge.
  void SetMiddleColumnLeft(int32_t Left);

  QToolButton* Button(int32_t Mode) const;  // nullptr outside 0..8

  TNotifyEvent OnChanged;

  QToolButton* SpeedButton_TL = nullptr;
  QToolButton* SpeedButton_TR = nullptr;
  QToolButton* SpeedButton_Center = nullptr;
  QToolButton* SpeedButton_BL = nullptr;
  QToolButton* SpeedButton_BR = nullptr;
  QToolButton* SpeedButton_T = nullptr;
  QToolButton* SpeedButton_B = nullptr;
  QToolButton* SpeedButton_R = nullptr;
  QToolButton* SpeedButton_L = nullptr;

private:
  void SpeedButton_CenterClick();
  std::array<QToolButton*, 9> fButtons{};
  TFrameButtons_mode fmode = fbm_center;
};
