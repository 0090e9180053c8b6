// The size preview windows: a borderless stay-on-top window that flashes a picture of the brush
// or texture size while a slider moves and closes itself shortly after the last call.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "platform/Classes.h"

class QLabel;
class QTimer;
class TBitmap;

enum TFormSizePreview_PositionType { fsp_TopLeft, fsp_BottomRight };

class TFormSizePreview : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TFormSizePreview(QWidget* Parent = nullptr);
  // Shows PrevBitmap in a MaxSize square at (PosX, PosY) (its top-left or bottom-right corner);
  // with bCloseTimed the window closes one or two TimerInterval ms after the last call.
  void DoPreview(const TBitmap& PrevBitmap, int32_t PosX, int32_t PosY, TFormSizePreview_PositionType PosType,
                 int32_t MaxSize, bool bCloseTimed, int32_t TimerInterval);
  void Timer1Timer();

  QLabel* PixoView1 = nullptr;
  QTimer* Timer1 = nullptr;
  int32_t fRemWidth = -1;
};

class TFormSizePreview_Brush : public TFormSizePreview {
  Q_OBJECT
public:
  using TFormSizePreview::TFormSizePreview;
};
class TFormSizePreview_Texture : public TFormSizePreview {
  Q_OBJECT
public:
  using TFormSizePreview::TFormSizePreview;
};

// One window of each kind at a time; closing releases it and clears the reference.
extern QPointer<TFormSizePreview_Brush> FormSizePreview_Brush;
extern QPointer<TFormSizePreview_Texture> FormSizePreview_Texture;
