// The colour magnifier: a small window that follows the mouse over a picture while a colour is
// picked, showing the pixels around the point enlarged and, when asked, a hint beside it. It
// closes itself after a while, or only once the mouse has left the picture.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/Graphics.h"

#include "editor/core/Zarvo_types.h"

class QLabel;
class QTimer;


class TFormColorZoom : public QWidget, public TObject {
  Q_OBJECT
public:
  explicit TFormColorZoom(QWidget* Parent = nullptr);
  ~TFormColorZoom() override;
  void DoColorZoom(QWidget* Theimage, int32_t ImgPosX, int32_t ImgPosY, bool bHasHint, const std::string& sHint,
                   bool bCloseTimed, bool bCloseOnlyIfOutOfBounds);
  void Timer1Timer();

  bool fHasHint = false, fCloseIsTimed = false, fCloseOnlyIfOutOfBounds = false;
  QPointer<QWidget> fImage;
  QLabel* fHintWindow = nullptr;
  int32_t fCloseTiming = 500, fHintTiming = 150;
  int64_t oldTKHint = 0, oldTKClose = 0, newTk = 0;
  std::string oldHint, fHint;
  QPoint fImgPos;
  QTimer* Timer1 = nullptr;
  TZarvo_MouseWheel_Event OnMouseWheel;
  // The clock in ms and the mouse position (tests give their own).
  std::function<int64_t()> OnGetTick;
  std::function<QPoint()> OnGetCursorPos;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

private:
  void PlaceHint(bool Show);
  int64_t Tick() const;
};

extern QPointer<TFormColorZoom> FormColorZoom;
