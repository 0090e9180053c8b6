// "Redefine object": scales and rotates the current object, with a preview of the rotation.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/Classes.h"
#include "platform/Graphics.h"

class QLabel;
class QPushButton;
class QSpinBox;

// The current object resized by ScalePercent and turned by -Angle degrees (its picture and mask
// alike), keeping its name and position; 100 % and 0 degrees change nothing. False without an
// object, or when the result would be past the picture limits (nothing made).
bool ObjectRedefine_Apply(int32_t ScalePercent, int32_t Angle);
// Whether that result stays within the picture limits (an object already larger may keep its size).
bool ObjectRedefine_SizeAllowed(int32_t ScalePercent, int32_t Angle);

class TFormObjectRedefine : public QDialog {
  Q_OBJECT
public:
  explicit TFormObjectRedefine(QWidget* Parent = nullptr);
  void DrawPreview();

  QSpinBox* UpDown1 = nullptr;  // scale, percent
  QSpinBox* UpDown2 = nullptr;  // rotation, degrees
  QLabel* PixoView1 = nullptr;
  QPushButton* OKBtn = nullptr;
};

// A new window each time, shown modeless (the Object menu's "Redefine..").
TFormObjectRedefine* ObjectRedefine_Open(QWidget* Parent);
